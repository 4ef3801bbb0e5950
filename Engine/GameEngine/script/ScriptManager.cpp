/*
 * Builds the engine's main Lua state, drives it once per frame and closes it again, with
 * everything it must remember held in the one Records object that State returns. Initialize closes
 * the previous state, builds the new one inside a protected call, then installs the services that
 * resource and platform code call, and last runs the scripts named in the preferences. Update
 * steps collection and queued callbacks, swaps in a pending script by rebuilding the state, and
 * then advances the script threads. Interned keys and metatables are held as registry references,
 * which belong to one state and must be released before that state closes.
 */
#include "GameEngine/script/ScriptManager.h"


#include "GameEngine/core/Console.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/script/LuaCallback.h"
#include "GameEngine/script/LuaFunction.h"
#include "GameEngine/script/LuaFunctionRef.h"
#include "GameEngine/script/ScriptControllerWaits.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptRegistration.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

namespace ScriptManagerDetail {

// The records outlive each Lua state: Shutdown and Initialize reset the members tied to a state,
// while settings such as the preferences source and the pending-script hooks carry over to the
// next one.
Records& State() {
    static Records sRecords;
    return sRecords;
}

namespace {

// Carries the function and its data through Lua as one light userdata. It lives in RunProtected's
// frame, which is long enough because lua_pcall returns before that frame ends.
struct ProtectedCallData {
    lua_CFunction mFn;
    void* mpData;
};

// Swaps the call record on top of the stack for the caller's own data, so the function finds its
// arguments from index 1 and the data last. With two arguments the data is at index 3.
int ProtectedTrampoline(lua_State* L) {
    auto* call = static_cast<ProtectedCallData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    lua_pushlightuserdata(L, call->mpData);
    return call->mFn(L);
}

} // namespace

// Consumes the arguments in every case. On success the requested results are on the stack; on
// failure nothing is left there, and the error message is dropped, so the caller learns only that
// the call failed.
bool RunProtected(lua_State* L, lua_CFunction fn, void* data, int arguments, int results) {
    if (!lua_checkstack(L, 2)) {
        lua_pop(L, arguments);
        return false;
    }
    ProtectedCallData call{fn, data};
    lua_pushcfunction(L, &ProtectedTrampoline);
    // The function has to lie below its arguments for lua_pcall. With two arguments the stack is
    // a, b, trampoline, and inserting at -3 gives trampoline, a, b; the record pushed next makes
    // the third argument.
    lua_insert(L, -(arguments + 1));
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, arguments + 1, results, 0) != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Text beyond 1023 characters is cut off. The finished text is passed on through "%s", so a
// percent sign that came from a script is not taken as a format a second time.
void ScriptErrorMessage(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ConsoleMessage(0, "ScriptError", "%s", text);
}

} // namespace ScriptManagerDetail

using namespace ScriptManagerDetail;

