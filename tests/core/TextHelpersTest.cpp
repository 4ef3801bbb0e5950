/*
 * Pins down the edge cases of the text helpers: splitting into words, matching pattern lists,
 * bounded copies, and conversions between text and numbers or bytes. Most tests run a table of
 * inputs with expected results through one function, so a new case is usually one more row. The
 * last test repeats some float conversions while the process uses a locale with a decimal comma,
 * and has to put the locale back before it checks the results.
 */
#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/PatternList.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Tokenizer.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaOperations.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// Copies the tokens into standard strings so that a whole result can be compared with a braced
// list in one check.
std::vector<std::string> Words(const DCArray<String>& tokens) {
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

} // namespace

TEST(Tokenize, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a \"b c\" 'd'", {"a", "b c", "d"}},
        {"\"\"", {""}},                       // an empty double-quoted word is kept
        {"''", {}},                           // an empty single-quoted one is not
        {"x \"yz", {"x", "\"yz"}},            // unclosed: the rest, quote included
        {"x 'yz", {"x", "'yz"}},
        {" \t\r\n ", {}},
        {"", {}},
        {"  one   two\tthree\n", {"one", "two", "three"}},
        {"\" padded \"", {"padded"}},         // quoted words are trimmed too
        {"a\"b c\"", {"a\"b", "c\""}},        // a quote inside a word does not open a quoted word
        {"\"a\"\"b\"", {"a", "b"}},
        {"'a' \"\" 'b'", {"a", "", "b"}},
        {"last", {"last"}},
    };
    // Every row gets a fresh array because Tokenize appends to what is already there.
    for (const Case& c : cases) {
        DCArray<String> out;
        EXPECT_TRUE(Tokenize(c.text, out)) << "text: " << c.text;
        EXPECT_EQ(Words(out), c.tokens) << "text: " << c.text;
    }
}

TEST(Tokenize, SeparatorsAndAppending) {
    const String commas(",;");
    DCArray<String> out;
    ASSERT_TRUE(out.Push(String("kept")));
    // Traced with comma and semicolon as separators: the two semicolons in a row give no empty
    // word, the blanks around b and c are trimmed, and the comma inside the quotes stays, so four
    // words follow the one already in the array.
    EXPECT_TRUE(Tokenize("a, b;;c ,\"d,e\"", out, &commas));
    EXPECT_EQ(Words(out), (std::vector<std::string>{"kept", "a", "b", "c", "d,e"}));

    // No separators at all: one word.
    const String none;
    out.Clear();
    EXPECT_TRUE(Tokenize("a b", out, &none));
    EXPECT_EQ(Words(out), (std::vector<std::string>{"a b"}));
}

TEST(PatternList, Table) {
    struct Case {
        const char* text;
        const char* list;
        bool matches;
        bool excluded;
    };
    // Entries are separated by semicolons, and a leading minus makes an entry an exclusion. An
    // exclusion that fits wins wherever it stands: readme.txt fits *.txt in the first two rows,
    // yet -read* rejects it in either order and sets the excluded flag. A text that merely fits no
    // entry is rejected with the flag left false.
    const Case cases[] = {
        {"readme.txt", "*.txt;-read*", false, true},
        {"readme.txt", "-read*;*.txt", false, true},
        {"notes.txt", "*.txt;-read*", true, false},
        {"readme.txt", "*.txt;*.doc", true, false},
        {"readme.doc", "*.txt;*.doc", true, false},
        {"readme.pdf", "*.txt;*.doc", false, false},
        {"readme.txt", "", true, false},
        {"README.TXT", "*.txt", true, false},       // without regard to case
        {"readme.txt", "*.doc;;*.txt", false, false}, // an empty entry ends the list
        {"readme.txt", "*.doc;-;*.txt", false, false},
        {"readme.txt", "*.doc;", false, false},
        {"a.txt", "-b*", false, false},             // exclusions alone never match
    };
    for (const Case& c : cases) {
        bool excluded = false;
        EXPECT_EQ(MatchesPatternList(c.text, c.list, eWildcardWhole, &excluded), c.matches) << c.text << " / " << c.list;
        EXPECT_EQ(excluded, c.excluded) << c.text << " / " << c.list;
        // The String overload must agree with the one for plain pointers, and the flag's address
        // may be null when the caller does not need it.
        EXPECT_EQ(MatchesPatternList(String(c.text), String(c.list), eWildcardWhole, nullptr), c.matches);
    }
    // A null list behaves like an empty one and matches any text.
    EXPECT_TRUE(MatchesPatternList("anything", nullptr, eWildcardWhole, nullptr));
    // The mode is passed on: anywhere in the text.
    EXPECT_TRUE(MatchesPatternList("my_readme_file", "readme", eWildcardAnywhere, nullptr));
    EXPECT_FALSE(MatchesPatternList("my_readme_file", "readme", eWildcardWhole, nullptr));
}

