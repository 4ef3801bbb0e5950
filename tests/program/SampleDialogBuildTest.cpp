// The project tool's dialog trees and actor maps: the sample's watchman talk as the factories would make it,
// and the sources it refuses.

#include "program/ProcessRun.h"
#include "resource/TestFolder.h"
#include "support/StreamBytes.h"

#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using programtest::ProcessResult;
using programtest::RunProcess;

namespace sampledialogbuildtest {

// The tests judge the project tool by what it leaves behind. One reads the sample's built data;
// the other two write JSON sources to a temporary folder, run the tool over it as a separate
// process, and look at its exit code, its error text and its output files. Built files are read
// back by LoadStored through the engine's own meta operations, which need the registrations made
// in SetUp. Nodes, folders, chains and choices are then looked up by ids hashed from the tree's
// name and their own.
class SampleDialogBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failing ASSERT ends SetUp at that line and googletest skips the test body, but
        // TearDown still runs.
        ASSERT_TRUE(mSource.Ok());
        ASSERT_TRUE(mOutput.Ok());
        ASSERT_TRUE(mLogs.Ok());
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        RegisterDlgClasses();
    }
    void TearDown() override {
        // These steps undo SetUp in exactly the opposite order, so a step added there belongs at
        // the mirrored place here.
        ClearDlgClasses();
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
    }

    // The tool is given folders and no file names, so whatever lies in mSource takes part in the
    // run. A test that builds more than once must clear away its earlier sources.
    ProcessResult Build() { return RunProcess(SAMPLE_BUILD_PATH, {mSource.Path(), mOutput.Path()}, mLogs.Path()); }

    TestFolder mSource;
    TestFolder mOutput;
    TestFolder mLogs;
};

// A stored object read from a file as a resource load reads it; null when it does not read.
template <class T>
std::unique_ptr<T> LoadStored(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file and an empty one both end here, since a stream that failed to open yields no
    // bytes.
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "stored"), eMetaStream_Read, nullptr)) return nullptr;
    auto object = std::make_unique<T>();
    int32_t result =
        MetaPerformOperation(object.get(), TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream);
    // The finishing pass runs only on members that were read in full; its result then replaces the
    // first one, so success means both passes succeeded.
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(object.get(), TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    // The stream is closed by now on either outcome. On failure the partly read object is
    // destroyed with its unique_ptr.
    return result == eMetaOp_Succeed ? std::move(object) : nullptr;
}

// "Gate" becomes the hash of "watchman/Gate". The same form serves nodes, folders, chains and
// choices, so the tests can compare any link by the name of its target.
DlgObjID Id(const std::string& name) { return DlgObjID(Symbol(("watchman/" + name).c_str())); }

// Gives the speaker when prefix is true, otherwise the spoken words. An unknown id, or a line
// without exactly one local record, gives "(none)", so a bad lookup shows up as a failed
// comparison and not as a null access.
std::string LineText(Dlg& dlg, uint32_t id, bool prefix) {
    LanguageRes* line = dlg.mLangDB.FindByID(id);
    if (!line || line->mLocalData.GetSize() != 1) return "(none)";
    const LanguageResLocal* local = &line->mLocalData[0];
    return (prefix ? local->mPrefix : local->mText).c_str();
}

