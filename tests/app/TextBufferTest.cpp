/*
 * Exercises a buffer that stores text lines one after another in a single fixed block and starts
 * again at the front when the end is reached. Characters arrive one by one, a newline closes the
 * current line and links it to the next, and older lines are overwritten once the block wraps.
 * Init has to succeed before anything is stored.
 */
#include "GameEngine/app/TextBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void Append(TextBuffer& buffer, const std::string& text) {
    for (char c : text) buffer.AppendChar(c);
}

TEST(TextBuffer, LinesFollowOneAnother) {
    TextBuffer buffer;
    ASSERT_TRUE(buffer.Init(2048));
    TextBuffer::Line* first = buffer.CurrentLine();
    ASSERT_NE(first, nullptr);
    // The length includes the terminating zero, so an empty line has length 1 and "hello" has 6.
    EXPECT_EQ(first->mLength, 1u);
    EXPECT_STREQ(first->Text(), "");

    Append(buffer, "hello");
    EXPECT_EQ(buffer.CurrentLine(), first);
    EXPECT_STREQ(first->Text(), "hello");
    EXPECT_EQ(first->mLength, 6u);

    Append(buffer, "\nworld");
    TextBuffer::Line* second = buffer.CurrentLine();
    EXPECT_NE(second, first);
    EXPECT_EQ(first->mpNext, second);
    EXPECT_STREQ(first->Text(), "hello");
    EXPECT_STREQ(second->Text(), "world");
    EXPECT_EQ(second->mFlags, 0u);
    EXPECT_EQ(second->mpNext, nullptr);
    // Lines have text of any length, so the next header has to be aligned after it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(TextBuffer::Line), 0u);

    buffer.Reset();
    EXPECT_EQ(buffer.CurrentLine(), first);
    EXPECT_STREQ(first->Text(), "");
    EXPECT_EQ(first->mpNext, nullptr);
}

TEST(TextBuffer, LineAtTheEndIsCarriedOverToTheStart) {
    TextBuffer buffer;
    ASSERT_TRUE(buffer.Init(160));
    TextBuffer::Line* start = buffer.CurrentLine();
    // Two lines of 20 characters; the third cannot end inside the block.
    Append(buffer, std::string(20, 'a') + "\n" + std::string(20, 'b') + "\n");
    TextBuffer::Line* third = buffer.CurrentLine();
    // The third line begins near the end and runs out of room while it is being written. What it
    // has so far moves to the start of the block, so the current line is no longer the one saved
    // in third.
    Append(buffer, std::string(20, 'c'));
    TextBuffer::Line* line = buffer.CurrentLine();
    EXPECT_NE(third, start);
    EXPECT_EQ(line, start);
    EXPECT_EQ(std::string(line->Text()), std::string(20, 'c'));
    EXPECT_EQ(line->mLength, 21u);
    EXPECT_TRUE(line->mFlags & TextBuffer::Line::kCarriedOver);

    Append(buffer, "\nnext");
    EXPECT_EQ(line->mpNext, buffer.CurrentLine());
    EXPECT_STREQ(buffer.CurrentLine()->Text(), "next");
    EXPECT_EQ(buffer.CurrentLine()->mFlags, 0u);
}

TEST(TextBuffer, NewLineWithoutRoomStartsAtTheStart) {
    TextBuffer buffer;
    ASSERT_TRUE(buffer.Init(160));
    TextBuffer::Line* start = buffer.CurrentLine();
    // The second line still fits, but leaves no space for another header. The wrap therefore
    // happens at the newline, with no text to move, and the carried-over flag stays clear.
    Append(buffer, std::string(60, 'a') + "\n" + std::string(30, 'b'));
    TextBuffer::Line* second = buffer.CurrentLine();
    EXPECT_EQ(second->mFlags, 0u); // it still ended inside the block
    Append(buffer, "\nc");
    EXPECT_EQ(buffer.CurrentLine(), start);
    EXPECT_STREQ(start->Text(), "c");
    EXPECT_EQ(start->mFlags, 0u);
    EXPECT_EQ(std::string(second->Text()), std::string(30, 'b'));
}

TEST(TextBuffer, LineLongerThanTheBlockKeepsItsStart) {
    TextBuffer buffer;
    ASSERT_TRUE(buffer.Init(128));
    // The longest text is the block less one header and the terminating zero; the characters
    // beyond that are dropped.
    const size_t room = 128 - sizeof(TextBuffer::Line) - 1;
    Append(buffer, "xy\n");
    Append(buffer, std::string(1000, 'z'));
    EXPECT_EQ(std::string(buffer.CurrentLine()->Text()), std::string(room, 'z'));
    Append(buffer, "\nok");
    EXPECT_STREQ(buffer.CurrentLine()->Text(), "ok");
}

TEST(TextBuffer, WithoutStorageNothingHappens) {
    TextBuffer buffer;
    Append(buffer, "abc\n");
    buffer.Reset();
    EXPECT_EQ(buffer.CurrentLine(), nullptr);
    // A block the size of one header has no space for text, so Init refuses it and the buffer
    // stays without storage.
    EXPECT_FALSE(buffer.Init(sizeof(TextBuffer::Line)));
    EXPECT_EQ(buffer.CurrentLine(), nullptr);
    Append(buffer, "abc\n");
    EXPECT_TRUE(buffer.Init(64));
    EXPECT_TRUE(buffer.Init(256)); // again: the old block is given back
    EXPECT_EQ(buffer.Capacity(), 256u);
}

} // namespace
