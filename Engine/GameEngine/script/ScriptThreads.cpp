/*
 * Runs script threads: each pairs a Lua coroutine, anchored in the registry through mThreadRef,
 * with a ScriptObject on the thread list. Starts and wakes all end in ScriptObject::Resume, which
 * moves values between the two Lua stacks and marks the thread dead once it finishes or fails.
 * Sleeping only sets state, a count and a wait kind; UpdateThreads later walks the list, steps the
 * waits and resumes what is due. Dead threads that are still held stay listed until
 * ReapDeadThreads finds them unheld, so a Ptr kept across a resume protects the thread from being
 * freed beneath its caller.
 */
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ThreadData.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using namespace ScriptManagerDetail;

namespace {

// A coroutine that is running, or that resumed another one, has an active call.
bool IsActive(lua_State* co) {
    lua_Debug info;
    return lua_status(co) == LUA_OK && lua_getstack(co, 0, &info) != 0;
}

void ReleaseThreadRef(ScriptObject* thread) {
    ThreadData* data = thread->GetThreadData();
    if (!data || data->mThreadRef == -1) return;
    if (lua_State* L = ScriptManager::GetState()) luaL_unref(L, LUA_REGISTRYINDEX, data->mThreadRef);
    data->mThreadRef = -1;
}

} // namespace

// Runs as a C function under StartThread's lua_pcall, because creating the coroutine and the
// registry reference can raise memory errors. Returns the coroutine and, above it, the
// ScriptObject as light userdata.
int ScriptManager::NewThreadObject(lua_State* L) {
    lua_newthread(L);
    ScriptObject* thread = nullptr;
    {
        // The counted holder ends with this block: a Lua error raised further down may jump past
        // destructors, which would leave the count at one and make the reaper skip the thread.
        Ptr<ScriptObject> made = CreateScriptObject(nullptr, nullptr);
        thread = made.Get();
    }
    if (!thread) return luaL_error(L, "no script object for a new thread");
    thread->SetKind(ScriptObject::eKind_Thread);
    ThreadData* data = thread->GetThreadData();
    if (!data) {
        delete thread;
        return luaL_error(L, "no thread record for a new thread");
    }
    // Dead until anchored: a memory error below leaves it to the reaper.
    thread->SetThreadState(ThreadData::eDead);
    // luaL_ref pops what it stores, so a copy is referenced and the coroutine itself stays as the
    // first result.
    lua_pushvalue(L, -1);
    data->mThreadRef = luaL_ref(L, LUA_REGISTRYINDEX);
    thread->SetThreadState(ThreadData::eExecuting);
    lua_pushlightuserdata(L, thread);
    return 2;
}

