/*
 * Exercises String's edits, searches, path helpers, tag parsing, number conversion and CRC, mostly
 * through tables of input and expected output. Edits change the String in place, which is why
 * PathEdits assigns the text afresh before each one. The static functions take a text and answer a
 * new String or fill containers the caller passes, discarding their old contents. Case folds for
 * ASCII letters alone, and an edit given an empty search text or opening delimiter leaves the text
 * as it was. The locale test switches process-wide state and restores it before checking its
 * results.
 */
#include "GameEngine/core/String.h"
#include "support/CommaLocale.h"
#include "support/StringPrinting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <unordered_set>

namespace {

using Edit = String& (String::*)();
using Query = String (String::*)() const;

// Holding the edit as a member pointer lets one loop run different methods, provided they take no
// arguments and return String&.
struct EditCase {
    const char* name;
    Edit op;
    const char* input;
    const char* expected;
};

void RunEdits(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        String s(c.input);
        String& result = (s.*c.op)();
        // The edit has to return the very object it was called on, not a copy, or chained calls
        // would work on a temporary.
        EXPECT_EQ(&result, &s) << c.name;
        EXPECT_EQ(s, c.expected) << c.name << " of \"" << c.input << "\"";
    }
}

} // namespace

// Texts of up to 15 characters live in the String object itself and longer ones on the heap. The
// test tells them apart by whether data() points between the object's start and its end.
TEST(String, ShortTextsStayInsideTheObject) {
    String shortText("123456789012345"); // 15 characters
    const char* object = reinterpret_cast<const char*>(&shortText);
    EXPECT_GE(shortText.data(), object);
    EXPECT_LT(shortText.data(), object + sizeof(String));

    String longText("1234567890123456");
    object = reinterpret_cast<const char*>(&longText);
    EXPECT_TRUE(longText.data() < object || longText.data() >= object + sizeof(String));
    EXPECT_EQ(longText.c_str()[16], '\0');

    // Copies, moves and growth keep the text intact across the heap boundary.
    String grown = shortText;
    // Starts with 15 characters in the object and appends 200, so the text has to move to the heap
    // on the way and ends at 215 characters. The last one is 'a' + 199 % 26, which is 'r'.
    for (int i = 0; i < 200; ++i) grown += char('a' + i % 26);
    String moved = std::move(grown);
    EXPECT_EQ(moved.size(), 215u);
    EXPECT_EQ(moved.substr(0, 15), shortText);
    EXPECT_EQ(moved.back(), char('a' + 199 % 26));
}

TEST(String, StandardOperationsAnswerStrings) {
    String path("data/");
    String full = path + "file.txt";
    EXPECT_EQ(path, "data/"); // + appends to a copy, never to its operand
    EXPECT_EQ(full, "data/file.txt");
    EXPECT_EQ(String("a/") + String("b") + '/' + "c", "a/b/c");
    EXPECT_EQ("x" + String("y"), "xy");
    EXPECT_EQ('x' + String("y"), "xy");
    String self("ab");
    // Both operands are the same object, so the copy has to be made before anything is appended.
    EXPECT_EQ(self + self, "abab");
    String joined = String("dir/") + String(full.FileName());
    EXPECT_EQ(joined, "dir/file.txt");

    String sub = full.substr(5);
    EXPECT_EQ(sub, "file.txt");
    EXPECT_TRUE(String("a") < String("b"));

    // As a key, String needs an ordering for the map and a hash that agrees with equality for the
    // unordered set.
    std::map<String, int> ordered{{"b", 2}, {"a", 1}};
    EXPECT_EQ(ordered.begin()->first, "a");
    std::unordered_set<String> set{"one", "two"};
    EXPECT_EQ(set.count("two"), 1u);
    EXPECT_EQ(set.count("three"), 0u);
}

