// The store client's start-up and per-frame step over a scripted store: one load attempt per process, the
// dump comment, the callbacks every frame, and what the platform answers with the client on and off.

#include "platform/PlatformTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/platform/CrashHandler.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/platform/Steam.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "Host/store/StoreClient.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using platformtest::PlatformRoadTest;

// A store that answers as told and writes down what it was asked.
struct ScriptedStore : StoreClient {
    bool mbPresent = true;
    bool mbStarts = true;
    bool mbStatsArrive = true;
    bool mbStoreAccepts = true;
    bool mbLoggedOn = true;
    uint64_t mUserId = 0;
    uint32_t mAppId = 0x0AB123;
    int mRequests = 0, mAchievementReads = 0;

    int mLoads = 0, mUnloads = 0, mCallbacks = 0, mStores = 0;
    std::string mComment;
    std::map<std::string, int32_t> mInts;
    std::map<std::string, float> mFloats;
    std::map<std::string, bool> mAchievements;
    std::map<std::string, std::string> mPresence;
    std::vector<std::pair<uint32_t, uint32_t>> mDumps;

    bool Load() override { return ++mLoads, mbPresent; }
    void Unload() override { ++mUnloads; }
    bool Initialize() override { return mbStarts; }
    void RunCallbacks() override {
        ++mCallbacks;
        StoreClient::RunCallbacks();
    }
    void SetDumpComment(const std::string& comment) override { mComment = comment; }
    void WriteDump(uint32_t code, uint32_t buildId) override { mDumps.emplace_back(code, buildId); }
    uint32_t GetAppId() override { return mAppId; }
    bool IsLoggedOn() override { return mbLoggedOn; }
    // The statistics arrive with the next frame's callbacks.
    bool RequestCurrentStats() override {
        ++mRequests;
        if (mbStatsArrive) QueueCallback(StoreUserStatsReceived{mAppId, 1});
        return true;
    }
    bool GetAchievement(const std::string& name, bool& achieved) override {
        ++mAchievementReads;
        achieved = mAchievements.count(name) && mAchievements[name];
        return true;
    }
    bool SetStatInt(const std::string& name, int32_t value) override { return mInts[name] = value, true; }
    bool SetStatFloat(const std::string& name, float value) override { return mFloats[name] = value, true; }
    bool GetStatInt(const std::string& name, int32_t& value) override {
        if (!mInts.count(name)) return false;
        value = mInts[name];
        return true;
    }
    bool GetStatFloat(const std::string& name, float& value) override {
        if (!mFloats.count(name)) return false;
        value = mFloats[name];
        return true;
    }
    bool SetAchievement(const std::string& name) override { return mAchievements[name] = true, true; }
    bool ResetAllStats(bool includeAchievements) override {
        mInts.clear();
        mFloats.clear();
        if (includeAchievements) mAchievements.clear();
        return true;
    }
    bool StoreStats() override {
        ++mStores;
        if (!mbStoreAccepts) return false;
        // What the store then reports: each newly kept unlock.
        for (const auto& [name, achieved] : mAchievements)
            if (achieved && !mReported.count(name)) {
                StoreAchievementStored report;
                report.mGameId = mAppId;
                std::snprintf(report.mName, sizeof report.mName, "%s", name.c_str());
                QueueCallback(report);
                mReported[name] = true;
            }
        return true;
    }
    std::map<std::string, bool> mReported;
    bool mbOverlayEnabled = false;
    std::string mOverlay;
    bool IsOverlayEnabled() override { return mbOverlayEnabled; }
    void ActivateOverlay(const std::string& page) override { mOverlay = page; }
    void ActivateOverlayToWebPage(const std::string& url) override { mOverlay = url; }
    bool SetRichPresence(const std::string& key, const std::string& value) override { return mPresence[key] = value, true; }
    uint64_t GetUserId() override { return mUserId; }
};

