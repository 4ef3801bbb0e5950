// Every registered script function, called with every kind of wrong argument: none, nil, numbers, texts,
// tables, functions, booleans, the engine's own userdata of the wrong kind, foreign userdata, coroutines and
// tables that name no live engine object. Nothing raises (except where a function says it does), nothing
// crashes, and a function whose checked argument is wrong reports a script error and answers its empty
// result. The functions come from the engine's registration lists, so every list added later is covered.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/script/ScriptRegistration.h"

#include <cstring>

using scripttest::ScriptTest;

namespace scriptbadargumenttest {

int MakeVector(lua_State* L) {
    ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
    return 1;
}

int MakeSymbol(lua_State* L) {
    ScriptManager::PushSymbol(L, Symbol("wrong kind"));
    return 1;
}

int MakeLight(lua_State* L) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x1234)));
    return 1;
}

// Functions over each checked reader, so that the battery below is proven on every kind it knows.
int ReadsSymbol(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    lua_settop(L, 0);
    if (name.IsEmpty()) return lua_pushnil(L), 1;
    lua_pushboolean(L, true);
    return 1;
}

int ReadsVector3(lua_State* L) {
    Vector3 v;
    const bool ok = ScriptManager::GetVector3Argument(L, 1, v);
    lua_settop(L, 0);
    if (!ok) return lua_pushnil(L), 1;
    ScriptManager::PushVector3(L, v);
    return 1;
}

int ReadsVector2(lua_State* L) {
    Vector2 v(0, 0);
    const bool ok = ScriptManager::GetVector2Argument(L, 1, v);
    lua_settop(L, 0);
    if (!ok) return lua_pushnil(L), 1;
    ScriptManager::PushVector2(L, v);
    return 1;
}

int ReadsColor(lua_State* L) {
    Color colour;
    lua_pushboolean(L, ScriptManager::GetColorArgument(L, 1, colour));
    return 1;
}

int ReadsQuaternion(lua_State* L) {
    Quaternion q;
    const bool ok = ScriptManager::ReadQuaternion(L, 1, q);
    lua_settop(L, 0);
    if (!ok) return lua_pushnil(L), 1;
    ScriptManager::PushQuaternion(L, q);
    return 1;
}

int ReadsPolar(lua_State* L) {
    Polar polar(0, 0, 0);
    const bool ok = ScriptManager::GetPolarArgument(L, 1, polar);
    lua_settop(L, 0);
    lua_pushnumber(L, ok ? 1.0 : 0.0);
    return 1;
}

int ReadsRange(lua_State* L) {
    TRange<float> range;
    const bool ok = ScriptManager::GetRangeArgument(L, 1, range);
    lua_settop(L, 0);
    lua_pushstring(L, ok ? "range" : "");
    return 1;
}

int ReadsObject(lua_State* L) {
    Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, 1, false);
    lua_settop(L, 0);
    if (!object) return lua_pushnil(L), 1;
    object->PushTable(L);
    return 1;
}

int ReadsMixed(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    const float number = ScriptManager::GetNumberArgument(L, 2);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 3);
    const bool flag = lua_gettop(L) >= 4 && ScriptManager::GetBoolArgument(L, 4);
    lua_settop(L, 0);
    (void)text;
    (void)number;
    (void)name;
    (void)flag;
    return 0;
}

const ScriptFunctionEntry kReaderEntries[] = {
    {"TestReadsSymbol", &ReadsSymbol, "y", ScriptEmptyAnswer::eNil},
    {"TestReadsVector3", &ReadsVector3, "v", ScriptEmptyAnswer::eNil},
    {"TestReadsVector2", &ReadsVector2, "2", ScriptEmptyAnswer::eNil},
    {"TestReadsColor", &ReadsColor, "c", ScriptEmptyAnswer::eFalse},
    {"TestReadsQuaternion", &ReadsQuaternion, "q", ScriptEmptyAnswer::eNil},
    {"TestReadsPolar", &ReadsPolar, "p", ScriptEmptyAnswer::eZero},
    {"TestReadsRange", &ReadsRange, "r", ScriptEmptyAnswer::eEmptyText},
    {"TestReadsObject", &ReadsObject, "o", ScriptEmptyAnswer::eNil},
    {"TestReadsMixed", &ReadsMixed, "sny|b", ScriptEmptyAnswer::eNothing},
};
const ScriptFunctionList kReaderList{nullptr, kReaderEntries};

// One kind of wrong argument: the Lua expression that makes it, and the Lua type it has.
struct WrongValue {
    const char* mExpression;
    int mType;
    bool mbScriptObjectTable; // a table whose "__ScriptObject" field is a userdata
    bool mbNumericText;
};

