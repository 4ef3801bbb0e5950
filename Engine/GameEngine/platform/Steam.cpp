/*
 * Joins the engine to the store client in two layers. The free functions share one process-wide
 * state and pass store calls on only while a client runs; the manager behind them also waits for
 * the statistics to arrive. SteamUpdate drives both: running the client's callbacks brings store
 * reports back into the manager, which is the client's listener, and these refresh the tracked
 * achievements that scripts read as a Lua table. That map mirrors the store, so requesting an
 * unlock does not change it; reports, reads and resets do. The order is holder, updates, shutdown.
 */
#include "GameEngine/platform/Steam.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/platform/CrashHandler.h"
#include "Host/store/StoreClient.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

extern "C" {
#include <lua.h>
}

namespace Steam {

// Registers as listener and sets mGameId before asking for statistics, because OnUserStatsReceived
// drops a report whose game id differs from mGameId.
AchievementManager::AchievementManager() {
    StoreClient& client = StoreClient::Get();
    client.SetListener(this);
    // Keeps the low 24 bits: 0x01000005 would become 5.
    mGameId = client.GetAppId() & 0xFFFFFFu;
    RequestStats();
}

AchievementManager::~AchievementManager() {
    mAchievements.clear();
    StoreClient& client = StoreClient::Get();
    // Clears the listener only if it is still this object, so a listener set later by someone else
    // stays in place.
    if (client.GetListener() == this) client.SetListener(nullptr);
}

// True means the request was passed on, not that the store has kept it. The tracked entry turns
// achieved later, through OnAchievementStored or a refresh.
bool AchievementManager::UnlockAchievement(const String& name) {
    if (!mbStatsReady) return false;
    StoreClient::Get().SetAchievement(name.c_str());
    mbStorePending = true;
    return true;
}

// Leaves mbStorePending alone; only an unlock sets it.
bool AchievementManager::SetStatInt(const String& name, int32_t value) {
    return mbStatsReady && StoreClient::Get().SetStatInt(name.c_str(), value);
}

bool AchievementManager::SetStatFloat(const String& name, float value) {
    return mbStatsReady && StoreClient::Get().SetStatFloat(name.c_str(), value);
}

bool AchievementManager::GetStatInt(const String& name, int32_t& value) {
    return mbStatsReady && StoreClient::Get().GetStatInt(name.c_str(), value);
}

bool AchievementManager::GetStatFloat(const String& name, float& value) {
    return mbStatsReady && StoreClient::Get().GetStatFloat(name.c_str(), value);
}

bool AchievementManager::ResetStatsAndAchievements(bool includeAchievements) {
    if (!mbStatsReady || !StoreClient::Get().ResetAllStats(includeAchievements)) return false;
    // Entries are marked unachieved rather than erased, so the names stay tracked and still appear
    // in the Lua table.
    if (includeAchievements)
        for (auto& [name, achievement] : mAchievements) achievement.mbAchieved = false;
    return true;
}

// The returned reference stays valid while other names are added, since std::map does not move its
// nodes. A name tracked before the statistics are ready reads as unachieved until
// OnUserStatsReceived refreshes it.
Achievement& AchievementManager::TrackAchievement(const String& name) {
    auto found = mAchievements.find(name);
    if (found != mAchievements.end()) return found->second;
    Achievement& achievement = mAchievements[name];
    // Must precede the refresh, which asks the store by mName.
    achievement.mName = name;
    if (mbStatsReady) RefreshAchievement(achievement);
    return achievement;
}

void AchievementManager::GetAchievementTable(const DCArray<String>* names, lua_State* L) {
    if (names)
        for (const String& name : *names) TrackAchievement(name);
    PushAchievementTable(L);
}

void AchievementManager::PushAchievementTable(lua_State* L) const {
    if (!mbStatsReady) {
        lua_createtable(L, 0, 0);
        return;
    }
    // The count is only a size hint to Lua; capping it at 2^24 (16777216) keeps the cast to int in
    // range.
    lua_createtable(L, 0, static_cast<int>(std::min<size_t>(mAchievements.size(), 1u << 24)));
    for (const auto& [name, achievement] : mAchievements) {
        lua_pushlstring(L, name.c_str(), name.size());
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, name.c_str(), name.size());
        lua_setfield(L, -2, "id");
        lua_pushboolean(L, achievement.mbAchieved);
        lua_setfield(L, -2, "achieved");
        // Here the outer table is at -3, the name at -2 and the inner table at -1. The call pops
        // the last two, so each round ends with just the outer table on top.
        lua_rawset(L, -3);
    }
}

