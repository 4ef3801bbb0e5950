#pragma once

#include <cstdint>

#include "GameEngine/chore/ActingPalette.h"

// One kind of agent's acting inside a style guide: its palettes and its palette groups (moods), found by
// UID or name. Owns both; the ids come from the class's own generator.
class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    // mFlags: set whenever the class is streamed.
    static constexpr uint32_t kStreamed = 0x1;

    ActingPaletteClass();
    // Deep: the copy owns copies of the palettes and groups.
    ActingPaletteClass(const ActingPaletteClass& other);
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    ~ActingPaletteClass() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    ActingPaletteGroup* AddGroup(const String& name);
    ActingPaletteGroup* AddDefaultGroup();
    // With an empty name the first free "New Group <n>" (names compared ignoring case).
    ActingPaletteGroup* AddUniqueGroup(const String& name);
    ActingPaletteGroup* FindGroup(int32_t uid) const;
    ActingPaletteGroup* FindGroupByName(const String& name) const;
    // The default group, else the first; null only for a class without groups.
    ActingPaletteGroup* GetDefaultGroup() const;
    bool SetDefaultGroup(int32_t uid);
    // The group the class is in now: the drawn one while a draw is kept, else the default group, else the
    // first; null only for a class without groups.
    ActingPaletteGroup* GetActiveGroup() const;
    // The default group stays; the group's palettes move to the default group or are deleted.
    void RemoveGroup(int32_t uid, bool deletePalettes);
    void ClearGroups();

    ActingPalette* NewPalette();
    ActingPalette* FindPalette(int32_t uid) const;
    void RemovePalette(int32_t uid);
    void ClearPalettes();
    void GetPalettesInGroup(DCArray<ActingPalette*>& palettes, int32_t groupUID) const;
    const DCArray<Ptr<ActingPalette>>& GetPalettes() const { return mPalettePtrs; }
    const DCArray<Ptr<ActingPaletteGroup>>& GetGroups() const { return mPaletteGroupPtrs; }
    const DCArray<String>& GetAlternateNames() const { return mAlternateNames; }
    bool HasActingResources() const;

    // A weighted draw; with keep the drawn group is answered again until a call without.
    ActingPaletteGroup* ChooseGroup(bool keep);

    // Makes the destination a copy of this class; the destination's own id comes from the generator.
    void CopyInto(ActingPaletteClass& destination, UID::Generator& generator, const Handle<PropertySet>* classParent,
                  const Handle<PropertySet>* paletteParent) const;

    // What plays an agent's idle in one style slot, and the pass that purges finished ones (ActingRuntime.h).
    class PaletteClassStatus;
    class PaletteClassMonitor;

    // Style-slot statuses of the acting runtime that refer to this class go (main thread only).
    static void RemoveFromStyleSlots(ActingPaletteClass* paletteClass);
    // Shutdown: forgets the process-wide acting state (acting defaults, style idle switches, the actor map's
    // first load).
    static void ClearRegistrations();

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);

    String mName = "please enter class name";
    DCArray<Ptr<ActingPalette>> mPalettePtrs;
    DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs;
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = -1;
    int32_t mDrawnGroupID = -1;
    Flags mFlags;
    bool mInstantChange = false;

private:
    void CopyContentsFrom(const ActingPaletteClass& other);
    template <class T>
    static bool Append(DCArray<Ptr<T>>& array, T* element);
};

template <>
struct MetaTypeName<ActingPaletteClass> {
    static constexpr auto kName = MetaName("ActingPaletteClass");
};
template <>
struct MetaTypeSetUp<ActingPaletteClass> {
    static void Describe(MetaTypeBuilder<ActingPaletteClass>& b);
};
