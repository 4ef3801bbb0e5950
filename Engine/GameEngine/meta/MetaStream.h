#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

struct MetaClassDescription;
struct MetaMemberEntry;

// One entry of a stream's version table: a type's name hash and the version CRC it was written with.
struct MetaVersionInfo {
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
};

// The stored form of a value with a fixed size, read in one go from a matching layout: its block size
// words, then its numbers and symbols (each its own bytes, 1, 2, 4 or 8 of them) at fixed places. Built with
// a type's member-stream table (MetaMemberStreamTable::mpRecord) for a run of members whose whole forms are
// such; a symbol's 8 bytes are its whole form only where its text goes to no debug section.
struct MetaStreamRecord {
    struct Step {
        uint32_t mPosition; // from the record's first byte
        // A block's whole size (its size word included), else the bytes of a span of values that follow each
        // other both in the stored form and in the object (most records of numbers are one span).
        uint32_t mSize;
        int32_t mOffset;    // a span's place in the object
    };
    const Step* mpSteps = nullptr; // the blocks first, outermost first, then the spans
    uint32_t mBlocks = 0;
    uint32_t mCount = 0;
    uint32_t mBytes = 0;
    uint32_t mMembers = 0; // the members of the table it stands for, from its own on
    bool mbHasSymbols = false;
    // Each member it stands for is a number stored as its own bytes without a block: writing them one by one
    // stores the record's bytes, so they may be written at once.
    bool mbPlainNumbers = false;
};

namespace MetaStreamDetail {
// count bytes (one to two words) as a word from the front and a word from the back, which may overlap.
template <class Word>
inline void CopyHeadAndTail(uint8_t* d, const uint8_t* s, uint32_t count) {
    Word head, tail;
    std::memcpy(&head, s, sizeof(Word));
    std::memcpy(&tail, s + count - sizeof(Word), sizeof(Word));
    std::memcpy(d, &head, sizeof(Word));
    std::memcpy(d + count - sizeof(Word), &tail, sizeof(Word));
}
} // namespace MetaStreamDetail

// Copies `count` bytes between places that do not overlap; up to 16 without a call.
inline void MetaCopyBytes(void* to, const void* from, uint32_t count) {
    auto* d = static_cast<uint8_t*>(to);
    auto* s = static_cast<const uint8_t*>(from);
    if (count > 16) {
        std::memcpy(d, s, count);
    } else if (count >= 8) {
        MetaStreamDetail::CopyHeadAndTail<uint64_t>(d, s, count);
    } else if (count >= 4) {
        MetaStreamDetail::CopyHeadAndTail<uint32_t>(d, s, count);
    } else if (count != 0) {
        d[0] = s[0];
        d[count - 1] = s[count - 1];
        d[count / 2] = s[count / 2];
    }
}

// Opens a stream on the named resource of the address's location: to read it, or to write it as a new
// resource entered into the location; null without such a location. The locations sit above meta: resource
// installs the opener when it makes its first location (without one no address names anything).
using MetaLocationOpener = Ptr<DataStream> (*)(const ResourceAddressString& address, bool write);
void MetaInstallLocationOpener(MetaLocationOpener opener);
MetaLocationOpener MetaInstalledLocationOpener();

enum MetaStreamMode : int32_t {
    eMetaStream_Closed = 0,
    eMetaStream_Read = 1,
    eMetaStream_Write = 2,
};

// Bits of MetaStream::mRuntimeFlags.
inline constexpr uint32_t MetaStreamFlag_MemberConverted = 0x1; // a member was converted from an older layout
inline constexpr uint32_t MetaStreamFlag_VersionsMatch = 0x2;   // every stored version matches the running type

// The sections of a stream context.
enum MetaStreamSectionIndex : int32_t {
    eMetaSection_Header = 0,
    eMetaSection_Default = 1,
    eMetaSection_Debug = 2,
    eMetaSection_Async = 3,
    eMetaSection_Count = 4,
};