// Key and value are cut separately, so a 300-byte value is shortened to at most 255 bytes instead
// of being refused.
bool AchievementManager::SetRichPresence(const String& key, const String& value) {
    if (!mbStatsReady) return false;
    const String cutKey = CutUtf8(key, kPresenceKeyBytes);
    const String cutValue = CutUtf8(value, kPresenceValueBytes);
    return StoreClient::Get().SetRichPresence(std::string(cutKey.c_str(), cutKey.size()),
                                              std::string(cutValue.c_str(), cutValue.size()));
}

bool AchievementManager::OpenAchievementsOverlay() {
    if (!mbStatsReady) return false;
    StoreClient::Get().ActivateOverlay("Achievements");
    return true;
}

bool AchievementManager::OpenWebPageInOverlay(const String& url) {
    StoreClient& client = StoreClient::Get();
    // Overlay availability is checked first because a true result tells the caller not to open the
    // address itself.
    if (!mbStatsReady || !client.IsOverlayEnabled()) return false;
    client.ActivateOverlayToWebPage(url.c_str());
    return true;
}

// True only says that the request went out; readiness comes later, with OnUserStatsReceived.
bool AchievementManager::RequestStats() {
    StoreClient& client = StoreClient::Get();
    return client.IsLoggedOn() && client.RequestCurrentStats();
}

// When the store cannot answer, the last known state is kept rather than reset to false.
void AchievementManager::RefreshAchievement(Achievement& achievement) {
    bool achieved = false;
    if (StoreClient::Get().GetAchievement(achievement.mName.c_str(), achieved)) achievement.mbAchieved = achieved;
}

uint64_t AchievementManager::GetSteamID() {
    StoreClient& client = StoreClient::Get();
    return client.IsLoggedOn() ? client.GetUserId() : 0;
}

// Reports for another game or with a failure result change nothing. Once set, mbStatsReady stays
// true for the manager's life, and the loop catches up on names tracked before that.
void AchievementManager::OnUserStatsReceived(const StoreUserStatsReceived& report) {
    if (report.mGameId != mGameId || report.mResult != kResultOK) return;
    mbStatsReady = true;
    for (auto& [name, achievement] : mAchievements) RefreshAchievement(achievement);
}

// Hands the receive handler a report built to pass both of its checks, so the refresh runs at once
// without a new request to the store.
void AchievementManager::OnUserStatsStored(const StoreUserStatsStored& report) {
    // The store reverted a statistic that broke a constraint: what it holds now is read again.
    if (report.mGameId == mGameId && report.mResult == kResultInvalidParam)
        OnUserStatsReceived(StoreUserStatsReceived{mGameId, kResultOK});
}

// A report of 3 out of 10 is ignored, while 0 out of 0 counts as an unlock. An unlocked name not
// tracked so far is added to the map.
void AchievementManager::OnAchievementStored(const StoreAchievementStored& report) {
    // Progress notices carry a progress; an unlock has none.
    if (report.mGameId != mGameId || report.mCurrentProgress != 0 || report.mMaximumProgress != 0) return;
    // The length is bounded by the array's size, so a name that fills it without a terminator is
    // not read past its end.
    const size_t length = strnlen(report.mName, sizeof report.mName);
    TrackAchievement(String(std::string(report.mName, length))).mbAchieved = true;
}

} // namespace Steam

void MetaTypeSetUp<Steam::Achievement>::Describe(MetaTypeBuilder<Steam::Achievement>&) {}

namespace {

struct SteamState {
    bool mbHolder = false;
    bool mbLoaded = false;
    bool mbInitialized = false;
    bool mbLoadAttempted = false; // once per process
    std::unique_ptr<Steam::AchievementManager> mpManager;
};

SteamState gSteam;

// Null unless the client has started, which lets the functions below test one pointer instead of
// the separate flags.
Steam::AchievementManager* Manager() { return gSteam.mbInitialized ? gSteam.mpManager.get() : nullptr; }

} // namespace

void SteamCreateHolder() { gSteam.mbHolder = true; }

void SteamUpdate() {
    if (!gSteam.mbHolder) return;
    if (!gSteam.mbLoadAttempted) {
        // Set before the attempt, so a failed load or start is not repeated every frame.
        gSteam.mbLoadAttempted = true;
        StoreClient& client = StoreClient::Get();
        gSteam.mbLoaded = client.Load();
        if (!gSteam.mbLoaded || !client.Initialize()) {
            // A client that loaded but did not initialize is unloaded again, leaving the same
            // state as one that was absent.
            if (gSteam.mbLoaded) client.Unload();
            gSteam.mbLoaded = false;
            ConsoleMessage(1, nullptr, "The store client is not present: statistics and achievements are off");
        } else {
            gSteam.mbInitialized = true;
            // Created only after Initialize succeeded, as its constructor already talks to the
            // client.
            gSteam.mpManager = std::make_unique<Steam::AchievementManager>();
            String comment = CrashReports::GetDumpComment();
            // A comment of 1500 bytes, for example, is passed on as its first 1023.
            if (comment.size() > 1023) comment.resize(1023);
            client.SetDumpComment(comment.c_str());
        }
    }
    if (gSteam.mbInitialized) {
        // Callbacks run before the store step, so an unlock requested during a callback is stored
        // in the same frame.
        StoreClient::Get().RunCallbacks();
        SteamStoreStatsIfPending();
    }
}