namespace {

// Allocated on first use and never freed, so static objects in other source files can add or
// remove hooks during start-up and exit, whatever the order of construction.
std::vector<ScriptManager::ReleaseHook>& ReleaseHooks() {
    static std::vector<ScriptManager::ReleaseHook>* spHooks = new std::vector<ScriptManager::ReleaseHook>;
    return *spHooks;
}

// The position of a text is its InternedKey value, so the order here must follow the enumeration;
// BuildEnvironment and PushInternedKey both index this array directly.
const char* const kInternedKeyTexts[ScriptManager::eKey_Count] = {
    "__ScriptObject", "x", "y", "z", "w", "r", "g", "b", "a", "code", "type", "controller", "agent", "agentName",
    "yaw", "pitch", "min", "max",
};

// Indexed by the Metatable value, and also the registry names given to luaL_newmetatable. They
// must differ from each other, since a repeated name would hand back the existing table rather
// than a new one.
const char* const kMetatableNames[ScriptManager::eMeta_Count] = {
    "Vector3",
    "ScriptObjectMetaTable",
    "PropertySetMetaTable",
    "AgentMetaTable",
    "ContainerMetaTable",
    "ContainerIteratorMetaTable",
    "SymbolMetaTable",
    "GarbageCollectedScriptObjectMetaTable",
};

// The chunks every new state runs once; an error in one is ignored.
const char* const kStartupChunks[] = {
    "_oxbCollectGlobals = true",
    "function oxSetErrorOnGlobalCreation() _oxbCollectGlobals = false end",
    "function oxAgttemptToWriteReadOnlyTable(t, k, v) Print(\"Attemp to write read only value\") end",
    "function oxDoSystemFile(file) _oxbCollectGlobals = true dofile(file) end",
    "function math.log10(x) return math.log(x, 10) end",
};

const Symbol kEngineScriptKey("Engine Script");
const Symbol kUseAgentMetatablesKey("Use Agent Metatables");
const Symbol kSystemFileKey("LUA System File");

// What the resource code reaches of the scripts while a state exists.
class ScriptManagerServices final : public ScriptServices {
public:
    void CollectGarbage(int32_t code) override { ScriptManager::CollectGarbage(code); }
    // The result tells whether there was a state to run the text in, not whether the text ran
    // without an error.
    bool ExecuteString(const String& text) override {
        if (!ScriptManager::IsRunning()) return false;
        ScriptManager::ExecuteString(text);
        return true;
    }
    bool GetKeepYieldedThreads() const override { return ScriptManager::GetCallsAsThreads(); }
    void SetKeepYieldedThreads(bool keep) override { ScriptManager::SetCallsAsThreads(keep); }
    void DetachScriptObject(HandleObjectInfo* record) override {
        Ptr<ScriptObject> object = ScriptObject::FindForObject(record);
        if (object) object->SetObject(nullptr, nullptr);
    }
    void ObjectDestroyed(const void* object) override {
        // Script objects live on the main thread; an object another thread destroys has none.
        if (IsMainThread()) ScriptObject::ObjectDestroyed(object);
    }
};

// Never destroyed: containers that static objects own are destroyed at exit and still ask for the services,
// which a program that ends without shutting the scripts down has left installed.
ScriptManagerServices& Services() {
    static ScriptManagerServices* const spServices = new ScriptManagerServices();
    return *spServices;
}

int NoResults(lua_State*) { return 0; }

int EmptyTraceback(lua_State* L) {
    lua_pushliteral(L, "");
    return 1;
}

// Copies table[from] into table[to] (tables taken from the globals); nothing when the table is missing.
void AliasField(lua_State* L, const char* table, const char* to, const char* from) {
    lua_getglobal(L, table);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, from);
        lua_setfield(L, -2, to);
    }
    lua_pop(L, 1);
}

