// Script functions that load and run further scripts and Lua texts, start other programs, read text files
// and keep the current script's name.

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptPathRules.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/os/OsProcess.h"

#include <vector>

extern "C" {
#include <lua.h>
}

namespace ScriptLoadFunctionsDetail {

// Texts larger than this are not read into one script string.
constexpr uint64_t kMaxTextFileSize = 64ull << 20;

bool ReadName(lua_State* L, int index, String& name) {
    name = ScriptManager::GetTextArgument(L, index);
    if (ScriptPathRules::IsAllowedName(name)) return true;
    ScriptManager::ReportArgumentError("the name reaches outside the game's folders", index);
    return false;
}

int LoadScript(lua_State* L) {
    String name;
    if (ReadName(L, 1, name) && !name.empty()) ScriptManager::SetPendingScript(name, false);
    lua_settop(L, 0);
    return 0;
}

int DoLoad(lua_State* L) {
    String name;
    const bool allowed = ReadName(L, 1, name);
    lua_settop(L, 0);
    if (allowed && !name.empty()) ScriptManager::RunFile(name);
    return 0;
}

int DoString(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    const DCArray<String> results = ScriptManager::ExecuteString(text);
    for (int32_t i = 0; i < results.GetSize(); ++i) ScriptManager::PushText(L, results[i]);
    return results.GetSize();
}

// Starts a program with its parameters as separate words; no shell reads them. The operation and the window
// state have no meaning for a program on this host; a folder is not changed into.
int Execute(lua_State* L) {
    const String file = ScriptManager::GetTextArgument(L, 1);
    const String parameters = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    DCArray<String> words;
    if (file.empty() || !String::SplitWords(parameters, words)) {
        lua_pushinteger(L, -1);
        return 1;
    }
    std::vector<const char*> argv{file.c_str()};
    for (int32_t i = 0; i < words.GetSize(); ++i) argv.push_back(words[i].c_str());
    argv.push_back(nullptr);
    OsReapChildren();
    const int pid = OsSpawn(argv.data());
    if (pid < 0) {
        ConsoleMessage(0, "ScriptOutput", "Execute: \"%s\" could not be started", file.c_str());
        lua_pushinteger(L, -1);
        return 1;
    }
    // Success answers above 32, as callers test.
    lua_pushinteger(L, pid > 32 ? pid : 33);
    return 1;
}

Ptr<ResourceConcreteLocation> LocationOf(const ResourceAddress& address) {
    if (const ResourceAddress* parent = address.GetParent()) return ResourceConcreteLocation::FindByAddress(*parent);
    return ResourceLogicalLocation::LocateConcrete(address.GetName());
}

int GetTextFileContents(lua_State* L) {
    String text;
    String name;
    const bool keepLineEnds = lua_gettop(L) >= 2 && lua_toboolean(L, 2);
    if (ReadName(L, 1, name) && !name.empty()) {
        const ResourceAddress address{ResourceAddressString(name)};
        const Ptr<ResourceConcreteLocation> location = LocationOf(address);
        if (location && !ScriptPathRules::IsAllowedResource(location.Get(), address.GetName())) {
            ScriptManager::ReportArgumentError("the name leads outside the game's folders", 1);
        } else if (location) {
            const Ptr<DataStream> stream = location->OpenResource(address.GetName(), eResourceAccess_Read, 0);
            const uint64_t size = stream ? stream->GetSize() : 0;
            if (size > kMaxTextFileSize) {
                ConsoleMessage(0, "ScriptOutput", "GetTextFileContents: \"%s\" is too large to read", name.c_str());
            } else if (size > 0) {
                std::vector<char> buffer(size + 1, 0);
                DataStreamOp op;
                op.mpBuffer = buffer.data();
                op.mSize = uint32_t(size);
                if (stream->Read(op) && op.mTransferred == size) text = String(buffer.data()); // up to a zero byte
            }
        }
    }
    if (!keepLineEnds)
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    lua_settop(L, 0);
    return ScriptManager::PushText(L, text);
}

int SetCurrentScriptName(lua_State* L) {
    ScriptManager::SetCurrentScriptName(ScriptManager::GetTextArgument(L, 1));
    lua_settop(L, 0);
    return 0;
}

// The arguments stay on the stack and come back before the name.
int GetCurrentScriptName(lua_State* L) {
    ScriptManager::PushText(L, ScriptManager::GetCurrentScriptName());
    return lua_gettop(L);
}

// A conversion of one development machine's take sheets; this engine has none to convert. What it is given
// comes back.
int AuxFunc2(lua_State* L) { return lua_gettop(L); }

const ScriptFunctionEntry kEntries[] = {
    {"LoadScript", &LoadScript, "s", ScriptEmptyAnswer::eNothing},
    {"DoLoad", &DoLoad, "s", ScriptEmptyAnswer::eNothing},
    {"DoString", &DoString, "s", ScriptEmptyAnswer::eNothing},
    {"Execute", &Execute, "s|ssss", ScriptEmptyAnswer::eZero},
    {"GetTextFileContents", &GetTextFileContents, "s|b", ScriptEmptyAnswer::eEmptyText},
    {"ScriptManagerSetCurrentScriptName", &SetCurrentScriptName, "s", ScriptEmptyAnswer::eNothing},
    {"ScriptManagerGetCurrentScriptName", &GetCurrentScriptName, "*", ScriptEmptyAnswer::eEmptyText},
    {"AuxFunc2", &AuxFunc2, "*", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptLoadFunctionsDetail

const ScriptFunctionList gScriptLoadFunctions = {nullptr, ScriptLoadFunctionsDetail::kEntries};
