#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

struct JSONDocument;
struct MetaClassDescription;

// The key text of a Symbol: its CRC in decimal ("%llu"). `out` must hold 21 bytes; answers the length
// (the text is terminated).
uint32_t JSONSymbolKey(uint64_t crc, char* out);
// The key of the k-th anonymous child (and of the k-th element of an array read from text): the key text
// of the Symbol of k in decimal. `out` must hold 21 bytes.
uint32_t JSONElementKey(int64_t k, char* out);
// The CRC whose decimal text JSONElementKey writes.
uint64_t JSONElementCrc(int64_t k);
// The element keys of 0 to this many are kept made; whether a CRC is one of them is a look-up.
inline constexpr int64_t kJSONCachedElementKeys = 256;
bool JSONIsCachedElementCrc(uint64_t crc);

// The key of a node. Keys made by the structure calls are the decimal text of a Symbol's CRC: such a key
// (and any key text that is the plain decimal form of a 64-bit number) is kept as the number, so keys
// compare as numbers. Other texts, from foreign documents, point at text kept by the document (or at
// constant text). Two keys are equal exactly when their texts are.
class JSONKey {
public:
    // Room for the decimal text of a key number and its terminator.
    static constexpr uint32_t kNumberTextSize = 24;

    bool IsEmpty() const { return mForm == eEmpty; }
    bool IsNumber() const { return mForm == eNumber; }
    uint64_t Number() const { return mNumber; }

    void Clear() { *this = JSONKey(); }
    void SetNumber(uint64_t number) {
        mForm = eNumber;
        mNumber = number;
        mLength = 0;
    }
    // A text that stays where it is as long as the key is used.
    void SetText(const char* text, uint32_t length);
    // The number when the text is the plain decimal form of one ("0", or digits without a leading zero
    // that fit 64 bits); false otherwise.
    static bool ParseNumber(const char* text, size_t length, uint64_t& number);

    bool Equals(const JSONKey& other) const {
        if (mForm != other.mForm) return false;
        if (mForm == eNumber) return mNumber == other.mNumber;
        return mLength == other.mLength &&
               (mLength == 0 || std::string_view(mpText, mLength) == std::string_view(other.mpText, mLength));
    }
    bool Equals(const char* text, uint32_t length) const;

    // The key's text: `buffer` holds a number's digits. Answers the length; `text` points at the text.
    uint32_t GetText(char (&buffer)[kNumberTextSize], const char*& text) const;

private:
    enum Form : uint8_t { eEmpty, eNumber, eText };

    union {
        uint64_t mNumber = 0;
        const char* mpText;
    };
    uint32_t mLength = 0; // of the text
    Form mForm = eEmpty;
};

// What a value holds. Integers keep their type's width for writing: int8 and int16 sign-extended, uint8
// and uint16 zero-extended, int32 and uint32 as 32 signed bits, int64 and uint64 as Base64 text.
enum JSONValueKind : uint8_t {
    eJSONValue_Raw = 0, // bytes without a type, written as Base64 text
    eJSONValue_Bool,
    eJSONValue_Int8,
    eJSONValue_UInt8,
    eJSONValue_Int16,
    eJSONValue_UInt16,
    eJSONValue_Int32,
    eJSONValue_UInt32,
    eJSONValue_Int64,
    eJSONValue_UInt64,
    eJSONValue_Float,
    eJSONValue_Double,
    eJSONValue_String,
};

// One typed value of a node. A text or raw bytes either belong to the value (a block of the engine heap,
// written values) or to the document (read values: the document's arena).
struct JSONValue {
    JSONValue* mpNext = nullptr;
    union {
        bool mBool;
        int64_t mInt;   // signed kinds, sign-extended
        uint64_t mUInt; // unsigned kinds, zero-extended
        float mFloat;
        double mDouble;
        const char* mpText;        // eJSONValue_String
        const uint8_t* mpRawBytes; // eJSONValue_Raw
    };
    uint32_t mLength = 0; // bytes of the text or the raw bytes
    int32_t mIndex = -1;  // the value position it was written at; -1 until given
    JSONValueKind mKind = eJSONValue_Raw;
    bool mbOwned = false; // mpText or mpRawBytes is this value's own heap block

    JSONValue() : mUInt(0) {}
    ~JSONValue() { Reset(); }
    JSONValue(const JSONValue&) = delete;
    JSONValue& operator=(const JSONValue&) = delete;

