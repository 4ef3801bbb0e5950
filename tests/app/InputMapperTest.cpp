// Input mappers in an engine started in this process: mapper files in the game's data folder, written by
// the mapper's own writer, loaded through their handles; activation and the lists, the per-frame dispatch
// to global functions, handler methods and engine callbacks, what scripts change while it runs, the
// agent placeholder, the event queue, the mapping array, the code names and the files.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/PlatformInputMapper.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One mapping in short form. An override of -1 leaves the event's own controller number; any other
// value used here replaces it, as 3 does for an event queued with -1.
struct Mapping {
    int32_t code;
    int32_t type;
    const char* function;
    int32_t override = -1;
};

// The mapper is local and never activated, so only its stored form reaches the tests. A failed
// ASSERT ends this function alone; SetUp carries on with the next file.
void WriteMapper(const TestFolder& folder, const char* file, const char* name, const std::vector<Mapping>& mappings) {
    InputMapper mapper;
    mapper.SetName(name);
    for (const Mapping& m : mappings) ASSERT_TRUE(mapper.AddEvent(m.code, m.type, m.function, m.override));
    ASSERT_TRUE(mapper.SaveToFile(String(folder.Join(file).c_str())));
}

// Global because the callback is a plain function with no fixture to reach. It keeps copies, so
// the events can be read after the dispatch that delivered them, and it is emptied around each
// test.
std::vector<InputMapper::RawEvent> gCallbackEvents;
void RecordEvent(const InputMapper::RawEvent& event) { gCallbackEvents.push_back(event); }

class InputMapperTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        EngineHostOptions options;
        options.mbHeadless = true;
        options.mDataFolder = mFolder.Path().c_str();
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        // Written once the engine's writers are up; the data folder then shows them.
        WriteMapper(mFolder, "a.imap", "a", {{65, 0, "A1"}, {65, 0, "A2"}, {66, 1, "AUp"}});
        // All three of a, b and c listen for code 65, so one key press shows the order of the
        // mappers, and the two entries in a show the order of mappings within one.
        WriteMapper(mFolder, "b.imap", "b", {{65, 0, "B1"}});
        WriteMapper(mFolder, "c.imap", "c", {{65, 0, "C1"}, {67, 0, "C1"}});
        WriteMapper(mFolder, "agents.imap", "agents", {{768, 0, "Pick_<AGENT>"}});
        ResourceDirectory* directory = ResourceDirectory::FindOrCreate(String(mFolder.Path().c_str()), false);
        ASSERT_NE(directory, nullptr);
        // The four files were written after the engine had taken up the folder, so its listing
        // must be read again before handles can find them.
        directory->Refresh();
        ASSERT_TRUE(InputMapper::IsInputEnabled()) << "the window's play mode takes input";
        // note returns a function that appends its text to the global log, so the log is the order
        // of the calls. The globals carry the names stored in the mapper files; tests that need
        // other behaviour define them anew.
        Lua("log = {} "
            "local function note(text) return function(e) table.insert(log, text) end end "
            "A1, A2, AUp, B1, C1 = note('A1'), note('A2'), note('AUp'), note('B1'), note('C1')");
        gCallbackEvents.clear();
    }
    void TearDown() override {
        // The switch is static, so a test that stopped while input was off must not leave it so
        // for the shutdown and the tests that follow.
        InputMapper::SetInputEnabled(true);
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
        gCallbackEvents.clear();
    }

    // Runs the text as a script; answers its first result as text.
    std::string Lua(const std::string& text) {
        const DCArray<String> results = ScriptManager::ExecuteString(String(text.c_str()));
        // A script that returns nothing answers with an empty string, which lets the same helper
        // run plain statements.
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
    }
    // The entries noted since the last call, joined by commas.
    std::string TakeLog() { return Lua("local text = table.concat(log, ',') log = {} return text"); }

    // Takes the full resource name with its ending, unlike the script functions, which also accept
    // 'a' for a.imap. The handle ends with the call, so the pointer holds only as long as the
    // mapper stays loaded.
    InputMapper* Mapper(const char* name) {
        Handle<InputMapper> handle{ResourceAddress(Symbol(name))};
        return handle.GetObject();
    }

    // A key has no position, no agent and no controller. Without a target it is offered to the
    // listening mappers in turn.
    static void Key(int32_t code, int32_t type = 0, InputMapper* target = nullptr) {
        InputMapper::QueueEvent(code, type, 0.0f, 0.0f, nullptr, -1, target);
    }

    // A fixture member, so the folder still exists while TearDown shuts the engine down.
    TestFolder mFolder;
    // Outlives the scripts that may hold its table.
    Agent mKeeper{String("Lantern Keeper")};
    Agent mMoth{String("Moth")};
};

} // namespace

