// The platform service script functions: sessions, statistics and achievements, presence, account and device
// questions, the platform's small settings, screens and web addresses, the text-entry box and extra user
// folders; the names kept for scripts written for consoles and development tools; the installer's records
// and a few questions about the running engine. Each reads its arguments, asks the platform object (or
// answers a fixed value) and pushes the answer.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/Joystick.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/platform/Steam.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/script/LuaFunctionRef.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "Host/os/OsUserFolders.h"

#include <cmath>
#include <cstdio>

extern "C" {
#include <lua.h>
}

namespace ScriptPlatformFunctionsDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;
using scriptanswer::Nothing;

// Clears the arguments and leaves the text as the single result. The length is passed along, so a
// zero byte inside the text does not end it early.
int Text(lua_State* L, const String& text) {
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// Like Text, it empties the stack first, so an argument the handler wants has to be read before
// this call.
int Integer(lua_State* L, lua_Integer value) {
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// The result can be null, and the callers in this namespace test it on each use: an operation is
// then skipped, and a question gets a fallback answer.
OxPlatform* Platform() { return OxPlatform::Get(); }

// After a screen that may put the calling thread to sleep: the thread yields when a platform did so. No
// platform of this build sleeps a thread, so the call always returns.
int AfterScreen(lua_State* L, int results) {
    (void)L;
    // results is the number of values the caller has already pushed; it goes straight on to Lua as
    // the handler's own result count.
    return results;
}

// ---- Sessions, progress and presence ------------------------------------------------------------------------

int StartExternalPlatforms(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->StartExternalPlatforms();
    return 0;
}

// The operation and its value are template arguments, so each instance is a plain function that
// Lua can call without extra data. Pause and resume, for example, are SetPlayerSessionPaused with
// true and with false.
template <void (OxPlatform::*Operation)(bool), bool kValue>
int PlatformSwitch(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) (platform->*Operation)(kValue);
    return 0;
}

// The number is read before lua_settop empties the stack; the other way round there would be no
// argument left to read. The handlers with arguments below keep the same order.
int PlatformReportProgress(lua_State* L) {
    const float progress = ScriptManager::GetNumberArgument(L, 1);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->ReportProgress(progress);
    return 0;
}

int PlatformReportEpisodesCompleted(lua_State* L) {
    const int32_t count = ScriptManager::GetIntegerArgument(L, 1);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->ReportEpisodesCompleted(count);
    return 0;
}

// The counterpart of PlatformSwitch for operations that take no value.
template <void (OxPlatform::*Operation)()>
int PlatformCall(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) (platform->*Operation)();
    return 0;
}

// Scripts choose both the key and the value here, whereas SetRichPresenceGameState passes a fixed
// key to the same platform call.
int PlatformSetUserContext(lua_State* L) {
    const String key = ScriptManager::GetTextArgument(L, 1);
    const String value = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->SetRichPresence(key, value);
    return 0;
}

// ---- Statistics and achievements ----------------------------------------------------------------------------

int PlatformUnlockAchievement(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // The achievement is logged before the platform is asked, so the event is recorded even when
    // there is no platform object. The value has to be added between BeginFrame and EndFrame.
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue(Symbol("Achievement"), Symbol(name), 0, eEventValue_Add);
    EventLog::EndFrame();
    if (OxPlatform* platform = Platform()) platform->UnlockAchievement(name);
    return 0;
}

// The names of a list's array part, as texts.
void ReadNameList(lua_State* L, int index, DCArray<String>& names) {
    // Anything but a table leaves the list empty, so PlatformGetAchievements can be called without
    // an argument.
    if (lua_type(L, index) != LUA_TTABLE) return;
    // The raw length and raw reads bypass metamethods, so no script code runs from the element
    // lookups. Lua arrays start at 1, hence the loop from 1 up to and including count.
    const size_t count = lua_rawlen(L, index);
    for (size_t i = 1; i <= count; ++i) {
        // Each element is pushed, turned into text at index -1 and popped again, so the stack
        // stays level however long the list is.
        lua_rawgeti(L, index, static_cast<int>(i));
        names.Push(ScriptManager::ValueToString(L, -1));
        lua_pop(L, 1);
    }
}

// The names are copied out of the Lua table before the stack is cleared, because the platform call
// takes them as a native list. The table of achievements is pushed whether or not a platform
// exists, and the 1 relies on SteamPushAchievementTable leaving one value on the stack.
int PlatformGetAchievements(lua_State* L) {
    DCArray<String> names;
    ReadNameList(L, 1, names);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->GetAchievements(nullptr, &names);
    SteamPushAchievementTable(L);
    return AfterScreen(L, 1);
}