class SteamTest : public PlatformRoadTest {
protected:
    void SetUp() override {
        PlatformRoadTest::SetUp();
        GameEngine::CancelRestart();
        StoreClient::Install(&mStore);
        SteamForgetLoadAttempt();
        Platform_PC::Create();
        mpPlatform = OxPlatform::Get();
        ASSERT_NE(mpPlatform, nullptr);
    }
    void TearDown() override {
        ResourceFramer::Destroy();
        PlatformRoadTest::TearDown(); // the platform's end lets go of the client
        EXPECT_FALSE(SteamHasHolder());
        EXPECT_FALSE(SteamIsInitialized());
        StoreClient::Install(nullptr);
        SteamForgetLoadAttempt();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) SteamUpdate();
    }

    ScriptedStore mStore;
    OxPlatform* mpPlatform = nullptr;
};

TEST_F(SteamTest, NothingStartsWithoutTheHolder) {
    Frames(3);
    EXPECT_EQ(mStore.mLoads, 0);
    EXPECT_FALSE(SteamWasLoadAttempted());
    EXPECT_EQ(mpPlatform->GetPlatformName(), "PC");
}

TEST_F(SteamTest, AStoreThatIsMissingOrDoesNotStartIsTriedOncePerProcess) {
    struct Case {
        bool present;
        bool starts;
        int unloads;
    } cases[] = {{false, false, 0}, {true, false, 1}};
    for (const Case& c : cases) {
        mStore = ScriptedStore();
        mStore.mbPresent = c.present;
        mStore.mbStarts = c.starts;
        mpPlatform->StartExternalPlatforms();
        Frames(4);
        EXPECT_EQ(mStore.mLoads, 1);
        EXPECT_EQ(mStore.mUnloads, c.unloads);
        EXPECT_EQ(mStore.mCallbacks, 0);
        EXPECT_FALSE(SteamIsInitialized());
        EXPECT_TRUE(Logged("The store client is not present"));

        // Every store operation of the platform answers as without a store.
        mpPlatform->UnlockAchievement("Found the lantern");
        mpPlatform->SetStatInt("steps", 3);
        int32_t value = -1;
        EXPECT_FALSE(mpPlatform->GetStatInt("steps", &value));
        EXPECT_EQ(value, -1);
        EXPECT_TRUE(mStore.mAchievements.empty());
        EXPECT_EQ(mpPlatform->GetPlatformName(), "PC");
        EXPECT_EQ(mpPlatform->GetUserID(), "");

        // A new holder in the same process does not try again.
        SteamShutdown();
        mpPlatform->StartExternalPlatforms();
        Frames(2);
        EXPECT_EQ(mStore.mLoads, 1);
        SteamShutdown();
        SteamForgetLoadAttempt();
    }
}

