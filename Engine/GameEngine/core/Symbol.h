#pragma once

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <string_view>

// The engine's name: a Symbol holds only the CRC-64 of the case-folded text, so names compare, order and
// hash as integers and are stored as 8 bytes. 0 is the empty name. The process keeps the first text each
// name was made from in one table (SymbolNames.cpp) for messages: a name read only as a CRC (from a file)
// has no text until some Symbol is made from it.
class Symbol {
public:
    static const Symbol EmptySymbol;

    Symbol() = default;
    Symbol(const char* text) : mCrc64(Intern(text)) {}
    // Up to the String's first 0 byte.
    Symbol(const String& text) : mCrc64(Intern(text.c_str())) {}
    explicit Symbol(uint64_t crc) : mCrc64(crc) {}

    static Symbol FromCString(const char* text) { return Symbol(text); }
    // Up to the String's first 0 byte.
    static Symbol FromString(const String& text) { return Symbol(text); }
    static Symbol FromCrc(uint32_t low, uint32_t high) { return Symbol((uint64_t(high) << 32) | low); }

    void Clear() { mCrc64 = 0; }
    void Assign(const Symbol& other) { mCrc64 = other.mCrc64; }
    // The name of the texts joined, without joining them unless the name is new: equal to Symbol of the
    // joined text. Each text ends at its first 0 byte.
    static Symbol FromTexts(const char* const* texts, size_t count);
    // The same from pieces of known length, each taken whole (callers pass pieces without a 0 byte).
    static Symbol FromPieces(const std::string_view* pieces, size_t count);
    // Continues the CRC over more text: Symbol("ab").Concat("cd") == Symbol("abcd").
    Symbol& Concat(const char* text);

    uint64_t GetCRC() const { return mCrc64; }
    bool IsEmpty() const { return mCrc64 == 0; }

    // The CRC in decimal, in a buffer of the calling thread that the thread's next call overwrites.
    const char* ToDecimalText() const;
    String AsString() const;
    // The text this name was first made from in this process ("" for the empty name); null when no Symbol
    // was made from its text. The text lives as long as the process.
    const char* FindName() const;
    // Whether FindName would answer a text, without reading the text.
    bool HasName() const;
    // For messages: the text when known, else the CRC in decimal (ToDecimalText's buffer).
    const char* ToNameText() const;

    // Ordered by the unsigned 64-bit value.
    friend bool operator==(const Symbol&, const Symbol&) = default;
    friend auto operator<=>(const Symbol& a, const Symbol& b) { return a.mCrc64 <=> b.mCrc64; }

    // A candidate with one character outside the usual name characters (letters, digits, ".:-_/\\?()")
    // is repaired into the name whose Symbol is the target: each such position is tried with each usual
    // character in turn. On success the candidate holds the repaired, lower-cased name.
    static bool RecoverName(uint32_t targetLow, uint32_t targetHigh, String& candidate);

    uint64_t mCrc64 = 0;

private:
    // The CRC of the text, which is kept when it is the first text of that CRC.
    static uint64_t Intern(const char* text);
};

template <>
struct std::hash<Symbol> {
    std::size_t operator()(const Symbol& s) const noexcept { return static_cast<std::size_t>(s.mCrc64); }
};
