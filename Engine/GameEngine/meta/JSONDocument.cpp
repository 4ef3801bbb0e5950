#include "GameEngine/meta/JSONDocument.h"

#include "GameEngine/core/CLocaleScope.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

namespace {

// yajl's memory comes from the engine heap, 16-byte aligned.
void* YajlMalloc(void*, size_t size) {
    return size <= UINT32_MAX ? EngineHeap::Alloc(static_cast<uint32_t>(size), 16) : nullptr;
}
void* YajlRealloc(void*, void* block, size_t size) {
    if (size > UINT32_MAX) return nullptr;
    // The engine heap keeps the block's alignment and copies up to the smaller size.
    return block ? EngineHeap::Realloc(block, static_cast<uint32_t>(size))
                 : EngineHeap::Alloc(static_cast<uint32_t>(size), 16);
}
void YajlFree(void*, void* block) { EngineHeap::Free(block); }

yajl_alloc_funcs gYajlAlloc = {&YajlMalloc, &YajlRealloc, &YajlFree, nullptr};

} // namespace

// ---- Keys -------------------------------------------------------------------------------------------------

namespace {

// The element keys of the first anonymous children, which every array and most objects use.
constexpr int64_t kCachedElementKeys = kJSONCachedElementKeys;

// The Symbol CRC (CRC-64/ECMA-182 from 0, see Crc.h) of the decimal text of k, at compile time: digits
// have no case to fold.
constexpr uint64_t DecimalTextCrc(int64_t k) {
    char digits[24] = {};
    int length = 0;
    for (int64_t rest = k; rest != 0 || length == 0; rest /= 10) digits[length++] = char('0' + rest % 10);
    uint64_t crc = 0;
    for (int i = length - 1; i >= 0; --i) {
        crc ^= uint64_t(uint8_t(digits[i])) << 56;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

struct ElementKeyTable {
    uint64_t mCrc[kCachedElementKeys + 1] = {};
    // The same CRCs as a set, open addressing over four times as many slots (a miss mostly takes one look);
    // 0 marks a free slot (the CRC of a text shorter than 8 bytes is never 0).
    static constexpr uint32_t kSlots = 1024;
    uint64_t mSet[kSlots] = {};

    static constexpr uint32_t SlotOf(uint64_t crc) {
        return static_cast<uint32_t>((crc * 0x9E3779B97F4A7C15ull) >> 54);
    }

    constexpr ElementKeyTable() {
        static_assert(kSlots == 1u << (64 - 54) && kSlots >= 4 * kCachedElementKeys);
        for (int64_t k = 0; k <= kCachedElementKeys; ++k) {
            mCrc[k] = DecimalTextCrc(k);
            uint32_t slot = SlotOf(mCrc[k]);
            while (mSet[slot] != 0) slot = (slot + 1) & (kSlots - 1);
            mSet[slot] = mCrc[k];
        }
    }
    constexpr bool Contains(uint64_t crc) const {
        for (uint32_t slot = SlotOf(crc);; slot = (slot + 1) & (kSlots - 1)) {
            if (mSet[slot] == crc) return crc != 0;
            if (mSet[slot] == 0) return false;
        }
    }
};

// Made by the compiler: no guard to test on every look-up.
constexpr ElementKeyTable kElementKeys;

} // namespace

void JSONKey::SetText(const char* text, uint32_t length) {
    if (length == 0) {
        Clear();
        return;
    }
    mForm = eText;
    mpText = text;
    mLength = length;
}

namespace {

// Eight decimal digits, the first one most significant; false when any byte is not a digit. The bytes are
// checked and combined a word at a time: keys are long digit runs, and every key of a document is read.
bool ParseEightDigits(const char* text, uint64_t& value) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    if ((word & kHigh) != kZeros || ((word + 0x0606060606060606ull) & kHigh) != kZeros) return false;
    word -= kZeros;
    word = word * 10 + (word >> 8); // pairs of digits
    word = (((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
           32;
    value = word;
    return true;
}

// The same for four digits.
bool ParseFourDigits(const char* text, uint64_t& value) {
    uint32_t word;
    std::memcpy(&word, text, 4);
    if ((word & 0xF0F0F0F0u) != 0x30303030u || ((word + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u) return false;
    word -= 0x30303030u;
    word = word * 10 + (word >> 8); // pairs of digits
    value = (word & 0xFF) * 100 + ((word >> 16) & 0xFF);
    return true;
}

} // namespace

bool JSONKey::ParseNumber(const char* text, size_t length, uint64_t& number) {
    if (length == 0 || length > 20 || (text[0] == '0' && length > 1)) return false;
    uint64_t value = 0;
    size_t i = 0;
    // Sixteen digits in two words, four more in one, then one at a time: nineteen digits always fit, a
    // twentieth may not.
    for (; i < 16 && length - i >= 8; i += 8) {
        uint64_t eight = 0;
        if (!ParseEightDigits(text + i, eight)) return false;
        value = value * 100000000u + eight;
    }
    if (length - i >= 4) {
        uint64_t four = 0;
        if (!ParseFourDigits(text + i, four)) return false;
        if (__builtin_mul_overflow(value, 10000u, &value) || __builtin_add_overflow(value, four, &value))
            return false;
        i += 4;
    }
    for (; i < length; ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned('0');
        if (digit > 9) return false;
        if (i < 19) {
            value = value * 10 + digit;
        } else if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, digit, &value)) {
            return false;
        }
    }
    number = value;
    return true;
}

bool JSONKey::Equals(const char* text, uint32_t length) const {
    uint64_t number = 0;
    if (ParseNumber(text, length, number)) return mForm == eNumber && mNumber == number;
    if (length == 0) return mForm == eEmpty;
    return mForm == eText && mLength == length && std::memcmp(mpText, text, length) == 0;
}

uint32_t JSONKey::GetText(char (&buffer)[kNumberTextSize], const char*& text) const {
    switch (mForm) {
        case eNumber:
            text = buffer;
            return JSONSymbolKey(mNumber, buffer);
        case eText:
            text = mpText;
            return mLength;
        default:
            buffer[0] = 0;
            text = buffer;
            return 0;
    }
}

uint32_t JSONSymbolKey(uint64_t crc, char* out) {
    auto result = std::to_chars(out, out + 20, crc);
    *result.ptr = 0;
    return static_cast<uint32_t>(result.ptr - out);
}

uint64_t JSONElementCrc(int64_t k) {
    if (k >= 0 && k <= kCachedElementKeys) return kElementKeys.mCrc[k];
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), k);
    // Digits and '-' have no case to fold: the plain CRC of the counted text is the Symbol's.
    return CRC64(0, digits, static_cast<uint64_t>(result.ptr - digits));
}

uint32_t JSONElementKey(int64_t k, char* out) { return JSONSymbolKey(JSONElementCrc(k), out); }

bool JSONIsCachedElementCrc(uint64_t crc) { return kElementKeys.Contains(crc); }

// ---- Values -----------------------------------------------------------------------------------------------

void JSONValue::Reset() {
    if (mbOwned) EngineHeap::Free(const_cast<char*>(mpText));
    mbOwned = false;
    mLength = 0;
    mKind = eJSONValue_Raw;
    mUInt = 0;
}

// ---- Arena ------------------------------------------------------------------------------------------------

void JSONArena::Release() {
    while (Block* block = mpBlocks) {
        mpBlocks = block->mpNext;
        if (block->mbPooled)
            MemoryStreamPagePool::Return(block);
        else
            EngineHeap::Free(block);
    }
    mpCursor = mpEnd = nullptr;
    mNextBlockSize = kFirstBlockSize;
    mpFreeNodes = mpFreeValues = nullptr;
}

void* JSONArena::TakeFromNewBlock(size_t size) {
    constexpr size_t kHeader = RecordSize(sizeof(Block));
    constexpr uint32_t kPageSize = MemoryStreamPagePool::kPageSize;
    if (size > kPageSize - kHeader) return nullptr; // records and texts of one document value only
    Block* block;
    uint32_t blockSize = mNextBlockSize;
    if (blockSize >= kPageSize) {
        blockSize = kPageSize;
        block = static_cast<Block*>(MemoryStreamPagePool::Take());
        if (block) block->mbPooled = true;
    } else {
        while (blockSize - kHeader < size) blockSize *= 2;
        block = static_cast<Block*>(EngineHeap::Alloc(blockSize, 16));
        if (block) block->mbPooled = false;
    }
    if (!block) return nullptr;
    block->mpNext = mpBlocks;
    mpBlocks = block;
    char* record = reinterpret_cast<char*>(block) + kHeader;
    mpCursor = record + size;
    mpEnd = reinterpret_cast<char*>(block) + blockSize;
    mNextBlockSize = std::min<uint32_t>(blockSize * 2, kPageSize);
    return record;
}

void JSONArena::FreeNode(JSONNode* node) {
    if (node) mpFreeNodes = new (node) FreeRecord{mpFreeNodes};
}

void JSONArena::FreeValue(JSONValue* value) {
    if (value) mpFreeValues = new (value) FreeRecord{mpFreeValues};
}

const char* JSONArena::CopyText(const char* text, size_t length) {
    if (length == 0) return "";
    if (length > SIZE_MAX - kGrain) return nullptr;
    char* copy = static_cast<char*>(Take(RecordSize(length)));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

// ---- Nodes ------------------------------------------------------------------------------------------------

JSONNode* JSONNode::FindChild(const JSONKey& key) const {
    for (JSONNode* child = mpFirstChild; child; child = child->mpNext)
        if (child->mKey.Equals(key)) return child;
    return nullptr;
}

JSONNode* JSONNode::FindChild(const char* key, uint32_t keyLength) const {
    for (JSONNode* child = mpFirstChild; child; child = child->mpNext)
        if (child->mKey.Equals(key, keyLength)) return child;
    return nullptr;
}

JSONNode* JSONDocument::NewChild(JSONNode* parent, const JSONKey& key, int32_t index) {
    if (parent->mChildCount == INT32_MAX) return nullptr;
    JSONNode* child = mArena.NewNode();
    if (!child) return nullptr;
    child->mKey = key;
    child->mIndex = index;
    child->mpParent = parent;
    if (!parent->mbElementKeyedChild && key.IsNumber() && JSONIsCachedElementCrc(key.Number()))
        parent->mbElementKeyedChild = true;
    if (parent->mbInsertAtEnd) {
        if (parent->mpLastChild)
            parent->mpLastChild->mpNext = child;
        else
            parent->mpFirstChild = child;
        parent->mpLastChild = child;
    } else {
        child->mpNext = parent->mpFirstChild;
        if (!parent->mpFirstChild) parent->mpLastChild = child;
        parent->mpFirstChild = child;
    }
    ++parent->mChildCount;
    return child;
}

void JSONDocument::RemoveChild(JSONNode* parent, JSONNode* child) {
    if (!child || child->mpParent != parent) return;
    JSONNode* previous = nullptr;
    if (parent->mpFirstChild == child && !child->mpFirstChild && !child->mpFirstValue && !mbOwnedValues) {
        // What a reader leaves most: the first child, read whole.
        parent->mpFirstChild = child->mpNext;
        if (parent->mpLastChild == child) parent->mpLastChild = nullptr;
        --parent->mChildCount;
        mArena.FreeNode(child);
        return;
    }
    if (parent->mpFirstChild != child) {
        previous = parent->mpFirstChild;
        while (previous && previous->mpNext != child) previous = previous->mpNext;
        if (!previous) return;
    }
    if (previous)
        previous->mpNext = child->mpNext;
    else
        parent->mpFirstChild = child->mpNext;
    if (parent->mpLastChild == child) parent->mpLastChild = previous;
    --parent->mChildCount;
    child->mpNext = child->mpParent = nullptr;
    if (mbOwnedValues) ReleaseOwned(child);
    // A node read whole is a leaf by now and serves the next one; what a reader left unread stays in the
    // arena until the document goes.
    if (!child->mpFirstChild) {
        while (JSONValue* value = child->mpFirstValue) {
            child->mpFirstValue = value->mpNext;
            mArena.FreeValue(value);
        }
        mArena.FreeNode(child);
    }
}

JSONValue* JSONDocument::AppendValue(JSONNode* node) {
    if (node->mValueCount == INT32_MAX) return nullptr;
    JSONValue* value = mArena.NewValue();
    if (!value) return nullptr;
    if (node->mpLastValue)
        node->mpLastValue->mpNext = value;
    else
        node->mpFirstValue = value;
    node->mpLastValue = value;
    ++node->mValueCount;
    return value;
}

void JSONDocument::RemoveValue(JSONNode* node, JSONValue* value) {
    if (!value) return;
    // Readers take the first value; any other is found from there.
    JSONValue* previous = nullptr;
    if (node->mpFirstValue != value) {
        previous = node->mpFirstValue;
        while (previous && previous->mpNext != value) previous = previous->mpNext;
        if (!previous) return;
    }
    if (previous)
        previous->mpNext = value->mpNext;
    else
        node->mpFirstValue = value->mpNext;
    if (node->mpLastValue == value) node->mpLastValue = previous;
    --node->mValueCount;
    if (value->mbOwned) value->Reset();
    mArena.FreeValue(value);
}

bool JSONDocument::SetOwnedText(JSONValue* value, const char* text, size_t length) {
    value->Reset();
    if (length > UINT32_MAX - 1) return false;
    char* copy = static_cast<char*>(EngineHeap::Alloc(static_cast<uint32_t>(length ? length : 1), 1));
    if (!copy) return false;
    if (length) std::memcpy(copy, text, length);
    value->mpText = copy;
    value->mLength = static_cast<uint32_t>(length);
    value->mKind = eJSONValue_String;
    value->mbOwned = true;
    mbOwnedValues = true;
    return true;
}

void JSONDocument::SetOwnedBytes(JSONValue* value, uint8_t* bytes, uint32_t count) {
    value->Reset();
    value->mpRawBytes = bytes;
    value->mLength = bytes ? count : 0;
    value->mKind = eJSONValue_Raw;
    value->mbOwned = bytes != nullptr;
    if (bytes) mbOwnedValues = true;
}

void JSONDocument::ReleaseOwned(JSONNode* top) {
    // Depth first without recursion: values of each node, then its children, then its next sibling below
    // the top.
    JSONNode* node = top;
    while (node) {
        for (JSONValue* value = node->mpFirstValue; value; value = value->mpNext) value->Reset();
        if (node->mpFirstChild) {
            node = node->mpFirstChild;
            continue;
        }
        while (node != top && !node->mpNext) node = node->mpParent;
        node = node == top ? nullptr : node->mpNext;
    }
}

// ---- Document ---------------------------------------------------------------------------------------------

JSONDocument::JSONDocument(int32_t mode) : mMode(mode) {}

JSONDocument::~JSONDocument() {
    if (mbOwnedValues) ReleaseOwned(&mRoot);
}

void JSONDocument::ClearTree() {
    if (mbOwnedValues) ReleaseOwned(&mRoot);
    mbOwnedValues = false;
    mArena.Release();
    JSONNode& root = mRoot;
    root.mpFirstChild = root.mpLastChild = nullptr;
    root.mpFirstValue = root.mpLastValue = nullptr;
    root.mChildCount = root.mValueCount = 0;
    root.mbArray = false;
    root.mbStreamData = false;
    root.mOpenCount = 0;
    root.mAnonCounter = 0;
    root.mbInsertAtEnd = true;
    root.mbElementKeyedChild = false;
    mpCurrent = &mRoot;
    mPendingKey.Clear();
}

// ---- Parsing ----------------------------------------------------------------------------------------------

namespace {

struct ParseFrame {
    JSONNode* mpSaved; // current before the object or array began
    bool mbStreamData;
};

// The number keys met last, by their text: a document names the same members over and over, and comparing a
// key's text with one seen before costs a few loads where converting its twenty digits costs a hundred
// instructions. Only texts of 16 to 24 bytes are kept (the decimal CRCs are 19 or 20 digits), compared as three
// words, the last one ending with the text.
class KeyMemo {
public:
    static constexpr size_t kMinLength = 16;
    static constexpr size_t kMaxLength = 24;

    // `length` is within [kMinLength, kMaxLength].
    bool Find(const char* text, size_t length, uint64_t& number) const {
        uint64_t words[3];
        const Entry& entry = mEntries[SlotOf(text, length, words)];
        if (entry.mLength != length || entry.mWords[0] != words[0] || entry.mWords[1] != words[1] ||
            entry.mWords[2] != words[2])
            return false;
        number = entry.mNumber;
        return true;
    }
    void Keep(const char* text, size_t length, uint64_t number) {
        uint64_t words[3];
        Entry& entry = mEntries[SlotOf(text, length, words)];
        std::memcpy(entry.mWords, words, sizeof(words));
        entry.mLength = length;
        entry.mNumber = number;
    }

private:
    static constexpr uint32_t kSlots = 32;
    struct Entry {
        uint64_t mWords[3] = {};
        size_t mLength = 0; // 0: free
        uint64_t mNumber = 0;
    };

    static uint32_t SlotOf(const char* text, size_t length, uint64_t (&words)[3]) {
        std::memcpy(&words[0], text, 8);
        std::memcpy(&words[1], text + 8, 8);
        std::memcpy(&words[2], text + length - 8, 8);
        return static_cast<uint32_t>(((words[1] ^ words[2] ^ length) * 0x9E3779B97F4A7C15ull) >> 59);
    }
    static_assert(kSlots == 1u << (64 - 59));

    Entry mEntries[kSlots];
};

struct ParseContext {
    JSONDocument* mpDocument = nullptr;
    const char* mpFailure = nullptr; // why a callback stopped the parse
    int32_t mDepth = 0;
    KeyMemo mKeys;
    ParseFrame mFrames[JSONDocument::kMaxDepth];

    int Fail(const char* reason) {
        mpFailure = reason;
        return 0;
    }
};

ParseContext& ContextOf(void* ctx) { return *static_cast<ParseContext*>(ctx); }

// The key of a child that a value or an array element fills: its place in an array, else the pending key.
void KeyOfNewChild(JSONDocument& document, const JSONNode* current, JSONKey& key) {
    if (current->mbArray)
        key.SetNumber(JSONElementCrc(int64_t(current->mChildCount) + 1));
    else
        key = document.mPendingKey;
}

// The node that a scalar becomes a value of: a new child keyed by the pending key (or by its place in an
// array), or, inside a "Stream Data" array, the current node itself.
JSONValue* NewScalar(ParseContext& context) {
    JSONDocument& document = *context.mpDocument;
    JSONNode* current = document.mpCurrent;
    JSONNode* target = current;
    if (!current->mbStreamData) {
        JSONKey key;
        KeyOfNewChild(document, current, key);
        target = document.NewChild(current, key, 0);
        document.mPendingKey.Clear();
        if (!target) return nullptr;
    }
    return document.AppendValue(target);
}

int OnNull(void*) { return 1; }

int OnBoolean(void* ctx, int value) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v) return context.Fail("no memory for the document");
    v->mKind = eJSONValue_Bool;
    v->mBool = value != 0;
    return 1;
}

int OnInteger(void* ctx, long long value) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v) return context.Fail("no memory for the document");
    // The whole 64-bit value is kept; a reader checks it against the range of its own type.
    v->mKind = value >= INT32_MIN && value <= INT32_MAX ? eJSONValue_Int32 : eJSONValue_Int64;
    v->mInt = value;
    return 1;
}

