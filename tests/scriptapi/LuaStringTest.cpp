// Symbols, UTF-8 text, value kinds and the table library's additions, as scripts call them.

#include "script/ScriptTestSupport.h"

namespace luastringtest {

using scripttest::ScriptTest;

// Checks script library functions by evaluating one Lua expression per row and comparing the
// result as text. Each row also says whether the call must log a ScriptError, since these
// functions can report bad input and still return a fallback value. Tests build an array of rows
// and hand it to the fixture's Check. Errors that Lua itself raises stop the script, so they are
// tested apart through Run and mLastError.
struct Case {
    const char* expression;
    const char* expected;
    bool scriptError;
};

class LuaStringTest : public ScriptTest {
protected:
    void Check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // Clearing the log for each row keeps an error from one expression from counting
            // against the next.
            mLines.clear();
            EXPECT_EQ(Eval(cases[i].expression), cases[i].expected) << cases[i].expression;
            EXPECT_EQ(CountLines("ScriptError") > 0, cases[i].scriptError) << cases[i].expression;
        }
    }
};

TEST_F(LuaStringTest, SymbolsCompareByTheirCrcAndKeepNoText) {
    // Comparison ignores case, and a number counts as its text, so 5 equals '5'. CRCToSymbol reads
    // decimal: leading spaces are skipped, -1 wraps to 2^64 - 1, and a number too large stops at
    // that same maximum. Hex64ToDec takes an optional 0x and stops at the first character that is
    // no hex digit, so '12zz' is read as 0x12 = 18.
    const Case cases[] = {
        {"SymbolCompare('Lamp', 'LAMP')", "true", false},
        {"SymbolCompare(5, '5')", "true", false},
        {"SymbolCompare(StringToSymbol('door'), 'door')", "true", false},
        {"SymbolCompare('door', 'lamp')", "false", false},
        {"SymbolCompare({}, {})", "false", true},
        {"SymbolCompare('x')", "false", true},
        {"SymbolStringCompare(StringToSymbol('Gate'), 'gate')", "true", false},
        {"SymbolStringCompare(nil, '')", "false", true},
        {"SymbolToString(StringToSymbol('kept?'))", "", false},
        {"tostring(CRCToSymbol('5'))", "symbol: \"5\"", false},
        {"tostring(CRCToSymbol('  -1'))", "symbol: \"18446744073709551615\"", false},
        {"tostring(CRCToSymbol('99999999999999999999999'))", "symbol: \"18446744073709551615\"", false},
        {"tostring(CRCToSymbol(''))", "symbol: \"0\"", false},
        {"Hex64ToDec('ff')", "255", false},
        {"Hex64ToDec('0xFF')", "255", false},
        {"Hex64ToDec('ffffffffffffffff')", "18446744073709551615", false},
        {"Hex64ToDec('')", "0", false},
        {"Hex64ToDec('12zz')", "18", false},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaStringTest, Utf8TextIsCountedAndCutByCodePoint) {
    // The doubled backslashes leave decimal byte escapes for Lua to read. Bytes 226, 130 and 172
    // form the euro sign, so the string has 6 bytes but 4 code points.
    ASSERT_TRUE(Run("euro = 'abc\\226\\130\\172'"));
    // Broken text is still counted: a lone continuation byte is one character, and so is the
    // unfinished sequence 240, 159. Cutting that sequence to one character keeps both bytes, hence
    // the length 2. Limits lose their fraction, so 3.9 cuts after 3.
    const Case cases[] = {
        {"UTF8Length(euro)", "4", false},
        {"UTF8Length('')", "0", false},
        {"UTF8Length('\\128')", "1", false},
        {"UTF8Length('\\240\\159')", "1", false},
        {"UTF8Length({})", "0", false},
        {"UTF8Truncate(euro, 3)", "abc", false},
        {"UTF8Truncate(euro, 3.9)", "abc", false},
        {"UTF8Truncate(euro, 10) == euro", "true", false},
        {"UTF8Truncate(euro, 4) == euro", "true", false},
        {"UTF8Truncate(euro, -1)", "", false},
        {"UTF8Truncate(euro, 0)", "", false},
        {"#UTF8Truncate('\\240\\159', 1)", "2", false},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaStringTest, TableAdditionsSearchValuesAndReadTheRawLength) {
    // A search returns the key of a match, which may be a string such as a, and for {5, 5} it
    // gives the first index. The two vectors are built separately, so finding one by the other
    // needs comparison by value. The length ignores __len, giving 3 and not 9.
    const Case cases[] = {
        {"table.find({10, 20}, 20)", "2", false},
        {"table.find({5, 5}, 5)", "1", false},
        {"table.find({}, 1)", "nil", false},
        {"table.find({a = 'x'}, 'x')", "a", false},
        {"table.contains({1, 'two'}, 'two')", "true", false},
        {"table.contains({1}, 2)", "false", false},
        {"table.getn({1, 2, 3})", "3", false},
        {"table.getn(setmetatable({1, 2, 3}, {__len = function() return 9 end}))", "3", false},
        {"table.find({Vector(1, 2, 3)}, Vector(1, 2, 3))", "1", false},
    };
    Check(cases, std::size(cases));
    // These calls abort the script, so Run returns false and there is no fallback value to
    // compare.
    for (const char* bad : {"table.getn('x')", "table.find(nil, 1)", "table.contains(5, 5)"}) {
        EXPECT_FALSE(Run(bad)) << bad << " raises Lua's argument error";
        EXPECT_NE(mLastError.find("table expected"), std::string::npos) << mLastError;
    }
}

TEST_F(LuaStringTest, TypeNamesTellValuesAndScriptObjectsApart) {
    // ThreadStart runs the function at once up to its first wait, so an empty one is already dead
    // when TypeName sees it. A plain coroutine is no script object and keeps Lua's own type name.
    // ValidateRxObject answers false for both a table and nil, but only the table is logged as an
    // error.
    const Case cases[] = {
        {"TypeName(nil)", "nil", false},
        {"TypeName(true)", "boolean", false},
        {"TypeName(1)", "number", false},
        {"TypeName('x')", "string", false},
        {"TypeName({})", "table", false},
        {"TypeName(print)", "function", false},
        {"TypeName(coroutine.create(print))", "thread", false},
        {"TypeName(StringToSymbol('a'))", "userdata", false},
        {"TypeName(Vector(1, 2, 3))", "userdata", false},
        {"TypeName(ThreadStart(function() end))", "Dead Thread", false},
        {"TypeName(ThreadStart(function() Sleep(1) end))", "Sleeping Thread", false},
        {"TypeName(ThreadStart(function() Yield() end))", "Executing Thread", false},
        {"IsScriptObject(ThreadStart(function() end))", "true", false},
        {"IsScriptObject({})", "false", false},
        {"IsScriptObject(5)", "false", false},
        {"ValidateRxObject(ThreadStart(function() end))", "true", false},
        {"ValidateRxObject({})", "false", true},
        {"ValidateRxObject(nil)", "false", false},
    };
    Check(cases, std::size(cases));
}

} // namespace
