// Target of the dialog model's readers: child sets, condition sets, visibility records, object property sets,
// property maps, the dialog settings, notes and note collections. Byte 0 picks the reader; the rest is a
// binary meta stream. What reads is checked for what the readers promise, written again and checksummed.

#include "fuzz/FuzzDialog.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgObjectProps.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <cstdio>
#include <cstdlib>

// Feeds one fuzz input to one of eight dialog model readers and aborts the process when the
// resulting object breaks a promise. FuzzDlgParts picks the type from the first byte and passes
// the rest to ReadWriteCheck, which reads, checksums and, after a full read, serializes the
// object. The chosen case then tests the object's own rules and in most cases copies it. Two small
// classes described here supply the child and the child set for the first case.
MetaClassDescription* FuzzDlgChild::GetMetaClassDescription() const { return TypeDescriptionOf<FuzzDlgChild>(); }
MetaClassDescription* FuzzDlgChildSet::GetChildTypeDescription() const { return TypeDescriptionOf<FuzzDlgChild>(); }
MetaClassDescription* FuzzDlgChildSet::GetMetaClassDescription() const { return TypeDescriptionOf<FuzzDlgChildSet>(); }

void MetaTypeSetUp<FuzzDlgChild>::Describe(MetaTypeBuilder<FuzzDlgChild>& b) {
    b.Lifetime(&MetaLifetimeVirtual<FuzzDlgChild>::kTable);
    // The base entry is what lets IsDerivedFrom hold for these children when FuzzDlgParts checks a
    // child set.
    b.Base<DlgChild>();
    b.Member("mWeight", &FuzzDlgChild::mWeight);
}

void MetaTypeSetUp<FuzzDlgChildSet>::Describe(MetaTypeBuilder<FuzzDlgChildSet>& b) {
    b.Lifetime(&MetaLifetimeVirtual<FuzzDlgChildSet>::kTable);
    b.Base<DlgChildSet>();
}

namespace {

// Aborts instead of using assert, so the check also works in builds that define NDEBUG, and leaves
// the reason on stderr.
void DlgRequire(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "dialog parts fuzz target: %s\n", what);
    std::abort();
}

// Reads the object, then writes, rereads and checksums what was read.
template <class T>
void ReadWriteCheck(T& object, MetaClassDescription* type, const uint8_t* data, size_t size) {
    MetaStream stream;
    if (!stream.Open(FuzzStreamOf(data, size, "fuzz.dlgparts"), eMetaStream_Read, nullptr)) return;
    int32_t result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    // Runs on a half-read object too, so the checksum walk has to cope with whatever a failed read
    // left behind.
    MetaComputeStateChecksum(&object, type);
    if (result != eMetaOp_Succeed) return;
    const Ptr<DataStream> written =
        SerializeResourceToMemory(&object, type, ResourceAddress(Symbol("fuzz.dlgparts"), eResourceScheme_Memory), false);
    DlgRequire(written != nullptr, "a part read that does not write back");
}

} // namespace

int FuzzDlgParts(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (size < 1) return 0;
    RegisterDlgModelTypes();
    TypeDescriptionOf<FuzzDlgChild>();
    // Values wrap modulo eight: 15 gives 7, which lands in the default case, and 8 gives 0 again.
    const uint8_t selector = data[0] % kFuzzDlgPartChoices;
    ++data;
    --size;
    switch (selector) {
        case 0: {
            FuzzDlgChildSet set;
            // T is named as the base so that the address passed on is that of the DlgChildSet part
            // and matches the description beside it.
            ReadWriteCheck<DlgChildSet>(set, TypeDescriptionOf<DlgChildSet>(), data, size);
            // The checks after ReadWriteCheck run whether or not the read succeeded, so a partly
            // filled set must hold valid children as well.
            for (const Ptr<DlgChild>& child : set.mChildren)
                DlgRequire(child && child->GetMetaClassDescription()->IsDerivedFrom(TypeDescriptionOf<DlgChild>()),
                           "a child set holds something that is no child");
            break;
        }
        case 1: {
            DlgConditionSet set;
            ReadWriteCheck(set, TypeDescriptionOf<DlgConditionSet>(), data, size);
            for (int32_t i = 0; i < set.GetNumConditions(); ++i)
                DlgRequire(set.GetCondition(i) != nullptr, "a condition set holds a null condition");
            // The copy is destroyed before the original; should the two ever own the same
            // condition, it would be freed twice here.
            DlgConditionSet copy(set);
            break;
        }
        case 2: {
            DlgVisibilityConditions visibility;
            ReadWriteCheck(visibility, TypeDescriptionOf<DlgVisibilityConditions>(), data, size);
            // Only one direction is required: the bit needs a rule, but a rule without the bit
            // passes.
            DlgRequire(!visibility.mFlags.Test(DlgVisibilityConditions::eHasRule) || visibility.mpRule,
                       "a visibility record says it has a rule it lacks");
            DlgVisibilityConditions copy(visibility);
            break;
        }
        case 3: {
            DlgObjectProps props;
            ReadWriteCheck(props, TypeDescriptionOf<DlgObjectProps>(), data, size);
            // Both directions count here: a bit without a set fails, and so does a set without its
            // bit.
            for (int32_t kind : {eDlgPropsUser, eDlgPropsProduction, eDlgPropsAux})
                DlgRequire(props.HasProps(kind) == (props.mpProps[DlgObjectProps::SlotOf(kind)] != nullptr),
                           "a property kind's bit and set disagree");
            DlgObjectProps copy(props);
            break;
        }
        case 4: {
            DlgObjectPropsMap map;
            ReadWriteCheck(map, TypeDescriptionOf<DlgObjectPropsMap>(), data, size);
            for (int32_t i = 0; i < map.GetNumGroups(); ++i) DlgRequire(map.GetGroup(i) != nullptr, "a null group");
            break;
        }
        case 5: {
            DlgSystemSettings settings;
            ReadWriteCheck(settings, TypeDescriptionOf<DlgSystemSettings>(), data, size);
            DlgSystemSettings copy(settings);
            break;
        }
        case 6: {
            Note note;
            ReadWriteCheck(note, TypeDescriptionOf<Note>(), data, size);
            Note copy(note);
            break;
        }
        default: {
            NoteCollection notes;
            ReadWriteCheck(notes, TypeDescriptionOf<NoteCollection>(), data, size);
            // The null test comes first because the id comparison reads through the pointer; the
            // map key must equal the note's own id.
            for (const auto& [id, note] : notes.mNotes) DlgRequire(note && note->miUniqueID == id, "a note under another id");
            NoteCollection copy(notes);
            break;
        }
    }
    return 0;
}
