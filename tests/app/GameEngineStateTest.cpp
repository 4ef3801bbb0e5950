/*
 * Checks the engine's process-wide state and the small rules around it: reset codes, exit code,
 * version text, game name, usage figures and scene audio volumes. Several tests feed a table of
 * inputs to static GameEngine functions and compare the results, with no engine running. The audio
 * test instead registers an idle handler, runs the engine, takes its readings inside the loop and
 * compares them once the run has ended. Static values outlive a test, so the reset bits, the game
 * name and the volumes are set again after use.
 */
#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/containers/DCArray.h"
#include "support/EngineTestEnvironment.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

using enginetest::EngineRunTest;

// Replacing drops the old kind in the low byte but keeps the user bits above it: 0x8070 with 0x20
// gives 0x8020. Without replacing, the new bits are ORed in, so 0x10 with 0x20 gives 0x30 and both
// kinds stay set.
TEST(GameEngineState, ResetBitsKeepTheRestOfTheCodeWhenTheKindIsReplaced) {
    struct Case {
        uint32_t code;
        uint32_t bits;
        bool replace;
        uint32_t result;
    } cases[] = {
        {GameEngine::kInitialResetCode, 0x20, true, 0x20},
        {0x10 | 0x0300, 0x20, true, 0x0320}, // user bits stay
        {0x70 | 0x8000, 0x20, true, 0x8020},
        {0x10, 0x20, false, 0x30},
        {0x10, 0x0400, false, 0x0410},
    };
    EXPECT_EQ(GameEngine::kInitialResetCode, 0x10u);
    for (const Case& c : cases)
        EXPECT_EQ(GameEngine::CombineResetBits(c.code, c.bits, c.replace), c.result) << std::hex << c.code;
}

TEST(GameEngineState, UserBitsAreBits8To15AndOtherIndicesAreIgnored) {
    const uint32_t saved = GameEngine::GetResetBits();
    // User index n lives at bit n + 8 of the code: index 3 is mask 0x800. Reading it back both
    // ways ties the accessor to the actual bit position.
    for (uint32_t index = 0; index < 8; ++index) {
        GameEngine::SetResetUserBit(index, true);
        EXPECT_TRUE(GameEngine::GetResetUserBit(index));
        EXPECT_NE(GameEngine::GetResetBits() & (1u << (index + 8)), 0u);
        GameEngine::SetResetUserBit(index, false);
        EXPECT_FALSE(GameEngine::GetResetUserBit(index));
    }
    const uint32_t before = GameEngine::GetResetBits();
    // Index 8 would land on bit 16, and 31 or 200 would shift past the width of a 32-bit code, so
    // the index has to be rejected before any shift. A rejected set leaves the whole code
    // unchanged and a rejected read answers false.
    for (uint32_t index : {8u, 9u, 31u, 200u}) {
        GameEngine::SetResetUserBit(index, true);
        EXPECT_EQ(GameEngine::GetResetBits(), before) << index;
        EXPECT_FALSE(GameEngine::GetResetUserBit(index)) << index;
    }
    // Bit 16 set through the whole code is still not user bit 8.
    GameEngine::SetResetBits(1u << 16, false);
    EXPECT_FALSE(GameEngine::GetResetUserBit(8));
    GameEngine::SetResetBits(saved, true);
    GameEngine::SetResetBits(0, true);
}

// Only the first result counts, and only the exact texts "true" (0) and "false" (1) change the
// code. Another spelling such as "TRUE" or "1", or an empty list, leaves the earlier exit code as
// it was, here 7.
TEST(GameEngineState, TheFirstCommandResultDecidesTheExitCode) {
    struct Case {
        std::vector<const char*> results;
        int32_t before;
        int32_t after;
    } cases[] = {
        {{"true"}, 1, 0},
        {{"false"}, 0, 1},
        {{"false", "true"}, 0, 1},
        {{"TRUE"}, 7, 7},
        {{"1"}, 7, 7},
        {{}, 7, 7},
    };
    for (const Case& c : cases) {
        DCArray<String> results;
        for (const char* text : c.results) results.Push(String(text));
        EXPECT_EQ(GameEngine::ExitCodeFromCommandResults(results, c.before), c.after);
    }
}