TEST_F(InputMapperTest, MappersListenFromTheNextStepInTheOrderTheyWereActivated) {
    // Activation counts at once, but the mapper joins the listening list only in the next Update.
    // Hence "true" together with a list of length 0.
    EXPECT_EQ(Lua("InputMapperActivate('a') InputMapperActivate('b.imap') "
                  "return tostring(InputMapperIsActive('a')) .. #InputMapperGetActiveMapperNames()"),
              "true0");
    // Pending mappers are not touched by deactivating the listening ones.
    Lua("InputMapperDeactivateAll()");
    EXPECT_EQ(Lua("return tostring(InputMapperIsActive('b'))"), "true");
    // Queued while both mappers are still pending. Update first moves them into the list and then
    // dispatches, so the key still reaches them.
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "A1,A2,B1") << "events queued before the step reach the mappers it lists";
    EXPECT_EQ(Lua("return table.concat(InputMapperGetActiveMapperNames(), ',')"), "a,b");

    // Activating an active mapper changes nothing; activating with false deactivates it.
    Lua("InputMapperActivate('a', true) InputMapperActivate('a', false)");
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "B1");
    // Reactivation appends: a was first before it was deactivated and now comes after b.
    Lua("InputMapperActivate('a')");
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "B1,A1,A2") << "a mapper activated again listens after the others";
    // AUp is stored with type 1, so of these two events only the first matches.
    Key(66, 1);
    Key(66, 0);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "AUp") << "the type must match too";

    // Deactivation of listening mappers takes effect at once, with no Update before the count is
    // read. An unknown name answers false.
    Lua("InputMapperDeactivateAll()");
    EXPECT_EQ(InputMapper::GetActiveCount(), 0);
    EXPECT_EQ(Lua("return tostring(InputMapperIsActive('a')) .. tostring(InputMapperIsActive('missing'))"), "falsefalse");
}

TEST_F(InputMapperTest, HandlersGetTheEventTableAsMethodsAndTheLastOneDeactivates) {
    Lua("H = {name = 'h'} "
        "function H:A1(e) table.insert(log, self.name .. ':' .. e.code .. ':' .. e.type .. ':' .. e.x .. ':' .. e.y "
        "  .. ':' .. e.controller .. ':[' .. e.agentName .. ']:' .. tostring(e.agent)) end "
        "G = {} function G:A2(e) table.insert(log, 'g') end "
        "InputMapperSetControllerOverride('a', 0, 3) "
        "InputMapperAddHandler('a', H)");
    EXPECT_EQ(Lua("return tostring(InputMapperIsActive('a'))"), "true") << "the first handler activates";
    // Queued with controller -1, but the override set on mapping 0 makes the handler see 3. With a
    // handler present the methods are called in place of the globals, so the log has no plain A1
    // or A2.
    InputMapper::QueueEvent(65, 0, 0.5f, 0.25f, nullptr, -1, nullptr);
    InputMapper::Update();
    // H has no method A2: the call fails in the script core and the dispatch goes on.
    EXPECT_EQ(TakeLog(), "h:65:0:0.5:0.25:3:[]:nil");

    // H has only A1 and G only A2. One key therefore gives H's entry for the first mapping and
    // then two g entries for the second, one for each time G is held.
    Lua("InputMapperAddHandler('a', G) InputMapperAddHandler('a', G)");
    EXPECT_EQ(Mapper("a.imap")->GetHandlers().size(), 3u) << "the same table twice is held twice";
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "h:65:0:0:0:3:[]:nil,g,g");

    // Removing G drops one of its two entries. The {} is a new table, equal to none that is held,
    // so it removes nothing. Removing H then leaves one of the three, and the mapper stays active.
    Lua("InputMapperRemoveHandler('a', G) InputMapperRemoveHandler('a', {}) InputMapperRemoveHandler('a', H)");
    EXPECT_EQ(Mapper("a.imap")->GetHandlers().size(), 1u);
    EXPECT_EQ(Lua("return tostring(InputMapperIsActive('a'))"), "true");
    Lua("InputMapperRemoveHandler('a', G)");
    EXPECT_EQ(Lua("return tostring(InputMapperIsActive('a'))"), "false") << "the last handler deactivates";

    // Deactivation drops every handler; the references go back to the registry.
    Lua("InputMapperAddHandler('a', H) InputMapperAddHandler('a', G) InputMapperDeactivate('a')");
    EXPECT_TRUE(Mapper("a.imap")->GetHandlers().empty());

    // Before the state closes, the handlers' references are let go and the mapper stays active.
    Lua("InputMapperAddHandler('b', H)");
    // Brings b into the listening list, so that the release is tried on a mapper that is in use.
    InputMapper::Update();
    InputMapper::ReleaseHandlerReferences();
    EXPECT_TRUE(Mapper("b.imap")->GetHandlers().empty());
    EXPECT_TRUE(Mapper("b.imap")->IsActive());
}

