// The argument readers: what each accepts, what it answers otherwise, that a wrong argument is a script
// error and never a raise, and that in-place conversion leaves the converted value in the slot.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <cmath>
#include <functional>

using scripttest::ScriptTest;

namespace {

// Checks how the ScriptManager readers turn a Lua stack slot into an engine value. Each test hands
// WithArgument a Lua expression; it leaves the value in slot 1, clears the captured log lines and
// runs the reader, after which Errors counts the script errors that reader reported. The globals
// `V` and `S`, bound to the two C functions here, let an expression produce an engine vector or
// symbol. Many tests are tables of cases, and outputs are often filled with a marker value first
// so that an untouched one can be recognised.
int MakeVector(lua_State* L) {
    ScriptManager::PushVector3(L, Vector3(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)),
                                          float(lua_tonumber(L, 3))));
    return 1;
}

int MakeSymbol(lua_State* L) {
    ScriptManager::PushSymbol(L, Symbol(lua_tostring(L, 1)));
    return 1;
}

class ScriptArgumentTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        lua_register(L, "V", &MakeVector);
        lua_register(L, "S", &MakeSymbol);
    }

    // Pushes the value of a Lua expression as argument 1 of a fresh stack, then runs the reader.
    void WithArgument(const char* expression, const std::function<void()>& read) {
        lua_settop(L, 0);
        // The assertion returns from this helper only: if the expression fails to run, the reader
        // is skipped and the calling test goes on.
        ASSERT_TRUE(Run((std::string("return ") + expression).c_str(), 1)) << expression << ": " << mLastError;
        // Cleared after the expression has run, so that Errors counts only what the reader itself
        // reports.
        mLines.clear();
        read();
    }
    int Errors() const { return CountLines("ScriptError"); }
};

TEST_F(ScriptArgumentTest, OneBasedIndexTakesZeroToThree) {
    struct Case {
        const char* mArgument;
        int32_t mExpected;
    };
    // 0 is free to mean failure because valid results start at 1. Fractions are cut toward zero
    // before the range counts: 2.9 becomes 2 and gives 3, -0.5 becomes 0 and gives 1, while -1 and
    // 4 are refused. 0/0 makes a NaN, which is refused as well.
    const Case cases[] = {{"0", 1}, {"1", 2}, {"3", 4}, {"2.9", 3}, {"-0.5", 1}, {"'2'", 3},
                          {"4", 0}, {"-1", 0}, {"nil", 0}, {"{}", 0},   {"'x'", 0},  {"0/0", 0}};
    for (const Case& c : cases) {
        WithArgument(c.mArgument, [&] {
            EXPECT_EQ(ScriptManager::GetOneBasedIndexArgument(L, 1), c.mExpected) << c.mArgument;
            EXPECT_EQ(Errors(), c.mExpected == 0 ? 1 : 0) << c.mArgument;
        });
    }
}