TEST(String, CaseAndCharacterMaps) {
    // '@', '[', '`' and '{' sit directly beside the letter ranges in ASCII, so a range that is one
    // too wide would change them. The bytes C4 and E4 differ by 0x20 just as ASCII cases do, yet
    // must stay. MakeFileNameSafe replaces seven characters in its row, the blank among them, but
    // keeps '|' and both slashes.
    RunEdits({
        {"ToLower", &String::ToLower, "AbC-Z@[`{\xC4\xE4", "abc-z@[`{\xC4\xE4"},
        {"ToUpper", &String::ToUpper, "aBc-z@[`{\xC4\xE4", "ABC-Z@[`{\xC4\xE4"},
        {"ToForwardSlashes", &String::ToForwardSlashes, "a\\b/c\\\\", "a/b/c//"},
        {"ToBackslashes", &String::ToBackslashes, "a/b\\c//", "a\\b\\c\\\\"},
        {"SpacesToUnderscores", &String::SpacesToUnderscores, " a b  ", "_a_b__"},
        {"MakeFileNameSafe", &String::MakeFileNameSafe, "a:\"<> *?b|/\\.", "a_______b|/\\."},
        {"EscapeBackslashes", &String::EscapeBackslashes, "a\\b\\\\c", "a\\\\b\\\\\\\\c"},
        {"EscapeBackslashes", &String::EscapeBackslashes, "none", "none"},
        {"EscapeQuotes", &String::EscapeQuotes, "say \"hi\"", "say \\\"hi\\\""},
        {"UrlEncodeSpaces", &String::UrlEncodeSpaces, "a b  c", "a%20b%20%20c"},
        {"ToLower", &String::ToLower, "", ""},
    });
}

// The literals are written in two pieces because a hex escape takes in every hex digit that
// follows: joined, \xE0Aa would be read as a single escape.
TEST(String, CaseIgnoresTheProcessLocale) {
    // Latin-1 bytes stay as they are in any locale.
    String s("\xC0\xE0" "Aa");
    s.ToLower();
    EXPECT_EQ(s, "\xC0\xE0" "aa");
    s.ToUpper();
    EXPECT_EQ(s, "\xC0\xE0" "AA");
}

TEST(String, Trimming) {
    // TrimLineEnd takes CR and LF from the end only and stops at a blank, so "\nline \n" keeps its
    // leading line feed and its last blank. StripQualifier cuts behind the last ':' or '|',
    // whichever comes later. The bracket strippers also trim the ends of what remains.
    RunEdits({
        {"Trim", &String::Trim, "  x y ", "x y"},
        {"Trim", &String::Trim, " \t\r\n \n", ""},
        {"Trim", &String::Trim, "", ""},
        {"Trim", &String::Trim, "\tx", "x"},
        {"Trim", &String::Trim, "x\v", "x\v"}, // only blank, tab, CR and LF
        {"TrimLineEnd", &String::TrimLineEnd, "line\r\n\n\r", "line"},
        {"TrimLineEnd", &String::TrimLineEnd, "\nline \n", "\nline "},
        {"RemoveSpaces", &String::RemoveSpaces, " a b\tc ", "ab\tc"},
        {"StripQualifier", &String::StripQualifier, "a:b|c", "c"},
        {"StripQualifier", &String::StripQualifier, "a|b:c", "c"},
        {"StripQualifier", &String::StripQualifier, "ns:x:name", "name"},
        {"StripQualifier", &String::StripQualifier, "plain", "plain"},
        {"StripSquareBracketed", &String::StripSquareBracketed, " [x] Hello [aside] world ", "Hello world"},
        {"StripCurlyBracketed", &String::StripCurlyBracketed, "{a}Hi {b} there", "Hi there"},
        {"StripBracketed", &String::StripBracketed, "[a] Hi {b} there [c]", "Hi there"},
    });

    String s("a1b2c3");
    // The argument is a set of characters, not a sequence: '1', '2' and '3' are removed wherever
    // they stand. The next call works on the shortened text.
    EXPECT_EQ(s.RemoveChars("123"), "abc");
    EXPECT_EQ(s.RemoveChars(""), "abc");
}

