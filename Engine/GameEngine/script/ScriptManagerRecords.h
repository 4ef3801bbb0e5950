#pragma once

// The script manager's process-wide records, shared by its source files only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptSleepHandler.h"

#include <list>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

class MemoryPool;
class PropertySet;

// The pool of script-object records.
MemoryPool& ScriptObjectPool();

namespace ScriptManagerDetail {

struct Records {
    lua_State* mpState = nullptr;
    lua_State* mpCurrentState = nullptr;
    Ptr<ScriptObject> mpCurrentThread;

    int32_t mInternedKeys[ScriptManager::eKey_Count] = {};
    int32_t mMetatables[ScriptManager::eMeta_Count] = {};
    const void* mpVector3Metatable = nullptr;
    const void* mpSymbolMetatable = nullptr;

    std::vector<int32_t> mAgentSetupCallbacks;
    String mLastFileRun;

    String mPendingScript;
    bool mbPendingLoaded = false;
    String mPendingScriptRun;
    ScriptManager::eRunOutcome mPendingScriptOutcome = ScriptManager::eRun_None;
    bool mbSceneOpenedFromTool = false;
    bool mbCallsAsThreads = true;
    // Set while Shutdown ends the script objects and closes the state: no script thread starts then.
    bool mbShuttingDown = false;

    PropertySet* (*mpPreferencesSource)() = nullptr;
    const ScriptManager::PendingScriptHooks* mpPendingScriptHooks = nullptr;

    // Handlers whose threads stopped waiting before they were done.
    std::list<Ptr<ScriptSleepHandler>> mHandedOverHandlers;
};

Records& State();

// Registry references are kept only while they belong to the current state.
inline bool IsReference(int32_t reference) { return reference > 0; }

// Calls fn protected with the top `arguments` values as its arguments 1..n and `data` as a light userdata
// above them (fn pops it). Answers whether it ran without error; the arguments are consumed either way, the
// error value is dropped, and on success `results` values are left.
bool RunProtected(lua_State* L, lua_CFunction fn, void* data, int arguments = 0, int results = 0);

// While set (not 0), the script allocator refuses any block larger than this: Lua then reports a memory
// error. Set around the loading of a chunk.
void SetAllocationCap(size_t cap);

// The allocator's region and the collection records.
void EnsureSmallBlockRegion();
// Starts the collection clock on first use (the first collection step waits its interval from there).
void StartCollectionClock();

// What a container iterator userdata points to: the container's iteration state and the function that
// releases it. An engine-heap block.
struct ContainerIterationRecord {
    void* mpState = nullptr;
    void (*mpRelease)(void* state) = nullptr;
};

// The property-set, agent and container metamethods of the metatable on the top of the stack.
void InstallTableMetamethods(lua_State* L, ScriptManager::Metatable which);

// The garbage-collected object metatable's finaliser and the container iterator's. Each is a closure over its
// metatable and takes only userdata that wear it.
int DetachedObjectGc(lua_State* L);
int ContainerIteratorGc(lua_State* L);

// The "load" (and "loadstring") of scripts: the standard load, its upvalue, with the mode always "t".
int LoadTextOnly(lua_State* L);

// Vector3 and Symbol metamethods, installed by Initialize.
void InstallVector3Metamethods(lua_State* L);
void InstallSymbolMetamethods(lua_State* L);

// Turns a load's syntax error "<short source of path>:<line>: <message>" on top of the stack into a rich
// error object; any other value stays.
void MakeRichLoadError(lua_State* L, const char* path);

// Walks a deciphered binary chunk as Lua's loader will, without allocating; false with the reason ("truncated",
// "bad header in", ...) when a count does not fit the bytes or would be misused by the loader.
bool CheckChunkLayout(const uint8_t* bytes, size_t size, const char*& why);

// Console message on "ScriptError" at level 0.
void ScriptErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ScriptManagerDetail
