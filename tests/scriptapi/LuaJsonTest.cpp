// JSON to and from Lua values, as scripts call the conversions.

#include "GameEngine/online/LuaJson.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "script/ScriptTestSupport.h"

#include <yajl/yajl_gen.h>

#include <cstdio>

namespace {

using scripttest::ScriptTest;

struct Case {
    const char* expression;
    const char* expected;
    bool scriptError;
};

class LuaJsonTest : public ScriptTest {
protected:
    void Check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            mLines.clear();
            EXPECT_EQ(Eval(cases[i].expression), cases[i].expected) << cases[i].expression;
            EXPECT_EQ(CountLines("ScriptError") > 0, cases[i].scriptError) << cases[i].expression;
        }
    }
};

TEST_F(LuaJsonTest, ValuesAreWrittenAsCompactJson) {
    const Case cases[] = {
        {"HttpToJson({1, 2, 3})", "[1,2,3]", false},
        {"HttpToJson({})", "[]", false},
        {"HttpToJson({a = true})", "{\"a\":true}", false},
        {"HttpToJson({['1'] = 'x'})", "[\"x\"]", false},
        {"HttpToJson({a = {false, 'b'}})", "{\"a\":[false,\"b\"]}", false},
        {"HttpToJson()", "null", false},
        {"HttpToJson(nil)", "null", false},
        {"HttpToJson(print)", "null", false},
        {"HttpToJson(coroutine.create(print))", "null", false},
        {"HttpToJson(0.5)", "0.5", false},
        {"HttpToJson(3)", "3", false},
        {"HttpToJson(1e10)", "1e+10", false},
        {"HttpToJson(1234567)", "1.23457e+06", false},
        {"HttpToJson({0/0, math.huge, -math.huge})", "[null,null,null]", false},
        {"HttpToJson('a\"b\\\\c\\n\\1')", "\"a\\\"b\\\\c\\n\\u0001\"", false},
        {"HttpToJson('nul\\0byte')", "\"nul\\u0000byte\"", false},
        // Keys 1, 2, 4 make an object; number keys are written as their text.
        {"HttpToJson({[1] = 1, [2] = 2, [4] = 4}):sub(1, 1)", "{", false},
        {"HttpToJson({[1] = 1, [2] = 2, [4] = 4}):find('\"4\":4', 1, true) ~= nil", "true", false},
        {"HttpToJson({[2.5] = 'x'})", "{\"2.5\":\"x\"}", false},
        // Other keys are left out with their values.
        {"HttpToJson({[true] = 1, a = 2})", "{\"a\":2}", false},
        {"HttpToJson({[{}] = 1})", "{}", false},
    };
    Check(cases, std::size(cases));
}

// Numbers are written as the C library's "%g" (member names "%.14g") and read as its strtod reads them.
TEST_F(LuaJsonTest, NumbersMatchTheCLibraryConversions) {
    const char* const numbers[] = {
        "0", "-0.0", "1", "-1", "0.1", "0.5", "1/3", "2/3", "100000", "999999", "999999.5", "1000000", "123456.5",
        "0.0001", "0.00001", "1.25e-5", "1e21", "-1e21", "1.5e300", "2^53", "2^53 + 2", "-2^63", "2^64",
        "4.9e-324", "2.2250738585072014e-308", "1e-310", "12345678901234567", "0.1 + 0.2", "math.pi",
        "1.7976931348623157e308", "7.0000005", "123456789012345", "0.000123456789012345678",
    };
    for (const char* number : numbers) {
        const std::string x = std::string("(") + number + ")";
        EXPECT_EQ(Eval("HttpToJson(" + x + ") == string.format('%g', " + x + ")"), "true") << number;
        EXPECT_EQ(Eval("HttpToJson({[" + x + " + 0.25] = 1}) == '{\"' .. string.format('%.14g', " + x +
                       " + 0.25) .. '\":1}'"),
                  "true")
            << number;
    }
    // Short decimals, their neighbours and the edges of the plain form, each against the C library.
    EXPECT_EQ(Eval("(function() for i = -4000, 4000 do"
                   " for _, x in ipairs({i / 4, i / 8, i / 10, i / 100, i / 1000, i * 0.001, i * 0.37, i / 3,"
                   " i * 1e-6, i * 1e-7, i * 123.457, i + 0.5, i * 250.0001, (i + 0.5) * 1e-4}) do"
                   " if HttpToJson(x) ~= string.format('%g', x) then return tostring(x) end end end"
                   " for _, x in ipairs({0.0001, 0.00009999995, 0.000099999, 0.99999995, 0.9999995, 9.9999995,"
                   " 99999.95, 99999.949, 999999.4, 999999.5, 0.1 + 0.2, 1 - 1e-9, 1.0000005, 123456.75,"
                   " 12345.675, 1.5e-4, 2.5e-5, 5e-324}) do"
                   " for _, y in ipairs({x, -x}) do"
                   " if HttpToJson(y) ~= string.format('%g', y) then return tostring(y) end end end"
                   " return 'same' end)()"),
              "same");
    const char* const texts[] = {
        "0", "-0", "1", "-1", "0.1", "1e5", "1E5", "1e+5", "1e-5", "1.5E-300", "123456789012345678901234567890",
        "0.30000000000000004", "2.2250738585072011e-308", "4.9e-324", "2.4e-324", "1e-400", "-1e-400", "1e400",
        "-1e400", "179769313486231580793728971405301e276", "9007199254740993", "0.1000000000000000055511151231257827",
    };
    for (const char* text : texts) {
        const std::string t = std::string("'") + text + "'";
        // The same number, down to the sign of zero and the infinities.
        EXPECT_EQ(Eval("(function() local a, b = HttpParseJson('[' .. " + t + " .. ']')[1], tonumber(" + t +
                       "); return a == b and 1 / a == 1 / b end)()"),
                  "true")
            << text;
    }
}