int OnDouble(void* ctx, double value) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v) return context.Fail("no memory for the document");
    v->mKind = eJSONValue_Double;
    v->mDouble = value;
    return 1;
}

// Numbers come as their text and are converted here to what the parser itself would make of them (the
// nearest double; an integer that must fit 64 bits), without the C library's slow conversion.
int OnNumber(void* ctx, const char* text, size_t length) {
    const char* end = text + length;
    // The parser has checked the form (-, digits, then perhaps a fraction and an exponent): one walk over the
    // digits gives an integer, or finds the text is a fraction or exponent and goes on below.
    const bool negative = length != 0 && text[0] == '-';
    const char* const digits = text + (negative ? 1 : 0);
    const char* p = digits;
    uint64_t magnitude = 0;
    bool overflow = false;
    // Nineteen digits always fit 64 bits: only those after them need the overflow test.
    const char* const unchecked = end - digits > 19 ? digits + 19 : end;
    for (; p != unchecked; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
        if (digit > 9) break;
        magnitude = magnitude * 10 + digit;
    }
    if (p == unchecked) {
        for (; p != end; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
            if (digit > 9) break;
            overflow |= __builtin_mul_overflow(magnitude, 10u, &magnitude);
            overflow |= __builtin_add_overflow(magnitude, digit, &magnitude);
        }
    }
    if (p == end) {
        const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
        if (overflow || magnitude > limit || p == digits) return ContextOf(ctx).Fail("integer overflow");
        return OnInteger(ctx, negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude));
    }
    // A plain fraction of at most nineteen digits in all, whose digits make an integer of at most 53 bits and
    // that has at most 22 digits after the point: that integer and the power of ten are exact doubles, so one
    // division rounds as the full conversion does.
    if (p != digits && p != end && *p == '.' && !overflow && p - digits < 19) {
        static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* const fraction = p + 1;
        const char* const last = end - digits > 19 ? digits + 19 : end;
        const char* q = fraction;
        uint64_t whole = magnitude;
        for (; q != last; ++q) {
            const unsigned digit = static_cast<unsigned char>(*q) - unsigned('0');
            if (digit > 9) break;
            whole = whole * 10 + digit;
        }
        if (q == end && q != fraction && whole <= (uint64_t(1) << 53)) {
            const double value = static_cast<double>(whole) / kPowersOfTen[q - fraction];
            return OnDouble(ctx, negative ? -value : value);
        }
    }
    double number = 0;
    const auto result = std::from_chars(text, end, number);
    if (result.ec != std::errc() || result.ptr != end) {
        // Out of range: what the C library makes of it, with its overflow refused.
        String copy(text, length);
        errno = 0;
        const locale_t c = CLocaleScope::CLocale();
        number = c ? strtod_l(copy.c_str(), nullptr, c) : std::strtod(copy.c_str(), nullptr);
        if ((number == HUGE_VAL || number == -HUGE_VAL) && errno == ERANGE)
            return ContextOf(ctx).Fail("numeric (floating point) overflow");
    }
    return OnDouble(ctx, number);
}

