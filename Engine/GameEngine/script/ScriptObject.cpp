/*
 * Ties engine objects and script threads to the Lua tables that stand for them. A push looks up or
 * creates the attached proxy of an object, makes its table on first use and keeps both the table
 * and its link userdata in the registry. Detaching turns this round: the registry lets go, the
 * pair leaves the object map, and the collector of Lua decides when the proxy ends. The map, the
 * recent pairs, the three lists and the flags in each script object describe the same state, so
 * they have to change together. Threads share the class but carry a wait record, whose waits are
 * cancelled before the record goes.
 */
#include "GameEngine/script/ScriptObject.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ThreadData.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

constinit ScriptObject::RecentProxy ScriptObject::sRecentProxies[ScriptObject::kRecentProxies] = {};

namespace {

// A script object sits on one of the three lists, and the list bits of its mFlags say which. mMap
// holds attached proxies, one per engine object; a detached proxy that still names an object is
// found through mDetachedNaming instead, where several may share one address.
struct ObjectRecords {
    LinkedList<ScriptObject, 0> mProxies;
    LinkedList<ScriptObject, 0> mThreads;
    LinkedList<ScriptObject, 0> mDetached;
    std::unordered_map<void*, ScriptObject*> mMap;
    // Detached proxies that still name their object (a table of theirs may still reach it).
    std::unordered_multimap<const void*, ScriptObject*> mDetachedNaming;
};

using RecentProxy = ScriptObject::RecentProxy;

// The index drops the low four address bits and keeps the next six: 0x1000 gives slot 0, 0x1010
// gives slot 1, and 0x1400 gives slot 0 again. Because addresses share slots, a reader must
// compare mpObject before it believes mpProxy.
RecentProxy& RecentSlot(const void* object) { return ScriptObject::sRecentProxies[ScriptObject::RecentIndex(object)]; }

// Never destroyed: engine objects that statics own may tell of their end after other statics are gone.
ObjectRecords& Objects() {
    static ObjectRecords* const spRecords = new ObjectRecords();
    return *spRecords;
}

// The pool is looked up once by size and alignment. SetKind takes blocks from it and ClearData
// gives them back, so both must go through here.
MemoryPool& ThreadDataPool() {
    static MemoryPool* const spPool = MemoryPool::FindForSize(sizeof(ThreadData), alignof(ThreadData));
    return *spPool;
}

// Removes the proxy from both indexes, but leaves a pair that belongs to another proxy. If proxy A
// named an object and SetObject then mapped proxy B to it, the end of A must not unmap B.
void UnmapIfMine(void* object, ScriptObject* proxy) {
    auto& map = Objects().mMap;
    auto it = map.find(object);
    if (it != map.end() && it->second == proxy) {
        map.erase(it);
        RecentProxy& recent = RecentSlot(object);
        // The slot may meanwhile hold another object with the same index, which stays. A pair left
        // here after its map entry went would hand out a proxy that may already be deleted.
        if (recent.mpObject == object) recent = RecentProxy{nullptr, nullptr};
    }
    auto& naming = Objects().mDetachedNaming;
    // The erase invalidates the iterator, so the loop must break straight after it. One pair is
    // enough, as a proxy is entered once for the object it names.
    for (auto [at, end] = naming.equal_range(object); at != end; ++at) {
        if (at->second == proxy) {
            naming.erase(at);
            break;
        }
    }
}

// Null when there is no agent link. Callers therefore test mpType for null before they compare, or
// an object without a type would pass for an agent.
MetaClassDescription* AgentType() {
    ScriptAgentLink* link = ScriptAgentLink::Get();
    return link ? link->GetAgentType() : nullptr;
}

// Makes the link the reference holds name nothing, and lets the reference go. Without a state the reference
// went with the old one.
void EndLink(lua_State* L, int32_t& reference) {
    if (reference == -1) return;
    if (L && lua_checkstack(L, 1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        // Type and size are both checked before the write, so a value of another shape under this
        // reference is not overwritten.
        if (lua_type(L, -1) == LUA_TUSERDATA && lua_rawlen(L, -1) == sizeof(ScriptObject*))
            std::memset(lua_touserdata(L, -1), 0, sizeof(ScriptObject*));
        lua_pop(L, 1);
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    }
    reference = -1;
}

} // namespace

MemoryPool& ScriptObjectPool() {
    static PersistentMemoryPool sPool(TypePoolSettings("ScriptObject", sizeof(ScriptObject)));
    return sPool.Get();
}

// Being noexcept, this may answer null, and the new expression then skips the constructor and
// yields null. That is why CreateScriptObject tests the result.
void* ScriptObject::operator new(size_t size) noexcept {
    return ScriptObjectPool().Alloc(static_cast<uint32_t>(size), "ScriptObject");
}

void ScriptObject::operator delete(void* block) noexcept {
    if (block) ScriptObjectPool().Free(block);
}

// The push matches the initial value of mFlags, which already has eOnProxyList set; one without
// the other would break RemoveFromList.
ScriptObject::ScriptObject() { Objects().mProxies.PushBack(this); }

// The order matters: the wait record is read before ClearData destroys it, and the object is
// released while mTableRef is still valid, since SetObject reaches an agent's table through it.
// For a detached proxy both registry references are already -1, so its end leaves the table alone.
ScriptObject::~ScriptObject() {
    RemoveFromList();
    lua_State* L = ScriptManager::GetState();
    if (mKind == eKind_Thread && mpThreadData && mpThreadData->mThreadRef != -1) {
        if (L) luaL_unref(L, LUA_REGISTRYINDEX, mpThreadData->mThreadRef);
        mpThreadData->mThreadRef = -1;
    }
    // The kind is already eKind_Object here, so SetObject does not call UpdateList and cannot put
    // the dying object back on a list.
    if (mKind == eKind_Object) SetObject(nullptr, nullptr);
    // The link names nothing from now on, also where a script keeps it out of the table.
    EndLink(L, mLinkRef);
    // Three stack slots cover the deepest point: the table, the key and the nil that removes the
    // field.
    if (mTableRef != -1) {
        // Scripts that still hold the table now hold one that names no script object.
        if (L && lua_checkstack(L, 3)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
            if (lua_istable(L, -1)) {
                ScriptManager::PushScriptObjectKey(L);
                lua_rawget(L, -2);
                // Only a link of this object: a script may have put another object's link here.
                if (lua_type(L, -1) == LUA_TUSERDATA && lua_rawlen(L, -1) == sizeof(ScriptObject*) &&
                    *static_cast<ScriptObject**>(lua_touserdata(L, -1)) == this)
                    std::memset(lua_touserdata(L, -1), 0, sizeof(ScriptObject*));
                lua_pop(L, 1);
                ScriptManager::PushScriptObjectKey(L);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
            luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
        }
        mTableRef = -1;
    }
    ClearData();
}

// The answer is the count before the change: with one holder left, a delta of -1 answers 1 and
// leaves 0.
int32_t ScriptObject::ModifyRefCount(ScriptObject* object, int32_t delta) {
    return object->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
}

// Finds attached proxies only. A detached one left the map, so asking for its object again answers
// null here and makes GetScriptObject create a new proxy.
Ptr<ScriptObject> ScriptObject::FindForObject(void* object) {
    if (!object) return nullptr;
    auto& map = Objects().mMap;
    auto it = map.find(object);
    return it != map.end() ? Ptr<ScriptObject>(it->second) : Ptr<ScriptObject>();
}

namespace {
// The map's look-up, apart from the recent pairs' test: a caller that finds its pair there saves nothing
// for this path.
[[gnu::noinline]] ScriptObject* FindAttachedInMap(const void* object) {
    ObjectRecords& records = Objects();
    auto it = records.mMap.find(const_cast<void*>(object));
    if (it == records.mMap.end()) return nullptr;
    // Overwrites whatever pair had this slot. A miss is not remembered, so an object without a
    // proxy is searched for each time.
    RecentSlot(object) = {object, it->second};
    return it->second;
}
} // namespace

ScriptObject* ScriptObject::FindAttached(const void* object) {
    if (!object) return nullptr;
    const RecentProxy& recent = RecentSlot(object);
    if (recent.mpObject == object) return recent.mpProxy;
    return FindAttachedInMap(object);
}

// Lets go of the old object, turns a thread back into a proxy if needed, then takes the new one.
// The release and add operations run on the live object, so an object that is already destroyed
// must go through ForgetObject instead.
void ScriptObject::SetObject(void* object, MetaClassDescription* type) {
    if (mKind == eKind_Object && mpObject) {
        // An agent's table forgets the properties of the agent it stood for.
        lua_State* L = ScriptManager::GetState();
        if (mTableRef != -1 && L && mpType && mpType == AgentType() && lua_checkstack(L, 3)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
            if (lua_istable(L, -1)) {
                lua_pushliteral(L, "mProps");
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        if (mpType) MetaPerformOperation(mpObject, mpType, nullptr, MetaOperation_ScriptRefRelease, nullptr);
        UnmapIfMine(mpObject, this);
    }
    if (mKind != eKind_Object) {
        // ClearData chooses what to free by mKind, so it must run before the kind changes;
        // otherwise the thread record would be left behind.
        ClearData();
        mpObject = nullptr;
        mpType = nullptr;
        mhObject.Clear();
        mKind = eKind_Object;
        UpdateList();
    }
    mpObject = object;
    mpType = object ? type : nullptr;
    if (object) {
        if (type) MetaPerformOperation(object, type, nullptr, MetaOperation_ScriptRefAdd, nullptr);
        // A detached proxy never stands for its object again, but it still names it.
        if (!IsDetached()) {
            // Replaces the pair of any other proxy attached to this object. The recent slot is
            // corrected only if it already holds the object, so FindAttached cannot answer the
            // former proxy; otherwise the next search fills it.
            Objects().mMap[object] = this;
            RecentProxy& recent = RecentSlot(object);
            if (recent.mpObject == object) recent.mpProxy = this;
        } else
            Objects().mDetachedNaming.emplace(object, this);
    }
}

// The address serves purely as a key here; nothing is read through it, so this works after the
// object's memory is gone.
void ScriptObject::ForgetObject() {
    if (mKind != eKind_Object || !mpObject) return;
    UnmapIfMine(mpObject, this);
    mpObject = nullptr;
    mpType = nullptr;
}

void ScriptObject::ObjectDestroyed(const void* object) {
    if (!object) return;
    ObjectRecords& records = Objects();
    // ForgetObject erases from mDetachedNaming, which would invalidate the range being walked, so
    // the proxies are copied out first.
    std::vector<ScriptObject*> naming;
    for (auto [at, end] = records.mDetachedNaming.equal_range(object); at != end; ++at) naming.push_back(at->second);
    for (ScriptObject* proxy : naming) proxy->ForgetObject();
    auto it = records.mMap.find(const_cast<void*>(object));
    if (it == records.mMap.end()) return;
    ScriptObject* proxy = it->second;
    // Must come before the delete or Detach below. The destructor would otherwise perform the
    // release operation on the dead object, and Detach would enter its address in mDetachedNaming
    // again.
    proxy->ForgetObject();
    if (proxy->mTableRef == -1 && proxy->GetRefCount() == 0)
        delete proxy;
    else
        proxy->Detach(ScriptManager::GetState(), false);
}

// Does nothing for the present kind or an unknown value. The old side is cleared while mKind still
// names it, as SetObject and ClearData both go by the kind.
void ScriptObject::SetKind(int32_t kind) {
    if (kind == mKind || (kind != eKind_Object && kind != eKind_Thread)) return;
    if (mKind == eKind_Object) {
        SetObject(nullptr, nullptr);
        mhObject.Clear();
    }
    ClearData();
    mKind = kind;
    if (kind == eKind_Thread) {
        void* block = ThreadDataPool().Alloc(sizeof(ThreadData), "ThreadData");
        // If the pool gives no block the thread has no record: GetThreadData answers null, the
        // wait setters return early and GetThreadState answers 0.
        mpThreadData = block ? new (block) ThreadData() : nullptr;
    }
    UpdateList();
}

void ScriptObject::ClearData() {
    if (mKind == eKind_Object) {
        mhObject.Clear();
        return;
    }
    // ClearWait finds the record through GetThreadData, so it has to run while mpThreadData is
    // still set. The record was built by placement new in a pool block, hence the explicit
    // destructor call before the Free.
    if (ThreadData* data = mpThreadData) {
        // A handler still working is handed over rather than let go with the record.
        ThreadData::ClearWait(this);
        mpThreadData = nullptr;
        data->~ThreadData();
        ThreadDataPool().Free(data);
    }
}

void ScriptObject::RemoveFromList() {
    ObjectRecords& records = Objects();
    if (mFlags & eOnProxyList) records.mProxies.Remove(this);
    if (mFlags & eOnThreadList) records.mThreads.Remove(this);
    if (mFlags & eOnDetachedList) records.mDetached.Remove(this);
    mFlags &= ~uint32_t(kListMask);
}

// Detachment outranks the kind: a detached thread belongs on the detached list, not the thread
// list. Each early return keeps the object's place and prevents a second insertion of the same
// node.
void ScriptObject::UpdateList() {
    ObjectRecords& records = Objects();
    if (mFlags & eDetached) {
        if (mFlags & eOnDetachedList) return;
        RemoveFromList();
        records.mDetached.PushBack(this);
        mFlags |= eOnDetachedList;
    } else if (mKind == eKind_Object) {
        if (mFlags & eOnProxyList) return;
        RemoveFromList();
        records.mProxies.PushBack(this);
        mFlags |= eOnProxyList;
    } else {
        if (mFlags & eOnThreadList) return;
        RemoveFromList();
        records.mThreads.PushBack(this);
        mFlags |= eOnThreadList;
    }
}

// Makes a new table even when one exists, after dropping the old references and zeroing the old
// link. The stack ends as it began, since luaL_ref pops the value it stores.
void ScriptObject::CreateTable(lua_State* L) {
    if (mTableRef != -1) {
        luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
        mTableRef = -1;
    }
    EndLink(L, mLinkRef);
    luaL_checkstack(L, 10, "script object table");
    // Room for two named fields: the link and, for an agent without a metatable, mProps.
    lua_createtable(L, 0, 2);
    ScriptManager::PushScriptObjectKey(L);
    *static_cast<ScriptObject**>(lua_newuserdata(L, sizeof(ScriptObject*))) = this;
    lua_rawset(L, -3);
    if (mKind == eKind_Object) {
        ScriptManager::Metatable metatable = ScriptManager::eMeta_ScriptObject;
        bool withMetatable = true;
        if (mpType == TypeDescriptionOf<HandleObjectInfo>()) {
            // The record is shared by handles to any resource type, so its own type description
            // decides: property sets get their metatable, other handles keep the default one.
            auto* record = static_cast<HandleObjectInfo*>(mpObject);
            if (record && record->GetTypeDescription() == TypeDescriptionOf<PropertySet>())
                metatable = ScriptManager::eMeta_PropertySet;
        } else if (mpType && mpType == TypeDescriptionOf<ContainerInterface>()) {
            metatable = ScriptManager::eMeta_Container;
        } else if (mpType && mpObject && mpType == AgentType()) {
            if (ScriptManager::UseAgentMetatables()) {
                metatable = ScriptManager::eMeta_Agent;
            } else {
                withMetatable = false;
                const HandleBase properties = ScriptAgentLink::Get()->GetAgentProperties(mpObject);
                if (!properties.IsEmpty()) {
                    lua_pushliteral(L, "mProps");
                    // PushForHandle answers 0 with nothing pushed when it fails. Then just the
                    // "mProps" key is on the stack and one pop restores it.
                    if (PushForHandle(L, properties))
                        lua_rawset(L, -3);
                    else
                        lua_pop(L, 1);
                }
            }
        }
        if (withMetatable) {
            ScriptManager::PushMetatable(L, metatable);
            if (lua_istable(L, -1))
                lua_setmetatable(L, -2);
            else
                lua_pop(L, 1);
        }
    }
    mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The link is held apart from the table, which scripts may strip of it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    ScriptManager::PushScriptObjectKey(L);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    mLinkRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

int ScriptObject::PushTable(lua_State* L, bool keepAttached) {
    // The everyday push of a made table keeps nothing but the state across its calls: the other cases are
    // apart, so that this one saves no registers.
    const bool detaches =
        !keepAttached && mKind == eKind_Object && mpObject && mpType && mpType->HasFlags(kTypeFlagFreshProxy);
    // Detaching needs the slower path even when a table exists, because the reference read below
    // would be dropped by it.
    if (mTableRef == -1 || detaches) [[unlikely]]
        return PushTableMaking(L, keepAttached);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    return lua_gettop(L);
}

[[gnu::noinline]] int ScriptObject::PushTableMaking(lua_State* L, bool keepAttached) {
    if (mTableRef == -1) CreateTable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    // The push has to come first: Detach drops the registry reference, and from then on the stack
    // slot is what keeps the table alive. With the pair out of the map, the next push of the same
    // object gets another proxy.
    if (!keepAttached && mKind == eKind_Object && mpObject && mpType && mpType->HasFlags(kTypeFlagFreshProxy))
        Detach(L, true);
    return lua_gettop(L);
}

// The proxy stands for the handle's record, not for the resource, so handles that share a record
// share the proxy while it stays attached.
int ScriptObject::PushForHandle(lua_State* L, const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return 0;
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(record, TypeDescriptionOf<HandleObjectInfo>());
    if (!proxy) return 0;
    return proxy->PushTable(L);
}

void ScriptObject::Detach(lua_State* L, bool /*tableOnStack*/) {
    if (IsDetached()) {
        UpdateList();
        return;
    }
    if (mTableRef != -1 && mLinkRef != -1 && L && lua_checkstack(L, 3)) {
        // The link, in the table or wherever a script keeps it (reached through its own reference, so the
        // table need not be on the stack), deletes this object when Lua collects it.
        lua_rawgeti(L, LUA_REGISTRYINDEX, mLinkRef);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            // From here the link carries the deletion of this object, so the reference can go.
            // Setting mLinkRef to -1 also makes the EndLink below do nothing; zeroing this link
            // would cut the collector off from the object.
            ScriptManager::PushMetatable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
            lua_setmetatable(L, -2);
        }
        lua_pop(L, 1);
        luaL_unref(L, LUA_REGISTRYINDEX, mLinkRef);
        mLinkRef = -1;
    }
    // Without a table the link is only made to name nothing: collected, it must not delete this object.
    EndLink(L, mLinkRef);
    // Set before UpdateList, which reads it to choose the detached list.
    mFlags |= eDetached;
    if (mKind == eKind_Object && mpObject) {
        // Moves the name from one index to the other: the proxy no longer answers look-ups, but
        // ObjectDestroyed can still reach it.
        UnmapIfMine(mpObject, this);
        Objects().mDetachedNaming.emplace(mpObject, this);
    }
    UpdateList();
    if (mTableRef != -1) {
        if (L) luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
        mTableRef = -1;
    }
}

// The caller must not use the object afterwards: it is deleted here or left to the collector.
void ScriptObject::Release(ScriptObject* object) {
    if (!object) return;
    lua_State* L = ScriptManager::GetState();
    if (object->mTableRef != -1 && L) {
        // The table is held on the stack while Detach gives up its registry reference; the pop
        // then leaves it to whatever scripts still hold it.
        lua_rawgeti(L, LUA_REGISTRYINDEX, object->mTableRef);
        object->Detach(L, true);
        lua_pop(L, 1);
    } else if (object->IsDetached() && object->mTableRef == -1 && L) {
        // Its table is still alive in Lua; the collector deletes the object with it.
        object->UpdateList();
    } else {
        delete object;
    }
}

// Going to sleep (2) keeps the waits, while executing (1) or dead (4) drops them. Bits outside
// kStateMask survive, so setting 4 on a sleeping thread replaces the 2 and leaves other flags as
// ClearWait left them.
void ScriptObject::SetThreadState(uint32_t state) {
    ThreadData* data = GetThreadData();
    if (!data) return;
    if (state & (ThreadData::eExecuting | ThreadData::eDead)) ThreadData::ClearWait(this);
    data->mFlags = (data->mFlags & ~ThreadData::kStateMask) | (state & ThreadData::kStateMask);
}

uint32_t ScriptObject::GetThreadState() const {
    ThreadData* data = GetThreadData();
    return data ? data->State() : 0;
}

// Changes which wait the flags name. A controller or handler stored earlier stays in the record
// until ClearWait takes it out.
void ScriptObject::SetSleepTime(float seconds) {
    ThreadData* data = GetThreadData();
    if (!data) return;
    data->mFlags &= ~(ThreadData::eWaitUntilWoken | ThreadData::eWaitController | ThreadData::eWaitDialog |
                      ThreadData::eWaitHandler);
    data->mFlags |= ThreadData::eWaitTimed;
    data->mSleepTime = seconds;
}

void ScriptObject::SetSleepHandler(const Ptr<ScriptSleepHandler>& handler) {
    ThreadData* data = GetThreadData();
    if (!data) return;
    data->mFlags &= ~(ThreadData::eWaitUntilWoken | ThreadData::eWaitTimed | ThreadData::eWaitController |
                      ThreadData::eWaitDialog);
    data->mFlags |= ThreadData::eWaitHandler;
    data->mpSleepHandler = handler;
}

String ScriptObject::GetTypeName() const {
    if (mKind == eKind_Thread) {
        switch (GetThreadState()) {
        case ThreadData::eDead:
            return "Dead Thread";
        case ThreadData::eExecuting:
            return "Executing Thread";
        case ThreadData::eSleeping:
            return "Sleeping Thread";
        default:
            return String();
        }
    }
    if (!mpType) return String();
    if (mpType == TypeDescriptionOf<HandleObjectInfo>()) {
        auto* record = static_cast<HandleObjectInfo*>(mpObject);
        MetaClassDescription* resourceType = record ? record->GetTypeDescription() : nullptr;
        // A record whose resource type is PropertySet gives "Handle<" plus that type's name plus
        // ">"; without a record or type the answer is "Handle<>".
        return String("Handle<") + (resourceType ? resourceType->GetTypeName() : String()) + ">";
    }
    return mpType->GetTypeName();
}

int32_t ScriptObject::CountOnProxyList() { return Objects().mProxies.GetCount(); }
int32_t ScriptObject::CountOnThreadList() { return Objects().mThreads.GetCount(); }
int32_t ScriptObject::CountOnDetachedList() { return Objects().mDetached.GetCount(); }
ScriptObject* ScriptObject::FirstOnProxyList() { return Objects().mProxies.GetHead(); }
ScriptObject* ScriptObject::FirstOnThreadList() { return Objects().mThreads.GetHead(); }
ScriptObject* ScriptObject::FirstOnDetachedList() { return Objects().mDetached.GetHead(); }
// Counts attached proxies that have an object; threads and detached proxies are not in the map.
int32_t ScriptObject::CountMapped() { return int32_t(Objects().mMap.size()); }

// The loop ends because the destructor takes the head off the list each time. Reading the head
// afresh also copes with deletions that change the list.
void ScriptObject::DeleteAllDetached() {
    while (ScriptObject* object = Objects().mDetached.GetHead()) delete object;
}

// ---- Thread waits ----------------------------------------------------------------------------------------

void ThreadData::ClearWait(ScriptObject* thread) {
    ThreadData* data = thread ? thread->GetThreadData() : nullptr;
    if (!data) return;
    // Goes by the stored controller, not by eWaitController, so a wait whose flag another setter
    // has cleared is still undone. The local callback, built from the same thread and method,
    // names the entry to take off, and the reference is given back after that.
    if (PlaybackController* controller = data->mpWaitController.Take()) {
        const MethodOptimizedImpl<ScriptObject, PlaybackController*&> wake(thread, &ScriptObject::OnControllerEnded);
        ScriptControllerWaits::RemoveEndCallback(controller, wake);
        ScriptControllerWaits::CountReference(controller, -1);
    }
    data->mFlags &= ~eWaitController;
    // Moving the handler out first empties the record. A finished handler is simply let go at the
    // end of this block.
    if (Ptr<ScriptSleepHandler> handler = std::move(data->mpSleepHandler)) {
        if (!handler->mbDone) {
            // Still working: it is kept and updated until it is done, so nothing it owns goes early.
            handler->Abandon();
            ScriptManagerDetail::State().mHandedOverHandlers.push_back(handler);
        }
    }
    data->mFlags &= ~eWaitHandler;
    // A dialog-tree run still going keeps no wake callback of a thread that no longer waits on it.
    if ((data->mFlags & eWaitDialog) && data->mWaitDlgInstanceID != -1) {
        if (auto source = ScriptManager::GetDlgInstanceEndCallbacksSource())
            if (Callbacks* callbacks = source(data->mWaitDlgInstanceID)) {
                const MethodOptimizedImpl<ScriptObject, int32_t&> wake(thread, &ScriptObject::OnDlgInstanceEnded);
                callbacks->Remove(wake);
            }
        data->mWaitDlgInstanceID = -1;
    }
    data->mFlags &= ~eWaitDialog;
    data->mFlags &= ~eWaitUntilWoken;
}

void ScriptObject::WaitForDialogInstance(int32_t id) {
    ThreadData* data = GetThreadData();
    if (!data) return;
    data->mFlags &= ~(ThreadData::eWaitUntilWoken | ThreadData::eWaitTimed | ThreadData::eWaitController |
                      ThreadData::eWaitHandler);
    data->mFlags |= ThreadData::eWaitDialog;
    data->mWaitDialogID = id;
    // (The wake callback joins the legacy dialog instance's completion callbacks once legacy dialogs run.)
}

// The flag and id are recorded before the look-up. With no source set, or none of its callbacks
// for this id, the wait still stands but no wake callback is registered.
void ScriptObject::WaitForDlgInstance(int32_t id) {
    ThreadData* data = GetThreadData();
    if (!data) return;
    data->mFlags &= ~(ThreadData::eWaitUntilWoken | ThreadData::eWaitTimed | ThreadData::eWaitController |
                      ThreadData::eWaitHandler);
    data->mFlags |= ThreadData::eWaitDialog;
    data->mWaitDlgInstanceID = id;
    auto source = ScriptManager::GetDlgInstanceEndCallbacksSource();
    Callbacks* callbacks = source ? source(id) : nullptr;
    if (!callbacks) return;
    auto* wake = NewCallbackEntry<MethodOptimizedImpl<ScriptObject, int32_t&>>(this, &ScriptObject::OnDlgInstanceEnded);
    if (!wake || !callbacks->Add(wake))
        ScriptManagerDetail::ScriptErrorMessage("No memory for the wake callback of a dialog wait");
}

namespace {
// Null until a source is set; the dialog waits test for that before calling it.
ScriptManager::DlgInstanceEndCallbacksSource gDlgInstanceEndCallbacksSource = nullptr;
} // namespace

void ScriptManager::SetDlgInstanceEndCallbacksSource(DlgInstanceEndCallbacksSource source) {
    gDlgInstanceEndCallbacksSource = source;
}

ScriptManager::DlgInstanceEndCallbacksSource ScriptManager::GetDlgInstanceEndCallbacksSource() {
    return gDlgInstanceEndCallbacksSource;
}

void ScriptObject::OnControllerEnded(PlaybackController*&) { ScriptManager::WakeThread(this, 0); }
void ScriptObject::OnDialogEnded(int32_t&) { ScriptManager::WakeThread(this, 0); }
void ScriptObject::OnDlgInstanceEnded(int32_t&) { ScriptManager::WakeThread(this, 0); }

// ---- Creation --------------------------------------------------------------------------------------------

Ptr<ScriptObject> ScriptManager::CreateScriptObject(void* object, MetaClassDescription* type) {
    ScriptObject* created = new ScriptObject();
    if (!created) return nullptr;
    created->SetObject(object, type);
    return Ptr<ScriptObject>(created);
}

// An attached proxy is answered as it is and the given type is then ignored. A null object gives
// null and creates nothing.
Ptr<ScriptObject> ScriptManager::GetScriptObject(void* object, MetaClassDescription* type) {
    Ptr<ScriptObject> found = ScriptObject::FindForObject(object);
    if (!found && object) found = CreateScriptObject(object, type);
    return found;
}

// Counts through the pool, so proxies, threads and detached objects are included. With 800 bytes
// used and elements of 160 bytes the answer is 5.
int32_t ScriptManager::CountScriptObjects() {
    MemoryPool& pool = ScriptObjectPool();
    return int32_t(pool.BytesUsed() / uint64_t(pool.ElementSize()));
}

// Counts the elements the reserved memory has room for, free ones included, so it can exceed
// CountScriptObjects.
int32_t ScriptManager::CountScriptObjectCapacity() {
    MemoryPool& pool = ScriptObjectPool();
    return int32_t(pool.BytesReserved() / uint64_t(pool.ElementSize()));
}