TEST_F(ScriptArgumentTest, StructuredReadersTakeTablesAndKeepTheOutputOnFailure) {
    WithArgument("{r = 1, g = 1, b = 1}", [&] {
        // The 9s are a marker: alpha must come back as 0, so a reader that merely skipped the
        // missing field would be caught.
        Color colour(9, 9, 9, 9);
        EXPECT_TRUE(ScriptManager::GetColorArgument(L, 1, colour));
        EXPECT_EQ(colour.a, 0.0f) << "a missing alpha reads as 0";
        EXPECT_EQ(colour.r, 1.0f);
    });
    WithArgument("{r = 0.25, g = 0.75, b = 1, a = 0.5}", [&] {
        Color colour(9, 9, 9, 9);
        EXPECT_TRUE(ScriptManager::GetColorArgument(L, 1, colour));
        EXPECT_EQ(colour.r, 0.25f);
        EXPECT_EQ(colour.g, 0.75f);
        EXPECT_EQ(colour.b, 1.0f);
        EXPECT_EQ(colour.a, 0.5f);
    });
    // Only the kind of the argument itself decides success. Inside the table, a field of the wrong
    // kind (z) and a missing one (w) both read as 0.
    WithArgument("{x = 1, y = '2', z = {}}", [&] {
        Quaternion q;
        EXPECT_TRUE(ScriptManager::ReadQuaternion(L, 1, q));
        EXPECT_EQ(q.x, 1.0f);
        EXPECT_EQ(q.y, 2.0f) << "numeric strings count";
        EXPECT_EQ(q.z, 0.0f);
        EXPECT_EQ(q.w, 0.0f);
    });
    // The script's field names differ from the members: yaw goes to mTheta and pitch to mPhi.
    WithArgument("{r = 3, yaw = 1, pitch = 2}", [&] {
        Polar polar;
        EXPECT_TRUE(ScriptManager::GetPolarArgument(L, 1, polar));
        EXPECT_EQ(polar.mR, 3.0f);
        EXPECT_EQ(polar.mTheta, 1.0f);
        EXPECT_EQ(polar.mPhi, 2.0f);
    });
    WithArgument("{min = -2, max = 5}", [&] {
        TRange<float> range;
        EXPECT_TRUE(ScriptManager::GetRangeArgument(L, 1, range));
        EXPECT_EQ(range.min, -2.0f);
        EXPECT_EQ(range.max, 5.0f);
    });
    // An engine Vector3 is accepted where two components are wanted; z is dropped.
    WithArgument("V(4, 5, 6)", [&] {
        Vector2 v(0, 0);
        EXPECT_TRUE(ScriptManager::GetVector2Argument(L, 1, v));
        EXPECT_EQ(v.x, 4.0f);
        EXPECT_EQ(v.y, 5.0f);
    });

    // Every wrong kind: a script error, and the output keeps what the caller put there.
    for (const char* wrong : {"nil", "true", "5", "'text'", "print", "S('x')", "coroutine.create(print)"}) {
        WithArgument(wrong, [&] {
            Color colour(9, 9, 9, 9);
            Polar polar(9, 9, 9);
            TRange<float> range;
            range.min = 9;
            EXPECT_FALSE(ScriptManager::GetColorArgument(L, 1, colour)) << wrong;
            EXPECT_FALSE(ScriptManager::GetPolarArgument(L, 1, polar)) << wrong;
            EXPECT_FALSE(ScriptManager::GetRangeArgument(L, 1, range)) << wrong;
            EXPECT_EQ(colour.r, 9.0f);
            EXPECT_EQ(polar.mR, 9.0f);
            EXPECT_EQ(range.min, 9.0f);
            // One error from each of the three readers.
            EXPECT_EQ(Errors(), 3) << wrong;
        });
    }
    // The two-component reader gets its own list. It refuses the text '1,2', although the Vector3
    // reader below accepts its components as text.
    for (const char* wrong : {"nil", "true", "'1,2'", "print", "S('x')"}) {
        WithArgument(wrong, [&] {
            Vector2 v(9, 9);
            EXPECT_FALSE(ScriptManager::GetVector2Argument(L, 1, v)) << wrong;
            EXPECT_EQ(v.x, 9.0f);
            EXPECT_EQ(Errors(), 1);
        });
    }
}

TEST_F(ScriptArgumentTest, Vector3ReaderConvertsTheSlotInPlace) {
    for (const char* argument : {"'1.5,2,3'", "{x = 1.5, y = 2, z = 3}", "V(1.5, 2, 3)"}) {
        WithArgument(argument, [&] {
            Vector3 v(9, 9, 9);
            EXPECT_TRUE(ScriptManager::GetVector3Argument(L, 1, v)) << argument;
            EXPECT_EQ(v.x, 1.5f);
            EXPECT_EQ(v.z, 3.0f);
            // The text or table in the slot has been replaced by an engine vector, so later reads
            // need no conversion.
            EXPECT_TRUE(ScriptManager::IsVector3Argument(L, 1)) << "the slot now holds a Vector3";
            Vector3* again = ScriptManager::ToVector3(L, 1);
            // The pointer leads straight into the userdata that Lua owns, so it is good only while
            // Lua keeps that value alive.
            EXPECT_EQ(again, lua_touserdata(L, 1)) << "a second read is the same value";
            EXPECT_EQ(Errors(), 0);
        });
    }
    WithArgument("7", [&] {
        Vector3 v;
        EXPECT_TRUE(ScriptManager::GetVector3Argument(L, 1, v));
        EXPECT_EQ(v.x, 7.0f) << "a lone number repeats for every component";
        EXPECT_EQ(v.z, 7.0f);
    });
    for (const char* wrong : {"nil", "false", "print", "S('v')", "coroutine.create(print)"}) {
        WithArgument(wrong, [&] {
            Vector3 v(9, 9, 9);
            EXPECT_FALSE(ScriptManager::GetVector3Argument(L, 1, v)) << wrong;
            EXPECT_EQ(v.x, 9.0f);
            EXPECT_EQ(Errors(), 1) << wrong;
        });
    }
}