int OnString(void* ctx, const unsigned char* text, size_t length) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    // The parser's text lives only as long as the call: the document keeps a copy.
    const char* copy = v && length <= UINT32_MAX
                           ? context.mpDocument->mArena.CopyText(reinterpret_cast<const char*>(text), length)
                           : nullptr;
    if (!copy) return context.Fail("no memory for the document");
    v->mKind = eJSONValue_String;
    v->mpText = copy;
    v->mLength = static_cast<uint32_t>(length);
    return 1;
}

int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
    ParseContext& context = ContextOf(ctx);
    JSONDocument& document = *context.mpDocument;
    const char* text = reinterpret_cast<const char*>(key);
    uint64_t number = 0;
    const bool memorable = length >= KeyMemo::kMinLength && length <= KeyMemo::kMaxLength;
    if (memorable && context.mKeys.Find(text, length, number)) {
        document.mPendingKey.SetNumber(number);
    } else if (JSONKey::ParseNumber(text, length, number)) {
        if (memorable) context.mKeys.Keep(text, length, number);
        document.mPendingKey.SetNumber(number);
    } else if (length == 11 && std::memcmp(text, JSONDocument::kStreamDataKey, 11) == 0) {
        document.mPendingKey.SetText(JSONDocument::kStreamDataKey, 11);
    } else {
        const char* copy = length <= UINT32_MAX ? document.mArena.CopyText(text, length) : nullptr;
        if (!copy) return context.Fail("no memory for the document");
        document.mPendingKey.SetText(copy, static_cast<uint32_t>(length));
    }
    return 1;
}