TEST(GameEngineState, TheVersionTextIsFourNumbersOrTheDefault) {
    struct Case {
        const char* text;
        const char* version;
    } cases[] = {
        {"1.0.0.3", "1.0.0.3"},
        {"2.10.300.65535", "2.10.300.65535"},
        {"01.2.3.4", "1.2.3.4"},
        {"1.0.0", "1.0.0.3"},
        {"1.0.0.65536", "1.0.0.3"},
        {"1.0.0.3.4", "1.0.0.3"},
        {"1.0.0.3x", "1.0.0.3"},
        {"1..0.3", "1.0.0.3"},
        {"a.b.c.d", "1.0.0.3"},
        {"-1.0.0.3", "1.0.0.3"},
        {"", "1.0.0.3"},
        {nullptr, "1.0.0.3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameEngine::VersionTextFrom(c.text), c.version) << (c.text ? c.text : "(null)");
    // The engine's own version must pass through the parser unchanged, which shows it is already
    // in the plain four-number form.
    EXPECT_EQ(GameEngine::GetVersionString(), GameEngine::VersionTextFrom(GameEngine::GetVersionString().c_str()));
}

TEST(GameEngineState, AGameNameOfAnyLengthIsKeptWhole) {
    const String saved = GameEngine::GetGameName();
    const String longName(2000, 'n');
    GameEngine::SetGameName(longName);
    EXPECT_EQ(GameEngine::GetGameName(), longName);
    GameEngine::SetGameName(saved);
}

class UsageTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::InstallMetaCore(); }
    void TearDown() override { testsupport::UninstallMetaCore(); }
};