TEST_F(SteamTest, AStartedStoreGetsTheCommentItsCallbacksAndThePlayersData) {
    mStore.mUserId = 76561197960287930ull;
    mpPlatform->StartExternalPlatforms();
    Frames(3);
    ASSERT_TRUE(SteamIsInitialized());
    EXPECT_EQ(mStore.mLoads, 1);
    EXPECT_EQ(mStore.mCallbacks, 3);
    EXPECT_EQ(mStore.mComment, CrashReports::GetDumpComment().c_str());
    EXPECT_EQ(mpPlatform->GetPlatformName(), "PC-steam");
    EXPECT_EQ(mpPlatform->GetUserID(), "76561197960287930");

    mpPlatform->SetStatInt("steps", 12);
    mpPlatform->SetStatFloat("distance", 2.5f);
    int32_t steps = 0;
    float distance = 0;
    EXPECT_TRUE(mpPlatform->GetStatInt("steps", &steps));
    EXPECT_TRUE(mpPlatform->GetStatFloat("distance", &distance));
    EXPECT_EQ(steps, 12);
    EXPECT_EQ(distance, 2.5f);
    EXPECT_FALSE(mpPlatform->GetStatInt("unknown", &steps));

    // An unlock is kept by the store on a later frame; a store that refuses is asked again. The achievement
    // shows as achieved once the store reports it kept.
    SteamRegisterAchievementName("Found the lantern");
    mStore.mbStoreAccepts = false;
    mpPlatform->UnlockAchievement("Found the lantern");
    EXPECT_FALSE(SteamIsAchievementAchieved("Found the lantern"));
    EXPECT_EQ(mStore.mStores, 0);
    Frames(2);
    EXPECT_EQ(mStore.mStores, 2);
    mStore.mbStoreAccepts = true;
    Frames(2);
    EXPECT_EQ(mStore.mStores, 3);
    EXPECT_TRUE(SteamIsAchievementAchieved("Found the lantern"));

    mpPlatform->ResetStatsAndAchievements(true);
    EXPECT_FALSE(SteamIsAchievementAchieved("Found the lantern"));
    EXPECT_TRUE(mStore.mInts.empty());

    // Presence keys and values are cut to what the store keeps.
    mpPlatform->SetRichPresence(String(std::string(80, 'k').c_str()), String(std::string(300, 'v').c_str()));
    ASSERT_EQ(mStore.mPresence.size(), 1u);
    EXPECT_EQ(mStore.mPresence.begin()->first.size(), 63u);
    EXPECT_EQ(mStore.mPresence.begin()->second.size(), 255u);

    // A crash is labelled with the build id.
    SteamWriteCrashDump(11);
    ASSERT_EQ(mStore.mDumps.size(), 1u);
    EXPECT_EQ(mStore.mDumps[0].first, 11u);
    EXPECT_EQ(mStore.mDumps[0].second, CrashReports::BuildIdFromRevision(CrashReports::GetSourceRevision()));

    SteamShutdown();
    EXPECT_EQ(mStore.mUnloads, 1);
    EXPECT_EQ(mpPlatform->GetPlatformName(), "PC");
    SteamWriteCrashDump(11);
    EXPECT_EQ(mStore.mDumps.size(), 1u);
}

TEST_F(SteamTest, TheStoreClientSurvivesARestart) {
    mpPlatform->StartExternalPlatforms();
    Frames(1);
    ASSERT_TRUE(SteamIsInitialized());
    // The engine restarts: the platform goes and comes back, the client stays and is not loaded again.
    GameEngine::RequestRestart();
    OxPlatform::Shutdown();
    EXPECT_TRUE(SteamIsInitialized());
    Platform_PC::Create();
    mpPlatform = OxPlatform::Get();
    mpPlatform->StartExternalPlatforms();
    GameEngine::CancelRestart();
    Frames(2);
    EXPECT_EQ(mStore.mLoads, 1);
    EXPECT_EQ(mStore.mUnloads, 0);
    EXPECT_EQ(mStore.mCallbacks, 3);
    EXPECT_EQ(mpPlatform->GetPlatformName(), "PC-steam");
}

TEST_F(SteamTest, WithoutItsStatisticsTheStoreRefusesStatisticsAndAchievements) {
    mStore.mbStatsArrive = false;
    mpPlatform->StartExternalPlatforms();
    Frames(1);
    ASSERT_TRUE(SteamIsInitialized());
    mpPlatform->UnlockAchievement("Found the lantern");
    mpPlatform->SetStatInt("steps", 1);
    EXPECT_TRUE(mStore.mAchievements.empty());
    EXPECT_TRUE(mStore.mInts.empty());
    Frames(1);
    EXPECT_EQ(mStore.mStores, 0);
}

