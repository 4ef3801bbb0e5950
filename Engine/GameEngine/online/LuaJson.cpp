#include "GameEngine/online/LuaJson.h"

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>
#include <yajl/yajl_parse.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kSymbolPrefix[] = "#symbol:";
constexpr size_t kSymbolPrefixLength = sizeof(kSymbolPrefix) - 1;
// Keys of an array may differ from 1, 2, 3, ... by rounding only.
constexpr double kArrayKeyTolerance = 1.1920929e-7;

// The number of a JSON number's text, as strtod reads it.
double ParseNumber(const char* text, size_t size) {
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text, text + size, value);
    if (result.ec == std::errc() && result.ptr == text + size) return value;
    // Out of range: strtod's infinity or underflowed value.
    return std::strtod(std::string(text, size).c_str(), nullptr);
}

// The tables a writer has met, as one bit for each 16 bytes of address space in pages of 64 KB: two tables
// never lie closer than 16 bytes, and tables made one after another lie close together, so the bits of a
// walk's tables fill a few pages that stay in the cache (and the page of the last table is found at once).
// The tables met since a mark can be forgotten again, for a table first written as an array that turns out
// not to be one.
class PointerSet {
public:
    // False when the pointer was already in.
    bool Insert(const void* pointer) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
        const uintptr_t granule = address >> kGranuleShift;
        uint64_t& word = Page(address >> kPageShift)[(granule >> 6) & (kPageWords - 1)];
        const uint64_t bit = uint64_t(1) << (granule & 63);
        if (word & bit) return false;
        word |= bit;
        mInserted.push_back(pointer);
        return true;
    }

    size_t Mark() const { return mInserted.size(); }
    // Forgets the pointers inserted since the mark.
    void Rollback(size_t mark) {
        while (mInserted.size() > mark) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(mInserted.back());
            const uintptr_t granule = address >> kGranuleShift;
            Page(address >> kPageShift)[(granule >> 6) & (kPageWords - 1)] &= ~(uint64_t(1) << (granule & 63));
            mInserted.pop_back();
        }
    }

private:
    static constexpr int kGranuleShift = 4;
    static constexpr int kPageShift = 16;
    static constexpr size_t kPageWords = (size_t(1) << (kPageShift - kGranuleShift)) / 64;
    static constexpr size_t kNoPage = ~size_t(0);

    // The bits of the page, made empty when first asked for.
    uint64_t* Page(uintptr_t number) {
        if (number != mLastNumber || mLastPage == kNoPage) {
            mLastPage = FindPage(number);
            mLastNumber = number;
        }
        return mBits.data() + mLastPage * kPageWords;
    }
    size_t FindPage(uintptr_t number) {
        if ((mPageNumbers.size() + 1) * 2 > mSlots.size()) Grow();
        const size_t mask = mSlots.size() - 1;
        for (size_t i = Hash(number) & mask;; i = (i + 1) & mask) {
            if (mSlots[i] == kNoPage) {
                mSlots[i] = mPageNumbers.size();
                mPageNumbers.push_back(number);
                mBits.resize(mBits.size() + kPageWords, 0);
                return mSlots[i];
            }
            if (mPageNumbers[mSlots[i]] == number) return mSlots[i];
        }
    }
    static size_t Hash(uintptr_t number) { return static_cast<size_t>((uint64_t(number) * 0x9E3779B97F4A7C15ull) >> 32); }
    void Grow() {
        mSlots.assign(mSlots.empty() ? 16 : mSlots.size() * 2, kNoPage);
        const size_t mask = mSlots.size() - 1;
        for (size_t page = 0; page < mPageNumbers.size(); ++page) {
            size_t i = Hash(mPageNumbers[page]) & mask;
            while (mSlots[i] != kNoPage) i = (i + 1) & mask;
            mSlots[i] = page;
        }
    }

    std::vector<uint64_t> mBits;          // the pages' bits, one page after another
    std::vector<uintptr_t> mPageNumbers;  // each page's address divided by its span, in page order
    std::vector<size_t> mSlots;           // open addressing on the page number: the page's place, or kNoPage
    std::vector<const void*> mInserted;   // every pointer in, in the order they came
    uintptr_t mLastNumber = 0;
    size_t mLastPage = kNoPage;
};

