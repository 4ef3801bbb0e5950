#include "GameEngine/meta/JSONDocument.h"

#include "GameEngine/core/CLocaleScope.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <algorithm>
#include <charconv>
#include <cmath>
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

bool JSONKey::Assign(const char* text, size_t length) {
    Clear();
    if (length < kInlineSize) {
        std::memcpy(mInline, text, length);
        mInline[length] = 0;
        mLength = static_cast<uint32_t>(length);
        return true;
    }
    if (length >= UINT32_MAX) return false;
    char* heap = static_cast<char*>(EngineHeap::Alloc(static_cast<uint32_t>(length + 1), 1));
    if (!heap) return false;
    std::memcpy(heap, text, length);
    heap[length] = 0;
    mpHeap = heap;
    mLength = static_cast<uint32_t>(length);
    return true;
}

void JSONKey::Clear() {
    EngineHeap::Free(mpHeap);
    mpHeap = nullptr;
    mLength = 0;
    mInline[0] = 0;
}

bool JSONKey::Equals(const char* text, uint32_t length) const {
    return length == mLength && std::memcmp(Data(), text, length) == 0;
}

uint32_t JSONSymbolKey(uint64_t crc, char* out) {
    auto result = std::to_chars(out, out + 20, crc);
    *result.ptr = 0;
    return static_cast<uint32_t>(result.ptr - out);
}

uint32_t JSONElementKey(int64_t k, char* out) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits) - 1, k);
    *result.ptr = 0;
    return JSONSymbolKey(CRC64StringNoCase(0, digits), out);
}

// ---- Values -----------------------------------------------------------------------------------------------

void JSONValue::Reset() {
    if (mKind == eJSONValue_String) Text().~String();
    EngineHeap::Free(mpRawBytes);
    mpRawBytes = nullptr;
    mRawSize = 0;
    mKind = eJSONValue_Raw;
    mpType = nullptr;
    mUInt = 0;
}

bool JSONValue::SetText(const char* text, size_t length) {
    Reset();
    try {
        new (mText) String(text, length);
    } catch (...) {
        return false;
    }
    mKind = eJSONValue_String;
    mpType = TypeDescriptionOf<String>();
    return true;
}

// ---- Nodes ------------------------------------------------------------------------------------------------

// ---- Arena ------------------------------------------------------------------------------------------------

JSONArena::~JSONArena() {
    while (Block* block = mpBlocks) {
        mpBlocks = block->mpNext;
        EngineHeap::Free(block);
    }
}

void* JSONArena::Take(uint32_t size) {
    constexpr uint32_t kAlign = 16;
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (uint32_t(mpEnd - mpCursor) < size) {
        constexpr uint32_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
        const uint32_t blockSize = std::max(mNextBlockSize, size + kHeader);
        auto* block = static_cast<Block*>(EngineHeap::Alloc(blockSize, kAlign));
        if (!block) return nullptr;
        block->mpNext = mpBlocks;
        mpBlocks = block;
        mpCursor = reinterpret_cast<char*>(block) + kHeader;
        mpEnd = reinterpret_cast<char*>(block) + blockSize;
        mNextBlockSize = std::min(mNextBlockSize * 2, kLargestBlockSize);
    }
    void* record = mpCursor;
    mpCursor += size;
    return record;
}

JSONNode* JSONArena::NewNode() {
    void* memory = mpFreeNodes;
    if (memory)
        mpFreeNodes = mpFreeNodes->mpNext;
    else
        memory = Take(sizeof(JSONNode));
    return memory ? new (memory) JSONNode() : nullptr;
}

JSONValue* JSONArena::NewValue() {
    void* memory = mpFreeValues;
    if (memory)
        mpFreeValues = mpFreeValues->mpNext;
    else
        memory = Take(sizeof(JSONValue));
    return memory ? new (memory) JSONValue() : nullptr;
}

void JSONArena::FreeNode(JSONNode* node) {
    if (!node) return;
    node->~JSONNode();
    mpFreeNodes = new (node) FreeRecord{mpFreeNodes};
}

void JSONArena::FreeValue(JSONValue* value) {
    if (!value) return;
    value->~JSONValue();
    mpFreeValues = new (value) FreeRecord{mpFreeValues};
}

