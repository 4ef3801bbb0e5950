// Reading UTF-8 one character at a time, and where lines may break.

#include "GameEngine/text/TextBreak.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextBreakTest, DecodingReadsOneCharacterAndNeverPastTheEnd) {
    const struct {
        std::string bytes;
        uint32_t code;
        int32_t length;
    } kCases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE3\x80\x82", 0x3002, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", 0x80, 1},             // a stray continuation byte is its own value
        {"\xFF", 0xFF, 1},
        {"\xC3\x29", 0xE9, 2},    // continuation bytes give their low six bits, whatever their top
        {"\xE3\x80", 0xE3, 1},         // cut by the end: the lead byte alone
        {"\xF0\x9F\x98", 0xF0, 1},
        {"\xC3", 0xC3, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The bytes sit in a larger buffer: the decoder must stop at the end it is given.
        const std::string buffer = c.bytes + "\x80\x80\x80";
        const char* cursor = buffer.data();
        EXPECT_EQ(DecodeUtf8Char(cursor, buffer.data() + c.bytes.size()), c.code);
        EXPECT_EQ(cursor - buffer.data(), c.length);
    }
    const char* empty = "";
    EXPECT_EQ(DecodeUtf8Char(empty, empty), 0u);
}

TEST(TextBreakTest, BreaksFollowTheLatinAndJapaneseRules) {
    const struct {
        uint32_t previous, next;
        bool breaks;
    } kCases[] = {
        {'A', 'B', false},      {'A', ' ', true},       {0x6F22, 0x3002, false}, {0x3002, 0x6F22, true},
        {0x300C, 0x6F22, false}, {0x6F22, 0x2026, false}, {0x2026, 0x6F22, false}, {0x2026, 'A', false},
        {'A', 0x6F22, true},    {'(', ' ', true},       {0x6F22, 0x6F22, true},  {0x6F22, 0x31F5, false},
        {0x6F22, 0xFF60, false}, {0xFF5F, 0x6F22, false}, {'A', '\n', true},      {0xE9, '!', false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.previous << " " << c.next);
        EXPECT_EQ(CanBreakBefore(c.next, c.previous), c.breaks);
    }
    EXPECT_TRUE(IsNoStartChar(0x31F0) && IsNoStartChar(0x31FF) && !IsNoStartChar(0x3200));
    EXPECT_TRUE(IsNoEndChar(0x2014) && IsNoStartChar(0x2014));
}
