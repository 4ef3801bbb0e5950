// The script functions of the web services: requests that wait or call back, and JSON to and from Lua
// values.

#include "GameEngine/core/Console.h"
#include "GameEngine/online/HttpScriptRequests.h"
#include "GameEngine/online/LuaJson.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <climits>
#include <cmath>
#include <cstring>

extern "C" {
#include <lua.h>
}

namespace ScriptHttpFunctionsDetail {

void ReportRequestError(const char* function, const char* reason) {
    const String location = ScriptManager::GetLocationString();
    ConsoleMessage(0, "ScriptError", "%s: %s%s%s", function, reason, location.empty() ? "" : " at ",
                   location.c_str());
}

// Where a request function reads its arguments; 0 for one it does not take.
struct RequestForm {
    const char* mName;
    HttpMethod mMethod;
    int mCallback;
    int mTimeout;
    int mBody;
    int mHeaders;
    bool mbAsync;
};

bool HasLineBreakOrNul(const String& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != String::npos; }

// The pairs of the header table; false for a name or value that could split the request.
bool ReadHeaders(lua_State* L, int index, Map<String, String>& headers) {
    if (index == 0 || index > lua_gettop(L) || !lua_istable(L, index) || !lua_checkstack(L, 4)) return true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int top = lua_gettop(L);
        const String name = ScriptManager::GetTextArgument(L, top - 1);
        const String value = ScriptManager::GetTextArgument(L, top);
        lua_pop(L, 1);
        if (name.empty()) continue;
        if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) {
            lua_pop(L, 1);
            return false;
        }
        headers[name] = value;
    }
    return true;
}

int32_t TimeoutAt(lua_State* L, int index) {
    if (index == 0 || index > lua_gettop(L) || lua_type(L, index) != LUA_TNUMBER) return 30;
    const double seconds = std::trunc(lua_tonumber(L, index));
    if (!(seconds > 0)) return 0;
    return seconds >= double(INT32_MAX) ? INT32_MAX : int32_t(seconds);
}

ScriptObject* CallingThread(lua_State* L) {
    ScriptObject* thread = ScriptManager::GetCurrentThread();
    return thread && ScriptManager::GetCurrentState() == L ? thread : nullptr;
}

// Reads the arguments and starts the request: the number of results, or -1 when the thread is to sleep.
int StartRequest(lua_State* L, const RequestForm& form) {
    const int count = lua_gettop(L);
    auto at = [count](int index) { return index <= count ? index : 0; };
    const char* refusal = nullptr;
    Map<String, String> headers;
    const String url = ScriptManager::GetTextArgument(L, 1);
    const String callback = ScriptManager::GetTextArgument(L, at(form.mCallback));
    const String body = ScriptManager::GetTextArgument(L, at(form.mBody));
    const int32_t timeout = TimeoutAt(L, at(form.mTimeout));
    if (count == 0) refusal = "no address";
    else if (!ReadHeaders(L, at(form.mHeaders), headers)) refusal = "a header holds a line break or a zero byte";
    ScriptObject* thread = form.mbAsync ? nullptr : CallingThread(L);
    if (refusal == nullptr && !form.mbAsync && thread == nullptr) refusal = "a waiting request needs a script thread";
    lua_settop(L, 0);
    if (refusal != nullptr) {
        ReportRequestError(form.mName, refusal);
        if (form.mbAsync) return 0;
        lua_pushnil(L);
        return 1;
    }
    if (form.mbAsync) {
        HttpAsyncRequest::Queue(
            new HttpAsyncRequest(url, callback, nullptr, nullptr, form.mMethod, body, timeout, headers));
        return 0;
    }
    const Ptr<HttpGetSleepHandler> handler(new HttpGetSleepHandler(url, form.mMethod, body, timeout, headers));
    if (!ScriptManager::SleepThreadOnHandler(thread, Ptr<ScriptSleepHandler>(handler.Get()))) {
        lua_pushnil(L);
        return 1;
    }
    handler->Start();
    return -1;
}

// The eight request functions: an asynchronous form answers nothing; a blocking one sleeps its thread and
// wakes with the body, or nil, the status and the error text; nil at once when nothing was started.
int Request(lua_State* L, const RequestForm& form) {
    const int results = StartRequest(L, form);
    // Yielding leaves this frame without unwinding it, so nothing with a destructor may live here.
    return results >= 0 ? results : lua_yield(L, 0);
}

