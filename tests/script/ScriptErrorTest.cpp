// Rich error objects, the stack-trace text and the panic handler's message.

#include "script/ScriptTestSupport.h"

using scripttest::ScriptTest;

namespace {

// Checks how script failures become text, from script code and from C. A rich error made by
// PushRichError is read back through its fields, its metatable's __tostring and ReadRichError;
// GetStackTrace is reached through a small C function called at known depths; PanicHandler is
// called as a plain function. The tests work directly on the fixture's Lua state, so each one
// clears the stack it used before going on.
class ScriptErrorTest : public ScriptTest {};

TEST_F(ScriptErrorTest, RichErrorsPrintAsFileLineAndMessage) {
    ScriptManager::PushRichError(L, "unexpected symbol", "@scripts/a.lua", 12);
    lua_setglobal(L, "rich");
    EXPECT_EQ(Eval("tostring(rich)"), "@scripts/a.lua:12: unexpected symbol");
    EXPECT_EQ(Eval("rich.message .. '|' .. rich.file .. '|' .. rich.line"), "unexpected symbol|@scripts/a.lua|12");
    // The metatable's function given something else answers an empty location.
    EXPECT_EQ(Eval("getmetatable(rich).__tostring({})"), ":0: ");
    EXPECT_EQ(Eval("getmetatable(rich).__tostring(5)"), ":0: ");

    String message;
    String file;
    int32_t line = 0;
    lua_getglobal(L, "rich");
    EXPECT_TRUE(ScriptManager::ReadRichError(L, -1, message, file, line));
    EXPECT_EQ(message, "unexpected symbol");
    EXPECT_EQ(file, "@scripts/a.lua");
    EXPECT_EQ(line, 12);
    lua_settop(L, 0);
}

TEST_F(ScriptErrorTest, OtherValuesAreNoRichErrorAndLeaveOutputsAlone) {
    // The first table has the three right fields and the second a metatable with __tostring, yet
    // neither counts as a rich error: fields alone, or just some __tostring, are not enough.
    const char* const values[] = {
        "{message = 'm', file = 'f', line = 1}",
        "setmetatable({message = 'm'}, {__tostring = tostring})",
        "'text'",
        "42",
        "nil",
        "io.stdout",
        "function() end",
    };
    for (const char* value : values) {
        ASSERT_TRUE(Run((std::string("return ") + value).c_str(), 1)) << value;
        const int top = lua_gettop(L);
        // Marked values show that a refused read writes to none of its three outputs.
        String message = "kept";
        String file = "kept";
        int32_t line = 99;
        EXPECT_FALSE(ScriptManager::ReadRichError(L, -1, message, file, line)) << value;
        EXPECT_EQ(message, "kept");
        EXPECT_EQ(file, "kept");
        EXPECT_EQ(line, 99);
        EXPECT_EQ(lua_gettop(L), top) << value;
        lua_settop(L, 0);
    }
}

int TraceFromC(lua_State* L) {
    // Takes the trace while this C function is itself running, which is why it shows up as level
    // 0.
    const String trace = ScriptManager::GetStackTrace(L);
    lua_pushlstring(L, trace.data(), trace.size());
    return 1;
}

TEST_F(ScriptErrorTest, StackTraceListsEveryLevel) {
    lua_register(L, "TraceFromC", &TraceFromC);
    // outer keeps the result of inner in a local before returning it. A direct "return inner()"
    // would be a tail call, and Lua would drop the frame of outer from the trace. The call stands
    // on the third line of the text, hence ":3:" below.
    ASSERT_TRUE(Run("function inner() return TraceFromC() end\n"
                    "function outer()\n"
                    "  local t = inner()\n"
                    "  return t\n"
                    "end\n"
                    "trace = (function() local r = outer() return r end)()",
                    0));
    lua_getglobal(L, "trace");
    const std::string trace = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(trace.rfind("stack trace:\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("   0 [C]: in function \"TraceFromC\""), std::string::npos) << trace;
    EXPECT_NE(trace.find(":3: in function \"outer\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("main chunk"), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), '\n');

    // A function without a name (called by pcall) shows where it was defined.
    ASSERT_TRUE(Run("ok, anonymous = pcall(function()\n local t = TraceFromC()\n return t\n end)"));
    lua_getglobal(L, "anonymous");
    const std::string anonymous = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_NE(anonymous.find(":2: in function <[string "), std::string::npos) << anonymous;
    EXPECT_NE(anonymous.find(":1>\n"), std::string::npos) << anonymous;

    // Called from C, the level has no line and no name.
    lua_pushcfunction(L, &TraceFromC);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "stack trace:\n   0 [C]: in c function\n");
    lua_settop(L, 0);

    EXPECT_EQ(ScriptManager::GetStackTrace(L), "stack trace:\n") << "nothing runs";
    EXPECT_EQ(ScriptManager::GetLocationString(), "");
}

TEST_F(ScriptErrorTest, PanicHandlerWritesTheMessageAndReturns) {
    mLines.clear();
    lua_pushliteral(L, "something went wrong");
    EXPECT_EQ(ScriptManager::PanicHandler(L), 0);
    // The text is still below the number on the stack; the handler looks at the top value and
    // writes one line for each call, which makes two.
    lua_pushnumber(L, 5);
    ScriptManager::PanicHandler(L);
    lua_settop(L, 0);
    ASSERT_EQ(mLines.size(), 2u);
    EXPECT_NE(mLines[0].mText.find("something went wrong"), std::string::npos);
    EXPECT_EQ(mLines[0].mChannel, "-");
    EXPECT_EQ(mLines[0].mLevel, 0);
    EXPECT_EQ(mConsole.mChannel, nullptr) << "level and channel are cleared after the message";
}

} // namespace