TEST_F(ScriptArgumentTest, TablesWhoseMetamethodsFailReadAsZeroWithoutRaising) {
    // Every field lookup raises. The reader is called from C++ with no protected call around it,
    // so an error that got out would reach Lua's panic handler; it has to be caught inside and the
    // field read as 0.
    WithArgument("setmetatable({}, {__index = function() error('boom') end})", [&] {
        Color colour(9, 9, 9, 9);
        EXPECT_TRUE(ScriptManager::GetColorArgument(L, 1, colour));
        EXPECT_EQ(colour.r, 0.0f);
        // The Vector3 read comes second because it converts the slot in place; the colour reader
        // needs the original table.
        Vector3 v(9, 9, 9);
        EXPECT_TRUE(ScriptManager::GetVector3Argument(L, 1, v));
        EXPECT_EQ(v.y, 0.0f);
        // Neither the caught errors nor the field lookups may leave anything on the stack.
        EXPECT_EQ(lua_gettop(L), 1);
    });
    WithArgument("setmetatable({}, {__index = function(t, k) return k == 'x' and 4 or nil end})", [&] {
        Vector2 v(9, 9);
        EXPECT_TRUE(ScriptManager::GetVector2Argument(L, 1, v));
        EXPECT_EQ(v.x, 4.0f) << "metamethods are honoured";
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_FALSE(ScriptManager::IsScriptObjectTable(L, 1));
        // The three-argument form takes the stack index of a key that is already pushed, here the
        // top, so the caller pushes it and pops it again.
        ScriptManager::PushScriptObjectKey(L);
        EXPECT_FALSE(ScriptManager::IsScriptObjectTable(L, 1, -1));
        lua_pop(L, 1);
    });
}

TEST_F(ScriptArgumentTest, SymbolReaderHashesTextAndReadsSymbols) {
    struct Case {
        const char* mArgument;
        Symbol mExpected;
        int mErrors;
    };
    // 'Name' matching Symbol("name") shows that the hash ignores case, and a number is hashed as
    // its text. Being an engine value is not enough: a vector is refused and gives the empty
    // symbol with one error.
    const Case cases[] = {
        {"'Name'", Symbol("name"), 0}, {"7", Symbol("7"), 0},  {"S('abc')", Symbol("abc"), 0},
        {"nil", Symbol(), 1},          {"{}", Symbol(), 1},    {"true", Symbol(), 1},
        {"V(1, 2, 3)", Symbol(), 1},
    };
    for (const Case& c : cases) {
        WithArgument(c.mArgument, [&] {
            EXPECT_EQ(ScriptManager::GetSymbolArgument(L, 1), c.mExpected) << c.mArgument;
            EXPECT_EQ(Errors(), c.mErrors) << c.mArgument;
            // The expected side asks whether the expression starts with "S(". It is checked after
            // the read, so it also shows that the reader does not convert the slot: 'Name' was
            // hashed but is still text.
            EXPECT_EQ(ScriptManager::IsSymbolArgument(L, 1), std::string(c.mArgument).rfind("S(", 0) == 0);
        });
    }
}