TEST(String, RemoveDelimited) {
    struct Case { const char* input; const char* open; const char* close; bool merge; const char* expected; };
    // With merging on, the blanks on both sides of a removed part shrink to one, or to two after a
    // full stop: "End.   [x]   Go" has six and keeps two. With merging off they all stay, so
    // "Hello [aside] world" keeps both of its blanks. An open without a close is left in the text.
    const Case cases[] = {
        {"Hello [aside] world", "[", "]", true, "Hello world"},
        {"Done. [x] Next", "[", "]", true, "Done.  Next"},
        {"Hi [x]there", "[", "]", true, "Hi there"},
        {"Hi   [x]   there", "[", "]", true, "Hi there"},
        {"End.   [x]   Go", "[", "]", true, "End.  Go"},
        {"a]b[c", "[", "]", true, "a]b[c"},
        {"x] [y] z", "[", "]", true, "x] [y] z"}, // a close before the first open stops it all
        {"[a][b]c", "[", "]", false, "c"},
        {"Hello [aside] world", "[", "]", false, "Hello  world"},
        {"one [two", "[", "]", true, "one [two"},
        {"a <<x>> b", "<<", ">>", true, "a b"}, // a longer close goes whole
        {"keep", nullptr, "]", true, "keep"},
        {"keep]", "", "]", true, "keep]"},
    };
    for (const Case& c : cases) {
        String s(c.input);
        s.RemoveDelimited(c.open, c.close, c.merge);
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

TEST(String, SearchTests) {
    struct Case { const char* s; const char* other; bool starts, ends, contains, containsNoCase, equalsNoCase; };
    // The empty text is contained in and starts every String. EndsWith() differs: "abc" ends with
    // it, but an empty String does not.
    const Case cases[] = {
        {"abc", "", true, true, true, true, false},
        {"", "", true, false, true, true, true},
        {"abc", "ab", true, false, true, true, false},
        {"abc", "bc", false, true, true, true, false},
        {"abc", "ABC", false, false, false, true, true},
        {"a", "ab", false, false, false, false, false},   // longer than the String
        {"abc", "xabc", false, false, false, false, false},
        {"abab", "ab", true, true, true, true, false},
        {"Prefs.Prop", "s.pr", false, false, false, true, false},
        {"\xC4x", "\xE4X", false, false, false, false, false}, // only ASCII folds
    };
    for (const Case& c : cases) {
        String s(c.s);
        EXPECT_EQ(s.StartsWith(c.other), c.starts) << c.s << " / " << c.other;
        EXPECT_EQ(s.EndsWith(c.other), c.ends) << c.s << " / " << c.other;
        EXPECT_EQ(s.Contains(c.other), c.contains) << c.s << " / " << c.other;
        EXPECT_EQ(s.ContainsNoCase(c.other), c.containsNoCase) << c.s << " / " << c.other;
        EXPECT_EQ(s.EqualsNoCase(c.other), c.equalsNoCase) << c.s << " / " << c.other;
    }
    EXPECT_TRUE(String("a\\b").HasPathSeparator());
    EXPECT_TRUE(String("a/b").HasPathSeparator());
    // '!' does not count as a separator here, although FileName() splits at it in the PathParts
    // table.
    EXPECT_FALSE(String("a!b").HasPathSeparator());
}

TEST(String, Words) {
    struct Case { const char* s; const char* word; const char* extra; bool contains; const char* replaced; };
    // A hit counts when the character behind it is not a word character; '_' is one and '-' is
    // not, unless the extra argument adds it. After a rejected hit the search does not resume
    // directly behind it. In "catcat cat" the hit at 0 is followed by 'c', and the one at 3 is
    // passed over although a blank follows, so only the last word is replaced.
    const Case cases[] = {
        {"the cat sat", "cat", nullptr, true, "the dog sat"},
        {"the cats sat", "cat", nullptr, false, "the cats sat"},
        {"cat", "cat", nullptr, true, "dog"},
        {"bobcat sat", "cat", nullptr, true, "bobdog sat"}, // the character before is not examined
        {"cats cat", "cat", nullptr, true, "cats dog"},
        {"cat_x cat-x", "cat", nullptr, true, "cat_x dog-x"},
        {"cat-x", "cat", "-", false, "cat-x"}, // '-' made a word character
        {"a. a.b", "a.", nullptr, true, "dog dogb"}, // a word ending in '.' matches anywhere
        {"nothing", "cat", nullptr, false, "nothing"},
        {"catcat cat", "cat", nullptr, true, "catcat dog"},
    };
    for (const Case& c : cases) {
        String s(c.s);
        // This query has to run first, since ReplaceWord() changes s.
        EXPECT_EQ(s.ContainsWord(c.word, c.extra), c.contains) << c.s << " / " << c.word;
        EXPECT_EQ(s.ReplaceWord(c.word, "dog", c.extra), c.replaced) << c.s << " / " << c.word;
    }
    // The empty word counts as contained, but there is nothing to replace for it, so the text
    // stays.
    EXPECT_TRUE(String("x").ContainsWord(""));
    EXPECT_EQ(String("x").ReplaceWord("", "y"), "x");
    EXPECT_EQ(String("cat cat").ReplaceWord("cat", "cat cat"), "cat cat cat cat"); // not searched again

    struct Count { const char* s; uint32_t words; };
    // Vertical tab and form feed separate words here, whereas Trim() does not remove a vertical
    // tab.
    const Count counts[] = {{"", 0}, {"   ", 0}, {"one", 1}, {" one  two\tthree\n", 3}, {"a\vb\fc", 3}};
    for (const Count& c : counts) EXPECT_EQ(String(c.s).CountWords(), c.words) << c.s;
}

TEST(String, ReplaceAll) {
    struct Case { const char* s; const char* find; const char* replacement; const char* expected; };
    const Case cases[] = {
        {"a b  c", " ", "%20", "a%20b%20%20c"},
        {"aaa", "a", "aa", "aaaaaa"}, // the replacement is not searched again
        {"abcabc", "abc", "", ""},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"}, // an empty search text changes nothing
        {"xx", "xx", "x", "x"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        String s(c.s);
        // Continuing behind each replacement also makes the loop end when the replacement contains
        // the search text, as with "a" and "aa".
        EXPECT_EQ(s.ReplaceAll(c.find, c.replacement), c.expected) << c.s << " / " << c.find;
    }
}

TEST(String, Wildcards) {
    struct Case { const char* pattern; const char* text; int mode; bool match; };
    // '?' stands for exactly one character other than '.', while '*' takes any run, including an
    // empty one, dots and slashes. Whole mode needs the entire text, tail mode lets the match
    // start anywhere but end only with the text, and anywhere mode accepts a match in the middle.
    // A '*' must be able to give up an early hit: for "a*bc" on "abcbc" the first "bc" leaves text
    // over, so the second has to be tried.
    const Case cases[] = {
        {"*.PROP", "test.prop", eWildcardWhole, true},
        {"a?c", "a.c", eWildcardWhole, false},
        {"a?c", "abc", eWildcardWhole, true},
        {"abc", "xxabcxx", eWildcardAnywhere, true},
        {"abc", "xxabc", eWildcardTail, true},
        {"abc", "xxabcx", eWildcardTail, false},
        {"", "", eWildcardWhole, true},
        {"", "a", eWildcardWhole, false},
        {"", "a", eWildcardAnywhere, true},
        {"abc", "", eWildcardAnywhere, false},
        {"*", "", eWildcardWhole, true},
        {"**", "anything", eWildcardWhole, true},
        {"a*", "a", eWildcardWhole, true},
        {"a*b*c", "aXbYbZc", eWildcardWhole, true},
        {"a*b*c", "aXbYbZcd", eWildcardWhole, false},
        {"a*bc", "abcbc", eWildcardWhole, true},
        {"*abc", "ababc", eWildcardWhole, true},
        {"abc", "abcd", eWildcardWhole, false},
        {"abcd", "abc", eWildcardWhole, false},
        {"abc", "ABC", eWildcardWhole, true},
        {"\xC4", "\xE4", eWildcardWhole, false}, // bytes 0x80 and above compare as themselves
        {"\xC4?", "\xC4\xFF", eWildcardWhole, true},
        {"a?c", "xxabcxx", eWildcardAnywhere, true},
        {"*.txt", "dir.v2/file.txt", eWildcardWhole, true},
        {"?", "", eWildcardWhole, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, nullptr, c.mode), c.match)
            << "\"" << c.pattern << "\" on \"" << c.text << "\" mode " << c.mode;

    // One segment of a ';' list: the pattern stops at the given end.
    const char* list = "*.prop;*.lua";
    // "*.prop" is six characters long, so this points at the ';', which is itself not part of the
    // segment.
    const char* semicolon = list + 6;
    EXPECT_TRUE(WildcardMatch(list, "a.prop", semicolon, eWildcardWhole));
    EXPECT_FALSE(WildcardMatch(list, "a.lua", semicolon, eWildcardWhole));
    EXPECT_TRUE(WildcardMatch(semicolon + 1, "a.lua", nullptr, eWildcardWhole));
    const char* pattern = "abc*";
    // Ending at pattern + 2 leaves just "ab"; the 'c' and the '*' behind it must have no effect.
    EXPECT_TRUE(WildcardMatch(pattern, "ab", pattern + 2, eWildcardWhole));
    EXPECT_FALSE(WildcardMatch(pattern, "abc", pattern + 2, eWildcardWhole));

    // A null pattern or text is treated like an empty one.
    EXPECT_TRUE(WildcardMatch(nullptr, nullptr));
    EXPECT_TRUE(WildcardMatch("*", nullptr));
    // The String is the pattern and the argument is the text, not the other way round.
    EXPECT_TRUE(String("*.d3dmesh").MatchesWildcard("obj_Chair.D3DMESH"));
    EXPECT_TRUE(String("*.d3dmesh").NotMatchesWildcard(String("obj_chair.skl")));
}

TEST(String, PathParts) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* withoutExtension;
        const char* directory;
        const char* parentDirectory;
        const char* parentFolder;
        const char* extension;
    };
    // Both slashes separate, and the last one decides. FileName() gives everything behind a '!',
    // folders included, whereas DirectoryPart() still runs up to the last slash. For a path ending
    // in a slash, ParentDirectory() goes one level up: "a/b/" gives "a/". Without a separator
    // ParentFolderName() answers the whole text. Extension() takes what follows the last dot of
    // the whole path, so "dir.v2/file" gives "v2/file".
    const Case cases[] = {
        {"a/b/c.txt", "c.txt", "c", "a/b/", "a/b/", "b", "txt"},
        {"data/archive.pk!folder/name.txt", "folder/name.txt", "folder/name", "data/archive.pk!folder/",
         "data/archive.pk!folder/", "folder", "txt"},
        {"a\\b/c", "c", "c", "a\\b/", "a\\b/", "b", ""},
        {"a/b\\c", "c", "c", "a/b\\", "a/b\\", "b", ""},
        {"name", "name", "name", "", "", "name", ""},
        {"c.txt", "c.txt", "c", "", "", "c.txt", "txt"},
        {"a/b/", "", "", "a/b/", "a/", "b", ""},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar", "", "", "archive.tar.gz", "gz"},
        {"dir.v2/file", "file", "file", "dir.v2/", "dir.v2/", "dir.v2", "v2/file"},
        {"", "", "", "", "", "", ""},
        {"/", "", "", "/", "", "", ""},
    };
    for (const Case& c : cases) {
        const String p(c.path);
        EXPECT_EQ(p.FileName(), c.fileName) << c.path;
        EXPECT_EQ(p.FileNameWithoutExtension(), c.withoutExtension) << c.path;
        EXPECT_EQ(p.DirectoryPart(), c.directory) << c.path;
        EXPECT_EQ(p.ParentDirectory(), c.parentDirectory) << c.path;
        EXPECT_EQ(p.ParentFolderName(), c.parentFolder) << c.path;
        EXPECT_EQ(p.Extension(), c.extension) << c.path;
        // Paths with '!' are left out because their parts overlap: "folder/" would appear at the
        // end of the directory and again at the start of the file name.
        if (!p.Contains("!")) {
            // Splitting and joining again gives the path back: the join appends, never overwrites.
            EXPECT_EQ(p.DirectoryPart() + p.FileName(), p) << c.path;
        }
    }
}

TEST(String, PathEdits) {
    struct Case { const char* path; const char* extension; const char* withExtension; const char* withoutExtension;
                  const char* truncated; };
    // SetExtension() supplies the dot if the argument has none, so "png" and ".png" act alike, and
    // a null or empty extension leaves a bare dot at the end. TruncateAtSecondDot() changes
    // nothing when there are fewer than two dots: "a.tga" stays, but "a.b.c" becomes "a.b".
    const Case cases[] = {
        {"a.tga", "png", "a.png", "a", "a.tga"},
        {"a", "png", "a.png", "a", "a"},
        {"a", ".png", "a.png", "a", "a"},
        {"a", nullptr, "a.", "a", "a"},
        {"a.b.c", "d", "a.b.d", "a.b", "a.b"},
        {"archive.tar.gz", "zip", "archive.tar.zip", "archive.tar", "archive.tar"},
        {"dir.v2/file", "txt", "dir.txt", "dir", "dir.v2/file"},
        {"x.", "", "x.", "x", "x."},
        {"", "png", ".png", "", ""},
    };
    for (const Case& c : cases) {
        String s(c.path);
        EXPECT_EQ(s.SetExtension(c.extension), c.withExtension) << c.path;
        s = c.path;
        EXPECT_EQ(s.RemoveExtension(), c.withoutExtension) << c.path;
        s = c.path;
        EXPECT_EQ(s.TruncateAtSecondDot(), c.truncated) << c.path;
    }
    // An extension taken from the String itself.
    String self("name.ext");
    // The argument points at "ext" in the String's own buffer, so it has to be saved before the
    // old extension is cut off.
    self.SetExtension(self.c_str() + 5);
    EXPECT_EQ(self, "name.ext");
}

TEST(String, DelimitedRanges) {
    std::vector<Range> ranges{{9, 9}}; // emptied first
    String::FindDelimitedRanges("a [b] c [dd] [e", ranges, "[", "]");
    ASSERT_EQ(ranges.size(), 2u);
    // A range includes both delimiters, and max is the position of the last character, not one
    // past it: "[b]" covers 2 to 4. The unclosed "[e" yields no range.
    EXPECT_EQ(ranges[0].min, 2);
    EXPECT_EQ(ranges[0].max, 4);
    EXPECT_EQ(ranges[1].min, 8);
    EXPECT_EQ(ranges[1].max, 11);

    // No nesting; delimiters match without regard to case; many ranges grow the array.
    String::FindDelimitedRanges("[a[b]c]", ranges, "[", "]");
    // The open at 0 pairs with the first close, at 4. The inner open is ordinary text, and the
    // final ']' has no open left to pair with.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].max, 4);
    String::FindDelimitedRanges("x<B>y</b>z", ranges, "<b>", "</B>");
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].min, 1);
    EXPECT_EQ(ranges[0].max, 8);
    String many;
    for (int i = 0; i < 100; ++i) many += "[x]";
    String::FindDelimitedRanges(many, ranges, "[", "]");
    EXPECT_EQ(ranges.size(), 100u);

    // A close never starts inside its own open.
    String::FindDelimitedRanges("ab", ranges, "ab", "b");
    EXPECT_TRUE(ranges.empty());
    std::vector<String> texts;
    // The first open takes positions 0 and 1, so its close is the 'b' at 3 and the text between is
    // "x". The second "ab" finds no later close, because its own 'b' does not count.
    String::ExtractDelimited("abxb|ab", texts, "ab", "b");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "x");

    // Input that cannot be searched still empties the vector, so a caller never sees ranges left
    // over from an earlier text.
    String::FindDelimitedRanges(nullptr, ranges, "[", "]");
    EXPECT_TRUE(ranges.empty());
    String::FindDelimitedRanges("[a]", ranges, nullptr, "]");
    EXPECT_TRUE(ranges.empty());
    String::FindDelimitedRanges("[a]", ranges, "", "]");
    EXPECT_TRUE(ranges.empty());

    // Unlike RemoveDelimited() with merging, this keeps the blanks on both sides of each removed
    // part.
    EXPECT_EQ(String::RemoveDelimitedRanges("a [b] c [dd] e", "[", "]"), "a  c  e");
    EXPECT_EQ(String::RemoveDelimitedRanges("a [b]", nullptr, "]"), "a [b]");
    EXPECT_EQ(String::RemoveDelimitedRanges(String("{A}b{C}"), "{", "}"), "b");

    // Ranges are in the original text's positions; bad ones are ignored, overlong ones clipped.
    EXPECT_EQ(String::RemoveRanges("0123456789", {{1, 2}, {5, 6}}), "034789");
    // A range with a negative start is dropped whole, not clipped to 0, so the first three digits
    // stay. {8, 20} starts inside the text and is cut back to 8 to 9.
    EXPECT_EQ(String::RemoveRanges("0123456789", {{-3, 2}, {8, 20}}), "01234567");
    // The first range ends before it starts and the second begins past the end of the text, so
    // neither removes anything.
    EXPECT_EQ(String::RemoveRanges("0123", {{3, 1}, {40, 50}}), "0123");
    EXPECT_EQ(String::RemoveRanges("0123", {}), "0123");
}