// The tree comes from SAMPLE_DATA_DIR, so the sample must have been built beforehand; this test
// does not call Build.
TEST_F(SampleDialogBuildTest, TheWatchmansTalkIsTheTreeTheFactoriesMake) {
    std::unique_ptr<Dlg> dlg = LoadStored<Dlg>(std::string(SAMPLE_DATA_DIR) + "/watchman.dlog");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->mName, "watchman.dlog");

    // Every node in array order: kind, name, what comes before it (a child for a chain's first node), after it.
    struct NodeRow {
        int32_t kind;
        const char* name;
        const char* prev;
        // Null stands for the end of a chain and is compared with DlgObjID::NoID.
        const char* next;
    };
    // Chains nested under a node come right after it in the array, ahead of its own successor. Ask
    // is entry 6 and its mNext, Listen, is entry 17; entries 7 to 16 are the chains below Ask: the
    // one before the choices, those of the three choices in order, and the one after them.
    const NodeRow rows[] = {
        {DlgNodeStart::kClassID, "Begin", "Evening", "Greeting"},
        {DlgNodeText::kClassID, "Greeting", "Begin", "Count Lamps"},
        {DlgNodeScript::kClassID, "Count Lamps", "Greeting", "Find Key"},
        {DlgNodeScript::kClassID, "Find Key", "Count Lamps", "Gate"},
        {DlgNodeWait::kClassID, "Gate", "Find Key", "Back To Post"},
        {DlgNodeScript::kClassID, "Back To Post", "Gate", "Ask"},
        {DlgNodeChoices::kClassID, "Ask", "Back To Post", "Listen"},
        {DlgNodeExchange::kClassID, "Clears Throat", "Before Asking", nullptr},
        {DlgNodeExchange::kClassID, "Oil Talk", "About The Oil", "Oil Answer"},
        {DlgNodeScript::kClassID, "Oil Answer", "Oil Talk", "Oil Check"},
        {DlgNodeConditional::kClassID, "Oil Check", "Oil Answer", nullptr},
        {DlgNodeScript::kClassID, "Oil Lasts", "Oil Enough", nullptr},
        {DlgNodeScript::kClassID, "Oil Wanted", "Oil Short", nullptr},
        {DlgNodeExchange::kClassID, "Night Talk", "Good Night", nullptr},
        {DlgNodeExchange::kClassID, "Bell Talk", "About The Bell", nullptr},
        {DlgNodeExchange::kClassID, "Farewell", "After Asking", "Nod"},
        {DlgNodeScript::kClassID, "Nod", "Farewell", nullptr},
        {DlgNodeWait::kClassID, "Listen", "Ask", "End"},
        {DlgNodeExit::kClassID, "End", "Listen", nullptr},
        {DlgNodeNotes::kClassID, "Why Cut", "Old Greeting", "Back To Talk"},
        {DlgNodeJump::kClassID, "Back To Talk", "Why Cut", nullptr},
    };
    // The "Night" folder's nodes follow; the night-watch run checks them by playing them.
    ASSERT_GT(dlg->GetNumNodes(), int32_t(std::size(rows)));
    // The assertion above keeps the index in range: the tree has more nodes than there are rows.
    for (int32_t i = 0; i < int32_t(std::size(rows)); ++i) {
        const NodeRow& row = rows[i];
        SCOPED_TRACE(row.name);
        DlgNode* node = dlg->mNodes[i].Get();
        ASSERT_EQ(node->GetType(), row.kind);
        EXPECT_EQ(node->mName, Symbol(row.name));
        EXPECT_EQ(node->mDlgObjID, Id(row.name));
        EXPECT_EQ(node->mPrev.mDlgObjID, Id(row.prev));
        EXPECT_EQ(node->mNext.mDlgObjID, row.next ? Id(row.next) : DlgObjID::NoID);
        // The chain flag, the chain-context type and the defaults are the factory's.
        const bool first = dlg->FindNode(node->mPrev.mDlgObjID) == nullptr;
        // For Oil Talk the previous id is the choice About The Oil, which is no node, so FindNode
        // gives null and the flag must be set. For Greeting it is the node Begin, so the flag must
        // be clear.
        EXPECT_EQ(node->mFlags.Test(eDlgNodeChainFirst), first);
        Ptr<DlgNode> made;
        // A fresh node from the same factory is the yardstick, so a changed default in a factory
        // needs no change in this table.
        DlgNodeClassInfo::FindByID(row.kind)->mpFactory->Create(made);
        ASSERT_TRUE(made);
        EXPECT_EQ(node->mChainContextTypeID, made->mChainContextTypeID);
        const uint32_t lines = row.kind == DlgNodeExchange::kClassID ? uint32_t(DlgNodeExchange::eHasLines) : 0u;
        // The chain flag is masked out because it depends on the node's place and was checked
        // above. Every other bit must equal the factory's, with eHasLines added for exchanges.
        EXPECT_EQ(node->mFlags.Bits() & ~uint32_t(eDlgNodeChainFirst), made->mFlags.Bits() | lines);
        // The climb goes through owners as well as previous nodes: Oil Lasts leads up through Oil
        // Check and Ask to Begin. The Notes and Jump rows are in the folder "cut", whose chain
        // starts at Why Cut.
        EXPECT_EQ(dlg->FindChainFirstNode(node->mDlgObjID).Get(),
                  dlg->FindNode(Id(row.kind == DlgNodeNotes::kClassID || row.kind == DlgNodeJump::kClassID
                                       ? "Why Cut"
                                       : "Begin")))
            << "every node climbs to the first node of its folder chain";
        made = nullptr;
    }

    // Folders and their chains; the Choices node's children lead to their chains and name their owner.
    ASSERT_EQ(dlg->GetNumFolders(), 3);
    EXPECT_EQ(dlg->GetFolder(0)->mName, Symbol("Talk"));
    EXPECT_EQ(dlg->GetFolder(1)->mName, Symbol("cut"));
    EXPECT_EQ(dlg->GetFolder(2)->mName, Symbol("Night"));
    EXPECT_EQ(dlg->mDefFolderID, Id("Talk"));
    // A static_cast will do for nodes in the table, because the loop above has already asserted
    // their kinds.
    auto* ask = static_cast<DlgNodeChoices*>(dlg->FindNode(Id("Ask")));
    // Three and not five: the children before and after the choices are held apart from mChoices
    // and are checked further down.
    ASSERT_EQ(ask->mChoices.GetNumChildren(), 3);
    const char* choices[][2] = {{"About The Oil", "Oil Talk"}, {"Good Night", "Night Talk"},
                                {"About The Bell", "Bell Talk"}};
    for (int32_t i = 0; i < 3; ++i) {
        Ptr<DlgChild> choice = ask->mChoices.GetChild(i);
        EXPECT_EQ(choice->mDlgObjID, Id(choices[i][0]));
        EXPECT_EQ(choice->mLink.mDlgObjID, Id(choices[i][1]));
        EXPECT_EQ(dlg->GetOwnerNodeID(choice->mDlgObjID), Id("Ask"));
        // The player picks a choice: each waits for its input signal.
        auto* conditions = dynamic_cast<DlgChoice*>(choice.Get());
        ASSERT_NE(conditions, nullptr);
        ASSERT_EQ(conditions->GetNumConditions(), 1);
        EXPECT_NE(dynamic_cast<DlgConditionInput*>(conditions->GetCondition(0)), nullptr);
    }
    auto* oil = static_cast<DlgNodeConditional*>(dlg->FindNode(Id("Oil Check")));
    ASSERT_EQ(oil->mCases.GetNumChildren(), 2);
    EXPECT_EQ(oil->mCases.GetChild(0)->mLink.mDlgObjID, Id("Oil Lasts"));
    EXPECT_EQ(oil->mCases.GetChild(1)->mVisCond.mScriptVisCond, "");
    auto* listen = static_cast<DlgNodeWait*>(dlg->FindNode(Id("Listen")));
    ASSERT_EQ(listen->GetNumConditions(), 1);
    auto* endless = dynamic_cast<DlgConditionTime*>(listen->GetCondition(0));
    ASSERT_NE(endless, nullptr);
    EXPECT_EQ(endless->mDurationClass, DlgConditionTime::eIndefinitely);
    // Clears Throat and Farewell are the first nodes of these two chains, just as each choice
    // links to the first node of its own.
    EXPECT_EQ(ask->GetPreChoiceChild()->mLink.mDlgObjID, Id("Clears Throat"));
    EXPECT_EQ(ask->GetPostChoiceChild()->mLink.mDlgObjID, Id("Farewell"));
    // Child 2 is About The Bell, the last entry of the choices table above.
    PropertySet* gate = ask->mChoices.GetChild(2)->mDlgObjectProps.GetProps(eDlgPropsUser);
    bool needsKey = false;
    // Both halves are needed: the call tells whether the key is there, and needsKey, which starts
    // as false, tells what it holds.
    EXPECT_TRUE(gate->GetKeyValue<bool>(Symbol("Needs Key"), needsKey, PropertySet::eOwnKeysOnly) && needsKey);
    auto* jump = static_cast<DlgNodeJump*>(dlg->FindNode(Id("Back To Talk")));
    // The jump leaves its own folder, since Greeting is in Talk. The target is stored twice, as an
    // id and as a name, and the two must agree.
    EXPECT_EQ(jump->mJumpToLink.mDlgObjID, Id("Greeting"));
    EXPECT_EQ(jump->mJumpToName, Symbol("Greeting"));

    // Lines live in the tree's own database, with their speakers.
    auto* greeting = static_cast<DlgNodeText*>(dlg->FindNode(Id("Greeting")));
    EXPECT_EQ(LineText(*dlg, greeting->mLangResProxy.mID, true), "Watchman");
    EXPECT_EQ(LineText(*dlg, greeting->mLangResProxy.mID, false), "Evening, lamplighter.");
    auto* road = static_cast<DlgNodeExchange*>(dlg->FindNode(Id("Night Talk")));
    ASSERT_EQ(road->mEntries.GetSize(), 2);
    std::vector<std::string> speakers;
    // An entry's id is not the database id: GetLine first turns it into a line, and that line's
    // proxy holds the id LineText searches for.
    for (const DlgNodeExchange::Entry& entry : road->mEntries)
        speakers.push_back(LineText(*dlg, road->GetLine(entry.mID)->mLangResProxy.mID, true));
    // The order matters as much as the names, since the entries are stored in speaking order.
    EXPECT_EQ(speakers, (std::vector<std::string>{"Lamplighter", "Watchman"}));

    std::unique_ptr<ActorAgentMapper> map = LoadStored<ActorAgentMapper>(std::string(SAMPLE_DATA_DIR) + "/sample.aam");
    ASSERT_TRUE(map);
    // An agent's name need not be the actor's, and the lower-case query must find its entry too.
    EXPECT_EQ(map->FindAgent("lamplighter"), "Lantern Bearer");
    EXPECT_EQ(map->FindAgent("Watchman"), "Watchman");
}

