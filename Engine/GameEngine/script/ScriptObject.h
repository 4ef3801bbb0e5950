#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/script/ScriptSleepHandler.h"

#include <atomic>
#include <cstdint>

struct lua_State;
struct MetaClassDescription;
struct ThreadData;
class PlaybackController;

// The Lua side of one engine object (kind 1, a proxy) or of one script thread (kind 2). Scripts see a plain
// table kept in the registry; its field "__ScriptObject" is a userdata holding this object's address, which
// the argument readers follow back. One engine object has at most one attached proxy (the object map).
//
// Life of a script object:
//   created      ScriptManager::CreateScriptObject / GetScriptObject (proxy list), or made a thread by
//                SetKind(2) (thread list);
//   table        made on the first PushTable and kept in the registry;
//   detached     Detach: out of the map and the registry, on the detached list; its table lives on in Lua
//                and the table's userdata, given the collected-object metatable, deletes this object when
//                Lua collects it;
//   deleted      by the engine object's owner, by Release when it has no table, by Lua's collector when
//                detached, or at script shutdown (ScriptManager::KillAllThreads and the detached sweep).
// While the object is attached the registry holds its link (the userdata) apart from the table, so that a
// link a script took out of the table is reached too: deleting the object zeroes the link, detaching gives it
// the collected-object metatable.
// When the engine object dies first, its owner calls ObjectDestroyed: every proxy that still names the
// object (the attached one and detached ones alike) forgets it, so a table a script kept reads as no object
// and nothing reaches the freed memory, not even the release that a proxy gives its object at its end.
// The count of engine-side holders (Ptr) never deletes: only the thread reaper reads it.
//
// Main thread only, except the count, which changes atomically.
class ScriptObject : public WeakPointerID, public ListNode<ScriptObject, 0> {
public:
    enum Kind : int32_t { eKind_Object = 1, eKind_Thread = 2 };
    enum Flag : uint32_t {
        eDetached = 0x1,
        eCollectedByLua = 0x2,
        eSleepNotAllowed = 0x100,
        eOnProxyList = 0x200,
        eOnThreadList = 0x400,
        eOnDetachedList = 0x800,
        kListMask = eOnProxyList | eOnThreadList | eOnDetachedList,
    };
    // Types whose description carries this flag get a fresh script object for every push.
    static constexpr uint32_t kTypeFlagFreshProxy = 0x800;