    std::string_view Text() const { return std::string_view(mpText, mLength); }
    // Gives back what the value holds; it becomes empty raw bytes.
    void Reset();
};

// One object or array of a document. Siblings are linked forward only: readers take children from the
// front, and the one that finds a child elsewhere has walked to it already.
struct JSONNode {
    JSONNode* mpNext = nullptr;
    JSONNode* mpParent = nullptr;
    JSONNode* mpFirstChild = nullptr;
    JSONNode* mpLastChild = nullptr;
    JSONValue* mpFirstValue = nullptr;
    JSONValue* mpLastValue = nullptr;
    JSONKey mKey;
    int32_t mIndex = 0;       // the index argument of the structure call that made the node
    int32_t mOpenCount = 0;   // structure calls that have the node open
    int32_t mAnonCounter = 0; // anonymous children entered so far
    int32_t mChildCount = 0;
    int32_t mValueCount = 0;
    bool mbStreamData = false; // the parser is inside this node's "Stream Data" array
    bool mbArray = false;
    bool mbInsertAtEnd = true; // new children go after the last child, else before the first
    bool mbMissing = false;    // made up while reading because the document lacked it
    bool mbBroken = false;     // made up for a part the document must have had: reading from it fails
    // A child was made with one of the cached element keys (JSONIsCachedElementCrc): without one, the node
    // has no k-th anonymous child for k up to kJSONCachedElementKeys, and looking for one needs no walk.
    bool mbElementKeyedChild = false;

    // Provided rather than defaulted: `new JSONNode()` then sets the members one by one, in a few wide stores,
    // instead of first clearing the whole record as value-initialisation does, which the compiler wrote as a
    // string store whose start-up cost more than the rest of making a node.
    JSONNode() {}
    JSONNode(const JSONNode&) = delete;
    JSONNode& operator=(const JSONNode&) = delete;

    // The first child with that key, or null.
    JSONNode* FindChild(const JSONKey& key) const;
    JSONNode* FindChild(const char* key, uint32_t keyLength) const;
};

// Where a document's nodes, values and read texts live: blocks taken in growing sizes, the largest from
// the shared page pool of the memory streams (a large document's blocks serve the next one without new
// pages), all given back with the document, and a free list per record kind for the records a reader or
// writer gives back. A parsed document makes hundreds of thousands of small records at once, all of which
// die together.
class JSONArena {
public:
    JSONArena() = default;
    ~JSONArena() { Release(); }
    JSONArena(const JSONArena&) = delete;
    JSONArena& operator=(const JSONArena&) = delete;

    // Null when out of memory.
    JSONNode* NewNode() {
        void* memory = mpFreeNodes;
        if (memory)
            mpFreeNodes = mpFreeNodes->mpNext;
        else
            memory = Take(RecordSize(sizeof(JSONNode)));
        return memory ? new (memory) JSONNode() : nullptr;
    }
    JSONValue* NewValue() {
        void* memory = mpFreeValues;
        if (memory)
            mpFreeValues = mpFreeValues->mpNext;
        else
            memory = Take(RecordSize(sizeof(JSONValue)));
        return memory ? new (memory) JSONValue() : nullptr;
    }
    // The record's memory serves the next one (nothing is destroyed: see JSONDocument).
    void FreeNode(JSONNode* node);
    void FreeValue(JSONValue* value);
    // A copy of the bytes, living as long as the arena; null when out of memory.
    const char* CopyText(const char* text, size_t length);
    // Gives every block back.
    void Release();

private:
    static constexpr uint32_t kFirstBlockSize = 0x1000;
    // Everything taken is a multiple of this, so the cursor stays aligned for every record.
    static constexpr size_t kGrain = 8;
    static_assert(alignof(JSONNode) <= kGrain && alignof(JSONValue) <= kGrain);

    static constexpr size_t RecordSize(size_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }
    // `size` is a multiple of kGrain.
    void* Take(size_t size) {
        if (size_t(mpEnd - mpCursor) < size) return TakeFromNewBlock(size);
        void* record = mpCursor;
        mpCursor += size;
        return record;
    }
    void* TakeFromNewBlock(size_t size);

    struct Block {
        Block* mpNext;
        bool mbPooled; // a page of the memory streams' page pool
    };
    struct FreeRecord {
        FreeRecord* mpNext;
    };
    Block* mpBlocks = nullptr;
    char* mpCursor = nullptr;
    char* mpEnd = nullptr;
    uint32_t mNextBlockSize = kFirstBlockSize;
    FreeRecord* mpFreeNodes = nullptr;
    FreeRecord* mpFreeValues = nullptr;
};

