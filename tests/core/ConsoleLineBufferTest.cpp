#include "GameEngine/core/ConsoleLineBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void Append(ConsoleLineBuffer& buffer, const std::string& text) {
    for (char c : text) EXPECT_EQ(buffer.PutChar(c), c);
}

TEST(ConsoleLineBuffer, LinesFollowOneAnother) {
    ConsoleLineBuffer buffer;
    ASSERT_TRUE(buffer.Init(2048));
    ConsoleLine* first = buffer.CurrentLine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mLength, 1);
    EXPECT_STREQ(first->Text(), "");

    Append(buffer, "hello");
    EXPECT_EQ(buffer.CurrentLine(), first);
    EXPECT_STREQ(first->Text(), "hello");
    EXPECT_EQ(first->mLength, 6);

    Append(buffer, "\nworld");
    ConsoleLine* second = buffer.CurrentLine();
    EXPECT_NE(second, first);
    EXPECT_EQ(first->mpNext, second);
    EXPECT_STREQ(first->Text(), "hello");
    EXPECT_STREQ(second->Text(), "world");
    EXPECT_EQ(second->mFlags, 0);
    EXPECT_EQ(second->mpNext, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(ConsoleLine), 0u);

    buffer.Reset();
    EXPECT_EQ(buffer.CurrentLine(), first);
    EXPECT_STREQ(first->Text(), "");
    EXPECT_EQ(first->mpNext, nullptr);
}

TEST(ConsoleLineBuffer, LineAtTheEndIsCarriedOverToTheStart) {
    ConsoleLineBuffer buffer;
    ASSERT_TRUE(buffer.Init(160));
    ConsoleLine* start = buffer.CurrentLine();
    // Two lines of 20 characters; the third cannot end inside the block.
    Append(buffer, std::string(20, 'a') + "\n" + std::string(20, 'b') + "\n");
    ConsoleLine* third = buffer.CurrentLine();
    Append(buffer, std::string(20, 'c'));
    ConsoleLine* line = buffer.CurrentLine();
    EXPECT_NE(third, start);
    EXPECT_EQ(line, start);
    EXPECT_EQ(std::string(line->Text()), std::string(20, 'c'));
    EXPECT_EQ(line->mLength, 21);
    EXPECT_FALSE(line->mFlags & ConsoleLine::kMoved) << "the moved line is whole and current";
    EXPECT_TRUE(third->mFlags & ConsoleLine::kMoved) << "the copy left behind is stale";

    Append(buffer, "\nnext");
    EXPECT_EQ(line->mpNext, buffer.CurrentLine());
    EXPECT_STREQ(buffer.CurrentLine()->Text(), "next");
    EXPECT_EQ(buffer.CurrentLine()->mFlags, 0);
}

TEST(ConsoleLineBuffer, NewLineWithoutRoomStartsAtTheStart) {
    ConsoleLineBuffer buffer;
    ASSERT_TRUE(buffer.Init(160));
    ConsoleLine* start = buffer.CurrentLine();
    Append(buffer, std::string(60, 'a') + "\n" + std::string(30, 'b'));
    ConsoleLine* second = buffer.CurrentLine();
    EXPECT_EQ(second->mFlags, 0); // it still ended inside the block
    Append(buffer, "\nc");
    EXPECT_EQ(buffer.CurrentLine(), start);
    EXPECT_STREQ(start->Text(), "c");
    EXPECT_EQ(start->mFlags, 0);
    EXPECT_EQ(std::string(second->Text()), std::string(30, 'b'));
}

TEST(ConsoleLineBuffer, LineLongerThanTheBlockKeepsItsStart) {
    ConsoleLineBuffer buffer;
    ASSERT_TRUE(buffer.Init(128));
    const size_t room = 128 - sizeof(ConsoleLine) - 1;
    Append(buffer, "xy\n");
    Append(buffer, std::string(1000, 'z'));
    EXPECT_EQ(std::string(buffer.CurrentLine()->Text()), std::string(room, 'z'));
    Append(buffer, "\nok");
    EXPECT_STREQ(buffer.CurrentLine()->Text(), "ok");
}

