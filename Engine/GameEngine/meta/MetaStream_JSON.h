#pragma once

#include "GameEngine/meta/JSONDocument.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ObjOwner.h"

#include <cstdint>

// Modes of a JSON document, fixed when the stream is constructed.
enum MetaStreamJSONMode : int32_t {
    // The version table is written first, under "_metaVersionInfo", and every node keeps its raw values
    // under "Stream Data": what the engine reads back.
    eMetaStreamJSON_Versioned = 1,
    // The named tree only: documents for other programs (event logs, uploads). Values of nodes that
    // also have children are left out, so such a document does not read back whole.
    eMetaStreamJSON_Plain = 2,
};

// The JSON form of a meta stream: the same serializers that write binary streams read and write a JSON
// text through it. The structure calls that the binary stream ignores build or walk a tree of nodes
// (JSONDocument), and every value call stores or takes one typed value of the current node.
//
// Life of a stream (one document per stream):
//   constructed  empty document in the given mode;
//   Open         reading: the whole text is read and parsed into the tree, and a version header first
//                in the text fills the version table; writing: records the output stream;
//   serializers  structure and value calls (MetaStream's contract);
//   Close        writing: the tree is turned into text, at most kMaxTextSize bytes, and written in one
//                write at offset 0 of the output; reading: just ends;
//   destroyed    the tree, and the buffers handed out by ReadSubStream, go with the stream.
//
// Node keys are the decimal text of a Symbol's CRC: a member named mCount stands under the CRC of
// "mCount", the k-th anonymous child under the CRC of the decimal text of k.
//
// Reading is forgiving about what is absent and strict about what is wrong. A member that the document
// lacks gets a placeholder node: reads from it leave the objects as they are and succeed. A value that is
// missing from a node that is present, an array with fewer elements than its count, a value of the wrong
// kind (text for a number, a number for a text), a number outside the range of the type read, or text that
// is not Base64 where bytes are read: the value read fails, the object keeps what it held and an error
// goes to the error list (MetaStream::ReportErrors, which the owner of a reading stream calls).
//
// A document text that is not one complete, well-formed JSON value is refused by Open with an error.
class MetaStream_JSON : public MetaStream, public ObjOwner {
public:
    // The largest text Close writes; a longer one is not written at all.
    static constexpr uint32_t kMaxTextSize = 0x40000;
    // Close's answer when nothing was written (the text did not fit, or building it ran out of memory).
    static constexpr uint64_t kCloseFailed = UINT64_MAX;
    // Errors listed per stream; a hostile document cannot flood the list.
    static constexpr uint32_t kMaxListedErrors = 64;

    explicit MetaStream_JSON(int32_t documentMode);
    ~MetaStream_JSON() override;

    // 1.
    int32_t StreamKind() override;

    // As MetaStream's, then names the document after the address.
    bool OpenAddress(const ResourceAddressString& address, int32_t mode, const bool* compress) override;
    // Mode 1 reads and parses the whole stream; mode 2 writes at Close. False for a null stream, another
    // mode, a stream that was opened before, an empty or unreadable stream, malformed text or a malformed
    // version header (those add an error); the tree is then empty and every value read fails.
    bool Open(const Ptr<DataStream>& stream, int32_t mode, const bool* compress) override;
    // Writing: the length of the text written, or kCloseFailed (nothing written, the output untouched).
    // Reading: 0. Closed: 0.
    uint64_t Close() override;
    // The document's name.
    const Symbol* StreamName() override;

    // A versioned document answers from its table (null when the type is not listed); a plain one answers
    // an entry of this stream holding the running version of the type, so every version test passes.
    MetaVersionInfo* VersionEntryForType(const MetaClassDescription* type) override;
    MetaVersionInfo* VersionEntryByHash(uint64_t typeHash) override;
    MetaVersionInfo* AddVersionEntry(const SerializedVersionInfo* info) override;

    // Decodes the first value of the current node (Base64 text) into at most `count` bytes; answers the
    // bytes copied. A value that decodes to another length is an error.
    uint32_t ReadBytes(void* destination, uint32_t count) override;
    // Stores the bytes as one raw value (Base64 text); answers count.
    uint32_t WriteBytes(const void* source, uint32_t count) override;
    // A stream over `count` bytes decoded from the current node's values, in order, until the bytes are
    // filled or the values run out (fewer bytes than asked is an error). The bytes stay attached to this
    // stream and live exactly as long as it does: do not use the result after the stream is destroyed.
    void ReadSubStream(Ptr<DataStream>* result, uint64_t count) override;

    // There are no sections: entering fails, leaving does nothing.
    bool EnterAsyncSection() override;
    void LeaveAsyncSection() override;
    bool HasAsyncSection() override;
    bool EnterDebugSection() override;
    void LeaveDebugSection() override;
    bool HasDebugSection() override;

