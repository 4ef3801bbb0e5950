// The input script functions on the script core, with mapper files in a folder the resource system shows:
// what each reads of its arguments, the mapper names they resolve, the mapping indexes they refuse, the
// events they queue, and the answers about the input devices.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/scene/Agent.h"

#include <string>
#include <vector>

using scripttest::ScriptTest;

namespace {

// Runs the input script functions against two mapper files, "keys" with three mappings and "empty"
// with none, and checks the outcome through InputMapper itself. The files are saved before the
// folder is mounted, and scripts then reach them by resource name. Mappings turns a mapper's list
// into short texts that can be compared whole. Pending and active mappers and queued events belong
// to InputMapper as a whole, so TearDown shuts it down and turns input off.
class LuaInputTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        InputMapper keys;
        keys.SetName("keys");
        // The arguments are input code, event type, script function and controller override;
        // Mappings shows this one as "65/0/OnA/-1". With three mappings, the indexes 0 to 2 are
        // valid.
        ASSERT_TRUE(keys.AddEvent(65, 0, "OnA", -1));
        ASSERT_TRUE(keys.AddEvent(66, 1, "OnB", 2));
        ASSERT_TRUE(keys.AddEvent(27, 0, "OnEscape", -1));
        ASSERT_TRUE(keys.SaveToFile(String(mFolder.Join("keys.imap").c_str())));
        InputMapper empty;
        empty.SetName("empty");
        ASSERT_TRUE(empty.SaveToFile(String(mFolder.Join("empty.imap").c_str())));
        MountFolder();
        // Needed for the queue tests: while input is off, a queued event is dropped.
        InputMapper::SetInputEnabled(true);
    }
    void TearDown() override {
        InputMapper::Shutdown();
        InputMapper::SetInputEnabled(false);
        ScriptTest::TearDown();
    }

    // Takes the full resource name with its extension, unlike the script functions, which also
    // accept it without.
    InputMapper* Mapper(const char* name) {
        Handle<InputMapper> handle{ResourceAddress(Symbol(name))};
        return handle.GetObject();
    }
    // The mapper's mappings as "code/type/function/override" texts.
    std::vector<std::string> Mappings(const char* name) {
        std::vector<std::string> texts;
        InputMapper* mapper = Mapper(name);
        if (!mapper) return texts;
        for (const InputMapper::EventMapping& m : mapper->GetEvents())
            texts.push_back(std::to_string(m.mInputCode) + "/" + std::to_string(m.mEvent) + "/" +
                            m.mScriptFunction.c_str() + "/" + std::to_string(m.mControllerIndexOverride));
        return texts;
    }
};

} // namespace

TEST_F(LuaInputTest, AMapperThatDoesNotResolveMakesEveryFunctionDoNothing) {
    // Each entry is a piece of Lua source, hence the inner quotes. They cover a missing mapper,
    // another extension, values that are no names, an empty name, and a path whose only dot is in
    // the folder part.
    const char* names[] = {"'missing'", "'keys.prop'", "42", "{}", "nil", "''", "'folder.v2/keys'"};
    for (const char* name : names) {
        // Emptied for each name, so that the error looked for below must come from this name's
        // calls.
        mLines.clear();
        const std::string m = name;
        // All the calls run in one chunk: a Lua error in any of them would end it and fail the
        // test here.
        ASSERT_TRUE(Run(("InputMapperActivate(" + m + ") InputMapperDeactivate(" + m + ") InputMapperClear(" + m +
                         ") InputMapperAddEvent(" + m + ", 65) InputMapperDeleteEvent(" + m + ", 0) InputMapperSetInput(" +
                         m + ", 0, 1) InputMapperSetCallback(" + m + ", 0, 'f') InputMapperRemoveHandler(" + m + ", {})")
                            .c_str()))
            << name << ": " << mLastError;
        EXPECT_EQ(Eval("InputMapperIsActive(" + m + ")"), "false") << name;
        // Only adding a handler says that it went nowhere.
        ASSERT_TRUE(Run(("InputMapperAddHandler(" + m + ", {})").c_str()));
        EXPECT_TRUE(Logged("ScriptError")) << name;
    }
    // Counts both mappers waiting to become active and active ones, so an activation that was only
    // noted would show too.
    EXPECT_EQ(InputMapper::GetPendingCount() + InputMapper::GetActiveCount(), 0);
}

TEST_F(LuaInputTest, MappersAreNamedByTheirResourceWithOrWithoutTheExtension) {
    ASSERT_TRUE(Run("InputMapperActivate('keys')"));
    // The answer changes as soon as the script has asked for it, before any Update.
    EXPECT_TRUE(True("InputMapperIsActive('keys.imap')"));
    EXPECT_TRUE(True("InputMapperIsActive('KEYS.IMAP')")) << "names are matched as the resource system does";
    ASSERT_TRUE(Run("InputMapperDeactivate('keys.imap')"));
    EXPECT_EQ(Eval("InputMapperIsActive('keys')"), "false");
    // The list of active names is read after an Update, once the deactivation has been worked
    // through.
    InputMapper::Update();
    EXPECT_EQ(Eval("#InputMapperGetActiveMapperNames()"), "0");
}

