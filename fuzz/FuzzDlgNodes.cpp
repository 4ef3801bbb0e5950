// Target of the node kinds' readers: byte 0 picks one of the eighteen kinds; the rest is a binary meta stream
// of one node of that kind. What reads keeps its promises (an exchange's collections match its flag bits, child
// sets hold only children), is copied, written again and checksummed, and is deleted through its description.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <cstdio>
#include <cstdlib>

namespace {

using KindGetter = MetaClassDescription* (*)();

// Builds one dialog node of a kind picked by the first input byte, reads the rest of the input
// into it and aborts if the node breaks its rules. The table of type descriptions drives both the
// target and the seed builder, so its order ties a selector byte to a kind. CheckNode runs on the
// node after a partial read too, and again on a copy after a full one. The node is created and
// deleted through its description, not by naming its class.
const KindGetter kKinds[] = {
    &TypeDescriptionOf<DlgNodeChoices>,   &TypeDescriptionOf<DlgNodeConditional>, &TypeDescriptionOf<DlgNodeChore>,
    &TypeDescriptionOf<DlgNodeExchange>,  &TypeDescriptionOf<DlgNodeExit>,        &TypeDescriptionOf<DlgNodeIdle>,
    &TypeDescriptionOf<DlgNodeJump>,      &TypeDescriptionOf<DlgNodeLogic>,       &TypeDescriptionOf<DlgNodeScript>,
    &TypeDescriptionOf<DlgNodeSequence>,  &TypeDescriptionOf<DlgNodeStart>,       &TypeDescriptionOf<DlgNodeText>,
    &TypeDescriptionOf<DlgNodeWait>,      &TypeDescriptionOf<DlgNodeNotes>,       &TypeDescriptionOf<DlgNodeCancelChoices>,
    &TypeDescriptionOf<DlgNodeParallel>,  &TypeDescriptionOf<DlgNodeMarker>,      &TypeDescriptionOf<DlgNodeStoryBoard>,
};
// Byte 20 gives 20 % 18 = 2, a DlgNodeChore. Inserting a kind before the end of the table changes
// which kind existing inputs select.
constexpr uint8_t kKindCount = static_cast<uint8_t>(std::size(kKinds));

void NodeRequire(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "dialog nodes fuzz target: %s\n", what);
    std::abort();
}

void StartDlgNodes() {
    FuzzStartEngine();
    TypeDescriptionOf<Rule>();
    RegisterDlgModelTypes();
    // Each getter is called only so that its description exists before a stream is read; the
    // results are dropped.
    for (KindGetter kind : kKinds) kind();
}

// Takes a node of any kind, whole or half read: the exchange rules apply only when the cast
// succeeds, the child rule to whatever GetChildSets collects, which may be nothing.
void CheckNode(DlgNode* node) {
    if (auto* exchange = dynamic_cast<DlgNodeExchange*>(node)) {
        NodeRequire(exchange->mFlags.Test(DlgNodeExchange::eHasNotes) == exchange->HasNotes(),
                    "an exchange's note bit and collection disagree");
        NodeRequire(exchange->mFlags.Test(DlgNodeExchange::eHasLines) == exchange->HasLines(),
                    "an exchange's line bit and collection disagree");
        // The ids are not looked at; the collecting itself has to work on whatever the read left
        // in the exchange.
        Set<int> ids;
        exchange->CollectLangResIDs(ids);
    }
    DCArray<Ptr<DlgChildSet>> sets;
    node->GetChildSets(sets);
    for (const Ptr<DlgChildSet>& set : sets)
        for (const Ptr<DlgChild>& child : set->mChildren)
            NodeRequire(child && child->GetMetaClassDescription()->IsDerivedFrom(TypeDescriptionOf<DlgChild>()),
                        "a child set holds something that is no child");
}

} // namespace

