#pragma once

#include <cstdint>
#include <string>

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
    virtual void RunCallbacks() {}
    virtual void SetDumpComment(const std::string& comment) { (void)comment; }
    virtual void WriteDump(uint32_t code, uint32_t buildId) { (void)code, (void)buildId; }

    virtual bool RequestStats() { return false; }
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

    // The backend in use: the one installed last, else the default that is not present. Main thread only.
    static StoreClient& Get();
    // Installs a backend (null: the default again); the caller keeps it alive while installed.
    static void Install(StoreClient* client);
};
