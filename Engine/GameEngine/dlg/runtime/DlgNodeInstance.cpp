#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {
const String& VisDiedOffText() {
    static const String text("vis died off");
    return text;
}
const Symbol kPreloadSecondsKey("Preload - Seconds of Content");

// Trim's blanks. Most nodes have no visibility script: no copy is made to find that out.
bool HasVisibilityScriptText(const String& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
    return false;
}
// Whether a visibility script lets its object show: not when a result reads false or nil. Out of line: most
// tests have no script, and its strings would make every test set up their frame.
[[gnu::noinline]] bool ScriptSaysVisible(const String& text) {
    String script = text;
    script.Trim();
    // A bare expression is what it answers.
    if (script.find("return ") == String::npos) script = "return " + script + "\n";
    for (const String& result : RunDlgVisibilityScript(script)) {
        String lower = result;
        lower.ToLower();
        if (lower == "false" || lower == "nil") return false;
    }
    return true;
}
} // namespace

// ---- State keys of nodes and children ---------------------------------------------------------------------------

void DlgStatePropKeyOwner::RegisterStateKey(const DlgObjID& object, int32_t id, const String& text) {
    // Every instance registers "vis died off", the highest id: the last entry answers without a search.
    if (!mStatePropKeys.empty() && mStatePropKeys.back().first == id) return;
    auto at = std::lower_bound(mStatePropKeys.begin(), mStatePropKeys.end(), id,
                               [](const std::pair<int32_t, Symbol>& entry, int32_t wanted) { return entry.first < wanted; });
    if (at != mStatePropKeys.end() && at->first == id) return;
    Symbol key(object.mID.GetCRC());
    mStatePropKeys.insert(at, {id, key.Concat(text.c_str())});
}

void DlgStatePropKeyOwner::RemoveStateKeys(PropertySet& set) const {
    for (const auto& [id, key] : mStatePropKeys) set.RemoveKey(key);
}

// ---- Visibility part --------------------------------------------------------------------------------------------

bool DlgVisibilityConditionsOwnerInstance::IsVisible(DlgStatePropKeyOwner* owner, DlgContext* context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    if (!conditions) return true;
    bool visible = true;
    // The stored die-off only matters to an object that dies off.
    PropertySet* state = context && conditions->mbDiesOff ? context->mpStateProps : nullptr;
    if (state && owner)
        if (const bool* diedOff = state->GetKeyValuePtr<bool>(owner->GetStateKey(kDlgVisDiedOffKey), true))
            mbDiedOff = *diedOff;
    // Read in place: a flagged rule is nearly always made already (GetRule makes a missing one).
    if (conditions->mFlags.Test(DlgVisibilityConditions::eHasRule)) {
        Rule* rule = conditions->mpRule ? conditions->mpRule : conditions->GetRule();
        visible = rule->TestConditions();
    }
    if (conditions->mbDiesOff) visible = visible && !mbDiedOff;
    if (conditions->mDownstreamVisCond.mNodeTypeFlags.Bits() != 0) visible = EvaluateDownstream() && visible;
    if (HasVisibilityScriptText(conditions->mScriptVisCond) && !ScriptSaysVisible(conditions->mScriptVisCond))
        visible = false;
    return visible;
}

void DlgVisibilityConditionsOwnerInstance::MarkDiedOff(DlgStatePropKeyOwner* owner, DlgContext* context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    if (!conditions || !conditions->mbDiesOff) return;
    mbDiedOff = true;
    PropertySet* state = context ? context->mpStateProps : nullptr;
    if (state && owner) state->SetKeyValue(owner->GetStateKey(kDlgVisDiedOffKey), true, true);
}

namespace {
// The objects whose downstream tests run inside one another on this thread: a node reached by a test may test
// its own downstream. An object reached again inside its own test is not seen there (its chain leads back to
// it), and the nesting of different objects is cut short: a run passes each node many times.
struct DownstreamTest {
    const DlgNode* mpNode;
    const DlgChild* mpChild;
};
thread_local std::vector<DownstreamTest> tDownstreamTests;
constexpr size_t kMaxNestedDownstreamTests = 4;
} // namespace

