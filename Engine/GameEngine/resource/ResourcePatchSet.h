#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/ResourceAddress.h"

class ResourceConcreteLocation;
class ResourcePatchSet;

// The first set of that name, or null.
Ptr<ResourcePatchSet> FindResourcePatchSet(const Symbol& name);

// A resource set: a named, prioritised list of mappings, each hanging a source location below a destination
// logical location. Enabling the set hangs every source below its destination, keyed by the set's name and
// at the set's priority, so the source's resources are found through the destination ahead of lower
// priorities; disabling takes them out again. Scripts call these "resource sets".
//
// Lifecycle (main thread): constructed (appended to the list of all sets) -> SetName / SetPriority / flags ->
// AddMapping ... -> Enable (or deferred, when a location it maps does not exist yet, until a later Enable
// finds them all) -> Disable -> ... -> DeleteAll at engine shutdown. Counted pointers never delete a set.
class ResourcePatchSet {
public:
    enum Flag : uint32_t {
        eEnabled = 0x2,
        eDynamic = 0x4,
        eBootable = 0x8,
        eSticky = 0x10,
    };

    struct SetData {
        Symbol mSrcLocation; // the location whose resources the set brings in
        Symbol mDstLocation; // the logical location it is hung below
        friend bool operator==(const SetData&, const SetData&) = default;
    };

    static constexpr const char* kActiveSetsKey = "Resource Active Sets";
    static constexpr const char* kStickySetsKey = "Resource Sticky Sets";

    ResourcePatchSet();
    virtual ~ResourcePatchSet();
    ResourcePatchSet(const ResourcePatchSet&) = delete;
    ResourcePatchSet& operator=(const ResourcePatchSet&) = delete;

    // The set's name, then each mapping's destination and source, on the console.
    virtual void Print();

    void SetName(const Symbol& name) { mName = name; }
    const Symbol& GetName() const { return mName; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    int32_t GetPriority() const { return mPriority; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags = flags; }
    bool IsEnabled() const { return (mFlags & eEnabled) != 0; }
    bool IsDynamic() const { return (mFlags & eDynamic) != 0; }
    bool IsBootable() const { return (mFlags & eBootable) != 0; }
    bool IsSticky() const { return (mFlags & eSticky) != 0; }
    bool IsDeferred() const { return mbDeferred; }
    const DCArray<SetData>& GetMappings() const { return mMappings; }

    // Takes effect at the next Enable.
    void AddMapping(const Symbol& source, const Symbol& destination);
    // False (and deferred) while a location it maps is missing; false when resources stay loaded and force
    // is off. An enabled set answers true and changes nothing.
    bool Enable(bool unloadFirst, bool force);
    bool Disable(bool force, DCArray<Symbol>* failedNames = nullptr);
    // Unloads what the set's sources hold; false when some of it stays loaded (their names are reported).
    bool UnloadResources(DCArray<Symbol>* failedNames = nullptr);

    // The first source, in mapping order, that holds the name; the set need not be enabled.
    Ptr<ResourceConcreteLocation> LocateConcrete(const Symbol& name);
    ResourceAddress AddressOf(const Symbol& name);
    // True only when every source answered true.
    bool GetResourceAddresses(ResourceAddressMap& addresses);

    // Every set whose name (as the decimal text of its 64-bit value) matches the pattern; all without one.
    static void CollectNames(std::map<Symbol, Ptr<ResourcePatchSet>>& sets, const String& pattern = String());
    static void CollectNameSymbols(std::set<Symbol>& names, const String& pattern = String());
    // The sets waiting for their locations, in the order they began to wait.
    static void GetDeferred(std::vector<Ptr<ResourcePatchSet>>& sets);
    // Engine shutdown: empties the waiting list and deletes every set.
    static void DeleteAll();
    static uint32_t GetCount();

    // Told whenever a set is disabled, so that the sound system looks its resources up again; none until the
    // sound system installs one.
    static void SetLocationsChangedHook(void (*hook)());
    static auto GetLocationsChangedHook() -> void (*)();

    void ModifyRefCount(int32_t delta) { mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    static void RefCountHook(ResourcePatchSet* set, int delta) { set->ModifyRefCount(delta); }

private:
    friend Ptr<ResourcePatchSet> FindResourcePatchSet(const Symbol& name);

    void LeaveDeferred();
    void StorePreferenceEntries(bool enabled);

    ResourcePatchSet* mpPrev = nullptr;
    ResourcePatchSet* mpNext = nullptr;
    bool mbDeferred = false;
    std::atomic<int32_t> mRefCount{0};
    Symbol mName;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    DCArray<SetData> mMappings;
};

template <>
struct MetaTypeName<ResourcePatchSet::SetData> {
    static constexpr auto kName = MetaName("ResourcePatchSet::SetData");
};
template <>
struct MetaTypeSetUp<ResourcePatchSet::SetData> {
    static void Describe(MetaTypeBuilder<ResourcePatchSet::SetData>& b);
};

// Enters a set into the preferences' list of active sets with its priority, and a sticky one into the list
// of sticky sets too; or takes it out of them. The preferences are a property set, above resource: props
// installs the store when it makes its first property set (there are no preferences before one exists), and
// without it storing does nothing. Null takes it away.
using PatchSetPreferenceStoreFn = void (*)(const Symbol& name, int32_t priority, bool sticky, bool enabled);
void InstallPatchSetPreferenceStore(PatchSetPreferenceStoreFn store);
PatchSetPreferenceStoreFn InstalledPatchSetPreferenceStore();