// A missing key counts as zero, so a first run gives count 1 and a total equal to its own time.
// With old values 4 and 100, a run of 2 gives 5 and 102.
TEST_F(UsageTest, QuittingCountsTheRunAndAddsItsGameTime) {
    struct Case {
        bool hasOld;
        int32_t oldCount;
        float oldTotal;
        float gameTime;
        int32_t count;
        float total;
    } cases[] = {
        {false, 0, 0.0f, 12.5f, 1, 12.5f},
        {true, 4, 100.0f, 2.0f, 5, 102.0f},
        {true, 0, 0.0f, 0.0f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        PropertySet preferences;
        if (c.hasOld) {
            preferences.SetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), c.oldCount, true);
            preferences.SetKeyValue<float>(Symbol("Usage Total Execution Time"), c.oldTotal, true);
            // The old session time must be overwritten, not added to: 99 may not show up in the
            // result.
            preferences.SetKeyValue<float>(Symbol("Usage Session Execution Time"), 99.0f, true);
        }
        GameEngine::RecordUsage(preferences, c.gameTime);
        // No case expects -1, so a read that leaves these untouched cannot pass for a stored
        // value.
        int32_t count = -1;
        float session = -1.0f, total = -1.0f;
        EXPECT_TRUE(preferences.GetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), count, PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(preferences.GetKeyValue<float>(Symbol("Usage Session Execution Time"), session,
                                                   PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(preferences.GetKeyValue<float>(Symbol("Usage Total Execution Time"), total,
                                                   PropertySet::eOwnKeysOnly));
        EXPECT_EQ(count, c.count);
        EXPECT_FLOAT_EQ(session, c.gameTime);
        EXPECT_FLOAT_EQ(total, c.total);
    }
}

namespace {

// On the first pass of a run: a scene opened in memory with two of the keys on its scene agent, read with
// the cached values set otherwise; then read again once it is closed.
struct ReadSceneAudio : IdleHandler {
    using Reader = float (*)();
    // Indexed by the same kind number that goes to SetSceneAudioVolume, so the order here must
    // match the eSceneAudio values.
    static constexpr Reader kReaders[GameEngine::eSceneAudio_Count] = {
        &GameEngine::GetSceneAudioVoiceVolume, &GameEngine::GetSceneAudioSFXVolume,
        &GameEngine::GetSceneAudioAmbientVolume, &GameEngine::GetSceneAudioMusicVolume};

    // The handler is registered for exactly the object's lifetime, so the object has to exist
    // before the run starts and outlast it.
    ReadSceneAudio() { Application::AddIdleHandler(this); }
    ~ReadSceneAudio() override { Application::RemoveIdleHandler(this); }
    void OnIdle() override {
        if (mbDone) return;
        // Set before the work, so later idle calls return at once even when this one leaves early.
        mbDone = true;
        for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind) mBefore[kind] = kReaders[kind]();
        auto* scene = new Scene();
        scene->mName = "audio.scene";
        scene->AddAgentInfo(scene->mName, Handle<PropertySet>());
        const HandleBase handle =
            HandleObjectInfoTable::CreateForObject(scene, TypeDescriptionOf<Scene>(), true, Symbol(scene->mName));
        // The scene needs its record here because the cleanup below finds the record through this
        // member.
        if (!scene->mpHandleObjectInfo) scene->mpHandleObjectInfo = handle.GetHandleObjectInfo();
        scene->Open();
        Agent* sceneAgent = scene->GetSceneAgent();
        PropertySet* properties = sceneAgent ? sceneAgent->GetAgentProps() : nullptr;
        // Leaving here keeps mWithScene at zero and mbClosed false, values the test does not
        // accept.
        if (Scene::GetBottomScene() != scene || !properties) return;
        properties->SetKeyValue<float>(Symbol("Scene Audio: SFX"), 0.25f, true);
        properties->SetKeyValue<float>(Symbol("Scene Audio: Music"), 0.5f, true);
        // Delivers the handlers of the two new keys now. They also write the cached volumes, so
        // they have to run before the caches are set to 0.75 below.
        PropertySet::FlushPendingCallbacks();
        for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind)
            GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio(kind), 0.75f);
        // SFX and music come from the scene's keys (0.25 and 0.5); voice and ambient have no key
        // and fall back to the cached 0.75.
        for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind) mWithScene[kind] = kReaders[kind]();
        scene->Close();
        mbClosed = Scene::GetBottomScene() == nullptr;
        // The scene was made here: its record lets go of it before it goes.
        if (HandleObjectInfo* record = scene->mpHandleObjectInfo)
            if (record->GetObject() == scene) record->mpObject.store(nullptr);
        delete scene;
        GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio_Voice, 0.125f);
        // Voice shows the value just set. SFX and music still answer 0.25 and 0.5, because reading
        // them with the scene open replaced the cached 0.75.
        for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind) mAfter[kind] = kReaders[kind]();
        // Back to 1.0, the value the first readings expect, since the caches are static.
        for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind)
            GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio(kind), 1.0f);
    }
    bool mbDone = false;
    bool mbClosed = false;
    float mBefore[GameEngine::eSceneAudio_Count] = {};
    float mWithScene[GameEngine::eSceneAudio_Count] = {};
    float mAfter[GameEngine::eSceneAudio_Count] = {};
};

} // namespace

// The volumes are the bottom scene's keys where it has them, else the cached values (which the scene's
// property handlers also set); the value read last stays once the scene is gone.
TEST_F(EngineRunTest, SceneAudioVolumesFollowTheBottomScene) {
    ReadSceneAudio read;
    ASSERT_EQ(RunEngine(2), 0);
    ASSERT_TRUE(read.mbDone);
    // Rows are in kind order: voice, SFX, ambient, music. The numbers are exact binary fractions,
    // so plain equality is enough.
    const float before[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float withScene[] = {0.75f, 0.25f, 0.75f, 0.5f};
    const float after[] = {0.125f, 0.25f, 0.75f, 0.5f};
    for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind) {
        EXPECT_EQ(read.mBefore[kind], before[kind]) << GameEngine::kSceneAudioKeys[kind];
        EXPECT_EQ(read.mWithScene[kind], withScene[kind]) << GameEngine::kSceneAudioKeys[kind];
        EXPECT_EQ(read.mAfter[kind], after[kind]) << GameEngine::kSceneAudioKeys[kind];
    }
    EXPECT_TRUE(read.mbClosed);
    EXPECT_EQ(GameEngine::GetModulePath(), "");
}