TEST_F(InputMapperTest, ScriptsChangingThingsDuringTheDispatch) {
    // A1 queues an event, A2 activates c; c hears nothing until the next step.
    Lua("A1 = function(e) table.insert(log, 'A1:' .. e.controller) "
        "  if stopA then InputMapperDeactivate('a') elseif e.code == 65 then InputMapperQueueEvent(67, 0) end end "
        "A2 = function(e) table.insert(log, 'A2') InputMapperActivate('c') end "
        "C1 = function(e) table.insert(log, 'C1:' .. e.code) end "
        "InputMapperSetInput('a', 1, 67) InputMapperActivate('a') InputMapperActivate('b')");
    // The script above moved a's second mapping from 65 to 67. Code 65 thus calls A1 and B1; A1
    // queues 67, which calls A2, and that activates c too late to hear either event.
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "A1:-1,B1,A2") << "the queued event is dispatched in the same step";
    Key(65);
    InputMapper::Update();
    // Now c listens last. Code 65 goes to A1, B1 and C1, then the 67 queued by A1 goes to A2 and
    // to c's second mapping, which has the same function name.
    EXPECT_EQ(TakeLog(), "A1:-1,B1,C1:65,A2,C1:67");

    // A mapper that deactivates itself stops: its later mappings are skipped, and the event reaches no
    // mapper after it in this step. (The function found stays the mapping's: the flag changes what it does.)
    Lua("stopA = true");
    // With the flag set, A1 deactivates its mapper and queues no 67. Neither b nor c sees this
    // event, although both are still active.
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "A1:-1");
    // The stop held for that one event only. With a gone, b and c hear the next 65, and no 67
    // follows because A1 was the one to queue it.
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "B1,C1:65");
}

TEST_F(InputMapperTest, TheAgentPlaceholderNamesTheFunctionByTheAgent) {
    Lua("function Pick_Lantern_Keeper(e) table.insert(log, 'keeper:' .. e.agentName .. ':' .. type(e.agent)) end "
        "function Pick_Moth(e) table.insert(log, 'moth:' .. e.agentName) end "
        "InputMapperActivate('agents')");
    // Lets the mapper join the list before the events are queued. The space in "Lantern Keeper"
    // becomes an underscore in the function's name.
    InputMapper::Update();
    // The order of these two matters: the first agent decides which function the mapping keeps, so
    // Moth's event also goes to the keeper's function, though its table still names Moth.
    InputMapper::QueueEvent(768, 0, 0.1f, 0.2f, &mKeeper, -1, nullptr);
    InputMapper::QueueEvent(768, 0, 0.1f, 0.2f, &mMoth, -1, nullptr);
    InputMapper::Update();
    // Without handlers the function found for the first agent is kept for the others.
    EXPECT_EQ(TakeLog(), "keeper:Lantern Keeper:table,keeper:Moth:table");

    // With handlers the name is made for every event; without an agent it stays as written.
    Lua("Picker = {} "
        "function Picker:Pick_Moth(e) table.insert(log, 'handler:' .. e.agentName) end "
        "Picker['Pick_<AGENT>'] = function(self, e) table.insert(log, 'nobody') end "
        "InputMapperAddHandler('agents', Picker)");
    // The same mapping now looks up its method each time: Moth leads to Pick_Moth. With no agent
    // the name stays Pick_<AGENT>, which Picker has to define with brackets because it is not a
    // valid Lua identifier.
    InputMapper::QueueEvent(768, 0, 0.0f, 0.0f, &mMoth, -1, nullptr);
    InputMapper::QueueEvent(768, 0, 0.0f, 0.0f, nullptr, -1, nullptr);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "handler:Moth,nobody");
}

