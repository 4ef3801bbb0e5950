#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ThreadData.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using namespace ScriptManagerDetail;

namespace {

constexpr int kStatusFile = LUA_ERRFILE; // 7 in this Lua

int PushLoadRefusal(lua_State* L, const char* format, const char* path) {
    lua_pushfstring(L, format, path);
    return kStatusFile;
}

// The whole file in one engine-heap block; false (nothing allocated) when the stream reports more than the
// engine takes for a script or delivers fewer bytes than it reported.
bool ReadWholeStream(DataStream& stream, uint8_t*& bytes, uint64_t& size) {
    bytes = nullptr;
    size = stream.GetSize();
    if (size > ScriptManager::kMaxScriptFileSize) return false;
    bytes = static_cast<uint8_t*>(EngineHeap::Alloc(static_cast<uint32_t>(size ? size : 1), 4));
    if (!bytes) return false;
    uint64_t done = 0;
    while (done < size) {
        DataStreamOp op;
        op.mpBuffer = bytes + done;
        op.mSize = static_cast<uint32_t>(size - done);
        op.mOffset = done;
        if (!stream.Read(op) || op.mTransferred == 0) break;
        done += op.mTransferred;
    }
    if (done != size) {
        EngineHeap::Free(bytes);
        bytes = nullptr;
        return false;
    }
    return true;
}

struct ChunkReader {
    const uint8_t* mpBytes;
    size_t mSize;
    bool mbGiven;
};

const char* ReadChunk(lua_State*, void* data, size_t* size) {
    auto* reader = static_cast<ChunkReader*>(data);
    if (reader->mbGiven) {
        *size = 0;
        return nullptr;
    }
    reader->mbGiven = true;
    *size = reader->mSize;
    return reinterpret_cast<const char*>(reader->mpBytes);
}

// The short source Lua gives a file's chunk name in its messages.
std::string ShortSource(const char* path) {
    const std::string name = std::string("@") + path;
    if (name.size() <= size_t(LUA_IDSIZE) - 1) return path;
    const size_t keep = size_t(LUA_IDSIZE) - 4;
    return "..." + name.substr(name.size() - keep);
}

struct LoadRequest {
    const char* mpPath;
    int mStatus;
};

int LoadProtected(lua_State* L) {
    auto* request = static_cast<LoadRequest*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    request->mStatus = ScriptManager::LoadFile(L, request->mpPath);
    return 1;
}

int ToStringProtected(lua_State* L) {
    lua_pop(L, 1);
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

int DoFileContinue(lua_State* L) { return lua_gettop(L) - 1; }

// Pushes the global of that name, read raw.
void PushRawGlobal(lua_State* L, const String& name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// Arguments: a table and a key; answers the value, metamethods honoured.
int FilesGettableProtected(lua_State* L) {
    lua_pop(L, 1);
    lua_gettable(L, 1);
    return 1;
}

} // namespace

namespace ScriptManagerDetail {

// A syntax error "<short source>:<line>: <message>" becomes a rich error object in place of the string.
void MakeRichLoadError(lua_State* L, const char* path) {
    if (lua_type(L, -1) != LUA_TSTRING) return;
    const std::string shortSource = ShortSource(path);
    const char* text = lua_tostring(L, -1);
    if (std::strncmp(text, shortSource.c_str(), shortSource.size()) != 0 || text[shortSource.size()] != ':')
        return;
    const char* rest = text + shortSource.size() + 1;
    const char* separator = std::strstr(rest, ": ");
    if (!separator) return;
    const int32_t line = static_cast<int32_t>(std::strtol(rest, nullptr, 10));
    const String message(separator + 2);
    const String file = String("@") + path;
    lua_pop(L, 1);
    ScriptManager::PushRichError(L, message, file, line);
}

} // namespace ScriptManagerDetail

// ---- The chunk cipher ------------------------------------------------------------------------------------

void ScriptManager::EncipherChunk(uint8_t* buffer, uint64_t size, const Blowfish& cipher) {
    if (!buffer || size < 4) return;
    std::memcpy(buffer, kChunkMagic, 4);
    cipher.EncryptBlocks(buffer + 4, (size - 4) / 8 * 8);
}

void ScriptManager::DecipherChunk(uint8_t* buffer, uint64_t size, const Blowfish& cipher) {
    if (!buffer || size < 4) return;
    cipher.DecryptBlocks(buffer + 4, (size - 4) / 8 * 8);
    std::memcpy(buffer, kChunkSignature, 4);
}

// ---- Loading and running ---------------------------------------------------------------------------------

int32_t ScriptManager::LoadFile(lua_State* L, const char* path) {
    if (!path) path = "";
    const ResourceAddress resolved = ResourceAddress(String(path)).Resolve();
    const ResourceAddress* locationAddress = resolved.GetLocationAddress();
    Ptr<ResourceConcreteLocation> location;
    if (locationAddress && !locationAddress->IsEmpty())
        location = ResourceConcreteLocation::FindByAddress(*locationAddress);
    if (!location) return PushLoadRefusal(L, "Couldn't read file: %s", path);
    Ptr<DataStream> stream = location->OpenResource(resolved.GetName(), eResourceAccess_Read, 0);
    if (!stream) return PushLoadRefusal(L, "Couldn't read file: %s", path);

    ObjectCache::LoadThrottle(false);
    if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->Update(0);

    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    if (!ReadWholeStream(*stream, bytes, size)) return PushLoadRefusal(L, "Couldn't read file: %s", path);
    stream = nullptr;
    const int32_t status = LoadChunk(L, bytes, size, path);
    EngineHeap::Free(bytes);
    return status;
}

int32_t ScriptManager::LoadChunk(lua_State* L, uint8_t* bytes, uint64_t size, const char* path) {
    if (!path) path = "";
    if (!bytes || size < 4 || std::memcmp(bytes, kChunkMagic, 4) != 0)
        return PushLoadRefusal(L, "Unencrypted: %s", path);
    if (size > kMaxScriptFileSize) return PushLoadRefusal(L, "Couldn't read file: %s", path);
    Ptr<Blowfish> cipher = GetDefaultBlowfish();
    if (!cipher) return PushLoadRefusal(L, "Couldn't read file: %s", path);
    DecipherChunk(bytes, size, *cipher);
    cipher = nullptr;
    const char* why = nullptr;
    if (!CheckChunkLayout(bytes, size_t(size), why)) {
        lua_pushfstring(L, "%s: %s precompiled chunk", ShortSource(path).c_str(), why);
        return LUA_ERRSYNTAX;
    }

    // lua_load runs protected: a bad chunk answers a status, never a raise. Every count in a chunk stands
    // for at least one byte of it, and no loaded value is more than a few dozen bytes per byte of chunk.
    ChunkReader reader{bytes, static_cast<size_t>(size), false};
    lua_pushfstring(L, "@%s", path);
    const char* chunkName = lua_tostring(L, -1);
    SetAllocationCap(static_cast<size_t>(size) * 64 + (1u << 16));
    const int status = lua_load(L, &ReadChunk, &reader, chunkName, "bt");
    SetAllocationCap(0);
    lua_remove(L, -2);
    if (status == LUA_ERRSYNTAX) MakeRichLoadError(L, path);
    return status;
}

bool ScriptManager::RunFile(const String& name) {
    eRunOutcome outcome = eRun_None;
    return RunFile(name, outcome);
}

bool ScriptManager::RunFile(const String& name, eRunOutcome& outcome) {
    outcome = eRun_NotLoaded;
    lua_State* L = GetState();
    if (!L) return false;
    Records& records = State();
    const int top = lua_gettop(L);
    bool ok = false;
    LoadRequest request{name.c_str(), kStatusFile};
    if (RunProtected(L, &LoadProtected, &request, 0, 1)) {
        if (request.mStatus == LUA_OK) {
            ok = lua_pcall(L, 0, 0, 0) == LUA_OK;
            outcome = ok ? eRun_Ran : eRun_Failed;
        }
        // A file that is there but fails is the script's business; a debug line says what went wrong. A
        // game need not have every script the engine asks for, so a missing one is no news.
        const bool missing = request.mStatus == kStatusFile && lua_type(L, -1) == LUA_TSTRING &&
                             std::strncmp(lua_tostring(L, -1), "Couldn't read file", 18) == 0;
        if (missing) outcome = eRun_Missing;
        if (!ok && !missing) {
            const String reason = ValueToString(L, -1);
            ConsoleMessage(1, nullptr, "Script %s did not run: %s", name.c_str(), reason.c_str());
        }
    }
    lua_settop(L, top);
    // Raw reads: a script's metatable on the globals must not raise here.
    if (ok) {
        PushRawGlobal(L, "OnSetupAgent");
        AddAgentSetupCallback(luaL_ref(L, LUA_REGISTRYINDEX));
        records.mLastFileRun = name;
    }
    PushRawGlobal(L, "oxSetErrorOnGlobalCreation");
    ProtectedCall(L, 0, 0);
    lua_settop(L, top);
    return ok;
}

DCArray<String> ScriptManager::ExecuteString(const String& text) {
    DCArray<String> results;
    lua_State* L = GetCurrentState();
    if (!L || !lua_checkstack(L, 4)) return results;
    const int top = lua_gettop(L);
    if (luaL_loadbufferx(L, text.data(), text.size(), text.c_str(), "t") == LUA_OK) {
        Ptr<ScriptObject> thread = StartThread(L, top + 1, -1);
        if (thread) {
            const int count = lua_gettop(L) - top;
            for (int i = 1; i <= count; ++i) results.Emplace(ValueToString(L, top + i));
            if (count > 0 || !GetCallsAsThreads()) thread->SetThreadState(ThreadData::eDead);
        }
    } else {
        ConsoleMessage(0, "ScriptOutput", "The script text does not compile: %s", text.c_str());
        results.Emplace("FAILED");
    }
    lua_settop(L, top);
    return results;
}

Ptr<ScriptObject> ScriptManager::RunString(const String& text) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 2)) return nullptr;
    const int top = lua_gettop(L);
    Ptr<ScriptObject> thread;
    if (luaL_loadbufferx(L, text.data(), text.size(), text.c_str(), "t") == LUA_OK) thread = StartThread(L, top + 1, 0);
    lua_settop(L, top);
    return thread;
}

