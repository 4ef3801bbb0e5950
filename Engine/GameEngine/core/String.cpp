/*
 * Builds strings from numbers, raw bytes and printf formats, and edits, searches, matches and
 * checksums them byte by byte. Text is folded through the ASCII case tables, so results do not
 * depend on the process locale. The in-place editors return the String itself, which lets the
 * bracket strippers chain removal and trimming. Formatting measures first, then takes a larger
 * buffer if the text did not fit. Small file-local helpers carry the loops that several methods
 * share.
 */
#include "GameEngine/core/String.h"

#include "GameEngine/core/CLocaleScope.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/TempBuffer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// The longest 64-bit value, "-9223372036854775808", has 20 characters, so 24 bytes hold each
// integer type used here. to_chars writes no terminator, which is why the length comes from
// result.ptr.
template <class T>
String IntegerText(T value) {
    char text[24];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return String(std::string_view(text, result.ec == std::errc() ? result.ptr - text : 0));
}

// Both texts must have count readable bytes; the callers check sizes first. A count of 0 answers
// true. The cast to uint8_t keeps bytes above 127 from becoming negative table indexes where char
// is signed.
bool EqualNoCase(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (kLowerCaseTable[static_cast<uint8_t>(a[i])] != kLowerCaseTable[static_cast<uint8_t>(b[i])]) return false;
    return true;
}

template <class Fn>
String& MapBytes(String& s, Fn fn) {
    for (char& c : s) c = fn(c);
    return s;
}

String& ReplaceChar(String& s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Inserts a backslash in front of every occurrence of c.
String& EscapeChar(String& s, char c) {
    // Counting first lets a text without c return with no allocation, and gives the exact size to
    // reserve otherwise.
    size_t count = std::count(s.begin(), s.end(), c);
    if (count == 0) return s;
    String out;
    out.reserve(s.size() + count);
    for (char ch : s) {
        if (ch == c) out.push_back('\\');
        out.push_back(ch);
    }
    s.swap(out);
    return s;
}

// Narrower than IsCSpace: vertical tab and form feed separate words in CountWords, but Trim leaves
// them in place.
bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// isspace of the "C" locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

// ---- Character classes and wildcards ------------------------------------------------------------------

bool IsWordChar(const char* extra, char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return true;
    // strchr also finds the terminating 0 of extra, so without the test of c a 0 byte would count
    // as a word character.
    return extra && c != 0 && std::strchr(extra, c) != nullptr;
}

// Matches greedily and keeps one restart point instead of recursing. With "*ab" on "aab" the star
// is first tried at text position 0, 'b' fails against the second 'a', and the retry from position
// 1 succeeds.
bool WildcardMatch(const char* pattern, const char* text, const char* patternEnd, int mode) {
    if (!pattern) pattern = "";
    if (!text) text = "";
    // patternEnd is compared before the byte is read, so the pattern needs no terminator when an
    // end is given.
    auto ended = [patternEnd](const char* p) { return (patternEnd && p >= patternEnd) || *p == 0; };

    const char* p = pattern;
    const char* t = text;
    // The restart pair: pattern position after the last '*' and the text position it was tried at.
    const char* restartP = nullptr;
    const char* restartT = nullptr;
    // Seeding the restart pair lets the pattern begin at a later text position, as if a '*' stood
    // in front of it.
    if (mode == eWildcardAnywhere || mode == eWildcardTail) {
        restartP = p;
        restartT = t;
    }
    while (*t) {
        if (!ended(p) && *p == '*') {
            while (!ended(p) && *p == '*') ++p;
            // A trailing '*' takes the rest of the text, whatever it is.
            if (ended(p)) return true;
            restartP = p;
            restartT = t;
            continue;
        }
        if (!ended(p)) {
            // '?' refuses a dot, so "file?txt" does not match "file.txt", while '*' may run across
            // dots.
            const bool match = *p == '?' ? *t != '.' : AsciiToUpper(*p) == AsciiToUpper(*t);
            if (match) {
                ++p;
                ++t;
                continue;
            }
        }
        // With the pattern used up and text left over, only this mode succeeds at once. The others
        // need a restart point to go on, so in whole mode "ab" fails on "abc".
        if (mode == eWildcardAnywhere && ended(p)) return true;
        if (!restartP) return false;
        // The last '*' swallows one more text character and the pattern resumes just after it.
        // Earlier stars need no retry, since the latest one can absorb whatever they could.
        p = restartP;
        t = ++restartT;
    }
    while (!ended(p) && *p == '*') ++p;
    // The text has run out, so only stars may remain: "ab*" matches "ab", "ab?" does not.
    return ended(p);
}

// ---- Numbers and formatting ---------------------------------------------------------------------------

String::String(int value) : String(IntegerText(value)) {}
String::String(long value) : String(IntegerText(value)) {}
String::String(long long value) : String(IntegerText(value)) {}
String::String(unsigned value) : String(IntegerText(value)) {}
String::String(unsigned long value) : String(IntegerText(value)) {}
String::String(unsigned long long value) : String(IntegerText(value)) {}

String::String(float value) {
    // to_chars is locale-independent and prints exactly what "%f" prints in the "C" locale.
    char text[400]; // the widest double in fixed notation with six decimals is 317 characters
    auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::fixed, 6);
    if (result.ec == std::errc()) assign(text, result.ptr - text);
}