// Takes the function at functionIndex and everything above it as its arguments: with the function
// at 3 and the top at 5, two arguments go along. The thread runs at once, up to its first yield or
// its end, so the one returned may already be dead.
Ptr<ScriptObject> ScriptManager::StartThread(lua_State* L, int functionIndex, int resultCount) {
    if (!L) return nullptr;
    if (State().mbShuttingDown) {
        // A thread a finaliser starts now would hold on to a state that is closing.
        ScriptErrorMessage("No new script thread while the scripts shut down");
        return nullptr;
    }
    functionIndex = lua_absindex(L, functionIndex);
    const int top = lua_gettop(L);
    if (functionIndex > top || !lua_checkstack(L, 3)) return nullptr;
    lua_pushcfunction(L, &ScriptManager::NewThreadObject);
    if (lua_pcall(L, 0, 2, 0) != LUA_OK) {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_State* co = lua_tothread(L, -2);
    Ptr<ScriptObject> thread(static_cast<ScriptObject*>(lua_touserdata(L, -1)));
    lua_pop(L, 2);
    ScriptObject::Resume(L, thread.Get(), co, top - functionIndex, resultCount, true);
    return thread;
}

// Expects the arguments on top of L, with the function below them when withFunction is set, and
// consumes them on every path. Results are left on L after a normal end or a yield; an error
// leaves none.
void ScriptObject::Resume(lua_State* L, ScriptObject* thread, lua_State* co, int arguments, int results,
                          bool withFunction) {
    const int moving = arguments + (withFunction ? 1 : 0);
    if (!thread || !co || co == L || IsActive(co)) {
        lua_pop(L, moving);
        ScriptErrorMessage("A script thread that is running cannot be resumed");
        return;
    }
    if (!lua_checkstack(co, moving + 1) || !lua_checkstack(L, 2)) {
        lua_pop(L, moving);
        ScriptErrorMessage("No stack room to resume a script thread");
        thread->SetThreadState(ThreadData::eDead);
        return;
    }
    // The coroutine stays anchored on the caller's stack while it runs, whatever happens to its reference.
    lua_pushthread(co);
    lua_xmove(co, L, 1);
    // With a function and two arguments, moving is 3: the anchor goes in at -4, and moving the
    // three values across leaves it on top of L.
    lua_insert(L, -(moving + 1));
    lua_xmove(L, co, moving);

    Records& records = State();
    Ptr<ScriptObject> outerThread = records.mpCurrentThread;
    lua_State* outerState = records.mpCurrentState;
    records.mpCurrentState = co;
    records.mpCurrentThread = thread;
    const int status = lua_resume(co, L, arguments);
    if (status == LUA_OK || status == LUA_YIELD) {
        // A negative count takes everything the coroutine left; otherwise lua_settop cuts the
        // values or pads them with nil. With results at 2, three values keep the first two and a
        // single value gains a nil.
        const int wanted = results < 0 ? lua_gettop(co) : results;
        int moved = 0;
        if (lua_checkstack(L, wanted + 1)) {
            lua_settop(co, wanted);
            lua_xmove(co, L, wanted);
            moved = wanted;
        } else {
            ScriptErrorMessage("Too many results of a script thread for the caller's stack");
            lua_settop(co, 0);
        }
        lua_remove(L, -(moved + 1)); // the anchor, below the results
    } else {
        lua_pop(L, 1); // the anchor
        const char* reason = lua_type(co, -1) == LUA_TSTRING ? lua_tostring(co, -1) : "(no message)";
        ConsoleMessage(1, nullptr, "A script thread ended with an error: %s", reason);
    }
    records.mpCurrentState = outerState;
    records.mpCurrentThread = outerThread;
    // A yield leaves the state as the script set it: still executing means UpdateThreads resumes
    // it on a later visit, sleeping means it waits for a wake.
    if (status == LUA_YIELD) return;
    thread->SetThreadState(ThreadData::eDead);
}

lua_State* ScriptManager::GetThreadState(ScriptObject* thread) {
    lua_State* L = GetState();
    ThreadData* data = thread ? thread->GetThreadData() : nullptr;
    if (!L || !data || data->mThreadRef == -1 || !lua_checkstack(L, 1)) return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, data->mThreadRef);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    return co;
}

void ScriptManager::ResumeThread(ScriptObject* thread, int argumentCount) {
    lua_State* L = GetState();
    if (!L) return;
    StepGarbageCollection();
    lua_State* co = GetThreadState(thread);
    if (!co) {
        lua_pop(L, argumentCount);
        if (thread) thread->SetThreadState(ThreadData::eDead);
        return;
    }
    ScriptObject::Resume(L, thread, co, argumentCount, 0, false);
}

// Sleeps nest: with mSleepCount at 2 the first wake only lowers it to 1 and drops its arguments,
// and the second resumes the thread with its own. Waking a thread that is not asleep just discards
// the arguments.
void ScriptManager::WakeThread(ScriptObject* thread, int argumentCount) {
    lua_State* L = GetState();
    ThreadData* data = thread ? thread->GetThreadData() : nullptr;
    if (!data || !(data->mFlags & ThreadData::eSleeping)) {
        if (L) lua_pop(L, argumentCount);
        return;
    }
    // Held because the resumed script may kill its own thread; KillThreadNow then leaves it for
    // the reaper.
    Ptr<ScriptObject> held(thread);
    ThreadData::ClearWait(thread);
    if (--data->mSleepCount > 0) {
        if (L) lua_pop(L, argumentCount);
        return;
    }
    data->mSleepCount = 0;
    thread->SetThreadState(ThreadData::eExecuting);
    ResumeThread(thread, argumentCount);
}