// Opens an object or array: pushes the frame that its end restores. `next` is the node it fills.
int Push(ParseContext& context, JSONNode* next, bool streamData) {
    JSONDocument& document = *context.mpDocument;
    context.mFrames[context.mDepth++] = ParseFrame{document.mpCurrent, streamData};
    document.mpCurrent = next;
    document.mPendingKey.Clear();
    return 1;
}

// The child that an object or array opened in `current` fills: by its place in an array, or by the
// pending key; without a key the outermost value fills the root itself.
bool ChildFor(JSONDocument& document, JSONNode*& next) {
    JSONNode* current = document.mpCurrent;
    next = current;
    if (current->mbArray || !document.mPendingKey.IsEmpty()) {
        JSONKey key;
        KeyOfNewChild(document, current, key);
        next = document.NewChild(current, key, 0);
    }
    return next != nullptr;
}

int OnStartMap(void* ctx) {
    ParseContext& context = ContextOf(ctx);
    JSONDocument& document = *context.mpDocument;
    if (context.mDepth >= JSONDocument::kMaxDepth) return context.Fail("the document nests too deeply");
    if (document.mpCurrent->mbStreamData) return context.Fail("\"Stream Data\" holds an object");
    JSONNode* next;
    if (!ChildFor(document, next)) return context.Fail("no memory for the document");
    return Push(context, next, false);
}

