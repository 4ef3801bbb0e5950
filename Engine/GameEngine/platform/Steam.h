#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "Host/store/StoreClient.h"

#include <cstdint>
#include <map>

struct lua_State;

namespace Steam {

// One achievement the manager tracks: its API name and whether the store has it achieved.
struct Achievement {
    String mName;
    bool mbAchieved = false;
};

// Keeps the player's achievements in step with the store's user statistics. Statistics become ready only
// with the store's statistics-received report for this game; until then every store operation answers false
// and does nothing, while names may still be tracked. An unlock marks a store as pending; the per-frame step
// asks the store to keep the statistics until it accepts. Main thread only: reports arrive inside the
// client's RunCallbacks.
class AchievementManager final : public StoreCallbackListener {
public:
    static constexpr int32_t kResultOK = 1;
    static constexpr int32_t kResultInvalidParam = 8;
    static constexpr size_t kPresenceKeyBytes = 63;
    static constexpr size_t kPresenceValueBytes = 255;

    // Listens to the client in use and asks it for the current statistics when the user is logged on.
    AchievementManager();
    ~AchievementManager() override;
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    bool UnlockAchievement(const String& name);
    void StorePendingStats() {
        if (mbStorePending) mbStorePending = !StoreClient::Get().StoreStats();
    }
    bool SetStatInt(const String& name, int32_t value);
    bool SetStatFloat(const String& name, float value);
    bool GetStatInt(const String& name, int32_t& value);
    bool GetStatFloat(const String& name, float& value);
    bool ResetStatsAndAchievements(bool includeAchievements);
    Achievement& TrackAchievement(const String& name);
    // Tracks the names, in order, then pushes the achievement table: empty before the statistics are ready,
    // else name -> {id = name, achieved = boolean} for every tracked achievement.
    void GetAchievementTable(const DCArray<String>* names, lua_State* L);
    void PushAchievementTable(lua_State* L) const;
    bool SetRichPresence(const String& key, const String& value);
    bool OpenAchievementsOverlay();
    bool OpenWebPageInOverlay(const String& url);
    bool RequestStats();
    void RefreshAchievement(Achievement& achievement);

    void OnUserStatsReceived(const StoreUserStatsReceived& report) override;
    void OnUserStatsStored(const StoreUserStatsStored& report) override;
    void OnAchievementStored(const StoreAchievementStored& report) override;

    uint64_t GetGameId() const { return mGameId; }
    bool IsStatsReady() const { return mbStatsReady; }
    bool IsStorePending() const { return mbStorePending; }
    const std::map<String, Achievement>& GetAchievements() const { return mAchievements; }

    // The store's user id when a user is logged on, else 0; no manager needed.
    static uint64_t GetSteamID();

private:
    uint64_t mGameId = 0;
    std::map<String, Achievement> mAchievements;
    bool mbStatsReady = false;
    bool mbStorePending = false;
};

} // namespace Steam

// Described with the engine's lifetime (new, delete, copy, destroy) and no members: nothing streams it.
template <>
struct MetaTypeName<Steam::Achievement> {
    static constexpr auto kName = MetaName("Steam::Achievement");
};
template <>
struct MetaTypeSetUp<Steam::Achievement> {
    static void Describe(MetaTypeBuilder<Steam::Achievement>& b);
};

// The store client's start-up and per-frame step, over the store layer (Host/store).
//
// The platform's StartExternalPlatforms makes the holder, which allows the client to start; on the next frame
// SteamUpdate loads and starts it, once per process: a client that is not present, or does not start, stays
// off for the rest of the run. A started client gets the achievement manager, the build's dump comment, and
// then its callbacks and the pending statistics store step every frame. It survives engine restarts:
// SteamShutdown, which the platform calls only when the engine is not restarting, lets go of it.
//
// Main thread only.

void SteamCreateHolder();
void SteamUpdate();
void SteamShutdown();

bool SteamHasHolder();
bool SteamIsInitialized();
bool SteamWasLoadAttempted();
// Forgets the one load attempt of the process, for a process that runs the engine anew (tests).
void SteamForgetLoadAttempt();

// The achievement manager's operations. They answer false (and do nothing) while the client is off or its
// statistics have not arrived.
// The achievement manager of a started client, or null.
Steam::AchievementManager* SteamGetAchievementManager();
void SteamRegisterAchievementName(const String& name);
// Tracks the names (null: none) and pushes the achievement table; an empty table without a manager.
void SteamPushAchievementTable(lua_State* L, const DCArray<String>* names = nullptr);
bool SteamOpenAchievementsOverlay();
// True when the overlay took the address; else the caller opens it itself.
bool SteamOpenWebPageInOverlay(const String& url);
bool SteamUnlockAchievement(const String& name);
bool SteamSetStatInt(const String& name, int32_t value);
bool SteamSetStatFloat(const String& name, float value);
bool SteamGetStatInt(const String& name, int32_t* value);
bool SteamGetStatFloat(const String& name, float* value);
void SteamResetStatsAndAchievements(bool includeAchievements);
// Whether an achievement of the known names is achieved; false when unknown or off.
bool SteamIsAchievementAchieved(const String& name);
bool SteamSetRichPresence(const String& key, const String& value);
// The logged-on user's id; 0 while off or without a user.
uint64_t SteamGetUserID();
// Asks the store to keep the statistics while an unlock is waiting to be kept; called every frame.
void SteamStoreStatsIfPending();
// Labels a crash for the store's own report; called by the crash handler when the client runs.
void SteamWriteCrashDump(uint32_t code);