// The digits of a whole number below 10^20, most significant first; answers the end.
char* AppendDigits(char* out, uint64_t digits) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = char('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

// "%.6g" of a magnitude in [1e-4, 1e6) that lies within far less than half a unit of its sixth significant
// digit from a decimal of at most six significant digits (1234.75, 0.1, 2/3 is not): that decimal's plain
// digits, which is what the format prints. Null for any other magnitude.
char* AppendShortDecimal(char* out, double magnitude) {
    static constexpr double kScales[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (!(magnitude >= 1e-4 && magnitude < 1e6)) return nullptr;
    for (int decimals = 1; decimals <= 9; ++decimals) {
        const double scaled = magnitude * kScales[decimals - 1];
        if (scaled >= 1e6) return nullptr; // a seventh significant digit
        const double whole = std::nearbyint(scaled);
        // Half a unit of the sixth digit is at least 5e-7 of the scaled value's units; the product's own
        // rounding stays below 1.2e-10 of them.
        if (std::fabs(scaled - whole) > 1e-7) continue;
        uint64_t digits = static_cast<uint64_t>(whole);
        int places = decimals;
        while (places > 0 && digits % 10 == 0) {
            digits /= 10;
            --places;
        }
        if (places == 0) return AppendDigits(out, digits);
        char text[20];
        const int length = int(AppendDigits(text, digits) - text);
        if (length <= places) {
            *out++ = '0';
            *out++ = '.';
            for (int zeros = places - length; zeros > 0; --zeros) *out++ = '0';
            std::memcpy(out, text, size_t(length));
            return out + length;
        }
        std::memcpy(out, text, size_t(length - places));
        out += length - places;
        *out++ = '.';
        std::memcpy(out, text + length - places, size_t(places));
        return out + places;
    }
    return nullptr;
}

// The bytes a string holds escaped: the control characters, the quote and the backslash.
constexpr std::array<bool, 256> kEscapedBytes = [] {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 0x20; ++c) bytes[size_t(c)] = true;
    bytes['"'] = true;
    bytes['\\'] = true;
    return bytes;
}();

// Compact JSON written straight into the text, as yajl's generator writes it without beautifying: strings
// escaped as it escapes them (quote, backslash, the named control characters, others below 0x20 as \u00XX;
// every other byte, '/' too, as it is). Bytes gather in a small block of its own and join the text a block
// at a time: most pieces are a byte or a few, and the text's own appends are calls that check its room.
class JsonText {
public:
    String& Text() {
        Flush();
        return mText;
    }
    size_t Size() const { return mText.size() + mUsed; }
    // Drops what was written after the first size bytes.
    void Truncate(size_t size) {
        if (size >= mText.size()) {
            mUsed = size - mText.size();
        } else {
            mText.resize(size);
            mUsed = 0;
        }
    }

    void Null() { Append("null", 4); }
    void Bool(bool value) {
        if (value) Append("true", 4);
        else Append("false", 5);
    }
    [[gnu::always_inline]] void Char(char c) {
        if (mUsed == kBlockSize) Flush();
        mBlock[mUsed++] = c;
    }
    [[gnu::always_inline]] void Append(const char* text, size_t length) {
        if (length > kBlockSize - mUsed) {
            Flush();
            if (length >= kBlockSize) {
                mText.append(text, length);
                return;
            }
        }
        std::memcpy(mBlock + mUsed, text, length);
        mUsed += length;
    }
    // Copied and escaped into the block a piece at a time, each piece with room for its every byte escaped.
    void Quoted(const char* text, size_t length) {
        // A text of a piece at most, the common one, goes in with its quotes at one check of the room.
        if (length <= kQuotedPiece) {
            if (length * 6 + 2 > kBlockSize - mUsed) Flush();
            char* out = mBlock + mUsed;
            *out++ = '"';
            out = Escaped(out, text, length);
            *out++ = '"';
            mUsed = size_t(out - mBlock);
            return;
        }
        Char('"');
        while (length > 0) {
            const size_t piece = length < kQuotedPiece ? length : kQuotedPiece;
            if (piece * 6 > kBlockSize - mUsed) Flush();
            mUsed = size_t(Escaped(mBlock + mUsed, text, piece) - mBlock);
            text += piece;
            length -= piece;
        }
        Char('"');
    }

private:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kQuotedPiece = 256;

    void Flush() {
        mText.append(mBlock, mUsed);
        mUsed = 0;
    }
    // Room for six bytes a byte.
    static char* Escaped(char* out, const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (!kEscapedBytes[c]) *out++ = char(c);
            else out = WriteEscape(out, c);
        }
        return out;
    }
    // At most six bytes.
    static char* WriteEscape(char* out, unsigned char c) {
        char named = 0;
        switch (c) {
        case '"': named = '"'; break;
        case '\\': named = '\\'; break;
        case '\b': named = 'b'; break;
        case '\f': named = 'f'; break;
        case '\n': named = 'n'; break;
        case '\r': named = 'r'; break;
        case '\t': named = 't'; break;
        default: {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            std::memcpy(out, unicode, 6);
            return out + 6;
        }
        }
        out[0] = '\\';
        out[1] = named;
        return out + 2;
    }

    String mText;
    size_t mUsed = 0;
    char mBlock[kBlockSize];
};