int OnEndMap(void* ctx) {
    ParseContext& context = ContextOf(ctx);
    if (context.mDepth <= 0) return context.Fail("unbalanced object");
    context.mpDocument->mpCurrent = context.mFrames[--context.mDepth].mpSaved;
    return 1;
}

int OnStartArray(void* ctx) {
    ParseContext& context = ContextOf(ctx);
    JSONDocument& document = *context.mpDocument;
    if (context.mDepth >= JSONDocument::kMaxDepth) return context.Fail("the document nests too deeply");
    JSONNode* current = document.mpCurrent;
    if (current->mbStreamData) return context.Fail("\"Stream Data\" holds an array");
    // The raw values of a node: its scalars become values of the node itself.
    if (!current->mbArray && document.mPendingKey.Equals(JSONDocument::kStreamDataKey, 11)) {
        current->mbStreamData = true;
        return Push(context, current, true);
    }
    JSONNode* next;
    if (!ChildFor(document, next)) return context.Fail("no memory for the document");
    next->mbArray = true;
    return Push(context, next, false);
}

int OnEndArray(void* ctx) {
    ParseContext& context = ContextOf(ctx);
    if (context.mDepth <= 0) return context.Fail("unbalanced array");
    const ParseFrame& frame = context.mFrames[--context.mDepth];
    if (frame.mbStreamData) frame.mpSaved->mbStreamData = false;
    context.mpDocument->mpCurrent = frame.mpSaved;
    context.mpDocument->mPendingKey.Clear();
    return 1;
}