TEST(NumberText, CopyStringBounded) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // The size counts the terminator, so a size of 4 leaves room for three characters. The result
    // is the number of characters copied, without the terminator.
    EXPECT_EQ(CopyStringBounded(buffer, "abcdef", 4), 3);
    EXPECT_STREQ(buffer, "abc");
    // The byte just past the given size still has its filler, so the copy did not pad or overrun.
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(CopyStringBounded(buffer, "abcdef", 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(CopyStringBounded(buffer, "ab", 8), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(CopyStringBounded(buffer, nullptr, 8), 0);
    EXPECT_STREQ(buffer, "");
    // Size 0 has no room even for the terminator: nothing is written.
    buffer[0] = 'q';
    EXPECT_EQ(CopyStringBounded(buffer, "abc", 0), 0);
    EXPECT_EQ(buffer[0], 'q');
    EXPECT_EQ(CopyStringBounded(nullptr, "abc", 4), 0);
}

TEST(NumberText, CutUtf8KeepsWholeCharacters) {
    struct Case { const char* s; size_t max; const char* expected; };
    // The limit is in bytes, not characters. With a limit of 5 and two three-byte characters, the
    // first ends at byte 3 and the second would end at byte 6, so only the first is kept.
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"a\xC3\xA9", 2, "a"},                 // a two-byte character that would be split goes whole
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"}, // a three-byte one
        {"\xF0\x9F\x94\xA5", 3, ""},             // nothing fits
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CutUtf8(String(c.s), c.max), c.expected) << c.s << " / " << c.max;
}

TEST(NumberText, IntegerConversions) {
    EXPECT_EQ(StringToUInt64("18446744073709551615", 10), UINT64_MAX);
    // Base 0 takes the base from the prefix: 0x1F is read as hexadecimal and gives 31, while the
    // leading zero of 010 makes it octal and gives 8. Leading blanks are skipped.
    EXPECT_EQ(StringToUInt64("  0x1F", 0), 31u);
    EXPECT_EQ(StringToUInt64("010", 0), 8u);
    EXPECT_EQ(StringToUInt64("ff", 16), 255u);
    // Reading stops at the first character that is no digit of the base, and the number so far is
    // the result.
    EXPECT_EQ(StringToUInt64("12abc", 10), 12u);
    EXPECT_EQ(StringToUInt64("-1", 10), UINT64_MAX); // the C library's negation
    EXPECT_EQ(StringToUInt64("", 10), 0u);
    EXPECT_EQ(StringToUInt64(nullptr, 10), 0u);
    EXPECT_EQ(StringToInt64("-9223372036854775808", 10), INT64_MIN);
    EXPECT_EQ(StringToInt64("99999999999999999999", 10), INT64_MAX); // saturates
    EXPECT_EQ(StringToInt64("-0x10", 16), -16);
    EXPECT_EQ(StringToInt64(nullptr, 10), 0);

    EXPECT_EQ(UInt64ToString(0, 10), "0");
    EXPECT_EQ(UInt64ToString(UINT64_MAX, 10), "18446744073709551615");
    EXPECT_EQ(UInt64ToString(255, 16), "ff");
    EXPECT_EQ(UInt64ToString(5, 2), "101");
    EXPECT_EQ(UInt64ToString(35, 36), "z");
    // This is the longest possible result: a 64-bit value in base 2 needs 64 digits, so any digit
    // buffer has to be sized for that and not for decimal.
    EXPECT_EQ(UInt64ToString(UINT64_MAX, 2), String(64, '1'));
    // Bases run from 2 to 36, the ten digits plus 26 letters. One step outside on either side
    // gives an empty string.
    EXPECT_EQ(UInt64ToString(10, 1), "");
    EXPECT_EQ(UInt64ToString(10, 37), "");
}