TEST_F(InputMapperTest, EngineCallbacksTargetsAndTheInputSwitch) {
    InputMapper* b = Mapper("b.imap");
    InputMapper* c = Mapper("c.imap");
    ASSERT_TRUE(b && c);
    // Adds a mapping for code 70 that has only an engine callback. The next line instead hangs a
    // callback on c's existing second mapping, code 67, which keeps its script function C1 as
    // well.
    ASSERT_TRUE(b->AddEventCallback(70, 0, NewFunction(&RecordEvent), -1));
    ASSERT_TRUE(c->AddCallback(1, NewFunction(&RecordEvent)));
    b->SetActive(true);
    c->SetActive(true);
    InputMapper::Update();

    // The first event is addressed to c, which has no mapping for 70, so it does nothing. The
    // second reaches b alone, and the third has no target and fires both c's callback and C1. That
    // makes two recorded events and one log entry.
    InputMapper::QueueEvent(70, 0, 0.75f, 0.5f, nullptr, 2, c);
    InputMapper::QueueEvent(70, 0, 0.25f, 0.5f, nullptr, 2, b);
    InputMapper::QueueEvent(67, 0, 0.0f, 1.0f, nullptr, -1, nullptr);
    InputMapper::Update();
    ASSERT_EQ(gCallbackEvents.size(), 2u);
    EXPECT_EQ(gCallbackEvents[0].mKey, 70);
    EXPECT_EQ(gCallbackEvents[0].mX, 0.25f) << "the event addressed to c did not reach b";
    EXPECT_EQ(gCallbackEvents[0].mController, 2);
    EXPECT_EQ(gCallbackEvents[1].mKey, 67);
    EXPECT_EQ(TakeLog(), "C1");

    // Input that is not accepted is neither queued nor kept.
    Key(65);
    // One key is already waiting when input goes off. The second is refused, so the count stays 1,
    // and the Update below throws the waiting one away instead of holding it until input is on
    // again.
    InputMapper::SetInputEnabled(false);
    Key(65);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 1);
    InputMapper::Update();
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    InputMapper::SetInputEnabled(true);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(InputMapperTest, AnActiveMapperStaysLoadedAndOneThatGoesLeavesItsList) {
    Lua("InputMapperActivate('c')");
    InputMapper::Update();
    Handle<InputMapper> handle{ResourceAddress(Symbol("c.imap"))};
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Being active holds one lock on the loaded mapper; deactivation gives it back.
    EXPECT_EQ(record->GetLockCount(), 1);
    // The same two calls run again after the deactivation. With a lock count of 1 the mapper stays
    // loaded and with 0 it goes, so the lock is what decides.
    EngineCounters::AdvanceCacheGeneration();
    ObjectCache::UnloadUnused(TypeDescriptionOf<InputMapper>());
    EXPECT_TRUE(record->IsLoaded());

    Lua("InputMapperDeactivate('c')");
    EXPECT_EQ(record->GetLockCount(), 0);
    EngineCounters::AdvanceCacheGeneration();
    ObjectCache::UnloadUnused(TypeDescriptionOf<InputMapper>());
    EXPECT_FALSE(record->IsLoaded());

    // A mapper destroyed while it listens leaves the list with everything it held.
    auto* mapper = new InputMapper();
    mapper->SetName("temporary");
    ASSERT_TRUE(mapper->AddEvent(65, 0, "A1", -1));
    mapper->SetActive(true);
    InputMapper::Update();
    EXPECT_EQ(InputMapper::GetActiveCount(), 1);
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "A1");
    // The listening list holds a plain pointer, so the destructor must take the mapper out of it.
    // Otherwise the Update below would walk into freed memory.
    delete mapper;
    EXPECT_EQ(InputMapper::GetActiveCount(), 0);
    Key(65);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(InputMapperTest, MappingsOwnTheirFunctionAndCallbacksAndMoveWithThem) {
    InputMapper mapper;
    ASSERT_TRUE(mapper.AddEvent(10, 0, "A1", -1));
    ASSERT_TRUE(mapper.AddEvent(11, 0, "A2", -1));
    ASSERT_TRUE(mapper.AddEvent(12, 0, "B1", -1));
    // Three mappings fit in the ten places made for the first, so the later additions move
    // nothing.
    EXPECT_EQ(mapper.GetEvents().GetCapacity(), 10) << "the array grows by at least ten";
    ASSERT_TRUE(mapper.AddCallback(2, NewFunction(&RecordEvent)));
    mapper.SetActive(true);
    InputMapper::Update();
    // The first dispatch looks the function up and keeps its reference in the mapping. The checks
    // on the copy and on the deletion below need that value to be set.
    Key(12);
    InputMapper::Update();
    EXPECT_EQ(TakeLog(), "B1");
    ASSERT_NE(mapper.GetEvent(2)->mCachedFunction, 0);

    // A copy takes what is stored, never the function found or the callbacks.
    InputMapper copy(mapper);
    EXPECT_FALSE(copy.IsActive());
    ASSERT_EQ(copy.GetEventCount(), 3);
    EXPECT_EQ(copy.GetEvent(2)->mScriptFunction, "B1");
    EXPECT_EQ(copy.GetEvent(2)->mCachedFunction, 0);
    EXPECT_EQ(copy.GetEvent(2)->GetCallbacks(), nullptr);

    // The callback moves down with its mapping.
    EXPECT_TRUE(mapper.DeleteEvent(0));
    ASSERT_EQ(mapper.GetEventCount(), 2);
    // Former mapping 2 now sits at index 1 with its callback and found function. One more key must
    // call each exactly once, which shows that neither was lost or doubled in the move.
    ASSERT_NE(mapper.GetEvent(1)->GetCallbacks(), nullptr);
    EXPECT_NE(mapper.GetEvent(1)->mCachedFunction, 0);
    gCallbackEvents.clear();
    Key(12);
    InputMapper::Update();
    EXPECT_EQ(gCallbackEvents.size(), 1u);
    EXPECT_EQ(TakeLog(), "B1");

    // Two mappings are left at this point, so 0 and 1 are the valid indices and 2 is the first one
    // refused. The 5 passed to each setter is only a value to store; what counts is the answer.
    struct Case {
        const char* what;
        bool (InputMapper::*setter)(int32_t, int32_t);
        int32_t index;
        bool accepted;
    } cases[] = {
        {"input code", &InputMapper::SetInputCode, 0, true},   {"input code past the end", &InputMapper::SetInputCode, 2, false},
        {"event type", &InputMapper::SetEventType, 1, true},   {"negative event index", &InputMapper::SetEventType, -1, false},
        {"override", &InputMapper::SetControllerIndexOverride, 1, true},
        {"override far away", &InputMapper::SetControllerIndexOverride, 1 << 30, false},
    };
    for (const Case& c : cases) EXPECT_EQ((mapper.*c.setter)(c.index, 5), c.accepted) << c.what;
    EXPECT_FALSE(mapper.SetScriptFunction(9, "x"));
    EXPECT_FALSE(mapper.AddCallback(9, NewFunction(&RecordEvent))) << "refused, and the callback deleted";
    EXPECT_FALSE(mapper.DeleteEvent(-1));
    // The mapper holds A2 and B1 here. Index 10 is taken as the last one, so B1 goes and A2 stays,
    // while the negative index above was refused.
    EXPECT_TRUE(mapper.DeleteEvent(10)) << "past the end removes the last";
    ASSERT_EQ(mapper.GetEventCount(), 1);
    EXPECT_EQ(mapper.GetEvent(0)->mScriptFunction, "A2");
    mapper.ClearEvents();
    // With nothing left there is no last mapping to fall back on, so even index 0 is refused.
    EXPECT_FALSE(mapper.DeleteEvent(0));
    EXPECT_EQ(mapper.GetEvents().GetCapacity(), 10) << "clearing keeps the storage";
    mapper.SetActive(false);
}