const yajl_callbacks kParseCallbacks = {
    &OnNull, &OnBoolean, nullptr, nullptr, &OnNumber, &OnString,
    &OnStartMap, &OnMapKey, &OnEndMap, &OnStartArray, &OnEndArray,
};

void SetError(String& error, const char* format, const char* reason, size_t offset) {
    try {
        error = String::Format(format, reason, offset);
    } catch (...) {
        // No memory for the text: the caller still sees the failure.
    }
}

// The pieces of a text read through a ReadTextFn.
constexpr uint32_t kParsePiece = 0x10000;

// Where the parser's pieces come from: the next piece and its length (0 at the end, -1 when the text
// cannot be read).
struct PieceSource {
    int64_t (*mNext)(PieceSource& source, const unsigned char*& piece);
    // A text in memory: one piece.
    const unsigned char* mpText = nullptr;
    size_t mLength = 0;
    // A text read piece by piece into a buffer.
    JSONDocument::ReadTextFn mRead = nullptr;
    void* mpReadContext = nullptr;
    char* mpBuffer = nullptr;
};

int64_t NextMemoryPiece(PieceSource& source, const unsigned char*& piece) {
    piece = source.mpText;
    const size_t length = source.mLength;
    source.mLength = 0;
    return static_cast<int64_t>(std::min<size_t>(length, INT64_MAX));
}

int64_t NextReadPiece(PieceSource& source, const unsigned char*& piece) {
    const char* bytes = source.mpBuffer;
    const int64_t n = source.mRead(source.mpReadContext, source.mpBuffer, kParsePiece, bytes);
    piece = reinterpret_cast<const unsigned char*>(bytes);
    if (n > 0 && !bytes) return -1;
    return bytes == source.mpBuffer && n > int64_t(kParsePiece) ? -1 : n;
}

bool RunParser(JSONDocument& document, PieceSource& source, String& error) {
    ParseContext* context = EngineNew<ParseContext>();
    if (!context) {
        SetError(error, "%s (%zu bytes)", "no memory to parse the document", sizeof(ParseContext));
        return false;
    }
    context->mpDocument = &document;

    CLocaleScope locale; // yajl parses numbers with the C library
    bool ok = false;
    if (yajl_handle parser = yajl_alloc(&kParseCallbacks, &gYajlAlloc, context)) {
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_config(parser, yajl_dont_validate_strings, 1);
        yajl_status status = yajl_status_ok;
        bool readFailed = false;
        size_t offset = 0;   // bytes handed to the parser before the current piece
        size_t consumed = 0; // where the parser stopped
        const unsigned char* piece = nullptr;
        size_t pieceLength = 0;
        for (;;) {
            const int64_t n = source.mNext(source, piece);
            if (n < 0) {
                readFailed = true;
                break;
            }
            if (n == 0) break;
            pieceLength = size_t(n);
            status = yajl_parse(parser, piece, pieceLength);
            consumed = offset + yajl_get_bytes_consumed(parser);
            if (status != yajl_status_ok) break;
            offset += pieceLength;
        }
        if (!readFailed && status == yajl_status_ok) {
            status = yajl_complete_parse(parser);
            if (status != yajl_status_ok) consumed = offset;
        }
        ok = !readFailed && status == yajl_status_ok;
        if (readFailed) {
            SetError(error, "%s (at byte %zu)", "the text could not be read", offset);
        } else if (!ok && context->mpFailure) {
            SetError(error, "%s (at byte %zu)", context->mpFailure, consumed);
        } else if (!ok) {
            unsigned char* message = yajl_get_error(parser, 0, piece, pieceLength);
            String reason = message ? reinterpret_cast<const char*>(message) : "parse error";
            if (message) yajl_free_error(parser, message);
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
            SetError(error, "%s (at byte %zu)", reason.c_str(), consumed);
        }
        yajl_free(parser);
    } else {
        SetError(error, "%s (%zu bytes)", "no memory to parse the document", size_t(0));
    }
    EngineDelete(context);
    return ok;
}

} // namespace

bool JSONDocument::Parse(const void* text, size_t length, String& error) {
    ClearTree();
    PieceSource source;
    source.mNext = &NextMemoryPiece;
    source.mpText = static_cast<const unsigned char*>(text);
    source.mLength = length;
    return FinishParse(RunParser(*this, source, error));
}