int PlatformResetStatsAndAchievements(lua_State* L) {
    // Lua's own truth rule applies: nil, false and a missing argument mean false, while the number
    // 0 means true.
    const bool achievements = lua_toboolean(L, 1);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->ResetStatsAndAchievements(achievements);
    return 0;
}

// The type text: "int" or "float" exactly; any other text is a script error and float.
bool ReadsIntegerStat(lua_State* L, int index) {
    // A missing type is taken as float without an error; this test keeps the error report below
    // for texts that are really wrong.
    if (lua_gettop(L) < index) return false;
    const String type = ScriptManager::GetTextArgument(L, index);
    // The comparison is exact, so "Int" is not an integer type: it is reported and handled as
    // float.
    if (type == "int") return true;
    if (type != "float") ScriptManager::ReportArgumentError("the statistic type is \"int\" or \"float\"", index);
    return false;
}

// The type decides which platform getter is asked, so a script should name the same type as when
// the statistic was set. Without a platform, or when the getter fails, the answer is nil and not
// 0, which lets a script tell a missing statistic from a zero one.
int PlatformGetStat(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const bool integer = ReadsIntegerStat(L, 2);
    lua_settop(L, 0);
    OxPlatform* platform = Platform();
    if (integer) {
        int32_t value = 0;
        if (!platform || !platform->GetStatInt(name, &value)) return Nil(L);
        lua_pushinteger(L, value);
    } else {
        float value = 0.0f;
        if (!platform || !platform->GetStatFloat(name, &value)) return Nil(L);
        // The float is widened to a Lua number, so a stored 0.1 comes back as about 0.10000000149
        // and should not be compared for equality with 0.1 in a script.
        lua_pushnumber(L, value);
    }
    return 1;
}

// The type is the third argument here but the second in PlatformGetStat, because the value stands
// between. The arguments stay on the stack until the closing Nothing call, since the value is read
// late and in different ways.
int PlatformSetStat(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const bool integer = ReadsIntegerStat(L, 3);
    // lua_type gives the stored type, so the text "5" takes the text branch although Lua could
    // convert it to a number. A value that is neither number nor text sets nothing.
    const int type = lua_type(L, 2);
    OxPlatform* platform = Platform();
    if (type == LUA_TNUMBER) {
        const double value = lua_tonumber(L, 2);
        if (platform && integer) platform->SetStatInt(name, ScriptManager::GetIntegerArgument(L, 2));
        // The double is narrowed to float, which holds whole numbers exactly up to 16777216;
        // 16777217 is stored as 16777216.
        if (platform && !integer) platform->SetStatFloat(name, static_cast<float>(value));
    } else if (type == LUA_TSTRING) {
        // The characters belong to Lua and stay valid while the text is on the stack, so the stack
        // must not be cleared before the parsing is done.
        const char* text = lua_tostring(L, 2);
        if (integer) {
            int parsed = 0;
            // The %i format takes the base from the prefix: "12" gives 12, "0x10" gives 16 and
            // "010" gives 8. Trailing text is ignored, so "12abc" gives 12, and a text with no
            // leading number is stored as 0.
            if (std::sscanf(text, "%i", &parsed) != 1) parsed = 0;
            if (platform) platform->SetStatInt(name, parsed);
        } else {
            float parsed = 0.0f;
            // Reads a leading number in the same way: "1.5x" gives 1.5, and a text without a
            // number sets the statistic to 0.
            if (std::sscanf(text, "%f", &parsed) != 1) parsed = 0.0f;
            if (platform) platform->SetStatFloat(name, parsed);
        }
    }
    return Nothing(L);
}

// ---- Account, connection and device -------------------------------------------------------------------------

template <bool (OxPlatform::*Question)(), bool kWithout>
int PlatformAnswer(lua_State* L) {
    // kWithout is the answer given while there is no platform object. The rows using this template
    // all pass false, so without a platform a user counts as signed out and the connection as
    // missing.
    OxPlatform* platform = Platform();
    return Boolean(L, platform ? (platform->*Question)() : kWithout);
}

// Wraps a platform question that answers with a text; without a platform the script gets an empty
// text and not nil.
template <String (OxPlatform::*Question)()>
int PlatformText(lua_State* L) {
    OxPlatform* platform = Platform();
    return Text(L, platform ? (platform->*Question)() : String());
}

int PlatformGetFreeDiskSpace(lua_State* L) {
    OxPlatform* platform = Platform();
    const uint64_t bytes = platform ? platform->GetFreeDiskSpace() : 0;
    lua_settop(L, 0);
    // The byte count is pushed as a Lua number, since a size such as 5000000000 does not fit a
    // 32-bit integer. Doubles hold whole numbers exactly up to 2 to the power of 53, far above
    // usual disk sizes.
    lua_pushnumber(L, static_cast<lua_Number>(bytes));
    return 1;
}