void ScriptManager::ReapDeadThreads() {
    ScriptObject* next = nullptr;
    for (ScriptObject* thread = ScriptObject::FirstOnThreadList(); thread; thread = next) {
        next = ScriptObject::NextOnList(thread);
        if (thread->GetKind() != ScriptObject::eKind_Thread || thread->GetThreadState() != ThreadData::eDead)
            continue;
        if (thread->GetRefCount() != 0) {
            ThreadData* data = thread->GetThreadData();
            // The first pass that finds a dead thread held only sets eHeldWhenReaped; a later pass
            // reports it, once. A hold that spans a single pass thus stays silent.
            if (data && (data->mFlags & ThreadData::eHeldWhenReaped) && !(data->mFlags & ThreadData::eHeldReported)) {
                data->mFlags |= ThreadData::eHeldReported;
                ConsoleMessage(1, nullptr, "A dead script thread is still held by the engine");
            }
            if (data) data->mFlags |= ThreadData::eHeldWhenReaped;
            continue;
        }
        ReleaseThreadRef(thread);
        ThreadData::ClearWait(thread);
        ScriptObject::Release(thread);
    }
    StepGarbageCollection();
}

void ScriptManager::KillAllThreads() {
    while (ScriptObject* proxy = ScriptObject::FirstOnProxyList()) delete proxy;
    // Takes the head again each round, so the loop relies on the release taking the thread off the
    // list. Reference counts are not consulted, unlike in ReapDeadThreads.
    while (ScriptObject* thread = ScriptObject::FirstOnThreadList()) {
        thread->SetThreadState(ThreadData::eDead);
        ReleaseThreadRef(thread);
        ThreadData::ClearWait(thread);
        ScriptObject::Release(thread);
    }
    ScriptControllerWaits::UpdateAllNoTime();
}

void ScriptManager::KillThreadNow(ScriptObject* thread) {
    if (!thread || thread->GetKind() != ScriptObject::eKind_Thread) return;
    thread->SetThreadState(ThreadData::eDead);
    // A thread that engine code (or the thread pass, or its own run) still holds is left dead for the reaper:
    // releasing it now would free it under its holder.
    if (thread->GetRefCount() > 0) return;
    ReleaseThreadRef(thread);
    ThreadData::ClearWait(thread);
    ScriptObject::Release(thread);
}

// Gives a sleeper one wake, so a thread with a sleep count of 2 stays asleep at 1. The walk holds
// the current thread, because the resumed script may kill it and the next link is read from it
// afterwards.
void ScriptManager::WakeAllThreads() {
    Ptr<ScriptObject> thread = ScriptObject::FirstOnThreadList();
    while (thread) {
        ThreadData* data = thread->GetThreadData();
        if (data && (data->mFlags & ThreadData::eSleeping)) {
            ThreadData::ClearWait(thread.Get());
            if (--data->mSleepCount <= 0) {
                data->mSleepCount = 0;
                thread->SetThreadState(ThreadData::eExecuting);
                ResumeThread(thread.Get(), 0);
            }
        }
        if (!thread->HasFlags(ScriptObject::eOnThreadList)) break;
        thread = ScriptObject::NextOnList(thread.Get());
    }
}

void ScriptManager::SleepAllThreads() {
    Ptr<ScriptObject> thread = ScriptObject::FirstOnThreadList();
    while (thread) {
        SleepThread(thread.Get());
        if (!thread->HasFlags(ScriptObject::eOnThreadList)) break;
        thread = ScriptObject::NextOnList(thread.Get());
    }
}

// ---- Sleeping --------------------------------------------------------------------------------------------

bool ScriptManager::SleepThread(ScriptObject* thread) {
    ThreadData* data = thread ? thread->GetThreadData() : nullptr;
    if (!data) {
        ScriptErrorMessage("Sleeping needs a script thread, and none is running");
        return false;
    }
    Ptr<ScriptObject> held(thread);
    if (thread->HasFlags(ScriptObject::eSleepNotAllowed)) ReportError();
    if (!(data->State() & (ThreadData::eExecuting | ThreadData::eSleeping))) return false;
    thread->SetThreadState(ThreadData::eSleeping);
    ++data->mSleepCount;
    // The newest sleep replaces the earlier wait. Callers therefore set their timer, handler or
    // controller after this method returns; set before, it would be cleared here.
    ThreadData::ClearWait(thread);
    data->SetWaitKind(ThreadData::eWaitUntilWoken);
    return true;
}

