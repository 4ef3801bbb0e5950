#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Symbol.h"
#include "support/StringPrinting.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

} // namespace

TEST(Crc, PublishedCheckValues) {
    struct Case { const char* text; uint64_t crc64; uint32_t crc32; };
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 0x66501A349A0E0855ull, 0x352441C2u},
        {"123456789", 0x6C40DF5F0B497347ull, 0xCBF43926u},
    };
    for (const Case& c : cases) {
        const size_t n = std::strlen(c.text);
        EXPECT_EQ(CRC64String(0, c.text), c.crc64) << c.text;
        EXPECT_EQ(CRC64(0, c.text, n), c.crc64) << c.text;
        EXPECT_EQ(CRC64Bytewise(0, c.text, n), c.crc64) << c.text;
        EXPECT_EQ(CRC32(0, c.text, n), c.crc32) << c.text;
        EXPECT_EQ(CRC32Bytewise(0, c.text, n), c.crc32) << c.text;
    }
    EXPECT_EQ(CRC64StringNoCase(0, "ABC"), 0x66501A349A0E0855ull);
}

TEST(Crc, SlicedFormsAgreeWithByteAtATime) {
    // Every length up to a few rounds, at every alignment, continuing from a non-zero value.
    const std::vector<uint8_t> data = RandomBytes(200, 1);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length + offset <= 80; ++length) {
            const uint8_t* p = data.data() + offset;
            EXPECT_EQ(CRC32(0xDEADBEEFu, p, length), CRC32Bytewise(0xDEADBEEFu, p, length)) << offset << "+" << length;
        }
    }
    const std::vector<uint8_t> big = RandomBytes(1 << 16, 2);
    EXPECT_EQ(CRC32(0, big.data(), big.size()), CRC32Bytewise(0, big.data(), big.size()));
}

TEST(Crc, Crc64RoadsAgreeWithByteAtATime) {
    // The public forms (which fold 16 bytes a round where the processor multiplies carry-less) and the table
    // road forced, plain and with case folded, against the definition over a folded copy: every length to
    // 300 at every alignment to 15, from 0 and continuing from other values.
    struct Road { const char* name; uint64_t (*crc)(uint64_t, const void*, uint64_t); bool noCase; };
    const Road roads[] = {
        {"CRC64", CRC64, false},
        {"CRC64NoCase", CRC64NoCase, true},
        {"CRC64TablesOnly", CRC64TablesOnly, false},
        {"CRC64NoCaseTablesOnly", CRC64NoCaseTablesOnly, true},
    };
    // Random bytes (0x00 and 0x80-0xFF among them), every third one a letter or a neighbour of A-Z and a-z.
    std::vector<uint8_t> data = RandomBytes(320, 11);
    const char letters[] = "AZaz@[`{MmQq";
    for (size_t i = 0; i < data.size(); i += 3) data[i] = uint8_t(letters[data[i] % (sizeof(letters) - 1)]);
    std::vector<uint8_t> folded(data);
    for (uint8_t& b : folded) b = (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : b;

    for (const Road& road : roads) {
        const std::vector<uint8_t>& expected = road.noCase ? folded : data;
        int failures = 0;
        for (uint64_t start : {0ull, 0x0123456789ABCDEFull, ~0ull}) {
            for (size_t offset = 0; offset < 16; ++offset) {
                for (size_t length = 0; length <= 300 && failures < 5; ++length) {
                    const uint64_t want = CRC64Bytewise(start, expected.data() + offset, length);
                    const uint64_t got = road.crc(start, data.data() + offset, length);
                    if (got != want) {
                        ++failures;
                        ADD_FAILURE() << road.name << " from " << start << " at " << offset << " over " << length;
                    }
                }
            }
        }
        // A long run, also split in two at a point that is no multiple of 16.
        const std::vector<uint8_t> big = RandomBytes(1 << 16, 12);
        std::vector<uint8_t> bigFolded(big);
        for (uint8_t& b : bigFolded) b = (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : b;
        const uint64_t whole = CRC64Bytewise(5, (road.noCase ? bigFolded : big).data(), big.size());
        EXPECT_EQ(road.crc(5, big.data(), big.size()), whole) << road.name;
        EXPECT_EQ(road.crc(road.crc(5, big.data(), 1001), big.data() + 1001, big.size() - 1001), whole) << road.name;
        EXPECT_EQ(road.crc(77, nullptr, 20), 77u) << road.name;
    }
}

TEST(Crc, ContinuationSplitsAnywhere) {
    const std::vector<uint8_t> data = RandomBytes(100, 3);
    const uint64_t whole64 = CRC64(0, data.data(), data.size());
    const uint32_t whole32 = CRC32(0, data.data(), data.size());
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        EXPECT_EQ(CRC64(CRC64(0, data.data(), cut), data.data() + cut, data.size() - cut), whole64) << cut;
        EXPECT_EQ(CRC32(CRC32(0, data.data(), cut), data.data() + cut, data.size() - cut), whole32) << cut;
    }
}

TEST(Crc, Crc32MatchesZlib) {
    for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 63u, 1000u, 65537u}) {
        const std::vector<uint8_t> data = RandomBytes(length, length + 10);
        const uint32_t previous = 0x12345678u;
        EXPECT_EQ(CRC32(previous, data.data(), length),
                  static_cast<uint32_t>(crc32(previous, data.data(), length)))
            << length;
    }
}