JSONNode* JSONNode::NewChild(const char* key, uint32_t keyLength, int32_t index) {
    if (mChildCount == INT32_MAX) return nullptr;
    JSONNode* child = mpOwner->mArena.NewNode();
    if (!child) return nullptr;
    if (!child->mKey.Assign(key, keyLength)) {
        mpOwner->mArena.FreeNode(child);
        return nullptr;
    }
    child->mIndex = index;
    child->mpOwner = mpOwner;
    child->mpParent = this;
    if (mbInsertAtEnd) {
        child->mpPrev = mpLastChild;
        if (mpLastChild)
            mpLastChild->mpNext = child;
        else
            mpFirstChild = child;
        mpLastChild = child;
    } else {
        child->mpNext = mpFirstChild;
        if (mpFirstChild)
            mpFirstChild->mpPrev = child;
        else
            mpLastChild = child;
        mpFirstChild = child;
    }
    ++mChildCount;
    return child;
}

JSONNode* JSONNode::FindChild(const char* key, uint32_t keyLength) const {
    for (JSONNode* child = mpFirstChild; child; child = child->mpNext)
        if (child->mKey.Equals(key, keyLength)) return child;
    return nullptr;
}

void JSONNode::RemoveChild(JSONNode* child) {
    if (!child || child->mpParent != this) return;
    if (child->mpPrev)
        child->mpPrev->mpNext = child->mpNext;
    else
        mpFirstChild = child->mpNext;
    if (child->mpNext)
        child->mpNext->mpPrev = child->mpPrev;
    else
        mpLastChild = child->mpPrev;
    --mChildCount;
    child->mpPrev = child->mpNext = nullptr;
    child->mpParent = nullptr;
    // Its own destructor walks the subtree without recursion.
    mpOwner->mArena.FreeNode(child);
}

JSONValue* JSONNode::AppendValue() {
    if (mValueCount == INT32_MAX) return nullptr;
    JSONValue* value = mpOwner->mArena.NewValue();
    if (!value) return nullptr;
    value->mpPrev = mpLastValue;
    if (mpLastValue)
        mpLastValue->mpNext = value;
    else
        mpFirstValue = value;
    mpLastValue = value;
    ++mValueCount;
    return value;
}

void JSONNode::RemoveValue(JSONValue* value) {
    if (!value) return;
    if (value->mpPrev)
        value->mpPrev->mpNext = value->mpNext;
    else
        mpFirstValue = value->mpNext;
    if (value->mpNext)
        value->mpNext->mpPrev = value->mpPrev;
    else
        mpLastValue = value->mpPrev;
    --mValueCount;
    mpOwner->mArena.FreeValue(value);
}

void JSONNode::DestroyContents() {
    while (mpFirstValue) RemoveValue(mpFirstValue);
    // Depth first without recursion: descend to a leaf, free it, climb back to its parent. A leaf has no
    // children, so its destructor does no walk of its own.
    JSONNode* node = mpFirstChild;
    while (node) {
        if (node->mpFirstChild) {
            node = node->mpFirstChild;
            continue;
        }
        JSONNode* parent = node->mpParent;
        while (node->mpFirstValue) node->RemoveValue(node->mpFirstValue);
        parent->mpFirstChild = node->mpNext;
        if (node->mpNext)
            node->mpNext->mpPrev = nullptr;
        else
            parent->mpLastChild = nullptr;
        --parent->mChildCount;
        mpOwner->mArena.FreeNode(node);
        node = parent == this ? mpFirstChild : parent;
    }
}

// ---- Document ---------------------------------------------------------------------------------------------

JSONDocument::JSONDocument(int32_t mode) : mMode(mode) { mRoot.mpOwner = this; }

void JSONDocument::ClearTree() {
    mRoot.DestroyContents();
    mRoot.mbArray = false;
    mRoot.mbStreamData = false;
    mRoot.mOpenCount = 0;
    mRoot.mAnonCounter = 0;
    mRoot.mbInsertAtEnd = true;
    mpCurrent = &mRoot;
    mPendingKey.Clear();
}

// ---- Parsing ----------------------------------------------------------------------------------------------

namespace {

struct ParseFrame {
    JSONNode* mpSaved; // current before the object or array began
    bool mbStreamData;
};

struct ParseContext {
    JSONDocument* mpDocument = nullptr;
    const char* mpFailure = nullptr; // why a callback stopped the parse
    int32_t mDepth = 0;
    ParseFrame mFrames[JSONDocument::kMaxDepth];