TEST_F(ScriptArgumentTest, ScriptObjectReaderFollowsOnlyTheEnginesOwnLink) {
    // Only the address matters: it gives the script object something to stand for.
    int dummy = 0;
    Ptr<ScriptObject> object = ScriptManager::GetScriptObject(&dummy, TypeDescriptionOf<int32_t>());
    object->PushTable(L);
    lua_setglobal(L, "engineTable");
    // `stolen` copies the genuine link and so leads to the same object. The other three put a
    // symbol, a vector or a number under the same key, none of which may be taken for a pointer to
    // an object.
    ASSERT_TRUE(Run("forged = {__ScriptObject = S('not a pointer')}; "
                    "stolen = {__ScriptObject = engineTable.__ScriptObject}; "
                    "vectored = {__ScriptObject = V(1, 2, 3)}; "
                    "numbered = {__ScriptObject = 5}"));

    struct Case {
        const char* mArgument;
        bool mQuiet;
        bool mFound;
        int mErrors;
    };
    // The quiet flag silences only a table without a link: {} reports when it is false and not
    // when it is true, whereas 5 and `numbered` report even when quiet. nil passes without a
    // report although not quiet, and so do links that hold another engine value, as in `forged`
    // and `vectored`.
    const Case cases[] = {
        {"engineTable", false, true, 0}, {"stolen", false, true, 0},  {"nil", false, false, 0},
        {"{}", true, false, 0},          {"{}", false, false, 1},     {"5", true, false, 1},
        {"'x'", false, false, 1},        {"forged", false, false, 0}, {"vectored", false, false, 0},
        {"numbered", true, false, 1},
    };
    for (const Case& c : cases) {
        WithArgument(c.mArgument, [&] {
            Ptr<ScriptObject> found = ScriptManager::GetScriptObjectArgument(L, 1, c.mQuiet);
            EXPECT_EQ(found.Get() == object.Get(), c.mFound) << c.mArgument;
            if (!c.mFound) {
                // Not finding the object must mean an empty pointer, not some other object.
                EXPECT_FALSE(found) << c.mArgument;
            }
            EXPECT_EQ(Errors(), c.mErrors) << c.mArgument;
            EXPECT_EQ(lua_gettop(L), 1) << "the field is taken off again";
        });
    }
    // An argument that is not there at all is reported, unlike nil.
    lua_settop(L, 0);
    mLines.clear();
    EXPECT_FALSE(ScriptManager::GetScriptObjectArgument(L, 1, true));
    EXPECT_EQ(Errors(), 1);

    // Deleted, the object leaves its table and every copy of its link naming nothing.
    ScriptObject* raw = object.Get();
    // The smart pointer lets go before the delete, so that it never refers to a destroyed object;
    // the raw pointer is kept for that step.
    object = nullptr;
    delete raw;
    for (const char* gone : {"engineTable", "stolen"}) {
        WithArgument(gone, [&] {
            EXPECT_FALSE(ScriptManager::GetScriptObjectArgument(L, 1, true)) << gone;
        });
    }
    lua_settop(L, 0);
}

TEST_F(ScriptArgumentTest, HandleReaderTakesNamesSymbolsAndRecordTables) {
    HandleBase made = ScriptManager::FindResourceHandle("thing.prop", TypeDescriptionOf<PropertySet>());
    ASSERT_FALSE(made.IsEmpty());
    WithArgument("'thing.prop'", [&] {
        // Handles are compared by the record they point at, so each accepted form must lead to the
        // very same record.
        EXPECT_EQ(ScriptManager::GetHandleBaseArgument(L, 1).GetHandleObjectInfo(), made.GetHandleObjectInfo());
    });
    WithArgument("S('thing.prop')", [&] {
        EXPECT_EQ(ScriptManager::GetHandleBaseArgument(L, 1).GetHandleObjectInfo(), made.GetHandleObjectInfo());
    });
    // A symbol that names no resource gives an empty handle, just as a wrong kind of argument
    // does.
    WithArgument("S('nothing.prop')", [&] { EXPECT_TRUE(ScriptManager::GetHandleBaseArgument(L, 1).IsEmpty()); });
    ScriptManager::PushHandleRecord(L, made.GetHandleObjectInfo());
    lua_setglobal(L, "record");
    WithArgument("record", [&] {
        EXPECT_EQ(ScriptManager::GetHandleBaseArgument(L, 1).GetHandleObjectInfo(), made.GetHandleObjectInfo());
    });
    for (const char* wrong : {"true", "{}", "print"}) {
        WithArgument(wrong, [&] {
            EXPECT_TRUE(ScriptManager::GetHandleBaseArgument(L, 1).IsEmpty()) << wrong;
            EXPECT_EQ(Errors(), 1) << wrong;
        });
    }
    lua_settop(L, 0);
    // The handle's record has a script object of its own by now; it is looked up and deleted here,
    // again with the smart pointer emptied first.
    Ptr<ScriptObject> proxy = ScriptObject::FindForObject(made.GetHandleObjectInfo());
    ScriptObject* raw = proxy.Get();
    proxy = nullptr;
    delete raw;
}

TEST_F(ScriptArgumentTest, DialogIdsAndNamesAreToldApart) {
    struct Case {
        const char* mArgument;
        uint64_t mId;
        Symbol mName;
    };
    // Only the prefix with its trailing space marks an id: 'dlg_id:42' is an ordinary name. A
    // repeated prefix is skipped, and the largest 64-bit value must come through exactly, which
    // rules out a detour through a double. Exactly one output is written in each case, so the id
    // stays 1 or the name stays "kept"; a table counts as an empty name.
    const Case cases[] = {
        {"'dlg_id: 42'", 42, Symbol("kept")},
        {"'dlg_id: dlg_id: 18446744073709551615'", 18446744073709551615ull, Symbol("kept")},
        {"'dlg_id:42'", 1, Symbol("dlg_id:42")},
        {"'greeting'", 1, Symbol("greeting")},
        {"S('node')", 1, Symbol("node")},
        {"12", 1, Symbol("12")},
        {"{}", 1, Symbol("")},
    };
    for (const Case& c : cases) {
        WithArgument(c.mArgument, [&] {
            uint64_t id = 1;
            Symbol name("kept");
            ScriptManager::GetDialogIdArgument(L, 1, id, name);
            EXPECT_EQ(id, c.mId) << c.mArgument;
            EXPECT_EQ(name, c.mName) << c.mArgument;
        });
    }
}