// The tree of one JSON meta document, and its text forms.
//
// Writing, the tree grows with every structure and value call and WriteText turns it into text at close.
// Reading, Parse builds the whole tree from the text (with yajl) and the reader consumes it node by node.
// Records come from the arena and go back to it when the document lets go of them; only written values
// hold memory of their own (their texts and raw bytes), which is given back when they are reset or the
// document is emptied or destroyed.
struct JSONDocument {
    // Deeper text is refused: nothing the engine writes comes near it.
    static constexpr int32_t kMaxDepth = 1024;
    static constexpr const char* kStreamDataKey = "Stream Data";

    explicit JSONDocument(int32_t mode);
    ~JSONDocument();
    JSONDocument(const JSONDocument&) = delete;
    JSONDocument& operator=(const JSONDocument&) = delete;

    // Empties the tree and the pending key; the root becomes current.
    void ClearTree();

    // Builds the tree from the text, which `read` hands over piece by piece: it points `piece` at the next
    // bytes, either the buffer given, filled with at most `capacity` bytes, or bytes of its own that stay
    // valid until its next call, and answers how many there are (0 at the end), or -1 when the text cannot
    // be read. A text that is not one complete JSON value, nests deeper than kMaxDepth, holds a number out of
    // the parser's range, or cannot be held in memory is refused: false, the reason in `error`, and the tree
    // left empty.
    using ReadTextFn = int64_t (*)(void* context, char* buffer, uint32_t capacity, const char*& piece);
    bool Parse(ReadTextFn read, void* context, String& error);
    // The same for a text in memory.
    bool Parse(const void* text, size_t length, String& error);

    // Writes the root as text into `buffer` (no terminator). Answers the length, or -1 when the text
    // needs more than `capacity` bytes.
    int64_t WriteText(char* buffer, uint32_t capacity) const;

    // The tree's records.
    // A new child of the node (placed by its mbInsertAtEnd); null when out of memory.
    JSONNode* NewChild(JSONNode* parent, const JSONKey& key, int32_t index);
    // Unlinks a child and lets go of it with everything below it.
    void RemoveChild(JSONNode* parent, JSONNode* child);
    // A new value after the node's last one; null when out of memory.
    JSONValue* AppendValue(JSONNode* node);
    void RemoveValue(JSONNode* node, JSONValue* value);
    // A written text: a copy on the engine heap that the value holds; false when there is no memory (the
    // value is then empty raw bytes).
    bool SetOwnedText(JSONValue* value, const char* text, size_t length);
    // Written raw bytes: the value takes the engine-heap block.
    void SetOwnedBytes(JSONValue* value, uint8_t* bytes, uint32_t count);

    JSONArena mArena; // before the root: the root's records go back to it
    Symbol mName;
    JSONKey mPendingKey; // the last object key seen while parsing
    JSONNode mRoot;
    JSONNode* mpCurrent = &mRoot;
    int32_t mLastValueIndex = -1;
    int32_t mValuePosition = 0;
    int32_t mMode; // 1 versioned, 2 plain
    std::vector<MetaVersionInfo> mVersionTable; // as the binary stream's

private:
    // After a parse: the tree emptied when it failed, else the root current.
    bool FinishParse(bool parsed);
    // Gives back what written values of the node and below it hold. Deep trees are walked without
    // recursion.
    void ReleaseOwned(JSONNode* node);

    bool mbOwnedValues = false; // some value holds memory of its own
};

// ---- Base64 (RFC 4648 alphabet, '=' padding) ---------------------------------------------------------------

inline uint64_t JSONBase64EncodedLength(uint64_t byteCount) { return (byteCount + 2) / 3 * 4; }
// Writes JSONBase64EncodedLength(count) characters.
void JSONBase64Encode(const void* bytes, uint32_t count, char* out);
// Strict: the length a multiple of 4, only alphabet characters, '=' only as one or two final characters,
// and no bits set in the padding. Writes at most `capacity` bytes to `out` (which may be null when the
// capacity is 0) and answers the whole decoded length in `decodedLength`. False for text that is not Base64.
bool JSONBase64Decode(const char* text, size_t length, void* out, size_t capacity, size_t& decodedLength);
