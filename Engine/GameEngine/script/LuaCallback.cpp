/*
 * Carries calls of global Lua functions from any thread to the one that runs Lua. A record holds
 * its own copies of the arguments, and QueueLuaCallback adds it to a single locked queue.
 * RunQueued and ClearQueued both take the whole queue out under the lock and work on it after the
 * lock is released; the first invokes each record before deleting it, the second only deletes.
 */
#include "GameEngine/script/LuaCallback.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/props/PropertyValue.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <mutex>

extern "C" {
#include <lua.h>
}

namespace {

// Values of any described type are copied into blocks aligned for any of them.
constexpr uint32_t kValueAlignment = 16;

struct Queue {
    std::mutex mLock;
    std::vector<QueuedScriptCallback*> mRecords;
};

// Never destroyed: a worker may queue while the program ends.
Queue& TheQueue() {
    static Queue* const spQueue = new Queue();
    return *spQueue;
}

std::vector<QueuedScriptCallback*> TakeAll() {
    std::vector<QueuedScriptCallback*> taken;
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.mLock);
    // The lock covers only this swap. Holding it while callbacks run would deadlock as soon as one
    // queued another record, since std::mutex cannot be locked twice by one thread.
    taken.swap(queue.mRecords);
    return taken;
}

} // namespace

QueuedScriptCallback::~QueuedScriptCallback() {
    for (const Argument& argument : mArguments) {
        // The value's own cleanup has to run before its block is freed; AddArgument made the two
        // in the opposite order.
        PropertyValueDetail::DestroyValue(argument.mpValue, argument.mpType);
        EngineHeap::Free(argument.mpValue);
    }
}

bool QueuedScriptCallback::AddArgument(const void* value, MetaClassDescription* type) {
    if (!value || !type) return false;
    // A type of size 0 still asks for one byte, so a null result can be read as a failed
    // allocation.
    void* copy = EngineHeap::Alloc(type->mSize ? type->mSize : 1, kValueAlignment);
    if (!copy) return false;
    if (!PropertyValueDetail::CopyConstructValue(copy, value, type)) {
        EngineHeap::Free(copy);
        return false;
    }
    mArguments.push_back({copy, type});
    return true;
}

void QueuedScriptCallback::PushArguments(lua_State* L) const {
    for (const Argument& argument : mArguments) {
        Ptr<ScriptObject> pushed = ScriptManager::PushValue(L, argument.mpValue, argument.mpType);
    }
}

void QueuedScriptCallback::Invoke(lua_State* L) const {
    if (!L || mFunctionName.empty() || !lua_checkstack(L, int(mArguments.size()) + 4)) return;
    const int top = lua_gettop(L);
    int functionIndex = 0;
    if (ScriptManager::GetGlobalFunction(L, mFunctionName, functionIndex)) {
        // The arguments must lie above the function on the stack, so they are pushed only once it
        // has been found.
        PushArguments(L);
        ScriptManager::CallFunction(L, functionIndex);
    }
    // Restores the caller's stack height whether the function was found or not, dropping anything
    // the call left behind.
    lua_settop(L, top);
}

void QueueLuaCallback(QueuedScriptCallback* record) {
    if (!record) return;
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.mLock);
    queue.mRecords.push_back(record);
}

namespace LuaCallback {

void RunQueued(lua_State* L) {
    // Batches until the queue stays empty: a record that a running callback queues runs in this pass.
    for (std::vector<QueuedScriptCallback*> batch = TakeAll(); !batch.empty(); batch = TakeAll()) {
        for (QueuedScriptCallback* record : batch) {
            record->Invoke(L);
            delete record;
        }
    }
}

void ClearQueued() {
    for (QueuedScriptCallback* record : TakeAll()) delete record;
}

int32_t CountQueued() {
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.mLock);
    // Only a snapshot: another thread may queue a record as soon as the lock is released.
    return int32_t(queue.mRecords.size());
}

} // namespace LuaCallback