bool EvaluateDlgDownstreamVisibility(const DlgDownstreamVisibilityConditions& conditions,
                                     const Ptr<DlgContext>& context, int32_t& budget, DlgNode* node, DlgChild* child) {
    const uint32_t kinds = conditions.mNodeTypeFlags.Bits();
    if (kinds == 0) return true;
    if (!context || !context->GetDlg().EnsureLoaded() || (!node && !child)) return false;
    DlgManager* manager = DlgManager::Instance();
    if (!node || !manager || tDownstreamTests.size() >= kMaxNestedDownstreamTests) return false;
    for (const DownstreamTest& each : tDownstreamTests)
        if (each.mpNode == node && each.mpChild == child) return false;
    DlgNodeCriteria criteria;
    for (int32_t id = 0; id < int32_t(gDlgNodeClassBits.size()); ++id)
        if (gDlgNodeClassBits[size_t(id)] & kinds) criteria.AddClass(id);
    // Its own run: the budget counts the nodes this test starts, whatever the caller's run has left.
    Ptr<DlgContext> probe = new DlgContext(context->GetDlg(), eDlgContextEvaluate, nullptr, context->mpStateProps);
    probe->SetNodeCountRemaining(budget);
    const DlgObjID start = child ? child->mLink.mDlgObjID : node->mNext.mDlgObjID;
    DlgNodeRef found;
    tDownstreamTests.push_back({node, child});
    manager->EvaluateToNodeFromNode(found, probe, Handle<Dlg>(), criteria, start, false);
    tDownstreamTests.pop_back();
    budget = probe->GetNodeCountRemaining();
    return found.mpNode != nullptr;
}

namespace {
// The compiled visibility scripts by their text, in a table of the script state's registry (so they go with
// the state). Every walk that tests a node asks the same few texts again, and compiling a text costs several
// times its run. The table is started afresh once it holds this many, so made-up texts cannot grow it for good.
const char kCompiledVisibilityScriptsKey = 0;
constexpr lua_Integer kMaxCompiledVisibilityScripts = 512;

// Pushes the function of the text, compiled on first need; false (nothing pushed) for a text that does not
// compile, which is compiled again the next time, as ever.
bool PushVisibilityScript(lua_State* L, const String& text) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCompiledVisibilityScriptsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kCompiledVisibilityScriptsKey);
    }
    lua_pushlstring(L, text.data(), text.size());
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        if (luaL_loadbufferx(L, text.data(), text.size(), text.c_str(), "t") != LUA_OK) {
            lua_pop(L, 3);
            return false;
        }
        // The count of texts kept sits at key 0.
        lua_rawgeti(L, -3, 0);
        const lua_Integer kept = lua_tointeger(L, -1) + 1;
        lua_pop(L, 1);
        if (kept > kMaxCompiledVisibilityScripts) {
            lua_pushnil(L);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &kCompiledVisibilityScriptsKey);
        } else {
            lua_pushinteger(L, kept);
            lua_rawseti(L, -4, 0);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, -5);
        }
    }
    // The table and the text go; the function stays.
    lua_replace(L, -3);
    lua_pop(L, 1);
    // A fresh load's only upvalue is the global table: a kept function starts each run from it too, whatever
    // its last run did to its _ENV.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    return true;
}
} // namespace

DCArray<String> RunDlgVisibilityScript(const String& text) {
    DCArray<String> results;
    lua_State* L = ScriptManager::GetState();
    if (!L || !lua_checkstack(L, 6)) return results;
    const int top = lua_gettop(L);
    if (!PushVisibilityScript(L, text) || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        results.Emplace("FAILED");
    } else {
        for (int i = top + 1; i <= lua_gettop(L); ++i) results.Emplace(ScriptManager::ValueToString(L, i));
    }
    lua_settop(L, top);
    return results;
}

// ---- Node instances -----------------------------------------------------------------------------------------------

