#pragma once

#include <cstdint>

#include "GameEngine/chore/ActingPaletteClass.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// A style guide (".style"): the palette classes of one kind of character, one of them the default, and the
// acting values every class, palette and resource below inherits. Read on the loader threads, used on the
// main thread.
class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    // mFlags: the classes follow the members (the current form).
    static constexpr uint32_t kClassesFollow = 0x1;

    StyleGuide();
    StyleGuide(const StyleGuide&) = delete;
    StyleGuide& operator=(const StyleGuide&) = delete;
    ~StyleGuide() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    ActingPaletteClass* NewPaletteClass(bool makeDefault);
    ActingPaletteClass* GetDefaultPaletteClass() const { return FindPaletteClassByID(mDefPaletteClassID); }
    ActingPaletteClass* FindPaletteClassByID(int32_t id) const;
    // By name ignoring case; only when no class has the name, by the classes' alternate names.
    ActingPaletteClass* FindPaletteClassByName(const String& name) const;
    ActingPaletteClass* FindPaletteClass(const String& name) const { return FindPaletteClassByName(name); }
    int32_t GetNumPaletteClasses() const { return mPaletteClassPtrs.GetSize(); }
    ActingPaletteClass* GetPaletteClass(int32_t index) const { return mPaletteClassPtrs[index].Get(); }

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);
    // User data: a Set<String> that receives the names of every animation and chore the guide plays.
    static int32_t MetaOperation_CollectResourceNames(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);

    DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs;
    int32_t mDefPaletteClassID = -1;
    bool mbGeneratesLookAts = true;
    Flags mFlags;
    int32_t mDefPaletteClassIndex = -1;        // older files only
    DCArray<ActingPaletteClass> mPaletteClasses; // older files only; empty after a read
};

template <>
struct MetaTypeName<StyleGuide> {
    static constexpr auto kName = MetaName("StyleGuide");
};
template <>
struct MetaTypeSetUp<StyleGuide> {
    static void Describe(MetaTypeBuilder<StyleGuide>& b);
};