// The stream through which described objects are read and written: resource files, saved games, property
// sets, bundles. One serializer function per type serves both directions: every value operation writes
// in mode 2, reads in mode 1 and does nothing while closed.
//
// A stream holds a stack of contexts (one per nesting level); each context has four byte sections
// (header, default, debug, async), its own version table and block stacks. Values go to the current
// section of the top context, which is the default section except between the enter and leave calls of
// the debug and async sections.
//
// Life of a stream:
//   closed   after construction and after Close / CloseToStream;
//   open     Open (read or write), OpenForWrite: one context, current section 1;
//   nested   BeginNestedStream / EndNestedStream push and pop further contexts;
//   closed   Close reports the error list, writes the file (write mode) and drops every context.
// A failed Open still leaves the stream open in its mode: close or destroy it as usual.
//
// Reading checks everything it gets: a read that comes up short (end of section, failed device), a block
// size that does not fit its section, a text length beyond the bytes left, each leave the target value as
// it was, make the value operation answer false and add an error to the stream's error list. Nothing is
// allocated for a length that the bytes left in the section cannot hold.
//
// Each section buffers: reading takes its bytes from the section's stream kBufferSize at a time, and
// writing gathers small writes and hands them to the section's stream when the buffer is full, before the
// position moves, and before anything uses the section's stream itself (nested streams, compression, the
// header, close). A failure of the section's stream shows when the bytes are handed over: an error of the
// stream, and Close writes nothing, as for a write that fails at once.
//
// The byte layout of a whole file (header, version table, section sizes) is read and written by
// ReadHeader, WriteHeader and CompressSections.
class MetaStream {
public:
    // A handler offered a stored member that the default member streamer cannot place in the running
    // layout; true when it consumed the member's data.
    using MemberHandlerFn = bool (*)(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                     void* userData);

    // Each section's buffer: bytes read ahead of the position when reading, bytes not yet handed to the
    // section's stream when writing.
    static constexpr uint32_t kBufferSize = 4096;
    // The format version of every stream written.
    static constexpr int32_t kCurrentVersion = 5;
    // Growth step of the memory streams that hold sections while writing.
    static constexpr uint64_t kSectionGrowth = 0x40000;

    // One byte section of a context.
    struct Section {
        Ptr<DataStream> mpStream;    // null when the section is absent
        uint64_t mBase = 0;          // offset of the section's first byte in mpStream
        // Reading: bytes held. Writing: the highest position written, brought up to date when the pending bytes
        // are handed over (the short paths only move the position); WrittenSize answers it at any time.
        uint64_t mSize = 0;
        uint64_t mWindowPosition = 0; // just past the bytes in the read buffer; writing: the write position
                                      // (the pending bytes end there)
        uint64_t mStoredSize = 0;    // bytes the section occupies in the file
        std::vector<uint64_t> mBlockMarks; // reading: block ends; writing: positions of the size words
        bool mbCreateOnWrite = true;
        bool mbCompressed = false;
        uint32_t mFillStart = 0;
        uint32_t mFillEnd = 0;
        uint32_t mPending = 0; // writing: bytes at the start of mBuffer that the section's stream does not hold yet
        uint8_t mBuffer[kBufferSize];

        uint64_t LogicalPosition() const { return mWindowPosition - (mFillEnd - mFillStart); }
        // Writing: the section's size with the bytes written since the last hand-over.
        uint64_t WrittenSize() const { return std::max(mSize, mWindowPosition); }
        void EmptyBuffer() {
            mWindowPosition = LogicalPosition();
            mFillStart = mFillEnd = 0;
        }
        // Back to the constructed state (no stream, nothing held).
        void Reset();
    };

    // One nesting level.
    struct Context {
        Section mSections[eMetaSection_Count];
        std::vector<MetaVersionInfo> mVersionTable;
        // The entry AddVersionEntry last answered and the info it answered it for: most objects written in a
        // row are of one type, and the table is searched for it only once.
        const SerializedVersionInfo* mpLastVersionInfo = nullptr;
        size_t mLastVersionIndex = 0;
        bool mbCompress = false;
        int32_t mCurrentSection = eMetaSection_Default;
        // A nested context reads a header of its own, which sets the format version and the versions-match
        // flag: what the context below had is kept here and given back when the nested one ends.
        int32_t mOuterStreamVersion = 0;
        uint32_t mOuterVersionFlags = 0;
    };

    struct Error {
        int32_t mIsWarning = 0; // 0 error, otherwise warning
        String mText;
    };

    MetaStream();
    // Holds this cipher for the older enciphered files instead of the shared one.
    explicit MetaStream(const Ptr<Blowfish>& cipher);
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;
    virtual ~MetaStream();

    // 0 for the binary stream.
    virtual int32_t StreamKind();

    // ---- Opening and closing ----------------------------------------------------------------------------