// Writes "%g"-style text of a number that the generator would write, the whole numbers below the format's
// exponent threshold as their digits at once (what the format gives them), "%g"'s short decimals likewise,
// the rest through to_chars.
template <int Precision>
void AppendNumberText(JsonText& out, double value) {
    constexpr double kPlainLimit = Precision == 6 ? 1e6 : 1e14;
    static_assert(Precision == 6 || Precision == 14);
    char text[32];
    char* end = nullptr;
    const double magnitude = std::fabs(value);
    const bool negative = std::signbit(value);
    char* const digits = text + (negative ? 1 : 0);
    if (magnitude < kPlainLimit && value == std::trunc(value) && !(value == 0.0 && std::signbit(value))) {
        end = AppendDigits(digits, static_cast<uint64_t>(magnitude));
    } else if constexpr (Precision == 6) {
        end = AppendShortDecimal(digits, magnitude);
    }
    if (end) {
        if (negative) text[0] = '-';
    } else {
        end = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, Precision).ptr;
    }
    out.Append(text, static_cast<size_t>(end - text));
}

class LuaJsonWriter {
public:
    String ToJson(lua_State* L, int index) {
        index = lua_absindex(L, index);
        const int top = lua_gettop(L);
        // The script-object key, pushed once for every table the value holds.
        if (lua_checkstack(L, 1)) {
            ScriptManager::PushScriptObjectKey(L);
            mScriptObjectKey = lua_gettop(L);
            if (lua_type(L, mScriptObjectKey) == LUA_TSTRING)
                mScriptObjectKeyText = lua_tolstring(L, mScriptObjectKey, &mScriptObjectKeyLength);
        }
        WriteValue(L, index, 0);
        lua_settop(L, top);
        return std::move(mOut.Text());
    }

private:
    void WriteText(const char* text, size_t length) { mOut.Quoted(text, length); }

    void WriteNumber(double value) {
        if (!std::isfinite(value)) {
            mOut.Null();
            return;
        }
        // The text of "%g" in the C locale.
        AppendNumberText<6>(mOut, value);
    }