const WrongValue kWrongValues[] = {
    {"nil", LUA_TNIL, false, false},
    {"0", LUA_TNUMBER, false, false},
    {"-7.5", LUA_TNUMBER, false, false},
    {"1e300", LUA_TNUMBER, false, false},
    {"0/0", LUA_TNUMBER, false, false},
    {"''", LUA_TSTRING, false, false},
    {"'x'", LUA_TSTRING, false, false},
    {"'1,2,3'", LUA_TSTRING, false, false},
    {"'12'", LUA_TSTRING, false, true},
    {"string.rep('y', 5000)", LUA_TSTRING, false, false},
    {"{}", LUA_TTABLE, false, false},
    {"{x = 1, 2, 3}", LUA_TTABLE, false, false},
    {"setmetatable({}, {__index = function() error('no') end})", LUA_TTABLE, false, false},
    {"{__ScriptObject = TestSymbol()}", LUA_TTABLE, true, false},
    {"{__ScriptObject = 5}", LUA_TTABLE, false, false},
    {"deadObject", LUA_TTABLE, false, false},
    {"function() end", LUA_TFUNCTION, false, false},
    {"print", LUA_TFUNCTION, false, false},
    {"true", LUA_TBOOLEAN, false, false},
    {"false", LUA_TBOOLEAN, false, false},
    {"TestSymbol()", LUA_TUSERDATA, false, false},
    {"TestVector()", LUA_TUSERDATA, false, false},
    {"io.stdout", LUA_TUSERDATA, false, false},
    {"TestLight()", LUA_TLIGHTUSERDATA, false, false},
    {"coroutine.create(print)", LUA_TTHREAD, false, false},
};

bool IsEngineUserdata(const WrongValue& value, const char* expected) {
    return std::strcmp(value.mExpression, expected) == 0;
}

// Whether a checked reader takes the value; absent is null. Lenient kinds are never asked.
bool Accepts(char kind, const WrongValue* value) {
    if (!value) return false;
    const int type = value->mType;
    const bool text = type == LUA_TSTRING || type == LUA_TNUMBER;
    switch (kind) {
    case 'y':
        return text || IsEngineUserdata(*value, "TestSymbol()");
    case 'v':
        return text || type == LUA_TTABLE || IsEngineUserdata(*value, "TestVector()");
    case '2':
        return type == LUA_TTABLE || IsEngineUserdata(*value, "TestVector()");
    case 'q':
        return text || type == LUA_TTABLE;
    case 'c':
    case 'p':
    case 'r':
        return type == LUA_TTABLE;
    case 'o':
        return value->mbScriptObjectTable;
    default:
        return true;
    }
}

// Whether the value makes a checked reader report. The object reader is silent for nil, and for a table
// whose link is a userdata (one that names nothing answers no object, silently).
bool Reports(char kind, const WrongValue* value) {
    if (kind == 'o' && value && value->mType == LUA_TNIL) return false;
    return !Accepts(kind, value);
}

bool IsChecked(char kind) { return std::strchr("yv2qcpro", kind) != nullptr; }

// The argument kinds of an entry, without the optional marker.
std::string Kinds(const ScriptFunctionEntry& entry) {
    std::string kinds;
    for (const char* k = entry.mArguments ? entry.mArguments : ""; *k; ++k)
        if (*k != '|') kinds.push_back(*k);
    return kinds;
}

class ScriptBadArgumentTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        InstallHelpers();
    }

    // The battery calls ConsoleSetVerbosity with numbers too, which silences this thread for the tests after.
    void TearDown() override {
        ConsoleBase::SetThreadVerbosity(ConsoleBase::kAllLevels);
        ScriptTest::TearDown();
    }

    void InstallHelpers() {
        L = ScriptManager::GetState();
        lua_register(L, "TestVector", &MakeVector);
        lua_register(L, "TestSymbol", &MakeSymbol);
        lua_register(L, "TestLight", &MakeLight);
        ScriptManager::InstallList(L, kReaderList);
        // A table whose engine object is gone.
        int dummy = 0;
        Ptr<ScriptObject> object = ScriptManager::GetScriptObject(&dummy, TypeDescriptionOf<int32_t>());
        object->PushTable(L);
        lua_setglobal(L, "deadObject");
        ScriptObject* raw = object.Get();
        object = nullptr;
        delete raw;
    }

    // Pushes the function of an entry.
    void PushFunction(const char* tableName, const ScriptFunctionEntry& entry) {
        if (tableName) {
            lua_getglobal(L, tableName);
            lua_getfield(L, -1, entry.mName);
            lua_remove(L, -2);
        } else {
            lua_getglobal(L, entry.mName);
        }
    }

    bool ResultIsEmpty(ScriptEmptyAnswer empty, int base) {
        const int count = lua_gettop(L) - base;
        switch (empty) {
        case ScriptEmptyAnswer::eNothing:
            return count == 0;
        case ScriptEmptyAnswer::eNil:
            return count == 1 && lua_isnil(L, -1);
        case ScriptEmptyAnswer::eFalse:
            return count == 1 && lua_isboolean(L, -1) && !lua_toboolean(L, -1);
        case ScriptEmptyAnswer::eZero:
            return count == 1 && lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == 0;
        case ScriptEmptyAnswer::eEmptyText:
            return count == 1 && lua_type(L, -1) == LUA_TSTRING && lua_rawlen(L, -1) == 0;
        case ScriptEmptyAnswer::eDefaultResult:
            // It computed with the readers' defaults: whatever it answered, it answered without raising.
            return true;
        }
        return false;
    }

    // Calls the function with `count` copies of the value (none when value is null), directly in a
    // protected call, and checks what it did.
    void CallWith(const char* tableName, const ScriptFunctionEntry& entry, const WrongValue* value, int count) {
        const std::string kinds = Kinds(entry);
        std::string call = std::string(entry.mName) + "(";
        for (int i = 0; i < count; ++i) call += std::string(i ? ", " : "") + value->mExpression;
        call += ")";

        lua_settop(L, 0);
        PushFunction(tableName, entry);
        ASSERT_TRUE(lua_isfunction(L, -1)) << call;
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(Run((std::string("return ") + value->mExpression).c_str(), 1)) << value->mExpression;
        }
        mLines.clear();
        const int status = lua_pcall(L, count, LUA_MULTRET, 0);
        if (status != LUA_OK) {
            EXPECT_TRUE(entry.mbRaisesOnBadArgument) << call << " raised: " << lua_tostring(L, -1);
            lua_settop(L, 0);
            return;
        }
        bool reported = false;
        for (size_t position = 0; position < kinds.size(); ++position) {
            const char kind = kinds[position];
            if (!IsChecked(kind)) continue;
            const WrongValue* given = int(position) < count ? value : nullptr;
            if (Reports(kind, given)) reported = true;
        }
        if (reported) {
            EXPECT_GE(CountLines("ScriptError"), 1) << call << " gave no script error";
            EXPECT_TRUE(ResultIsEmpty(entry.mEmpty, 0)) << call << " did not answer its empty result";
        }
        lua_settop(L, 0);
    }

    // The same call made from a script thread: it must not end the thread with an error.
    void CallFromThread(const char* tableName, const ScriptFunctionEntry& entry, const WrongValue* value,
                        int count) {
        std::string call = (tableName ? std::string(tableName) + "." : std::string()) + entry.mName + "(";
        for (int i = 0; i < count; ++i) call += std::string(i ? ", " : "") + value->mExpression;
        call += ")";
        mLines.clear();
        Ptr<ScriptObject> thread = ScriptManager::RunString(call.c_str());
        ASSERT_TRUE(thread) << call;
        if (!entry.mbRaisesOnBadArgument) {
            for (const scripttest::ConsoleLine& line : mLines)
                EXPECT_EQ(line.mText.find("ended with an error"), std::string::npos) << call << ": " << line.mText;
        }
        thread = nullptr;
        // A function that put its thread to sleep leaves it for the kill at shutdown.
        EXPECT_EQ(lua_gettop(L), 0) << call;
    }

    void RunBattery(const ScriptFunctionList& list) {
        for (const ScriptFunctionEntry& entry : list.mEntries) {
            const int arity = int(Kinds(entry).size());
            CallWith(list.mTableName, entry, nullptr, 0);
            CallFromThread(list.mTableName, entry, nullptr, 0);
            for (const WrongValue& value : kWrongValues) {
                for (int count = 1; count <= std::max(arity, 1) + 1; ++count) CallWith(list.mTableName, entry, &value, count);
                CallFromThread(list.mTableName, entry, &value, std::max(arity, 1));
            }
            ScriptManager::ReapDeadThreads();
        }
    }
};

TEST_F(ScriptBadArgumentTest, EveryEngineFunctionSurvivesEveryWrongArgument) {
    size_t functions = 0;
    for (const ScriptFunctionList* list : EngineScriptFunctionLists()) {
        RunBattery(*list);
        functions += list->mEntries.size();
        // Functions may restart or rebuild things: each list gets a state in working order.
        ScriptManager::Initialize(false, false);
        InstallHelpers();
    }
    EXPECT_GT(functions, 0u);
}

TEST_F(ScriptBadArgumentTest, EveryReaderKindIsCheckedByTheBattery) {
    RunBattery(kReaderList);
}

TEST_F(ScriptBadArgumentTest, RegisteredNamesAreUniqueAndDescribed) {
    std::vector<std::string> names;
    for (const ScriptFunctionList* list : EngineScriptFunctionLists())
        for (const ScriptFunctionEntry& entry : list->mEntries) {
            ASSERT_NE(entry.mName, nullptr);
            ASSERT_NE(entry.mFunction, nullptr) << entry.mName;
            ASSERT_NE(entry.mArguments, nullptr) << entry.mName;
            for (const char* k = entry.mArguments; *k; ++k)
                EXPECT_NE(std::strchr("nibsyv2cqprohft.*|", *k), nullptr) << entry.mName << ": kind " << *k;
            names.push_back(entry.mName);
        }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name is registered twice";
}

} // namespace scriptbadargumenttest
