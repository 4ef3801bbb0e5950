// The script functions of the cloud sync manager: sync the user's files and content, mount content, cancel,
// and ask for the patch folder, a location's local size, or its erasure.

#include "GameEngine/core/Console.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/script/LuaCallback.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <atomic>
#include <mutex>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace ScriptCloudFunctionsDetail {

using Location = UserSpaceLocations::CloudLocation;

// Set by NetworkAPICloudCancelAll on the main thread, read by transfers on the "HTTP" pool.
std::atomic<bool> gbCancelAll{false};

// What a content sync shares with the script thread that reports its progress. Two users hold it, the sync
// and the thread; the last to let go frees it.
struct CloudSyncProgress {
    std::mutex mLock;
    String mFunctionName;
    uint64_t mBytesDone = 0;
    uint64_t mBytesTotal = 0;
    bool mbFinished = false;
    std::atomic<int32_t> mUsers{2};

    void Release() {
        if (mUsers.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

// The text of a value on the stack, read from a copy: reading a number key as text in place would turn it into
// a string and break the table walk.
String TextOfCopy(lua_State* L, int index) {
    lua_pushvalue(L, index);
    const String text = ScriptManager::GetTextArgument(L, lua_gettop(L));
    lua_pop(L, 1);
    return text;
}

// The end of a sync for a script: (false, why) or (result, ""). Main thread; runs once per started sync.
void OnSynced(Location* location, const String& error, bool result, void* userData) {
    auto* callback = static_cast<String*>(userData);
    // The name is ours alone from now on: the location must not hand it out again.
    if (location && location->mpCompletionUserData == userData) {
        location->mCompletionFn = nullptr;
        location->mpCompletionUserData = nullptr;
    }
    if (!callback) return;
    if (!callback->empty()) {
        auto* call = new QueuedScriptCallback(*callback);
        const bool ok = error.empty() && result;
        const String none;
        call->AddArgument(&ok, TypeDescriptionOf<bool>());
        call->AddArgument(error.empty() ? &none : &error, TypeDescriptionOf<String>());
        QueueLuaCallback(call);
    }
    delete callback;
}

// Told of the transfers' progress (on the "HTTP" pool) and of their end (main thread); true stops them.
bool OnProgress(Location* location, bool finished, int64_t done, int64_t total, void* userData) {
    auto* progress = static_cast<CloudSyncProgress*>(userData);
    if (progress) {
        {
            std::lock_guard<std::mutex> hold(progress->mLock);
            progress->mBytesDone = done < 0 ? 0 : uint64_t(done);
            progress->mBytesTotal = total < 0 ? 0 : uint64_t(total);
            progress->mbFinished = finished;
        }
        if (finished) {
            if (location && location->mpProgressUserData == userData) {
                location->mProgressFn = nullptr;
                location->mpProgressUserData = nullptr;
            }
            progress->Release();
        }
    }
    return gbCancelAll.load(std::memory_order_acquire);
}

// The progress thread: once a frame it calls the script's function with (fraction, done, total) while the
// total is known, and ends once the sync has finished.
int ReportProgress(lua_State* L) {
    auto* progress = static_cast<CloudSyncProgress*>(lua_touserdata(L, 1));
    lua_settop(L, 1);
    if (!progress) return 0;
    String name;
    uint64_t done = 0, total = 0;
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(progress->mLock);
        name = progress->mFunctionName;
        done = progress->mBytesDone;
        total = progress->mBytesTotal;
        finished = progress->mbFinished;
    }
    if (!name.empty() && total != 0) {
        lua_getglobal(L, name.c_str());
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            ConsoleMessage(0, "ScriptError", "The progress function %s is not a function", name.c_str());
            lua_pop(L, 1);
        } else {
            lua_pushnumber(L, double(done) / double(total));
            lua_pushnumber(L, double(done));
            lua_pushnumber(L, double(total));
            ScriptManager::StartThread(L, lua_gettop(L) - 3, 0);
            lua_settop(L, 1);
        }
    }
    if (finished) {
        progress->Release();
        return 0;
    }
    return lua_yieldk(L, 0, 0, &ReportProgress);
}

int StartProgressThread(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return lua_yieldk(L, 0, 0, &ReportProgress);
}

int NetworkAPICloudSyncUserData(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    std::vector<String> files;
    if (count >= 2 && lua_istable(L, 2) && lua_checkstack(L, 4)) {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            files.push_back(TextOfCopy(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
    }
    const String callback = count >= 3 ? ScriptManager::GetTextArgument(L, 3) : String();
    lua_settop(L, 0);
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    if (!manager) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // A known location keeps the files it was made with (one rebuilt without them takes the game's again).
    if (!manager->HasLocation(name)) manager->AddLocation(name, Location::eUserDataStore, files);
    else manager->AdoptPatterns(name, files);
    gbCancelAll.store(false, std::memory_order_release);
    auto* copy = new String(callback);
    const bool started = manager->StartSync(name, &OnSynced, copy, nullptr, nullptr);
    if (!started) delete copy;
    lua_pushboolean(L, started);
    return 1;
}

int NetworkAPICloudSyncContent(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    const bool patch = lua_toboolean(L, 2) != 0;
    const String callback = ScriptManager::GetTextArgument(L, 3);
    const String progressName = count >= 4 ? ScriptManager::GetTextArgument(L, 4) : String();
    lua_settop(L, 0);
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    if (!manager) {
        lua_pushboolean(L, 0);
        return 1;
    }
    CloudSyncProgress* progress = nullptr;
    if (!progressName.empty()) {
        progress = new CloudSyncProgress;
        progress->mFunctionName = progressName;
        lua_pushlightuserdata(L, progress);
        lua_pushcclosure(L, &StartProgressThread, 1);
        if (!ScriptManager::StartThread(L, 1, 0)) progress->Release(); // the thread never took its share
        lua_settop(L, 0);
    }
    if (!manager->HasLocation(name))
        manager->AddLocation(name, patch ? Location::eContentPatch : Location::eContentDlc, {});
    gbCancelAll.store(false, std::memory_order_release);
    auto* copy = new String(callback);
    const bool started = manager->StartSync(name, &OnSynced, copy, progress ? &OnProgress : nullptr, progress);
    if (!started) {
        delete copy;
        // The thread ends at its next step; the sync's share goes now.
        if (progress) OnProgress(nullptr, true, 0, 0, progress);
    }
    lua_pushboolean(L, started);
    return 1;
}

// Newly mounted content may bring the configuration scripts of its folders, and master sound banks.
void InjectMounted() {
    if (ResourceFramer::Exists()) ResourceFramer::InjectLocation();
    if (SoundSystem* sound = GetSoundSystem()) sound->ReloadMasterBanks();
}

int NetworkAPICloudMountContent(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get()) manager->MountLocation(name);
    InjectMounted();
    return 0;
}

int NetworkAPICloudMountAllContent(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get()) manager->MountAllLocations();
    InjectMounted();
    return 0;
}

int NetworkAPICloudCancelAll(lua_State* L) {
    lua_settop(L, 0);
    gbCancelAll.store(true, std::memory_order_release);
    return 0;
}

int NetworkAPICloudGetPatchPath(lua_State* L) {
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    const String path = manager ? manager->GetPatchPath() : String();
    if (path.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int NetworkAPICloudCheckLocalSize(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    // Sizes beyond 2^24 stay exact as doubles.
    lua_pushnumber(L, manager ? double(manager->GetLocalSize(name)) : 0.0);
    return 1;
}

int NetworkCloudErase(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get()) manager->Erase(name);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"NetworkAPICloudSyncUserData", &NetworkAPICloudSyncUserData, "st|s", ScriptEmptyAnswer::eFalse},
    {"NetworkAPICloudSyncContent", &NetworkAPICloudSyncContent, "sbs|s", ScriptEmptyAnswer::eFalse},
    {"NetworkAPICloudMountContent", &NetworkAPICloudMountContent, "s", ScriptEmptyAnswer::eNothing},
    {"NetworkAPICloudMountAllContent", &NetworkAPICloudMountAllContent, "", ScriptEmptyAnswer::eNothing},
    {"NetworkAPICloudCancelAll", &NetworkAPICloudCancelAll, "", ScriptEmptyAnswer::eNothing},
    {"NetworkAPICloudGetPatchPath", &NetworkAPICloudGetPatchPath, "|*", ScriptEmptyAnswer::eNil},
    {"NetworkAPICloudCheckLocalSize", &NetworkAPICloudCheckLocalSize, "s", ScriptEmptyAnswer::eZero},
    {"NetworkCloudErase", &NetworkCloudErase, "s", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptCloudFunctionsDetail

const ScriptFunctionList gScriptCloudFunctions = {nullptr, ScriptCloudFunctionsDetail::kEntries};
