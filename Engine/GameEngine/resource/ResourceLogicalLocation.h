#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/stream/ResourceAddress.h"

class ResourceConcreteLocation;
class ResourceLogicalLocation;

// What the location searches fill. They add to these and never clear them first, so several searches
// may accumulate into one container.
using ResourceSymbolSet = std::set<Symbol>;
using ResourceNameSet = std::set<String>;
using ResourceAddressMap = std::map<Symbol, ResourceAddress>;
using ResourceLocationMap = std::map<Symbol, Ptr<ResourceConcreteLocation>>;
using ResourceLogicalLocationSet = std::set<Ptr<ResourceLogicalLocation>>;

// The resource-system lock: guards the location tree (every child list), the global list of logical
// locations and the root. Re-entrant. Lock order: this lock, then the concrete location registry lock,
// then a folder store's lock, then the interned address set's lock.
CriticalSection& ResourceSystemLock();

// A named node of the location tree. It holds no bytes itself, only an ordered list of children, each a
// logical location or a concrete location (which derives from this class). Children are searched by
// priority, highest first; equal priorities in the order they were added. The search is depth first, so
// a high-priority subtree is searched completely before a lower-priority sibling.
//
// Lifecycle: New builds the location and only then enters it into the global list of logical locations
// (a concrete location also into the registry), so no search meets a half-built object; children are
// added and removed by the main thread under the resource-system lock; Delete takes the location out of
// the lists and out of every child list that names it, then destroys it, releasing its own child
// entries; ShutdownAll deletes every location at engine shutdown. Counted pointers only count: reaching
// zero deletes nothing.
class ResourceLogicalLocation {
public:
    // One child of a location: the key it was hung under (a resource set's name, "User", ...), its
    // priority and the child.
    struct ChildEntry {
        Symbol mKey;
        int32_t mPriority = 0;
        Ptr<ResourceLogicalLocation> mpChild;
        std::atomic<int32_t> mRefCount{0};

        static void RefCountHook(ChildEntry* entry, int delta) {
            if (entry->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) EngineDelete(entry);
        }
    };

    // A child list is never changed once published: a change publishes a new list, so a search that
    // holds the old one (even on the thread that makes the change) walks a list that stays whole.
    struct ChildList {
        std::vector<Ptr<ChildEntry>> mEntries;
        std::atomic<int32_t> mRefCount{0};

        static void RefCountHook(ChildList* list, int delta) {
            if (list->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) EngineDelete(list);
        }
    };

    // Builds a location of kind T on the engine heap and publishes it; null when out of memory.
    template <class T, class... Args>
    static T* New(Args&&... args) {
        T* location = EngineNew<T>(std::forward<Args>(args)...);
        if (location) static_cast<ResourceLogicalLocation*>(location)->Publish();
        return location;
    }
    // Unpublishes the location, drops every child entry that names it, and destroys it. Null is ignored.
    static void Delete(ResourceLogicalLocation* location);

    // Use New: a location built directly is in no list until published.
    explicit ResourceLogicalLocation(const Symbol& name) : mName(name) {}
    virtual ~ResourceLogicalLocation();
    ResourceLogicalLocation(const ResourceLogicalLocation&) = delete;
    ResourceLogicalLocation& operator=(const ResourceLogicalLocation&) = delete;

    // Each of these asks every child in order. The collecting ones answer the AND of the children's
    // answers (true without children) and visit every child even after a false; an empty pattern takes
    // every name, any other is matched with WildcardMatch.
    virtual void CacheInMemory();
    virtual void DropMemoryCache();
    virtual bool GetResourceAddresses(ResourceAddressMap& addresses, const String& pattern = String());
    virtual bool GetResourceLocations(ResourceLocationMap& locations, const String& pattern = String());
    virtual bool GetResourceSymbols(ResourceSymbolSet& names, const String& pattern = String());
    virtual bool GetResourceNames(ResourceNameSet& names, const String& pattern = String());
    // The concrete address of the name in the location that Locate finds; empty when none holds it.
    virtual ResourceAddress AddressOf(const Symbol& name);
    // The first location that a child answers; null when none does.
    virtual Ptr<ResourceConcreteLocation> Locate(const Symbol& name);