    // Opens the resource named by a textual address in the registered concrete location that holds its
    // location address; false when there is none, or for what Open refuses.
    virtual bool OpenAddress(const ResourceAddressString& address, int32_t mode, const bool* compress);
    // Reading (mode 1): reads the header and lays the sections out; false for a null stream, mode 0, a
    // stream already open, a header that is refused or incomplete, sections that do not lie inside the
    // stream, or a compressed section that is no readable container. Any other mode writes into memory
    // sections that Close copies into the stream; with the compress option, sections over 32 KB are stored
    // compressed.
    virtual bool Open(const Ptr<DataStream>& stream, int32_t mode, const bool* compress);
    // Writing into memory; the result is taken with CloseToStream.
    virtual bool OpenForWrite(const ResourceAddress& name, const bool* compress);
    // Reports the errors, writes the file (write mode) and closes; answers the bytes written (reading: the
    // bytes the sections held). 0 when closed, and 0 when writing failed: nothing is written then.
    virtual uint64_t Close();
    // Closes a stream opened for writing; the file is answered as one stream (null when closed or when
    // writing failed).
    virtual void CloseToStream(Ptr<DataStream>* result);

    // The name of the stream's address, for messages; null when closed.
    virtual const Symbol* StreamName();

    // ---- Version table ----------------------------------------------------------------------------------

    // The table's entry of the type (compared by name hash), or null.
    virtual MetaVersionInfo* VersionEntryForType(const MetaClassDescription* type);
    virtual MetaVersionInfo* VersionEntryByHash(uint64_t typeHash);
    // The entry of the layout's type, added when missing; null when it cannot be added. The pointer holds
    // until the next entry is added.
    virtual MetaVersionInfo* AddVersionEntry(const SerializedVersionInfo* info);

    // ---- Bytes and positions (current section of the top context) -------------------------------------

    // Buffered; answers the bytes delivered. Fewer than asked is an error of the stream.
    virtual uint32_t ReadBytes(void* destination, uint32_t count);
    // Writing mode only; answers the bytes written. Fewer than asked is an error of the stream.
    virtual uint32_t WriteBytes(const void* source, uint32_t count);
    // A stream over the next bytes of the section (at most what is left); the position moves past them.
    virtual void ReadSubStream(Ptr<DataStream>* result, uint64_t count);

    virtual bool EnterAsyncSection();
    virtual void LeaveAsyncSection();
    virtual bool HasAsyncSection();
    virtual bool EnterDebugSection();
    virtual void LeaveDebugSection();
    virtual bool HasDebugSection();

    virtual uint64_t StreamSize();
    virtual uint64_t StreamPosition();
    // Reading stops at the section's size; writing grows the size. Answers the new position.
    virtual uint64_t SetStreamPosition(uint64_t position);
    // Moves the position; a negative count moves back (never before 0). Skipping past the end of a section
    // being read stops at its end and is an error of the stream.
    virtual void AdvanceBytes(int32_t count);

    // ---- Blocks and structure ---------------------------------------------------------------------------

    // A size-prefixed block: a 32-bit size counting its own four bytes, then the content. Writing leaves a
    // placeholder that LeaveBlock fills. Reading takes the block's end from the size; a size under 4, or a
    // block reaching past its section or its enclosing block, is refused: an error, and the block then
    // ends where its container ends, so what is read inside it fails.
    virtual void EnterBlock();
    // Reading: moves to the block's end (forward past unread data, or back from data read too far).
    virtual void LeaveBlock();
    // Reading: moves to the end of the innermost block.
    virtual void SkipRestOfBlock();
    // A block unless the type or member is stored without one (MetaFlag_NoBlock). Answers 0.
    virtual int32_t EnterValue(void* object, MetaClassDescription* type, MetaMemberEntry* member);
    virtual void LeaveValue(void* object, MetaClassDescription* type, MetaMemberEntry* member);
    // Structure calls that name the scopes of objects and members; the binary stream ignores them.
    virtual void EnterNamedObject(const char* name, int32_t index);
    virtual void EnterSymbolObject(const Symbol& key, int32_t index);
    virtual void LeaveNamedObject(const char* name);
    virtual void LeaveSymbolObject(const Symbol& key);
    virtual int32_t EnterAnonObject(void* object);
    virtual void LeaveAnonObject(int32_t id);
    virtual void MarkArray();

