// The tables of property sets and containers: reads and writes with table syntax become typed engine
// operations, by the key's or the element's type.

#include "script/ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"

namespace {

using scripttest::ScriptTest;

// Works on one property set from two sides: typed keys are put in from C++, Lua text reads or
// writes them through tables, and the outcome is read back as text with Eval or as the key's own
// type with Value. The fixture publishes a named set as the Lua global "set", so both sides act on
// the same object. The base SetUp has to come first, since it builds the Lua state L and the
// resource system that the set's handle relies on. Container tests store a copy under a key and
// reach it through the table the script gets.
class ScriptTableTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mpSet = NewNamedSet("table_test.prop");
        ScriptObject::PushForHandle(L, mpSet->GetHandleToSelf());
        lua_setglobal(L, "set");
    }

    // Looks at the set's own keys only, so a value that merely shines through from a parent counts
    // as a failure. The failure is not fatal: the test goes on with the value-initialised T unless
    // the call filled it.
    template <class T>
    T Value(const char* key) {
        T value{};
        EXPECT_TRUE(mpSet->GetKeyValue<T>(Symbol(key), value, PropertySet::eOwnKeysOnly)) << key;
        return value;
    }

    // Not owned here: the base keeps the set in mSets and deletes it in TearDown, after the script
    // manager has shut down.
    PropertySet* mpSet = nullptr;
};

