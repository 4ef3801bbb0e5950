/*
 * Stores console text as lines packed one after another in a single heap block, each a Line header
 * followed by its characters. Characters join the current line, a newline starts the next one, and
 * writing returns to the block's start when the end is reached.
 */
#include "GameEngine/app/TextBuffer.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>
#include <new>

namespace {
constexpr uintptr_t kLineAlignment = alignof(TextBuffer::Line);
}

TextBuffer::~TextBuffer() { Free(); }

void TextBuffer::Free() {
    EngineHeap::Free(mpStorage);
    mpStorage = mpEnd = nullptr;
    mCapacity = 0;
    mpCurrent = nullptr;
}

bool TextBuffer::Init(uint32_t capacity) {
    Free();
    // The smallest usable block holds one header and a terminator. After a failed Init mpCurrent
    // is null, so AppendChar ignores its input.
    if (capacity < sizeof(Line) + 1) return false;
    mpStorage = static_cast<unsigned char*>(EngineHeap::Alloc(capacity, kLineAlignment));
    if (!mpStorage) return false;
    std::memset(mpStorage, 0, capacity);
    mpEnd = mpStorage + capacity;
    mCapacity = capacity;
    Reset();
    return true;
}

void TextBuffer::MakeEmpty(Line* line) {
    new (line) Line();
    line->Text()[0] = '\0';
}

void TextBuffer::Reset() {
    if (!mpStorage) return;
    mpCurrent = reinterpret_cast<Line*>(mpStorage);
    MakeEmpty(mpCurrent);
}

void TextBuffer::AppendChar(char c) {
    if (!mpCurrent) return;
    if (c == '\n') {
        uintptr_t at = reinterpret_cast<uintptr_t>(mpCurrent->Text() + mpCurrent->mLength);
        at = (at + kLineAlignment - 1) & ~(kLineAlignment - 1);
        unsigned char* next = reinterpret_cast<unsigned char*>(at);
        // The order matters: rounding up can pass mpEnd, and the negative difference would turn
        // into a huge size_t.
        if (next > mpEnd || size_t(mpEnd - next) < sizeof(Line) + 1) next = mpStorage;
        Line* line = reinterpret_cast<Line*>(next);
        if (line != mpCurrent) mpCurrent->mpNext = line;
        MakeEmpty(line);
        mpCurrent = line;
        return;
    }
    // mLength counts the terminator, so one more character needs mLength + 1 bytes: "ab" has
    // length 3, and 'c' goes to index 2, the new terminator to index 3.
    if (size_t(mpEnd - reinterpret_cast<unsigned char*>(mpCurrent->Text())) < size_t(mpCurrent->mLength) + 1) {
        if (reinterpret_cast<unsigned char*>(mpCurrent) == mpStorage) return; // fills the whole block
        const size_t bytes = sizeof(Line) + mpCurrent->mLength;
        std::memmove(mpStorage, static_cast<void*>(mpCurrent), bytes);
        mpCurrent = reinterpret_cast<Line*>(mpStorage);
        mpCurrent->mFlags |= Line::kCarriedOver;
        mpCurrent->mpNext = nullptr;
    }
    char* text = mpCurrent->Text();
    text[mpCurrent->mLength - 1] = c;
    text[mpCurrent->mLength] = '\0';
    ++mpCurrent->mLength;
}
