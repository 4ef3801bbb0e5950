// The engine switch script functions: random numbers, the performance timer, the time scale, full screen,
// restarts with the bits kept across them, memory reclaiming, the suspend and shutdown callbacks, a few
// engine settings, note categories, and names kept for scripts of other builds that do nothing here.

#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/dialog/DialogBranchInstance.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dlg/NoteCategory.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/script/LuaFunctionRef.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

extern "C" {
#include <lua.h>
}

namespace ScriptEngineSwitchFunctionsDetail {

using Clock = std::chrono::steady_clock;

// Set when the program starts, so a first PerfElapsed measures from there.
Clock::time_point& PerfStart() {
    static Clock::time_point start = Clock::now();
    return start;
}
[[maybe_unused]] const Clock::time_point& kTouchPerfStartAtLoad = PerfStart();

// A script number truncated toward zero into 64 bits; not a number or out of range gives 0 or the bound.
int64_t Truncate64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
}

double NumberAt(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER || lua_type(L, index) == LUA_TSTRING ? lua_tonumber(L, index) : 0.0; }

// The standard runtime's generator (Lua's math.random); the engine's own generator is never reseeded.
int RandomSeed(lua_State* L) {
    uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(Truncate64(NumberAt(L, 1))));
    if (seed == 0) seed = static_cast<uint32_t>(std::time(nullptr));
    std::srand(seed);
    return scriptanswer::Nothing(L);
}

int RandomInt(lua_State* L) {
    int32_t lo = ScriptManager::GetIntegerArgument(L, 1);
    int32_t hi = ScriptManager::GetIntegerArgument(L, 2);
    if (hi < lo) std::swap(lo, hi);
    // Unsigned arithmetic: the span of the whole 32-bit range wraps to 0 and takes every value.
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    const uint32_t draw = Random::Shared().Next();
    const uint32_t offset = span == 0 ? draw : draw % span;
    lua_settop(L, 0);
    lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(lo) + offset));
    return 1;
}

int RandomFloat(lua_State* L) {
    const double a = NumberAt(L, 1);
    const double b = NumberAt(L, 2);
    const double unit = Random::Shared().Next() / 4294967296.0;
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<float>(a + unit * (b - a)));
    return 1;
}

float SecondsSinceStart() { return std::chrono::duration<float>(Clock::now() - PerfStart()).count(); }

int PerfReset(lua_State* L) {
    PerfStart() = Clock::now();
    return lua_gettop(L);
}

int PerfElapsed(lua_State* L) {
    lua_pushnumber(L, SecondsSinceStart());
    return lua_gettop(L);
}

int PerfElapsedAndReset(lua_State* L) {
    lua_pushnumber(L, SecondsSinceStart());
    PerfStart() = Clock::now();
    return lua_gettop(L);
}

int SetTimeScale(lua_State* L) {
    const float scale = lua_type(L, 1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, 1)) : NAN;
    FrameClock::Get().SetTimeScale(scale);
    return scriptanswer::Nothing(L);
}

// The scripts' thread only: the engine's other threads keep their own verbosity. Without a number the
// verbosity stays as it was (a stray call would otherwise silence the thread).
int ConsoleSetVerbosity(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNUMBER) ConsoleBase::SetThreadVerbosity(ScriptManager::GetIntegerArgument(L, 1));
    return scriptanswer::Nothing(L);
}

int FullScreen(lua_State* L) {
    const bool full = lua_gettop(L) < 1 || lua_toboolean(L, 1);
    lua_settop(L, 0);
    // Windowed while full screen is asked, or the other way round: the switch.
    if (full == IsWindowed()) ToggleWindowed(true);
    return 0;
}

// A left press and release at cursor 0, through the engine's own input queue.
int MouseClick(lua_State* L) {
    float x = 0.0f;
    float y = 0.0f;
    if (Cursor* cursor = CursorGet(0)) cursor->GetPosition(x, y);
    InputMapper::QueueEvent(InputMapper::eInputCode_MouseLeftButton, InputMapper::eEventType_Begin, x, y, nullptr, 0,
                            nullptr);
    InputMapper::QueueEvent(InputMapper::eInputCode_MouseLeftButton, InputMapper::eEventType_End, x, y, nullptr, 0,
                            nullptr);
    return lua_gettop(L);
}

uint64_t MegabytesToBytes(double megabytes) {
    if (!(megabytes > 0.0)) return 0;
    if (megabytes >= 1.0e12) return UINT64_MAX;
    return static_cast<uint64_t>(megabytes) << 20;
}

int MemoryReclaimHeap(lua_State* L) {
    const uint64_t bytes = MegabytesToBytes(NumberAt(L, 1));
    lua_settop(L, 0);
    // A script asks for the memory now: what the last frames used may go too, after the older records.
    if (ObjectCache::Get()) ObjectCache::ReclaimHeap(bytes, true);
    return 0;
}