TEST_F(ScriptTableTest, PropertySetTablesReadKeysByTheirTypes) {
    mpSet->SetKeyValue<int32_t>(Symbol("Count"), 12, true);
    mpSet->SetKeyValue<float>(Symbol("Scale"), 0.5f, true);
    mpSet->SetKeyValue<bool>(Symbol("Open"), true, true);
    mpSet->SetKeyValue<String>(Symbol("Title"), String("Lantern"), true);
    mpSet->SetKeyValue<Vector3>(Symbol("Where"), Vector3(1, 2, 3), true);
    mpSet->SetKeyValue<Color>(Symbol("Tint"), Color(1, 0.5f, 0, 1), true);
    PropertySet* parent = NewNamedSet("table_parent.prop");
    parent->SetKeyValue<int32_t>(Symbol("Inherited"), 4, true);
    // The key Inherited exists in the parent alone, so "set.Inherited" gives 4 only if a read goes
    // on from the set to its parents.
    mpSet->AddParent(parent->GetHandleToSelf(), false, true, false, false);

    // The pair set.Count and set.count shows that key names ignore case, and StringToSymbol shows
    // that a symbol serves as a key as well as a string. A missing key reads as nil and raises no
    // error.
    struct Case {
        const char* expression;
        const char* expected;
    } const cases[] = {
        {"set.Count", "12"},          {"set.Scale", "0.5"},      {"set.Open", "true"},
        {"set.Title", "Lantern"},     {"set.Where.y", "2"},      {"set.Tint.g", "0.5"},
        {"set.Inherited", "4"},       {"set.count", "12"},       {"set.Missing", "nil"},
        {"set[StringToSymbol('Count')]", "12"}, {"type(set.Where)", "userdata"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptTableTest, WritesConvertTheLuaValueByTheKeysType) {
    struct Setup {
        const char* key;
        MetaClassDescription* type;
    };
    // The type each key has now decides how the script's value is converted, so every key is
    // created with its type before the script runs.
    mpSet->SetKeyValue<float>(Symbol("F"), 1.0f, true);
    mpSet->SetKeyValue<int32_t>(Symbol("I"), 1, true);
    mpSet->SetKeyValue<String>(Symbol("S"), String("s"), true);
    mpSet->SetKeyValue<Vector3>(Symbol("V"), Vector3(0, 0, 0), true);
    mpSet->SetKeyValue<Vector2>(Symbol("V2"), Vector2(0, 0), true);
    mpSet->SetKeyValue<Color>(Symbol("C"), Color(0, 0, 0, 0), true);
    mpSet->SetKeyValue<Polar>(Symbol("P"), Polar(0, 0, 0), true);
    mpSet->SetKeyValue<TRange<float>>(Symbol("R"), TRange<float>{0, 0}, true);
    mpSet->SetKeyValue<Symbol>(Symbol("Y"), Symbol("before"), true);
    mpSet->SetKeyValue<int32_t>(Symbol("B"), 5, true);

    // Each assignment needs a different conversion: text to float, a fraction to int, a number to
    // String, and tables with named fields to vectors, colour, polar and range.
    ASSERT_TRUE(Run("set.F = '12' set.I = -3.7 set.S = 42 set.V = {x = 1, z = 3} set.V2 = {x = 4, y = 5}"
                    " set.C = {r = 1} set.P = {r = 2, yaw = 3, pitch = 4} set.R = {min = 1, max = 2}"
                    " set.Y = 'after' set.B = true"));
    EXPECT_EQ(Value<float>("F"), 12.0f);
    // The fraction is cut towards zero: -3.7 becomes -3, where rounding down would give -4.
    EXPECT_EQ(Value<int32_t>("I"), -3);
    EXPECT_EQ(Value<String>("S"), "42");
    const Vector3 v = Value<Vector3>("V");
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(Value<Vector2>("V2").y, 5.0f);
    const Color c = Value<Color>("C");
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.a, 0.0f) << "a table without a field reads it as 0";
    // The table's field pitch ends up in mPhi, so pitch = 4 is read back here as 4.
    EXPECT_EQ(Value<Polar>("P").mPhi, 4.0f);
    EXPECT_EQ(Value<TRange<float>>("R").max, 2.0f);
    EXPECT_EQ(Value<Symbol>("Y"), Symbol("after"));
    EXPECT_TRUE(Value<bool>("B")) << "true makes an int key a bool key";
    EXPECT_TRUE(mpSet->HasFlags(PropertySet::eSaveInSaveGames));
}

TEST_F(ScriptTableTest, WritesThatCannotBeHadChangeNothing) {
    mpSet->SetKeyValue<Vector3>(Symbol("V"), Vector3(7, 7, 7), true);
    mpSet->SetKeyValue<int32_t>(Symbol("I"), 9, true);
    mpSet->SetKeyValue<String>(Symbol("S"), String("kept"), true);
    mLines.clear();
    struct Case {
        const char* statement;
        bool scriptError;
    } const cases[] = {
        {"set.V = 5", false},            // a number into a vector
        {"set.I = nil", false},          // nil changes nothing
        {"set.I = {1, 2}", true},        // a table into an int
        {"set.S = {}", true},            // a table that is no engine object into a String
        {"set.Unknown = 3", false},      // a key that exists nowhere is not made
    };
    for (const Case& c : cases) {
        // Without this, the error line of one case would be counted for the next. It also means
        // that after the loop mLines holds just the last case's lines, so the "no key" check below
        // needs set.Unknown to stay last.
        mLines.clear();
        // A refused write is not a Lua error: the statement runs to its end either way, and a
        // refusal shows at most as a console line.
        ASSERT_TRUE(Run(c.statement)) << c.statement;
        EXPECT_EQ(CountLines("ScriptError") > 0, c.scriptError) << c.statement;
    }
    EXPECT_EQ(Value<Vector3>("V").x, 7.0f);
    EXPECT_EQ(Value<int32_t>("I"), 9);
    EXPECT_EQ(Value<String>("S"), "kept");
    EXPECT_FALSE(mpSet->ExistKey(Symbol("Unknown"), true));
    EXPECT_TRUE(Logged("-", "no key")) << "the missing key is named on the console";
}

TEST_F(ScriptTableTest, AnInheritedKeyWrittenAsTextBecomesLocalAndTheParentKeepsItsValue) {
    PropertySet* parent = NewNamedSet("text_parent.prop");
    parent->SetKeyValue<Color>(Symbol("Tint"), Color(0, 0, 0, 1), true);
    mpSet->AddParent(parent->GetHandleToSelf(), false, true, false, false);
    // The set has no Tint of its own, so the type that turns the text into a Color comes from the
    // parent's key. The second number, 0.5, is the g checked below.
    ASSERT_TRUE(Run("set.Tint = '1,0.5,0.25,1'"));
    Color local;
    ASSERT_TRUE(mpSet->GetKeyValue<Color>(Symbol("Tint"), local, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(local.g, 0.5f);
    Color inherited;
    ASSERT_TRUE(parent->GetKeyValue<Color>(Symbol("Tint"), inherited, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(inherited.g, 0.0f);
}

TEST_F(ScriptTableTest, ContainerTablesAnswerElementsSizeInsertionAndIteration) {
    DCArray<int> numbers;
    for (int n : {10, 20, 30}) numbers.Push(n);
    mpSet->SetKeyValue<DCArray<int>>(Symbol("Numbers"), numbers, true);
    Map<String, int> scores;
    scores[String("ann")] = 3;
    scores[String("bob")] = 5;
    mpSet->SetKeyValue<Map<String, int>>(Symbol("Scores"), scores, true);
    ASSERT_TRUE(Run("numbers = set.Numbers scores = set.Scores"));

    // Array indices start at 0 and a fraction is cut, so 1.9 reads element 1, which is 20. Indices
    // below 0 or past the end give nil. A map answers by key, and by position for a number:
    // scores[0] is ann's 3.
    struct Case {
        const char* expression;
        const char* expected;
    } const cases[] = {
        {"numbers[0]", "10"},       {"numbers[2]", "30"},        {"numbers[-1]", "nil"},
        {"numbers[3]", "nil"},      {"numbers[7]", "nil"},       {"numbers[1.9]", "20"},
        {"numbers.size(numbers)", "3"}, {"numbers:size()", "3"}, {"scores.bob", "5"},
        {"scores.carl", "nil"},     {"scores[0]", "3"},          {"TypeName(numbers)", "ContainerInterface"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

    // Both assignments run without an error, yet neither adds a field nor touches an element.
    // Adding goes through insert, which hands back the inserted value.
    ASSERT_TRUE(Run("numbers.anything = 5 numbers[0] = 99"));
    EXPECT_EQ(Eval("numbers[0]"), "10") << "assignments change nothing";
    EXPECT_EQ(Eval("numbers:insert(40)"), "40");
    EXPECT_EQ(Eval("scores:insert('carl', 7)"), "7");
    EXPECT_EQ(Eval("scores.carl"), "7");

    // An array's iterator gives the value alone, a map's gives key and value. The elements
    // inserted above take part: 10 + 20 + 30 + 40 makes 100, and carl=7 joins the names.
    ASSERT_TRUE(Run("sum = 0 for v in numbers:iterator() do sum = sum + v end"
                    " names = '' for k, v in scores:iterator() do names = names .. k .. '=' .. v .. ';' end"));
    EXPECT_EQ(Eval("sum"), "100");
    EXPECT_EQ(Eval("names"), "ann=3;bob=5;carl=7;");
    // The key is marked as handed to scripts.
    PropertySet::KeyInfo* info = mpSet->FindKeyInfo(Symbol("Numbers"), PropertySet::eSearchOwnKeys);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->mFlags & PropertySet::eKeyScriptReference);
}

TEST_F(ScriptTableTest, AnIterationSurvivesElementsRemovedInsideItsLoop) {
    Map<String, int> scores;
    for (const char* name : {"a", "b", "c", "d"}) scores[String(name)] = 1;
    mpSet->SetKeyValue<Map<String, int>>(Symbol("Scores"), scores, true);
    // The first round empties the map while its iteration is still open. The next step must then
    // find the end instead of a removed element, so visited stops at 1 although four elements were
    // there.
    ASSERT_TRUE(Run("scores = set.Scores visited = 0"
                    " for k, v in scores:iterator() do visited = visited + 1 ContainerClear(scores) end"));
    EXPECT_EQ(Eval("visited"), "1");
    EXPECT_EQ(Eval("scores:size()"), "0");
}

// An iteration's userdata keeps its finaliser to itself; had through the debug library, the finaliser takes
// only iteration userdata and leaves another userdata of the same size alone.
TEST_F(ScriptTableTest, TheIterationFinaliserTakesOnlyIterationUserdata) {
    DCArray<int> numbers;
    numbers.Push(1);
    mpSet->SetKeyValue<DCArray<int>>(Symbol("Numbers"), numbers, true);
    // debug.getupvalue gives a name and a value, and the second upvalue of the iterator function
    // is the iteration's userdata. Plain getmetatable answers with the __metatable field, here
    // false, while debug.getmetatable gets past it to __gc. The finaliser is then called on a
    // handle and on a symbol.
    ASSERT_TRUE(Run("numbers = set.Numbers local _, it = debug.getupvalue(numbers:iterator(), 2)"
                    " hidden = getmetatable(it) local gc = debug.getmetatable(it).__gc"
                    " gc(rawget(set, '__ScriptObject')) gc(StringToSymbol('x'))"))
        << mLastError;
    EXPECT_EQ(Eval("hidden"), "false");
    // The handle behind set still has to work after the finaliser was called on it.
    EXPECT_EQ(Eval("TypeName(set)"), "Handle<PropertySet>");
    ASSERT_TRUE(Run("total = 0 for v in numbers:iterator() do total = total + v end"));
    EXPECT_EQ(Eval("total"), "1");
}

TEST_F(ScriptTableTest, AContainerTableWhoseValueIsReplacedNamesNoContainer) {
    DCArray<int> numbers;
    numbers.Push(1);
    mpSet->SetKeyValue<DCArray<int>>(Symbol("Numbers"), numbers, true);
    ASSERT_TRUE(Run("old = set.Numbers"));
    // Replacing the value destroys the container the table stood for.
    mpSet->SetKeyValue<float>(Symbol("Numbers"), 2.0f, true);
    EXPECT_EQ(Eval("old[0]"), "nil");
    // Every field reads as nil, the functions too.
    EXPECT_EQ(Eval("old.size"), "nil");
    EXPECT_EQ(Eval("old.iterator"), "nil");
    // The global container functions accept such a table too and answer as for an empty container.
    EXPECT_EQ(Eval("ContainerGetNumElements(old)"), "0");
    // The same key given a container again is a new table.
    mpSet->SetKeyValue<DCArray<int>>(Symbol("Numbers"), numbers, true);
    // rawequal compares the tables themselves without metamethods, so the old table is not revived
    // by a new container under the same key.
    EXPECT_FALSE(True("rawequal(old, set.Numbers)"));
    EXPECT_EQ(Eval("set.Numbers[0]"), "1");
}

TEST_F(ScriptTableTest, ATableNamesItsObjectInQuotes) {
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(Eval("tostring(set)").rfind("\"Cached Object: ", 0), 0u) << Eval("tostring(set)");
    // This table has the set's metatable but no engine object behind it; reading a field must give
    // nil and not fail.
    ASSERT_TRUE(Run("plain = setmetatable({}, getmetatable(set))"));
    EXPECT_EQ(Eval("plain.Anything"), "nil");
}

} // namespace