TEST_F(InputMapperTest, AFunctionNameLosesItsLastArgumentList) {
    InputMapper mapper;
    ASSERT_TRUE(mapper.AddEvent(1, 0, "", -1));
    // The name is cut at its last opening parenthesis, closed or not. "a(b)(c)" loses only "(c)",
    // "f(" becomes "f", and "(x)" becomes empty because the cut falls at its start.
    const std::pair<const char*, const char*> cases[] = {
        {"a(b)(c)", "a(b)"}, {"OnKey()", "OnKey"}, {"OnKey", "OnKey"}, {"(x)", ""}, {"f(", "f"}, {"", ""}};
    for (const auto& [given, stored] : cases) {
        ASSERT_TRUE(mapper.SetScriptFunction(0, given));
        EXPECT_EQ(mapper.GetEvent(0)->mScriptFunction, stored) << given;
    }
}

TEST_F(InputMapperTest, InputCodesHaveTheirNames) {
    // The engine's own names; the controllers' names are added while the platform code table exists.
    PlatformInputMapper::DestroyCodeTable();
    // While the table exists, 768 would also list its controller names in parentheses, so these
    // plain names hold only without it. The unknown cases include gaps inside the known ranges,
    // such as 108, as well as values beyond them.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "None"},           {13, "Return"},           {32, "Space Bar"},           {48, "0"},
        {90, "Z"},             {105, "NumberPad 9"},     {123, "F12"},                {192, "Tilde"},
        {256, "Enter"},        {512, "Button 0"},        {523, "Button 11"},          {527, "D-Pad Left"},
        {768, "Mouse Left Button"}, {772, "Mouse Double Left Button"}, {784, "Mouse Move"},
        {800, "Mouse Rollover"}, {1026, "Trigger move"}, {1305, "3-Touches Down"},
        {12345, " - UNKNOWN - "}, {-1, " - UNKNOWN - "}, {108, " - UNKNOWN - "}, {1027, " - UNKNOWN - "},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(InputMapper::GetInputCodeName(code), name) << code;
    int32_t code = 0;
    // The search goes from name to code and matches upper and lower case exactly, so "escape" is
    // not found.
    EXPECT_TRUE(InputMapper::FindInputCodeByName("Escape", code));
    EXPECT_EQ(code, 27);
    EXPECT_FALSE(InputMapper::FindInputCodeByName("escape", code));
    EXPECT_EQ(InputMapper::GetInputCodeNameCount(), 152);
    // Put back so that the engine shuts down with its table in place.
    PlatformInputMapper::BuildCodeTable();
}