int MemoryReclaimVram(lua_State* L) {
    const uint64_t bytes = MegabytesToBytes(NumberAt(L, 1));
    lua_settop(L, 0);
    if (ObjectCache::Get()) ObjectCache::ReclaimVram(bytes, true);
    return 0;
}

int ResetEngine(lua_State* L) {
    lua_settop(L, 0);
    GameEngine::ResetEngine();
    return 0;
}

int ResetSystemHardware(lua_State* L) {
    lua_settop(L, 0);
    GameEngine::SetResetBits(GameEngine::kResetKindRestart, true);
    if (OxPlatform* platform = OxPlatform::Get()) platform->RequestRestart();
    return 0;
}

int GetResetCode(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, (GameEngine::GetResetBits() & GameEngine::kResetKindRestart) ? 2 : 1);
    return 1;
}

// An index outside 0..7 (negative ones included) reaches no bit.
uint32_t UserBitIndex(lua_State* L) {
    const int64_t index = Truncate64(NumberAt(L, 1));
    return index < 0 || index > 7 ? 8u : static_cast<uint32_t>(index);
}

int SetResetUserBit(lua_State* L) {
    const uint32_t index = UserBitIndex(L);
    const bool on = lua_toboolean(L, 2);
    GameEngine::SetResetUserBit(index, on);
    return scriptanswer::Nothing(L);
}

int GetResetUserBit(lua_State* L) {
    const uint32_t index = UserBitIndex(L);
    return scriptanswer::Boolean(L, GameEngine::GetResetUserBit(index));
}

// The reference replaced is released with the assignment: nothing keeps an old callback alive.
int RegisterSuspendCallback(lua_State* L) {
    LuaFunctionRef callback = LuaFunctionRef::FromArgument(L, 1);
    lua_settop(L, 0);
    GameEngine::SetSuspendCallback(callback);
    return 0;
}

int RegisterShutdownCallback(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    GameEngine::SetShutdownCallback(name);
    return 0;
}

int UpdateUsagePrefs(lua_State* L) {
    if (PropertySet* preferences = GameEngine::GetPreferences()->GetObject())
        preferences->SetKeyValue<float>(Symbol("Usage Session Execution Time"), FrameClock::Get().GetGameTime(), true);
    return lua_gettop(L);
}

int GameSetName(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    GameEngine::SetGameName(name);
    // The older dialogs' exit items read it without reaching into the app.
    DialogBranchInstance::sGameName = name;
    return 0;
}

int ProjectSetID(lua_State* L) {
    const int64_t id = Truncate64(NumberAt(L, 1));
    lua_settop(L, 0);
    LanguageDB::SetCurrentProjectID(static_cast<uint32_t>(id));
    return 0;
}

int SetDoPostUpdateScriptCall(lua_State* L) {
    const bool on = lua_toboolean(L, 1);
    lua_settop(L, 0);
    GameEngine::SetDoPostUpdateScriptCall(on);
    return 0;
}

int WalkAnimatorUseCurrentPriorities(lua_State* L) {
    gWalkAnimatorPriorityFlags |= 3u;
    return lua_gettop(L);
}

int WalkAnimatorUsePrioritiesVer2(lua_State* L) {
    gWalkAnimatorPriorityFlags |= 3u;
    gWalkForwardPriority = -549;
    gWalkEyePriority = -548;
    return lua_gettop(L);
}

int NoteAddCategory(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptManager::GetColorArgument(L, 2, color);
    lua_settop(L, 0);
    NoteCategory::Add(name, color);
    return 0;
}

// The tracking library of other builds is never loaded (a library found by a bare name could be anyone's):
// the arguments are read and the call ends there.
int RptSendTracking(lua_State* L) {
    const String event = ScriptManager::GetTextArgument(L, 1);
    const int count = lua_gettop(L);
    String version = count >= 2 ? ScriptManager::GetTextArgument(L, 2) : String();
    if (version.empty()) version = "2.5.0.3";
    const bool unload = count == 3 && lua_toboolean(L, 3);
    (void)event, (void)unload;
    return scriptanswer::Nothing(L);
}

int Ignore(lua_State* L) { return scriptanswer::Nothing(L); }
// The names that leave their arguments on the stack: values passed come back.
int KeepStack(lua_State* L) { return lua_gettop(L); }