TEST(Crc, NullAndEmptyInput) {
    EXPECT_EQ(CRC32(0, nullptr, 5), 0u);
    EXPECT_EQ(CRC32(0xFFFFFFFFu, nullptr, 5), 0u);
    const char bytes[] = "x";
    EXPECT_EQ(CRC32(0, bytes, 0), 0u);
    EXPECT_EQ(CRC32(0x1234u, bytes, 0), 0x1234u);
    EXPECT_EQ(CRC64(77, nullptr, 5), 77u);
    EXPECT_EQ(CRC64String(77, nullptr), 77u);
    EXPECT_EQ(CRC64StringNoCase(77, nullptr), 77u);
    EXPECT_EQ(CRC64String(77, ""), 77u);
    EXPECT_EQ(CRC32Words(5, nullptr, 3), 5u);
}

TEST(Crc, NoCaseFoldsOnlyAsciiLetters) {
    // Texts of every length around the eight-byte rounds, with the bytes that sit next to A-Z and a-z.
    const char alphabet[] = "AZaz@[`{09\x80\xC1\xDA\xE1\xFF_. ";
    std::mt19937 rng(4);
    for (size_t length = 0; length < 40; ++length) {
        std::string text, folded;
        for (size_t i = 0; i < length; ++i) {
            const char c = alphabet[rng() % (sizeof(alphabet) - 1)];
            text += c;
            folded += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
        EXPECT_EQ(CRC64StringNoCase(9, text.c_str()), CRC64String(9, folded.c_str())) << text;
        // The counted form folds the same, and counts a 0 byte like any other.
        EXPECT_EQ(CRC64NoCase(9, text.data(), text.size()), CRC64(9, folded.data(), folded.size())) << text;
        const std::string withZero = text + '\0' + text;
        const std::string foldedWithZero = folded + '\0' + folded;
        EXPECT_EQ(CRC64NoCase(9, withZero.data(), withZero.size()), CRC64(9, foldedWithZero.data(), foldedWithZero.size()))
            << text;
    }
    EXPECT_NE(CRC64StringNoCase(0, "\xC4"), CRC64StringNoCase(0, "\xE4"));
    EXPECT_EQ(CRC64NoCase(77, nullptr, 5), 77u);
}

TEST(Crc, WordHash) {
    const uint32_t words[] = {0x12345678u, 0x9ABCDEF0u, 0xDEADBEEFu};
    const uint32_t small[] = {1u, 2u, 3u};
    const uint32_t high[] = {0x01000000u};
    EXPECT_EQ(CRC32Words(0, words, 0), 0u);
    EXPECT_EQ(CRC32Words(0, high, 1), 0x76073096u);
    EXPECT_EQ(CRC32Words(0, words, 3), 0xC4A6350Cu);
    EXPECT_EQ(CRC32Words(0xFFFFFFFFu, small, 3), 0x95333CFBu);
    EXPECT_EQ(CRC32Words(CRC32Words(0, words, 1), words + 1, 2), CRC32Words(0, words, 3));
}

TEST(Symbol, HashOfText) {
    EXPECT_EQ(Symbol().mCrc64, 0u);
    EXPECT_EQ(Symbol::FromCString("").mCrc64, 0u);
    EXPECT_EQ(Symbol::FromCString(nullptr).mCrc64, 0u);
    EXPECT_EQ(Symbol::EmptySymbol.mCrc64, 0u);
    EXPECT_TRUE(Symbol().IsEmpty());

    for (const char* text : {"ABC", "Abc", "abc"}) EXPECT_EQ(Symbol(text).GetCRC(), 0x66501A349A0E0855ull) << text;
    EXPECT_EQ(Symbol("Prefs.Prop"), Symbol("prefs.prop"));
    EXPECT_NE(Symbol("\xC4"), Symbol("\xE4"));
    EXPECT_EQ(Symbol("123456789").GetCRC(), 0x6C40DF5F0B497347ull);

    EXPECT_EQ(Symbol::FromString(String("Module_Agent")), Symbol("module_agent"));
    EXPECT_EQ(Symbol(String("ab\0cd", 5)), Symbol("ab")); // up to the first 0 byte
    EXPECT_EQ(Symbol::FromCrc(0x9A0E0855u, 0x66501A34u), Symbol("abc"));
    EXPECT_EQ(Symbol(uint64_t(0x66501A349A0E0855ull)), Symbol("abc"));

    Symbol s("name");
    s.Clear();
    EXPECT_EQ(s, Symbol::EmptySymbol);
    s.Assign(Symbol("other"));
    EXPECT_EQ(s, Symbol("other"));
}

TEST(Symbol, Concat) {
    struct Case { const char* first; const char* second; const char* whole; };
    const Case cases[] = {
        {"ab", "cd", "abcd"},
        {"foo", "Bar", "foobar"},
        {"", "x", "x"},
        {"x", "", "x"},
        {"a long resource name", ".PROP", "A LONG RESOURCE NAME.prop"},
    };
    for (const Case& c : cases) {
        Symbol s(c.first);
        EXPECT_EQ(s.Concat(c.second), Symbol(c.whole)) << c.first << " + " << c.second;
    }
    Symbol s("x");
    s.Concat(nullptr);
    EXPECT_EQ(s, Symbol("x"));
}

TEST(Symbol, FromTextsIsTheJoinedName) {
    struct Case { std::vector<const char*> texts; const char* whole; };
    const Case cases[] = {
        {{"\"", "Lamp", ":", "Lamp", "\" Agent Properties"}, "\"Lamp:Lamp\" Agent Properties"},
        {{"SymbolTexts/", "Mixed", "CASE"}, "symboltexts/mixedcase"},
        {{"", "SymbolTexts/alone", ""}, "SymbolTexts/alone"},
        {{"SymbolTexts/", nullptr, "skipped"}, "SymbolTexts/skipped"},
        {{}, ""},
        {{"", ""}, ""},
    };
    for (const Case& c : cases) {
        const Symbol made = Symbol::FromTexts(c.texts.data(), c.texts.size());
        EXPECT_EQ(made, Symbol(c.whole)) << c.whole;
        std::vector<std::string_view> pieces;
        for (const char* text : c.texts) pieces.push_back(text ? std::string_view(text) : std::string_view());
        EXPECT_EQ(Symbol::FromPieces(pieces.data(), pieces.size()), Symbol(c.whole)) << c.whole;
    }
    // Pieces are taken by their length: a view into a longer text ends where the view does.
    const char* const longer = "SymbolTexts/pieceXYZ";
    const std::string_view cut[] = {std::string_view(longer, 17), std::string_view("/end")};
    const Symbol fromCut = Symbol::FromPieces(cut, std::size(cut));
    EXPECT_EQ(fromCut, Symbol("SymbolTexts/piece/end"));
    ASSERT_NE(fromCut.FindName(), nullptr);
    EXPECT_STREQ(fromCut.FindName(), "SymbolTexts/piece/end");
    // A new name keeps its joined text for messages, as one made from the whole text does.
    const char* const fresh[] = {"SymbolTexts/", "first ", "Seen", " here"};
    const Symbol name = Symbol::FromTexts(fresh, std::size(fresh));
    ASSERT_NE(name.FindName(), nullptr);
    EXPECT_STREQ(name.FindName(), "SymbolTexts/first Seen here");
    // A known name keeps the text it was first made from.
    const char* const again[] = {"SYMBOLTEXTS/", "first seen here"};
    EXPECT_EQ(Symbol::FromTexts(again, std::size(again)), name);
    EXPECT_STREQ(Symbol(name.GetCRC()).FindName(), "SymbolTexts/first Seen here");

    // Joined names of every length around the room kept on the stack: the same name and text as the whole.
    for (size_t length : {200u, 254u, 255u, 256u, 257u, 300u, 1000u}) {
        const std::string head = "SymbolTexts/long/" + std::to_string(length) + "/";
        const std::string tail(length - head.size(), 'Q');
        const std::string whole = head + tail;
        const char* const pieces[] = {head.c_str(), nullptr, tail.c_str()};
        const Symbol joined = Symbol::FromTexts(pieces, std::size(pieces));
        EXPECT_EQ(joined, Symbol(CRC64StringNoCase(0, whole.c_str()))) << length;
        ASSERT_NE(joined.FindName(), nullptr) << length;
        EXPECT_EQ(std::string(joined.FindName()), whole) << length;
        // Made from views the first time, a name of this length keeps its text too.
        const std::string other = "SymbolTexts/views/" + std::to_string(length) + "/";
        const std::string fill(length - other.size(), 'V');
        const std::string_view views[] = {other, fill};
        const Symbol viewed = Symbol::FromPieces(views, std::size(views));
        EXPECT_EQ(viewed, Symbol(CRC64StringNoCase(0, (other + fill).c_str()))) << length;
        ASSERT_NE(viewed.FindName(), nullptr) << length;
        EXPECT_EQ(std::string(viewed.FindName()), other + fill) << length;
    }
}

TEST(Symbol, DecimalText) {
    EXPECT_STREQ(Symbol().ToDecimalText(), "0");
    EXPECT_EQ(Symbol().AsString(), "0");
    EXPECT_EQ(Symbol("abc").AsString(), "7372421403230734421");
    EXPECT_STREQ(Symbol(UINT64_MAX).ToDecimalText(), "18446744073709551615");
}

TEST(Symbol, DecimalTextIsPerThread) {
    // Loader threads name resources while the main thread does: each thread's text must stay its own.
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &go] {
            const Symbol mine(uint64_t(1000000007ull * (t + 1)));
            const std::string expected = std::to_string(mine.mCrc64);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                const char* text = mine.ToDecimalText();
                if (expected != text || mine.AsString() != expected.c_str()) failures.fetch_add(1);
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Symbol, OrderAndHashing) {
    const Symbol low(uint64_t(1)), high(uint64_t(0x8000000000000000ull));
    EXPECT_LT(low, high); // unsigned order
    EXPECT_GT(high, low);
    EXPECT_LE(low, low);
    EXPECT_NE(low, high);
    EXPECT_TRUE(Symbol("a") == "A");

    std::map<Symbol, int> ordered{{high, 2}, {low, 1}, {Symbol(), 0}};
    EXPECT_EQ(ordered.begin()->first, Symbol());
    EXPECT_EQ(ordered.rbegin()->first, high);

    std::unordered_map<Symbol, int> byName;
    byName[Symbol("Agent")] = 7;
    EXPECT_EQ(byName.count(Symbol("AGENT")), 1u);
    EXPECT_EQ(byName.at("agent"), 7);
    EXPECT_EQ(byName.count("other"), 0u);
}

TEST(Symbol, RecoverName) {
    struct Case { const char* target; const char* candidate; bool recovered; const char* after; };
    const Case cases[] = {
        {"prefs.prop", "prefs#prop", true, "prefs.prop"},
        {"prefs.prop", "Prefs#Prop", true, "prefs.prop"},      // the repaired name is lower case
        {"module_x.prop", "module x.prop", true, "module_x.prop"},
        {"a.b#c", "a#b#c", true, "a.b#c"},                    // one position fixed, the other kept
        {"a.b.c", "a#b#c", false, "a#b#c"},                   // two wrong characters are beyond it
        {"abc", "abc", false, "abc"},                         // nothing to try
        {"abc", "abd", false, "abd"},                         // a usual character is never changed
        {"x", "", false, ""},
    };
    for (const Case& c : cases) {
        const Symbol target(c.target);
        String candidate(c.candidate);
        EXPECT_EQ(Symbol::RecoverName(uint32_t(target.mCrc64), uint32_t(target.mCrc64 >> 32), candidate), c.recovered)
            << c.candidate;
        EXPECT_EQ(candidate, c.after) << c.candidate;
    }
}

// The names behind Symbols: the first text of each CRC is kept for messages; a CRC never seen as text has
// none, and its message text is the number.
TEST(SymbolNames, TheFirstTextOfANameIsKeptAndFoundByItsCrc) {
    const Symbol name("SymbolNames/Lantern Hill/notice.prop");
    ASSERT_NE(name.FindName(), nullptr);
    EXPECT_STREQ(name.FindName(), "SymbolNames/Lantern Hill/notice.prop");
    EXPECT_STREQ(name.ToNameText(), "SymbolNames/Lantern Hill/notice.prop");
    // Another case of the same name is the same Symbol: the first text stays.
    const Symbol shouting("SYMBOLNAMES/LANTERN HILL/NOTICE.PROP");
    EXPECT_EQ(shouting, name);
    EXPECT_STREQ(shouting.FindName(), "SymbolNames/Lantern Hill/notice.prop");
    EXPECT_EQ(Symbol(name.GetCRC()).FindName(), name.FindName()) << "one copy, found again by the CRC";

    const Symbol fromString(String("SymbolNames/from a String"));
    EXPECT_STREQ(Symbol(fromString.GetCRC()).FindName(), "SymbolNames/from a String");

    const Symbol unseen(CRC64StringNoCase(0, "SymbolNames/never made from text"));
    EXPECT_EQ(unseen.FindName(), nullptr);
    EXPECT_STREQ(unseen.ToNameText(), unseen.ToDecimalText());
    EXPECT_STREQ(Symbol().FindName(), "");
    // Whether a text is kept is asked without reading it.
    EXPECT_TRUE(name.HasName());
    EXPECT_TRUE(Symbol(name.GetCRC()).HasName());
    EXPECT_FALSE(unseen.HasName());
    EXPECT_TRUE(Symbol().HasName());

    // A name continued from a known name is known as the whole text.
    Symbol joined("SymbolNames/joined ");
    joined.Concat("here");
    EXPECT_STREQ(joined.FindName(), "SymbolNames/joined here");
    EXPECT_EQ(joined, Symbol("SymbolNames/joined here"));
}

// Many threads make and look up names at once, while the tables grow under them: every name is found with
// its own text, whichever thread kept it first.
TEST(SymbolNames, ThreadsMakingAndReadingNamesAtOnceAllFindTheirText) {
    constexpr int kThreads = 8;
    constexpr int kNames = 4000;
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong, &go] {
            while (!go.load()) std::this_thread::yield();
            char text[64];
            // Each thread walks the same names from another start, so that every name is raced for.
            for (int i = 0; i < kNames; ++i) {
                const int n = (i + t * (kNames / kThreads)) % kNames;
                std::snprintf(text, sizeof text, "SymbolNames/race/%05d", n);
                const Symbol made(text);
                const char* found = made.FindName();
                if (!found || std::strcmp(found, text) != 0 || !made.HasName()) ++wrong;
                std::snprintf(text, sizeof text, "SymbolNames/race/%05d", (n * 7) % kNames);
                const char* other = Symbol(CRC64StringNoCase(0, text)).FindName();
                if (other && std::strcmp(other, text) != 0) ++wrong;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    char text[64];
    for (int n = 0; n < kNames; ++n) {
        std::snprintf(text, sizeof text, "SymbolNames/race/%05d", n);
        const char* found = Symbol(CRC64StringNoCase(0, text)).FindName();
        ASSERT_NE(found, nullptr) << text;
        EXPECT_STREQ(found, text);
    }
}

namespace {

// A text whose CRC falls in the given shard of the name table (the low six bits of the CRC).
std::string TextInShard(uint64_t shard, size_t length, const char* stem) {
    std::string text(stem);
    text.resize(length, 'x');
    for (uint32_t n = 0;; ++n) {
        std::snprintf(&text[text.size() - 8], 9, "%08x", n);
        if ((CRC64StringNoCase(0, text.c_str()) & 63) == shard) return text;
    }
}

// Each shard's first text longer than a text block, then short texts in the same shard, all found again.
int LongFirstTextsThenShortOnes() {
    for (uint64_t shard = 0; shard < 64; ++shard) {
        const std::string longText = TextInShard(shard, 20 * 1024, "SymbolNames/long/");
        const Symbol made(longText.c_str());
        if (made.FindName() && longText != made.FindName()) return 2;
        for (int i = 0; i < 4; ++i) {
            const std::string shortText = TextInShard(shard, 40 + i, "SymbolNames/short/");
            const Symbol small(shortText.c_str());
            if (!small.FindName() || shortText != small.FindName()) return 3;
        }
    }
    return 0;
}

} // namespace

// A shard whose first text is larger than a block keeps that block to itself: the next text goes into a
// block of its own size, never past the end of the large one (AddressSanitizer aborts the child on such a
// write). The child is a fresh process, so that the shards are as empty as at start-up.
TEST(SymbolNames, ATextLongerThanABlockIsNeverWrittenAfter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(LongFirstTextsThenShortOnes()), ::testing::ExitedWithCode(0), "");
}