TEST_F(LuaInputTest, AddEventReadsTheArgumentsThatAreThere) {
    ASSERT_TRUE(Run("InputMapperAddEvent('empty') "
                    "InputMapperAddEvent('empty', 70) "
                    "InputMapperAddEvent('empty', 71.9, 1) "
                    "InputMapperAddEvent('empty', 72, 0, 'OnC(e)') "
                    "InputMapperAddEvent('empty', 73, 1, 'OnD', 3) "
                    "InputMapperAddEvent('empty', 74, 1, 'OnE', 'x')"));
    // Missing arguments read as code 0, type 0, no function and override -1. The code 71.9 is cut
    // to 71, and the override 'x', not being a number, gives -1.
    const std::vector<std::string> expected = {"0/0//-1",   "70/0//-1", "71/1//-1", "72/0/OnC(e)/-1",
                                               "73/1/OnD/3", "74/1/OnE/-1"};
    EXPECT_EQ(Mappings("empty.imap"), expected) << "the name is stored as given";
}

TEST_F(LuaInputTest, IndexesOutsideTheMappingsAreRefusedWithAScriptError) {
    // Each case starts from the mappings the one before left, so "after" is the whole list at that
    // point and the cases cannot be reordered on their own.
    struct Case {
        const char* call;
        // Deleting is looser than setting: index -1 is an error, but index 10 with three mappings
        // removes the last one, and deleting from an empty mapper does nothing, both without an
        // error. 1e10 is refused like any other index past the end.
        bool error;
        // Setting a callback cuts the text after its first closing bracket, so 'Other(a)(b)' is
        // stored as "Other(a)", whereas adding an event keeps the text as given. The override -5
        // leaves -1, while 7 is stored.
        std::vector<std::string> after;
    } cases[] = {
        {"InputMapperSetInput('keys', 0, 90)", false, {"90/0/OnA/-1", "66/1/OnB/2", "27/0/OnEscape/-1"}},
        {"InputMapperSetInput('keys', 3, 90)", true, {"90/0/OnA/-1", "66/1/OnB/2", "27/0/OnEscape/-1"}},
        {"InputMapperSetEvent('keys', -1, 1)", true, {"90/0/OnA/-1", "66/1/OnB/2", "27/0/OnEscape/-1"}},
        {"InputMapperSetEvent('keys', 2, 1)", false, {"90/0/OnA/-1", "66/1/OnB/2", "27/1/OnEscape/-1"}},
        {"InputMapperSetCallback('keys', 1, 'Other(a)(b)')", false, {"90/0/OnA/-1", "66/1/Other(a)/2", "27/1/OnEscape/-1"}},
        {"InputMapperSetCallback('keys', 7, 'x')", true, {"90/0/OnA/-1", "66/1/Other(a)/2", "27/1/OnEscape/-1"}},
        {"InputMapperSetControllerOverride('keys', 0, -5)", false, {"90/0/OnA/-1", "66/1/Other(a)/2", "27/1/OnEscape/-1"}},
        {"InputMapperSetControllerOverride('keys', 2, 7)", false, {"90/0/OnA/-1", "66/1/Other(a)/2", "27/1/OnEscape/7"}},
        {"InputMapperSetControllerOverride('keys', 1e10, 7)", true, {"90/0/OnA/-1", "66/1/Other(a)/2", "27/1/OnEscape/7"}},
        {"InputMapperDeleteEvent('keys', -1)", true, {"90/0/OnA/-1", "66/1/Other(a)/2", "27/1/OnEscape/7"}},
        {"InputMapperDeleteEvent('keys', 10)", false, {"90/0/OnA/-1", "66/1/Other(a)/2"}},
        {"InputMapperDeleteEvent('keys', 0)", false, {"66/1/Other(a)/2"}},
        {"InputMapperClear('keys')", false, {}},
        {"InputMapperDeleteEvent('keys', 0)", false, {}},
    };
    for (const Case& c : cases) {
        mLines.clear();
        ASSERT_TRUE(Run(c.call)) << c.call << ": " << mLastError;
        EXPECT_EQ(Logged("ScriptError"), c.error) << c.call;
        // Compared after refused calls as well: an error must leave the list untouched.
        EXPECT_EQ(Mappings("keys.imap"), c.after) << c.call;
    }
}

