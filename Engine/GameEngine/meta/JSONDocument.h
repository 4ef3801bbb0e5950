#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstddef>
#include <cstdint>

struct JSONDocument;
struct MetaClassDescription;

// The key of a node. Keys made by the structure calls are the decimal text of a Symbol's CRC (up to 20
// digits), which the inline buffer holds; longer keys (read from foreign text) go to the engine heap.
class JSONKey {
public:
    static constexpr uint32_t kInlineSize = 24;

    JSONKey() { mInline[0] = 0; }
    ~JSONKey() { Clear(); }
    JSONKey(const JSONKey&) = delete;
    JSONKey& operator=(const JSONKey&) = delete;

    // False when there is no memory for a long key; the key is then empty.
    bool Assign(const char* text, size_t length);
    void Clear();

    const char* Data() const { return mpHeap ? mpHeap : mInline; }
    uint32_t Length() const { return mLength; }
    bool IsEmpty() const { return mLength == 0; }
    bool Equals(const char* text, uint32_t length) const;

private:
    char* mpHeap = nullptr;
    uint32_t mLength = 0;
    char mInline[kInlineSize];
};

// The key text of a Symbol: its CRC in decimal ("%llu"). `out` must hold 21 bytes; answers the length
// (the text is terminated).
uint32_t JSONSymbolKey(uint64_t crc, char* out);
// The key of the k-th anonymous child (and of the k-th element of an array read from text): the key text
// of the Symbol of k in decimal. `out` must hold 21 bytes.
uint32_t JSONElementKey(int64_t k, char* out);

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

// One typed value of a node.
struct JSONValue {
    JSONValue* mpPrev = nullptr;
    JSONValue* mpNext = nullptr;
    MetaClassDescription* mpType = nullptr; // null for raw bytes
    JSONValueKind mKind = eJSONValue_Raw;
    int32_t mIndex = -1;   // the value position it was written at; -1 until given
    uint32_t mRawSize = 0; // raw bytes, on the engine heap
    uint8_t* mpRawBytes = nullptr;
    union {
        bool mBool;
        int64_t mInt;   // signed kinds, sign-extended
        uint64_t mUInt; // unsigned kinds, zero-extended
        float mFloat;
        double mDouble;
        alignas(String) unsigned char mText[sizeof(String)];
    };

    JSONValue() : mUInt(0) {}
    ~JSONValue() { Reset(); }
    JSONValue(const JSONValue&) = delete;
    JSONValue& operator=(const JSONValue&) = delete;

    String& Text() { return *reinterpret_cast<String*>(mText); }
    const String& Text() const { return *reinterpret_cast<const String*>(mText); }
    // Gives back what the value holds (text, raw bytes); it becomes empty raw bytes.
    void Reset();
    // False when the text cannot be had; the value is then empty raw bytes.
    bool SetText(const char* text, size_t length);

};

// One object or array of a document.
struct JSONNode {
    JSONNode* mpPrev = nullptr;
    JSONNode* mpNext = nullptr;
    JSONKey mKey;
    int32_t mIndex = 0; // the index argument of the structure call that made the node
    JSONDocument* mpOwner = nullptr;
    bool mbStreamData = false; // the parser is inside this node's "Stream Data" array
    int32_t mOpenCount = 0;    // structure calls that have the node open
    int32_t mAnonCounter = 0;  // anonymous children entered so far
    bool mbArray = false;
    JSONNode* mpParent = nullptr;
    int32_t mChildCount = 0;
    JSONNode* mpFirstChild = nullptr;
    JSONNode* mpLastChild = nullptr;
    int32_t mValueCount = 0;
    JSONValue* mpFirstValue = nullptr;
    JSONValue* mpLastValue = nullptr;
    bool mbInsertAtEnd = true; // new children go after the last child, else before the first
    bool mbMissing = false;    // made up while reading because the document lacked it
    bool mbBroken = false;     // made up for a part the document must have had: reading from it fails