String ScriptManager::ValueToString(lua_State* L, int index) {
    if (!lua_checkstack(L, 3)) return String();
    index = lua_absindex(L, index);
    String text;
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* chars = lua_tolstring(L, index, &length);
        text.assign(chars, length);
        return text;
    }
    // Numbers too: making their text allocates, and a collection step may run a script's finaliser.
    lua_pushvalue(L, index);
    if (RunProtected(L, &ToStringProtected, nullptr, 1, 1)) {
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* chars = lua_tolstring(L, -1, &length);
            text.assign(chars, length);
        }
        lua_pop(L, 1);
    }
    return text;
}

// ---- Lua-facing replacements -----------------------------------------------------------------------------

int ScriptManagerDetail::LoadTextOnly(lua_State* L) {
    // The mode is argument 3; an environment (argument 4) stays absent when it was not given.
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int ScriptManager::LuaSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (LoadFile(L, name) != LUA_OK) return lua_error(L);
    return 1;
}

int ScriptManager::LuaDoFile(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (LoadFile(L, name) != LUA_OK) return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, &DoFileContinue);
    return DoFileContinue(L);
}

int ScriptManager::LuaLoadFile(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const bool hasEnvironment = lua_gettop(L) >= 2;
    if (LoadFile(L, name) != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnvironment) {
        lua_pushvalue(L, 2);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// ---- Calls into Lua --------------------------------------------------------------------------------------

bool ScriptManager::GetCallsAsThreads() { return State().mbCallsAsThreads; }
void ScriptManager::SetCallsAsThreads(bool asThreads) { State().mbCallsAsThreads = asThreads; }

void ScriptManager::CallFunction(lua_State* L, int functionIndex) {
    if (!L) return;
    if (GetCallsAsThreads())
        StartThread(L, functionIndex, 0);
    else
        ProtectedCallFrom(L, functionIndex);
}

void ScriptManager::CallReference(int32_t reference) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 2)) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    CallFunction(L, top + 1);
    lua_settop(L, top);
}