// The manager over the scripted store, started and without its statistics until a test delivers them.
class AchievementManagerTest : public SteamTest {
protected:
    void SetUp() override {
        SteamTest::SetUp();
        mStore.mbStatsArrive = false;
        mpPlatform->StartExternalPlatforms();
        Frames(1);
        mpManager = SteamGetAchievementManager();
        ASSERT_NE(mpManager, nullptr);
    }
    void Deliver(StoreUserStatsReceived report) {
        mStore.QueueCallback(report);
        Frames(1);
    }
    void StatsArrive() { Deliver(StoreUserStatsReceived{mStore.mAppId, 1}); }
    // The table pushed for the names, as "name=achieved" texts in table order.
    std::vector<std::string> Table(std::vector<std::string> names) {
        DCArray<String> list;
        for (const std::string& name : names) list.Push(String(name.c_str()));
        lua_State* L = luaL_newstate();
        SteamPushAchievementTable(L, &list);
        std::vector<std::string> rows;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_getfield(L, -1, "id");
            lua_getfield(L, -2, "achieved");
            rows.push_back(std::string(lua_tostring(L, -4)) + "=" + (lua_toboolean(L, -1) ? "1" : "0") +
                           (std::string(lua_tostring(L, -2)) == lua_tostring(L, -4) ? "" : " wrong id"));
            lua_pop(L, 3);
        }
        lua_close(L);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    Steam::AchievementManager* mpManager = nullptr;
};

TEST_F(AchievementManagerTest, StatisticsAreReadyOnlyWithTheReportForThisGame) {
    EXPECT_EQ(mpManager->GetGameId(), 0x0AB123u);
    EXPECT_EQ(mStore.mRequests, 1);
    // Another game's report, or one that failed, changes nothing.
    Deliver(StoreUserStatsReceived{0x0AB124, 1});
    Deliver(StoreUserStatsReceived{mStore.mAppId, 2});
    EXPECT_FALSE(mpManager->IsStatsReady());
    // An unlock before the statistics fails and schedules no store.
    EXPECT_FALSE(SteamUnlockAchievement("Lit the lamp"));
    EXPECT_FALSE(mpManager->IsStorePending());
    Frames(2);
    EXPECT_EQ(mStore.mStores, 0);
    EXPECT_TRUE(mStore.mAchievements.empty());
    StatsArrive();
    EXPECT_TRUE(mpManager->IsStatsReady());
    // After it the next frame stores, again every frame until the store accepts.
    mStore.mbStoreAccepts = false;
    EXPECT_TRUE(SteamUnlockAchievement("Lit the lamp"));
    EXPECT_TRUE(mpManager->IsStorePending());
    Frames(3);
    EXPECT_EQ(mStore.mStores, 3);
    mStore.mbStoreAccepts = true;
    Frames(1);
    EXPECT_FALSE(mpManager->IsStorePending());
    Frames(2);
    EXPECT_EQ(mStore.mStores, 4);
}

TEST_F(AchievementManagerTest, StoredReportsReReadOrUnlockOnlyWhenTheyShould) {
    SteamRegisterAchievementName("Lit the lamp");
    SteamRegisterAchievementName("Found the key");
    StatsArrive();
    const int reads = mStore.mAchievementReads;
    EXPECT_EQ(reads, 2); // each tracked achievement is read once the statistics arrive
    // 1102 with result 1 does nothing; with 8 every achievement is read again; another game's is ignored.
    struct Case {
        uint64_t game;
        int32_t result;
        int rereads;
    } cases[] = {{0x0AB123, 1, 0}, {0x0AB123, 8, 2}, {0x0AB124, 8, 0}};
    for (const Case& c : cases) {
        const int before = mStore.mAchievementReads;
        mStore.QueueCallback(StoreUserStatsStored{c.game, c.result});
        Frames(1);
        EXPECT_EQ(mStore.mAchievementReads - before, c.rereads) << c.result;
    }
    // 1103 with a progress is no unlock; without one it is.
    StoreAchievementStored progress;
    progress.mGameId = mStore.mAppId;
    std::snprintf(progress.mName, sizeof progress.mName, "Found the key");
    progress.mCurrentProgress = 3;
    progress.mMaximumProgress = 10;
    mStore.QueueCallback(progress);
    Frames(1);
    EXPECT_FALSE(SteamIsAchievementAchieved("Found the key"));
    progress.mCurrentProgress = progress.mMaximumProgress = 0;
    mStore.QueueCallback(progress);
    Frames(1);
    EXPECT_TRUE(SteamIsAchievementAchieved("Found the key"));
}