int HttpGetAsync(lua_State* L) { return Request(L, {"HttpGetAsync", eHttpMethodGet, 2, 3, 0, 4, true}); }
int HttpPostAsync(lua_State* L) { return Request(L, {"HttpPostAsync", eHttpMethodPost, 2, 3, 4, 5, true}); }
int HttpGetAndWait(lua_State* L) { return Request(L, {"HttpGetAndWait", eHttpMethodGet, 0, 2, 0, 3, false}); }
int HttpPostAndWait(lua_State* L) { return Request(L, {"HttpPostAndWait", eHttpMethodPost, 0, 3, 2, 4, false}); }
int HttpSignedGetAsync(lua_State* L) {
    return Request(L, {"HttpSignedGetAsync", eHttpMethodGet, 2, 3, 0, 0, true});
}
int HttpSignedPostAsync(lua_State* L) {
    return Request(L, {"HttpSignedPostAsync", eHttpMethodPost, 2, 3, 4, 0, true});
}
int HttpSignedGetAndWait(lua_State* L) {
    return Request(L, {"HttpSignedGetAndWait", eHttpMethodGet, 0, 2, 0, 0, false});
}
int HttpSignedPostAndWait(lua_State* L) {
    return Request(L, {"HttpSignedPostAndWait", eHttpMethodPost, 0, 3, 2, 0, false});
}

// No error text is kept for scripts, and the game has no application id of the service: both answer "".
int EmptyText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushlstring(L, "", 0);
    return 1;
}

void ReportJsonError(const char* reason) {
    const String location = ScriptManager::GetLocationString();
    ConsoleMessage(0, "ScriptError", "HttpParseJson: %s%s%s", reason, location.empty() ? "" : " at ",
                   location.c_str());
}

// HttpToJson(value): the compact JSON text of any value; never an error.
int HttpToJson(lua_State* L) {
    if (lua_gettop(L) == 0) lua_pushnil(L);
    const String text = ::HttpToJson(L, 1);
    lua_settop(L, 0);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// HttpParseJson(text): the Lua value of the JSON text; nil and a script error for no text or bad JSON.
int HttpParseJson(lua_State* L) {
    const String text = lua_type(L, 1) == LUA_TSTRING ? String(std::string_view(lua_tostring(L, 1))) : String();
    lua_settop(L, 0);
    if (text.empty()) {
        ScriptManager::ReportArgumentError("JSON text expected", 1);
        lua_pushnil(L);
        return 1;
    }
    String error;
    if (!::HttpParseJson(L, text.data(), text.size(), error)) {
        ReportJsonError(error.c_str());
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"HttpGetAsync", &HttpGetAsync, "s|sn.", ScriptEmptyAnswer::eNothing},
    {"HttpPostAsync", &HttpPostAsync, "s|sns.", ScriptEmptyAnswer::eNothing},
    {"HttpGetAndWait", &HttpGetAndWait, "s|n.", ScriptEmptyAnswer::eNil},
    {"HttpPostAndWait", &HttpPostAndWait, "s|sn.", ScriptEmptyAnswer::eNil},
    {"HttpSignedGetAsync", &HttpSignedGetAsync, "s|sn", ScriptEmptyAnswer::eNothing},
    {"HttpSignedPostAsync", &HttpSignedPostAsync, "s|sns", ScriptEmptyAnswer::eNothing},
    {"HttpSignedGetAndWait", &HttpSignedGetAndWait, "s|n", ScriptEmptyAnswer::eNil},
    {"HttpSignedPostAndWait", &HttpSignedPostAndWait, "s|sn", ScriptEmptyAnswer::eNil},
    {"HttpGetLastError", &EmptyText, "", ScriptEmptyAnswer::eEmptyText},
    {"GetOakhollowApplicationID", &EmptyText, "", ScriptEmptyAnswer::eEmptyText},
    {"HttpToJson", &HttpToJson, "|.", ScriptEmptyAnswer::eDefaultResult},
    {"HttpParseJson", &HttpParseJson, "s", ScriptEmptyAnswer::eNil},
};

} // namespace ScriptHttpFunctionsDetail

const ScriptFunctionList gScriptHttpFunctions = {nullptr, ScriptHttpFunctionsDetail::kEntries};
