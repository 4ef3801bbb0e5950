/*
 * Checks how JSON text turns into the keys of a property set. Scalars become typed keys, while
 * objects and arrays become embedded sets that are walked with GetEmbeddedPropertySet. The fixture
 * makes a new set before each test, Read feeds it the text as a stream, and the checks then use
 * the set's ordinary getters. Reading adds to what the set holds, and a failed read does not roll
 * back keys stored before the error.
 */
#include "props/PropsTestSupport.h"
#include "support/CommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

using propstest::ConsoleRecorder;
using propstest::PropsTest;
using propstest::StreamOf;

class PropertySetJsonTest : public PropsTest {
protected:
    void SetUp() override {
        PropsTest::SetUp();
        mpSet = NewSet();
    }
    bool Read(const std::string& text) { return mpSet->ReadJson(StreamOf(text)); }
    PropertySet* mpSet = nullptr;
};

// A set whose keys go elsewhere (its redirect) takes nested objects there as well.
TEST_F(PropertySetJsonTest, ARedirectedSetReadsNestedObjectsIntoItsTarget) {
    PropertySet* target = NewSet();
    mpSet->SetRedirect(H(target));
    // Array elements are keyed by their index as text, so in "list" the 4 is key "0" and the
    // object is the embedded set "1".
    ASSERT_TRUE(Read(R"({"a": 1, "inner": {"x": 2, "deeper": {"y": 3}}, "list": [4, {"z": 5}]})"));
    int value = 0;
    EXPECT_TRUE(target->GetKeyValue<int>("a", value, 0));
    EXPECT_EQ(value, 1);
    PropertySet* inner = target->GetEmbeddedPropertySet("inner", false);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->GetKeyValue<int>("x", value, 0));
    EXPECT_EQ(value, 2);
    PropertySet* deeper = inner->GetEmbeddedPropertySet("deeper", false);
    ASSERT_NE(deeper, nullptr);
    EXPECT_TRUE(deeper->GetKeyValue<int>("y", value, 0));
    EXPECT_EQ(value, 3);
    PropertySet* list = target->GetEmbeddedPropertySet("list", false);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->GetEmbeddedPropertySet("1", false), nullptr);
    // Taking the redirect off gives back the lock it holds on the target before the test ends.
    mpSet->SetRedirect(Handle<PropertySet>());
}

TEST_F(PropertySetJsonTest, ValuesBecomeTypedKeysAndContainersEmbeddedSets) {
    ASSERT_TRUE(Read(R"({"a": 1, "b": [true, "text", {"x": null}], "": 2.5, "big": 4294967297, "n": null})"));
    int a = 0;
    EXPECT_TRUE(mpSet->GetKeyValue<int>("a", a, 0));
    EXPECT_EQ(a, 1);
    double zero = 0.0;
    // An empty JSON name is stored under this fixed key name.
    EXPECT_TRUE(mpSet->GetKeyValue<double>("Zero length JSON Key String", zero, 0));
    EXPECT_EQ(zero, 2.5);
    int big = 0;
    EXPECT_TRUE(mpSet->GetKeyValue<int>("big", big, 0));
    // 4294967297 is 2^32 + 1. The int key keeps the low 32 bits, so 1 is read back and the
    // document is still accepted.
    EXPECT_EQ(big, 1);
    // Starting from -1 shows that the getter really wrote the 0 that stands for null.
    int null = -1;
    EXPECT_TRUE(mpSet->GetKeyValue<int>("n", null, 0));
    EXPECT_EQ(null, 0);

    PropertySet* b = mpSet->GetEmbeddedPropertySet("b", false);
    ASSERT_NE(b, nullptr);
    bool first = false;
    EXPECT_TRUE(b->GetKeyValue<bool>("0", first, 0));
    EXPECT_TRUE(first);
    String second;
    EXPECT_TRUE(b->GetKeyValue<String>("1", second, 0));
    EXPECT_EQ(second, "text");
    PropertySet* third = b->GetEmbeddedPropertySet("2", false);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->ExistKey("x", false));
    EXPECT_EQ(mpSet->GetNumKeys(false), 5);
}

TEST_F(PropertySetJsonTest, DocumentsThatAreNotObjectsAreRefusedUntouched) {
    mpSet->SetKeyValue<int>("before", 1, true);
    ConsoleRecorder console;
    // The last text is a byte order mark before an array: skipping the mark must not make the
    // array acceptable.
    for (const char* text : {"[1, 2]", "3", "\"text\"", "null", "   ", "", "\xEF\xBB\xBF[true]"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Read(text));
        EXPECT_EQ(mpSet->GetNumKeys(false), 1);
    }
    EXPECT_TRUE(Read("\xEF\xBB\xBF {\"after\": 2}"));
    EXPECT_TRUE(mpSet->ExistKey("after", false));
}

TEST_F(PropertySetJsonTest, KeysBeforeAnErrorStay) {
    ConsoleRecorder console;
    EXPECT_FALSE(Read(R"({"kept": 1, "broken": tru})"));
    EXPECT_TRUE(mpSet->ExistKey("kept", false));
    EXPECT_FALSE(mpSet->ExistKey("broken", false));
    EXPECT_FALSE(Read(R"({"a": 1} {"b": 2})"));
    // Unlike 2^32 + 1, this number does not fit in 64 bits either, and the read fails.
    EXPECT_FALSE(Read(R"({"a": 99999999999999999999999})"));
    EXPECT_FALSE(console.Lines().empty());
}

TEST_F(PropertySetJsonTest, DeepNestingIsRefused) {
    ConsoleRecorder console;
    std::string deep = "{\"k\":";
    // Both texts have balanced brackets, so depth alone decides: 1000 nested arrays are refused
    // and 50 are read.
    for (int i = 0; i < 1000; ++i) deep += "[";
    for (int i = 0; i < 1000; ++i) deep += "]";
    deep += "}";
    EXPECT_FALSE(Read(deep));
    std::string fine = "{\"k\":";
    for (int i = 0; i < 50; ++i) fine += "[";
    for (int i = 0; i < 50; ++i) fine += "]";
    fine += "}";
    EXPECT_TRUE(Read(fine));
}

TEST_F(PropertySetJsonTest, NumbersIgnoreTheProcessLocale) {
    if (!testsupport::SwitchToCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    // With a decimal comma this gives 1.5; in the C locale atof stops at the comma and gives 1.
    // Both results are kept in variables so that the locale is restored before anything is
    // checked.
    const bool comma = std::atof("1,5") == 1.5;
    const bool read = Read(R"({"f": 1.75, "e": 2e3})");
    testsupport::RestoreCLocale();
    EXPECT_TRUE(comma) << "the locale did not switch the decimal separator";
    EXPECT_TRUE(read);
    double f = 0.0, e = 0.0;
    EXPECT_TRUE(mpSet->GetKeyValue<double>("f", f, 0));
    EXPECT_TRUE(mpSet->GetKeyValue<double>("e", e, 0));
    EXPECT_EQ(f, 1.75);
    EXPECT_EQ(e, 2000.0);
}

} // namespace