// A metatable whose finaliser scripts must not take nor aim at another userdata: getmetatable answers false,
// and the finaliser holds the metatable as its upvalue and acts only on userdata that wear it.
void MakeFinaliserMetatable(lua_State* L, ScriptManager::Metatable which, lua_CFunction finaliser) {
    luaL_newmetatable(L, kMetatableNames[which]);
    // lua_pushcclosure consumes this copy as the upvalue, which leaves the original metatable on
    // the stack for the two fields set below and for luaL_ref, which pops it.
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, finaliser, 1);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    State().mMetatables[which] = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Used for the kinds that are Lua tables. The metatable ends up as a registry reference in the
// records, where PushMetatable finds it, and luaL_ref leaves the stack level.
void MakeMetatable(lua_State* L, ScriptManager::Metatable which, const luaL_Reg* functions) {
    Records& records = State();
    luaL_newmetatable(L, kMetatableNames[which]);
    luaL_setfuncs(L, functions, 0);
    InstallTableMetamethods(L, which);
    if (which == ScriptManager::eMeta_Symbol) records.mpSymbolMetatable = lua_topointer(L, -1);
    records.mMetatables[which] = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Initialize's steps 4 to 13, protected: a state that runs out of memory here is given up.
int BuildEnvironment(lua_State* L) {
    Records& records = State();
    lua_pop(L, 1); // the trampoline's data
    // The libraries must be open first: the aliases, the load wrapper and the module set-up below
    // all take their functions from these tables, and the replacements further down would
    // otherwise be overwritten.
    luaL_openlibs(L);

    // The names older scripts use.
    AliasField(L, "string", "gfind", "gmatch");
    // Both names then refer to the same function, so math.mod(7, 3) gives 1 just as math.fmod(7,
    // 3) does.
    AliasField(L, "math", "mod", "fmod");
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "unpack");
    lua_setglobal(L, "unpack");
    lua_pop(L, 1);
    // Texts load as text only: binary chunks come from script files, which get the layout check.
    lua_getglobal(L, "load");
    // The original load becomes the wrapper's upvalue and is no longer reachable under its global
    // name. The one closure is then copied so that load and loadstring share it.
    lua_pushcclosure(L, &LoadTextOnly, 1);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "load");
    lua_setglobal(L, "loadstring");

    // Modules come only from the engine's searcher.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "searchers");
        if (lua_istable(L, -1)) {
            // Clears the slots upward until the first empty one. With the four standard searchers,
            // slots 1 to 4 are cleared and the loop ends at 5; the engine's searcher then takes
            // slot 1, so the list has no gap before it.
            for (int i = 1;; ++i) {
                lua_rawgeti(L, -1, i);
                const bool end = lua_isnil(L, -1);
                lua_pop(L, 1);
                if (end) break;
                lua_pushnil(L);
                lua_rawseti(L, -2, i);
            }
            lua_pushcfunction(L, &ScriptManager::LuaSearcher);
            lua_rawseti(L, -2, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, &EmptyTraceback);
        lua_setfield(L, -2, "traceback");
    }
    lua_pop(L, 1);

    // These four replace the base library's globals of the same names. print now discards its
    // arguments, because NoResults neither reads them nor returns anything.
    lua_register(L, "dofile", &ScriptManager::LuaDoFile);
    lua_register(L, "loadfile", &ScriptManager::LuaLoadFile);
    lua_register(L, "print", &NoResults);
    lua_register(L, "error", &ScriptManager::LuaError);

    for (const ScriptFunctionList* list : EngineScriptFunctionLists()) ScriptManager::InstallList(L, *list);

    // The reference keeps each string alive for the life of the state, and PushInternedKey can
    // fetch it by number without handing the text to Lua again.
    for (int32_t key = 0; key < ScriptManager::eKey_Count; ++key) {
        lua_pushstring(L, kInternedKeyTexts[key]);
        records.mInternedKeys[key] = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    LuaFunctionRef::CreateTable(L);

    for (const char* chunk : kStartupChunks) {
        // A failed load and a failed run each leave one message on the stack; popping it keeps the
        // stack level, and the remaining chunks still run.
        if (luaL_loadstring(L, chunk) == LUA_OK) {
            if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
        } else {
            lua_pop(L, 1);
        }
    }

    // Vector3's identity is its metatable's address, compared by IsVector3Argument.
    luaL_newmetatable(L, kMetatableNames[ScriptManager::eMeta_Vector3]);
    InstallVector3Metamethods(L);
    // The address can serve as an identity because the registry keeps the table alive, so no other
    // table can take the same address while the state is open.
    records.mpVector3Metatable = lua_topointer(L, -1);
    records.mMetatables[ScriptManager::eMeta_Vector3] = luaL_ref(L, LUA_REGISTRYINDEX);

    const luaL_Reg toStringOnly[] = {{"__tostring", &ScriptManager::ScriptObjectToString}, {nullptr, nullptr}};
    MakeMetatable(L, ScriptManager::eMeta_ScriptObject, toStringOnly);
    // Property-set, agent and container tables also read and write through their metamethods.
    MakeMetatable(L, ScriptManager::eMeta_PropertySet, toStringOnly);
    MakeMetatable(L, ScriptManager::eMeta_Agent, toStringOnly);
    MakeMetatable(L, ScriptManager::eMeta_Container, toStringOnly);
    MakeFinaliserMetatable(L, ScriptManager::eMeta_ContainerIterator, &ContainerIteratorGc);
    luaL_newmetatable(L, kMetatableNames[ScriptManager::eMeta_Symbol]);
    InstallSymbolMetamethods(L);
    records.mpSymbolMetatable = lua_topointer(L, -1);
    records.mMetatables[ScriptManager::eMeta_Symbol] = luaL_ref(L, LUA_REGISTRYINDEX);
    MakeFinaliserMetatable(L, ScriptManager::eMeta_GarbageCollectedScriptObject, &DetachedObjectGc);

    ScriptManager::EnsureRichErrorMetatable(L);
    return 0;
}