TEST_F(InputMapperTest, MapperFilesReadBackWholeAndDamagedOnesAreRefused) {
    InputMapper written;
    written.SetName("keys");
    // The three mappings differ in what they store: a plain one, one with another type, a
    // placeholder and an override, and one with an empty function name. A field lost or swapped in
    // the file would show in the comparison below.
    ASSERT_TRUE(written.AddEvent(27, 0, "Quit", -1));
    ASSERT_TRUE(written.AddEvent(768, 1, "Click_<AGENT>", 2));
    ASSERT_TRUE(written.AddEvent(1024, 0, "", -1));
    const String path(mFolder.Join("keys.imap").c_str());
    ASSERT_TRUE(written.SaveToFile(path));

    std::unique_ptr<InputMapper> read = InputMapper::LoadFromFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetName(), "keys");
    ASSERT_EQ(read->GetEventCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const InputMapper::EventMapping& a = written.GetEvents()[i];
        const InputMapper::EventMapping& b = read->GetEvents()[i];
        EXPECT_EQ(a.mInputCode, b.mInputCode);
        EXPECT_EQ(a.mEvent, b.mEvent);
        EXPECT_EQ(a.mScriptFunction, b.mScriptFunction);
        EXPECT_EQ(a.mControllerIndexOverride, b.mControllerIndexOverride);
        // The found function and the callbacks belong to a running mapper and are not in the file,
        // so a mapper just read must start without them.
        EXPECT_EQ(b.mCachedFunction, 0);
        EXPECT_EQ(b.GetCallbacks(), nullptr);
    }
    EXPECT_FALSE(read->IsActive());

    const std::string bytes = mFolder.Read("keys.imap");
    // Makes the cuts below real ones: each is shorter than the file, and size() - 1 cannot wrap
    // round as it would for an empty file.
    ASSERT_GT(bytes.size(), 16u);
    // The cuts fall before the first byte, near the start, in the middle and one byte short of the
    // end. The last shows that even a nearly whole file gives no mapper.
    for (size_t cut : {size_t(0), size_t(3), size_t(12), bytes.size() / 2, bytes.size() - 1}) {
        EXPECT_EQ(InputMapper::ReadFromMemory(bytes.data(), cut), nullptr) << "cut at " << cut;
    }
    EXPECT_EQ(InputMapper::LoadFromFile(String(mFolder.Join("none.imap").c_str())), nullptr);

    // A file that cannot be written leaves nothing half written behind.
    EXPECT_FALSE(written.SaveToFile(String(mFolder.Join("no/such/folder/keys.imap").c_str())));
    // The failed save went to a folder that does not exist, and the file written earlier must
    // still hold the same bytes.
    EXPECT_EQ(mFolder.Read("keys.imap"), bytes);
}
