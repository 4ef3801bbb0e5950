#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// What the store reports back about statistics and achievements. A backend queues them as they arrive; the
// client's RunCallbacks hands them to the listener on the main thread.
struct StoreUserStatsReceived { // the store's callback 1101
    uint64_t mGameId = 0;
    int32_t mResult = 0;
};
struct StoreUserStatsStored { // 1102
    uint64_t mGameId = 0;
    int32_t mResult = 0;
};
struct StoreAchievementStored { // 1103
    uint64_t mGameId = 0;
    bool mbGroupAchievement = false;
    char mName[128] = {};
    uint32_t mCurrentProgress = 0;
    uint32_t mMaximumProgress = 0;
};

class StoreCallbackListener {
public:
    virtual ~StoreCallbackListener() = default;
    virtual void OnUserStatsReceived(const StoreUserStatsReceived& report) = 0;
    virtual void OnUserStatsStored(const StoreUserStatsStored& report) = 0;
    virtual void OnAchievementStored(const StoreAchievementStored& report) = 0;
};

// The store client: the library of the store the game was bought from, which keeps the player's statistics,
// achievements and presence, and can label and send crash dumps. No such library exists on this host; the
// engine talks to it through this layer. The default backend answers that the library is not present, as a
// store client that fails to load does; tests install a scripted backend.
class StoreClient {
public:
    virtual ~StoreClient() = default;

    // Loads the library; false when it is not present.
    virtual bool Load() { return false; }
    virtual void Unload() {}
    // Starts the client once loaded; false when the store is not running.
    virtual bool Initialize() { return false; }
    // Hands the queued reports, in the order they came, to the listener (none: they are dropped).
    virtual void RunCallbacks() { DeliverQueuedCallbacks(); }
    virtual void SetDumpComment(const std::string& comment) { (void)comment; }
    virtual void WriteDump(uint32_t code, uint32_t buildId) { (void)code, (void)buildId; }

    virtual bool SetStatInt(const std::string& name, int32_t value) { (void)name, (void)value; return false; }
    virtual bool SetStatFloat(const std::string& name, float value) { (void)name, (void)value; return false; }
    virtual bool GetStatInt(const std::string& name, int32_t& value) { (void)name, (void)value; return false; }
    virtual bool GetStatFloat(const std::string& name, float& value) { (void)name, (void)value; return false; }
    virtual bool SetAchievement(const std::string& name) { (void)name; return false; }
    virtual bool GetAchievement(const std::string& name, bool& achieved) { (void)name, (void)achieved; return false; }
    virtual bool ClearAchievement(const std::string& name) { (void)name; return false; }
    virtual bool ResetAllStats(bool includeAchievements) { (void)includeAchievements; return false; }
    // Asks the store to keep the statistics; false while it cannot (then it is asked again later).
    virtual bool StoreStats() { return false; }
    virtual bool SetRichPresence(const std::string& key, const std::string& value) { (void)key, (void)value; return false; }
    // The logged-on user's id; 0 without one.
    virtual uint64_t GetUserId() { return 0; }
    virtual uint32_t GetAppId() { return 0; }
    virtual bool IsLoggedOn() { return false; }
    // Asks for the user's current statistics; they arrive as a statistics-received report.
    virtual bool RequestCurrentStats() { return false; }
    virtual bool IsOverlayEnabled() { return false; }
    virtual void ActivateOverlay(const std::string& page) { (void)page; }
    virtual void ActivateOverlayToWebPage(const std::string& url) { (void)url; }

    // The reports' listener (the achievement manager); null drops them.
    void SetListener(StoreCallbackListener* listener) { mpListener = listener; }
    StoreCallbackListener* GetListener() const { return mpListener; }
    // What a backend does as reports arrive.
    void QueueCallback(const StoreUserStatsReceived& report) { mQueued.emplace_back(report); }
    void QueueCallback(const StoreUserStatsStored& report) { mQueued.emplace_back(report); }
    void QueueCallback(const StoreAchievementStored& report) { mQueued.emplace_back(report); }
    void DeliverQueuedCallbacks();

    // The backend in use: the one installed last, else the default that is not present. Main thread only.
    static StoreClient& Get();
    // Installs a backend (null: the default again); the caller keeps it alive while installed.
    static void Install(StoreClient* client);

private:
    using Queued = std::variant<StoreUserStatsReceived, StoreUserStatsStored, StoreAchievementStored>;
    StoreCallbackListener* mpListener = nullptr;
    std::vector<Queued> mQueued;
};