    ScriptObject();
    ~ScriptObject() override;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Records come from the "ScriptObject" pool; null when it cannot grow.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Adds delta to the count of engine-side holders and answers the previous value. Never deletes.
    static int32_t ModifyRefCount(ScriptObject* object, int32_t delta);
    static void RefCountHook(ScriptObject* object, int delta) { ModifyRefCount(object, delta); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    static Ptr<ScriptObject> FindForObject(void* object);
    // The same without a count, for a caller that uses the proxy at once on the main thread.
    static ScriptObject* FindAttached(const void* object);
    // Pairs of the object map lately asked for, by a hash of the object's address: scripts push the same few
    // objects again and again, and the map's look-up divides. A pair leaves here when it leaves the map.
    // Constant-initialised, so that the push of a known object reaches it without the records' first-use check.
    struct RecentProxy {
        const void* mpObject;
        ScriptObject* mpProxy;
    };
    static constexpr size_t kRecentProxies = 64;
    static size_t RecentIndex(const void* object) {
        return (reinterpret_cast<uintptr_t>(object) >> 4) & (kRecentProxies - 1);
    }
    static RecentProxy sRecentProxies[kRecentProxies];
    // The attached proxy as the pairs lately asked for remember it, without a search: null when the object's
    // pair is another's (FindAttached then searches). Inline, for a push of a known object to reach its table
    // without a call of its own.
    static ScriptObject* FindRecentlyAttached(const void* object) {
        const RecentProxy& recent = sRecentProxies[RecentIndex(object)];
        return object && recent.mpObject == object ? recent.mpProxy : nullptr;
    }
    // The engine object at this address is gone (main thread): its proxies forget it without telling it.
    // The attached proxy is detached (its table, if any, lives on as a plain table until Lua collects it);
    // one that never made a table and that nothing holds is deleted at once.
    static void ObjectDestroyed(const void* object);

    void SetObject(void* object, MetaClassDescription* type);
    void SetKind(int32_t kind);
    int32_t GetKind() const { return mKind; }
    uint32_t GetFlags() const { return mFlags; }
    bool HasFlags(uint32_t bits) const { return (mFlags & bits) == bits; }
    void AddFlags(uint32_t bits) { mFlags |= bits; }
    void ClearFlags(uint32_t bits) { mFlags &= ~bits; }
    bool IsDetached() const { return (mFlags & eDetached) != 0; }

    void* GetObject() const { return mKind == eKind_Object ? mpObject : nullptr; }
    MetaClassDescription* GetObjectType() const { return mKind == eKind_Object ? mpType : nullptr; }
    ThreadData* GetThreadData() const { return mKind == eKind_Thread ? mpThreadData : nullptr; }
    int32_t GetTableRef() const { return mTableRef; }

    // A container's proxy remembers the set whose key holds the container (its handle keeps the record).
    void SetOwnerSet(const HandleBase& owner) { mhObject = owner; }
    const HandleBase& GetOwnerSet() const { return mhObject; }

    void CreateTable(lua_State* L);
    // Pushes the table (made first when missing) and answers its index; with keepAttached false a proxy of
    // a type that wants a fresh proxy per push is detached at once.
    int PushTable(lua_State* L, bool keepAttached = false);
    // Finds or makes the proxy of the handle's record and pushes its table as PushTable does; answers the
    // new top, or 0 with nothing pushed for an empty handle.
    static int PushForHandle(lua_State* L, const HandleBase& handle);
    void Detach(lua_State* L, bool tableOnStack);
    // Ends a script object the engine no longer needs: detached when it has a table (Lua's collector then
    // deletes it), else deleted at once.
    static void Release(ScriptObject* object);

    // Thread state: 1 executing, 2 sleeping, 4 dead; executing and dead cancel the waits first.
    void SetThreadState(uint32_t state);
    uint32_t GetThreadState() const;
    void SetSleepTime(float seconds);
    void SetSleepHandler(const Ptr<ScriptSleepHandler>& handler);
    // Dialog waits: the id is kept, and when the running instance is found a wake callback joins its
    // completion callbacks.
    void WaitForDialogInstance(int32_t id);
    void WaitForDlgInstance(int32_t id);
    // The wake callbacks: each ignores its argument and wakes the thread with no results.
    void OnControllerEnded(PlaybackController*& controller);
    void OnDialogEnded(int32_t& id);
    void OnDlgInstanceEnded(int32_t& id);

    // Runs the coroutine of a thread until it yields or ends: moves n arguments (and the function, for a
    // new thread) from L, makes the thread current while it runs, and moves `results` values back to L (-1:
    // all). A thread that ends or fails is dead; one that is already running is not resumed.
    static void Resume(lua_State* L, ScriptObject* thread, lua_State* co, int arguments, int results,
                       bool withFunction);

    String GetTypeName() const;
    String GetName() const { return String(); }

    // The script objects' lists and map; main thread only.
    static int32_t CountOnProxyList();
    static int32_t CountOnThreadList();
    static int32_t CountOnDetachedList();
    static ScriptObject* FirstOnProxyList();
    static ScriptObject* FirstOnThreadList();
    static ScriptObject* FirstOnDetachedList();
    static ScriptObject* NextOnList(ScriptObject* object) { return object->mpNext; }
    static int32_t CountMapped();
    // Deletes every script object of the detached list (after the Lua state is closed).
    static void DeleteAllDetached();

private:
    // PushTable's other cases: no table yet, or a fresh proxy that lets its object go once pushed.
    int PushTableMaking(lua_State* L, bool keepAttached);

    void UpdateList();
    void RemoveFromList();
    void ClearData();
    // Drops the object without its release operation (the object is already gone).
    void ForgetObject();

    std::atomic<int32_t> mRefCount{0};
    int32_t mKind = eKind_Object;
    uint32_t mFlags = eOnProxyList;
    int32_t mTableRef = -1;
    // Registry reference of the link userdata while the object is attached and has a table; -1 otherwise.
    int32_t mLinkRef = -1;
    void* mpObject = nullptr;
    MetaClassDescription* mpType = nullptr;
    HandleBase mhObject;
    ThreadData* mpThreadData = nullptr;
};