// Fetches the whole DeviceInfo on each call and returns one field: 0 is the type, 1 the model and
// any other number the name. Without a platform the field keeps the value a new DeviceInfo has.
String DeviceText(int which) {
    DeviceInfo info;
    if (OxPlatform* platform = Platform()) platform->GetDeviceInfo(info);
    return which == 0 ? info.mDeviceType : which == 1 ? info.mDeviceModel : info.mDeviceName;
}
int PlatformGetDeviceType(lua_State* L) { return Text(L, DeviceText(0)); }
int PlatformGetDeviceModel(lua_State* L) { return Text(L, DeviceText(1)); }
int PlatformGetDeviceName(lua_State* L) { return Text(L, DeviceText(2)); }
// Also stands behind PlatformGetUserName, so a script asking for the user's name gets an empty
// text whatever the platform knows.
int EmptyText(lua_State* L) { return Text(L, String()); }

// ---- Platform settings --------------------------------------------------------------------------------------

// A setting holds at most this many characters; a read keeps at most this many bytes.
constexpr size_t kMaxSettingCharacters = 259;
// The two limits use different units: a write is measured in characters, a read in bytes. A value
// of 259 two-byte letters takes 518 bytes and is read back whole.
constexpr size_t kMaxSettingReadBytes = 1024;