TEST_F(LuaJsonTest, NullsAndRepeatedNamesAreReadInOrder) {
    const Case cases[] = {
        {"(function() local t = HttpParseJson('[null,null,2,null]'); return #t .. ':' .. t[1] end)()", "1:2", false},
        {"next(HttpParseJson('{\"a\":1,\"a\":null}'))", "nil", false},
        {"HttpParseJson('{\"a\":null,\"a\":2}').a", "2", false},
        {"HttpParseJson('{\"a\":1,\"a\":[3]}').a[1]", "3", false},
        {"HttpParseJson('{\"1\":\"x\",\"2\":\"y\"}')[2]", "y", false},
        {"HttpParseJson('[[1,2],[3],[],[4,5,6]]')[4][3]", "6", false},
        {"#HttpParseJson('[[1,2],[3],[],[4,5,6]]')[3]", "0", false},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaJsonTest, ATableMetTwiceOrTooDeepIsNull) {
    const Case cases[] = {
        {"(function() local t = {}; t.t = t; return HttpToJson(t) end)()", "{\"t\":null}", false},
        {"(function() local s = {}; return HttpToJson({s, s}) end)()", "[[],null]", false},
        // Many tables, one of them met again.
        {"(function() local t = {}; for i = 1, 3000 do t[i] = {} end; t[3001] = t[1500];"
         " local j = HttpToJson(t); return select(2, j:gsub('null', '')) .. ' ' .. #j end)()",
         "1 9006", false},
        // Tables spread over many pages of the met set, each met twice, far apart.
        {"(function() local s, t = {}, {}; for i = 1, 20000 do s[i] = {i}; t[i] = s[i] end;"
         " for i = 1, 20000 do t[20000 + i] = s[20001 - i] end; local j = HttpToJson(t);"
         " return select(2, j:gsub('null', '')) .. ' ' .. j:sub(1, 12) .. ' ' .. j:sub(-12) end)()",
         "20000 [[1],[2],[3] l,null,null]", false},
        {"(function() local t = {}; for i = 1, 200 do t = {t} end; local j = HttpToJson(t);"
         " return select(2, j:gsub('%[', '')) .. ' ' .. select(2, j:gsub('null', '')) .. ' ' .."
         " tostring(HttpParseJson(j) ~= nil) end)()",
         "127 1 true", false},
    };
    Check(cases, std::size(cases));
}

// A table whose keys begin 1, 2, ... and then leave the sequence is an object: what it held before the odd key
// (tables among it) is written once, as members, and tables shared with the rest are null only where met again.
TEST_F(LuaJsonTest, ATableThatLeavesTheSequenceIsAnObject) {
    const Case cases[] = {
        {"(function() local s = {}; local t = {s, {s}}; t.x = 1; return HttpToJson(t) end)()",
         "{\"1\":[],\"2\":[null],\"x\":1}", false},
        {"(function() local s = {}; local t = {s, s}; t.x = {s}; return HttpToJson(t) end)()",
         "{\"1\":[],\"2\":null,\"x\":[null]}", false},
        {"(function() local t = {{1, {2}}, 'a'}; t[4] = 3; return HttpToJson({t, t}) end)()",
         "[{\"1\":[1,[2]],\"2\":\"a\",\"4\":3},null]", false},
        // Many tables first met as elements, each written once after the sequence breaks.
        {"(function() local t = {}; for i = 1, 3000 do t[i] = {i} end; t.x = true; local j = HttpToJson(t);"
         " return select(2, j:gsub('null', '')) .. ' ' .. select(2, j:gsub('%[', '')) .. ' ' .. j:sub(1, 13) end)()",
         "0 3000 {\"1\":[1],\"2\":", false},
        // Tables met before the sequence broke stay met: the second list of the same tables is all null.
        {"(function() local a, b, t = {}, {}, {}; for i = 1, 3000 do a[i] = {}; b[i] = a[i]; t[i] = {} end;"
         " t.x = 1; return select(2, HttpToJson({a, t, b}):gsub('null', '')) end)()",
         "3000", false},
        // Text keys: one without a digit never reads as a number, one with digits may.
        {"(function() local t = {'a'}; t.inf = 1; t['0x'] = 2; return #HttpToJson(t) end)()", "24", false},
        {"(function() local t = {'a'}; t[' 0x2 '] = 'b'; return HttpToJson(t) end)()", "[\"a\",\"b\"]", false},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaJsonTest, SymbolsRoundTrip) {
    const Case cases[] = {
        {"HttpToJson({StringToSymbol('door')}):match('^%[\"#symbol:%x+\"%]$') ~= nil", "true", false},
        {"HttpToJson(CRCToSymbol('255'))", "\"#symbol:00000000000000FF\"", false},
        {"(function() local s = StringToSymbol('door'); local j = HttpToJson({s});"
         " return SymbolCompare(HttpParseJson(j)[1], s) and SymbolCompare(HttpParseJson(j:lower())[1], s) end)()",
         "true", false},
        {"type(HttpParseJson('[\"#symbol:xyz\"]')[1])", "string", false},
        {"HttpParseJson('[\"#scriptObject:1\"]')[1]", "#scriptObject:1", false},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaJsonTest, TextIsReadIntoLuaValues) {
    const Case cases[] = {
        {"(function() local t = HttpParseJson('[1,null,3]'); return #t .. ':' .. t[1] .. ',' .. t[2] end)()",
         "2:1,3", false},
        {"(function() local t = HttpParseJson('{\"007\":1,\"7\":2,\"\":3,\"-1\":4}');"
         " return tostring(t[7]) .. tostring(t[0]) .. tostring(t['-1']) .. tostring(t['007']) end)()",
         "234nil", false},
        {"next(HttpParseJson('{\"a\":null}'))", "nil", false},
        {"HttpParseJson('{\"a\":{\"b\":[true,false]}}').a.b[2]", "false", false},
        {"HttpParseJson('[16777217]')[1] == 16777217", "true", false},
        {"HttpParseJson('[\"a\\\\u0000b\"]')[1] == 'a\\0b'", "true", false},
        {"HttpParseJson('/* c */ [1] // x\\n')[1]", "1", false},
        {"HttpParseJson('[1]x')[1]", "1", false},
        {"HttpParseJson('12.5')", "12.5", false},
        {"HttpParseJson('')", "nil", true},
        {"HttpParseJson()", "nil", true},
        {"HttpParseJson({})", "nil", true},
        {"HttpParseJson('[1,2')", "nil", true},
        {"HttpParseJson('{\"a\":')", "nil", true},
        {"HttpParseJson('[\"\\255\"]')", "nil", true},
        {"HttpParseJson(string.rep('[', 512) .. string.rep(']', 512)) ~= nil", "true", false},
        {"HttpParseJson(string.rep('[', 513) .. string.rep(']', 513))", "nil", true},
        {"HttpParseJson(string.rep('{\"a\":', 100000))", "nil", true},
    };
    Check(cases, std::size(cases));
}

// The writer writes text as yajl's generator does, byte for byte: every byte value in a string and in a member
// name, whole numbers on both sides of the plain-digit limits, and arrays whose keys are near their places.
TEST_F(LuaJsonTest, TextIsWrittenAsTheGeneratorWritesIt) {
    const auto generated = [](const std::string& text, bool asName) {
        yajl_gen generator = yajl_gen_alloc(nullptr);
        if (asName) yajl_gen_map_open(generator);
        yajl_gen_string(generator, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        if (asName) {
            yajl_gen_integer(generator, 1);
            yajl_gen_map_close(generator);
        }
        const unsigned char* buffer = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(generator, &buffer, &length);
        std::string result(reinterpret_cast<const char*>(buffer), length);
        yajl_gen_free(generator);
        return result;
    };
    const auto written = [this](bool asName) {
        if (asName) {
            lua_createtable(L, 0, 1);
            lua_pushvalue(L, -2);
            lua_pushnumber(L, 1);
            lua_rawset(L, -3);
        }
        const String text = HttpToJson(L, -1);
        lua_pop(L, asName ? 2 : 1);
        return std::string(text.data(), text.size());
    };
    std::vector<std::string> texts = {"", "plain", "a/b", "\xC3\xA9t\xC3\xA9", std::string("\x00\x7F\xFF", 3)};
    std::string every;
    for (int c = 0; c < 256; ++c) {
        texts.push_back(std::string("a") + char(c) + "b");
        every += char(c);
    }
    texts.push_back(every);
    // Longer than the writer's block, escapes falling on both sides of its seams.
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += every + std::string(size_t(i), 'x');
    texts.push_back(long_text);
    for (const std::string& text : texts)
        for (bool asName : {false, true}) {
            lua_pushlstring(L, text.data(), text.size());
            EXPECT_EQ(written(asName), generated(text, asName)) << "byte " << int(uint8_t(text.size() > 1 ? text[1] : 0));
        }

    const double numbers[] = {0, -0.0, 1, -1, 7, 10, 999999, -999999, 1e6, -1e6, 1e6 + 1, 123456.5, 0.25, 3250.75,
                              99999999999999.0, 1e14, -1e14, 1e14 + 2, 2e15, 9007199254740993.0, 1e300, -1e-300};
    for (double number : numbers) {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", number);
        lua_pushnumber(L, number);
        EXPECT_EQ(written(false), text) << number;
        // A table of the one key 1 is an array.
        if (number == 1) continue;
        std::snprintf(text, sizeof(text), "{\"%.14g\":1}", number);
        lua_pushnumber(L, number);
        EXPECT_EQ(written(true), text) << number;
    }

    // Keys within rounding of their places make an array read in lua_next's order, not by place.
    const Case cases[] = {
        {"HttpToJson({'a', 'b', 'c'})", "[\"a\",\"b\",\"c\"]", false},
        {"(function() local t = {}; t[1] = 'a'; t[2 + 1e-9] = 'b'; return HttpToJson(t) end)()", "[\"a\",\"b\"]",
         false},
        {"(function() local t = {'a'}; t[2 + 1e-9] = 'b'; t[2] = 'c'; local j = HttpToJson(t);"
         " return j:sub(1, 1) == '{' and j:find('\"c\"') ~= nil and j:find('\"b\"') ~= nil end)()",
         "true", false},
        {"HttpToJson({'a', {true, {}}, 0.5, {n = 1}})", "[\"a\",[true,[]],0.5,{\"n\":1}]", false},
    };
    Check(cases, std::size(cases));
}

// A table holding the engine's script-object field is written as the object's text, whatever else it holds and
// wherever its field falls among its entries; nothing inside it is walked, so tables it shares stay unmet and
// metatables inside it are not asked.
TEST_F(LuaJsonTest, ScriptObjectTablesAreWrittenAsTheirObject) {
    int dummy = 0;
    Ptr<ScriptObject> object = ScriptManager::GetScriptObject(&dummy, TypeDescriptionOf<int32_t>());
    object->PushTable(L);
    lua_setglobal(L, "engineTable");
    ASSERT_TRUE(Run("ud = engineTable.__ScriptObject; calls = 0;"
                    "asked = {__index = function(t, k) calls = calls + 1 end};"
                    "function bare(...) local t = {...}; t.__ScriptObject = ud; return t end"));
    const std::string text = "\"#scriptObject:" + std::to_string(object->GetKind()) + "\"";
    struct ObjectCase {
        const char* expression;
        std::string expected;
    };
    const ObjectCase cases[] = {
        {"HttpToJson(engineTable)", text},
        {"HttpToJson({__ScriptObject = ud})", text},
        {"HttpToJson({engineTable, {__ScriptObject = ud}})", "[" + text + "," + text + "]"},
        // Members and nested tables before the field are taken back.
        {"(function() local t = {a = {1, {2}}, b = 'x', c = {d = {}}}; for i = 1, 40 do t['k' .. i] = {i} end;"
         " t.__ScriptObject = ud; return HttpToJson({t, 5}) end)()",
         "[" + text + ",5]"},
        {"HttpToJson(bare({1}, {2}, 'x'))", text},
        // A shared table first met inside the object is written where it is met outside it.
        {"(function() local s = {1}; local o = bare(s, {s}); o.x = s; return HttpToJson({o, s, o, s}) end)()",
         "[" + text + ",[1]," + text + ",null]"},
        {"(function() local s = {1}; return HttpToJson({s, bare(s)}) end)()", "[[1]," + text + "]"},
        // Not an object the engine made: null; a field that is no userdata: a plain member.
        {"HttpToJson({__ScriptObject = StringToSymbol('x')})", "null"},
        {"HttpToJson({__ScriptObject = 5})", "{\"__ScriptObject\":5}"},
        {"HttpToJson(setmetatable({}, {__index = {__ScriptObject = ud}}))", "null"},
        {"HttpToJson(setmetatable({__ScriptObject = ud}, asked))", text},
        // Metatables inside an object's table are not asked; elsewhere they are.
        {"(function() calls = 0; local m = setmetatable({}, asked); local j = HttpToJson({bare(m, {m}, {{m}})});"
         " return j .. calls end)()",
         "[" + text + "]0"},
        {"(function() calls = 0; local m = setmetatable({}, asked); local j = HttpToJson({{m}, bare(1)});"
         " return j .. calls end)()",
         "[[[]]," + text + "]1"},
        // Beyond the depth limit and met twice, an object is still its text.
        {"(function() local t = bare({}); for i = 1, 127 do t = {t} end; local j = HttpToJson(t);"
         " return select(2, j:gsub('scriptObject', '')) .. select(2, j:gsub('null', '')) end)()",
         "10"},
        {"(function() local t = bare({}); for i = 1, 128 do t = {t} end; local j = HttpToJson(t);"
         " return select(2, j:gsub('scriptObject', '')) .. select(2, j:gsub('null', '')) end)()",
         "01"},
        {"(function() local o = bare({}); return HttpToJson({o, o, {o}}) end)()",
         "[" + text + "," + text + ",[" + text + "]]"},
    };
    for (const ObjectCase& c : cases) {
        mLines.clear();
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
        EXPECT_EQ(CountLines("ScriptError"), 0) << c.expression;
    }
    lua_pushnil(L);
    lua_setglobal(L, "engineTable");
    ASSERT_TRUE(Run("ud = nil; bare = nil; collectgarbage()"));
}

// The writer's text for values of every kind, pinned byte for byte.
TEST_F(LuaJsonTest, WrittenTextIsPinned) {
    const Case cases[] = {
        {"HttpToJson({0, -0, 1, -1, 2^31, -2^53, 2^63, 1e21, 123456789012})",
         "[0,-0,1,-1,2.14748e+09,-9.0072e+15,9.22337e+18,1e+21,1.23457e+11]", false},
        {"HttpToJson({0.1, -0.5, 1/3, 1e-5, 5e-324, 1.7976931348623157e308, 999999.5, 100000.25})",
         "[0.1,-0.5,0.333333,1e-05,4.94066e-324,1.79769e+308,1e+06,100000]", false},
        {"HttpToJson({0/0, 1/0, -1/0, {x = 0/0}})", "[null,null,null,{\"x\":null}]", false},
        {"HttpToJson({[1.5] = 1, [-0.25] = 2, [1e20] = 3, [2^53] = 4, [0.1] = 5})",
         "{\"1.5\":1,\"0.1\":5,\"1e+20\":3,\"9.007199254741e+15\":4,\"-0.25\":2}", false},
        {"HttpToJson({'\\t\\r\\n\\b\\f\\\\\"/', '\\31\\127', '\\194\\169 \\226\\130\\172 \\240\\159\\152\\128', ''})",
         "[\"\\t\\r\\n\\b\\f\\\\\\\"/\",\"\\u001F\x7F\",\"\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\",\"\"]",
         false},
        {"HttpToJson({{}, {{}}, {{{}, {a = {}}}}, {a = {b = {c = {1}}}}})",
         "[[],[[]],[[[],{\"a\":[]}]],{\"a\":{\"b\":{\"c\":[1]}}}]", false},
        {"HttpToJson({[1] = 'a', [3] = 'c'})", "{\"1\":\"a\",\"3\":\"c\"}", false},
        {"HttpToJson({[2] = 'b'})", "{\"2\":\"b\"}", false},
        {"HttpToJson({nil, 2})", "{\"2\":2}", false},
        {"HttpToJson({['01'] = 'x'})", "[\"x\"]", false},
        {"HttpToJson({[-1] = 'x'})", "{\"-1\":\"x\"}", false},
        {"HttpToJson({[true] = 1, [print] = 2})", "{}", false},
        {"HttpToJson({{a = print}, {b = true}, {c = false}})", "[{\"a\":null},{\"b\":true},{\"c\":false}]", false},
    };
    Check(cases, std::size(cases));
}

} // namespace
