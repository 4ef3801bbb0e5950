#pragma once

#include <cstdint>

struct MetaClassDescription;

// One line of the console's ring: a header followed by its 0-terminated characters in the same block.
// Hand lines around by reference only: the text is not part of the record.
struct ConsoleLine {
    static constexpr int32_t kMoved = 0x1000; // the text was moved to the start of the block; this copy is stale

    int32_t mLength = 1; // characters + 1
    int32_t mFlags = 0;
    const char* mChannel = nullptr; // stamped by the console when the line ends
    int32_t mLevel = 0;
    ConsoleLine* mpNext = nullptr;

    char* Text() { return reinterpret_cast<char*>(this + 1); }
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
    int32_t TextLength() const { return mLength - 1; }
};

// The most recent console output, kept in one fixed block as a ring of text lines. Characters are appended
// to the current line; a newline closes it and opens the next one right behind it. When the block is full
// the writing wraps to the start, over the oldest lines; a line that reaches the end of the block while
// other lines exist moves to the start whole. The lines held are the current line's chain (the older lines
// of the previous pass not yet overwritten) followed by the lines from the start of the block up to the
// current line; NextLine walks them oldest first.
class ConsoleLineBuffer {
public:
    using Line = ConsoleLine;

    // Room a new line needs behind the current one: a header and four characters.
    static constexpr uint32_t kNewLineRoom = sizeof(ConsoleLine) + 4;

    ConsoleLineBuffer() = default;
    explicit ConsoleLineBuffer(uint32_t size) { Init(size); }
    ~ConsoleLineBuffer();
    ConsoleLineBuffer(const ConsoleLineBuffer&) = delete;
    ConsoleLineBuffer& operator=(const ConsoleLineBuffer&) = delete;

    // Takes a zero-filled block of size bytes with an empty current line at its start (an earlier block is
    // given back). False, and no storage, when the heap refuses or the size cannot hold a line.
    bool Init(uint32_t size);
    // The current line becomes an empty line at the start of the block.
    void Reset();
    // A newline ends the current line; any other character is appended. A line that fills the whole block
    // keeps its first characters and drops the rest until the next newline. Answers c. Without storage
    // nothing happens.
    char PutChar(char c);
    // PutChar for each character; answers the text's length.
    int32_t Write(const char* text);
    // Ends the current line and answers the new current line (null without storage).
    ConsoleLine* NewLine();
    // The line after this one, oldest first; null after the current line.
    ConsoleLine* NextLine(const ConsoleLine* line) const;
    // The oldest line held (the current line when it is the only one).
    ConsoleLine* FirstLine() const;

    ConsoleLine* CurrentLine() const { return mpCurrent; }
    ConsoleLine* StartLine() const { return reinterpret_cast<ConsoleLine*>(mpStart); }
    uint32_t Size() const { return mSize; }

private:
    static void MakeEmpty(ConsoleLine* line, int32_t flags);
    // Where a line behind this one would start: right after its terminator, aligned for a header.
    static unsigned char* PlaceAfter(ConsoleLine* line);
    void Free();

    unsigned char* mpStart = nullptr;
    unsigned char* mpEnd = nullptr;
    uint32_t mSize = 0;
    ConsoleLine* mpCurrent = nullptr;
};

// Defined by the meta core: the description every announced line is handed to the console's listeners with.
MetaClassDescription* ConsoleLineTypeDescription();
