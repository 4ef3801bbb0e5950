// Target of the dialog-tree reader and its companions, chosen by byte 0 modulo 4: 0 a tree, 1 dialog preload
// records, 2 an actor-to-agent map (".aam"), 3 a language lookup map (".llm"); the rest is a binary meta stream.
// A tree that reads, whole or in part, keeps its indexes true to its arrays, every walk over it ends, and a
// whole one writes back; a map that reads answers its look-ups.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/LanguageLookupMap.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads a fuzz input into one of four types, a dialog tree, preload records, an actor map or a
// language lookup map, and aborts when a tree breaks its rules. ReadInto does the reading for all
// four, and Written makes the matching seeds, putting the selector byte in front so that a seed
// returns to the branch it was made for. A tree is checked even after a failed read, while the
// maps are asked for look-ups only after a successful one. One of the seed trees has links that
// form a loop.
void DlogRequire(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "dlog fuzz target: %s\n", what);
    std::abort();
}

void StartDlog() {
    FuzzStartEngine();
    TypeDescriptionOf<Rule>();
    RegisterDlgModelTypes();
    TypeDescriptionOf<PreloadPackage::RuntimeDataDialog>();
    TypeDescriptionOf<ActorAgentMapper>();
    TypeDescriptionOf<LanguageLookupMap>();
    // The node kinds are found by their stored class hash.
    for (MetaClassDescription* kind :
         {TypeDescriptionOf<DlgNodeChoices>(), TypeDescriptionOf<DlgNodeConditional>(),
          TypeDescriptionOf<DlgNodeChore>(), TypeDescriptionOf<DlgNodeExchange>(), TypeDescriptionOf<DlgNodeExit>(),
          TypeDescriptionOf<DlgNodeIdle>(), TypeDescriptionOf<DlgNodeJump>(), TypeDescriptionOf<DlgNodeLogic>(),
          TypeDescriptionOf<DlgNodeScript>(), TypeDescriptionOf<DlgNodeSequence>(), TypeDescriptionOf<DlgNodeStart>(),
          TypeDescriptionOf<DlgNodeText>(), TypeDescriptionOf<DlgNodeWait>(), TypeDescriptionOf<DlgNodeNotes>(),
          TypeDescriptionOf<DlgNodeCancelChoices>(), TypeDescriptionOf<DlgNodeParallel>(),
          TypeDescriptionOf<DlgNodeMarker>(), TypeDescriptionOf<DlgNodeStoryBoard>()})
        static_cast<void>(kind);
}

// Takes a tree in any state a read can leave it in, so no step here may assume that links lead to
// existing nodes.
void CheckTree(Dlg& dlg) {
    for (const Ptr<DlgNode>& node : dlg.mNodes) {
        DlogRequire(node && node->GetMetaClassDescription()->IsDerivedFrom(TypeDescriptionOf<DlgNode>()),
                    "the node array holds something that is no node");
        // Only presence is tested: if two nodes carry the same id, finding either one passes.
        DlogRequire(dlg.FindNode(node->mDlgObjID) != nullptr, "a node is missing from the id index");
        // Every walk from every node ends, loops or not.
        dlg.FindChainFirstNode(node->mDlgObjID);
        // The results are dropped; a walk that never ended would show as a hang, not as a message
        // from DlogRequire.
        dlg.ProbeChainContextType(node->mDlgObjID);
        dlg.FindInChain(node->mDlgObjID, DlgObjID::NoID, DlgObjID::NoID);
    }
    DCArray<Ptr<DlgNode>> all;
    dlg.CollectNodesOfType(all, Dlg::kAnyNodeType);
}

// Reads the members and, only if that worked, runs the finishing pass. A stream that does not open
// is reported as eMetaOp_Fail, so callers need no separate test for it.
template <class T>
int32_t ReadInto(T& object, MetaClassDescription* type, const uint8_t* data, size_t size) {
    MetaStream stream;
    if (!stream.Open(FuzzStreamOf(data, size, "fuzz.dlog"), eMetaStream_Read, nullptr)) return eMetaOp_Fail;
    int32_t result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    return result;
}

