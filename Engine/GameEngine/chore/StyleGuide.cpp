/*
 * Makes, finds and streams the palette classes of a style guide, which the guide owns and tells
 * apart by unique ids. Streaming handles the plain members first and the class list after them,
 * turns the older by-value form into the present one, and then repairs missing ids and the default
 * class. NewPaletteClass is used both for new classes and while reading, so the reading code has
 * to put the ids and the id counter right afterwards. The remaining operations walk from the
 * classes down to their groups, palettes and resources.
 */
#include "GameEngine/chore/StyleGuide.h"

#include <algorithm>

#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/chore/ActingDefaults.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

constexpr const char* kStyleGuideChannel = "Acting";
constexpr uint64_t kSmallestStoredClass = 4;

// A stream may have no name; the messages then show an empty one.
String StreamNameOf(MetaStream& stream) {
    const Symbol* name = stream.StreamName();
    return name ? String(name->ToNameText()) : String();
}

void AddName(Set<String>& names, const AnimOrChore& value) { names.insert(value.GetName().AsString()); }

} // namespace

StyleGuide::StyleGuide() {
    // Declares the keys before the local set is fetched; if there is still no set, the guide keeps
    // no defaults.
    DeclareKeys();
    PropertySet* set = GetLocalPropertiesIfPresent();
    if (!set) return;
    const ActingDefaults defaults = ActingDefaults::Current();
    // The acting values are written only when they come from the preferences. The multiplier
    // ranges below are written either way, as 1 to 1, which leaves a multiplied value unchanged.
    if (defaults.mbFromPreferences) {
        set->SetKeyValue<float>(Symbol(kFadeTime), defaults.mFadeTime, true);
        set->SetKeyValue<float>(Symbol(kPreDelay), defaults.mPreDelay, true);
        set->SetKeyValue<float>(Symbol(kPostDelay), defaults.mPostDelay, true);
        set->SetKeyValue<int32_t>(Symbol(kPriority), defaults.mPriority, true);
        EnumeTangentModes blending;
        blending.mVal = defaults.mBlending;
        set->SetKeyValue<EnumeTangentModes>(Symbol(kBlending), blending, true);
        set->SetKeyValue<TRange<float>>(Symbol(kScaleRange), defaults.mScaleRange, true);
        set->SetKeyValue<TRange<float>>(Symbol(kContributionRange), defaults.mContributionRange, true);
    }
    const TRange<float> unit{1.0f, 1.0f};
    set->SetKeyValue<TRange<float>>(Symbol(kTimeBetweenActionsMultiplierRange), unit, true);
    set->SetKeyValue<TRange<float>>(Symbol(kContributionMultiplierRange), unit, true);
    set->SetKeyValue<TRange<float>>(Symbol(kScaleMultiplierRange), unit, true);
}

StyleGuide::~StyleGuide() {
    for (Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) EngineDelete(paletteClass.Get());
    mPaletteClassPtrs.Clear();
}

MetaClassDescription* StyleGuide::GetMetaClassDescription() const { return TypeDescriptionOf<StyleGuide>(); }

// Returns a class the guide owns and deletes in its destructor, or null when memory runs out. With
// makeDefault it becomes the default only if it is the first class of the guide.
ActingPaletteClass* StyleGuide::NewPaletteClass(bool makeDefault) {
    // Room grows by doubling, but by at least 10: a capacity of 0 becomes 10, then 20, then 40.
    if (mPaletteClassPtrs.GetSize() == mPaletteClassPtrs.GetCapacity() &&
        !mPaletteClassPtrs.Reserve(mPaletteClassPtrs.GetCapacity() + std::max(mPaletteClassPtrs.GetCapacity(), 10)))
        return nullptr;
    auto* paletteClass = EngineNew<ActingPaletteClass>();
    if (!paletteClass) return nullptr;
    if (!mPaletteClassPtrs.Push(Ptr<ActingPaletteClass>(paletteClass))) {
        EngineDelete(paletteClass);
        return nullptr;
    }
    // The id is drawn only after the class is in the list, so a failed attempt uses none up.
    paletteClass->miUniqueID = GetNextId(true);
    paletteClass->SetParentOwner(this);
    if (makeDefault && mPaletteClassPtrs.GetSize() == 1) mDefPaletteClassID = paletteClass->miUniqueID;
    return paletteClass;
}

ActingPaletteClass* StyleGuide::FindPaletteClassByID(int32_t id) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->miUniqueID == id) return paletteClass.Get();
    return nullptr;
}