// Counts UTF-8 characters by leaving out continuation bytes, whose top two bits are 10. The letter
// "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so the total is
// 1.
size_t CharacterCount(const String& text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// Answers true only when the platform reports the value as stored; a wrong type, an overlong text,
// a missing platform and a failed write all give the same false.
int PlatformGlobalDataSet(lua_State* L) {
    const String key = ScriptManager::GetTextArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    const int type = lua_type(L, 3);
    // The type is checked before the conversion to text, so nil, booleans and tables are refused
    // and never stored as some text form.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return Boolean(L, false);
    const String value = ScriptManager::ValueToString(L, 3);
    // An overlong value is refused whole and not cut: 259 characters pass, 260 do not, and the
    // previous setting is left alone.
    if (CharacterCount(value) > kMaxSettingCharacters) return Boolean(L, false);
    OxPlatform* platform = Platform();
    return Boolean(L, platform && platform->SetRegistryValue(key, name, value));
}

// Shared by PlatformGlobalDataGet and the InstallGet functions, so the read limit holds for both.
String ReadGlobalData(const String& key, const char* name) {
    String text;
    OxPlatform* platform = Platform();
    // A failed read may have left something in text, so it is cleared; callers then see an empty
    // text for every kind of failure.
    if (!platform || !platform->GetRegistryValue(key, name, text)) text.clear();
    return CutUtf8(text, kMaxSettingReadBytes);
}

// A missing setting and one stored as an empty text both answer an empty text, so a script cannot
// tell them apart here.
int PlatformGlobalDataGet(lua_State* L) {
    const String key = ScriptManager::GetTextArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    return Text(L, ReadGlobalData(key, name.c_str()));
}

// ---- Screens, texts and addresses ---------------------------------------------------------------------------

int PlatformOpenAchievementUI(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->OpenAchievementUI();
    return AfterScreen(L, 0);
}

// The platform is asked and control returns at once with no result; the script is not told whether
// a help screen appeared.
int PlatformOpenHelpUI(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->OpenHelpUI();
    return AfterScreen(L, 0);
}

int PlatformOpenAccountPickerUI(lua_State* L) {
    lua_settop(L, 0);
    // No platform of this build has an account picker: the thread is not handed over.
    return AfterScreen(L, 0);
}

int PlatformRequestSignIn(lua_State* L) {
    (void)lua_toboolean(L, 1);
    lua_settop(L, 0);
    // The flag argument has no influence on the request, and the null argument is the same one
    // StartPlayingGame passes.
    if (OxPlatform* platform = Platform()) platform->RequestSignIn(nullptr);
    return AfterScreen(L, 0);
}

// The product text goes to the platform as given, and no event is logged, unlike in
// PlatformOpenURL.
int PlatformOpenStore(lua_State* L) {
    const String product = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->OpenStore(product);
    return 0;
}

// The address is used in two forms: the event log gets what Platform_PC::RecordableURL makes of
// it, and the platform gets the full text. Keep the two apart, so that the log does not receive
// the raw address.
int PlatformOpenURL(lua_State* L) {
    const String url = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue(Symbol("Platform Open URL"), Symbol(Platform_PC::RecordableURL(url)), 0, eEventValue_Add);
    // The game time goes into the same event frame as the address, so both values have to be added
    // before EndFrame.
    EventLog::AddEventValue64(Symbol("Time"), static_cast<int64_t>(FrameClock::Get().GetGameTime()), 0,
                              eEventValue_Add);
    EventLog::EndFrame();
    if (OxPlatform* platform = Platform()) platform->OpenURL(url);
    return 0;
}

int ShowGenericTextBox(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    const String prompt = ScriptManager::GetTextArgument(L, 2);
    if (lua_gettop(L) >= 3) (void)lua_toboolean(L, 3);
    lua_settop(L, 0);
    // This only files the request and returns. The script then polls IsGenericTextBoxFinished and
    // fetches the text with GetGenericTextBoxResults.
    GameEngine::RequestTextBox(text, prompt);
    return 0;
}

int IsGenericTextBoxFinished(lua_State* L) {
    String text;
    // Any state other than 0 counts as finished. The text itself is dropped here, as the script
    // gets it from GetGenericTextBoxResults.
    return Boolean(L, GameEngine::GetTextBoxResult(text) != 0);
}

int GetGenericTextBoxResults(lua_State* L) {
    String text;
    // Only state 1 carries a text. In any other state the answer is nil, so a box that
    // IsGenericTextBoxFinished calls finished can still give nil, and an accepted empty text stays
    // distinct from that.
    if (GameEngine::GetTextBoxResult(text) != 1) return Nil(L);
    return Text(L, text);
}

// ---- External user space ------------------------------------------------------------------------------------

// A script names one plain folder: no separator, no "." or "..", no 0 byte.
bool IsPlainFolderName(const String& name) {
    // Only these exact names are refused as dots; "..." or ".saves" pass. The zero byte is refused
    // below because C-style path calls would end the name there and use a shorter one than was
    // checked.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == 0) return false;
    return true;
}

// Takes the location's name, a table with a directory_name field and a callback. It builds a
// folder path below the user's documents, makes sure a location of that name exists, calls back
// with true and answers true. The failing ways out answer false and do not call back.
int PlatformMountExternalUserSpace(lua_State* L) {
    const Symbol location = ScriptManager::GetSymbolArgument(L, 1);
    // The callback is taken before the stack is cleared, since lua_settop drops the function
    // argument.
    LuaFunctionRef callback = LuaFunctionRef::FromArgument(L, 3);
    String folder;
    if (lua_type(L, 2) == LUA_TTABLE) {
        // lua_getfield pushes one value, nil for an absent field, so the single lua_pop below fits
        // in every case.
        lua_getfield(L, 2, "directory_name");
        size_t length = 0;
        // Only a real text is accepted; a number is not converted. The length comes along so that
        // a zero byte inside the name is kept and reaches IsPlainFolderName.
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        // The text is copied before the pop, as Lua guarantees the pointer only while the value is
        // on the stack.
        if (text) folder = String(text, length);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // The name is checked before any path is built, so it can add only a single folder step to the
    // documents folder.
    if (location.IsEmpty() || !IsPlainFolderName(folder)) return Boolean(L, false);
    const std::string documents = OsDocumentsFolder();
    // An empty result has to end the call here, as path.back() below needs at least one character
    // and the path would otherwise start at the root.
    if (documents.empty()) return Boolean(L, false);
    String path = String(documents.c_str());
    if (path.back() != '/') path += '/';
    path += "Oakhollow Games/";
    // Backslashes are turned before the script's folder is added; that name needs no turning,
    // since IsPlainFolderName refuses both kinds of slash.
    for (char& c : path)
        if (c == '\\') c = '/';
    path += folder + "/";
    // A location already registered under this name is used as it stands, even when its folder
    // differs from the path just built. A second mount under one name therefore does not move the
    // first.
    Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(location);
    if (!found) found = ResourceConcreteLocation_Directory::FindOrCreate(location, path, true);
    if (!found) return Boolean(L, false);
    // The callback runs inside this call, before the script gets its answer, so a script must not
    // count on the return value being there when it is called.
    if (!callback.IsEmpty()) callback.CallWithBool(true);
    // Removes whatever the callback may have left, so that the answer is the only value on the
    // stack.
    lua_settop(L, 0);
    return Boolean(L, true);
}

int PlatformRequestExternalUserResource(lua_State* L) {
    (void)ScriptManager::GetSymbolArgument(L, 1);
    // The callback is the third argument; anything but a function gives an empty reference, which
    // is not called. No resource is looked up: the callback and the answer both report true at
    // once.
    LuaFunctionRef callback = lua_isfunction(L, 3) ? LuaFunctionRef::SetFromStack(L, 3) : LuaFunctionRef();
    lua_settop(L, 0);
    if (!callback.IsEmpty()) callback.CallWithBool(true);
    return Boolean(L, true);
}

// ---- Fixed answers ------------------------------------------------------------------------------------------

int AnswerUS(lua_State* L) { return Text(L, "US"); }
// The fixed answers go through the same helpers as the others, so arguments given by a script are
// cleared and do not come back as results.
int AnswerUnknown(lua_State* L) { return Text(L, "unknown"); }
int AnswerFalse(lua_State* L) { return Boolean(L, false); }
int AnswerTrue(lua_State* L) { return Boolean(L, true); }
int AnswerNil(lua_State* L) { return Nil(L); }
int AnswerNothing(lua_State* L) { return Nothing(L); }
int AnswerConnected(lua_State* L) { return Text(L, "Connected"); }

// Ties script names to handlers. The names pgds and pgdg are second names for the settings
// functions, and the achievement screen is reachable under two spellings, so a change to one of
// those handlers affects both of its names.
const ScriptFunctionEntry kPlatformEntries[] = {
    {"StartExternalPlatforms", &StartExternalPlatforms, "", ScriptEmptyAnswer::eNothing},
    {"PlatformPlayerSessionStart", &PlatformSwitch<&OxPlatform::SetPlayerSessionActive, true>, "", ScriptEmptyAnswer::eNothing},
    {"PlatformPlayerSessionEnd", &PlatformSwitch<&OxPlatform::SetPlayerSessionActive, false>, "", ScriptEmptyAnswer::eNothing},
    {"PlatformPlayerSessionPause", &PlatformSwitch<&OxPlatform::SetPlayerSessionPaused, true>, "", ScriptEmptyAnswer::eNothing},
    {"PlatformPlayerSessionResume", &PlatformSwitch<&OxPlatform::SetPlayerSessionPaused, false>, "", ScriptEmptyAnswer::eNothing},
    {"PlatformReportProgress", &PlatformReportProgress, "n", ScriptEmptyAnswer::eNothing},
    {"PlatformReportEpisodesCompleted", &PlatformReportEpisodesCompleted, "i", ScriptEmptyAnswer::eNothing},
    {"PlatformReportIncrementChoiceMade", &PlatformCall<&OxPlatform::ReportIncrementChoiceMade>, "", ScriptEmptyAnswer::eNothing},
    {"PlatformReportIncrementTimesDied", &PlatformCall<&OxPlatform::ReportIncrementTimesDied>, "", ScriptEmptyAnswer::eNothing},
    {"PlatformSetUserContext", &PlatformSetUserContext, "ss", ScriptEmptyAnswer::eNothing},
    {"PlatformUnlockAchievement", &PlatformUnlockAchievement, "s", ScriptEmptyAnswer::eNothing},
    {"PlatformGetAchievements", &PlatformGetAchievements, "|t", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformResetStatsAndAchievements", &PlatformResetStatsAndAchievements, "b", ScriptEmptyAnswer::eNothing},
    {"PlatformGetStat", &PlatformGetStat, "s|s", ScriptEmptyAnswer::eNil},
    {"PlatformSetStat", &PlatformSetStat, "s.|s", ScriptEmptyAnswer::eNothing},
    {"PlatformIsUserSignedIn", &PlatformAnswer<&OxPlatform::IsUserSignedIn, false>, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformIsUserSpaceAvailable", &PlatformAnswer<&OxPlatform::IsUserSpaceAvailable, false>, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformIsAgeRestricted", &PlatformAnswer<&OxPlatform::IsAgeRestricted, false>, "", ScriptEmptyAnswer::eFalse},
    {"PlatformIsConnectedToInternet", &PlatformAnswer<&OxPlatform::IsConnectedToInternet, false>, "", ScriptEmptyAnswer::eDefaultResult},
    {"IsRunningFromPack", &PlatformAnswer<&OxPlatform::IsRunningFromPack, false>, "", ScriptEmptyAnswer::eFalse},
    {"PlatformIsDiscBootGame", &PlatformAnswer<&OxPlatform::IsDiscBootGame, false>, "", ScriptEmptyAnswer::eFalse},
    {"PlatformGetFreeDiskSpace", &PlatformGetFreeDiskSpace, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetMachineID", &PlatformText<&OxPlatform::GetMachineID>, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetRegion", &PlatformText<&OxPlatform::GetRegion>, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetUserID", &PlatformText<&OxPlatform::GetUserID>, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetUserName", &EmptyText, "", ScriptEmptyAnswer::eEmptyText},
    {"PlatformGetOsString", &PlatformText<&OxPlatform::GetOSString>, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetDeviceType", &PlatformGetDeviceType, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetDeviceModel", &PlatformGetDeviceModel, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetDeviceName", &PlatformGetDeviceName, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGlobalData_Set", &PlatformGlobalDataSet, "ss.", ScriptEmptyAnswer::eFalse},
    {"pgds", &PlatformGlobalDataSet, "ss.", ScriptEmptyAnswer::eFalse},
    {"PlatformGlobalData_Get", &PlatformGlobalDataGet, "ss", ScriptEmptyAnswer::eEmptyText},
    {"pgdg", &PlatformGlobalDataGet, "ss", ScriptEmptyAnswer::eEmptyText},
    {"PlatformOpenAchievementUI", &PlatformOpenAchievementUI, "", ScriptEmptyAnswer::eNothing},
    {"PlatformOpenAchivementUI", &PlatformOpenAchievementUI, "", ScriptEmptyAnswer::eNothing},
    {"PlatformOpenHelpUI", &PlatformOpenHelpUI, "", ScriptEmptyAnswer::eNothing},
    {"PlatformOpenAccountPickerUI", &PlatformOpenAccountPickerUI, "", ScriptEmptyAnswer::eNothing},
    {"PlatformRequestSignIn", &PlatformRequestSignIn, "b", ScriptEmptyAnswer::eNothing},
    {"PlatformOpenStore", &PlatformOpenStore, "s", ScriptEmptyAnswer::eNothing},
    {"PlatformOpenURL", &PlatformOpenURL, "s", ScriptEmptyAnswer::eNothing},
    {"ShowGenericTextBox", &ShowGenericTextBox, "ss|b", ScriptEmptyAnswer::eNothing},
    {"IsGenericTextBoxFinished", &IsGenericTextBoxFinished, "", ScriptEmptyAnswer::eDefaultResult},
    {"GetGenericTextBoxResults", &GetGenericTextBoxResults, "", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformMountExternalUserSpace", &PlatformMountExternalUserSpace, "yt.", ScriptEmptyAnswer::eFalse},
    {"PlatformRequestExternalUserResource", &PlatformRequestExternalUserResource, "ys.", ScriptEmptyAnswer::eDefaultResult},
    {"IOSGetCountryCode", &AnswerUS, "*", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetTextureFormat", &AnswerUnknown, "*", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetIOSDeviceType", &AnswerUnknown, "*", ScriptEmptyAnswer::eDefaultResult},
    {"PlatformGetLaunchURL", &EmptyText, "*", ScriptEmptyAnswer::eEmptyText},
    {"PlatformCanOpenURL", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"PlatformUpdateNotification", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"PlatformUpdateStats", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"PlatformFlushStats", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"PlatformGetStatsByRank", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"PlatformGetStatsByXUID", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"PlatformGetStatsByXUIDList", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"PlatformUpdateActivityIndicator", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformShowActivityIndicator", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformHideActivityIndicator", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformEnableExternalScreenCutoff", &AnswerNothing, "b", ScriptEmptyAnswer::eNothing},
    {"PlatformSetExternalScreenCutoff", &AnswerNothing, "si", ScriptEmptyAnswer::eNothing},
    {"PlatformRatingSetStrings", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformRatingSetParameters", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformRatingEventNotify", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"ShowGamerCardUI", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformGetFriends", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformRegisterNotification", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformShowKeyboard", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"PlatformHideKeyboard", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
};

// ---- Console-era and debug names ----------------------------------------------------------------------------

int StartPlayingGame(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->RequestSignIn(nullptr);
    return AfterScreen(L, 0);
}

// Unlike PlatformGetAchievements it passes no list of names, and it ignores its arguments. The
// result is the table pushed by the same Steam call.
int GetAchievements(lua_State* L) {
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->GetAchievements(nullptr, nullptr);
    SteamPushAchievementTable(L);
    return AfterScreen(L, 1);
}

int WriteAchievement(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // Unlocks on the platform only; PlatformUnlockAchievement also writes an event to the log.
    if (OxPlatform* platform = Platform()) platform->UnlockAchievement(name);
    return 0;
}

int SetRichPresenceGameState(lua_State* L) {
    const String value = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->SetRichPresence("GameState", value);
    return 0;
}

int ShowMarketplaceUI(lua_State* L) {
    // The count has to be taken before the stack is cleared. With no argument, or more than two,
    // the store is asked for with an empty product.
    const int count = lua_gettop(L);
    const String product = count == 1 || count == 2 ? ScriptManager::GetTextArgument(L, 1) : String();
    lua_settop(L, 0);
    if (OxPlatform* platform = Platform()) platform->OpenStore(product);
    return 0;
}

int InputEnableJoystick(lua_State* L) {
    // By Lua's truth rule the number 0 switches the joystick on; only false, nil or a missing
    // argument switches it off.
    const bool enabled = lua_toboolean(L, 1);
    lua_settop(L, 0);
    JoystickSetEnabled(enabled);
    return 0;
}

int InputIsJoystickEnabled(lua_State* L) { return Boolean(L, JoystickIsEnabled()); }

// Brings an argument into the range 0 to 1: -2 gives 0, 0.25 stays and 1.5 gives 1.
float UnitClamp(lua_State* L, int index) {
    // Only a stored number counts; the text "0.5", nil or a missing argument becomes 0.
    const double value = lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0.0;
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // as 0.
    if (!(value > 0.0)) return 0.0f;
    return value >= 1.0 ? 1.0f : static_cast<float>(value);
}

// The limits come as fractions of the screen and are scaled by the preferred full-screen size.
// With a size of 1920 by 1080, the arguments 0.25, 0, 0.75, 1 set the limits 480, 0, 1440 and
// 1080.
int InputSetCursorLimits(lua_State* L) {
    const float left = UnitClamp(L, 1);
    const float top = UnitClamp(L, 2);
    const float right = UnitClamp(L, 3);
    const float bottom = UnitClamp(L, 4);
    lua_settop(L, 0);
    // The size stays zero when the preferences are not loaded or lack the key, and the four limits
    // are then all 0.
    Vector2 size(0.0f, 0.0f);
    if (PropertySet* preferences = EnginePreferences().GetObject())
        if (!preferences->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), size, PropertySet::eWithParents))
            size = Vector2(0.0f, 0.0f);
    JoystickSetCursorLimits(left * size.x, top * size.y, right * size.x, bottom * size.y);
    return 0;
}

int Trace(lua_State* L) {
    // The text is read and dropped; nothing is printed.
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        (void)ScriptManager::GetTextArgument(L, 1);
        (void)lua_toboolean(L, 2);
    }
    return Nothing(L);
}

int StorageAvailable(lua_State* L) {
    OxPlatform* platform = Platform();
    // The null test comes first, so a missing platform answers false without a call. Both
    // IsStorageSelected and GetPrefsLoaded get this answer.
    return Boolean(L, platform && platform->IsUserSpaceAvailable());
}

int UserSignedIn(lua_State* L) {
    OxPlatform* platform = Platform();
    // Gives the same answer as PlatformIsUserSignedIn, false included when there is no platform.
    return Boolean(L, platform && platform->IsUserSignedIn());
}

// Most rows give a fixed answer, so old scripts keep running without a test for each name. The
// others reach the platform or the joystick, and ShowAchievementsUI shares its handler with the
// platform table.
const ScriptFunctionEntry kConsoleEntries[] = {
    {"SetMessagesWhileLoading", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"IsStorageSelected", &StorageAvailable, "", ScriptEmptyAnswer::eDefaultResult},
    {"GetPrefsLoaded", &StorageAvailable, "", ScriptEmptyAnswer::eDefaultResult},
    {"IsUserSignedIn", &UserSignedIn, "", ScriptEmptyAnswer::eDefaultResult},
    {"IsUserOnline", &AnswerTrue, "*", ScriptEmptyAnswer::eDefaultResult},
    {"GetConnectionStatus", &AnswerConnected, "*", ScriptEmptyAnswer::eDefaultResult},
    {"SetContentName", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"SetContentSize", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"GetCurrentUserXUID", &EmptyText, "*", ScriptEmptyAnswer::eEmptyText},
    {"StorageDeviceErrorOnRemoval", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"IsSaveGameCorrupt", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"IsSystemUIShowing", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"GameRelaunched", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"ShowSystemMessageUI", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"ShowStorageDeviceSelectionUI", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"ShowSignInUI", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"SetNotifyPositionUI", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"WriteGamerPicture", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"StartPlayingGame", &StartPlayingGame, "", ScriptEmptyAnswer::eNothing},
    {"StopPlayingGame", &StartPlayingGame, "", ScriptEmptyAnswer::eNothing},
    {"UpdateStatsAndWait", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"UpdateAchievementsAndWait", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"UpdateProfileAndWait", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"UpdateFriendsAndWait", &AnswerNothing, "n|n", ScriptEmptyAnswer::eNothing},
    {"UpdateStatInt64", &AnswerNothing, "nn..", ScriptEmptyAnswer::eNothing},
    {"GetStats", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"GetStatsMeta", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"GetProfile", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"GetFriends", &AnswerNil, "*", ScriptEmptyAnswer::eNil},
    {"GetAchievements", &GetAchievements, "", ScriptEmptyAnswer::eDefaultResult},
    {"ShowAchievementsUI", &PlatformOpenAchievementUI, "", ScriptEmptyAnswer::eNothing},
    {"WriteAchievement", &WriteAchievement, "s", ScriptEmptyAnswer::eNothing},
    {"SetRichPresenceGameState", &SetRichPresenceGameState, "s", ScriptEmptyAnswer::eNothing},
    {"ShowMarketplaceUI", &ShowMarketplaceUI, "s|n", ScriptEmptyAnswer::eNothing},
    {"InputEnableJoystick", &InputEnableJoystick, "b", ScriptEmptyAnswer::eNothing},
    {"InputIsJoystickEnabled", &InputIsJoystickEnabled, "", ScriptEmptyAnswer::eDefaultResult},
    {"InputSetJoystickDeadzone", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"InputSetCursorLimits", &InputSetCursorLimits, "nnnn", ScriptEmptyAnswer::eNothing},
    {"SQLConnect", &AnswerFalse, "*", ScriptEmptyAnswer::eFalse},
    {"SQLDisconnect", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"SQLSetLanguage", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"SQLSetProjectName", &AnswerNothing, "s", ScriptEmptyAnswer::eNothing},
    {"Trace", &Trace, "sb", ScriptEmptyAnswer::eNothing},
    {"BreakIntoDebugger", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"ValidateMemory", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"TrackRxObject", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
    {"DisableStats", &AnswerNothing, "*", ScriptEmptyAnswer::eNothing},
};

// ---- Install information and engine queries -----------------------------------------------------------------

template <const char* kValueName>
int InstallGet(lua_State* L) {
    // The script gives the key and the template argument gives the value name. A missing record
    // and an empty one both become nil, since ReadGlobalData returns an empty text for either.
    const String key = ScriptManager::GetTextArgument(L, 1);
    const String text = ReadGlobalData(key, kValueName);
    if (text.empty()) return Nil(L);
    return Text(L, text);
}

// These are named arrays because a string literal cannot be a template argument of pointer type.
// Their texts are the value names looked up in the settings, so changing one changes which record
// is read.
constexpr char kInstallLocation[] = "Install Location";
constexpr char kLanguage[] = "Language";
constexpr char kManual[] = "Manual";
constexpr char kReadme[] = "Readme";
constexpr char kUninstaller[] = "Uninstaller";

// The number is fetched first, and Integer then clears the stack and pushes it, so arguments do
// not matter.
int EngineGetFrameNumber(lua_State* L) { return Integer(L, FrameClock::Get().GetFrameNumber()); }

int EngineFlushCache(lua_State* L) {
    lua_settop(L, 0);
    // The cache may not exist, in which case nothing is unloaded and the script is not told.
    if (ObjectCache* cache = ObjectCache::Get()) cache->UnloadAll();
    return 0;
}

// The five install names differ only in the value name built into their InstallGet instance; a new
// record needs one more array and one more row.
const ScriptFunctionEntry kInstallEntries[] = {
    {"InstallGetPath", &InstallGet<kInstallLocation>, "s", ScriptEmptyAnswer::eNil},
    {"InstallGetLanguage", &InstallGet<kLanguage>, "s", ScriptEmptyAnswer::eNil},
    {"InstallGetManual", &InstallGet<kManual>, "s", ScriptEmptyAnswer::eNil},
    {"InstallGetReadme", &InstallGet<kReadme>, "s", ScriptEmptyAnswer::eNil},
    {"InstallGetUninstaller", &InstallGet<kUninstaller>, "s", ScriptEmptyAnswer::eNil},
    {"EngineGetFrameNumber", &EngineGetFrameNumber, "", ScriptEmptyAnswer::eDefaultResult},
    {"EngineFlushCache", &EngineFlushCache, "", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptPlatformFunctionsDetail

// The three tables are published as separate lists, so each can be registered on its own; the
// handlers behind them stay inside the namespace and are reached through these objects.
const ScriptFunctionList gScriptPlatformFunctions{nullptr, ScriptPlatformFunctionsDetail::kPlatformEntries};
const ScriptFunctionList gScriptConsoleStubFunctions{nullptr, ScriptPlatformFunctionsDetail::kConsoleEntries};
const ScriptFunctionList gScriptInstallFunctions{nullptr, ScriptPlatformFunctionsDetail::kInstallEntries};