    int Fail(const char* reason) {
        mpFailure = reason;
        return 0;
    }
};

ParseContext& ContextOf(void* ctx) { return *static_cast<ParseContext*>(ctx); }

// The node that a scalar becomes a value of: a new child keyed by the pending key (or by its place in an
// array), or, inside a "Stream Data" array, the current node itself.
JSONValue* NewScalar(ParseContext& context) {
    JSONDocument& document = *context.mpDocument;
    JSONNode* current = document.mpCurrent;
    JSONNode* target = current;
    if (!current->mbStreamData) {
        if (current->mbArray) {
            char key[24];
            const uint32_t length = JSONElementKey(int64_t(current->mChildCount) + 1, key);
            target = current->NewChild(key, length, 0);
        } else {
            target = current->NewChild(document.mPendingKey.Data(), document.mPendingKey.Length(), 0);
        }
        document.mPendingKey.Clear();
        if (!target) return nullptr;
    }
    return target->AppendValue();
}

int OnNull(void*) { return 1; }

int OnBoolean(void* ctx, int value) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v) return context.Fail("no memory for the document");
    v->mKind = eJSONValue_Bool;
    v->mpType = TypeDescriptionOf<bool>();
    v->mBool = value != 0;
    return 1;
}

int OnInteger(void* ctx, long long value) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v) return context.Fail("no memory for the document");
    // The whole 64-bit value is kept; a reader checks it against the range of its own type.
    if (value >= INT32_MIN && value <= INT32_MAX) {
        v->mKind = eJSONValue_Int32;
        v->mpType = TypeDescriptionOf<int>();
    } else {
        v->mKind = eJSONValue_Int64;
        v->mpType = TypeDescriptionOf<long>();
    }
    v->mInt = value;
    return 1;
}

int OnDouble(void* ctx, double value) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v) return context.Fail("no memory for the document");
    v->mKind = eJSONValue_Double;
    v->mpType = TypeDescriptionOf<double>();
    v->mDouble = value;
    return 1;
}

int OnString(void* ctx, const unsigned char* text, size_t length) {
    ParseContext& context = ContextOf(ctx);
    JSONValue* v = NewScalar(context);
    if (!v || !v->SetText(reinterpret_cast<const char*>(text), length))
        return context.Fail("no memory for the document");
    return 1;
}

int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
    ParseContext& context = ContextOf(ctx);
    if (!context.mpDocument->mPendingKey.Assign(reinterpret_cast<const char*>(key), length))
        return context.Fail("no memory for the document");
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
    if (current->mbArray) {
        char key[24];
        const uint32_t length = JSONElementKey(int64_t(current->mChildCount) + 1, key);
        next = current->NewChild(key, length, 0);
    } else if (!document.mPendingKey.IsEmpty()) {
        next = current->NewChild(document.mPendingKey.Data(), document.mPendingKey.Length(), 0);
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
    &OnNull, &OnBoolean, &OnInteger, &OnDouble, nullptr, &OnString,
    &OnStartMap, &OnMapKey, &OnEndMap, &OnStartArray, &OnEndArray,
};

void SetError(String& error, const char* format, const char* reason, size_t offset) {
    try {
        error = String::Format(format, reason, offset);
    } catch (...) {
        // No memory for the text: the caller still sees the failure.
    }
}

} // namespace

bool JSONDocument::Parse(const void* text, size_t length, String& error) {
    ClearTree();
    ParseContext* context = EngineNew<ParseContext>();
    if (!context) {
        SetError(error, "%s (%zu bytes)", "no memory to parse the document", length);
        return false;
    }
    context->mpDocument = this;

    CLocaleScope locale; // yajl parses numbers with the C library
    bool ok = false;
    if (yajl_handle parser = yajl_alloc(&kParseCallbacks, &gYajlAlloc, context)) {
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_config(parser, yajl_dont_validate_strings, 1);
        const auto* bytes = static_cast<const unsigned char*>(text);
        yajl_status status = yajl_parse(parser, bytes, length);
        const size_t consumed = yajl_get_bytes_consumed(parser);
        if (status == yajl_status_ok) status = yajl_complete_parse(parser);
        ok = status == yajl_status_ok;
        if (!ok && context->mpFailure) {
            SetError(error, "%s (at byte %zu)", context->mpFailure, consumed);
        } else if (!ok) {
            unsigned char* message = yajl_get_error(parser, 0, bytes, length);
            String reason = message ? reinterpret_cast<const char*>(message) : "parse error";
            if (message) yajl_free_error(parser, message);
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
            SetError(error, "%s (at byte %zu)", reason.c_str(), consumed);
        }
        yajl_free(parser);
    } else {
        SetError(error, "%s (%zu bytes)", "no memory to parse the document", length);
    }
    EngineDelete(context);

    if (!ok) {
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
                PutBase64(value.mpRawBytes, value.mRawSize);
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
            PutString(node.mKey.Data(), node.mKey.Length());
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
