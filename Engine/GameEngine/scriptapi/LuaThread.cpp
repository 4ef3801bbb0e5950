// Script functions over script threads: starting them, finding the current one, sleeping, waking, killing
// and asking about their state. The functions only change a thread's record; the script manager's frame
// update decides what each state means for the next frame.

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ThreadData.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaThreadDetail {

// The thread a script object stands for, or null.
ScriptObject* AsThread(const Ptr<ScriptObject>& object) {
    return object && object->GetKind() == ScriptObject::eKind_Thread && object->GetThreadData() ? object.Get()
                                                                                                 : nullptr;
}

// The running script thread when the calling code runs on its coroutine (a coroutine of Lua's own cannot be
// put to sleep as a script thread); null otherwise.
ScriptObject* CallingThread(lua_State* L) {
    ScriptObject* thread = ScriptManager::GetCurrentThread();
    return thread && ScriptManager::GetCurrentState() == L ? thread : nullptr;
}

// ThreadStart(function, ...): a new thread running the function with the further values; it runs at once
// until it first yields, sleeps or ends.
int ThreadStart(lua_State* L) {
    if (lua_type(L, 1) != LUA_TFUNCTION) {
        ScriptManager::ReportArgumentError("a function was expected", 1);
        lua_settop(L, 0);
        return 0;
    }
    Ptr<ScriptObject> thread = ScriptManager::StartThread(L, 1, 0);
    lua_settop(L, 0);
    if (thread)
        thread->PushTable(L);
    else
        lua_pushnil(L);
    return 1;
}

// GetCurrentThread(): the running thread, or nil.
int GetCurrentThread(lua_State* L) {
    lua_settop(L, 0);
    if (ScriptObject* thread = ScriptManager::GetCurrentThread())
        thread->PushTable(L);
    else
        lua_pushnil(L);
    return 1;
}

// GetNumExecutingThreads(): every thread not yet released, dead ones included.
int GetNumExecutingThreads(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, ScriptObject::CountOnThreadList());
    return 1;
}

// Sleep(seconds): the calling thread sleeps for that time; outside a thread it returns at once.
int Sleep(lua_State* L) {
    const float seconds = ScriptManager::GetNumberArgument(L, 1);
    lua_settop(L, 0);
    ScriptObject* thread = CallingThread(L);
    if (!thread || !ScriptManager::SleepThreadFor(thread, seconds)) return 0;
    return lua_yield(L, 0);
}

// Yield(): the calling thread gives up the rest of the frame.
int Yield(lua_State* L) {
    lua_settop(L, 0);
    ScriptObject* thread = CallingThread(L);
    if (!thread) return 0;
    if (thread->HasFlags(ScriptObject::eSleepNotAllowed)) ScriptManager::ReportError();
    return lua_yield(L, 0);
}

// ThreadSleep(thread): asleep until woken; it does not yield, so a thread that sleeps itself runs on until
// it next yields.
int ThreadSleep(lua_State* L) {
    Ptr<ScriptObject> object = ScriptManager::GetPropertySetArgument(L, 1);
    lua_settop(L, 0);
    if (ScriptObject* thread = AsThread(object)) ScriptManager::SleepThread(thread);
    return 0;
}

// ThreadWake(thread): one wake; at the last one the thread runs at once, before this returns.
int ThreadWake(lua_State* L) {
    Ptr<ScriptObject> object = ScriptManager::GetPropertySetArgument(L, 1);
    lua_settop(L, 0);
    if (ScriptObject* thread = AsThread(object)) ScriptManager::WakeThread(thread, 0);
    return 0;
}

// ThreadKill(thread[, release]): the thread is dead; with true as a second argument it is released now.
int ThreadKill(lua_State* L) {
    const int count = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TNIL) {
        lua_settop(L, 0);
        return 0;
    }
    const bool release = count == 2 && lua_toboolean(L, 2);
    Ptr<ScriptObject> object = ScriptManager::GetPropertySetArgument(L, 1);
    lua_settop(L, 0);
    ScriptObject* thread = AsThread(object);
    if (!thread) {
        if (object) ScriptManager::ReportError();
        return 0;
    }
    thread->SetThreadState(ThreadData::eDead);
    // Our own count would keep the thread from its release.
    object = nullptr;
    if (release) ScriptManager::ReapDeadThreads();
    return 0;
}

// ThreadIsRunning(thread, ...): true when any argument is a thread that is not dead.
int ThreadIsRunning(lua_State* L) {
    const int count = lua_gettop(L);
    bool running = false;
    if (lua_type(L, 1) != LUA_TNIL) {
        // A missing thread is read too, and reported.
        for (int i = 1; i <= (count > 0 ? count : 1) && !running; ++i) {
            ScriptObject* thread = AsThread(ScriptManager::GetPropertySetArgument(L, i));
            running = thread && (thread->GetThreadState() & (ThreadData::eExecuting | ThreadData::eSleeping));
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return 1;
}

// ThreadIsSleeping(thread)
int ThreadIsSleeping(lua_State* L) {
    ScriptObject* thread = AsThread(ScriptManager::GetPropertySetArgument(L, 1));
    lua_settop(L, 0);
    lua_pushboolean(L, thread && thread->GetThreadState() == ThreadData::eSleeping);
    return 1;
}

// ThreadAllowSleep(thread, allowed): false makes sleeping and yielding a script error (they still happen).
int ThreadAllowSleep(lua_State* L) {
    Ptr<ScriptObject> object = ScriptManager::GetPropertySetArgument(L, 1);
    const bool allowed = ScriptManager::GetBoolArgument(L, 2);
    lua_settop(L, 0);
    if (!object) return 0;
    if (allowed)
        object->ClearFlags(ScriptObject::eSleepNotAllowed);
    else
        object->AddFlags(ScriptObject::eSleepNotAllowed);
    return 0;
}

// ThreadSleepAll(), ThreadWakeAll(): kept for older scripts; they do nothing.
int DoNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"ThreadStart", &ThreadStart, "f*", ScriptEmptyAnswer::eNothing},
    {"GetCurrentThread", &GetCurrentThread, "", ScriptEmptyAnswer::eNil},
    {"GetNumExecutingThreads", &GetNumExecutingThreads, "", ScriptEmptyAnswer::eZero},
    {"Sleep", &Sleep, "n", ScriptEmptyAnswer::eNothing},
    {"Yield", &Yield, "", ScriptEmptyAnswer::eNothing},
    {"ThreadSleep", &ThreadSleep, "o", ScriptEmptyAnswer::eNothing},
    {"ThreadWake", &ThreadWake, "o", ScriptEmptyAnswer::eNothing},
    {"ThreadKill", &ThreadKill, "o|b", ScriptEmptyAnswer::eNothing},
    {"ThreadIsRunning", &ThreadIsRunning, "o*", ScriptEmptyAnswer::eFalse},
    {"ThreadIsSleeping", &ThreadIsSleeping, "o", ScriptEmptyAnswer::eFalse},
    {"ThreadAllowSleep", &ThreadAllowSleep, "ob", ScriptEmptyAnswer::eNothing},
    {"ThreadSleepAll", &DoNothing, "", ScriptEmptyAnswer::eNothing},
    {"ThreadWakeAll", &DoNothing, "", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaThreadDetail

const ScriptFunctionList gLuaThreadFunctions{nullptr, LuaThreadDetail::kEntries};