TEST_F(LuaInputTest, ScriptsQueueCodesFromOneTo1026ForEveryMapperAtTheCursor) {
    struct Case {
        // 1 and 1026 are the last codes accepted at each end, 0 and 1027 the first refused. 784.7
        // is accepted, and so is '65', as a text that reads as a number; 'x' is not.
        const char* call;
        bool queued;
    } cases[] = {
        {"InputMapperQueueEvent(0, 0)", false},     {"InputMapperQueueEvent(1, 0)", true},
        {"InputMapperQueueEvent(1026, 1)", true},   {"InputMapperQueueEvent(1027, 0)", false},
        {"InputMapperQueueEvent(-3, 0)", false},    {"InputMapperQueueEvent(784.7, 1, {}, 'extra')", true},
        {"InputMapperQueueEvent('65', '1')", true}, {"InputMapperQueueEvent('x', 0)", false},
    };
    for (const Case& c : cases) {
        // Takes the event of the previous case off the queue, so the count below is 0 or 1 for
        // this call alone.
        InputMapper::Update();
        ASSERT_TRUE(Run(c.call)) << c.call;
        ASSERT_EQ(InputMapper::GetQueuedEventCount(), c.queued ? 1 : 0) << c.call;
        if (!c.queued) continue;
        // Read only for cases that queue something; the others have left the loop by now.
        const InputMapper::RawEvent& event = *InputMapper::GetQueuedEvent(0);
        EXPECT_EQ(event.mController, 4) << c.call;
        EXPECT_EQ(event.mX, 0.0f);
        EXPECT_EQ(event.mY, 0.0f);
        // The table and the text passed after the type in the 784.7 case have no effect: the event
        // has no filter and no agent.
        EXPECT_EQ(event.mIMAPFilter.GetSize(), 0);
        EXPECT_EQ(event.mAgent.Get(), nullptr);
    }
    // Not while input is off.
    InputMapper::Update();
    InputMapper::SetInputEnabled(false);
    ASSERT_TRUE(Run("InputMapperQueueEvent(65, 0)"));
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
}

TEST_F(LuaInputTest, HandlersMustBeValues) {
    ASSERT_TRUE(Run("InputMapperAddHandler('keys', nil)"));
    EXPECT_TRUE(Logged("ScriptError"));
    // A refused handler must not activate the mapper as a side effect.
    EXPECT_EQ(Eval("InputMapperIsActive('keys')"), "false");
    ASSERT_TRUE(Run("InputMapperAddHandler('keys')"));
    EXPECT_EQ(Eval("InputMapperIsActive('keys')"), "false");
    // Anything else is held (a handler that cannot be indexed fails in its calls, inside the script core).
    ASSERT_TRUE(Run("InputMapperAddHandler('keys', 5)"));
    // Adding a handler is enough to make the mapper active; no InputMapperActivate is needed.
    EXPECT_TRUE(True("InputMapperIsActive('keys')"));
    InputMapper::Update();
    // Code 65 matches the "OnA" mapping, so the next Update has an event for the handler 5, which
    // has no functions to call. The test has to get past this.
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    InputMapper::Update();
    // The handler is found again by its value, and once it is gone the mapper is no longer active.
    ASSERT_TRUE(Run("InputMapperRemoveHandler('keys', 5)"));
    EXPECT_EQ(Eval("InputMapperIsActive('keys')"), "false");
}

TEST_F(LuaInputTest, NamesAndTheQuestionsAboutTheDevices) {
    // Codes without a name give a fixed text instead of nil, and a number passed as text, '27', is
    // read as a number. The last three entries count returned values, so "0" means the function
    // returns nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"InputGetInputCodeName(0)", "None"},
        {"InputGetInputCodeName(256)", "Enter"},
        {"InputGetInputCodeName(12345)", " - UNKNOWN - "},
        {"InputGetInputCodeName('27')", "Escape"},
        {"InputHasKeyboard()", "true"},
        {"InputSupportsKeyboard()", "true"},
        {"InputHasMouse()", "true"},
        {"InputSupportsMouse()", "true"},
        {"InputSupportsJoystick()", "true"},
        {"InputHasTouch()", "false"},
        {"InputSupportsTouch()", "false"},
        {"AppleControllerIsConnected()", "false"},
        {"InputPCMouseButtonsAreSwapped()", "false"},
        // Without a platform there is no joystick and no key is down.
        {"InputHasJoystick()", "false"},
        {"IsJoystickXbox()", "false"},
        {"InputPCIsVKeyPressed(65)", "false"},
        {"select('#', InputEnableNunchuk(true))", "0"},
        {"select('#', AppleGameControllerSetConnectedCallback('f'))", "0"},
        {"select('#', InputSetVibration(0, true, 1))", "0"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(Eval(expression), expected) << expression;
}

TEST_F(LuaInputTest, EngineQuitAsksTheLoopToEndAndHandsItsArgumentsBack) {
    // Two arguments go in and two values come back.
    EXPECT_EQ(Eval("select('#', EngineQuit(1, 'a'))"), "2");
    // The quit flag is checked only after the messages are pumped, as the main loop would do.
    Application::PumpMessages();
    EXPECT_TRUE(Application::IsQuit());
    // The flag belongs to Application, not to this fixture, and would still be set for tests that
    // run later.
    Application::ClearQuit();
}
