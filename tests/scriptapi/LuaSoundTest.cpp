// The sound playback functions as scripts use them: what a play gives its controller, the waiting forms, and
// the functions that steer a sound through its controller.

#include "script/ScriptTestSupport.h"
#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/SoundSystem.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using scripttest::ScriptTest;

// Runs the sound functions as Lua code against a live SoundSystem with a scripted backend, then
// checks the answers given to the script and the state left in the engine. SetUp starts the sound
// system and mounts a folder holding one sound, so a test can contrast a file that is there with
// one that is not. Tests pass scripts to Run and read results with Eval, and Lua globals such as c
// carry a controller from one call to the next. Where a script cannot see the effect, the test
// reads controller flags, bank lists or the audio thread's context directly.
class LuaSoundTest : public ScriptTest {
protected:
    // A failed assertion here makes the test framework skip the test body, while TearDown still
    // runs.
    void SetUp() override {
        ScriptTest::SetUp();
        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        // Initialize takes no arguments, so the backend factory and the pool of 4 << 20 =
        // 4,194,304 bytes must be stored before it is called.
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_TRUE(GetSoundSystem() && !GetSoundSystem()->IsDisabled());
        // The content is plain text, not Ogg data, so the tests can rely on the file being found
        // but not on decoded audio. GetVoiceLength is accordingly expected to answer 0 for it.
        mFolder.Write("bell.ogg", "the sound's bytes are the audio thread's to read");
        MountFolder();
    }
    // Scripts go down first, while the sound system they call into still exists.
    void TearDown() override {
        ScriptManager::Shutdown();
        SoundSystem::Shutdown();
        // The start settings are static and would outlast this fixture, so default ones are put
        // back to keep its backend factory and pool size from reaching later tests.
        SoundSystem::SetStartSettings(SoundStartSettings());
        // Scripts start controllers that no C++ variable here holds, so they are cleared through
        // the static calls.
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        ScriptTest::TearDown();
    }
};

TEST_F(LuaSoundTest, APlayGivesItsControllerTheVolumeAndFlagsItWasAskedFor) {
    // The play runs first and leaves its result in the global c, then the question is evaluated
    // and compared as text. Volumes are capped, so 2 gives a contribution of 1 while 0.25 stays as
    // it is. A volume that is not a number falls back to 1 in SoundPlay but to 0 in AudioPlay.
    struct Case {
        const char* play;
        const char* question;
        const char* expect;
    } cases[] = {
        {"c = SoundPlay('bell.ogg', 2)", "ControllerGetContribution(c)", "1"},
        {"c = SoundPlay('bell.ogg', 0.25)", "ControllerGetContribution(c)", "0.25"},
        {"c = SoundPlay('bell.ogg', 'loud')", "ControllerGetContribution(c)", "1"},
        {"c = AudioPlay('bell.ogg', 'loud')", "ControllerGetContribution(c)", "0"},
        {"c = SoundPlay('bell.ogg')", "ControllerIsPlaying(c)", "true"},
        {"c = SoundPlay('bell.ogg')", "ControllerFind('bell.ogg') ~= nil", "true"},
        {"c = SoundPlay('missing.ogg')", "c", "nil"},
        {"c = VoicePlay('missing.ogg')", "c", "nil"},
        {"c = nil", "GetVoiceLength('bell.ogg')", "0"},
        {"c = SoundPlay('bell.ogg')", "SoundGetRawTime(c)", "0"},
        {"c = nil", "SoundGetRawTime(nil)", "0"},
        {"c = SoundPlayEventByGuid('{6f2a}', 0.5)", "ControllerGetContribution(c)", "0.5"},
        {"c = SoundPlayEventByGuid('{6f2a}', 'loud')", "ControllerIsPlaying(c)", "true"},
        {"c = SoundPlayEventByName('Bell Toll')", "c ~= nil", "true"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.play)) << c.play;
        EXPECT_EQ(Eval(c.question), c.expect) << c.play << " / " << c.question;
    }
    // Only v passes true as the third argument, so only its controller may carry the voice flag.
    ASSERT_TRUE(Run("v = VoicePlay('bell.ogg', 1, true); w = VoicePlay('bell.ogg', 1)"));
    for (const char* name : {"v", "w"}) {
        // The global is pushed, read at index -1 and popped again, which keeps the Lua stack level
        // across the loop. The globals v and w still refer to the controllers after the pop.
        lua_getglobal(L, name);
        auto* controller = ScriptManager::GetObjectArgument<PlaybackController>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(controller, nullptr) << name;
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlagVoice) != 0, name[0] == 'v') << name;
        EXPECT_GE(SoundSystem::GetChannelHolderId(*controller), 0) << "the sound hangs on its controller";
    }
}