// A text argument keeps every byte, a zero byte and what follows it included, and reads a number as its text.
TEST_F(ScriptArgumentTest, ATextArgumentKeepsWhatFollowsAZeroByte) {
    // The doubled backslash leaves the escape for Lua to turn into a zero byte, as the expression
    // is passed as a C string that a real zero would cut short. The expected texts give their
    // length for the same reason: "ab\0cd" without the 5 would become "ab".
    const struct {
        const char* argument;
        std::string text;
    } cases[] = {
        {"'ab\\0cd'", std::string("ab\0cd", 5)},
        {"'\\0'", std::string("\0", 1)},
        {"'tail\\0'", std::string("tail\0", 5)},
        {"'plain'", "plain"},
        {"7", "7"},
    };
    for (const auto& c : cases) {
        WithArgument(c.argument, [&] {
            const String text = ScriptManager::GetTextArgument(L, 1);
            // Built from pointer and size, since the pointer alone would stop at the first zero
            // byte.
            EXPECT_EQ(std::string(text.c_str(), text.size()), c.text) << c.argument;
        });
    }
}

TEST_F(ScriptArgumentTest, PlainReadersNeverReport) {
    WithArgument("'12.75'", [&] {
        EXPECT_TRUE(ScriptManager::IsStringArgument(L, 1));
        EXPECT_EQ(ScriptManager::GetNumberArgument(L, 1), 12.75f);
        // Text that reads as a number is converted and then cut toward zero, so 12.75 gives 12,
        // and -2.9 below gives -2.
        EXPECT_EQ(ScriptManager::GetIntegerArgument(L, 1), 12);
        EXPECT_STREQ(ScriptManager::GetStringArgument(L, 1), "12.75");
    });
    WithArgument("-2.9", [&] { EXPECT_EQ(ScriptManager::GetIntegerArgument(L, 1), -2); });
    // A value too large for the type is held at its limit; casting it directly would be undefined
    // behaviour in C++.
    WithArgument("1e300", [&] { EXPECT_EQ(ScriptManager::GetIntegerArgument(L, 1), INT32_MAX); });
    // A NaN has no integer value, so the caller's fallback, 5, is returned.
    WithArgument("0/0", [&] { EXPECT_EQ(ScriptManager::GetIntegerArgument(L, 1, 5), 5); });
    // On a kind they cannot convert, the readers differ in their answer: a null pointer for the C
    // string, an empty String for the text, the caller's fallback for the number. The boolean
    // follows Lua's own rule that everything except nil and false is true.
    WithArgument("{}", [&] {
        EXPECT_FALSE(ScriptManager::IsStringArgument(L, 1));
        EXPECT_EQ(ScriptManager::GetStringArgument(L, 1), nullptr);
        EXPECT_EQ(ScriptManager::GetTextArgument(L, 1), "");
        EXPECT_EQ(ScriptManager::GetNumberArgument(L, 1, 3.0f), 3.0f);
        EXPECT_TRUE(ScriptManager::GetBoolArgument(L, 1));
        EXPECT_FALSE(ScriptManager::IsNilArgument(L, 1));
        EXPECT_FALSE(ScriptManager::IsNilArgument(L, 2)) << "an absent argument is no nil";
        EXPECT_EQ(Errors(), 0);
    });
    WithArgument("2.5", [&] {
        float out = 0;
        // The type decides, not the value: with an integer type, 2.5 stays on the stack, and only
        // the call with the float type reads and pops it.
        ScriptManager::PopFloatIfFloat(L, TypeDescriptionOf<int32_t>(), out);
        EXPECT_EQ(lua_gettop(L), 1);
        ScriptManager::PopFloatIfFloat(L, TypeDescriptionOf<float>(), out);
        EXPECT_EQ(out, 2.5f);
        EXPECT_EQ(lua_gettop(L), 0);
    });
}

} // namespace