TEST(NumberText, HexToBytes) {
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The count is in bytes of output, so 2 uses four digits: 0a gives 10 and 1F gives 31. Both
    // letter cases are accepted, and the third byte must stay untouched.
    EXPECT_TRUE(HexToBytes(bytes, "0a1F", 2));
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 31);
    EXPECT_EQ(bytes[2], 0xAA);
    EXPECT_TRUE(HexToBytes(bytes, "", 0));
    // With a count of zero neither pointer is needed, so null is accepted for both.
    EXPECT_TRUE(HexToBytes(nullptr, nullptr, 0));

    // Anything but two hex digits per byte fails and leaves the output as it was.
    for (const char* bad : {"0g", "g0", " a", "+a", "-1", "0x", "a", ""}) {
        uint8_t out[1] = {0x55};
        EXPECT_FALSE(HexToBytes(out, bad, 1)) << bad;
        EXPECT_EQ(out[0], 0x55) << bad;
    }
    uint8_t two[2] = {1, 2};
    // The first pair is valid and the second is not. The first byte still keeps its old value, so
    // a late error must not leave a partly converted result behind.
    EXPECT_FALSE(HexToBytes(two, "ffz0", 2));
    EXPECT_EQ(two[0], 1);
    // A text shorter than the count is not read past its end.
    EXPECT_FALSE(HexToBytes(two, "ff", 2));
}

TEST(NumberText, KeyNamesAndDefaultName) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {{"save_slot", true}, {"save/slot", false}, {"", false},     {"a!", false},
                          {"*", false},        {"<x>", false},       {"why?", false}, {"dots.and-dashes 1", true}};
    for (const Case& c : cases) EXPECT_EQ(IsValidKeyName(c.name), c.valid) << c.name;

    String name("mine");
    // The old content is replaced, not kept, and the result is 0 even though the name was set.
    EXPECT_EQ(DefaultObjectName(name), 0);
    EXPECT_EQ(name, "Rx Object");
    // The default of the object-name operation is the same name, and answers 0 as well.
    String byOperation("mine");
    EXPECT_EQ(MetaGetDefaultOperation(MetaOperation_QueryName), &MetaOp_DefaultObjectName);
    EXPECT_EQ(MetaOp_DefaultObjectName(nullptr, nullptr, nullptr, &byOperation), 0);
    EXPECT_EQ(byOperation, "Rx Object");
    // A null result string is tolerated and gives the same answer.
    EXPECT_EQ(MetaOp_DefaultObjectName(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(NumberText, FloatLists) {
    const float values[3] = {1.0f, -0.5f, 1234567.0f};
    // The form is fixed with six decimals, so even 1234567 appears without an exponent. The inputs
    // are all exact as floats, which keeps rounding out of the expected text.
    EXPECT_EQ(FormatFloatList(values, 3), "1.000000,-0.500000,1234567.000000");
    EXPECT_EQ(FormatFloatList(values, 0), "");
    float parsed[3];
    // The array starts uninitialised, so the zero for the last entry shows that text without a
    // number is stored as 0 and not skipped. Exponents, leading blanks and a missing digit before
    // the point are all accepted.
    ParseFloatList("1e2,  .5,junk", parsed, 3);
    EXPECT_EQ(parsed[0], 100.0f);
    EXPECT_EQ(parsed[1], 0.5f);
    EXPECT_EQ(parsed[2], 0.0f);
    EXPECT_EQ(TextToDouble(nullptr), 0.0);
    EXPECT_EQ(TextToDouble("  -2.5e-1x"), -0.25);
}

using testsupport::RestoreCLocale;
using testsupport::SwitchToCommaLocale;

TEST(NumberText, TextFormsIgnoreTheProcessLocale) {
    if (!SwitchToCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    // The C library's own atof reads the comma as a decimal point only if the switch took effect.
    // Without this check the test could pass while still running in the ordinary locale.
    const bool comma = std::atof("1,5") == 1.5;

    String text;
    Vector3(1.5f, -2.25f, 0).FormatText(text);
    Vector3 parsed;
    parsed.ParseText("1.5,-2.25,3.125");
    const double value = TextToDouble("0.75");

    // All conversions are finished by now, so the locale is restored before anything is reported
    // and before later tests run.
    RestoreCLocale();
    EXPECT_TRUE(comma) << "the locale did not switch the decimal separator";
    EXPECT_EQ(text, "1.500000,-2.250000,0.000000");
    EXPECT_EQ(parsed.x, 1.5f);
    EXPECT_EQ(parsed.y, -2.25f);
    EXPECT_EQ(parsed.z, 3.125f);
    EXPECT_EQ(value, 0.75);
}