void ScriptManager::CallReference(int32_t reference, const String& text) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 3)) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    PushText(L, text);
    CallFunction(L, top + 1);
    lua_settop(L, top);
}

void ScriptManager::CallReference(int32_t reference, const String& text1, const String& text2) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    PushText(L, text1);
    PushText(L, text2);
    CallFunction(L, top + 1);
    lua_settop(L, top);
}

void ScriptManager::CallReference(int32_t reference, Ptr<ScriptObject> first, Ptr<ScriptObject> second) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (first) first->PushTable(L);
    if (second) second->PushTable(L);
    first = nullptr;
    second = nullptr;
    CallFunction(L, top + 1);
    lua_settop(L, top);
}

bool ScriptManager::CallReferenceWithString(int32_t reference, const String& text) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 3)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    PushText(L, text);
    return ProtectedCall(L, 1, LUA_MULTRET);
}

bool ScriptManager::GetGlobalFunction(lua_State* L, const String& name, int& index) {
    if (!L || !lua_checkstack(L, 3)) return false;
    PushRawGlobal(L, name);
    if (lua_isfunction(L, -1)) {
        index = lua_gettop(L);
        return true;
    }
    lua_pop(L, 1);
    ConsoleMessage(0, "ScriptError", "%s is no global function", name.c_str());
    return false;
}