// Ignores case and makes two passes, so a main name wins over an alternate one wherever it stands.
// If the first class has the alternate name "sad" and the second is called "Sad", looking for
// "SAD" finds the second.
ActingPaletteClass* StyleGuide::FindPaletteClassByName(const String& name) const {
    const std::string_view text(name.c_str(), name.size());
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->mName.EqualsNoCase(text)) return paletteClass.Get();
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        for (const String& alternate : paletteClass->mAlternateNames)
            if (alternate.EqualsNoCase(text)) return paletteClass.Get();
    return nullptr;
}

int32_t StyleGuide::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& guide = *static_cast<StyleGuide*>(object);
    const bool reading = stream->mMode == eMetaStream_Read;
    // Set before the members are written, because mFlags is one of them and tells a later read
    // that the class list follows.
    if (!reading) guide.mFlags.Set(kClassesFollow);
    const ActingDefaults::Pinned defaults; // one look at the preferences for all palettes of the guide
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;

    bool converted = false;
    // On a write the flag was set above, so this branch runs only when reading.
    if (!guide.mFlags.Test(kClassesFollow)) {
        // An older file: the classes were stored by value among the members.
        const Handle<PropertySet> guideProperties = guide.GetLocalPropertiesHandle();
        for (const ActingPaletteClass& stored : guide.mPaletteClasses) {
            const int32_t id = stored.miUniqueID;
            ActingPaletteClass* paletteClass = guide.NewPaletteClass(false);
            if (!paletteClass) return eMetaOp_Fail;
            stored.CopyInto(*paletteClass, guide, &guideProperties, &guideProperties);
            // NewPaletteClass drew a fresh id; the stored one is put back so that a default class
            // named by id still finds its class.
            paletteClass->miUniqueID = id;
        }
        while (!guide.mPaletteClasses.IsEmpty()) guide.mPaletteClasses.Pop();
        converted = true;
    }
    guide.mFlags.Set(kClassesFollow);

    // A file in the older form has no class list after its members, so reading on would take in
    // bytes that belong to something else. A write always puts the list out.
    if (!reading || !converted) {
        int32_t count = guide.mPaletteClassPtrs.GetSize();
        if (!stream->Value32(&count)) return eMetaOp_Fail;
        MetaClassDescription* classType = TypeDescriptionOf<ActingPaletteClass>();
        if (reading) {
            // The count comes from the file and is checked before any class is made for it.
            if (!ContainerMetaDetail::CountFits(*stream, count, kSmallestStoredClass,
                                                TypeDescriptionOf<DCArray<Ptr<ActingPaletteClass>>>()))
                return eMetaOp_Fail;
            // Making classes draws ids that the stored ones then replace, so the counter is
            // remembered here and put back after the loop. With a counter of 8 and two stored
            // classes, it is 8 again afterwards and not moved on by two.
            const int32_t next = guide.GetNextId(false);
            for (int32_t i = 0; i < count; ++i) {
                ActingPaletteClass* paletteClass = guide.NewPaletteClass(false);
                if (!paletteClass) return eMetaOp_Fail;
                result = MetaPerformOperation(paletteClass, classType, nullptr, ::MetaOperation_StreamMembers, stream);
                if (result != eMetaOp_Succeed) return result;
            }
            guide.miNextUniqueID = next;
        } else {
            for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
                result = MetaPerformOperation(paletteClass.Get(), classType, nullptr, ::MetaOperation_StreamMembers,
                                              stream);
                if (result != eMetaOp_Succeed) return result;
            }
        }
    }

    // Valid ids start at 1. New ones are given only after the counter is restored, and before the
    // default class is worked out from them.
    for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs)
        if (paletteClass->miUniqueID < 1) {
            paletteClass->miUniqueID = guide.GetNextId(true);
            ConsoleMessage(2, kStyleGuideChannel, "The palette class %s gets the id %d", paletteClass->mName.c_str(),
                           paletteClass->miUniqueID);
        }
    // An index of -1 means the guide already names its default by id. Otherwise the index is
    // turned into an id once: with three classes, index 2 gives the id of the third, while index 5
    // falls back to the first class with a message.
    if (guide.mDefPaletteClassIndex != -1) {
        const int32_t index = guide.mDefPaletteClassIndex;
        if (index >= 0 && index < guide.mPaletteClassPtrs.GetSize()) {
            guide.mDefPaletteClassID = guide.mPaletteClassPtrs[index]->miUniqueID;
        } else if (!guide.mPaletteClassPtrs.IsEmpty()) {
            guide.mDefPaletteClassID = guide.mPaletteClassPtrs[0]->miUniqueID;
            ConsoleMessage(2, kStyleGuideChannel, "The default class index %d of %s names no class: %s is the default", index,
                           StreamNameOf(*stream).c_str(), guide.mPaletteClassPtrs[0]->mName.c_str());
        }
        guide.mDefPaletteClassIndex = -1;
        converted = true;
    }
    // The default id must name a class of the guide whenever there are any, so an id that matches
    // none is replaced by that of the first class. The stream is marked as converted because the
    // guide now differs from what was stored.
    if (!guide.mPaletteClassPtrs.IsEmpty() && !guide.GetDefaultPaletteClass()) {
        guide.mDefPaletteClassID = guide.mPaletteClassPtrs[0]->miUniqueID;
        ConsoleMessage(2, kStyleGuideChannel, "%s names no default class: %s is the default",
                       StreamNameOf(*stream).c_str(),
                       guide.mPaletteClassPtrs[0]->mName.c_str());
        stream->mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    }
    for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs)
        paletteClass->SetParentOwner(&guide);
    if (converted) {
        ConsoleMessage(2, kStyleGuideChannel, "%s was converted from an older form", StreamNameOf(*stream).c_str());
        stream->mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    }
    return eMetaOp_Succeed;
}