// Needs a state that is still open, because luaL_unref writes to its registry. The numbers are
// zeroed as well, since in the next state the same number could refer to an unrelated value.
void ReleaseStateReferences(lua_State* L) {
    Records& records = State();
    for (int32_t& reference : records.mInternedKeys) {
        if (IsReference(reference)) luaL_unref(L, LUA_REGISTRYINDEX, reference);
        reference = 0;
    }
    for (int32_t& reference : records.mMetatables) {
        if (IsReference(reference)) luaL_unref(L, LUA_REGISTRYINDEX, reference);
        reference = 0;
    }
    for (int32_t reference : records.mAgentSetupCallbacks)
        if (IsReference(reference)) luaL_unref(L, LUA_REGISTRYINDEX, reference);
    records.mAgentSetupCallbacks.clear();
    records.mpVector3Metatable = nullptr;
    records.mpSymbolMetatable = nullptr;
}

// Reads a preference script's name; empty when there are no preferences, no such key or no such resource.
String PreferenceScript(const Symbol& key) {
    PropertySet* (*source)() = State().mpPreferencesSource;
    PropertySet* preferences = source ? source() : nullptr;
    String name;
    if (!preferences || !preferences->GetKeyValue<String>(key, name, PropertySet::eWithParents) || name.empty())
        return String();
    if (!ResourceLogicalLocation::LocateConcrete(Symbol(name))) return String();
    return name;
}

// The platform is handed counted references to script objects and gives each back here; a nil result of
// its operations goes onto the state the script functions run on.
void ReleasePlatformReference(ScriptObject* object) { ScriptObject::ModifyRefCount(object, -1); }

// Pushes nothing when there is no state, so the platform code gets no nil on any stack in that
// case.
void PushPlatformNil() {
    if (lua_State* L = ScriptManager::GetState()) lua_pushnil(L);
}

} // namespace

// ---- State and lifecycle ---------------------------------------------------------------------------------

void ScriptManager::Initialize(bool runSystemFile, bool runEngineScript) {
    // Closing the old state first means a second call is a full restart: threads, callbacks and
    // script objects of the old state are gone before the new one exists.
    Shutdown();
    Records& records = State();
    EnsureSmallBlockRegion();

    lua_State* L = lua_newstate(&ScriptManager::LuaAlloc, nullptr);
    if (!L) {
        ConsoleMessage(0, nullptr, "The script state could not be made: out of memory");
        return;
    }
    lua_atpanic(L, &ScriptManager::PanicHandler);
    // Recorded before the set-up runs, so code reached from BuildEnvironment that asks for the
    // state finds it. The failure path below therefore has to clear it again.
    records.mpState = L;
    if (!RunProtected(L, &BuildEnvironment, nullptr)) {
        ConsoleMessage(0, nullptr, "The script state could not be set up: out of memory");
        // References go while the state is still open. Here mpState is cleared before lua_close,
        // so finalisers that run during the close find no running state; detached objects are
        // deleted once it is done.
        ReleaseStateReferences(L);
        LuaFunctionRef::ReleaseTable(L);
        records.mpState = nullptr;
        lua_close(L);
        ScriptObject::DeleteAllDetached();
        return;
    }
    lua_settop(L, 0);

    records.mpCurrentState = nullptr;
    records.mpCurrentThread = nullptr;

    // Both flags hold for one start only: they are copied into globals before any preference
    // script runs, then reset. After SetPendingScript(name, true) the next state sees loaded as
    // true, and the one after that sees false.
    lua_pushboolean(L, records.mbPendingLoaded);
    lua_setglobal(L, "loaded");
    records.mbPendingLoaded = false;
    lua_pushboolean(L, records.mbSceneOpenedFromTool);
    lua_setglobal(L, "sceneOpenedFromTool");
    records.mbSceneOpenedFromTool = false;

    StartCollectionClock();
    // Installed only once the state is complete, and before the preference scripts run, because
    // those scripts may already reach resource or platform code that calls back through these
    // pointers.
    ScriptServices::Install(&Services());
    OxPlatform::sReleaseScriptObject = &ReleasePlatformReference;
    OxPlatform::sPushNilResult = &PushPlatformNil;

    if (runEngineScript) RunEngineScript();
    if (runSystemFile) RunSystemFile();
}

