// Visibility of dialog nodes at run time, each beside a plain baseline in the same run:
// - IsVisible of a node with a rule and dies-off, against Rule::TestConditions and one property-set read done
//   directly. Goal: within 2x.
// - A visibility script ("return x > 1"), against luaL_loadstring and lua_pcall of the same text on the same
//   state. Goal: within 1.5x.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

// Compiled by both script benchmarks. With the global x set to 2 by the fixture, it returns true.
const char kScript[] = "return x > 1";

// One node serves all the benchmarks, which edit its visibility conditions in place. Whoever
// changes the rule flag or mbDiesOff must put them back, or a later benchmark measures something
// else.
struct VisibleNode {
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    DlgNode* mpText = nullptr;
    Handle<Dlg> mDlg;
    Ptr<DlgContext> mRun;
    Ptr<DlgNodeInstance> mInstance;

    VisibleNode() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<PropertySet>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        ScriptManager::Initialize(false, false);
        // Needs the state made by ScriptManager::Initialize. Without this global, x would be nil
        // and comparing it with 1 would raise a Lua error instead of giving a result.
        luaL_dostring(ScriptManager::GetState(), "x = 2");
        mpDlg = EngineNew<Dlg>();
        mDlg = Handle<Dlg>(
            HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true, Symbol("bench.dlog")));
        Ptr<DlgNode> made;
        DlgNodeText::GetFactory()->Create(made);
        made->mDlgObjID = DlgObjID(Symbol("text"));
        mpText = made.Get();
        mpDlg->AddNode(mpText);
        // Rule and dies-off both switched on is the resting state that BM_DlgScriptVisibility
        // restores at its end.
        mpText->mVisCond.mFlags.Set(DlgVisibilityConditions::eHasRule);
        mpText->mVisCond.mbDiesOff = true;
        // This context is never given to the DlgManager; it only supplies the run that the
        // instance and IsVisible take.
        mRun = new DlgContext(mDlg, eDlgContextRun, nullptr, &mState);
        mInstance = CreateDlgNodeInstance(mpText, mRun, mDlg);
        // A stored "not died off" value, so both sides read one key.
        mState.SetKeyValue(mpText->GetStateKey(kDlgVisDiedOffKey), false, true);
    }
};

VisibleNode& Node() {
    static VisibleNode* node = new VisibleNode();
    return *node;
}

void BM_DlgIsVisibleRuleAndDiesOff(benchmark::State& state) {
    VisibleNode& n = Node();
    // With the script text empty, only the rule and the dies-off value are left to measure.
    n.mpText->mVisCond.mScriptVisCond = String();
    const Ptr<DlgContext> run = n.mRun;
    for (auto _ : state) benchmark::DoNotOptimize(n.mInstance->IsVisible(n.mpText, run));
}
BENCHMARK(BM_DlgIsVisibleRuleAndDiesOff);

void BM_PlainRuleAndOneKeyRead(benchmark::State& state) {
    VisibleNode& n = Node();
    Rule* rule = n.mpText->mVisCond.GetRule();
    // The key is fetched once, ahead of the loop, so the baseline pays for the property read but
    // not for finding the key.
    const Symbol& key = n.mpText->GetStateKey(kDlgVisDiedOffKey);
    for (auto _ : state) {
        bool visible = rule->TestConditions();
        // Read even when the rule fails, so the cost per iteration does not depend on the rule's
        // result. A null pointer means no stored value and counts as not died off; here the stored
        // false leaves visible as the rule set it.
        const bool* diedOff = n.mState.GetKeyValuePtr<bool>(key, true);
        visible = visible && !(diedOff && *diedOff);
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_PlainRuleAndOneKeyRead);

void BM_DlgScriptVisibility(benchmark::State& state) {
    VisibleNode& n = Node();
    // Rule and dies-off are switched off so that the script is the only condition left.
    n.mpText->mVisCond.mFlags.Clear(DlgVisibilityConditions::eHasRule);
    n.mpText->mVisCond.mbDiesOff = false;
    n.mpText->mVisCond.mScriptVisCond = kScript;
    const Ptr<DlgContext> run = n.mRun;
    for (auto _ : state) benchmark::DoNotOptimize(n.mInstance->IsVisible(n.mpText, run));
    // Puts the shared node back as the fixture made it, since the order of the benchmarks can
    // vary.
    n.mpText->mVisCond.mScriptVisCond = String();
    n.mpText->mVisCond.mFlags.Set(DlgVisibilityConditions::eHasRule);
    n.mpText->mVisCond.mbDiesOff = true;
}
BENCHMARK(BM_DlgScriptVisibility);

void BM_PlainLoadAndCall(benchmark::State& state) {
    // Makes sure the script manager is initialized and x is set before the state is fetched.
    Node();
    lua_State* L = ScriptManager::GetState();
    for (auto _ : state) {
        const int top = lua_gettop(L);
        bool visible = true;
        // The text is compiled again on every iteration, so parsing is part of the baseline. If
        // loading or calling fails, visible stays true.
        if (luaL_loadstring(L, kScript) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK)
            visible = lua_toboolean(L, -1);
        // LUA_MULTRET leaves every result on the stack, and a failure leaves an error message.
        // Going back to the saved top drops either one: from 0 the call raises it to 1, and this
        // returns it to 0. Otherwise the stack would grow with each iteration.
        lua_settop(L, top);
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_PlainLoadAndCall);

} // namespace