    JSONNode() = default;
    ~JSONNode() { DestroyContents(); }
    JSONNode(const JSONNode&) = delete;
    JSONNode& operator=(const JSONNode&) = delete;

    // A new child (placed by mbInsertAtEnd); null when out of memory.
    JSONNode* NewChild(const char* key, uint32_t keyLength, int32_t index);
    // The first child with that key, or null.
    JSONNode* FindChild(const char* key, uint32_t keyLength) const;
    // Unlinks a child and destroys it with everything below it.
    void RemoveChild(JSONNode* child);
    // A new value after the last one; null when out of memory.
    JSONValue* AppendValue();
    void RemoveValue(JSONValue* value);
    // Destroys every child (with its subtree) and every value. Deep trees are walked without recursion.
    void DestroyContents();
};

// Where a document's nodes and values live: blocks from the engine heap, taken in growing sizes and freed
// with the document, and a free list per record kind for the records a reader or writer gives back. A
// parsed document makes hundreds of thousands of small records at once, all of which die together.
class JSONArena {
public:
    JSONArena() = default;
    ~JSONArena();
    JSONArena(const JSONArena&) = delete;
    JSONArena& operator=(const JSONArena&) = delete;

    // Null when out of memory.
    JSONNode* NewNode();
    JSONValue* NewValue();
    // Destroys the record and keeps its memory for the next one.
    void FreeNode(JSONNode* node);
    void FreeValue(JSONValue* value);

private:
    static constexpr uint32_t kFirstBlockSize = 0x1000;
    static constexpr uint32_t kLargestBlockSize = 0x100000;

    void* Take(uint32_t size);

    struct Block {
        Block* mpNext;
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
struct JSONDocument {
    // Deeper text is refused: nothing the engine writes comes near it.
    static constexpr int32_t kMaxDepth = 1024;
    static constexpr const char* kStreamDataKey = "Stream Data";

    explicit JSONDocument(int32_t mode);
    ~JSONDocument() = default;
    JSONDocument(const JSONDocument&) = delete;
    JSONDocument& operator=(const JSONDocument&) = delete;

    // Empties the tree and the pending key; the root becomes current.
    void ClearTree();

    // Builds the tree from the text. A text that is not one complete JSON value, nests deeper than
    // kMaxDepth, holds a number out of the parser's range, or cannot be held in memory is refused: false,
    // the reason in `error`, and the tree left empty.
    bool Parse(const void* text, size_t length, String& error);

    // Writes the root as text into `buffer` (no terminator). Answers the length, or -1 when the text
    // needs more than `capacity` bytes.
    int64_t WriteText(char* buffer, uint32_t capacity) const;

    JSONArena mArena; // before the root: the root gives its records back to it when destroyed
    Symbol mName;
    JSONKey mPendingKey; // the last object key seen while parsing
    JSONNode mRoot;
    JSONNode* mpCurrent = &mRoot;
    int32_t mLastValueIndex = -1;
    int32_t mValuePosition = 0;
    int32_t mMode; // 1 versioned, 2 plain
    DCArray<MetaVersionInfo> mVersionTable;
};

// ---- Base64 (RFC 4648 alphabet, '=' padding) ---------------------------------------------------------------

inline uint64_t JSONBase64EncodedLength(uint64_t byteCount) { return (byteCount + 2) / 3 * 4; }
// Writes JSONBase64EncodedLength(count) characters.
void JSONBase64Encode(const void* bytes, uint32_t count, char* out);
// Strict: the length a multiple of 4, only alphabet characters, '=' only as one or two final characters,
// and no bits set in the padding. Writes at most `capacity` bytes to `out` (which may be null when the
// capacity is 0) and answers the whole decoded length in `decodedLength`. False for text that is not Base64.
bool JSONBase64Decode(const char* text, size_t length, void* out, size_t capacity, size_t& decodedLength);