TEST_F(LuaSoundTest, NonFiniteValuesAreScriptErrorsThatChangeNothing) {
    // In Lua 0/0 is NaN and 1/0 is infinity, and neither raises an error by itself, so the sound
    // functions have to reject them. The threshold also refuses -1, which is finite but negative.
    struct Case {
        const char* script;
    } cases[] = {
        {"c = SoundPlay('bell.ogg', 0/0)"},
        {"c = SoundPlay('bell.ogg', 1, 1/0)"},
        {"SoundRawSetTime(SoundPlay('bell.ogg'), 0/0)"},
        {"SoundSetPitch(SoundPlay('bell.ogg'), -1/0)"},
        {"c = SoundPlayEventByGuid('{6f2a}', 1/0)"},
        {"c = SoundPlayEventByName('Bell Toll', 1, 0/0)"},
        {"SoundSystemSetAudioThreadPauseThreshold(-1)"},
        {"SoundSystemSetAudioThreadPauseThreshold(1/0)"},
    };
    for (const Case& c : cases) {
        // Lines pile up over the loop, so each script is measured against the count before it. It
        // must add exactly one error, and Run still succeeds because the error is logged rather
        // than raised.
        const int before = CountLines("ScriptError");
        ASSERT_TRUE(Run(c.script)) << c.script;
        EXPECT_EQ(CountLines("ScriptError"), before + 1) << c.script;
    }
    EXPECT_EQ(Eval("c"), "nil") << "no controller for a refused play";
    // Starting at -1 makes the check below fail if the callback does not run. The lambda writes to
    // this local by reference, so it has to finish before SynchronizeAudioThread returns.
    double threshold = -1.0;
    GetSoundSystem()->SynchronizeAudioThread(
        [&](SoundSystemInternal::AudioThread::AudioContext& context) { threshold = context.mHeartbeatThreshold; });
    EXPECT_GT(threshold, 0.0);
    EXPECT_TRUE(std::isfinite(threshold)) << "the threshold is left as it was";
}

TEST_F(LuaSoundTest, WaitingOnASoundThatCannotPlayReturnsAtOnce) {
    // The three calls run in a script thread, and done turns true only after all of them have
    // returned. The last one names an event but is refused for its NaN volume.
    ASSERT_TRUE(Run("done = false; ThreadStart(function() SoundPlayAndWait('missing.ogg'); "
                    "VoicePlayAndWait('missing.ogg'); SoundPlayEventByGuidAndWait('{6f2a}', 0/0); done = true end)"));
    // The update passes no time, so a call that was waiting for time to go by would leave done
    // false.
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Eval("done"), "true");
}

TEST_F(LuaSoundTest, EventBanksAreRecordedForTheScriptsAndAMusicDriftAsksNothing) {
    ASSERT_TRUE(Run("SoundLoadEventBank('forest.bank'); SoundUnloadEventBank('forest.bank'); "
                    "SoundLoadEventBank(''); SoundUnloadEventBank(42); SoundStartMusicDriftForSceneChange('nowhere')"));
    const Symbol script("Script");
    // Loading and unloading are recorded in separate maps, both keyed by the symbol Script. Each
    // must hold a single owner with the one bank, so the number 42 passed to the unload call has
    // left no entry.
    for (const auto* sets : {&GetSoundSystem()->GetBanksToLoad(), &GetSoundSystem()->GetBanksToUnload()}) {
        ASSERT_EQ(sets->size(), 1u);
        auto found = sets->find(script);
        ASSERT_NE(found, sets->end());
        EXPECT_EQ(found->second, std::set<Symbol>{Symbol("forest.bank")}) << "an empty or unnamed bank is no bank";
    }
}