    void WriteValue(lua_State* L, int index, int32_t depth) {
        switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: mOut.Bool(lua_toboolean(L, index) != 0); return;
        case LUA_TNUMBER: WriteNumber(lua_tonumber(L, index)); return;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            WriteText(text, length);
            return;
        }
        case LUA_TTABLE: WriteTable(L, index, depth); return;
        case LUA_TUSERDATA:
            if (ScriptManager::IsSymbolArgument(L, index)) {
                char text[kSymbolPrefixLength + 17];
                const int length = std::snprintf(text, sizeof(text), "%s%016llX", kSymbolPrefix,
                                                 static_cast<unsigned long long>(
                                                     ScriptManager::GetSymbolArgument(L, index).GetCRC()));
                WriteText(text, static_cast<size_t>(length));
                return;
            }
            break;
        default: break;
        }
        mOut.Null();
    }

    // Whether the key under the value on top of the stack is the array place expected, to within rounding.
    // A text key counts when Lua reads it as a number; a text without a decimal digit never reads as one
    // (infinities and NaN are refused for their 'n'), so it is refused without the conversion.
    static bool IsArrayKey(lua_State* L, double expected) {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -2, &length);
            size_t i = 0;
            while (i < length && (text[i] < '0' || text[i] > '9')) ++i;
            if (i == length) return false;
        } else if (keyType != LUA_TNUMBER) {
            return false;
        }
        int isNumber = 0;
        const double key = lua_tonumberx(L, -2, &isNumber);
        return isNumber && std::fabs(key - expected) <= kArrayKeyTolerance;
    }

    void WriteScriptObject(lua_State* L, int index) {
        const Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, index, true);
        if (!object) {
            mOut.Null();
            return;
        }
        const std::string text = "#scriptObject:" + std::to_string(object->GetKind());
        WriteText(text.data(), text.size());
    }

    // Whether the table's own script-object field holds a userdata (its metatable not asked).
    bool HasRawScriptObjectField(lua_State* L, int index) {
        lua_pushvalue(L, mScriptObjectKey);
        lua_rawget(L, index);
        const bool isUserdata = lua_isuserdata(L, -1);
        lua_pop(L, 1);
        return isUserdata;
    }

    bool IsScriptObjectKey(const char* text, size_t length) const {
        return length == mScriptObjectKeyLength &&
               (text == mScriptObjectKeyText || std::memcmp(text, mScriptObjectKeyText, length) == 0);
    }

    // Before a metatable's code runs, the open tables not yet asked are asked, outermost first: a script
    // object among them is written as one and nothing inside it may run code. False when one is: the walk
    // then unwinds to it.
    bool SettleOpenTables(lua_State* L) {
        for (int32_t i = 0; i < mOpenCount; ++i) {
            OpenTable& open = mOpen[i];
            if (open.mSettled) continue;
            if (HasRawScriptObjectField(L, open.mIndex)) {
                mUnwindTo = i;
                return false;
            }
            open.mSettled = true;
        }
        return true;
    }

    // Closes the innermost open table; when the walk unwinds to it, or it proved a script object, what was
    // written of it is taken back and it is written as the script object.
    void CloseTable(lua_State* L, bool scriptObject) {
        const OpenTable& open = mOpen[--mOpenCount];
        if (mUnwindTo == mOpenCount) {
            mUnwindTo = kNotUnwinding;
            scriptObject = true;
        }
        if (!scriptObject) return;
        mOut.Truncate(open.mTextMark);
        mVisited.Rollback(open.mVisitedMark);
        lua_settop(L, open.mTop);
        WriteScriptObject(L, open.mIndex);
    }

    void WriteTable(lua_State* L, int index, int32_t depth) {
        if (!lua_checkstack(L, 4)) {
            mOut.Null();
            return;
        }
        // Whether the table is a script object. One with a metatable is asked now (through its metamethods
        // when its own field is empty). One without is asked by its walk, which meets the field among its
        // entries: reading the field up front would cost a look-up in its members for every table.
        bool settled = true;
        if (mScriptObjectKeyText == nullptr) {
            if (ScriptManager::IsScriptObjectTable(L, index, mScriptObjectKey)) {
                WriteScriptObject(L, index);
                return;
            }
        } else if (lua_getmetatable(L, index)) {
            lua_pop(L, 1);
            lua_pushvalue(L, mScriptObjectKey);
            lua_rawget(L, index);
            const int fieldType = lua_type(L, -1);
            lua_pop(L, 1);
            bool scriptObject = fieldType == LUA_TUSERDATA || fieldType == LUA_TLIGHTUSERDATA;
            if (fieldType == LUA_TNIL) {
                if (!SettleOpenTables(L)) return; // unwinding: nothing written here stays
                scriptObject = ScriptManager::IsScriptObjectTable(L, index, mScriptObjectKey);
            }
            if (scriptObject) {
                WriteScriptObject(L, index);
                return;
            }
        } else {
            settled = false;
        }
        const size_t textMark = mOut.Size();
        const size_t visitedMark = mVisited.Mark();
        // Deeper than the limit, or already written (a cycle or a shared table): null.
        if (depth >= kLuaJsonWriteDepth || !mVisited.Insert(lua_topointer(L, index))) {
            if (!settled && HasRawScriptObjectField(L, index)) WriteScriptObject(L, index);
            else mOut.Null();
            return;
        }
        mOpen[mOpenCount++] = {index, lua_gettop(L), textMark, visitedMark, settled};
        // The table is an array when its keys, in the order lua_next visits them, are 1, 2, 3, ... (none
        // makes an empty one). Its elements are written as the keys are checked, in that one walk; a key out
        // of step takes back what was written (text and tables met) and writes the table as an object.
        lua_pushnil(L);
        if (lua_next(L, index) == 0) {
            mOut.Append("[]", 2);
            CloseTable(L, false);
            return;
        }
        // Each entry's value sits here, its key under it.
        const int value = lua_gettop(L);
        if (IsArrayKey(L, 1.0)) {
            const size_t arrayVisitedMark = mVisited.Mark();
            mOut.Char('[');
            double expected = 1.0;
            for (;;) {
                WriteValue(L, value, depth + 1);
                if (mUnwindTo != kNotUnwinding) {
                    CloseTable(L, false);
                    return;
                }
                lua_pop(L, 1);
                if (lua_next(L, index) == 0) {
                    mOut.Char(']');
                    CloseTable(L, false);
                    return;
                }
                expected += 1.0;
                if (!IsArrayKey(L, expected)) break;
                mOut.Char(',');
            }
            mOut.Truncate(textMark);
            mVisited.Rollback(arrayVisitedMark);
            lua_pop(L, 2);
            lua_pushnil(L);
            lua_next(L, index);
        }
        // An object, from its first entry (on the stack).
        bool first = true;
        mOut.Char('{');
        do {
            const int keyType = lua_type(L, -2);
            if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
                if (!first) mOut.Char(',');
                first = false;
                if (keyType == LUA_TSTRING) {
                    size_t length = 0;
                    const char* text = lua_tolstring(L, -2, &length);
                    if (!mOpen[mOpenCount - 1].mSettled && IsScriptObjectKey(text, length) &&
                        lua_isuserdata(L, value)) {
                        CloseTable(L, true);
                        return;
                    }
                    WriteText(text, length);
                } else {
                    // Read as a copy: converting the key in place would upset lua_next.
                    // The text of "%.14g" in the C locale.
                    mOut.Char('"');
                    AppendNumberText<14>(mOut, lua_tonumber(L, -2));
                    mOut.Char('"');
                }
                mOut.Char(':');
                WriteValue(L, value, depth + 1);
                if (mUnwindTo != kNotUnwinding) {
                    CloseTable(L, false);
                    return;
                }
            }
            lua_pop(L, 1);
        } while (lua_next(L, index) != 0);
        mOut.Char('}');
        CloseTable(L, false);
    }

    // A table being walked.
    struct OpenTable {
        int mIndex;  // stack index of the table
        int mTop;    // the stack's top before its walk
        size_t mTextMark;
        size_t mVisitedMark;
        bool mSettled; // known whether it is a script object
    };
    static constexpr int32_t kNotUnwinding = -1;

    JsonText mOut;
    PointerSet mVisited;
    int mScriptObjectKey = 0; // stack index of the script-object key; 0 pushes it for each table
    const char* mScriptObjectKeyText = nullptr;
    size_t mScriptObjectKeyLength = 0;
    OpenTable mOpen[kLuaJsonWriteDepth];
    int32_t mOpenCount = 0;
    int32_t mUnwindTo = kNotUnwinding; // the open table the walk unwinds to
};