// May be called without a state: the Lua steps are then skipped, while queued callbacks, release
// hooks, threads and script objects are still dealt with.
void ScriptManager::Shutdown() {
    Records& records = State();
    LuaCallback::ClearQueued();
    if (ObjectCache::Get()) ObjectCache::ClearLoadingCall();

    // Subtitles and the older dialogs stop and let go of their Lua callbacks through their release hooks
    // (below), which engine start-up installs.
    // Input mappers let go of their script handlers; a state without input mapping has nothing to release.
    if (records.mpState && HasGlobalFunction("InputMapperDeactivateAll")) ExecuteString("InputMapperDeactivateAll()");
    // The mappers' handler references go and the cursors forget their rollover functions (their hooks); then
    // callbacks let go of their functions before the state goes.
    for (ReleaseHook hook : std::vector<ReleaseHook>(ReleaseHooks())) hook();
    LUAFunction::ReleaseAll();

    // From here on no script thread starts: one that a finaliser started would outlive the state.
    records.mbShuttingDown = true;
    // Threads are ended while their state is still open. With the current state cleared below,
    // GetCurrentState falls back to the main state for any finaliser that asks during the close.
    KillAllThreads();
    ScriptControllerWaits::UpdateAllNoTime();
    records.mpCurrentThread = nullptr;
    records.mpCurrentState = nullptr;

    if (lua_State* L = records.mpState) {
        ReleaseStateReferences(L);
        LuaFunctionRef::ReleaseTable(L);
        lua_close(L);
        // Cleared only after lua_close, so finalisers that run during the close can still get the
        // state through GetState.
        records.mpState = nullptr;
    }
    // The finalisers that ran while the state closed may have made script objects; none outlives it.
    while (ScriptObject* proxy = ScriptObject::FirstOnProxyList()) delete proxy;
    while (ScriptObject* thread = ScriptObject::FirstOnThreadList()) delete thread;
    ScriptObject::DeleteAllDetached();
    ScriptControllerWaits::UpdateAllNoTime();
    // The flag stays set through the close and the deletions above, and is lifted only now so that
    // the next state can start threads.
    records.mbShuttingDown = false;
    // Each of these is undone only if it is still the one installed here; a replacement set by
    // other code in the meantime is left in place.
    if (&ScriptServices::Get() == &Services()) ScriptServices::Install(nullptr);
    if (OxPlatform::sReleaseScriptObject == &ReleasePlatformReference) OxPlatform::sReleaseScriptObject = nullptr;
    if (OxPlatform::sPushNilResult == &PushPlatformNil) OxPlatform::sPushNilResult = nullptr;
}