bool ScriptManager::SleepThreadFor(ScriptObject* thread, float seconds) {
    if (!SleepThread(thread)) return false;
    thread->SetSleepTime(seconds);
    return true;
}

bool ScriptManager::SleepThreadOnHandler(ScriptObject* thread, const Ptr<ScriptSleepHandler>& handler) {
    if (!SleepThread(thread)) return false;
    thread->SetSleepHandler(handler);
    return true;
}

// An id of -1 means not given. With both missing it refuses before sleeping, so no thread is left
// waiting for a dialog that was never named; with both present dialogId wins.
bool ScriptManager::WaitForDialog(ScriptObject* thread, int32_t dlgInstanceId, int32_t dialogId) {
    if (dlgInstanceId == -1 && dialogId == -1) return false;
    if (!SleepThread(thread)) return false;
    if (dialogId == -1)
        thread->WaitForDlgInstance(dlgInstanceId);
    else
        thread->WaitForDialogInstance(dialogId);
    return true;
}

bool ScriptManager::WaitForController(ScriptObject* thread, PlaybackController* controller) {
    if (!SleepThread(thread)) return false;
    if (!controller) return true;
    ThreadData* data = thread->GetThreadData();
    data->SetWaitKind(ThreadData::eWaitController);
    data->mpWaitController.Reset(controller);
    auto* wake = NewCallbackEntry<MethodOptimizedImpl<ScriptObject, PlaybackController*&>>(
        thread, &ScriptObject::OnControllerEnded);
    if (!wake) {
        // Without its callback the thread sleeps until it is woken or killed, as without a controller.
        ScriptErrorMessage("No memory for the wake callback of a controller wait");
        data->mpWaitController.Reset(nullptr);
        data->SetWaitKind(ThreadData::eWaitUntilWoken);
        return true;
    }
    ScriptControllerWaits::AddEndCallback(controller, wake);
    return true;
}

void ScriptManager::UpdateSleepHandlers() {
    auto& handlers = State().mHandedOverHandlers;
    for (auto it = handlers.begin(); it != handlers.end();) {
        (*it)->Update();
        if ((*it)->mbDone)
            it = handlers.erase(it);
        else
            ++it;
    }
}

int32_t ScriptManager::CountHandedOverHandlers() { return int32_t(State().mHandedOverHandlers.size()); }

void ScriptManager::UpdateThreads(float frameTime) {
    lua_State* L = GetState();
    if (!L) return;
    Ptr<ScriptObject> thread = ScriptObject::FirstOnThreadList();
    while (thread) {
        ThreadData* data = thread->GetThreadData();
        const uint32_t flags = data ? data->mFlags : 0;
        if (!data) {
        } else if ((flags & ThreadData::eSleeping) && (flags & ThreadData::eWaitHandler)) {
            // The local count keeps the handler alive through its calls even if the thread's own
            // wait is cleared meanwhile.
            Ptr<ScriptSleepHandler> handler = data->mpSleepHandler;
            if (handler) handler->Update();
            if (!handler || handler->mbDone) {
                // Whatever PushResults adds is counted by stack height: from 4 to 6 means two
                // arguments, which the script receives as the results of its yield.
                const int top = lua_gettop(L);
                if (handler) handler->PushResults(L);
                WakeThread(thread.Get(), lua_gettop(L) - top);
            }
        } else if ((flags & ThreadData::eSleeping) && (flags & ThreadData::eWaitTimed)) {
            data->mSleepTime -= frameTime;
            // With 0.05 left and frames of 0.03, the first visit leaves 0.02 and the second wakes
            // the thread. The negated test also wakes on a NaN time, which would otherwise never
            // run out.
            if (!(data->mSleepTime > 0.0f)) {
                data->mSleepTime = 0.0f;
                data->mFlags &= ~ThreadData::eWaitTimed;
                WakeThread(thread.Get(), 0);
            }
        } else if (flags & ThreadData::eExecuting) {
            ResumeThread(thread.Get(), 0);
        }
        // Threads started during the pass were appended and are visited in it; one that left the list (it
        // can only be detached by a release) ends the pass rather than walk another list.
        if (!thread->HasFlags(ScriptObject::eOnThreadList)) break;
        thread = ScriptObject::NextOnList(thread.Get());
    }
}
