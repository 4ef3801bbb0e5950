#pragma once

#include <cstdint>

// A fixed-size store of recent text lines, kept one after another in one block. When the current line
// reaches the end of the block it is carried over to the start, over the oldest lines. Only the current
// line is meant to be read; older lines are overwritten as new text arrives.
class TextBuffer {
public:
    // One line: a header followed by its 0-terminated characters in the same block. Hand lines around
    // by reference only: the text is not part of the record.
    struct Line {
        static constexpr uint32_t kCarriedOver = 0x1000; // the text was moved to the start of the block

        uint32_t mLength = 1; // characters + 1
        uint32_t mFlags = 0;
        const char* mChannel = nullptr;
        int32_t mLevel = 0;
        Line* mpNext = nullptr;

        char* Text() { return reinterpret_cast<char*>(this + 1); }
        const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
        uint32_t TextLength() const { return mLength - 1; }
    };

    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Takes a zero-filled block of capacity bytes with an empty current line at its start. False (and no
    // storage) when the heap refuses or capacity cannot hold a line.
    bool Init(uint32_t capacity);
    // A newline ends the current line and starts an empty one; any other character is appended. A line
    // that does not fit in the whole block keeps its first characters and drops the rest. Without
    // storage nothing happens.
    void AppendChar(char c);
    // Drops every line: the line at the start of the block is current and empty again.
    void Reset();

    Line* CurrentLine() const { return mpCurrent; }
    uint32_t Capacity() const { return mCapacity; }

private:
    static void MakeEmpty(Line* line);
    void Free();

    unsigned char* mpStorage = nullptr;
    unsigned char* mpEnd = nullptr;
    uint32_t mCapacity = 0;
    Line* mpCurrent = nullptr;
};

#include "GameEngine/meta/MetaRegistration.h"

template <>
struct MetaTypeName<TextBuffer::Line> {
    static constexpr auto kName = MetaName("TextBuffer::Line");
};
template <>
struct MetaTypeSetUp<TextBuffer::Line> {
    // Lines are handed to console listeners with this description; they are never streamed.
    static void Describe(MetaTypeBuilder<TextBuffer::Line>& b) { b.AddFlags(MetaFlag_NotSerialized); }
};