// The high four bits of a byte come first: 0x3A becomes "3a". A null pointer or zero length gives
// an empty String.
String String::HexEncode(const void* bytes, uint32_t length) {
    static const char kDigits[] = "0123456789abcdef";
    String out;
    if (!bytes || length == 0) return out;
    // Widening before the multiplication keeps a length of 2^31 or more from wrapping in 32 bits.
    out.resize(size_t(length) * 2);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 15];
    }
    return out;
}

String String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    String result = FormatV(format, args);
    va_end(args);
    return result;
}

String String::FormatV(const char* format, va_list args) {
    if (!format) return String();
    // Must stay in force across both formatting passes, because the length measured by the first
    // sizes the buffer of the second.
    CLocaleScope cLocale;

    // Most texts are short: one pass into a small scratch buffer, a second only when it was too small.
    constexpr uint32_t kFirstTry = 512;
    TempBuffer first(kFirstTry, 1);
    char* text = static_cast<char*>(first.Data());
    uint32_t capacity = first.Size();

    va_list copy;
    // vsnprintf uses up the list it is given. Each pass works on its own copy, so args can still
    // be read from the start by the second.
    va_copy(copy, args);
    const int needed = std::vsnprintf(text, capacity, format, copy);
    va_end(copy);
    if (needed < 0) {
        ConsoleMessage(0, nullptr, "String::Format: cannot format \"%.64s\"", format);
        return String();
    }
    // needed excludes the terminator, hence the strict comparison: a capacity of 512 holds at most
    // 511 characters. A 600-character text goes on to a second buffer of 601 bytes.
    if (text && static_cast<uint32_t>(needed) < capacity) return String(std::string_view(text, needed));

    TempBuffer second(static_cast<uint32_t>(needed) + 1, 1);
    if (second.Data()) {
        va_copy(copy, args);
        const int written = std::vsnprintf(static_cast<char*>(second.Data()), second.Size(), format, copy);
        va_end(copy);
        // Bounds the length by what the buffer can hold besides the terminator; a failed second
        // pass gives an empty text.
        const size_t length = written < 0 ? 0 : std::min<size_t>(size_t(written), second.Size() - 1);
        String result(std::string_view(static_cast<const char*>(second.Data()), length));
        second.Release();
        return result;
    }
    // Neither scratch memory nor the heap can hold it: keep what fitted.
    const uint32_t kept = capacity ? capacity - 1 : 0;
    ConsoleMessage(0, nullptr, "String::Format: %d bytes do not fit in memory; the text is cut to %u bytes",
                   needed, kept);
    return text ? String(std::string_view(text, kept)) : String();
}

// ---- Case and single characters -----------------------------------------------------------------------

String& String::ToLower() { return MapBytes(*this, AsciiToLower); }
String& String::ToUpper() { return MapBytes(*this, AsciiToUpper); }
String& String::ToForwardSlashes() { return ReplaceChar(*this, '\\', '/'); }
String& String::ToBackslashes() { return ReplaceChar(*this, '/', '\\'); }
String& String::SpacesToUnderscores() { return ReplaceChar(*this, ' ', '_'); }

