#pragma once

#include "GameEngine/core/Range.h" // Range: first and last index of a delimited run of text
#include "GameEngine/core/StringHeap.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The allocator of every String buffer: the string heap, which itself falls back to the engine heap.
// Like any standard allocator it reports exhaustion with std::bad_alloc, never with null.
template <class T>
class StringAllocator {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    StringAllocator() noexcept = default;
    template <class U>
    StringAllocator(const StringAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > max_size()) throw std::bad_alloc();
        void* p = StringHeap::Alloc(static_cast<uint32_t>(count * sizeof(T)));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t count) noexcept {
        StringHeap::Free(p, static_cast<uint32_t>(count * sizeof(T)));
    }
    // The heap takes 32-bit byte counts.
    std::size_t max_size() const noexcept { return (UINT32_MAX - 1u) / sizeof(T); }

    template <class U>
    bool operator==(const StringAllocator<U>&) const noexcept { return true; }
};

// ASCII-only case tables: the engine treats text as bytes, whatever the process locale says.
namespace StringTables {
constexpr std::array<uint8_t, 256> MakeCaseTable(bool upper) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int c = i;
        if (upper && c >= 'a' && c <= 'z') c -= 32;
        if (!upper && c >= 'A' && c <= 'Z') c += 32;
        table[i] = static_cast<uint8_t>(c);
    }
    return table;
}
} // namespace StringTables

// A-Z to a-z, every other byte unchanged: the folding of the case-insensitive hashes.
inline constexpr std::array<uint8_t, 256> kLowerCaseTable = StringTables::MakeCaseTable(false);
// a-z to A-Z, every other byte unchanged: the folding of the wildcard matcher.
inline constexpr std::array<uint8_t, 256> kUpperCaseTable = StringTables::MakeCaseTable(true);

inline char AsciiToLower(char c) { return static_cast<char>(kLowerCaseTable[static_cast<uint8_t>(c)]); }
inline char AsciiToUpper(char c) { return static_cast<char>(kUpperCaseTable[static_cast<uint8_t>(c)]); }

// A-Z, a-z, 0-9, '_' and the characters of the extra set (null for none).
bool IsWordChar(const char* extra, char c);

// Wildcard modes: the whole text must match; the pattern may match any part of the text; the pattern may
// start anywhere but must reach the text's end.
enum eWildcardMode : int { eWildcardWhole = 0, eWildcardAnywhere = 1, eWildcardTail = 2 };

// '*' matches any run, '?' any one character but '.', other characters match without regard to ASCII case.
// The pattern ends at its 0 or at patternEnd when given (one segment of a ';' list). Null texts count as empty.
bool WildcardMatch(const char* pattern, const char* text, const char* patternEnd = nullptr,
                   int mode = eWildcardWhole);

class String;
template <class T>
class DCArray;
using StringBase = std::basic_string<char, std::char_traits<char>, StringAllocator<char>>;

// The engine's byte string: the standard string of char whose buffers come from the string heap, with the
// engine's helpers for case, trimming, paths, replacement, delimited dialog text and formatting.
// Operations that change the String do so in place and answer it; the others answer a new String.
// Numbers are written and read in the "C" locale whatever the process locale is.
class String : public StringBase {
public:
    using StringBase::StringBase;
    using StringBase::operator=;

    String() noexcept = default;
    String(const StringBase& other) : StringBase(other) {}
    String(StringBase&& other) noexcept : StringBase(std::move(other)) {}
    String(std::string_view text) : StringBase(text.data(), text.size()) {}
    String(const std::string& text) : StringBase(text.data(), text.size()) {}

    // Decimal text of a number.
    explicit String(int value);
    explicit String(long value);
    explicit String(long long value);
    explicit String(unsigned value);
    explicit String(unsigned long value);
    explicit String(unsigned long long value);
    // Six decimals, as printf's "%f" of the value as a double (1.5 gives "1.500000").
    explicit String(float value);
    // A character is not a number: keep String('a') from meaning "97".
    String(char) = delete;
    String(bool) = delete;

    // printf-style. The text is built in the calling thread's scratch memory (the engine heap when that
    // cannot hold it); a text that cannot be held at all is cut, with a console message.
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static String FormatV(const char* format, va_list args);
    // Two lower-case hex digits per byte, no separators.
    static String HexEncode(const void* bytes, uint32_t length);

    String substr(size_type pos = 0, size_type count = npos) const { return String(StringBase::substr(pos, count)); }

    // Case and single characters.
    String& ToLower();
    String& ToUpper();
    String& ToForwardSlashes();
    String& ToBackslashes();
    String& SpacesToUnderscores();
    // ':', '"', '<', '>', ' ', '*' and '?' become '_'.
    String& MakeFileNameSafe();
    String& EscapeBackslashes();
    String& EscapeQuotes();
    String& UrlEncodeSpaces();

    // Trimming and removal.
    String& Trim();
    String& TrimLineEnd();
    String& RemoveSpaces();
    String& RemoveChars(std::string_view set);
    // "a:b|c" gives "c".
    String& StripQualifier();
    // Removes every open...close run (searched again from the start after each removal). With
    // mergeSpaces one space is left between the surrounding words, two after a '.'.
    String& RemoveDelimited(const char* open, const char* close, bool mergeSpaces);
    String& StripSquareBracketed();
    String& StripCurlyBracketed();
    String& StripBracketed();