    // 0.
    uint64_t StreamSize() override;
    // The value position: the number of values written or read so far (values, not bytes).
    uint64_t StreamPosition() override;
    // Moves the value position (low 32 bits); writing then stores over the value written at that position.
    uint64_t SetStreamPosition(uint64_t position) override;
    // Blocks mean nothing in a document.
    void AdvanceBytes(int32_t count) override;
    void EnterBlock() override;
    void LeaveBlock() override;
    void SkipRestOfBlock() override;
    int32_t EnterValue(void* object, MetaClassDescription* type, MetaMemberEntry* member) override;
    void LeaveValue(void* object, MetaClassDescription* type, MetaMemberEntry* member) override;

    // The child named by the Symbol of the name.
    void EnterNamedObject(const char* name, int32_t index) override;
    void LeaveNamedObject(const char* name) override;
    // The same node again when the current node has this key and index (a member's own serializer naming
    // the member a second time); otherwise writing makes a new child, reading finds the first child with
    // the key (a placeholder when there is none).
    void EnterSymbolObject(const Symbol& key, int32_t index) override;
    // Closes the current node once; at its last close it becomes its parent's again, and reading removes
    // the node with everything under it.
    void LeaveSymbolObject(const Symbol& key) override;
    // The next anonymous child of the current node; answers its number, or 0 when the current node itself
    // serves (an object just entered, which holds nothing yet): then nothing is opened.
    int32_t EnterAnonObject(void* object) override;
    void LeaveAnonObject(int32_t id) override;
    // The current node is written as a JSON array.
    void MarkArray() override;

    bool ValueFloat(float* value) override;
    bool ValueDouble(double* value) override;
    bool Value32(int32_t* value) override;
    bool ValueU32(uint32_t* value) override;
    bool Value8(int8_t* value) override;
    bool ValueU8(uint8_t* value) override;
    bool Value16(int16_t* value) override;
    bool ValueU16(uint16_t* value) override;
    bool ValueLong(int32_t* value) override;
    bool ValueULong(uint32_t* value) override;
    // Written as Base64 text of the 8 bytes, big-endian; read from that text (or from a JSON integer).
    bool Value64(int64_t* value) override;
    bool ValueU64(uint64_t* value) override;
    bool ValueString(String* value) override;
    // The CRC through ValueU64.
    bool ValueSymbol(Symbol* value) override;
    bool ValueBool(bool* value) override;
    bool RawBytes(void* buffer, uint32_t count) override;

    // Reading: the length of the document's text (0 before Open). Every stored value or node takes at least
    // one character of it, which bounds the counts a reader may believe.
    uint64_t TextSize() const { return mTextSize; }

    JSONDocument& Document() { return mDocument; }
    const JSONDocument& Document() const { return mDocument; }

private:
    bool Writing() const { return mMode == eMetaStream_Write; }
    bool Reading() const { return mMode == eMetaStream_Read; }

    void EnterKey(const JSONKey& key, int32_t index);
    // The Symbol CRC of a name. Serializers name the same members over and over: the last names seen are
    // kept with their text, and a name whose text matches is not hashed again.
    uint64_t NameCrc(const char* name);
    bool ReadVersionHeader();
    bool WriteVersionHeader();

    // Writing: the value at the value position (appended, or the one written there before), emptied.
    JSONValue* TakeWriteValue();
    template <class T>
    bool WriteNumber(T number, JSONValueKind kind);
    // Reading: the first value of the current node, or null: `ok` then says whether the read counts as
    // done (a placeholder for an absent member) or failed (an error is listed).
    JSONValue* PeekReadValue(bool& ok);
    void ConsumeReadValue(JSONValue* value);
    template <class T>
    bool ValueNumber(T* value, JSONValueKind kind);
    template <class T>
    bool ReadNumber(T* value);

    // Reading: the value read fails and the error is listed.
    bool ReadFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writing: the tree is incomplete, so Close will write nothing.
    void WriteFailure(const char* what);
    void ListError(const char* format, va_list args);
    // Reads the first value of the current node as Base64 bytes into at most `count` bytes.
    bool ReadRaw(void* destination, uint32_t count, uint32_t& copied);
    // The key of the current node, for messages (valid until the next call).
    const char* CurrentKey();

    JSONDocument mDocument;
    Ptr<DataStream> mpOutput;
    // The entries a plain document answers its version questions with.
    MetaVersionInfo mEntryForType;
    MetaVersionInfo mEntryByHash;
    bool mbOpened = false;         // one document per stream
    bool mbDocumentFailed = false; // the document could not be opened: every read fails
    bool mbTreeIncomplete = false; // a write ran out of memory: Close writes nothing
    uint32_t mListedErrors = 0;
    uint64_t mTextSize = 0;
    char mKeyText[JSONKey::kNumberTextSize] = {};
    struct NameEntry {
        const char* mpName = nullptr;
        uint64_t mCrc = 0;
        char mText[24] = {};
    };
    NameEntry mNames[32];
};

// The stream's version table entries are described: type hash and version CRC.
template <>
struct MetaTypeName<MetaVersionInfo> {
    static constexpr auto kName = MetaName("MetaVersionInfo");
};
template <>
struct MetaTypeSetUp<MetaVersionInfo> {
    static void Describe(MetaTypeBuilder<MetaVersionInfo>& b);
};