const ScriptFunctionEntry kEntries[] = {
    {"RandomSeed", &RandomSeed, "n", ScriptEmptyAnswer::eNothing},
    {"RandomInt", &RandomInt, "nn", ScriptEmptyAnswer::eDefaultResult},
    {"RandomFloat", &RandomFloat, "nn", ScriptEmptyAnswer::eDefaultResult},
    {"PerfReset", &PerfReset, "*", ScriptEmptyAnswer::eNothing},
    {"PerfElapsed", &PerfElapsed, "*", ScriptEmptyAnswer::eDefaultResult},
    {"PerfElapsedAndReset", &PerfElapsedAndReset, "*", ScriptEmptyAnswer::eDefaultResult},
    {"SetTimeScale", &SetTimeScale, "n", ScriptEmptyAnswer::eNothing},
    {"ConsoleSetVerbosity", &ConsoleSetVerbosity, "n", ScriptEmptyAnswer::eNothing},
    {"FullScreen", &FullScreen, "|b", ScriptEmptyAnswer::eNothing},
    {"MouseClick", &MouseClick, "*", ScriptEmptyAnswer::eNothing},
    {"MemoryReclaimHeap", &MemoryReclaimHeap, "n", ScriptEmptyAnswer::eNothing},
    {"MemoryReclaimVram", &MemoryReclaimVram, "n", ScriptEmptyAnswer::eNothing},
    {"ResetEngine", &ResetEngine, "", ScriptEmptyAnswer::eNothing},
    {"ResetSystemHardware", &ResetSystemHardware, "", ScriptEmptyAnswer::eNothing},
    {"GetResetCode", &GetResetCode, "", ScriptEmptyAnswer::eDefaultResult},
    {"SetResetUserBit", &SetResetUserBit, "nb", ScriptEmptyAnswer::eNothing},
    {"GetResetUserBit", &GetResetUserBit, "n", ScriptEmptyAnswer::eFalse},
    {"RegisterSuspendCallback", &RegisterSuspendCallback, ".", ScriptEmptyAnswer::eNothing},
    {"RegisterShutdownCallback", &RegisterShutdownCallback, "s", ScriptEmptyAnswer::eNothing},
    {"UpdateUsagePrefs", &UpdateUsagePrefs, "*", ScriptEmptyAnswer::eNothing},
    {"GameSetName", &GameSetName, "s", ScriptEmptyAnswer::eNothing},
    {"ProjectSetID", &ProjectSetID, "n", ScriptEmptyAnswer::eNothing},
    {"SetDoPostUpdateScriptCall", &SetDoPostUpdateScriptCall, "b", ScriptEmptyAnswer::eNothing},
    {"WalkAnimatorUseCurrentPriorities", &WalkAnimatorUseCurrentPriorities, "*", ScriptEmptyAnswer::eNothing},
    {"WalkAnimatorUsePrioritiesVer2", &WalkAnimatorUsePrioritiesVer2, "*", ScriptEmptyAnswer::eNothing},
    {"NoteAddCategory", &NoteAddCategory, "sc", ScriptEmptyAnswer::eNothing},
    {"RptSendTracking", &RptSendTracking, "s|sb", ScriptEmptyAnswer::eNothing},
    {"LuaSetTrace", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"LuaNotTrace", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"LuaSTFU", &Ignore, "b", ScriptEmptyAnswer::eNothing},
    {"DbgSetAssertLevel", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"DbgSetFakeSlowIOFactors", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"DbgTracePropChanges", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"ToolModeSet", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"ResetSourceSafe", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
    {"SetSourceSafeNoToAll", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
    {"EnableControllerTimeCheats", &Ignore, "b", ScriptEmptyAnswer::eNothing},
    {"GameMode", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
    {"EditorMode", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
    {"ActivateSystemHUD", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"CanActivateSystemHUD", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"SystemHUDSetBGTexture", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"SuspendSystemExits", &Ignore, "b", ScriptEmptyAnswer::eNothing},
    {"SetSubProject", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"ScreenBurnInProtectionEnable", &Ignore, "b", ScriptEmptyAnswer::eNothing},
    {"SystemInterruptionEnable", &Ignore, "b", ScriptEmptyAnswer::eNothing},
    {"SetSystemInterruptionDelayTime", &Ignore, "n", ScriptEmptyAnswer::eNothing},
    {"SetSystemInterruptionDelayTimeToDefault", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
    {"PointerEnable", &Ignore, "b|n", ScriptEmptyAnswer::eNothing},
    {"SendQueuedTaskNotifications", &Ignore, "*", ScriptEmptyAnswer::eNothing},
    {"GameSetPermitsManualSaves", &Ignore, "b", ScriptEmptyAnswer::eNothing},
    {"AuxFunc", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
    {"AuxFunc3", &KeepStack, "*", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptEngineSwitchFunctionsDetail

const ScriptFunctionList gEngineSwitchScriptFunctions{nullptr, ScriptEngineSwitchFunctionsDetail::kEntries};