String& String::MakeFileNameSafe() {
    // The test of c comes first because strchr would find the terminator for a 0 byte and turn it
    // into '_'. Slashes and '|' are not in the set and stay.
    return MapBytes(*this, [](char c) { return c && std::strchr(":\"<> *?", c) ? '_' : c; });
}

// When a text needs both escapes, this one goes first. After EscapeQuotes it would also double the
// backslashes which that call put in front of the quotes.
String& String::EscapeBackslashes() { return EscapeChar(*this, '\\'); }
String& String::EscapeQuotes() { return EscapeChar(*this, '"'); }
String& String::UrlEncodeSpaces() { return ReplaceAll(" ", "%20"); }

// ---- Trimming and removal -----------------------------------------------------------------------------

String& String::Trim() {
    size_t end = size();
    while (end > 0 && IsTrimSpace((*this)[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsTrimSpace((*this)[begin])) ++begin;
    // The tail goes first: erasing the front would shift the text and make end point to the wrong
    // place. For an all-blank text end is already 0, and so is begin.
    erase(end);
    erase(0, begin);
    return *this;
}

// Takes any mix and number of line-end characters, so "a\r\n\n" becomes "a", but keeps trailing
// blanks and tabs.
String& String::TrimLineEnd() {
    size_t end = size();
    while (end > 0 && ((*this)[end - 1] == '\n' || (*this)[end - 1] == '\r')) --end;
    erase(end);
    return *this;
}

String& String::RemoveSpaces() { return RemoveChars(" "); }

String& String::RemoveChars(std::string_view set) {
    if (set.empty()) return *this;
    // set must not view this String's own buffer, since remove_if moves bytes while set is still
    // being read.
    erase(std::remove_if(begin(), end(), [set](char c) { return set.find(c) != std::string_view::npos; }), end());
    return *this;
}

// Keeps what follows the later of the last ':' and the last '|', in whichever order they stand:
// "a|b:c" also gives "c".
String& String::StripQualifier() {
    size_t colon = rfind(':');
    if (colon != npos) erase(0, colon + 1);
    size_t bar = rfind('|');
    if (bar != npos) erase(0, bar + 1);
    return *this;
}

String& String::RemoveDelimited(const char* open, const char* close, bool mergeSpaces) {
    const std::string_view o = View(open), c = View(close);
    if (o.empty() || c.empty()) return *this;
    for (;;) {
        size_t s = find(o);
        size_t e = find(c);
        // The first open and the first close are looked up independently, so a stray close in
        // front stops the work: "] [a]" stays as it is. Equal delimiters land on the same position
        // and remove nothing. Nesting is not tracked: "[a[b]c]" leaves "c]".
        if (s == npos || e == npos || s >= e) break;
        // The whole close goes, not only its first character.
        e += c.size() - 1;
        if (mergeSpaces) {
            size_t i = 0, j = 0;
            while (i < s && (*this)[s - i - 1] == ' ') ++i;
            while (e + 1 + j < size() && (*this)[e + 1 + j] == ' ') ++j;
            // s > i guards the index when the blanks reach back to the start of the String.
            const bool dot = s > i && (*this)[s - i - 1] == '.';
            // i and j count the blanks before and after the run, and b is how many of them to
            // drop. "Hi [x] there" has i = 1, j = 1, b = 1 and becomes "Hi there". After "Hi." b
            // would be 0 and both blanks stay. No blank is ever added.
            const long b = long(i + j) - (dot ? 2 : 1);
            if (b > 0) {
                // Blanks in front are dropped first; those behind make up the remainder.
                const size_t back = std::min<size_t>(i, b);
                s -= back;
                e += std::min<size_t>(j, size_t(b) - back);
            }
        }
        erase(s, e - s + 1);
    }
    return *this;
}

// A run at either edge of the text can leave a blank there, which the final Trim removes.
String& String::StripSquareBracketed() { return RemoveDelimited("[", "]", true).Trim(); }
String& String::StripCurlyBracketed() { return RemoveDelimited("{", "}", true).Trim(); }
String& String::StripBracketed() { return RemoveDelimited("[", "]", true).RemoveDelimited("{", "}", true).Trim(); }

// ---- Tests and search ---------------------------------------------------------------------------------

bool String::StartsWith(std::string_view other) const { return std::string_view(*this).starts_with(other); }

bool String::EndsWith(std::string_view other) const {
    return !empty() && std::string_view(*this).ends_with(other);
}

bool String::Contains(std::string_view other) const { return find(other) != npos; }

bool String::ContainsNoCase(std::string_view other) const {
    if (other.size() > size()) return false;
    // Adding to i rather than subtracting sizes avoids unsigned wrap. An empty other matches at
    // position 0, even in an empty String.
    for (size_t i = 0; i + other.size() <= size(); ++i)
        if (EqualNoCase(data() + i, other.data(), other.size())) return true;
    return false;
}

bool String::EqualsNoCase(std::string_view other) const {
    return size() == other.size() && EqualNoCase(data(), other.data(), size());
}

bool String::HasPathSeparator() const { return find_first_of("\\/") != npos; }

bool String::ContainsWord(std::string_view word, const char* extra) const {
    if (word.empty()) return true;
    // A word ending in another character, such as "foo(", has no boundary to check, so any
    // occurrence counts.
    const bool endsInWordChar = IsWordChar(extra, word.back());
    // In "catalog cat" the "cat" at 0 is followed by 'a' and passed over; the one at 8 reaches the
    // end and counts. The search resumes right after the rejected occurrence.
    for (size_t at = find(word); at != npos; at = find(word, at + word.size())) {
        const size_t after = at + word.size();
        if (!endsInWordChar || after >= size() || !IsWordChar(extra, (*this)[after])) return true;
    }
    return false;
}

uint32_t String::CountWords() const {
    uint32_t count = 0;
    // Starting as if after a blank makes a word at the very beginning count; "  a b " gives 2.
    bool inSpace = true;
    for (char c : *this) {
        const bool space = IsCSpace(c);
        if (!space && inSpace) ++count;
        inSpace = space;
    }
    return count;
}

bool String::MatchesWildcard(const char* text) const { return WildcardMatch(c_str(), text, nullptr, eWildcardWhole); }

// ---- Replacement --------------------------------------------------------------------------------------

String& String::ReplaceAll(std::string_view find, std::string_view replacement) {
    if (find.empty()) return *this;
    // Resuming behind the inserted text keeps the replacement from being searched again, so "a" to
    // "aa" turns "aba" into "aabaa" and ends.
    for (size_t at = this->find(find); at != npos; at = this->find(find, at + replacement.size()))
        replace(at, find.size(), replacement);
    return *this;
}

String& String::ReplaceWord(std::string_view word, std::string_view replacement, const char* extra) {
    if (word.empty()) return *this;
    const bool endsInWordChar = IsWordChar(extra, word.back());
    size_t at = find(word);
    while (at != npos) {
        size_t after = at + word.size();
        if (endsInWordChar && after < size() && IsWordChar(extra, (*this)[after])) {
            // Part of a longer word: go on after it.
            while (after < size() && IsWordChar(extra, (*this)[after])) ++after;
            // Skips the whole rest of the longer word, unlike ContainsWord: "catcat" contains the
            // word "cat" there, but here it is left unchanged.
            at = find(word, after);
            continue;
        }
        replace(at, word.size(), replacement);
        at = find(word, at + replacement.size());
    }
    return *this;
}

// ---- CRC ----------------------------------------------------------------------------------------------

uint32_t String::Crc32(bool caseSensitive) const {
    if (empty()) return 0;
    if (caseSensitive) return CRC32(0, data(), static_cast<uint32_t>(size()));
    uint8_t chunk[256];
    uint32_t crc = 0;
    // Folds a copy piece by piece, as the String is const, and feeds each result into the next
    // call. 600 bytes go through as 256, 256 and 88.
    for (size_t at = 0; at < size(); at += sizeof(chunk)) {
        const size_t n = std::min(sizeof(chunk), size() - at);
        for (size_t i = 0; i < n; ++i) chunk[i] = kLowerCaseTable[static_cast<uint8_t>((*this)[at + i])];
        crc = CRC32(crc, chunk, static_cast<uint32_t>(n));
    }
    return crc;
}