// Builds the Lua value as yajl reports the parts of the text. Each container under construction sits on
// the Lua stack (an object's pending key above it); a value is stored into it as soon as it is complete.
class LuaJsonReader {
public:
    explicit LuaJsonReader(lua_State* L) : mL(L) {}

    bool Parse(const char* text, size_t size, String& error) {
        static const yajl_callbacks kCallbacks = {
            &OnNull, &OnBoolean, nullptr, nullptr, &OnNumber, &OnString, &OnStartMap,
            &OnMapKey, &OnEnd,    &OnStartArray, &OnEnd,
        };
        const int base = lua_gettop(mL);
        yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, this);
        if (parser == nullptr) {
            error = "out of memory";
            return false;
        }
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_config(parser, yajl_allow_trailing_garbage, 1);
        mContainers.clear();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        yajl_status status = yajl_parse(parser, bytes, size);
        if (status == yajl_status_ok) status = yajl_complete_parse(parser);
        bool parsed = status == yajl_status_ok && lua_gettop(mL) == base + 1;
        if (!parsed) {
            if (!mError.empty()) {
                error = mError;
            } else if (status != yajl_status_ok) {
                unsigned char* message = yajl_get_error(parser, 1, bytes, size);
                error = message != nullptr ? reinterpret_cast<const char*>(message) : "parse error";
                if (message != nullptr) yajl_free_error(parser, message);
            } else {
                error = "no value";
            }
            lua_settop(mL, base);
        }
        yajl_free(parser);
        return parsed;
    }

