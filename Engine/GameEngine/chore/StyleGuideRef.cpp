/*
 * Keeps a style guide and the id of one of its palette classes in step. Whatever changes the guide
 * sets the handle first and the id second, because SetPaletteClassID checks the id against the
 * guide held at that moment. ApplyOverride moves both to the project's replacement guide, and
 * streaming turns the index of older data into an id. An id of -1 stands for no class throughout.
 */
#include "GameEngine/chore/StyleGuideRef.h"

#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideMapper.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

namespace {

constexpr const char* kStyleGuideRefChannel = "Acting";

} // namespace

void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide) {
    mhStyleGuide = guide;
    if (StyleGuide* loaded = mhStyleGuide.GetObject()) {
        ActingPaletteClass* defaultClass = loaded->GetDefaultPaletteClass();
        SetPaletteClassID(defaultClass ? defaultClass->miUniqueID : -1);
    }
}

// The id can be checked only against a guide that loads. Without one it is stored as given, so
// GetPaletteClass may still answer null for an id other than -1.
void StyleGuideRef::SetPaletteClassID(int32_t id) {
    mPaletteClassUID = id;
    if (id == -1) return;
    StyleGuide* guide = mhStyleGuide.GetObject();
    if (guide && !guide->FindPaletteClassByID(id)) {
        ConsoleMessage(2, kStyleGuideRefChannel, "The style guide %s has no palette class %d",
                       mhStyleGuide.GetObjectName().AsString().c_str(), id);
        mPaletteClassUID = -1;
    }
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const {
    StyleGuide* guide = mhStyleGuide.GetObject();
    return guide ? guide->FindPaletteClassByID(mPaletteClassUID) : nullptr;
}

// Every early return leaves mOverridden clear, so a guide or replacement that is not available yet
// is tried again on the next call. Once set, the flag stops chains: with A mapped to B and B
// mapped to C, a reference to A ends at B.
void StyleGuideRef::ApplyOverride() {
    if (mOverridden) return;
    StyleGuide* guide = mhStyleGuide.GetObject();
    if (!guide) return;
    const Handle<StyleGuide> replacementHandle = GetStyleGuideOverride(mhStyleGuide);
    StyleGuide* replacement = replacementHandle.GetObject();
    if (!replacement) return;
    ActingPaletteClass* current = GetPaletteClass();
    if (!current) return;
    // The default class goes to the replacement's default whatever the two are called. Any other
    // class needs one of the same name, ignoring case; without it the reference stays on its old
    // guide.
    ActingPaletteClass* target = current == guide->GetDefaultPaletteClass()
                                     ? replacement->GetDefaultPaletteClass()
                                     : nullptr;
    if (current != guide->GetDefaultPaletteClass()) {
        const std::string_view name(current->mName.c_str(), current->mName.size());
        for (int32_t i = 0; i < replacement->GetNumPaletteClasses() && !target; ++i)
            if (replacement->GetPaletteClass(i)->mName.EqualsNoCase(name)) target = replacement->GetPaletteClass(i);
    }
    if (!target) return;
    // The handle has to change before the id: checked against the old guide, the new id could be
    // refused and become -1.
    mhStyleGuide = replacementHandle;
    SetPaletteClassID(target->miUniqueID);
    mOverridden = true;
}

int32_t StyleGuideRef::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    auto& ref = *static_cast<StyleGuideRef*>(object);
    // An index of -1 means there is nothing to convert, so the streamed id stands.
    if (ref.mPaletteClassIndex == -1) return eMetaOp_Succeed;
    if (StyleGuide* guide = ref.mhStyleGuide.GetObject()) {
        const int32_t index = ref.mPaletteClassIndex;
        // With three classes, index 2 gives the id of the last one, while 3 or -2 falls back to
        // the default class. If the guide has no default either, the streamed id stays.
        if (index >= 0 && index < guide->GetNumPaletteClasses()) {
            ref.mPaletteClassUID = guide->GetPaletteClass(index)->miUniqueID;
        } else if (ActingPaletteClass* defaultClass = guide->GetDefaultPaletteClass()) {
            ref.mPaletteClassUID = defaultClass->miUniqueID;
            ConsoleMessage(2, kStyleGuideRefChannel, "The palette class index %d of %s names no class: the default is taken",
                           index, ref.mhStyleGuide.GetObjectName().AsString().c_str());
        }
    }
    // Clearing the index makes the conversion a one-time step: a later pass leaves at the -1 test
    // above.
    ref.mPaletteClassIndex = -1;
    stream->mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<StyleGuideRef>::Describe(MetaTypeBuilder<StyleGuideRef>& b) {
    b.Member("mhStyleGuide", &StyleGuideRef::mhStyleGuide);
    b.Member("mPaletteClassUID", &StyleGuideRef::mPaletteClassUID);
    b.Member("mPaletteClassGroupUID", &StyleGuideRef::mPaletteClassGroupUID);
    b.Member("mOverridden", &StyleGuideRef::mOverridden);
    b.Member("mPaletteClassIndex", &StyleGuideRef::mPaletteClassIndex);
    b.Member("mPalettesUsed", &StyleGuideRef::mPalettesUsed);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(MetaOperation_StreamMembers, &StyleGuideRef::MetaOperation_StreamMembers);
}
