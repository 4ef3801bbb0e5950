#include "GameEngine/platform/Steam.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/platform/CrashHandler.h"
#include "Host/store/StoreClient.h"

#include <map>
#include <memory>
#include <string>

namespace {

// The statistics and achievements of a started client.
struct AchievementManager {
    bool mbStatsReceived = false;
    bool mbStorePending = false;
    std::map<std::string, bool> mKnown; // name -> achieved
};

struct SteamState {
    bool mbHolder = false;
    bool mbLoaded = false;
    bool mbInitialized = false;
    bool mbLoadAttempted = false; // once per process
    std::unique_ptr<AchievementManager> mpManager;
};

SteamState gSteam;

AchievementManager* ReadyManager() {
    return gSteam.mbInitialized && gSteam.mpManager && gSteam.mpManager->mbStatsReceived ? gSteam.mpManager.get()
                                                                                          : nullptr;
}

} // namespace

void SteamCreateHolder() { gSteam.mbHolder = true; }

void SteamUpdate() {
    if (!gSteam.mbHolder) return;
    if (!gSteam.mbLoadAttempted) {
        gSteam.mbLoadAttempted = true;
        StoreClient& client = StoreClient::Get();
        gSteam.mbLoaded = client.Load();
        if (!gSteam.mbLoaded || !client.Initialize()) {
            if (gSteam.mbLoaded) client.Unload();
            gSteam.mbLoaded = false;
            ConsoleMessage(1, nullptr, "The store client is not present: statistics and achievements are off");
        } else {
            gSteam.mbInitialized = true;
            gSteam.mpManager = std::make_unique<AchievementManager>();
            gSteam.mpManager->mbStatsReceived = client.RequestStats();
            String comment = CrashReports::GetDumpComment();
            if (comment.size() > 1023) comment.resize(1023);
            client.SetDumpComment(comment.c_str());
        }
    }
    if (gSteam.mbInitialized) {
        StoreClient::Get().RunCallbacks();
        SteamStoreStatsIfPending();
    }
}

void SteamShutdown() {
    if (!gSteam.mbHolder) return;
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
    if (!gSteam.mbHolder && !gSteam.mbInitialized) gSteam.mbLoadAttempted = false;
}

void SteamRegisterAchievementName(const String& name) {
    if (gSteam.mpManager) gSteam.mpManager->mKnown.emplace(name.c_str(), false);
}

bool SteamUnlockAchievement(const String& name) {
    AchievementManager* manager = ReadyManager();
    if (!manager || !StoreClient::Get().SetAchievement(name.c_str())) return false;
    manager->mKnown[name.c_str()] = true;
    manager->mbStorePending = true;
    return true;
}

bool SteamSetStatInt(const String& name, int32_t value) {
    return ReadyManager() && StoreClient::Get().SetStatInt(name.c_str(), value);
}

bool SteamSetStatFloat(const String& name, float value) {
    return ReadyManager() && StoreClient::Get().SetStatFloat(name.c_str(), value);
}

bool SteamGetStatInt(const String& name, int32_t* value) {
    int32_t read = 0;
    if (!value || !ReadyManager() || !StoreClient::Get().GetStatInt(name.c_str(), read)) return false;
    *value = read;
    return true;
}

bool SteamGetStatFloat(const String& name, float* value) {
    float read = 0;
    if (!value || !ReadyManager() || !StoreClient::Get().GetStatFloat(name.c_str(), read)) return false;
    *value = read;
    return true;
}

void SteamResetStatsAndAchievements(bool includeAchievements) {
    AchievementManager* manager = ReadyManager();
    if (!manager || !StoreClient::Get().ResetAllStats(includeAchievements) || !includeAchievements) return;
    for (auto& [name, achieved] : manager->mKnown) achieved = false;
}

bool SteamIsAchievementAchieved(const String& name) {
    AchievementManager* manager = ReadyManager();
    if (!manager) return false;
    const auto found = manager->mKnown.find(name.c_str());
    return found != manager->mKnown.end() && found->second;
}

bool SteamSetRichPresence(const String& key, const String& value) {
    if (!gSteam.mbInitialized || !gSteam.mpManager) return false;
    // The store keeps keys of up to 63 and values of up to 255 bytes.
    return StoreClient::Get().SetRichPresence(std::string(key.c_str()).substr(0, 63),
                                              std::string(value.c_str()).substr(0, 255));
}

uint64_t SteamGetUserID() { return gSteam.mbInitialized ? StoreClient::Get().GetUserId() : 0; }

void SteamStoreStatsIfPending() {
    AchievementManager* manager = ReadyManager();
    if (manager && manager->mbStorePending && StoreClient::Get().StoreStats()) manager->mbStorePending = false;
}

void SteamWriteCrashDump(uint32_t code) {
    if (!gSteam.mbInitialized) return;
    StoreClient::Get().WriteDump(code, CrashReports::BuildIdFromRevision(CrashReports::GetSourceRevision()));
}
