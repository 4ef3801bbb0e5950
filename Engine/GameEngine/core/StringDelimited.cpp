/*
 * Finds delimited tags in dialog text, then removes them, extracts their contents or reads a
 * number from them. FindDelimitedRanges does the scanning and yields inclusive first and last
 * indexes; the removal and extraction functions work from those ranges. GetTaggedInt sits on top:
 * it extracts the tags, splits each at its colon and parses the value of the one whose name
 * matches.
 */
#include "GameEngine/core/String.h"

#include "GameEngine/core/Console.h"

#include <algorithm>
#include <climits>

// Delimited parts of dialog text: "[pause:2]", "{aside}".

namespace {

// at must not exceed text.size(), or the subtraction wraps to a huge value.
bool MatchesNoCaseAt(std::string_view text, size_t at, std::string_view what) {
    if (text.size() - at < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (AsciiToLower(text[at + i]) != AsciiToLower(what[i])) return false;
    return true;
}

// atoi of the "C" locale, saturating instead of overflowing.
int ParseInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // At most one sign is taken, and the index moves past it only when it is there.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that "-2147483648" still reaches INT_MIN; the clamp at
        // the end brings a positive value back to INT_MAX. Capping at each digit also keeps the
        // 64-bit value from overflowing.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

constexpr const char* kDialogChannel = "Dialog System";

} // namespace

void String::FindDelimitedRanges(std::string_view text, std::vector<Range>& ranges, const char* open,
                                 const char* close) {
    ranges.clear();
    const std::string_view o = View(open), c = View(close);
    if (o.empty() || c.empty()) return;
    // Range ends are 32-bit.
    const size_t end = std::min<size_t>(text.size(), INT32_MAX);
    // While inside, a further open is plain text: "[a[b]c]" gives the range 0 to 4. A close with
    // no open before it is passed over, and an open that is never closed yields no range.
    bool inside = false;
    size_t start = 0;
    size_t i = 0;
    while (i < end) {
        // A delimiter's own bytes never start the other delimiter, so a range always holds both whole.
        if (!inside && MatchesNoCaseAt(text, i, o)) {
            start = i;
            inside = true;
            i += o.size();
        } else if (inside && MatchesNoCaseAt(text, i, c)) {
            // The index of the close's last byte, so "[pause:2]" gives 0 to 8.
            const size_t last = i + c.size() - 1;
            if (last > size_t(INT32_MAX)) break;
            // Capacity starts at 4 and then doubles.
            if (ranges.size() == ranges.capacity())
                ranges.reserve(ranges.capacity() + std::max<size_t>(4, ranges.capacity()));
            ranges.push_back(Range{int32_t(start), int32_t(last)});
            inside = false;
            i += c.size();
        } else {
            ++i;
        }
    }
}

String String::RemoveDelimitedRanges(std::string_view text, const char* open, const char* close) {
    if (!open || !close) return String(text);
    std::vector<Range> ranges;
    FindDelimitedRanges(text, ranges, open, close);
    return RemoveRanges(text, ranges);
}

String String::RemoveRanges(std::string_view text, const std::vector<Range>& ranges) {
    String out(text);
    // Ranges refer to the original text and must be ascending. For "a[b]c[d]e" with 1 to 3 and 5
    // to 7, the first erase removes 3 bytes, so the second range becomes 2 to 4 and "ace" remains.
    size_t erased = 0;
    for (const Range& r : ranges) {
        const int64_t from = int64_t(r.min) - int64_t(erased);
        const int64_t to = int64_t(r.max) - int64_t(erased);
        if (from < 0 || to < from || from >= int64_t(out.size())) continue;
        // max is inclusive, hence the + 1; a range running past the end is clipped to the text.
        const size_t count = std::min<size_t>(size_t(to - from + 1), out.size() - size_t(from));
        out.erase(size_t(from), count);
        erased += count;
    }
    return out;
}

void String::ExtractDelimited(std::string_view text, std::vector<String>& out, const char* open, const char* close,
                              std::vector<Range>* ranges) {
    // Cleared before text is read, so text must not view a String held in out. A ranges vector
    // passed in is refilled as well.
    out.clear();
    std::vector<Range> local;
    std::vector<Range>& found = ranges ? *ranges : local;
    FindDelimitedRanges(text, found, open, close);
    if (found.empty()) return;
    const int64_t openLen = int64_t(View(open).size()), closeLen = int64_t(View(close).size());
    out.reserve(found.size());
    for (const Range& r : found) {
        const int64_t from = int64_t(r.min) + openLen;
        // For "[pause:2]" this is 8 - 0 - 1 - 1 + 1 = 7, the length of "pause:2". An empty pair
        // "[]" gives 0 and adds an empty String.
        const int64_t count = int64_t(r.max) - int64_t(r.min) - openLen - closeLen + 1;
        if (count < 0 || from + count > int64_t(text.size())) continue;
        out.emplace_back(text.substr(size_t(from), size_t(count)));
    }
}

bool String::SplitAtColon(std::string_view text, String& left, String& right) {
    // The text may live in one of the outputs: build both before touching them.
    String l, r;
    const size_t colon = text.find(':');
    bool both = false;
    if (colon != std::string_view::npos) {
        if (colon > 0) l = String(text.substr(0, colon));
        if (colon + 1 < text.size()) r = String(text.substr(colon + 1));
        l.Trim();
        r.Trim();
        // Judged by the colon's position before trimming, so "a: " answers true with an empty
        // right part. Without a colon both outputs become empty.
        both = colon > 0 && colon + 1 < text.size();
    }
    left.swap(l);
    right.swap(r);
    return both;
}

String String::JoinWithColon(std::string_view left, std::string_view right) {
    String out;
    out.reserve(left.size() + 1 + right.size());
    out.append(left).append(1, ':').append(right);
    return out;
}

int String::GetTaggedInt(std::string_view text, const char* key, const char* open, const char* close) {
    if (!open || !close || !key || !*key) return -1;
    std::vector<String> tags;
    ExtractDelimited(text, tags, open, close);
    bool found = false;
    int number = -1;
    String name, value;
    for (const String& tag : tags) {
        // The result can be ignored: a tag without a colon leaves name empty, which never equals
        // the non-empty key.
        SplitAtColon(tag, name, value);
        if (!name.EqualsNoCase(key)) continue;
        if (found) {
            // text need not end in a 0, so the print is bounded by its length, and by 256 bytes
            // for long texts.
            ConsoleMessage(0, kDialogChannel, "The tag \"%s\" appears more than once in \"%.*s\"", key,
                           int(std::min<size_t>(text.size(), 256)), text.data());
            return -1;
        }
        const int parsed = ParseInt(value);
        // ParseInt also answers 0 for text without digits, so a zero is accepted only when spelled
        // exactly "0"; "00" is rejected. Trailing text after digits is tolerated: "2s" gives 2. A
        // tag holding -1 looks the same as an absent one.
        if (parsed == 0 && value != "0") {
            ConsoleMessage(0, kDialogChannel, "The tag \"%s\" has no number: \"%s\"", key, value.c_str());
            return -1;
        }
        found = true;
        number = parsed;
    }
    return number;
}