bool JSONDocument::Parse(ReadTextFn read, void* readContext, String& error) {
    ClearTree();
    PieceSource source;
    source.mNext = &NextReadPiece;
    source.mRead = read;
    source.mpReadContext = readContext;
    source.mpBuffer = static_cast<char*>(EngineHeap::Alloc(kParsePiece, 16));
    if (!source.mpBuffer) {
        SetError(error, "%s (%zu bytes)", "no memory to parse the document", size_t(kParsePiece));
        return false;
    }
    const bool parsed = RunParser(*this, source, error);
    EngineHeap::Free(source.mpBuffer);
    return FinishParse(parsed);
}

bool JSONDocument::FinishParse(bool parsed) {
    if (!parsed) {
        ClearTree();
        return false;
    }
    mpCurrent = &mRoot;
    mPendingKey.Clear();
    return true;
}

// ---- Text -------------------------------------------------------------------------------------------------

namespace {

// Appends the pieces of a document to a fixed buffer. A piece that does not fit stops the writer.
class TextWriter {
public:
    TextWriter(char* buffer, uint32_t capacity, bool versioned, yajl_gen generator)
        : mpOut(buffer), mCapacity(capacity), mbVersioned(versioned), mGenerator(generator) {}

    bool Overflowed() const { return mbOverflow; }
    uint32_t Length() const { return mLength; }

    void Put(const char* text, size_t length) {
        if (mbOverflow) return;
        if (length > mCapacity - mLength) {
            mbOverflow = true;
            return;
        }
        std::memcpy(mpOut + mLength, text, length);
        mLength += static_cast<uint32_t>(length);
    }
    void Put(char c) { Put(&c, 1); }

    // What the generator made of one value, then the generator is made ready for the next.
    void PutGenerated(yajl_gen_status status) {
        const unsigned char* text = nullptr;
        size_t length = 0;
        if (status == yajl_gen_status_ok && yajl_gen_get_buf(mGenerator, &text, &length) == yajl_gen_status_ok)
            Put(reinterpret_cast<const char*>(text), length);
        else
            mbOverflow = true; // cannot happen for the values written here; never write a broken text
        yajl_gen_clear(mGenerator);
        yajl_gen_reset(mGenerator, nullptr);
    }

    void PutString(const char* text, size_t length) {
        PutGenerated(yajl_gen_string(mGenerator, reinterpret_cast<const unsigned char*>(text), length));
    }

    // Base64 text needs no escaping: it goes straight into the buffer.
    void PutBase64(const void* bytes, uint32_t count) {
        const uint64_t length = JSONBase64EncodedLength(count);
        if (mbOverflow || length + 2 > uint64_t(mCapacity - mLength)) {
            mbOverflow = true;
            return;
        }
        mpOut[mLength++] = '"';
        JSONBase64Encode(bytes, count, mpOut + mLength);
        mLength += static_cast<uint32_t>(length);
        mpOut[mLength++] = '"';
    }

    void PutValue(const JSONValue& value) {
        switch (value.mKind) {
            case eJSONValue_Raw:
                PutBase64(value.mpRawBytes, value.mLength);
                break;
            case eJSONValue_String:
                PutString(value.Text().data(), value.Text().size());
                break;
            case eJSONValue_Bool:
                PutGenerated(yajl_gen_bool(mGenerator, value.mBool ? 1 : 0));
                break;
            case eJSONValue_Float:
                PutNumber(double(value.mFloat));
                break;
            case eJSONValue_Double:
                PutNumber(value.mDouble);
                break;
            case eJSONValue_Int8:
            case eJSONValue_Int16:
                PutGenerated(yajl_gen_integer(mGenerator, value.mInt));
                break;
            case eJSONValue_UInt8:
            case eJSONValue_UInt16:
                PutGenerated(yajl_gen_integer(mGenerator, static_cast<long long>(value.mUInt)));
                break;
            case eJSONValue_Int32:
            case eJSONValue_UInt32:
                // Both as 32 signed bits: a uint32 of 2^31 or more reads as a negative number.
                PutGenerated(yajl_gen_integer(mGenerator, static_cast<int32_t>(static_cast<uint32_t>(value.mUInt))));
                break;
            case eJSONValue_Int64:
            case eJSONValue_UInt64: {
                uint8_t bigEndian[8];
                for (int i = 0; i < 8; ++i) bigEndian[i] = uint8_t(value.mUInt >> (56 - 8 * i));
                PutBase64(bigEndian, 8);
                break;
            }
        }
    }

    // JSON has no infinities or NaN: those are written as the texts that the reader turns back into them.
    void PutNumber(double number) {
        if (std::isnan(number))
            PutString("NaN", 3);
        else if (std::isinf(number))
            number > 0 ? PutString("Infinity", 8) : PutString("-Infinity", 9);
        else
            PutGenerated(yajl_gen_double(mGenerator, number));
    }