    // ---- Values -----------------------------------------------------------------------------------------
    // Little-endian, IEEE 754. True when the value was transferred whole; when a read fails the value
    // keeps what it held.

    virtual bool ValueFloat(float* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueDouble(double* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool Value32(int32_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueU32(uint32_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool Value8(int8_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueU8(uint8_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool Value16(int16_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueU16(uint16_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueLong(int32_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueULong(uint32_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool Value64(int64_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    virtual bool ValueU64(uint64_t* value) { return value && (BufferedValue(value) || ValueScalar(value)); }
    // A 32-bit length, then the bytes (no terminator).
    virtual bool ValueString(String* value);
    // The 64-bit CRC; the text is never written, and whatever text an older file holds is skipped.
    virtual bool ValueSymbol(Symbol* value);
    // '1' or '0'; reading also accepts the older 32-bit integer form.
    virtual bool ValueBool(bool* value);
    // ReadBytes in read mode, WriteBytes otherwise; true when all bytes were transferred.
    virtual bool RawBytes(void* buffer, uint32_t count);
    // Reading, for data used where it lies rather than copied: the next whole units (unitSize bytes each, at
    // most `units`) of the current section that the section's buffer, or else its stream, holds in memory;
    // *bytes points at them and the position moves past them. Answers the units lent (valid until the next
    // call on this stream); 0 when none lie in memory whole, and then RawBytes must copy them.
    uint32_t LendUnits(const void** bytes, uint32_t units, uint32_t unitSize);

    // The inline part of the plain values: a value that fits what the current section's buffer holds (reading)
    // or has room for (writing) moves with one copy. False, with nothing moved, when the ordinary path must
    // run: the buffer is short, or the stream is not a plain binary stream (UsesOwnOperations).
    template <class T>
    bool BufferedValue(T* value) {
        static_assert(sizeof(T) <= 8, "a plain value");
        return BufferedCopy<sizeof(T)>(value);
    }
    // The same for a bool ('1' or '0'); reading takes only those two characters here.
    bool BufferedBool(bool* value) {
        if (Section* section = mpReadBuffered) {
            if (section->mFillStart == section->mFillEnd) return false;
            const uint8_t c = section->mBuffer[section->mFillStart];
            if (c != '0' && c != '1') return false;
            ++section->mFillStart;
            *value = c == '1';
            return true;
        }
        uint8_t held;
        std::memcpy(&held, value, 1);
        uint8_t c = held ? '1' : '0';
        return BufferedCopy<1>(&c);
    }
    // The same for a text in a block of its own (the block's size word, the text's length, its bytes), as
    // EnterBlock, ValueString and LeaveBlock would move it. Reading takes here only a block that holds
    // exactly the text and lies inside the buffer and the enclosing block.
    bool BufferedBlockedString(String* value);
    // Reading only: a whole fixed record of a matching layout into the object, when the buffer holds it, its
    // first block fits its container and every size word is the one the record expects.
    bool BufferedRecord(void* object, const MetaStreamRecord& record);
    // Writing only: a fixed record of plain numbers (MetaStreamRecord::mbPlainNumbers) from the object into the
    // buffer at once, when it has room; false, with nothing moved, otherwise.
    bool BufferedWriteRecord(const void* object, const MetaStreamRecord& record) {
        Section* section = mpWriteBuffered;
        if (!section || !record.mbPlainNumbers || kBufferSize - section->mPending < record.mBytes) return false;
        uint8_t* to = section->mBuffer + section->mPending;
        const char* base = static_cast<const char*>(object);
        for (const MetaStreamRecord::Step* step = record.mpSteps, *end = step + record.mCount; step != end; ++step)
            MetaCopyBytes(to + step->mPosition, base + step->mOffset, step->mSize);
        section->mPending += record.mBytes;
        section->mWindowPosition += record.mBytes;
        return true;
    }
    // Writing only: bytes (at most the buffer's size) into the buffer when it has room; false, with nothing
    // moved, otherwise.
    bool BufferedWriteBytes(const void* bytes, uint32_t count) {
        Section* section = mpWriteBuffered;
        if (!section || kBufferSize - section->mPending < count) return false;
        MetaCopyBytes(section->mBuffer + section->mPending, bytes, count);
        section->mPending += count;
        section->mWindowPosition += count;
        return true;
    }
    // AddVersionEntry, answered without the call when the stream uses its own operations and the info is the
    // one the top context's table last answered for.
    MetaVersionInfo* AddVersionEntryOnce(const SerializedVersionInfo* info) {
        if (Context* context = TopContext(); mbOwnOperations && context) {
            if (info && info == context->mpLastVersionInfo && context->mLastVersionIndex < context->mVersionTable.size()) {
                MetaVersionInfo& entry = context->mVersionTable[context->mLastVersionIndex];
                if (entry.mTypeSymbolCrc == info->mTypeSymbolCrc) return &entry;
            }
        }
        return AddVersionEntry(info);
    }
    // The same for the bytes of a plain value of `size` bytes (1, 2, 4 or 8; any other size answers false).
    bool BufferedBytes(void* bytes, uint32_t size) {
        switch (size) {
            case 1: return BufferedCopy<1>(bytes);
            case 2: return BufferedCopy<2>(bytes);
            case 4: return BufferedCopy<4>(bytes);
            case 8: return BufferedCopy<8>(bytes);
            default: return false;
        }
    }

    // The inline part of EnterBlock and LeaveBlock while reading: a block whose size word is in the buffer
    // and fits its container opens, and a block that ends inside the buffered bytes closes, with one check
    // each. False, with nothing moved, when the whole path must run (as for BufferedValue).
    bool BufferedEnterBlock() {
        Section* section = mpReadBuffered;
        if (!section) return false;
        std::vector<uint64_t>& marks = section->mBlockMarks;
        if (section->mFillEnd - section->mFillStart < 4 || marks.size() >= marks.capacity()) return false;
        const uint64_t start = section->LogicalPosition();
        const uint64_t limit = marks.empty() ? section->mSize : std::min(marks.back(), section->mSize);
        uint32_t size;
        std::memcpy(&size, section->mBuffer + section->mFillStart, 4);
        if (size < 4 || start > limit || size > limit - start) return false;
        section->mFillStart += 4;
        marks.push_back(start + size);
        return true;
    }
    bool BufferedLeaveBlock() {
        Section* section = mpReadBuffered;
        if (!section || section->mBlockMarks.empty()) return false;
        const uint64_t mark = section->mBlockMarks.back();
        const uint64_t position = section->LogicalPosition();
        if (mark < position || mark - position > section->mFillEnd - section->mFillStart) return false;
        section->mBlockMarks.pop_back();
        section->mFillStart += static_cast<uint32_t>(mark - position);
        return true;
    }

    // ---- Nested streams ---------------------------------------------------------------------------------

    // A whole stream (header, own version table, sections) inside the current section of this one.
    bool BeginNestedStream();
    void EndNestedStream();

    // ---- The file layout --------------------------------------------------------------------------------

    // Writes the header into the context's section 0 (the context must be the top one).
    void WriteHeader(Context& context);
    // Decides for sections 1 to 3 how each is stored and sets their stored sizes: with the context's
    // compress flag, a section over 32 KB becomes a paged container of 64 KB raw deflate pages.
    void CompressSections(Context& context);
    // Reads the header from `stream` (where it starts) into the context (the top one); `fullSize` is the
    // length of the whole resource. `missing` is the number of bytes the header needs beyond what the
    // stream holds (0 when complete). Refuses, with an error in the list, an unknown magic, section sizes
    // or a version table that the resource's length cannot hold, more than 1000 entries, and an
    // enciphered file without a keyed cipher.
    bool ReadHeader(Context& context, const Ptr<DataStream>& stream, uint64_t fullSize, uint64_t& missing);

    // ---- Member handlers --------------------------------------------------------------------------------

    // The member handlers form a stack: the last one pushed is asked. Push answers false when out of memory.
    bool PushMemberHandler(MemberHandlerFn handler, void* userData);
    void PopMemberHandler();
    // False when no handler is pushed.
    bool CallMemberHandler(const SerializedVersionInfo::MemberDesc* member);
    bool HasMemberHandlers() const { return !mMemberHandlers.empty(); }

    // ---- Errors -----------------------------------------------------------------------------------------

    // False when out of memory.
    bool AddError(int32_t isWarning, const String& text);
    // Writes the list to the console (level 1) and empties it; true when it held at least one error.
    bool ReportErrors();
    uint32_t ErrorCount() const { return static_cast<uint32_t>(mErrors.size()); }
    const Error& GetError(uint32_t index) const { return mErrors[index]; }
    // A read came up short or a stored size was refused since the stream was opened.
    bool ReadFailed() const { return mbReadFailed; }
    // Readers of described objects report stored data they refuse here: the error is listed and the read
    // counts as failed.
    void ReadError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A write came up short since the stream was opened: Close writes nothing.
    bool WriteFailed() const { return mbWriteFailed; }

    // ---- State ------------------------------------------------------------------------------------------

    int32_t ContextCount() const { return static_cast<int32_t>(mContexts.size()); }
    Context* TopContext() { return mContexts.empty() ? nullptr : mContexts.back(); }
    Section* CurrentSection();
    const Ptr<Blowfish>& GetCipher() const { return mpCipher; }
    // True while the stream is open and is a MetaStream itself, not a derived stream: no operation is
    // replaced, so the structure calls do nothing and walkers of described objects may leave them out.
    bool UsesOwnOperations() const { return mbOwnOperations; }
    const ResourceAddress& GetName() const { return mName; }

    int32_t mStreamVersion = 0; // the format version written, or found when reading
    int32_t mMode = eMetaStream_Closed;
    uint32_t mRuntimeFlags = 0; // MetaStreamFlag_*

protected:
    // The address that names the stream in messages and error reports.
    void SetName(const ResourceAddress& name);

private:
    struct MemberHandler {
        MemberHandlerFn mFn;
        void* mpUserData;
    };

    // Errors of one stream are capped so that a long corrupt stream cannot flood the console.
    static constexpr uint32_t kMaxErrors = 64;

    bool PushContext();
    void PopContext();
    // Pops a nested context and gives the one below its format version and versions-match flag back.
    void PopNestedContext();
    void DestroyContexts();
    bool SelectSection(int32_t index);
    // Sections 1 to 3 after a header was read: where each lies in the stream, checked against its size.
    bool LayOutSections(Context& context, uint64_t headerEnd, bool keepDebug);
    // Reading: moves a section's position (clamped to its size) and empties the buffer.
    void MoveReadPosition(Section& section, uint64_t position);
    // Reading: the end of the innermost block of the section, or its size.
    uint64_t ReadLimit(const Section& section) const;
    // The plain values' ordinary path (through ReadBytes and WriteBytes).
    template <class T>
    bool ValueScalar(T* value);
    // Writing: hands the section's pending bytes to its stream; false (an error of the stream) when that
    // fails. `index` names the section in the message.
    bool FlushSection(Section& section, int32_t index);
    // Forgets the buffered section; the next transfer through ReadBytes or WriteBytes finds it again.
    void ForgetBufferedSection() { mpReadBuffered = mpWriteBuffered = nullptr; }

    template <uint32_t N>
    bool BufferedCopy(void* bytes) {
        if (Section* section = mpReadBuffered) {
            if (section->mFillEnd - section->mFillStart < N) return false;
            std::memcpy(bytes, section->mBuffer + section->mFillStart, N);
            section->mFillStart += N;
            return true;
        }
        if (Section* section = mpWriteBuffered) {
            if (kBufferSize - section->mPending < N) return false;
            std::memcpy(section->mBuffer + section->mPending, bytes, N);
            section->mPending += N;
            section->mWindowPosition += N;
            return true;
        }
        return false;
    }
    // Adds an error (write failure) and sets the matching flag.
    void WriteError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddErrorV(const char* format, va_list args);
    void ResetForClose();
    // The blocks' whole paths; EnterBlock and LeaveBlock take a short one for a block whose size word is
    // in the buffer.
    void EnterBlockFully();
    void LeaveBlockFully();
    // ValueString's whole path; ValueString takes a short one for a text that fits the buffer.
    bool ValueStringFully(String* value);

    ResourceAddress mName;
    Symbol mNameSymbol;
    bool mbHasName = false;
    std::vector<Context*> mContexts; // each from the engine heap
    Ptr<DataStream> mpOutput;
    Ptr<Blowfish> mpCipher;
    bool mbReadFailed = false;
    bool mbWriteFailed = false;
    bool mbOwnOperations = false;
    // The current section while its buffer serves BufferedValue: one of them at most, only while the stream
    // uses its own operations, and cleared whenever the current section, the contexts or the mode change.
    Section* mpReadBuffered = nullptr;
    Section* mpWriteBuffered = nullptr;
    uint32_t mSuppressedErrors = 0;
    // Standard vectors until the engine's own arrays are available.
    std::vector<MemberHandler> mMemberHandlers;
    std::vector<Error> mErrors;
};