TEST_F(LuaSoundTest, SoundPlaysFifthArgumentIsTheStreamFlag) {
    Handle<SoundData> bell("bell.ogg");
    // The row with true comes first, so the false expected from the second also shows that a play
    // without the argument does not keep the earlier setting.
    for (const auto& [script, stream] : {std::pair{"SoundPlay('bell.ogg', 1, 0, nil, true)", true},
                                         std::pair{"SoundPlay('bell.ogg')", false}}) {
        ASSERT_TRUE(Run(script)) << script;
        ASSERT_NE(bell.GetObject(), nullptr);
        EXPECT_EQ(bell.GetObject()->GetStream(), stream) << script;
    }
}

// Scenes whose scene agents ask for reverbs in the forms a scene file may hold.
class LuaSoundReverbNameTest : public scripttest::AgentSceneScriptTest {};

TEST_F(LuaSoundReverbNameTest, TheSceneAgentsPresetIsNamedAndAnythingElseIsNil) {
    struct Case {
        const char* mScene;
        std::function<void(PropertySet&)> mSet;
        const char* mExpect;
    };
    // The setters capture this key by reference, so it has to outlive the table.
    const Symbol key("Scene Audio Reverb");
    const Case cases[] = {
        {"cellar.scene", [&](PropertySet& p) { p.SetKeyValue(key, SoundReverbPreset(9), true); }, "Cave"},
        {"vault.scene", [&](PropertySet& p) { p.SetKeyValue(key, SoundReverbPreset(0), true); }, "Off"},
        {"sewer.scene", [&](PropertySet& p) { p.SetKeyValue(key, SoundReverbPreset(22), true); }, "Sewer Pipe"},
        // The default reverb has no row of its own, and a number past the table names nothing.
        {"field.scene", [&](PropertySet& p) { p.SetKeyValue(key, SoundReverbPreset(-1), true); }, "nil"},
        {"beyond.scene", [&](PropertySet& p) { p.SetKeyValue(key, SoundReverbPreset(24), true); }, "nil"},
        // Only a preset record counts; a bare number is some other key's business.
        {"plain.scene", [&](PropertySet& p) { p.SetKeyValue<int32_t>(key, 9, true); }, "nil"},
        {"quiet.scene", [](PropertySet&) {}, "nil"},
    };
    // The reverb is written to the scene agent's properties before the scene opens. That agent is
    // found under the scene's own file name. All scenes are opened before the first question, so
    // each lookup has to pick the right one by name.
    for (const Case& c : cases) {
        Scene* scene = MakeScene(c.mScene);
        c.mSet(scene->FindAgentInfo(Symbol(c.mScene))->mAgentSceneProps);
        scene->Open();
    }
    for (const Case& c : cases) {
        // The question uses the name without its extension: "cellar.scene" has 12 characters, less
        // 6 for ".scene", which leaves "cellar".
        const std::string name(c.mScene, std::strlen(c.mScene) - std::strlen(".scene"));
        EXPECT_EQ(Eval("SoundGetSceneReverbName('" + name + "')"), c.mExpect) << c.mScene;
    }
    // A scene's agent finds its scene; no scene, or one that is not there, has no reverb.
    EXPECT_EQ(Eval("SoundGetSceneReverbName(AgentFind('cellar.scene'))"), "Cave");
    for (const char* call : {"SoundGetSceneReverbName('nowhere')", "SoundGetSceneReverbName()"})
        EXPECT_EQ(Eval(call), "nil") << call;
}

} // namespace