TEST(ConsoleLineBuffer, WithoutStorageNothingHappens) {
    ConsoleLineBuffer buffer;
    Append(buffer, "abc\n");
    buffer.Reset();
    EXPECT_EQ(buffer.CurrentLine(), nullptr);
    EXPECT_FALSE(buffer.Init(sizeof(ConsoleLine)));
    EXPECT_EQ(buffer.CurrentLine(), nullptr);
    Append(buffer, "abc\n");
    EXPECT_TRUE(buffer.Init(64));
    EXPECT_TRUE(buffer.Init(256)); // again: the old block is given back
    EXPECT_EQ(buffer.Size(), 256u);
}

// Every line held, oldest first, as the reader walks them.
std::vector<std::string> HeldLines(const ConsoleLineBuffer& buffer) {
    std::vector<std::string> lines;
    for (const ConsoleLine* line = buffer.FirstLine(); line; line = buffer.NextLine(line)) {
        lines.emplace_back(line->Text());
        if (lines.size() > buffer.Size()) break; // a walk that never ends is a broken chain
    }
    return lines;
}

TEST(ConsoleLineBuffer, NewlineOnAFreshBufferLeavesTwoEmptyLines) {
    ConsoleLineBuffer buffer(2048);
    ConsoleLine* start = buffer.CurrentLine();
    EXPECT_EQ(buffer.PutChar('\n'), '\n');
    ConsoleLine* current = buffer.CurrentLine();
    ASSERT_NE(current, start);
    EXPECT_EQ(start->mpNext, current);
    EXPECT_EQ(buffer.FirstLine(), start);
    EXPECT_EQ(buffer.NextLine(start), current);
    EXPECT_EQ(buffer.NextLine(current), nullptr);
    EXPECT_EQ(HeldLines(buffer), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(buffer.Write("ab\ncd"), 5);
    EXPECT_EQ(HeldLines(buffer), (std::vector<std::string>{"", "ab", "cd"}));
}

// Tens of kilobytes through the console's 2 KB ring, with lines of varied lengths: what the reader finds is
// always a run of the most recent lines, complete and in order, ending with the line being written.
TEST(ConsoleLineBuffer, RingKeepsTheMostRecentWholeLines) {
    ConsoleLineBuffer buffer(2048);
    std::vector<std::string> written;
    for (int n = 0; n < 3000; ++n) {
        std::string line = "line " + std::to_string(n) + std::string(size_t(n * 7 % 53), '.');
        written.push_back(line);
        Append(buffer, line + "\n");
        if (n % 97 != 0) continue;
        std::vector<std::string> held = HeldLines(buffer);
        ASSERT_GE(held.size(), 2u) << n;
        EXPECT_EQ(held.back(), "") << "the current line is empty after a newline";
        held.pop_back();
        // The held lines are the last ones written, none skipped and none cut.
        ASSERT_LE(held.size(), written.size());
        const std::vector<std::string> tail(written.end() - long(held.size()), written.end());
        EXPECT_EQ(held, tail) << "after line " << n;
    }
    // Most of the block is in use: far more than a handful of lines survive.
    EXPECT_GE(HeldLines(buffer).size(), 20u);
}

TEST(ConsoleLineBuffer, PartialLineMovedToTheStartKeepsItsOlderNeighbours) {
    ConsoleLineBuffer buffer(512);
    for (int n = 0; n < 200; ++n) Append(buffer, "entry " + std::to_string(n) + "\n");
    Append(buffer, std::string(60, 'q'));
    std::vector<std::string> held = HeldLines(buffer);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back(), std::string(60, 'q'));
    ASSERT_GE(held.size(), 3u);
    // The entries before it are the last ones written, in order.
    for (size_t i = 0; i + 1 < held.size(); ++i)
        EXPECT_EQ(held[i], "entry " + std::to_string(201 - long(held.size()) + long(i))) << i;
}

} // namespace