// Each case plants an old output file, runs the tool on one bad source, and expects a refusal that
// names the source and the reason while the old file stays as it was.
TEST_F(SampleDialogBuildTest, BadDialogAndActorMapSourcesAreRefusedAndLeaveTheOldOutput) {
    // A valid tree of one folder "f" and one chain "c", with NODES as the place where a case puts
    // its own nodes.
    const std::string good = R"({"folders": [{"name": "f", "chains": [{"name": "c", "nodes": [NODES]}]}]})";
    auto tree = [&](const std::string& nodes) {
        // The replacement is made in a copy, so the template keeps its marker for the next case.
        // The 5 is the length of "NODES".
        std::string text = good;
        return text.replace(text.find("NODES"), 5, nodes);
    };
    struct Case {
        const char* file;
        std::string source;
        const char* error;
    };
    // Each error is a fragment to be found in the message, not the whole of it. The "given twice"
    // cases show how far a name reaches: "a" and "A" collide, so letter case does not separate
    // names, and a node "c" collides with the chain "c" of the template, so nodes and chains share
    // one set of names.
    const Case cases[] = {
        {"talk.dlog", "{\"folders\": [", "not JSON"},
        {"talk.dlog", R"({"folders": [], "extra": 1})", "unknown member \"extra\""},
        {"talk.dlog", tree(R"({"kind": "Dance", "name": "a"})"), "\"Dance\" is no kind of node"},
        {"talk.dlog", tree(R"({"kind": "Start", "name": "a", "colour": 1})"), "unknown member \"colour\""},
        {"talk.dlog", tree(R"({"kind": "Start"})"), "\"name\" is missing"},
        {"talk.dlog", tree(R"({"kind": "Start", "name": "a"}, {"kind": "Exit", "name": "A"})"), "given twice"},
        {"talk.dlog", tree(R"({"kind": "Start", "name": "c"})"), "given twice"},
        {"talk.dlog", tree(R"({"kind": "Conditional", "name": "a"})"), "needs an array of \"cases\""},
        {"talk.dlog", tree(R"({"kind": "Wait", "name": "a", "endless": 1})"), "endless: true or false"},
        {"talk.dlog", tree(R"({"kind": "Jump", "name": "j", "to": "nowhere"})"), "names no node \"nowhere\""},
        {"talk.dlog", tree(R"({"kind": "Text", "name": "t"})"), "needs its \"line\""},
        {"talk.dlog", tree(R"({"kind": "Text", "name": "t", "line": {"speaker": "W", "words": "x"}})"),
         "unknown member \"words\""},
        {"talk.dlog", tree(R"({"kind": "Choices", "name": "q", "choices": [{"nodes": []}]})"), "a name is needed"},
        {"talk.dlog", tree(R"({"kind": "Script", "name": "s", "script": "x = 1", "blocking": 1})"), "true or false"},
        {"talk.dlog", tree(R"({"kind": "Start", "name": "a", "props": {"k": null}})"), "null and arrays"},
        {"talk.dlog", tree(R"({"kind": "Chore", "name": "c1"})"), "needs its \"chore\" file"},
        {"talk.dlog", tree(R"({"kind": "Idle", "name": "i", "idle": "x.chore", "slot": 12})"), "from 1 to 11"},
        {"talk.dlog", tree(R"({"kind": "Logic", "name": "l"})"), "needs its \"rule\""},
        {"talk.dlog", tree(R"({"kind": "Sequence", "name": "q", "elements": []})"), "needs an array of \"elements\""},
        {"talk.dlog", tree(R"({"kind": "Parallel", "name": "p", "elements": [{"name": "e", "once": 1}]})"),
         "once: true or false"},
        {"cast.aam", R"({"actors": {"Watchman": 1}})", "a text was expected"},
        {"cast.aam", R"({"actors": {"Watchman": "W", "watchman": "X"}})", "given twice"},
        {"cast.aam", R"({"cast": {}})", "unknown member \"cast\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The output's name is the source's without ".json": talk.dlog.json is built into
        // talk.dlog.
        const std::string source = std::string(c.file) + ".json";
        mSource.Write(source, c.source);
        mOutput.Write(c.file, "the old file");
        const ProcessResult result = Build();
        // The exact code matters: a tool that ended in some other way would not count as a
        // refusal.
        EXPECT_EQ(result.mExitCode, 1);
        // The message must give the full path of the source followed by a colon, so a user with
        // many sources can tell which one was refused.
        EXPECT_NE(result.mErr.find(mSource.Join(source) + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read(c.file), "the old file");
        // A refused build must not leave a file with ".new" added to its name beside the old one
        // either.
        EXPECT_FALSE(mOutput.Has(std::string(c.file) + ".new"));
        // The next run reads the whole folder again. If talk.dlog.json stayed, the cast.aam cases
        // would meet its error as well as their own.
        std::filesystem::remove(mSource.Join(source));
    }
}

TEST_F(SampleDialogBuildTest, ChoreIdleLogicSequenceAndParallelNodesAreBuiltWithTheirMembers) {
    // The chore files named here are not written to the source folder: the test needs only their
    // names to reach the built nodes.
    mSource.Write("flow.dlog.json", R"({"folders": [{"name": "f", "chains": [{"name": "c", "nodes": [
        {"kind": "Chore", "name": "Raise", "chore": "bow.chore", "looping": true},
        {"kind": "Idle", "name": "Stand", "idle": "stand.chore", "slot": 3},
        {"kind": "Logic", "name": "Lamp", "rule": {"then": {"items": {"Game Logic": {"keys": {"Lamp": true}}}}}},
        {"kind": "Sequence", "name": "Rounds", "elements": [{"name": "One", "once": true}, {"name": "Two"}]},
        {"kind": "Parallel", "name": "Ring", "elements": [{"name": "Rope", "nodes": [{"kind": "Exit", "name": "x"}]}]}
    ]}]}]})");
    const ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    std::unique_ptr<Dlg> dlg = LoadStored<Dlg>(mOutput.Join("flow.dlog"));
    ASSERT_TRUE(dlg);
    // Ids start with the tree's own name, here "flow", so the Id helper with its fixed "watchman/"
    // cannot be used.
    const auto node = [&](const char* name) { return dlg->FindNode(DlgObjID(Symbol((std::string("flow/") + name).c_str()))); };
    // Unlike the first test, nothing has checked the kinds yet. The dynamic_cast gives null both
    // for a node that was not found and for one of another kind, and the assertion after it
    // catches either.
    auto* raise = dynamic_cast<DlgNodeChore*>(node("Raise"));
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(raise->mChore.GetObjectName(), Symbol("bow.chore"));
    EXPECT_TRUE(raise->mLooping);
    auto* stand = dynamic_cast<DlgNodeIdle*>(node("Stand"));
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->mhIdle.GetObjectName(), Symbol("stand.chore"));
    // Slot 3 lies inside the range from 1 to 11 that the refusal test checks from outside with 12.
    EXPECT_EQ(stand->mIdleSlot, 3);
    auto* lamp = dynamic_cast<DlgNodeLogic*>(node("Lamp"));
    ASSERT_NE(lamp, nullptr);
    // The source gives the rule only a "then" part, and that part has to arrive as the rule's
    // actions.
    EXPECT_FALSE(lamp->mRule.mActions.IsEmpty());
    auto* rounds = dynamic_cast<DlgNodeSequence*>(node("Rounds"));
    ASSERT_NE(rounds, nullptr);
    ASSERT_EQ(rounds->mElements.GetNumChildren(), 2);
    // "once" in the source is stored as mbDiesOff in the element's visibility condition; Two
    // leaves it out and must get false.
    EXPECT_TRUE(rounds->mElements.GetChild(0)->mVisCond.mbDiesOff);
    EXPECT_FALSE(rounds->mElements.GetChild(1)->mVisCond.mbDiesOff);
    auto* ring = dynamic_cast<DlgNodeParallel*>(node("Ring"));
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->mPElements.GetNumChildren(), 1);
    // The element links to the first node of its nested chain. That node's id is "flow/x" with no
    // trace of Ring or Rope: nesting does not lengthen an id.
    EXPECT_EQ(ring->mPElements.GetChild(0)->mLink.mDlgObjID, DlgObjID(Symbol("flow/x")));
}

} // namespace sampledialogbuildtest