int FuzzDlgNodes(const uint8_t* data, size_t size) {
    StartDlgNodes();
    if (size < 1) return 0;
    MetaClassDescription* type = kKinds[data[0] % kKindCount]();
    void* object = type->New();
    if (!object) return 0;
    // A cast from void* moves no address, so DlgNode has to sit at the very start of each kind in
    // the table.
    auto* node = static_cast<DlgNode*>(object);
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data + 1, size - 1, "fuzz.dlgnodes"), eMetaStream_Read, nullptr)) {
        int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
        if (result == eMetaOp_Succeed)
            result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
        stream.Close();
        // Comes before the result is tested, because a node whose read failed midway must keep the
        // same rules.
        CheckNode(node);
        MetaComputeStateChecksum(object, type);
        if (result == eMetaOp_Succeed) {
            // The heap gives raw memory, so the copy is constructed in place and ends in two
            // steps, Destroy and then Free; Delete is kept for the node that New made.
            void* copy = EngineHeap::Alloc(type->mSize, 16);
            if (copy) {
                type->CopyConstruct(copy, object);
                CheckNode(static_cast<DlgNode*>(copy));
                type->Destroy(copy);
                EngineHeap::Free(copy);
            }
            const Ptr<DataStream> written = SerializeResourceToMemory(
                object, type, ResourceAddress(Symbol("fuzz.dlgnodes"), eResourceScheme_Memory), false);
            NodeRequire(written != nullptr, "a node read that does not write back");
        }
    }
    // Stands outside the branch so the node is also released when the stream does not open.
    type->Delete(object);
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzDlgNodeSeeds() {
    StartDlgNodes();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (uint8_t k = 0; k < kKindCount; ++k) {
        MetaClassDescription* type = kKinds[k]();
        void* object = type->New();
        auto* node = static_cast<DlgNode*>(object);
        node->mName = Symbol("seed");
        node->mDlgObjectProps.GetProps(eDlgPropsUser)->SetKeyValue(Symbol("Mood"), String("tired"), true);
        if (auto* exchange = dynamic_cast<DlgNodeExchange*>(node)) {
            for (uint32_t text : {11u, 12u}) {
                DlgLine* line = exchange->GetLines()->AddLine();
                line->mLangResProxy.mID = text;
                // Entries refer to a line or a note by its unique id and a tag; the exchange seed
                // ends up with three, two lines and then the note.
                exchange->mEntries.Push(DlgNodeExchange::Entry{line->miUniqueID, DlgNodeExchange::Entry::eLine});
            }
            Note* note = nullptr;
            const int32_t id = exchange->GetNotes()->AddNote(&note);
            note->mName = "director";
            exchange->mEntries.Push(DlgNodeExchange::Entry{id, DlgNodeExchange::Entry::eNote});
        } else if (auto* choices = dynamic_cast<DlgNodeChoices*>(node)) {
            auto* choice = EngineNew<DlgChoice>();
            choice->AddCondition(EngineNew<DlgConditionTime>());
            choices->mChoices.AddChild(choice);
            choices->mPostChoice.AddChild(EngineNew<DlgChoicesChildPost>());
        } else if (auto* sequence = dynamic_cast<DlgNodeSequence*>(node)) {
            auto* element = EngineNew<DlgNodeSequence::Element>();
            element->mRepeat = DlgNodeSequence::Element::eThree;
            sequence->mElements.AddChild(element);
            sequence->mElemUseCriteria.AddClass(12);
        } else if (auto* jump = dynamic_cast<DlgNodeJump*>(node)) {
            jump->mJumpToName = Symbol("target");
            jump->mJumpTargetClass = DlgNodeJump::eToParent;
        } else if (auto* script = dynamic_cast<DlgNodeScript*>(node)) {
            script->mScriptText = "Print('seed')";
        } else if (auto* wait = dynamic_cast<DlgNodeWait*>(node)) {
            wait->AddCondition(EngineNew<DlgConditionInput>());
        }
        Ptr<DataStream> out = CreateMemoryStream(Symbol("fuzz.seed"), 0x1000, eMemoryStreamAlloc_EngineHeap);
        MetaStream stream;
        bool compress = false;
        if (stream.Open(out, eMetaStream_Write, &compress)) {
            MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
            MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
            stream.Close();
            // The table index leads the seed, and since it is below 18 the target's modulo gives
            // the same kind back.
            std::vector<uint8_t> bytes{k};
            // One byte more than the stream: 200 bytes written make 201, read in from index 1 so
            // the selector stays.
            bytes.resize(1 + out->GetSize());
            DataStreamOp op;
            op.mpBuffer = bytes.data() + 1;
            op.mSize = static_cast<uint32_t>(bytes.size() - 1);
            op.mOffset = 0;
            out->Read(op);
            bytes.resize(1 + op.mTransferred);
            // Drops the first seven characters of the type name, the length of DlgNode:
            // DlgNodeExit would become Exit. substr throws if the name is shorter than that.
            seeds.emplace_back(std::string(type->mTypeName).substr(7), bytes);
        }
        type->Delete(object);
    }
    return seeds;
}
