#include "GameEngine/core/ConsoleLineBuffer.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>
#include <new>

namespace {
constexpr uintptr_t kLineAlignment = alignof(ConsoleLine);
} // namespace

ConsoleLineBuffer::~ConsoleLineBuffer() { Free(); }

void ConsoleLineBuffer::Free() {
    EngineHeap::Free(mpStart);
    mpStart = mpEnd = nullptr;
    mSize = 0;
    mpCurrent = nullptr;
}

bool ConsoleLineBuffer::Init(uint32_t size) {
    Free();
    if (size < sizeof(ConsoleLine) + 1) return false;
    mpStart = static_cast<unsigned char*>(EngineHeap::Alloc(size, kLineAlignment));
    if (!mpStart) return false;
    std::memset(mpStart, 0, size);
    mpEnd = mpStart + size;
    mSize = size;
    Reset();
    return true;
}

void ConsoleLineBuffer::MakeEmpty(ConsoleLine* line, int32_t flags) {
    line->mLength = 1;
    line->mFlags = flags;
    line->mChannel = nullptr;
    line->mLevel = 0;
    line->Text()[0] = '\0';
}

unsigned char* ConsoleLineBuffer::PlaceAfter(ConsoleLine* line) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(line->Text() + line->mLength);
    return reinterpret_cast<unsigned char*>((at + kLineAlignment - 1) & ~(kLineAlignment - 1));
}

void ConsoleLineBuffer::Reset() {
    if (!mpStart) return;
    mpCurrent = StartLine();
    MakeEmpty(mpCurrent, 0);
    mpCurrent->mpNext = nullptr;
}

ConsoleLine* ConsoleLineBuffer::NewLine() {
    ConsoleLine* line = mpCurrent;
    if (!line) return nullptr;
    unsigned char* at = PlaceAfter(line);
    if (at > mpEnd || size_t(mpEnd - at) < kNewLineRoom) {
        // Wrap: the line at the start becomes current; its next word still leads into the older lines.
        line->mpNext = nullptr;
        ConsoleLine* start = StartLine();
        MakeEmpty(start, 0);
        mpCurrent = start;
        return start;
    }
    // An older line that the new header would cover leaves the chain (read before it is overwritten).
    ConsoleLine* following = line->mpNext;
    if (following && reinterpret_cast<unsigned char*>(following) < at + kNewLineRoom) following = following->mpNext;
    ConsoleLine* made = reinterpret_cast<ConsoleLine*>(at);
    line->mpNext = made;
    MakeEmpty(made, 0);
    made->mpNext = following;
    mpCurrent = made;
    return made;
}

char ConsoleLineBuffer::PutChar(char c) {
    if (!mpCurrent) return c;
    if (c == '\n') {
        NewLine();
        return c;
    }
    for (;;) {
        ConsoleLine* line = mpCurrent;
        unsigned char* textEnd = reinterpret_cast<unsigned char*>(line->Text() + line->mLength);
        if (!line->mpNext && textEnd >= mpEnd) {
            if (line == StartLine()) return c; // the line fills the whole block
            // Move the line to the start of the block with its text; the old copy is marked stale.
            const int32_t characters = line->mLength - 1;
            char* copy = static_cast<char*>(EngineHeap::Alloc(uint32_t(characters) + 1, 1));
            if (!copy) return c;
            std::memcpy(copy, line->Text(), size_t(characters));
            const int32_t flags = line->mFlags;
            line->mFlags |= ConsoleLine::kMoved;
            ConsoleLine* start = StartLine();
            MakeEmpty(start, flags);
            mpCurrent = start;
            for (int32_t i = 0; i < characters; ++i) PutChar(copy[i]);
            EngineHeap::Free(copy);
            continue;
        }
        if (line->mpNext && textEnd >= reinterpret_cast<unsigned char*>(line->mpNext)) {
            // The text grows over the oldest line of the chain: it leaves the chain.
            line->mpNext = line->mpNext->mpNext;
            continue;
        }
        break;
    }
    char* text = mpCurrent->Text();
    text[mpCurrent->mLength - 1] = c;
    text[mpCurrent->mLength] = '\0';
    ++mpCurrent->mLength;
    return c;
}

int32_t ConsoleLineBuffer::Write(const char* text) {
    if (!text) return 0;
    int32_t length = 0;
    for (; text[length]; ++length) PutChar(text[length]);
    return length;
}

ConsoleLine* ConsoleLineBuffer::NextLine(const ConsoleLine* line) const {
    if (!line || !mpCurrent || line == mpCurrent) return nullptr;
    ConsoleLine* next = line->mpNext;
    if (next && !(next->mFlags & ConsoleLine::kMoved)) return next;
    // The end of the older lines: the newer ones run from the start of the block.
    ConsoleLine* start = StartLine();
    return line == start ? nullptr : start;
}

ConsoleLine* ConsoleLineBuffer::FirstLine() const {
    if (!mpCurrent) return nullptr;
    ConsoleLine* older = mpCurrent->mpNext;
    if (older && !(older->mFlags & ConsoleLine::kMoved)) return older;
    return StartLine();
}