int32_t StyleGuide::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                          void*) {
    if (!object) return eMetaOp_Fail;
    auto& guide = *static_cast<StyleGuide*>(object);
    // A class that fails to load does not stop the others; the failure is reported once all have
    // been tried.
    bool all = true;
    MetaClassDescription* classType = TypeDescriptionOf<ActingPaletteClass>();
    for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs)
        if (LoadDependentResources(paletteClass.Get(), classType) != eMetaOp_Succeed) all = false;
    return all ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Adds the names to the Set<String> given as userData, so a resource used in several places
// appears once.
int32_t StyleGuide::MetaOperation_CollectResourceNames(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                       void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    auto& guide = *static_cast<StyleGuide*>(object);
    auto& names = *static_cast<Set<String>*>(userData);
    for (const Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
        for (const Ptr<ActingPaletteGroup>& group : paletteClass->mPaletteGroupPtrs) {
            AddName(names, group->mIdle);
            AddName(names, group->mTransitionIn);
            AddName(names, group->mTransitionOut);
            for (const ActingPaletteGroup::ActingPaletteTransition& transition : group->mTransitions)
                AddName(names, transition.mTransitionIn);
        }
        for (const Ptr<ActingPalette>& palette : paletteClass->mPalettePtrs)
            for (const Ptr<ActingResource>& resource : palette->mResourcePtrs) AddName(names, resource->mResource);
    }
    // Unset idles, transitions and resources add an empty name; removing it once here spares a
    // test at each insertion.
    names.erase(String());
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<StyleGuide>::Describe(MetaTypeBuilder<StyleGuide>& b) {
    b.Extension("style");
    b.Lifetime(&MetaLifetimeVirtual<StyleGuide>::kTable);
    b.Base<UID::Generator>();
    b.Base<ActingOverridablePropOwner>();
    b.Member("mDefPaletteClassID", &StyleGuide::mDefPaletteClassID);
    b.Member("mbGeneratesLookAts", &StyleGuide::mbGeneratesLookAts);
    // Kept out of the default streaming because MetaOperation_StreamMembers writes and reads the
    // list itself, after the members.
    b.Member("mPaletteClassPtrs", &StyleGuide::mPaletteClassPtrs, MetaFlag_NotSerialized);
    // Has to stay among the stored members: reading decides by it whether the class list follows.
    b.Member("mFlags", &StyleGuide::mFlags);
    // This member and the index below carry the older form; after a read the list is emptied into
    // mPaletteClassPtrs and the index is back at -1.
    b.Member("mPaletteClasses", &StyleGuide::mPaletteClasses, 0x20);
    b.Member("mDefPaletteClassIndex", &StyleGuide::mDefPaletteClassIndex, 0x20);
    b.Operation(MetaOperation_LoadReferencedResources, &StyleGuide::MetaOperation_LoadReferencedResources);
    b.Operation(37, &StyleGuide::MetaOperation_CollectResourceNames);
    b.Operation(MetaOperation_StreamMembers, &StyleGuide::MetaOperation_StreamMembers);
}