TEST(String, ExtractAndSplit) {
    std::vector<String> texts{"old"};
    std::vector<Range> ranges;
    // The extracted texts leave out the delimiters but keep their blanks. The optional last
    // argument receives the matching ranges, and the unclosed '[' at the end adds to neither
    // vector.
    String::ExtractDelimited("say [pause:2] and [ Emote : wave ] [", texts, "[", "]", &ranges);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "pause:2");
    EXPECT_EQ(texts[1], " Emote : wave ");
    EXPECT_EQ(ranges.size(), 2u);
    String::ExtractDelimited("[]", texts, "[", "]");
    // An empty pair still counts as a find and gives one empty text.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "");

    struct Case { const char* text; bool ok; const char* left; const char* right; };
    // The split is at the first colon, so "a:b:c" leaves "b:c" on the right. Both sides need at
    // least one character before trimming for the call to succeed. A side that is present is still
    // delivered when the other is missing.
    const Case cases[] = {
        {" Emote : wave ", true, "Emote", "wave"},
        {"a:b:c", true, "a", "b:c"},
        {"nocolon", false, "", ""},
        {":right", false, "", "right"},
        {"left:", false, "left", ""},
        {":", false, "", ""},
        {" : ", true, "", ""}, // both parts existed before trimming
    };
    for (const Case& c : cases) {
        // The starting values show that both outputs are overwritten on failure too, instead of
        // keeping old text.
        String left("x"), right("y");
        EXPECT_EQ(String::SplitAtColon(c.text, left, right), c.ok) << c.text;
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
    // The text may be one of the outputs.
    String text("name:value"), right;
    // Writing the left part first would destroy the text the right part comes from, so both have
    // to be taken before either output is set.
    EXPECT_TRUE(String::SplitAtColon(text, text, right));
    EXPECT_EQ(text, "name");
    EXPECT_EQ(right, "value");

    EXPECT_EQ(String::JoinWithColon("a", "b"), "a:b");
    // The colon is written even between empty parts, and SplitAtColon() refuses the resulting ":".
    EXPECT_EQ(String::JoinWithColon("", ""), ":");
}