    // Tests and search.
    bool StartsWith(std::string_view other) const;
    // An empty String ends with nothing, not even the empty text.
    bool EndsWith(std::string_view other) const;
    bool Contains(std::string_view other) const;
    bool ContainsNoCase(std::string_view other) const;
    bool EqualsNoCase(std::string_view other) const;
    bool HasPathSeparator() const;
    // An occurrence of word not followed by a word character (when word ends in one); the character
    // before the occurrence is not examined.
    bool ContainsWord(std::string_view word, const char* extra = nullptr) const;
    uint32_t CountWords() const;
    // This String is the pattern, matched against the whole text.
    bool MatchesWildcard(const char* text) const;
    bool MatchesWildcard(const String& text) const { return MatchesWildcard(text.c_str()); }
    bool NotMatchesWildcard(const char* text) const { return !MatchesWildcard(text); }
    bool NotMatchesWildcard(const String& text) const { return !MatchesWildcard(text.c_str()); }

    // Paths. Separators are '\\' and '/', mixed freely; '!' separates an archive from the name inside it.
    String FileName() const;
    String FileNameWithoutExtension() const;
    // Up to and including the last separator; empty without one.
    String DirectoryPart() const;
    String ParentDirectory() const;
    String ParentFolderName() const;
    // The '.' searches look at the whole String, folder names included.
    String Extension() const;
    String& RemoveExtension();
    // A leading '.' of the extension is skipped; null counts as empty.
    String& SetExtension(const char* extension);
    String& TruncateAtSecondDot();

    // Replacement. An empty search text changes nothing.
    String& ReplaceAll(std::string_view find, std::string_view replacement);
    // Occurrences that continue into a longer word are left alone.
    String& ReplaceWord(std::string_view word, std::string_view replacement, const char* extra = nullptr);

    // Delimited ranges (open and close match without regard to ASCII case; no nesting). Null texts count
    // as empty; a null or empty delimiter finds nothing.
    static void FindDelimitedRanges(std::string_view text, std::vector<Range>& ranges, const char* open,
                                    const char* close);
    static String RemoveDelimitedRanges(std::string_view text, const char* open, const char* close);
    // Ranges are erased in order, each shifted left by the bytes already erased; parts outside the text
    // are ignored.
    static String RemoveRanges(std::string_view text, const std::vector<Range>& ranges);
    // The texts strictly between the delimiters.
    static void ExtractDelimited(std::string_view text, std::vector<String>& out, const char* open,
                                 const char* close, std::vector<Range>* ranges = nullptr);
    // Splits at the first ':' into trimmed parts; true only when both parts exist.
    static bool SplitAtColon(std::string_view text, String& left, String& right);
    static String JoinWithColon(std::string_view left, std::string_view right);
    // The number of the one tag named key ("[pause:2]"); -1 when absent, repeated or not a number.
    static int GetTaggedInt(std::string_view text, const char* key, const char* open, const char* close);

    // Null C texts count as empty in every helper above that takes a string_view.
    static void FindDelimitedRanges(const char* text, std::vector<Range>& ranges, const char* open,
                                    const char* close) {
        FindDelimitedRanges(View(text), ranges, open, close);
    }
    static String RemoveDelimitedRanges(const char* text, const char* open, const char* close) {
        return RemoveDelimitedRanges(View(text), open, close);
    }
    static String RemoveRanges(const char* text, const std::vector<Range>& ranges) {
        return RemoveRanges(View(text), ranges);
    }
    static void ExtractDelimited(const char* text, std::vector<String>& out, const char* open, const char* close,
                                 std::vector<Range>* ranges = nullptr) {
        ExtractDelimited(View(text), out, open, close, ranges);
    }
    static bool SplitAtColon(const char* text, String& left, String& right) {
        return SplitAtColon(View(text), left, right);
    }
    static int GetTaggedInt(const char* text, const char* key, const char* open, const char* close) {
        return GetTaggedInt(View(text), key, open, close);
    }

    // Appends the words of text: split at blanks, tabs, carriage returns and line feeds, a word in double or
    // single quotes keeping its blanks and losing its quotes, every word trimmed, empty words dropped
    // (Tokenize's rules, less its empty quoted words). False when the array could not grow. Any array that
    // answers Push(String) with whether it could grow.
    template <class Out>
    static bool SplitWords(const String& text, Out& out) {
        return SplitWordsTo(
            text, [](void* to, String&& word) -> bool { return static_cast<Out*>(to)->Push(std::move(word)); }, &out);
    }
    static bool SplitWordsTo(const String& text, bool (*sink)(void* out, String&& word), void* out);

    // CRC-32 of the bytes; without caseSensitive A-Z are folded to a-z first. Empty gives 0.
    uint32_t Crc32(bool caseSensitive) const;

    static std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }
};

// Concatenation answers a String, not the standard base.
inline String operator+(const String& a, const String& b) {
    String r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return r;
}
inline String operator+(const String& a, const char* b) {
    String r(a);
    r.append(String::View(b));
    return r;
}
inline String operator+(const char* a, const String& b) {
    String r(String::View(a));
    r.append(b);
    return r;
}
inline String operator+(const String& a, char b) {
    String r(a);
    r.push_back(b);
    return r;
}
inline String operator+(char a, const String& b) {
    String r;
    r.reserve(b.size() + 1);
    r.push_back(a);
    r.append(b);
    return r;
}
inline String operator+(String&& a, const String& b) {
    a.append(b);
    return std::move(a);
}
inline String operator+(String&& a, const char* b) {
    a.append(String::View(b));
    return std::move(a);
}
inline String operator+(String&& a, char b) {
    a.push_back(b);
    return std::move(a);
}

template <>
struct std::hash<String> {
    std::size_t operator()(const String& s) const noexcept { return std::hash<std::string_view>()(s); }
};