    // False when out of memory, for a null child, and for a child that would make the tree a loop (the
    // location itself or one of its ancestors): searches would never end.
    bool AddChild(const Symbol& key, int32_t priority, ResourceLogicalLocation* child);
    // Removes the first entry, in order, with this key and this child; nothing when none matches.
    void RemoveChild(const Symbol& key, ResourceLogicalLocation* child);
    void RemoveAllChildren();
    // Appends, for every entry in order, the child's name, the entry's key and its priority.
    void GetChildren(std::vector<Symbol>& names, std::vector<Symbol>& keys, std::vector<int32_t>& priorities);
    uint32_t GetChildCount();
    // Writes the name and every entry (key and child name) to the console, then each child's tree; a
    // location without children writes nothing.
    void PrintTree();

    const Symbol& GetName() const { return mName; }

    void ModifyRefCount(int32_t delta) { mRefCount.fetch_add(delta, std::memory_order_relaxed); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }
    static void RefCountHook(ResourceLogicalLocation* location, int delta) { location->ModifyRefCount(delta); }

    // The newest published location (concrete ones included) with this name, or null.
    static Ptr<ResourceLogicalLocation> Find(const Symbol& name);
    // Every published location whose name, in its text form (the decimal CRC), matches the pattern.
    static ResourceLogicalLocationSet FindMatching(const String& pattern);
    static void GetAllNames(ResourceSymbolSet& names);
    static uint32_t GetCount();
    // Engine shutdown: empties every child list, then deletes every published location, newest first.
    static void ShutdownAll();

    // The concrete location that holds the name, searched from the root; null when none does.
    static Ptr<ResourceConcreteLocation> LocateConcrete(const Symbol& name);

protected:
    // Enters the built object into the lists it belongs to, and takes it out again; both take the locks
    // they need. A kind with lists of its own extends them.
    virtual void Publish();
    virtual void Unpublish();

    // The current child list (null without children).
    Ptr<ChildList> GetChildList();

private:
    friend class ResourceConcreteLocation;

    void Unlink();
    // True when location is this one or lies below it.
    bool Reaches(const ResourceLogicalLocation* location);
    void DropEntriesFor(const ResourceLogicalLocation* child);

    Symbol mName;
    std::atomic<int32_t> mRefCount{0};
    Ptr<ChildList> mpChildren;
    // The global list, newest first.
    ResourceLogicalLocation* mpPrevLocation = nullptr;
    ResourceLogicalLocation* mpNextLocation = nullptr;
    bool mbListed = false;
};

// The searches that start at the root, each under the resource-system lock. The collecting wrappers
// answer true whatever the root answered.
namespace ResourceLocations {

// The root logical location ("<>"), or null before start-up has made it.
Ptr<ResourceLogicalLocation> GetRoot();
void SetRoot(ResourceLogicalLocation* root);
// The location scripts name as the default; held without a count. The engine itself never reads it.
void SetDefaultLocation(ResourceConcreteLocation* location);
ResourceConcreteLocation* GetDefaultLocation();
// Makes the root "<>" when there is none and lets resource addresses resolve through the location tree.
ResourceLogicalLocation* Initialize();
// Stops address resolution through the tree and deletes every location.
void Shutdown();

bool GetSymbols(ResourceSymbolSet& names, const String& pattern = String());
bool GetNames(ResourceNameSet& names, const String& pattern = String());
bool GetLocationMap(ResourceLocationMap& locations, const String& pattern = String());
bool GetAddressMap(ResourceAddressMap& addresses, const String& pattern = String());
ResourceAddress AddressOf(const Symbol& name);
bool Contains(const Symbol& name);

} // namespace ResourceLocations
