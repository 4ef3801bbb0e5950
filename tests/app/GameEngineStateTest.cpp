#include "GameEngine/app/GameEngine.h"

#include "GameEngine/containers/DCArray.h"
#include "support/EngineTestEnvironment.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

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
    for (uint32_t index = 0; index < 8; ++index) {
        GameEngine::SetResetUserBit(index, true);
        EXPECT_TRUE(GameEngine::GetResetUserBit(index));
        EXPECT_NE(GameEngine::GetResetBits() & (1u << (index + 8)), 0u);
        GameEngine::SetResetUserBit(index, false);
        EXPECT_FALSE(GameEngine::GetResetUserBit(index));
    }
    const uint32_t before = GameEngine::GetResetBits();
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
            preferences.SetKeyValue<float>(Symbol("Usage Session Execution Time"), 99.0f, true);
        }
        GameEngine::RecordUsage(preferences, c.gameTime);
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

TEST(EngineSupport, SceneAudioVolumesFollowTheBottomScene) {
    using Reader = float (*)();
    const Reader readers[GameEngine::eSceneAudio_Count] = {
        &GameEngine::GetSceneAudioVoiceVolume, &GameEngine::GetSceneAudioSFXVolume,
        &GameEngine::GetSceneAudioAmbientVolume, &GameEngine::GetSceneAudioMusicVolume};
    // Before any scene is open every volume is full.
    for (Reader read : readers) EXPECT_EQ(read(), 1.0f);

    static PropertySet* scene = nullptr;
    PropertySet properties;
    scene = &properties;
    GameEngine::spBottomSceneProperties = [] { return scene; };
    ASSERT_TRUE(properties.SetKeyValue<float>(Symbol("Scene Audio: SFX"), 0.25f, true));
    ASSERT_TRUE(properties.SetKeyValue<float>(Symbol("Scene Audio: Music"), 0.5f, true));
    EXPECT_EQ(GameEngine::GetSceneAudioVoiceVolume(), 1.0f) << "a scene without the key keeps the cached value";
    EXPECT_EQ(GameEngine::GetSceneAudioSFXVolume(), 0.25f);
    EXPECT_EQ(GameEngine::GetSceneAudioAmbientVolume(), 1.0f);
    EXPECT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.5f);

    // The value read last stays once the scene is gone; a property handler may set it.
    GameEngine::spBottomSceneProperties = nullptr;
    EXPECT_EQ(GameEngine::GetSceneAudioSFXVolume(), 0.25f);
    GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio_Voice, 0.75f);
    EXPECT_EQ(GameEngine::GetSceneAudioVoiceVolume(), 0.75f);
    for (int kind = 0; kind < GameEngine::eSceneAudio_Count; ++kind)
        GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio(kind), 1.0f);
    EXPECT_EQ(GameEngine::GetModulePath(), "");
}