void SteamShutdown() {
    if (!gSteam.mbHolder) return;
    // The manager goes before the client is unloaded, because its destructor still calls the
    // client. mbLoadAttempted is kept, so a new holder alone does not start the client again.
    gSteam.mpManager.reset();
    if (gSteam.mbInitialized) {
        gSteam.mbInitialized = false;
        StoreClient::Get().Unload();
        gSteam.mbLoaded = false;
    }
    gSteam.mbHolder = false;
}

bool SteamHasHolder() { return gSteam.mbHolder; }
bool SteamIsInitialized() { return gSteam.mbInitialized; }
bool SteamWasLoadAttempted() { return gSteam.mbLoadAttempted; }
void SteamForgetLoadAttempt() {
    // Refused while a holder or a started client exists, so SteamUpdate cannot load a second time
    // over a running client.
    if (!gSteam.mbHolder && !gSteam.mbInitialized) gSteam.mbLoadAttempted = false;
}

Steam::AchievementManager* SteamGetAchievementManager() { return Manager(); }

void SteamRegisterAchievementName(const String& name) {
    if (Steam::AchievementManager* manager = Manager()) manager->TrackAchievement(name);
}

void SteamPushAchievementTable(lua_State* L, const DCArray<String>* names) {
    if (Steam::AchievementManager* manager = Manager())
        manager->GetAchievementTable(names, L);
    else
        lua_createtable(L, 0, 0);
}

bool SteamOpenAchievementsOverlay() {
    Steam::AchievementManager* manager = Manager();
    return manager && manager->OpenAchievementsOverlay();
}

bool SteamOpenWebPageInOverlay(const String& url) {
    Steam::AchievementManager* manager = Manager();
    return manager && manager->OpenWebPageInOverlay(url);
}

bool SteamUnlockAchievement(const String& name) {
    Steam::AchievementManager* manager = Manager();
    return manager && manager->UnlockAchievement(name);
}

bool SteamSetStatInt(const String& name, int32_t value) {
    Steam::AchievementManager* manager = Manager();
    return manager && manager->SetStatInt(name, value);
}

bool SteamSetStatFloat(const String& name, float value) {
    Steam::AchievementManager* manager = Manager();
    return manager && manager->SetStatFloat(name, value);
}

// Reads into a local first, so the caller's value is untouched when the result is false; a null
// pointer also gives false.
bool SteamGetStatInt(const String& name, int32_t* value) {
    Steam::AchievementManager* manager = Manager();
    int32_t read = 0;
    if (!value || !manager || !manager->GetStatInt(name, read)) return false;
    *value = read;
    return true;
}

bool SteamGetStatFloat(const String& name, float* value) {
    Steam::AchievementManager* manager = Manager();
    float read = 0;
    if (!value || !manager || !manager->GetStatFloat(name, read)) return false;
    *value = read;
    return true;
}

void SteamResetStatsAndAchievements(bool includeAchievements) {
    if (Steam::AchievementManager* manager = Manager()) manager->ResetStatsAndAchievements(includeAchievements);
}

bool SteamIsAchievementAchieved(const String& name) {
    Steam::AchievementManager* manager = Manager();
    if (!manager || !manager->IsStatsReady()) return false;
    // Looks the name up without tracking it, so a query never adds entries.
    const auto found = manager->GetAchievements().find(name);
    return found != manager->GetAchievements().end() && found->second.mbAchieved;
}

bool SteamSetRichPresence(const String& key, const String& value) {
    Steam::AchievementManager* manager = Manager();
    return manager && manager->SetRichPresence(key, value);
}

uint64_t SteamGetUserID() { return gSteam.mbInitialized ? Steam::AchievementManager::GetSteamID() : 0; }

void SteamStoreStatsIfPending() {
    if (Steam::AchievementManager* manager = Manager()) manager->StorePendingStats();
}

// Tests the flag rather than the manager, since only the client is needed here. The dump is
// labelled with a build id derived from the source revision.
void SteamWriteCrashDump(uint32_t code) {
    if (!gSteam.mbInitialized) return;
    StoreClient::Get().WriteDump(code, CrashReports::BuildIdFromRevision(CrashReports::GetSourceRevision()));
}