namespace {
constexpr std::size_t kPooledInstanceBytes = 512;
constexpr uint32_t kInstanceAlignment = 8;

// The pool of each size in steps of the alignment, found once: the search takes the pools' lock.
MemoryPool* InstancePool(std::size_t size) {
    if (size == 0 || size > kPooledInstanceBytes) return nullptr;
    static std::atomic<MemoryPool*> pools[kPooledInstanceBytes / kInstanceAlignment + 1];
    std::atomic<MemoryPool*>& slot = pools[(size + kInstanceAlignment - 1) / kInstanceAlignment];
    MemoryPool* pool = slot.load(std::memory_order_acquire);
    if (!pool) {
        const uint32_t rounded = uint32_t((size + kInstanceAlignment - 1) / kInstanceAlignment * kInstanceAlignment);
        pool = MemoryPool::FindForSize(rounded, kInstanceAlignment);
        slot.store(pool, std::memory_order_release);
    }
    return pool;
}
} // namespace

void* DlgNodeInstance::operator new(std::size_t size) noexcept {
    if (MemoryPool* pool = InstancePool(size)) return pool->Alloc(uint32_t(size), "DlgNodeInstance");
    return ::operator new(size, std::nothrow);
}

void DlgNodeInstance::operator delete(void* instance, std::size_t size) noexcept {
    if (!instance) return;
    if (MemoryPool* pool = InstancePool(size))
        pool->Free(instance);
    else
        ::operator delete(instance);
}

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
    : DlgContext(*owner, dlg), DlgVisibilityConditionsOwnerInstance(node ? &node->mVisCond : nullptr),
      mpNode(node) {}

void DlgNodeInstance::Rebind(const DlgContext& owner, const Handle<Dlg>& dlg, DlgNode* node) {
    RebindContext(owner, dlg);
    mbDiedOff = false;
    // Assigned in place: a dry run makes one over at every node it passes, and a pointer made and moved in
    // costs two more releases of a slot.
    mpVisCond.Assign(node ? &node->mVisCond : nullptr);
    mpNode.Assign(node);
    mState = eDlgNodeNotStarted;
    mbHaltRequested = false;
    mpParkedConditions = nullptr;
    mpParkedConditionsEnd = nullptr;
}

void DlgNodeInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
}

void DlgNodeInstance::ApplyVisitorsOnceAs(const Ptr<DlgNodeInstance>& held) {
    if (mbVisitorsApplied) return;
    if (held.Get() != this) return ApplyVisitors();
    ApplyVisitorsBy(
        [](const Ptr<DlgContextVisitor>& visitor, const void* arg) {
            if (visitor) visitor->VisitNodeInstance(*static_cast<const Ptr<DlgNodeInstance>*>(arg));
        },
        &held);
}

void DlgNodeInstance::Init() {
    DlgNode* node = mpNode.Get();
    if (!node) return;
    // Only a node's first instance registers the key: every later one (a dry run makes one at each node it
    // passes) finds it in place.
    if (node->HasStateKey(kDlgVisDiedOffKey)) return;
    node->RegisterStateKey(node->mDlgObjID, kDlgVisDiedOffKey, VisDiedOffText());
}

bool DlgNodeInstance::EvaluateDownstream() {
    DlgNode* node = mpNode.Get();
    if (!node) return false;
    const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
    int32_t budget = conditions.mMaxNumNodeEvals;
    const Ptr<DlgContext> self(this);
    DlgObjID childID;
    if (PeekNextChild(childID))
        if (Ptr<DlgChild> child = node->FindChildAndSet(childID, nullptr, nullptr))
            if (EvaluateDlgDownstreamVisibility(conditions, self, budget, node, child.Get())) return true;
    return EvaluateDlgDownstreamVisibility(conditions, self, budget, node, nullptr);
}

void DlgNodeInstance::CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID) { out = nullptr; }

void DlgNodeInstance::StartPreload() {
    Dlg* dlg = GetDlg().GetObject();
    DlgNode* node = mpNode.Get();
    // Only a package already held is used: a dialog without one must not go looking for its file each start.
    const Handle<PreloadPackage::RuntimeDataDialog> package = dlg ? dlg->GetPreloadPackage() : Handle<PreloadPackage::RuntimeDataDialog>();
    PreloadPackage::RuntimeDataDialog* preload = package.IsLoaded() ? package.GetObject() : nullptr;
    if (!preload || !node) return;
    float seconds = 0.0f;
    if (PropertySet* props = node->mDlgObjectProps.GetProps(eDlgPropsUser))
        if (const float* value = props->GetKeyValuePtr<float>(kPreloadSecondsKey, true)) seconds = *value;
    preload->PreloadFrom(node->mDlgObjID, 0.0f, seconds, -1, false, false);
}

