// Containers held in property sets, as the container script functions read and change them.

#include "script/ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

namespace {

using scripttest::ScriptTest;

// Runs the container script functions against one property set, "bag", and compares their answers
// with expected text. SetUp gives the set arrays and maps of several element types and binds each
// to a script global, so a test writes through a global and reads the result back through the same
// one. The tests also keep the set itself in mpSet, to change its flags or add further keys once
// the globals exist. Refused writes are recognised by the ScriptError lines they log and by
// element counts that stay as they were.
class LuaContainerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mpSet = NewNamedSet("bag.prop");
        // The array starts with a 7, so reading position 0 can be told from reading nothing; the
        // other containers start empty.
        DCArray<int> one;
        one.Push(7);
        mpSet->SetKeyValue<DCArray<int>>(Symbol("Ints"), one, true);
        mpSet->SetKeyValue<DCArray<float>>(Symbol("Floats"), DCArray<float>(), true);
        mpSet->SetKeyValue<DCArray<Color>>(Symbol("Colors"), DCArray<Color>(), true);
        mpSet->SetKeyValue<DCArray<String>>(Symbol("Names"), DCArray<String>(), true);
        mpSet->SetKeyValue<Map<String, int>>(Symbol("Scores"), Map<String, int>(), true);
        mpSet->SetKeyValue<Map<Symbol, int>>(Symbol("BySymbol"), Map<Symbol, int>(), true);
        // A failure here is fatal inside SetUp, so the test body does not run with nil globals.
        ASSERT_TRUE(Run("ints = PropertyGet('bag', 'Ints') floats = PropertyGet('bag', 'Floats')"
                        " colors = PropertyGet('bag', 'Colors') names = PropertyGet('bag', 'Names')"
                        " scores = PropertyGet('bag', 'Scores') bysym = PropertyGet('bag', 'BySymbol')"));
    }
    // Made under the name "bag.prop", but reached from scripts as 'bag'.
    PropertySet* mpSet = nullptr;
};

TEST_F(LuaContainerTest, ElementsByPositionAndName) {
    // The key 'ann' is written twice on purpose: the second write replaces the first, which leaves
    // two elements and the value 4.
    ASSERT_TRUE(Run("ContainerSetElement(scores, 'ann', 3) ContainerSetElement(scores, 'ann', 4)"
                    " ContainerSetElement(scores, 'bob', 1)"));
    // Reading outside the array answers nil on either side, while a word in place of a position
    // answers the element at 0, here 7. Names of array elements are not checked against the size:
    // position 2 of a one-element array is still named "2".
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"ContainerGetNumElements(ints)", "1"},
        {"ContainerGetElement(ints, 0)", "7"},
        {"ContainerGetElement(ints, 1)", "nil"},
        {"ContainerGetElement(ints, -1)", "nil"},
        {"ContainerGetElement(ints, 'x')", "7"},
        {"ContainerGetElementName(ints, 2)", "2"},
        {"ContainerGetNumElements(scores)", "2"},
        {"ContainerGetElement(scores, 'ann')", "4"},
        {"ContainerGetElement(scores, 'carl')", "nil"},
        {"ContainerGetElementName(scores, 1)", "bob"},
        {"ContainerGetNumElements(nil)", "0"},
        {"ContainerGetElementName(nil, 0)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaContainerTest, WritesConvertValuesByTheElementType) {
    // Each value arrives in another type than the element's: the string '2.5' becomes a float, 12
    // becomes the text "12", and 3.9 loses its fraction and becomes 3. For the map, the third
    // argument is the key.
    ASSERT_TRUE(Run("ContainerInsertElement(floats, '2.5') ContainerInsertElement(floats, nil)"
                    " ContainerInsertElement(colors, {r = 1, g = 0.5, b = 0.25})"
                    " ContainerInsertElement(names, 12) ContainerInsertElement(ints, 3.9)"
                    " ContainerInsertElement(bysym, 5, 'key')"));
    EXPECT_EQ(Eval("ContainerGetElement(floats, 0)"), "2.5");
    EXPECT_EQ(Eval("ContainerGetElement(floats, 1)"), "0") << "nil appends a default element";
    EXPECT_EQ(Eval("ContainerGetElement(colors, 0).a"), "0") << "a missing field reads as 0";
    EXPECT_EQ(Eval("ContainerGetElement(names, 0)"), "12");
    // Position 1, because the 7 from SetUp still holds position 0.
    EXPECT_EQ(Eval("ContainerGetElement(ints, 1)"), "3");
    EXPECT_EQ(Eval("ContainerGetNumElements(bysym)"), "1");

    // Refused writes: each a script error, nothing written.
    const char* const refused[] = {
        "ContainerSetElement(ints, 2, 5)",              // index equal to the size
        "ContainerSetElement(ints, -1, 5)",             // before the first
        "ContainerInsertElement(scores, 5)",            // a keyed container without a key
        "ContainerInsertElement(colors, 5)",            // a number is no colour
    };
    // The log is cleared in each round so that the error counted belongs to this statement. Run
    // still has to succeed: a refusal is logged and does not break off the script.
    for (const char* statement : refused) {
        mLines.clear();
        ASSERT_TRUE(Run(statement)) << statement;
        EXPECT_GE(CountLines("ScriptError"), 1) << statement;
    }
    // These are the counts from before the refused statements: 7 and 3 in ints, one colour, and no
    // scores at all.
    EXPECT_EQ(Eval("ContainerGetNumElements(ints)"), "2");
    EXPECT_EQ(Eval("ContainerGetNumElements(scores)"), "0");
    EXPECT_EQ(Eval("ContainerGetNumElements(colors)"), "1");
    // The same array still takes a write at a valid index.
    ASSERT_TRUE(Run("ContainerSetElement(ints, 0, 11)"));
    EXPECT_EQ(Eval("ContainerGetElement(ints, 0)"), "11");
}