    // The opening of a node: its key, then either its single value (answers false: the node is complete)
    // or its bracket, its raw values in a versioned document, and a comma before its children.
    bool OpenNode(const JSONNode& node) {
        if (!node.mKey.IsEmpty() && node.mpParent && !node.mpParent->mbArray) {
            char digits[JSONKey::kNumberTextSize];
            const char* key = nullptr;
            const uint32_t length = node.mKey.GetText(digits, key);
            PutString(key, length);
            Put(':');
        }
        if (node.mValueCount == 1 && node.mChildCount == 0 && !node.mKey.IsEmpty()) {
            PutValue(*node.mpFirstValue);
            return false;
        }
        Put(node.mbArray ? '[' : '{');
        if (mbVersioned && node.mValueCount > 0) {
            if (node.mbArray) Put('{');
            static constexpr char kStreamData[] = "\"Stream Data\":[";
            Put(kStreamData, sizeof(kStreamData) - 1);
            for (const JSONValue* value = node.mpFirstValue; value; value = value->mpNext) {
                if (value != node.mpFirstValue) Put(',');
                PutValue(*value);
            }
            Put(']');
            if (node.mbArray) Put('}');
            if (node.mChildCount > 0) Put(',');
        }
        return true;
    }

    void CloseNode(const JSONNode& node) { Put(node.mbArray ? ']' : '}'); }

    // The whole tree, depth first without recursion.
    void PutTree(const JSONNode& root) {
        const JSONNode* node = &root;
        while (!mbOverflow) {
            const bool open = OpenNode(*node);
            if (open && node->mpFirstChild) {
                node = node->mpFirstChild;
                continue;
            }
            if (open) CloseNode(*node);
            for (;;) {
                if (node == &root || mbOverflow) return;
                if (node->mpNext) {
                    Put(',');
                    node = node->mpNext;
                    break;
                }
                node = node->mpParent;
                CloseNode(*node);
            }
        }
    }

private:
    char* mpOut;
    uint32_t mCapacity;
    uint32_t mLength = 0;
    bool mbOverflow = false;
    bool mbVersioned;
    yajl_gen mGenerator;
};

} // namespace

int64_t JSONDocument::WriteText(char* buffer, uint32_t capacity) const {
    if (!buffer) return -1;
    CLocaleScope locale; // yajl formats numbers with the C library
    yajl_gen generator = yajl_gen_alloc(&gYajlAlloc);
    if (!generator) return -1;
    TextWriter writer(buffer, capacity, mMode == 1, generator);
    writer.PutTree(mRoot);
    yajl_gen_free(generator);
    return writer.Overflowed() ? -1 : int64_t(writer.Length());
}

// ---- Base64 -----------------------------------------------------------------------------------------------

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return int8_t(c - 'A');
    if (c >= 'a' && c <= 'z') return int8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9') return int8_t(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

struct Base64Table {
    int8_t mDigits[256];
    constexpr Base64Table() : mDigits() {
        for (int i = 0; i < 256; ++i) mDigits[i] = Base64Digit(static_cast<unsigned char>(i));
    }
};
constexpr Base64Table kBase64Table;

} // namespace

void JSONBase64Encode(const void* bytes, uint32_t count, char* out) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t w = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kBase64Alphabet[w >> 18];
        *out++ = kBase64Alphabet[(w >> 12) & 63];
        *out++ = kBase64Alphabet[(w >> 6) & 63];
        *out++ = kBase64Alphabet[w & 63];
    }
    if (count - i == 1) {
        const uint32_t w = uint32_t(in[i]) << 16;
        *out++ = kBase64Alphabet[w >> 18];
        *out++ = kBase64Alphabet[(w >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (count - i == 2) {
        const uint32_t w = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        *out++ = kBase64Alphabet[w >> 18];
        *out++ = kBase64Alphabet[(w >> 12) & 63];
        *out++ = kBase64Alphabet[(w >> 6) & 63];
        *out++ = '=';
    }
}

bool JSONBase64Decode(const char* text, size_t length, void* out, size_t capacity, size_t& decodedLength) {
    decodedLength = 0;
    if (length % 4 != 0) return false;
    if (length == 0) return true;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const size_t padding = in[length - 1] == '=' ? (in[length - 2] == '=' ? 2 : 1) : 0;
    const size_t total = length / 4 * 3 - padding;
    auto* dest = static_cast<uint8_t*>(out);
    size_t written = 0;
    auto emit = [&](uint8_t byte) {
        if (written < capacity) dest[written] = byte;
        ++written;
    };
    for (size_t i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        int8_t d[4];
        for (int j = 0; j < 4; ++j) d[j] = kBase64Table.mDigits[in[i + j]];
        if (d[0] < 0 || d[1] < 0) return false;
        const size_t pad = last ? padding : 0;
        if ((pad < 2 && d[2] < 0) || (pad < 1 && d[3] < 0)) return false;
        const uint32_t w = uint32_t(d[0]) << 18 | uint32_t(d[1]) << 12 | uint32_t(pad < 2 ? d[2] : 0) << 6 |
                           uint32_t(pad < 1 ? d[3] : 0);
        // Bits below the last whole byte must be clear, so every byte string has one text.
        if ((pad == 2 && (w & 0xFFFF)) || (pad == 1 && (w & 0xFF))) return false;
        emit(uint8_t(w >> 16));
        if (pad < 2) emit(uint8_t(w >> 8));
        if (pad < 1) emit(uint8_t(w));
    }
    decodedLength = total;
    return written == total;
}