void DlgNodeInstance::StopIfHaltRequested() {
    if (!mbHaltRequested || mState == eDlgNodeStopped) return;
    OnStop();
    mState = eDlgNodeStopped;
}

void DlgNodeInstance::IncrementExecutionCount() {
    if (DlgNode* node = mpNode.Get()) DlgContext::IncrementExecutionCount(node->mDlgObjID);
}

bool DlgNodeInstance::RunFirstPrologue(int32_t& state) {
    // Only a hidden node keeps the run's visitors from seeing its instance; a vanished one is still seen.
    // Tested once: a parked node's later updates would run its rules and scripts again for nothing.
    if (!mbVisitorsApplied) {
        DlgNode* node = mpNode.Get();
        if (!node || IsVisible(node, this)) ApplyVisitors();
    }
    StopIfHaltRequested();
    if (mState == eDlgNodeStopped) {
        state = eDlgNodeStopped;
        return true;
    }
    return false;
}

bool DlgNodeInstance::RunFirstPrologueUnlessRun(int32_t& state) {
    if (RunPrologue(state)) return true;
    if (mMode != eDlgContextEvaluate && mMode != eDlgContextEvaluateCountVisits) return false;
    if (mMode == eDlgContextEvaluateCountVisits && mState == eDlgNodeNotStarted) IncrementExecutionCount();
    mState = eDlgNodeComplete;
    state = mState;
    return true;
}

int32_t DlgNodeInstancePassThrough::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    if (mMode != eDlgContextEvaluate && mState == eDlgNodeNotStarted) IncrementExecutionCount();
    mState = eDlgNodeComplete;
    return mState;
}

DlgNodeInstance* DlgNode::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassThrough(owner, dlg, WeakPtr<DlgNode>(this));
}

bool DlgNode::ReuseInstance(DlgNodeInstance&, const Ptr<DlgContext>&, const Handle<Dlg>&) { return false; }

Ptr<DlgNodeInstance> CreateDlgNodeInstance(DlgNode* node, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    if (!node || !owner) return nullptr;
    Ptr<DlgNodeInstance> instance = node->CreateInstance(owner, dlg);
    if (instance) instance->Init();
    return instance;
}

// ---- Child instances ----------------------------------------------------------------------------------------------

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                   const WeakPtr<DlgNode>& parent, const DlgObjID& childID)
    : DlgContext(*owner, dlg), DlgVisibilityConditionsOwnerInstance(nullptr), mpParentNode(parent),
      mChildID(childID) {
    if (Ptr<DlgChild> child = GetChild()) mpVisCond = &child->mVisCond;
}

void DlgChildInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) visitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
}

bool DlgChildInstance::EvaluateDownstream() {
    Ptr<DlgChild> child = GetChild();
    if (!child) return false;
    int32_t budget = child->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    return EvaluateDlgDownstreamVisibility(child->mVisCond.mDownstreamVisCond, Ptr<DlgContext>(this), budget,
                                           mpParentNode.Get(), child.Get());
}

Ptr<DlgChild> DlgChildInstance::GetChild() const {
    DlgNode* parent = mpParentNode.Get();
    return parent ? parent->FindChildAndSet(mChildID, nullptr, nullptr) : Ptr<DlgChild>();
}

void DlgChildInstance::RegisterVisStateKey() {
    if (Ptr<DlgChild> child = GetChild()) child->RegisterStateKey(child->mDlgObjID, kDlgVisDiedOffKey, VisDiedOffText());
}

DlgChildInstance* DlgChild::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, DlgNode* parent) {
    if (!owner) return nullptr;
    auto* instance = new DlgChildInstance(owner, dlg, WeakPtr<DlgNode>(parent), mDlgObjID);
    instance->RegisterVisStateKey();
    return instance;
}