TEST(String, TaggedInt) {
    struct Case { const char* text; const char* key; const char* open; const char* close; int expected; };
    // The result -1 stands for failure: no such tag, a value that is not a number, a missing
    // argument, or the same key tagged twice. Other negative values are ordinary results, as -3
    // shows. Keys match without regard to case, blanks around the number are skipped, and a value
    // too large for int is limited to 2147483647.
    const Case cases[] = {
        {"[Pause:2] hi", "pause", "[", "]", 2},
        {"[pause:x] hi", "pause", "[", "]", -1},
        {"[pause:0] hi", "pause", "[", "]", 0},
        {"[pause:1] [pause:2]", "pause", "[", "]", -1},
        {"[pause: 7 ] [other:1]", "pause", "[", "]", 7},
        {"[pause:-3]", "pause", "[", "]", -3},
        {"[pause:]", "pause", "[", "]", -1},
        {"[pause:99999999999]", "pause", "[", "]", 2147483647},
        {"no tags", "pause", "[", "]", -1},
        {"[wait:1]", "pause", "[", "]", -1},
        {"{pause:4}", "pause", "{", "}", 4},
        {"[pause:2]", "", "[", "]", -1},
        {"[pause:2]", nullptr, "[", "]", -1},
        {"[pause:2]", "pause", nullptr, "]", -1},
        {"[pause:2]", "pause", "[", nullptr, -1},
        {nullptr, "pause", "[", "]", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String::GetTaggedInt(c.text, c.key, c.open, c.close), c.expected)
            << (c.text ? c.text : "(null)") << " / " << (c.key ? c.key : "(null)");
}

TEST(String, Numbers) {
    struct Case { String value; const char* text; };
    // The wide types are listed separately because uint64_t and unsigned long long can be distinct
    // types of equal size, and each needs a constructor that fits. The smallest int is written as
    // a subtraction because 2147483648 does not fit an int literal. Floats print six decimals of
    // the value actually stored, which for 1e20f is 100000002004087734272.
    const Case cases[] = {
        {String(-42), "-42"},
        {String(int(-2147483647 - 1)), "-2147483648"},
        {String(0), "0"},
        {String(-9000000000L), "-9000000000"},
        {String(123456789012LL), "123456789012"},
        {String(4294967295u), "4294967295"},
        {String(uint64_t(18446744073709551615ull)), "18446744073709551615"},
        {String(18446744073709551615ull), "18446744073709551615"},
        {String(1.5f), "1.500000"},
        {String(-0.25f), "-0.250000"},
        {String(0.1f), "0.100000"},
        {String(1e20f), "100000002004087734272.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.text);

    // The explicit length lets the zero byte at the front be encoded instead of ending the input.
    // Each byte gives two lower-case digits.
    EXPECT_EQ(String::HexEncode("\x00\xAB\x10", 3), "00ab10");
    EXPECT_EQ(String::HexEncode("abc", 0), "");
    EXPECT_EQ(String::HexEncode(nullptr, 4), "");
}

TEST(String, Format) {
    EXPECT_EQ(String::Format("%s-%d-%.2f", "a", 7, 2.5), "a-7-2.50");
    EXPECT_EQ(String::Format("%s", ""), "");
    EXPECT_EQ(String::Format(nullptr), "");

    // Lengths around the first scratch buffer and far beyond it: nothing is lost or overrun.
    for (int length : {510, 511, 512, 513, 4096, 100000, 3 << 20}) {
        // The '*' takes the field width from the arguments, so the 5 is padded with blanks to
        // length - 2 characters and the two brackets bring the total to length. For 512 the field
        // fills positions 1 to 510 and '>' stands at 511.
        String text = String::Format("<%*d>", length - 2, 5);
        ASSERT_EQ(text.size(), size_t(length)) << length;
        EXPECT_EQ(text.front(), '<');
        EXPECT_EQ(text[length - 2], '5');
        EXPECT_EQ(text.back(), '>');
    }
    String big(200000, 'x');
    EXPECT_EQ(String::Format("%s|%s", big.c_str(), "end"), big + "|end");

    // A conversion that fails answers the empty String, with a message.
    EXPECT_EQ(String::Format("%lc", wint_t(0x20AC)), "");
}

using testsupport::RestoreCLocale;
using testsupport::SwitchToCommaLocale;

TEST(String, NumbersIgnoreTheProcessLocale) {
    if (!SwitchToCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    // Shows that plain snprintf really writes a comma now. Without this the test could pass
    // although the locale never took effect.
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    const bool comma = std::string(probe) == "1,5";

    const String formatted = String::Format("%.2f %d", 1.25, 1000);
    const String fromFloat(1.5f);
    const int tagged = String::GetTaggedInt("[pause:3]", "pause", "[", "]");

    // The results above are computed while the comma locale is active. It is put back before any
    // expectation runs, so neither failure messages nor later tests format under it.
    RestoreCLocale();
    EXPECT_TRUE(comma) << "the locale did not switch the decimal separator";
    EXPECT_EQ(formatted, "1.25 1000");
    EXPECT_EQ(fromFloat, "1.500000");
    EXPECT_EQ(tagged, 3);
}

TEST(String, Crc32) {
    // 0xCBF43926 is the well-known check value of standard CRC-32 for these nine digits. The
    // argument true takes the bytes as they are.
    EXPECT_EQ(String("123456789").Crc32(true), 0xCBF43926u);
    EXPECT_EQ(String("").Crc32(true), 0u);
    EXPECT_EQ(String("").Crc32(false), 0u);
    // With false, letters are folded to lower case before they enter the checksum, so the result
    // equals the exact checksum of the lower-case text, not of the upper-case one.
    EXPECT_EQ(String("ABC").Crc32(false), String("abc").Crc32(true));
    EXPECT_NE(String("ABC").Crc32(true), String("abc").Crc32(true));
    EXPECT_EQ(String("\xC4").Crc32(false), String("\xC4").Crc32(true));
    // Longer than the folding chunk.
    String upper, lower;
    for (int i = 0; i < 1000; ++i) {
        upper += char('A' + i % 26);
        lower += char('a' + i % 26);
    }
    // Folding works on a chunk at a time, so the checksum has to carry on from one chunk to the
    // next; starting again at a boundary would make the two values differ.
    EXPECT_EQ(upper.Crc32(false), lower.Crc32(true));
}
