// Target of the style-guide (".style") reader. The input is read as a resource load reads it; a guide that
// reads must hold what a read promises (no classes left by value, ids of at least 1, a default class that
// exists, every class with a group and every palette in one), and must write back.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/chore/ActingCommand.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void RequireStyleGuide(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "style-guide fuzz target: %s\n", what);
    std::abort();
}

void RequireReadGuide(const StyleGuide& guide) {
    RequireStyleGuide(guide.mPaletteClasses.IsEmpty(), "classes left by value");
    RequireStyleGuide(guide.mDefPaletteClassIndex == -1, "an older default index left");
    if (guide.GetNumPaletteClasses() > 0)
        RequireStyleGuide(guide.GetDefaultPaletteClass() != nullptr, "a default class that does not exist");
    for (int32_t i = 0; i < guide.GetNumPaletteClasses(); ++i) {
        const ActingPaletteClass& paletteClass = *guide.GetPaletteClass(i);
        RequireStyleGuide(paletteClass.miUniqueID >= 1, "a class without an id");
        RequireStyleGuide(paletteClass.GetDefaultGroup() != nullptr, "a class without a group");
        for (const Ptr<ActingPalette>& palette : paletteClass.GetPalettes()) {
            RequireStyleGuide(palette->miUniqueID >= 1, "a palette without an id");
            RequireStyleGuide(paletteClass.FindGroup(palette->mGroupMembershipUID) != nullptr,
                              "a palette in no group");
        }
    }
}

} // namespace

int FuzzStyleGuide(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaClassDescription* type = TypeDescriptionOf<StyleGuide>();
    auto* guide = static_cast<StyleGuide*>(type->New());
    if (!guide) return 0;
    {
        MetaStream stream;
        bool read = stream.Open(FuzzStreamOf(data, size, "fuzz.style"), eMetaStream_Read, nullptr) &&
                    MetaPerformOperation(guide, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed;
        stream.Close();
        if (read) {
            RequireReadGuide(*guide);
            for (int32_t i = 0; i < guide->GetNumPaletteClasses(); ++i) {
                ActingPaletteClass& paletteClass = *guide->GetPaletteClass(i);
                paletteClass.ChooseGroup(false);
                for (const Ptr<ActingPalette>& palette : paletteClass.GetPalettes())
                    palette->MarkResourceUsed(palette->ChooseResourceIndex());
            }
            MetaStream out;
            RequireStyleGuide(out.OpenForWrite(ResourceAddress(Symbol("fuzz-out.style")), nullptr), "no stream to write");
            RequireStyleGuide(MetaPerformOperation(guide, type, nullptr, MetaOperation_StreamMembers, &out) ==
                                  eMetaOp_Succeed,
                              "a guide read that does not write back");
            Ptr<DataStream> written;
            out.CloseToStream(&written);
        }
    }
    type->Delete(guide);
    return 0;
}

// Target of the acting-command parser: any text parses (line texts are data), into a command of a known kind
// and target, and the same text parses the same way again for the same speaker.
int FuzzActingCommand(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ActingCommand first;
    ActingCommand again;
    const bool valid = first.Parse(text, String("SPEAKER"));
    RequireStyleGuide(first.mKind >= ActingCommand::eActing && first.mKind <= ActingCommand::eAlias,
                      "a command of no known kind");
    RequireStyleGuide(first.mTarget == ActingCommand::eTargetAct || first.mTarget == ActingCommand::eTargetLook ||
                          first.mTarget == ActingCommand::eTargetUnstated,
                      "a command of no known target");
    RequireStyleGuide(again.Parse(text, String("SPEAKER")) == valid && again.mKind == first.mKind &&
                          again.mTarget == first.mTarget && again.mParams == first.mParams &&
                          again.mActor == first.mActor,
                      "a text that parses differently the second time");
    return 0;
}