// A null or already listed hook is ignored, so each runs once per Shutdown, in the order added.
// Shutdown walks a copy of the list, so a hook may add or remove hooks while it runs; the change
// counts from the next Shutdown.
void ScriptManager::AddReleaseHook(ReleaseHook hook) {
    std::vector<ReleaseHook>& hooks = ReleaseHooks();
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void ScriptManager::RemoveReleaseHook(ReleaseHook hook) { std::erase(ReleaseHooks(), hook); }

// Only the pointer is kept, so the structure must stay alive for as long as Update may use it.
// Null switches the hooks off.
void ScriptManager::SetPendingScriptHooks(const PendingScriptHooks* hooks) { State().mpPendingScriptHooks = hooks; }

const ScriptManager::PendingScriptHooks* ScriptManager::GetPendingScriptHooks() { return State().mpPendingScriptHooks; }

// The order matters within a frame: a pending script replaces the state before the threads are
// advanced, so threads that the new script starts get their first update in the same call.
void ScriptManager::Update(float frameTime) {
    Records& records = State();
    StepGarbageCollection();
    UpdateSleepHandlers();
    // Queued callbacks run before the pending script is looked at, as the rebuild would discard
    // them. A callback that sets a pending script sees it run in this same Update.
    if (records.mpState) LuaCallback::RunQueued(records.mpState);
    if (!records.mPendingScript.empty()) {
        const PendingScriptHooks* hooks = records.mpPendingScriptHooks;
        if (hooks && hooks->mpWaitRenderIdle) hooks->mpWaitRenderIdle();
        ObjectCache::LoadThrottle(false);
        // The name is copied and cleared before anything runs, so a script that calls
        // SetPendingScript while it is being started leaves a request for the next Update, which
        // would be lost if the clearing came afterwards.
        const String name = records.mPendingScript;
        records.mPendingScript.clear();
        if (hooks && hooks->mpHandEventLogsToUpload) hooks->mpHandEventLogsToUpload();
        Initialize(true, true);
        eRunOutcome outcome = eRun_None;
        RunFile(name, outcome);
        records.mPendingScriptRun = name;
        records.mPendingScriptOutcome = outcome;
    } else if (!records.mpState) {
        // Makes the first state without an explicit Initialize. If making it fails, mpState stays
        // null and the next Update tries again.
        Initialize(true, true);
    }
    UpdateThreads(frameTime);
    ReapDeadThreads();
}

// Only records the request, so a running script can ask for a new state without closing the one it
// runs in. The last request wins: setting A and then B before the next Update runs B alone, and an
// empty name cancels.
void ScriptManager::SetPendingScript(const String& name, bool loaded) {
    State().mPendingScript = name;
    State().mbPendingLoaded = loaded;
}

const String& ScriptManager::GetPendingScript() { return State().mPendingScript; }

// Hands out an outcome once. A second call before another pending script has run gives the same
// name again, but with eRun_None.
ScriptManager::eRunOutcome ScriptManager::TakePendingScriptOutcome(String& name) {
    Records& records = State();
    const eRunOutcome outcome = records.mPendingScriptOutcome;
    name = records.mPendingScriptRun;
    records.mPendingScriptOutcome = eRun_None;
    return outcome;
}
void ScriptManager::SetSceneOpenedFromTool(bool fromTool) { State().mbSceneOpenedFromTool = fromTool; }
lua_State* ScriptManager::GetState() { return State().mpState; }
bool ScriptManager::IsRunning() { return State().mpState != nullptr; }

// Gives the state recorded as current, or the main state when none is recorded; the result is null
// only when there is neither.
lua_State* ScriptManager::GetCurrentState() {
    Records& records = State();
    return records.mpCurrentState ? records.mpCurrentState : records.mpState;
}

ScriptObject* ScriptManager::GetCurrentThread() { return State().mpCurrentThread.Get(); }

// The function is stored rather than the property set, and is called anew for each lookup, so the
// preferences may be created or replaced later. A null source counts as having no preferences.
void ScriptManager::SetPreferencesSource(PropertySet* (*source)()) { State().mpPreferencesSource = source; }

auto ScriptManager::GetPreferencesSource() -> PropertySet* (*)() { return State().mpPreferencesSource; }

bool ScriptManager::UseAgentMetatables() {
    PropertySet* (*source)() = State().mpPreferencesSource;
    PropertySet* preferences = source ? source() : nullptr;
    bool use = false;
    // The operands are evaluated from left to right, so the flag is read only after the lookup has
    // filled it in. Missing preferences or a missing key give false.
    return preferences && preferences->GetKeyValue<bool>(kUseAgentMetatablesKey, use, PropertySet::eWithParents) && use;
}

void ScriptManager::RunEngineScript() {
    const String name = PreferenceScript(kEngineScriptKey);
    if (!name.empty()) RunFile(name);
}

void ScriptManager::RunSystemFile() {
    lua_State* L = State().mpState;
    if (!L) return;
    const String name = PreferenceScript(kSystemFileKey);
    if (name.empty()) return;
    const int top = lua_gettop(L);
    // Fetches the function with raw access, so a metatable that scripts have put on the globals
    // table is not consulted when the name is missing.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "oxDoSystemFile");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_isfunction(L, -1)) {
        PushText(L, name);
        ProtectedCall(L, 1, 0);
    }
    // Restores the height noted at the start, whether the function was missing or was called.
    lua_settop(L, top);
}