// Gives the selector byte followed by the written object. If the stream does not open, the
// selector stands alone, which the target takes as an empty payload.
template <class T>
std::vector<uint8_t> Written(uint8_t selector, T& object, MetaClassDescription* type) {
    std::vector<uint8_t> bytes{selector};
    Ptr<DataStream> out = CreateMemoryStream(Symbol("fuzz.seed"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    MetaStream stream;
    bool compress = false;
    if (!stream.Open(out, eMetaStream_Write, &compress)) return bytes;
    MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
    MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    // The size is taken after Close; a stream of 100 bytes gives a vector of 101, filled from
    // index 1 behind the selector.
    bytes.resize(1 + out->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data() + 1;
    op.mSize = static_cast<uint32_t>(bytes.size() - 1);
    op.mOffset = 0;
    out->Read(op);
    // Cuts the vector back if fewer bytes came out than were asked for, so the seed gets no
    // trailing zeros.
    bytes.resize(1 + op.mTransferred);
    return bytes;
}

} // namespace

int FuzzDlog(const uint8_t* data, size_t size) {
    StartDlog();
    if (size < 1) return 0;
    switch (data[0] % 4) {
    case 0: {
        Dlg dlg;
        const int32_t result = ReadInto(dlg, TypeDescriptionOf<Dlg>(), data + 1, size - 1);
        CheckTree(dlg);
        if (result == eMetaOp_Succeed) {
            MetaComputeStateChecksum(&dlg, TypeDescriptionOf<Dlg>());
            const Ptr<DataStream> written = SerializeResourceToMemory(
                &dlg, TypeDescriptionOf<Dlg>(), ResourceAddress(Symbol("fuzz.dlog"), eResourceScheme_Memory), false);
            DlogRequire(written != nullptr, "a tree read that does not write back");
        }
        break;
    }
    case 1: {
        PreloadPackage::RuntimeDataDialog preload;
        // The result is ignored: the records only have to survive being read and destroyed.
        ReadInto(preload, TypeDescriptionOf<PreloadPackage::RuntimeDataDialog>(), data + 1, size - 1);
        break;
    }
    case 2: {
        ActorAgentMapper mapper;
        if (ReadInto(mapper, TypeDescriptionOf<ActorAgentMapper>(), data + 1, size - 1) == eMetaOp_Succeed) {
            // The names come from the actor-map seed, one of them in lower case; the answers are
            // dropped.
            mapper.FindAgent("Watchman");
            mapper.HasActor("watchman");
            mapper.ContainsActionActor("Lamplighter");
        }
        break;
    }
    default: {
        LanguageLookupMap map;
        // Against the lookup-map seed, 0 lies below the range 1 to 400, 1 is its lower end, 500 is
        // the additional id and 0xFFFFFFFF is the largest 32-bit value.
        if (ReadInto(map, TypeDescriptionOf<LanguageLookupMap>(), data + 1, size - 1) == eMetaOp_Succeed)
            for (uint32_t id : {0u, 1u, 500u, 0xFFFFFFFFu}) map.FindDlg(id);
        break;
    }
    }
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzDlogSeeds() {
    StartDlog();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    {
        Dlg dlg;
        dlg.mName = "seed.dlog";
        seeds.emplace_back("empty", Written(0, dlg, TypeDescriptionOf<Dlg>()));
    }
    {
        // A folder chain: start -> choices (one choice leading to a text) -> exit; a looping seed beside it.
        for (bool loop : {false, true}) {
            Dlg dlg;
            dlg.mName = "seed.dlog";
            Ptr<DlgFolder> folder = dlg.AddFolder(Symbol("Evening"), DlgObjID(Symbol("evening")), false);
            auto* head = EngineNew<DlgFolderChild>();
            head->mDlgObjID = DlgObjID(Symbol("head"));
            // Links to a node that does not exist yet; ids are made from names, so the same name
            // gives the same id later.
            head->mLink.mDlgObjID = DlgObjID(Symbol("start"));
            folder->AddChild(head);
            // Uses one string for both id and name, and sets them before AddNode so the tree is
            // not handed a node without its id. The raw pointer stays good only while the tree
            // holds the node, since the local Ptr ends with the call.
            auto make = [&](DlgNodeFactory* factory, const char* id) {
                Ptr<DlgNode> node;
                factory->Create(node);
                node->mDlgObjID = DlgObjID(Symbol(id));
                node->mName = Symbol(id);
                dlg.AddNode(node.Get());
                return node.Get();
            };
            DlgNode* start = make(DlgNodeStart::GetFactory(), "start");
            auto* ask = static_cast<DlgNodeChoices*>(make(DlgNodeChoices::GetFactory(), "ask"));
            DlgNode* text = make(DlgNodeText::GetFactory(), "text");
            DlgNode* exit = make(DlgNodeExit::GetFactory(), "exit");
            auto* choice = EngineNew<DlgChoice>();
            choice->mDlgObjID = DlgObjID(Symbol("choice"));
            choice->mLink.mDlgObjID = text->mDlgObjID;
            ask->mChoices.AddChild(choice);
            // The first node's back link names the folder child, not a node, and the chain-first
            // flag marks where the chain begins.
            start->mPrev.mDlgObjID = head->mDlgObjID;
            start->mFlags.Set(eDlgNodeChainFirst);
            start->mNext.mDlgObjID = ask->mDlgObjID;
            ask->mPrev.mDlgObjID = start->mDlgObjID;
            ask->mNext.mDlgObjID = exit->mDlgObjID;
            exit->mPrev.mDlgObjID = ask->mDlgObjID;
            // The text opens a chain of its own under the choice, so its back link is the choice's
            // id.
            text->mPrev.mDlgObjID = choice->mDlgObjID;
            text->mFlags.Set(eDlgNodeChainFirst);
            // Closes the circle ask, choice, text, ask. The back link of ask still names start, so
            // going forward and going back follow different paths.
            if (loop) text->mNext.mDlgObjID = ask->mDlgObjID;
            seeds.emplace_back(loop ? "looping-tree" : "tree", Written(0, dlg, TypeDescriptionOf<Dlg>()));
        }
    }
    {
        PreloadPackage::RuntimeDataDialog preload;
        auto* vector = preload.mDialogResourceVectors.AddElement();
        vector->mID = DlgObjID(Symbol("start"));
        auto* info = vector->mVector.AddElement();
        info->mResourceSeenTimes.mfEarliest = 0.5f;
        info->mResourceSeenTimes.mfLatest = 2.0f;
        auto* offset = preload.mStartNodeOffsets.AddElement();
        offset->mID = DlgObjID(Symbol("text"));
        // The entry is keyed by text and gives its offset, 1.0 seconds, against the chain that
        // begins at start.
        offset->mOffset.mStartNodeChain = DlgObjID(Symbol("start"));
        offset->mOffset.fStartTimeSeconds = 1.0f;
        seeds.emplace_back("preload", Written(1, preload, TypeDescriptionOf<PreloadPackage::RuntimeDataDialog>()));
    }
    {
        ActorAgentMapper mapper;
        mapper.mActorAgentMap.SetKeyValue(Symbol("Lamplighter"), String("Lantern Bearer"), true);
        mapper.mActorAgentMap.SetKeyValue(Symbol("Watchman"), String("Watchman"), true);
        mapper.mActionActors.insert(String("Lamplighter"));
        seeds.emplace_back("actor-map", Written(2, mapper, TypeDescriptionOf<ActorAgentMapper>()));
    }
    {
        LanguageLookupMap map;
        auto* set = map.mIDSets.AddElement();
        set->mIDRange.min = 1;
        set->mIDRange.max = 400;
        // Lies outside the range 1 to 400, so it can be found only through the additional ids.
        set->mAdditionalIDs.insert(500u);
        set->mhDlg = Handle<Dlg>(String("watchman.dlog"));
        seeds.emplace_back("lookup-map", Written(3, map, TypeDescriptionOf<LanguageLookupMap>()));
    }
    return seeds;
}