TEST_F(AchievementManagerTest, NamesGivenBeforeTheStatisticsShowOnlyAfterThem) {
    mStore.mAchievements["Found the key"] = true;
    EXPECT_TRUE(Table({"Lit the lamp", "Found the key"}).empty());
    StatsArrive();
    EXPECT_EQ(Table({}), (std::vector<std::string>{"Found the key=1", "Lit the lamp=0"}));
    EXPECT_EQ(Table({"Opened the door"}),
              (std::vector<std::string>{"Found the key=1", "Lit the lamp=0", "Opened the door=0"}));
}

TEST_F(AchievementManagerTest, PresenceIsCutBetweenCharacters) {
    EXPECT_FALSE(SteamSetRichPresence("status", "waiting"));
    StatsArrive();
    // 300 bytes keep 255; a two-byte character across the limit is dropped whole.
    struct Case {
        std::string key;
        std::string value;
        size_t keyBytes;
        size_t valueBytes;
    } cases[] = {
        {"status", std::string(300, 'v'), 6, 255},
        {std::string(62, 'k') + "\xc3\xa9", std::string(254, 'v') + "\xc3\xa9x", 62, 254},
        {std::string(63, 'k'), std::string(255, 'v'), 63, 255},
    };
    for (const Case& c : cases) {
        mStore.mPresence.clear();
        EXPECT_TRUE(SteamSetRichPresence(String(c.key.c_str()), String(c.value.c_str())));
        ASSERT_EQ(mStore.mPresence.size(), 1u);
        EXPECT_EQ(mStore.mPresence.begin()->first.size(), c.keyBytes);
        EXPECT_EQ(mStore.mPresence.begin()->second.size(), c.valueBytes);
    }
}

TEST_F(AchievementManagerTest, TheOverlayOpensOnlyWhenReadyAndEnabled) {
    EXPECT_FALSE(SteamOpenAchievementsOverlay());
    EXPECT_FALSE(SteamOpenWebPageInOverlay("https://example.com/"));
    StatsArrive();
    EXPECT_TRUE(SteamOpenAchievementsOverlay());
    EXPECT_EQ(mStore.mOverlay, "Achievements");
    EXPECT_FALSE(SteamOpenWebPageInOverlay("https://example.com/"));
    mStore.mbOverlayEnabled = true;
    EXPECT_TRUE(SteamOpenWebPageInOverlay("https://example.com/"));
    EXPECT_EQ(mStore.mOverlay, "https://example.com/");
}

} // namespace

namespace {

// An achievement record is a described type: made, copied and destroyed through its description.
TEST(SteamAchievementType, IsDescribedWithTheEnginesLifetimeAndNoMembers) {
    MetaClassDescription* type = TypeDescriptionOf<Steam::Achievement>();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mTypeName, "Steam::Achievement");
    EXPECT_EQ(type->mpFirstMember, nullptr);
    const MetaLifetimeTable* lifetime = type->mpLifetime;
    ASSERT_TRUE(lifetime && lifetime->mNew && lifetime->mDelete && lifetime->mCopyConstruct && lifetime->mDestroy);
    const Steam::Achievement source{"ACH_LANTERN", true};
    alignas(Steam::Achievement) unsigned char storage[sizeof(Steam::Achievement)];
    lifetime->mCopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<Steam::Achievement*>(storage);
    EXPECT_EQ(copy->mName, "ACH_LANTERN");
    EXPECT_TRUE(copy->mbAchieved);
    lifetime->mDestroy(storage);
    auto* made = static_cast<Steam::Achievement*>(lifetime->mNew());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mName.empty());
    EXPECT_FALSE(made->mbAchieved);
    lifetime->mDelete(made);
}

} // namespace