// ---- Interned keys ---------------------------------------------------------------------------------------

const char* ScriptManager::InternedKeyText(InternedKey key) {
    return key >= 0 && key < eKey_Count ? kInternedKeyTexts[key] : "";
}

// Pushes one value in either case: the stored string, or the text itself when there is no
// reference, as before the state is set up. The key is not range-checked here, unlike in
// InternedKeyText, and the caller must have a free stack slot.
void ScriptManager::PushInternedKey(lua_State* L, InternedKey key) {
    const int32_t reference = State().mInternedKeys[key];
    if (IsReference(reference))
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    else
        lua_pushstring(L, kInternedKeyTexts[key]);
}

void ScriptManager::PushScriptObjectKey(lua_State* L) {
    lua_checkstack(L, 1);
    PushInternedKey(L, eKey_ScriptObject);
}

// These three are registry reference numbers, not stack indexes. They belong to the present state
// and must be fetched again after Initialize.
int32_t ScriptManager::GetInternedKeyX() { return State().mInternedKeys[eKey_X]; }
int32_t ScriptManager::GetInternedKeyY() { return State().mInternedKeys[eKey_Y]; }
int32_t ScriptManager::GetInternedKeyZ() { return State().mInternedKeys[eKey_Z]; }

// ---- Agent set-up callbacks ------------------------------------------------------------------------------

const std::vector<int32_t>& ScriptManager::GetAgentSetupCallbacks() { return State().mAgentSetupCallbacks; }

// The list takes over the registry reference and ReleaseStateReferences gives it back, so the
// caller must not release it, and must add it once only, as each entry is released separately.
void ScriptManager::AddAgentSetupCallback(int32_t reference) {
    std::vector<int32_t>& callbacks = State().mAgentSetupCallbacks;
    if (callbacks.capacity() == 0) callbacks.reserve(8);
    callbacks.push_back(reference);
}

const String& ScriptManager::GetLastFileRun() { return State().mLastFileRun; }

namespace {
String& CurrentScriptName() {
    static String name;
    return name;
}
} // namespace

// Refers to a static string, so it shows whatever SetCurrentScriptName stored last; take a copy to
// keep a name across such a call.
const String& ScriptManager::GetCurrentScriptName() { return CurrentScriptName(); }
void ScriptManager::SetCurrentScriptName(const String& name) { CurrentScriptName() = name; }

// ---- Registration ----------------------------------------------------------------------------------------

void ScriptManager::InstallList(lua_State* L, const ScriptFunctionList& list) {
    for (const ScriptFunctionEntry& entry : list.mEntries) InstallFunction(L, entry, list.mTableName);
}

// Entries without a name or function are skipped. The named table must already exist, since it is
// not created here and the entry is dropped without it; a function already under that name is
// replaced.
void ScriptManager::InstallFunction(lua_State* L, const ScriptFunctionEntry& entry, const char* tableName) {
    if (!entry.mName || !entry.mFunction) return;
    if (tableName) {
        lua_getglobal(L, tableName);
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, entry.mFunction);
            lua_setfield(L, -2, entry.mName);
        }
        lua_pop(L, 1);
    } else {
        lua_pushcfunction(L, entry.mFunction);
        lua_setglobal(L, entry.mName);
    }
}

// ---- Metatables ------------------------------------------------------------------------------------------

const char* ScriptManager::MetatableName(Metatable which) {
    return which >= 0 && which < eMeta_Count ? kMetatableNames[which] : "";
}

// Pushes exactly one value, the metatable or nil, so callers can rely on the stack height. The
// index is not checked, so it must be below eMeta_Count.
void ScriptManager::PushMetatable(lua_State* L, Metatable which) {
    const int32_t reference = State().mMetatables[which];
    if (IsReference(reference))
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    else
        lua_pushnil(L);
}