TEST_F(LuaContainerTest, ObjectElementsTakeOnlyObjectsTheyCanHold) {
    mpSet->SetKeyValue<DCArray<Handle<PropertySet>>>(Symbol("Links"), DCArray<Handle<PropertySet>>(), true);
    ASSERT_TRUE(Run("links = PropertyGet('bag', 'Links')"));
    // Neither a table with x and y nor another container can become a handle to a property set, so
    // both are refused and the array stays empty.
    for (const char* statement : {"ContainerInsertElement(links, {x = 1, y = 2})",
                                  "ContainerInsertElement(links, ints)"}) {
        mLines.clear();
        ASSERT_TRUE(Run(statement)) << statement;
        EXPECT_GE(CountLines("ScriptError"), 1) << statement;
    }
    EXPECT_EQ(Eval("ContainerGetNumElements(links)"), "0");
    // A set's table gives a handle to that set.
    mpSet->AddFlags(PropertySet::eRuntimeSet);
    ASSERT_TRUE(Run("ContainerInsertElement(links, PropertySetIsRuntime('bag'))"));
    EXPECT_EQ(Eval("ContainerGetNumElements(links)"), "1");
    EXPECT_EQ(Eval("TypeName(ContainerGetElement(links, 0))"), "Handle<PropertySet>");
}

TEST_F(LuaContainerTest, RemovalClearingAndTheOwningSet) {
    // The 7 from SetUp plus the four inserted numbers make five elements.
    ASSERT_TRUE(Run("for i = 1, 4 do ContainerInsertElement(ints, i) end"));
    EXPECT_EQ(Eval("ContainerGetNumElements(ints)"), "5");
    // The flag is cleared first, so finding it set afterwards shows that the remove call marked
    // the set named by its last argument.
    mpSet->ClearFlags(PropertySet::eSaveInSaveGames);
    ASSERT_TRUE(Run("ContainerRemoveElement(ints, 99, 'bag')"));
    EXPECT_TRUE(mpSet->HasFlags(PropertySet::eSaveInSaveGames)) << "marked even for a position outside";
    EXPECT_EQ(Eval("ContainerGetNumElements(ints)"), "5");
    // Removing position 0 takes out the 7 and moves the others down, so the 1 is now first.
    ASSERT_TRUE(Run("ContainerRemoveElement(ints, 0)"));
    EXPECT_EQ(Eval("ContainerGetElement(ints, 0)"), "1");
    // Maps remove by key. Removing the unknown 'nobody' changes nothing, and with 'a' gone 'b'
    // moves to position 0.
    ASSERT_TRUE(Run("ContainerSetElement(scores, 'a', 1) ContainerSetElement(scores, 'b', 2)"
                    " ContainerRemoveElement(scores, 'a') ContainerRemoveElement(scores, 'nobody')"));
    EXPECT_EQ(Eval("ContainerGetElementName(scores, 0)"), "b");
    ASSERT_TRUE(Run("ContainerClear(ints) ContainerClear(scores)"));
    EXPECT_EQ(Eval("ContainerGetNumElements(ints) + ContainerGetNumElements(scores)"), "0");
    mpSet->ClearFlags(PropertySet::eSaveInSaveGames);
    mpSet->AddFlags(PropertySet::eDontSaveInSaveGames);
    ASSERT_TRUE(Run("ContainerSetElement(ints, 0, 1, 'bag')"));
    EXPECT_FALSE(mpSet->HasFlags(PropertySet::eSaveInSaveGames)) << "a set kept out of saved games stays out";
}

TEST_F(LuaContainerTest, ContainersOfSetsAreWalkedAsTablesOfTheirSets) {
    DCArray<PropertySet> sets;
    sets.Emplace();
    mpSet->SetKeyValue<DCArray<PropertySet>>(Symbol("Sets"), sets, true);
    // The value comes back as an untyped pointer, so the cast has to name exactly the type the key
    // was stored with.
    auto* stored = static_cast<DCArray<PropertySet>*>(mpSet->GetBlindKeyValue(Symbol("Sets"), false));
    ASSERT_NE(stored, nullptr);
    // The inner key is written into the array held by the set, not into the local one, because the
    // script below reads the held array.
    static_cast<PropertySet*>(stored->GetElement(0))->SetKeyValue<int32_t>(Symbol("Inner"), 8, true);
    EXPECT_EQ(Eval("ContainerGetElement(PropertyGet('bag', 'Sets'), 0).Inner"), "8");
}

} // namespace