void ScriptManager::CallGlobal(const String& name, Ptr<ScriptObject> first, Ptr<ScriptObject> second) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    PushRawGlobal(L, name);
    if (lua_isfunction(L, -1)) {
        if (first) first->PushTable(L);
        if (second) second->PushTable(L);
        first = nullptr;
        second = nullptr;
        CallFunction(L, top + 1);
    }
    lua_settop(L, top);
}

bool ScriptManager::CallGlobalFunction(const String& name) {
    lua_State* L = GetState();
    if (!L || !lua_checkstack(L, 3)) return false;
    PushRawGlobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return ProtectedCall(L, 0, LUA_MULTRET);
}

bool ScriptManager::HasGlobalFunction(const String& name) {
    lua_State* L = GetState();
    if (!L || name.empty() || !lua_checkstack(L, 3)) return false;
    PushRawGlobal(L, name);
    const bool isFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return isFunction;
}

int32_t ScriptManager::FindGlobalFunction(const String& name) {
    lua_State* L = GetState();
    if (!L || name.empty() || !lua_checkstack(L, 3)) return 0;
    PushRawGlobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    if (!lua_isfunction(L, -1)) ConsoleMessage(0, "ScriptOutput", "%s is no function", name.c_str());
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

int32_t ScriptManager::GetFunctionArgument(lua_State* L, int index) {
    if (IsStringArgument(L, index)) return FindGlobalFunction(GetTextArgument(L, index));
    if (lua_isnoneornil(L, index) || !lua_checkstack(L, 1)) return 0;
    if (!lua_isfunction(L, index)) ConsoleMessage(0, "ScriptOutput", "A function was expected");
    lua_pushvalue(L, index);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void ScriptManager::ReleaseReference(int32_t reference) {
    lua_State* L = GetState();
    if (L && IsReference(reference)) luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

bool ScriptManager::ProtectedCallFrom(lua_State* L, int functionIndex) {
    functionIndex = lua_absindex(L, functionIndex);
    return ProtectedCall(L, lua_gettop(L) - functionIndex, LUA_MULTRET);
}

bool ScriptManager::ProtectedCall(lua_State* L, int argumentCount, int resultCount) {
    if (lua_pcall(L, argumentCount, resultCount, 0) == LUA_OK) return true;
    lua_pop(L, 1);
    return false;
}

void ScriptManager::PushInputEvent(lua_State* L, const ScriptInputEvent& event) {
    luaL_checkstack(L, 4, "input event");
    lua_createtable(L, 0, 7);
    auto setNumber = [L](InternedKey key, lua_Number value) {
        PushInternedKey(L, key);
        lua_pushnumber(L, value);
        lua_rawset(L, -3);
    };
    setNumber(eKey_Code, event.mCode);
    setNumber(eKey_Type, event.mType);
    setNumber(eKey_X, event.mX);
    setNumber(eKey_Y, event.mY);
    setNumber(eKey_Controller, event.mController);
    PushInternedKey(L, eKey_Agent);
    if (event.mpAgentObject)
        event.mpAgentObject->PushTable(L);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    PushInternedKey(L, eKey_AgentName);
    if (event.mpAgentObject)
        PushText(L, event.mAgentName);
    else
        lua_pushliteral(L, "");
    lua_rawset(L, -3);
}

void ScriptManager::CallInputHandler(lua_State* L, int32_t reference, const ScriptInputEvent& event) {
    if (!L || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    PushInputEvent(L, event);
    CallFunction(L, top + 1);
    lua_settop(L, top);
}

void ScriptManager::CallInputHandlerMethod(lua_State* L, int32_t tableReference, const String& method,
                                           const ScriptInputEvent& event) {
    if (!L || !lua_checkstack(L, 6)) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableReference);
    lua_pushvalue(L, -1);
    PushText(L, method);
    if (RunProtected(L, &FilesGettableProtected, nullptr, 2, 1)) {
        const int functionIndex = lua_gettop(L);
        lua_pushvalue(L, top + 1);
        PushInputEvent(L, event);
        CallFunction(L, functionIndex);
    }
    lua_settop(L, top);
}