private:
    // An open array or object. An array's elements go to 1, 2, 3, ... in the order they come; a null takes
    // no index, so the next value fills its place.
    struct Container {
        bool mArray;
        int32_t mLength;
    };

    static LuaJsonReader& Of(void* context) { return *static_cast<LuaJsonReader*>(context); }

    // Room on the Lua stack for a key, a value and the table under them; false cancels the parse.
    bool Reserve() {
        if (lua_checkstack(mL, 4)) return true;
        mError = "too many values for the script stack";
        return false;
    }
    // Stores the value on top of the stack into the open container, if any (the document's value stays).
    // Stored raw: the tables are new and have no metatable.
    void Store(bool nil) {
        if (mContainers.empty()) return;
        Container& container = mContainers.back();
        if (!container.mArray) {
            lua_rawset(mL, -3);
        } else if (nil) {
            lua_rawseti(mL, -2, container.mLength + 1);
        } else {
            lua_rawseti(mL, -2, ++container.mLength);
        }
    }

    static int OnNull(void* context) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        lua_pushnil(reader.mL);
        reader.Store(true);
        return 1;
    }
    static int OnBoolean(void* context, int value) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        lua_pushboolean(reader.mL, value);
        reader.Store(false);
        return 1;
    }
    static int OnNumber(void* context, const char* text, size_t size) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        lua_pushnumber(reader.mL, ParseNumber(text, size));
        reader.Store(false);
        return 1;
    }
    static int OnString(void* context, const unsigned char* bytes, size_t size) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        const char* text = reinterpret_cast<const char*>(bytes);
        uint64_t crc = 0;
        if (size >= kSymbolPrefixLength && std::memcmp(text, kSymbolPrefix, kSymbolPrefixLength) == 0 &&
            ParseIntegerInRadix(text + kSymbolPrefixLength, size - kSymbolPrefixLength, 16, crc)) {
            ScriptManager::PushSymbol(reader.mL, Symbol(crc));
        } else {
            lua_pushlstring(reader.mL, text, size);
        }
        reader.Store(false);
        return 1;
    }
    int StartContainer(bool array) {
        if (mContainers.size() >= size_t(kLuaJsonReadDepth)) {
            mError = "nested deeper than " + std::to_string(kLuaJsonReadDepth);
            return 0;
        }
        if (!Reserve()) return 0;
        // An array takes the length of the last array closed at its depth as room in advance: its elements
        // end up in the table's array part all the same. An object grows from nothing, so its members are
        // placed (and later visited) as they always were.
        const size_t depth = mContainers.size();
        if (mArrayHints.size() <= depth) mArrayHints.resize(depth + 1, 0);
        lua_createtable(mL, array ? mArrayHints[depth] : 0, 0);
        mContainers.push_back({array, 0});
        return 1;
    }
    static int OnStartMap(void* context) { return Of(context).StartContainer(false); }
    static int OnStartArray(void* context) { return Of(context).StartContainer(true); }
    static int OnMapKey(void* context, const unsigned char* bytes, size_t size) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        const char* text = reinterpret_cast<const char*>(bytes);
        uint64_t number = 0;
        if (ParseIntegerInRadix(text, size, 10, number)) {
            lua_pushnumber(reader.mL, static_cast<lua_Number>(static_cast<int32_t>(static_cast<uint32_t>(number))));
        } else {
            lua_pushlstring(reader.mL, text, size);
        }
        return 1;
    }
    static int OnEnd(void* context) {
        LuaJsonReader& reader = Of(context);
        const Container& closed = reader.mContainers.back();
        if (closed.mArray) reader.mArrayHints[reader.mContainers.size() - 1] = closed.mLength;
        reader.mContainers.pop_back();
        reader.Store(false);
        return 1;
    }

    lua_State* mL;
    std::vector<Container> mContainers;
    std::vector<int32_t> mArrayHints;
    std::string mError;
};

} // namespace

String HttpToJson(lua_State* L, int index) {
    LuaJsonWriter writer;
    return writer.ToJson(L, index);
}

bool HttpParseJson(lua_State* L, const char* text, size_t size, String& error) {
    LuaJsonReader reader(L);
    return reader.Parse(text, size, error);
}

bool ParseIntegerInRadix(const char* text, size_t size, uint32_t radix, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'Z') digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z') digit = static_cast<uint32_t>(c - 'a' + 10);
        else return false;
        if (digit >= radix) return false;
        value = value * radix + digit;
    }
    return true;
}
