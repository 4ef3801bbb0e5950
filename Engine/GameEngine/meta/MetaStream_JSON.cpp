/*
 * Reads and writes meta objects as JSON text by way of a tree of nodes and values. For reading,
 * Open parses the whole stream into the tree; the enter calls then move mpCurrent to the node of a
 * key, the value calls take values off the front of that node, and the leave calls remove it. For
 * writing, the same calls build the tree, and the output stream gets nothing until Close turns the
 * tree into text. Every enter that opened a node needs its leave, because nodes count how often
 * they are open. Failures stick: mbDocumentFailed makes later value reads fail, and
 * mbTreeIncomplete makes Close write nothing.
 */
#include "GameEngine/meta/MetaStream_JSON.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/meta/JSONBuffer.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/DataStreamBuffer.h"
#include "GameEngine/stream/DataStreamNull.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

// The version header code transfers these two fields itself, in this same order, with ValueU64 and
// ValueU32.
void MetaTypeSetUp<MetaVersionInfo>::Describe(MetaTypeBuilder<MetaVersionInfo>& b) {
    b.Member("mTypeSymbolCrc", &MetaVersionInfo::mTypeSymbolCrc);
    b.Member("mVersionCrc", &MetaVersionInfo::mVersionCrc);
}

namespace {

// Both names are turned into hashed keys, so another spelling would stop Open from recognising the
// header of documents already written.
constexpr const char kVersionHeaderName[] = "_metaVersionInfo";
constexpr const char kArrayName[] = "DCArray";

// Decoded length of a Base64 text (0 for a length that is not a multiple of 4).
size_t Base64DecodedLength(std::string_view text) {
    // Works from the length and the padding alone and does not check the characters. "TWE=" has 4
    // characters and one '=', so 4 / 4 * 3 - 1 = 2 bytes.
    const size_t length = text.size();
    if (length == 0 || length % 4 != 0) return 0;
    // Looking at length - 2 stays in range, because a length that gets here is at least 4.
    const size_t padding = text[length - 1] == '=' ? (text[length - 2] == '=' ? 2 : 1) : 0;
    return length / 4 * 3 - padding;
}

// The phrases are made to follow "is" in an error message, and the default covers the integer and
// the floating-point kinds alike.
const char* KindName(JSONValueKind kind) {
    switch (kind) {
        case eJSONValue_Raw: return "raw bytes";
        case eJSONValue_Bool: return "a boolean";
        case eJSONValue_String: return "text";
        default: return "a number";
    }
}

// ---- Conversions of a value read into the type asked for ------------------------------------------------

// The integers each type accepts. A uint32 is written as 32 signed bits, so it also takes the negative
// numbers of that form.
template <class T>
constexpr __int128 kLowest =
    std::is_same_v<T, uint32_t> ? __int128(INT32_MIN) : __int128(std::numeric_limits<T>::min());
// The limits are 128 bits wide so that the lowest int64 and the highest uint64 can be compared in
// one type without wrapping.
template <class T>
constexpr __int128 kHighest = __int128(std::numeric_limits<T>::max());

// The caller has checked the range already. A negative number reaches an unsigned type only for
// uint32, where -1 becomes 4294967295.
template <class T>
T FromInteger(__int128 value) {
    // The two casts cover both halves of the unsigned range: a uint64 above INT64_MAX must go
    // through uint64_t, a negative number through int64_t.
    if constexpr (std::is_unsigned_v<T>)
        return value < 0 ? static_cast<T>(static_cast<int64_t>(value)) : static_cast<T>(static_cast<uint64_t>(value));
    else
        return static_cast<T>(static_cast<int64_t>(value));
}

// Relies on the enum keeping the integer kinds side by side from Int8 to UInt64, with no other
// kind between them.
bool IsIntegerKind(JSONValueKind kind) { return kind >= eJSONValue_Int8 && kind <= eJSONValue_UInt64; }

// Callers test IsIntegerKind first, so the default case stands for the signed kinds, which are
// kept in mInt.
__int128 IntegerOf(const JSONValue& value) {
    switch (value.mKind) {
        case eJSONValue_UInt8:
        case eJSONValue_UInt16:
        case eJSONValue_UInt32:
        case eJSONValue_UInt64: return __int128(value.mUInt);
        default: return __int128(value.mInt);
    }
}

// The 8 big-endian bytes of a 64-bit value stored as Base64 text.
bool Decode64(std::string_view text, uint64_t& out) {
    // Eight bytes make 12 characters of Base64. "AAAAAAAAAQI=" decodes to six zero bytes, then 1
    // and 2, which gives 1 << 8 | 2 = 258.
    uint8_t bytes[8];
    size_t length = 0;
    // The decoder checks the whole text and writes no more than the 8 bytes.
    if (!JSONBase64Decode(text.data(), text.size(), bytes, sizeof(bytes), length) || length != 8) return false;
    out = 0;
    for (uint8_t byte : bytes) out = out << 8 | byte;
    return true;
}

// Converts into a number type; null when it did, else why not.
template <class T>
const char* ConvertNumber(const JSONValue& value, T& out) {
    // A boolean converts to every number type, as 1 or 0, so it is settled before the
    // floating-point and integer paths part.
    if (value.mKind == eJSONValue_Bool) {
        out = static_cast<T>(value.mBool ? 1 : 0);
        return nullptr;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (IsIntegerKind(value.mKind)) {
            // An integer the target cannot hold exactly is rounded, not refused: 16777217 read
            // into a float becomes 16777216.
            out = static_cast<T>(static_cast<long double>(IntegerOf(value)));
            return nullptr;
        }
        if (value.mKind == eJSONValue_Double || value.mKind == eJSONValue_Float) {
            const double d = value.mKind == eJSONValue_Double ? value.mDouble : double(value.mFloat);
            // Only finite numbers are refused here, such as 1e39 for a float. Infinity and NaN
            // exist in both types and pass through.
            if (std::is_same_v<T, float> && std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
                return "a number out of the range of a float";
            out = static_cast<T>(d);
            return nullptr;
        }
        if (value.mKind == eJSONValue_String) {
            // What the writer makes of the values JSON has no numbers for.
            const std::string_view text = value.Text();
            // The three spellings must match exactly, upper and lower case included; any other
            // text fails and leaves the output alone.
            if (text == "NaN") out = std::numeric_limits<T>::quiet_NaN();
            else if (text == "Infinity") out = std::numeric_limits<T>::infinity();
            else if (text == "-Infinity") out = -std::numeric_limits<T>::infinity();
            else return "text where a number is read";
            return nullptr;
        }
        return "raw bytes where a number is read";
    } else {
        // 128 bits take the full range of every source kind, so the range test at the end sees the
        // true number and not a wrapped one.
        __int128 integer;
        if (IsIntegerKind(value.mKind)) {
            integer = IntegerOf(value);
        } else if (value.mKind == eJSONValue_Double || value.mKind == eJSONValue_Float) {
            // The fraction is cut off towards zero before the range test: 2.9 reads as 2, and -0.5
            // read into an unsigned type is accepted as 0.
            const long double d =
                std::trunc(value.mKind == eJSONValue_Double ? (long double)value.mDouble : (long double)value.mFloat);
            // Written as a negated test so that NaN, which fails every comparison, is refused too.
            // It has to come before the cast, since casting a value that does not fit the integer
            // type is undefined.
            if (!(d >= (long double)kLowest<T> && d <= (long double)kHighest<T>))
                return "a number out of the range of the integer read";
            integer = static_cast<__int128>(d);
        } else if (value.mKind == eJSONValue_String && sizeof(T) == 8) {
            // Only the 64-bit integers accept text. The 8 bytes are taken as the bit pattern, so
            // an int64 may come out negative, and no range test applies.
            uint64_t bits = 0;
            if (!Decode64(value.Text(), bits)) return "text that is not the Base64 form of 8 bytes";
            out = static_cast<T>(bits);
            return nullptr;
        } else {
            return value.mKind == eJSONValue_String ? "text where a number is read"
                                                    : "raw bytes where a number is read";
        }
        // 300 read into a uint8 is refused, and so is -1 read into a uint64, while -1 read into a
        // uint32 passes. It also settles limits that were rounded in the floating-point test
        // above.
        if (integer < kLowest<T> || integer > kHighest<T>) return "a number out of the range of the integer read";
        out = FromInteger<T>(integer);
        return nullptr;
    }
}

// Any number other than zero is true. Nothing is truncated here, so 0.5 is true although it would
// read as 0 into an integer, and NaN counts as true as well. Text is refused, even the word
// "true".
const char* ConvertBool(const JSONValue& value, bool& out) {
    if (value.mKind == eJSONValue_Bool) {
        out = value.mBool;
    } else if (IsIntegerKind(value.mKind)) {
        out = IntegerOf(value) != 0;
    } else if (value.mKind == eJSONValue_Double) {
        out = value.mDouble != 0.0;
    } else if (value.mKind == eJSONValue_Float) {
        out = value.mFloat != 0.0f;
    } else {
        return value.mKind == eJSONValue_String ? "text where a boolean is read" : "raw bytes where a boolean is read";
    }
    return nullptr;
}

} // namespace

// ---- Construction -----------------------------------------------------------------------------------------

MetaStream_JSON::MetaStream_JSON(int32_t documentMode) : mDocument(documentMode) {
    // A document carries no layouts to remap: the default member streamer never checks versions.
    mRuntimeFlags |= MetaStreamFlag_VersionsMatch;
}

// A stream destroyed while open for writing still writes its document here, but the result is
// lost. After an explicit Close this does nothing, because the mode is already closed.
MetaStream_JSON::~MetaStream_JSON() { MetaStream_JSON::Close(); }

int32_t MetaStream_JSON::StreamKind() { return 1; }

const Symbol* MetaStream_JSON::StreamName() { return &mDocument.mName; }

// ---- Errors -----------------------------------------------------------------------------------------------

void MetaStream_JSON::ListError(const char* format, va_list args) {
    // The counter stops at kMaxListedErrors + 1. With a limit of 10, ten errors are listed, the
    // eleventh call adds the closing notice and later ones return here.
    if (mListedErrors > kMaxListedErrors) return;
    try {
        if (mListedErrors++ == kMaxListedErrors)
            AddError(0, "Further errors in this document are not listed");
        else
            AddError(0, String::FormatV(format, args));
    } catch (...) {
        // No memory for the text: the value read still fails.
    }
}

// The result is always false, so a caller can list the error and fail in a single expression.
bool MetaStream_JSON::ReadFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ListError(format, args);
    va_end(args);
    return false;
}

void MetaStream_JSON::WriteFailure(const char* what) {
    // Only the first failure is listed. The flag is set below even if listing it throws, and it is
    // never cleared, so a tree with a gap cannot reach the output.
    if (!mbTreeIncomplete) {
        try {
            AddError(0, String::Format("%s: the document will not be written", what));
        } catch (...) {
        }
    }
    mbTreeIncomplete = true;
}

// The result lies in the shared buffer mKeyText, except for "(root)", and holds only until the
// next call.
const char* MetaStream_JSON::CurrentKey() {
    const JSONNode* node = mDocument.mpCurrent;
    if (node->mKey.IsEmpty()) return "(root)";
    const char* text = nullptr;
    const uint32_t length = node->mKey.GetText(mKeyText, text);
    // GetText formats a number key into the buffer it is given, but points at the key's own text
    // otherwise; that text is copied below, cut to the buffer's size and terminated.
    if (text == mKeyText) return mKeyText;
    // A text key of a foreign document; messages show its start.
    const uint32_t shown = std::min<uint32_t>(length, sizeof(mKeyText) - 1);
    std::memcpy(mKeyText, text, shown);
    mKeyText[shown] = 0;
    return mKeyText;
}

// ---- Opening and closing ----------------------------------------------------------------------------------

bool MetaStream_JSON::OpenAddress(const ResourceAddressString& address, int32_t mode, const bool* compress) {
    // Open sets mName as well, from the stream's own address. Assigning it after the base call
    // lets the name of the address asked for stand.
    if (!MetaStream::OpenAddress(address, mode, compress)) return false;
    mDocument.mName = Symbol(address.GetName());
    return true;
}

bool MetaStream_JSON::Open(const Ptr<DataStream>& stream, int32_t mode, const bool* compress) {
    (void)compress;
    // Any mode other than plain reading or writing is refused before the object changes, so a
    // later call with good arguments can still succeed.
    if (!stream || (mode != eMetaStream_Read && mode != eMetaStream_Write)) return false;
    // mbOpened stays set after Close and after a failed read, so one object serves one document
    // and leftovers of an old tree never mix with a new one.
    if (mMode != eMetaStream_Closed || mbOpened) return false;
    mbOpened = true;
    SetName(stream->GetResourceAddress());
    mDocument.mName = Symbol(stream->GetResourceAddress().GetName().ToDecimalText());
    mMode = mode;
    // Writing needs nothing from the stream yet; it is kept until Close has the finished text.
    if (mode == eMetaStream_Write) {
        mpOutput = stream;
        return true;
    }

    // The mode stays at reading after a refusal. Enter and leave calls still work on the emptied
    // tree, while value reads fail. The flag is set first, which also keeps EnterKey from
    // reporting every member as missing.
    auto refuse = [this](const char* format, auto... args) {
        mbDocumentFailed = true;
        mDocument.ClearTree();
        ReadFailure(format, args...);
        return false;
    };

    DataStreamInfo info;
    if (!stream->GetInfo(info)) return refuse("%s", "The document cannot be read");
    if (info.mSize == 0) return refuse("%s", "The document is empty");
    if (info.mSize > UINT32_MAX - 16)
        return refuse("The document is too large to read (%" PRIu64 " bytes)", info.mSize);
    mTextSize = info.mSize;

    // The text goes to the parser piece by piece as it is read; bytes the stream holds in memory are parsed
    // where they are, without a copy.
    struct TextReader {
        // The stream is borrowed: the caller's Ptr keeps it alive for the length of the parse.
        DataStream* mpStream;
        uint64_t mSize;
        uint64_t mDone = 0;
        bool mbFailed = false;
        // Returns how many bytes piece points at, 0 at the end of the text and -1 when the stream
        // fails.
        static int64_t Read(void* context, char* buffer, uint32_t capacity, const char*& piece) {
            auto& reader = *static_cast<TextReader*>(context);
            piece = buffer;
            if (reader.mDone < reader.mSize) {
                // The length goes in as the bytes still wanted and comes back as the bytes lent.
                // It is capped below so that mDone can never run past mSize.
                uint64_t lent = reader.mSize - reader.mDone;
                if (const void* held = reader.mpStream->LendBytes(reader.mDone, lent); held && lent != 0) {
                    lent = std::min<uint64_t>(lent, reader.mSize - reader.mDone);
                    piece = static_cast<const char*>(held);
                    reader.mDone += lent;
                    return static_cast<int64_t>(lent);
                }
            }
            uint32_t filled = 0;
            // A stream may hand over less than was asked for, so short reads are joined until the
            // buffer is full or the text ends.
            while (filled < capacity && reader.mDone < reader.mSize) {
                DataStreamOp op;
                op.mpBuffer = buffer + filled;
                op.mSize = static_cast<uint32_t>(std::min<uint64_t>(capacity - filled, reader.mSize - reader.mDone));
                op.mOffset = reader.mDone;
                const bool ok = reader.mpStream->Read(op);
                // A read that moves no bytes counts as a failure, since the loop would never end
                // otherwise. A count above the request would push filled past the capacity.
                if (!ok || op.mTransferred == 0 || op.mTransferred > op.mSize) {
                    reader.mbFailed = true;
                    return -1;
                }
                filled += op.mTransferred;
                reader.mDone += op.mTransferred;
            }
            return filled;
        }
    } reader{stream.Get(), info.mSize};

    String reason;
    if (!mDocument.Parse(&TextReader::Read, &reader, reason)) {
        // Parse fails in the same way for bad text and for a failing stream; the reader's flag
        // tells which message fits.
        if (reader.mbFailed)
            return refuse("Reading the document failed after %" PRIu64 " of %" PRIu64 " bytes", reader.mDone,
                          reader.mSize);
        return refuse("The document cannot be read: %s", reason.c_str());
    }

    // The header counts only as the first child of the root and under a hashed key. A document
    // without one is read as it stands, and the mode given to the constructor is kept.
    const JSONNode* first = mDocument.mRoot.mpFirstChild;
    if (first && first->mKey.IsNumber() && first->mKey.Number() == Symbol(kVersionHeaderName).mCrc64 &&
        !ReadVersionHeader()) {
        // The lambda is not used here because ReadVersionHeader has already listed its errors.
        mbDocumentFailed = true;
        mDocument.ClearTree();
        return false;
    }
    return true;
}

// Takes the header out of the tree: leaving its node removes it, so the first member of the object
// itself is then the root's first child, where EnterKey looks first.
bool MetaStream_JSON::ReadVersionHeader() {
    mDocument.mMode = eMetaStreamJSON_Versioned;
    bool ok = true;
    EnterNamedObject(kVersionHeaderName, 0);
    int32_t count = static_cast<int32_t>(mDocument.mVersionTable.size());
    ok = Value32(&count);
    EnterNamedObject(kArrayName, 0);
    MarkArray();
    // The count is bounded by the entries the header holds before anything is reserved for it.
    const int32_t held = mDocument.mpCurrent->mChildCount;
    // The document supplies the count, so it is checked against the nodes really present. A count
    // of 5 over 3 entries is refused; a lower count is accepted and the surplus entries go when
    // the array is left.
    if (ok && (count < 0 || count > held))
        ok = ReadFailure("The version header lists %d types but holds %d", count, held);
    if (ok && count > 0) {
        TypeDescriptionOf<MetaVersionInfo>();
        try {
            mDocument.mVersionTable.reserve(mDocument.mVersionTable.size() + static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            ok = ReadFailure("No memory for a version table of %d types", count);
        }
        for (int32_t i = 0; ok && i < count; ++i) {
            // Elements are numbered from 1, so the entry at i is the child with the element key i
            // + 1. The address is used only when writing.
            const int32_t id = EnterAnonObject(nullptr);
            MetaVersionInfo entry;
            // The order must match WriteVersionHeader, as both values lie in one node without
            // names of their own.
            ok = ValueU64(&entry.mTypeSymbolCrc) && ValueU32(&entry.mVersionCrc);
            // Reserved above: the table does not grow here.
            if (ok) mDocument.mVersionTable.push_back(entry);
            // Left after a failure too; otherwise mpCurrent would stay inside the header and the
            // leave calls below would close the wrong nodes.
            LeaveAnonObject(id);
        }
    }
    LeaveNamedObject(kArrayName);
    LeaveNamedObject(kVersionHeaderName);
    // Follows the more exact message listed above and says which part of the document it belongs
    // to.
    if (!ok) ReadFailure("%s", "The version header of the document is malformed");
    // The object's values count from 0, as they did when it was written before the header.
    mDocument.mValuePosition = 0;
    return ok;
}

bool MetaStream_JSON::WriteVersionHeader() {
    // Goes to the root wherever the last leave call ended, so the header never lands inside a
    // member.
    JSONNode& root = mDocument.mRoot;
    // Written last, the header still stands first in the text.
    mDocument.mpCurrent = &root;
    // Continues after the highest index used. If the object's values took 0 to 9, the count gets
    // 10; a lower position would make TakeWriteValue overwrite one of them.
    mDocument.mValuePosition = mDocument.mLastValueIndex + 1;
    // Makes the root put its next child in front, which is where Open looks for the header. The
    // old setting returns once the header is complete.
    root.mbInsertAtEnd = false;
    EnterNamedObject(kVersionHeaderName, 0);
    int32_t count = static_cast<int32_t>(mDocument.mVersionTable.size());
    Value32(&count);
    EnterNamedObject(kArrayName, 0);
    // Without the mark, EnterAnonObject would find an empty node, return 0 and let the first
    // entry's values go straight into the array node.
    MarkArray();
    if (count > 0) {
        TypeDescriptionOf<MetaVersionInfo>();
        for (int32_t i = 0; i < count; ++i) {
            MetaVersionInfo& entry = mDocument.mVersionTable[i];
            uint64_t hash = entry.mTypeSymbolCrc;
            uint32_t crc = entry.mVersionCrc;
            const int32_t id = EnterAnonObject(&entry);
            ValueU64(&hash);
            ValueU32(&crc);
            LeaveAnonObject(id);
        }
    }
    LeaveNamedObject(kArrayName);
    LeaveNamedObject(kVersionHeaderName);
    root.mbInsertAtEnd = true;
    return !mbTreeIncomplete;
}

// Returns the number of bytes written, 0 for a stream that was reading or already closed, and
// kCloseFailed when the document did not reach the output in full.
uint64_t MetaStream_JSON::Close() {
    if (mMode == eMetaStream_Closed) return 0;
    if (mMode != eMetaStream_Write) {
        mMode = eMetaStream_Closed;
        return 0;
    }

    uint64_t result = kCloseFailed;
    const char* name = mDocument.mName.ToDecimalText();
    // Comes before the test of mbTreeIncomplete, because building the header can itself run out of
    // memory.
    if (mDocument.mMode == eMetaStreamJSON_Versioned) WriteVersionHeader();
    if (mbTreeIncomplete) {
        ConsoleMessage(0, "Meta", "Nothing was written to the JSON document %s: building it ran out of memory\n", name);
    } else {
        // The text is built whole in memory before the output is touched, so a document that is
        // too long leaves the stream without a partial text.
        TempBuffer buffer(TempBuffer::kZeroedBytes, kMaxTextSize);
        char* text = static_cast<char*>(buffer.Data());
        const int64_t length = text ? mDocument.WriteText(text, kMaxTextSize) : -1;
        // Tested before the length, which is -1 in this case too and would bring up the message
        // about size.
        if (!text) {
            ConsoleMessage(0, "Meta", "No memory to write the JSON document %s\n", name);
        } else if (length < 0) {
            ConsoleMessage(0, "Meta", "The JSON document %s needs more than %u bytes; nothing was written\n", name,
                           kMaxTextSize);
        } else if (mpOutput) {
            DataStreamOp op;
            op.mpBuffer = text;
            op.mSize = static_cast<uint32_t>(length);
            op.mOffset = 0;
            // A short write is a failure: the result changes from kCloseFailed only when every
            // byte was taken.
            if (mpOutput->Write(op) && op.mTransferred == op.mSize)
                result = static_cast<uint64_t>(length);
            else
                ConsoleMessage(0, "Meta", "Writing the JSON document %s failed after %u of %" PRId64 " bytes\n", name,
                               op.mTransferred, length);
        }
    }
    // The stream is let go and the mode closed whatever the outcome, so a failed Close cannot be
    // repeated.
    mpOutput = nullptr;
    mMode = eMetaStream_Closed;
    return result;
}

// ---- Version table ----------------------------------------------------------------------------------------

MetaVersionInfo* MetaStream_JSON::VersionEntryForType(const MetaClassDescription* type) {
    // With a version table the answer comes from that table alone, and is null for a type it
    // lacks. Without one, the entry is made up from the running program's own version data.
    if (!type) return nullptr;
    if (mDocument.mMode == eMetaStreamJSON_Versioned) return VersionEntryByHash(type->mHash);
    const SerializedVersionInfo* info = MetaGetVersionInfo(const_cast<MetaClassDescription*>(type));
    // One member holds the answer, so the next call overwrites what an earlier pointer shows. A
    // type without version data gets 0.
    mEntryForType = MetaVersionInfo{type->mHash, info ? info->mVersionCrc : 0};
    return &mEntryForType;
}

MetaVersionInfo* MetaStream_JSON::VersionEntryByHash(uint64_t typeHash) {
    if (mDocument.mMode == eMetaStreamJSON_Versioned) {
        for (MetaVersionInfo& entry : mDocument.mVersionTable)
            if (entry.mTypeSymbolCrc == typeHash) return &entry;
        return nullptr;
    }
    MetaClassDescription* type = MetaClassDescription::FindByHash(typeHash);
    const SerializedVersionInfo* info = type ? MetaGetVersionInfo(type) : nullptr;
    // Uses another member than VersionEntryForType, so a result of either method survives a call
    // to the other. An unknown hash still gets an entry, with version 0.
    mEntryByHash = MetaVersionInfo{typeHash, info ? info->mVersionCrc : 0};
    return &mEntryByHash;
}

MetaVersionInfo* MetaStream_JSON::AddVersionEntry(const SerializedVersionInfo* info) {
    if (!info) return nullptr;
    // Each type has one entry, and the first stays: adding it again returns that entry even if the
    // version now differs.
    for (MetaVersionInfo& entry : mDocument.mVersionTable)
        if (entry.mTypeSymbolCrc == info->mTypeSymbolCrc) return &entry;
    try {
        // The table may move when it grows, so an entry returned earlier must not be used after
        // this.
        mDocument.mVersionTable.push_back(MetaVersionInfo{info->mTypeSymbolCrc, info->mVersionCrc});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &mDocument.mVersionTable.back();
}

// ---- Sections, positions, blocks --------------------------------------------------------------------------

// The text form has one section, no size blocks and no byte positions: values are found by name.
bool MetaStream_JSON::EnterAsyncSection() { return false; }
void MetaStream_JSON::LeaveAsyncSection() {}
bool MetaStream_JSON::HasAsyncSection() { return false; }
bool MetaStream_JSON::EnterDebugSection() { return false; }
void MetaStream_JSON::LeaveDebugSection() {}
bool MetaStream_JSON::HasDebugSection() { return false; }

uint64_t MetaStream_JSON::StreamSize() { return 0; }
// The position counts values, not bytes, and goes up by one for each value written or consumed.
uint64_t MetaStream_JSON::StreamPosition() { return static_cast<uint64_t>(mDocument.mValuePosition); }

uint64_t MetaStream_JSON::SetStreamPosition(uint64_t position) {
    // Only the counter moves. When writing, a lower position makes the next values replace those
    // with these indices; when reading, values still come from the front of the current node. The
    // upper 32 bits are dropped, and 0xFFFFFFFF turns into -1, which TakeWriteValue refuses.
    mDocument.mValuePosition = static_cast<int32_t>(static_cast<uint32_t>(position));
    return StreamPosition();
}

// Blocks and byte skips belong to the binary form; here the value tree already bounds every value.
void MetaStream_JSON::AdvanceBytes(int32_t) {}
void MetaStream_JSON::EnterBlock() {}
void MetaStream_JSON::LeaveBlock() {}
void MetaStream_JSON::SkipRestOfBlock() {}
int32_t MetaStream_JSON::EnterValue(void*, MetaClassDescription*, MetaMemberEntry*) { return 0; }
void MetaStream_JSON::LeaveValue(void*, MetaClassDescription*, MetaMemberEntry*) {}

// ---- Structure --------------------------------------------------------------------------------------------

uint64_t MetaStream_JSON::NameCrc(const char* name) {
    // Keeps the hashes of recent names by address, so a literal used again and again is hashed
    // once while its slot lasts. Null has no address to look up and goes straight to Symbol.
    if (!name) return Symbol(name).mCrc64;
    // Names are often short literals side by side: every address bit goes into the slot.
    static_assert(sizeof(mNames) / sizeof(mNames[0]) == 32);
    // The shift by 59 leaves the top 5 bits of the product, a slot from 0 to 31, which is why the
    // table must have exactly 32 entries.
    NameEntry& entry = mNames[(uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >> 59];
    if (entry.mpName == name) {
        // The same address may hold another text by now: the kept text must match to its end.
        const char* kept = entry.mText;
        // The comparison stops at the first difference, so it never reads past the end of a new
        // text shorter than the kept one.
        const char* text = name;
        while (*kept && *kept == *text) ++kept, ++text;
        if (*kept == 0 && *text == 0) return entry.mCrc;
    }
    const uint64_t crc = Symbol(name).mCrc64;
    const size_t length = std::strlen(name);
    // A name that does not fit with its terminator is hashed on every call and leaves the slot as
    // it was. One that fits replaces whatever the slot held.
    if (length < sizeof(entry.mText)) {
        std::memcpy(entry.mText, name, length + 1);
        entry.mpName = name;
        entry.mCrc = crc;
    }
    return crc;
}

void MetaStream_JSON::EnterNamedObject(const char* name, int32_t index) {
    // Tested here as well as in EnterKey, so a closed stream does not hash the name for nothing.
    if (mMode == eMetaStream_Closed) return;
    JSONKey key;
    key.SetNumber(NameCrc(name));
    EnterKey(key, index);
}

// The key is not compared: the current node is left.
void MetaStream_JSON::LeaveNamedObject(const char*) { LeaveSymbolObject(Symbol::EmptySymbol); }

void MetaStream_JSON::EnterSymbolObject(const Symbol& symbol, int32_t index) {
    JSONKey key;
    key.SetNumber(symbol.mCrc64);
    EnterKey(key, index);
}

// Every named enter ends here, as does the writing side of EnterAnonObject. It always opens some
// node while the stream is open, even after a failure, so callers can leave without checking.
void MetaStream_JSON::EnterKey(const JSONKey& key, int32_t index) {
    if (mMode == eMetaStream_Closed) return;
    JSONNode* current = mDocument.mpCurrent;
    JSONNode* next = nullptr;
    // Entering the node that is already current, with the same key and index, raises its open
    // count instead of nesting a second node in it.
    if (current->mKey.Equals(key) && current->mIndex == index) {
        next = current;
    } else if (Writing()) {
        next = mDocument.NewChild(current, key, index);
        if (!next) {
            // The same node is opened again, so the leave calls stay balanced.
            WriteFailure("No memory for a node");
            next = current;
        }
    } else {
        // A document read in the order it was written has each next member first.
        JSONNode* first = current->mpFirstChild;
        // All the children are searched only when the first one does not match. A member out of
        // order is still found and read; it costs the search and a console message.
        next = first && first->mKey.Equals(key) ? first : current->FindChild(key);
        char text[JSONKey::kNumberTextSize];
        if (next && next != first) {
            const char* name = nullptr;
            key.GetText(text, name);
            ConsoleMessage(0, "Meta", "JSON document %s: member %s is read out of order\n",
                           mDocument.mName.ToDecimalText(), name);
        }
        if (!next) {
            // Reported once, at the topmost absent node: members below it are missing as a matter
            // of course.
            if (!current->mbMissing && !mbDocumentFailed) {
                const char* name = nullptr;
                key.GetText(text, name);
                ConsoleMessage(0, "Meta", "JSON document %s: member %s is missing\n", mDocument.mName.ToDecimalText(),
                               name);
            }
            // The placeholder is put in front of the children still to be read, and it goes again
            // when it is left.
            current->mbInsertAtEnd = false;
            next = mDocument.NewChild(current, key, 0);
            if (next) {
                // Value reads under this node succeed and leave their targets unchanged, so a
                // member the document lacks keeps the value it had. A broken parent passes its
                // state on, and then the reads fail instead.
                next->mbMissing = true;
                next->mbBroken = current->mbBroken;
            } else {
                mbDocumentFailed = true;
                ReadFailure("%s", "No memory to read the document");
                next = current;
            }
        }
    }
    ++next->mOpenCount;
    mDocument.mpCurrent = next;
}

void MetaStream_JSON::LeaveSymbolObject(const Symbol&) {
    if (mMode == eMetaStream_Closed) return;
    JSONNode* current = mDocument.mpCurrent;
    // The count has to stay at zero or above; a stray leave would otherwise cancel a later enter.
    if (current->mOpenCount <= 0) return; // a leave without its enter
    if (--current->mOpenCount > 0) return;
    // The root has no parent, so it remains the current node however often it is left.
    JSONNode* parent = current->mpParent;
    if (!parent) return;
    // Moved to the parent before the node is removed, so mpCurrent never points at a node that is
    // gone. Values and children not read by then are dropped without a message.
    mDocument.mpCurrent = parent;
    // A document read shrinks as it is consumed. The node left goes, wherever it stood among its siblings.
    if (Reading()) mDocument.RemoveChild(parent, current);
}

// Enters the next unnamed element of the current node and returns its number, counted from 1. A
// result of 0 means that no node was entered, and LeaveAnonObject must be given it unchanged.
int32_t MetaStream_JSON::EnterAnonObject(void* object) {
    if (mMode == eMetaStream_Closed) return 0;
    JSONNode* current = mDocument.mpCurrent;
    // Stops before the next number would overflow.
    if (current->mAnonCounter == INT32_MAX) return 0;
    const int32_t k = current->mAnonCounter + 1;

    if (Writing()) {
        // An object that holds nothing yet serves itself (the scope of an object just entered).
        if (!current->mbArray && !current->mpFirstChild && !current->mpFirstValue) return 0;
        current->mAnonCounter = k;
        JSONKey key;
        key.SetNumber(JSONElementCrc(k));
        // The low 32 bits of the address serve as the node's index, so EnterKey takes the current
        // node for the same object only if both the key and these bits agree.
        EnterKey(key, static_cast<int32_t>(reinterpret_cast<uintptr_t>(object)));
        return k;
    }

    // Reading mirrors the writer: an object that has no k-th anonymous child was empty when the writer got
    // here, and serves itself.
    if (!current->mpFirstChild && !current->mbArray) return 0;
    JSONKey key;
    key.SetNumber(JSONElementCrc(k));
    // Elements are removed as they are read, so in a document read in order the next one stands
    // first and no search is needed.
    JSONNode* child = current->mpFirstChild && current->mpFirstChild->mKey.Equals(key) ? current->mpFirstChild : nullptr;
    // The usual object here is a record whose own members stand under their names: none of its children was
    // made with an element key, so it has no k-th anonymous child, and its members are not walked to see.
    if (!child && (current->mbElementKeyedChild || k > kJSONCachedElementKeys)) child = current->FindChild(key);
    if (!child) {
        // The counter is left alone here, so a later call looks for the same number again.
        if (!current->mbArray) return 0;
        // An array holds fewer elements than its count said.
        const bool present = !current->mbMissing;
        // If an array counted as 5 holds 3 elements, the fourth call lists this error. An array
        // that is itself missing was reported when it was entered.
        if (present) ReadFailure("The array under key %s has no element %d", CurrentKey(), k);
        current->mbInsertAtEnd = false;
        child = mDocument.NewChild(current, key, 0);
        if (!child) {
            mbDocumentFailed = true;
            ReadFailure("%s", "No memory to read the document");
            return 0;
        }
        child->mbMissing = true;
        // An element the array promised makes its value reads fail, while elements below an absent
        // member only keep their old values.
        child->mbBroken = present || current->mbBroken;
    }
    // Advances although read elements leave the tree: the second element is still looked up under
    // number 2 after the first is gone.
    current->mAnonCounter = k;
    ++child->mOpenCount;
    mDocument.mpCurrent = child;
    return k;
}

void MetaStream_JSON::LeaveAnonObject(int32_t id) {
    // Nothing was entered for 0, so leaving here would close the object the caller is still
    // inside.
    if (id == 0) return;
    LeaveSymbolObject(Symbol::EmptySymbol);
}

// When writing, the mark gives the first element a node of its own even in an empty array. When
// reading, it turns a lacking element into an error instead of letting the array serve as the
// element.
void MetaStream_JSON::MarkArray() {
    if (mMode != eMetaStream_Closed) mDocument.mpCurrent->mbArray = true;
}

// ---- Values -----------------------------------------------------------------------------------------------

JSONValue* MetaStream_JSON::TakeWriteValue() {
    JSONDocument& document = mDocument;
    const int32_t position = document.mValuePosition;
    // INT32_MAX is refused because the position is raised by one after the value is taken.
    if (position < 0 || position == INT32_MAX) {
        WriteFailure("A value at an impossible position");
        return nullptr;
    }
    JSONValue* value = nullptr;
    // The usual case is the index right after the last one, which needs no search. After values 0
    // to 9, a position of 3 finds value 3 in the tree, refills it and moves on to 4.
    if (position != document.mLastValueIndex + 1) {
        // Written before (the position was moved back): the value with that index, wherever it is.
        const JSONNode* node = &document.mRoot;
        // Walks the tree without recursion: down to the first child, else on to the next sibling,
        // else up until an ancestor has one. Climbing past the root ends the search with null.
        while (node && !value) {
            for (JSONValue* v = node->mpFirstValue; v; v = v->mpNext)
                if (v->mIndex == position) {
                    value = v;
                    break;
                }
            if (node->mpFirstChild) {
                node = node->mpFirstChild;
                continue;
            }
            while (node && !node->mpNext) node = node->mpParent;
            if (node) node = node->mpNext;
        }
    }
    if (value) {
        value->Reset();
    } else {
        // Reached for the next index and also when no value has the index asked for; both add the
        // value to the node current now.
        value = document.AppendValue(document.mpCurrent);
        if (!value) {
            WriteFailure("No memory for a value");
            return nullptr;
        }
        value->mIndex = position;
        // Rewriting an early value must not lower the highest index, or later values would get
        // indices already in use.
        document.mLastValueIndex = std::max(document.mLastValueIndex, position);
    }
    // After a rewrite this is the index following it, so the caller must set the position back to
    // the end before writing anything new.
    document.mValuePosition = position + 1;
    return value;
}

template <class T>
bool MetaStream_JSON::WriteNumber(T number, JSONValueKind kind) {
    JSONValue* value = TakeWriteValue();
    if (!value) return false;
    // The kind decides which field is read later, so it has to agree with the type: unsigned
    // numbers go to mUInt, where IntegerOf looks for the unsigned kinds.
    value->mKind = kind;
    if constexpr (std::is_same_v<T, bool>)
        value->mBool = number;
    else if constexpr (std::is_same_v<T, float>)
        value->mFloat = number;
    else if constexpr (std::is_same_v<T, double>)
        value->mDouble = number;
    else if constexpr (std::is_signed_v<T>)
        value->mInt = number;
    else
        value->mUInt = number;
    return true;
}

// Null has two meanings, told apart by ok: true for an absent member whose target stays as it is,
// false for a failure.
JSONValue* MetaStream_JSON::PeekReadValue(bool& ok) {
    ok = false;
    if (mbDocumentFailed) return nullptr;
    const JSONNode* current = mDocument.mpCurrent;
    if (current->mbMissing) {
        // An absent member keeps its value; an element that had to be there fails (its error is listed).
        ok = !current->mbBroken;
        return nullptr;
    }
    // Reading more values from a node than it holds ends here, because each read takes one away.
    if (!current->mpFirstValue) {
        ReadFailure("%s", "stream data is missing. Assuming it is corrupt");
        return nullptr;
    }
    return current->mpFirstValue;
}

void MetaStream_JSON::ConsumeReadValue(JSONValue* value) {
    // The next value becomes the first in the node. Callers take the kind and the text they need
    // before this, as the value must not be used afterwards.
    mDocument.RemoveValue(mDocument.mpCurrent, value);
    ++mDocument.mValuePosition;
}

template <class T>
bool MetaStream_JSON::ReadNumber(T* value) {
    bool ok = false;
    JSONValue* v = PeekReadValue(ok);
    if (!v) return ok;
    // Converted into a local first, so a value that does not fit leaves the target untouched. It
    // is consumed all the same, which keeps the following reads on their own values.
    T converted{};
    const char* why = ConvertNumber(*v, converted);
    const JSONValueKind kind = v->mKind;
    ConsumeReadValue(v);
    if (why) return ReadFailure("The value under key %s is %s (%s)", CurrentKey(), why, KindName(kind));
    *value = converted;
    return true;
}

template <class T>
bool MetaStream_JSON::ValueNumber(T* value, JSONValueKind kind) {
    // The kind matters only for writing. Reading goes by the kind the document holds and converts
    // it, so a float member accepts a number stored as an integer.
    if (!value) return false;
    if (Writing()) return WriteNumber(*value, kind);
    if (Reading()) return ReadNumber(value);
    return false;
}

bool MetaStream_JSON::ValueFloat(float* value) { return ValueNumber(value, eJSONValue_Float); }
bool MetaStream_JSON::ValueDouble(double* value) { return ValueNumber(value, eJSONValue_Double); }
bool MetaStream_JSON::Value32(int32_t* value) { return ValueNumber(value, eJSONValue_Int32); }
bool MetaStream_JSON::ValueU32(uint32_t* value) { return ValueNumber(value, eJSONValue_UInt32); }
bool MetaStream_JSON::Value8(int8_t* value) { return ValueNumber(value, eJSONValue_Int8); }
bool MetaStream_JSON::ValueU8(uint8_t* value) { return ValueNumber(value, eJSONValue_UInt8); }
bool MetaStream_JSON::Value16(int16_t* value) { return ValueNumber(value, eJSONValue_Int16); }
bool MetaStream_JSON::ValueU16(uint16_t* value) { return ValueNumber(value, eJSONValue_UInt16); }
// Long means 32 bits here whatever the platform's own long is, and is stored like Value32.
bool MetaStream_JSON::ValueLong(int32_t* value) { return ValueNumber(value, eJSONValue_Int32); }
bool MetaStream_JSON::ValueULong(uint32_t* value) { return ValueNumber(value, eJSONValue_UInt32); }
bool MetaStream_JSON::Value64(int64_t* value) { return ValueNumber(value, eJSONValue_Int64); }
bool MetaStream_JSON::ValueU64(uint64_t* value) { return ValueNumber(value, eJSONValue_UInt64); }

bool MetaStream_JSON::ValueBool(bool* value) {
    if (!value) return false;
    if (Writing()) {
        uint8_t byte;
        std::memcpy(&byte, value, 1); // a bool holding another byte value still writes as true
        return WriteNumber(byte != 0, eJSONValue_Bool);
    }
    if (!Reading()) return false;
    bool ok = false;
    JSONValue* v = PeekReadValue(ok);
    if (!v) return ok;
    bool converted = false;
    const char* why = ConvertBool(*v, converted);
    ConsumeReadValue(v);
    if (why) return ReadFailure("The value under key %s is %s", CurrentKey(), why);
    *value = converted;
    return true;
}

bool MetaStream_JSON::ValueString(String* value) {
    if (!value) return false;
    if (Writing()) {
        JSONValue* v = TakeWriteValue();
        if (!v) return false;
        // The value is already in the tree when this fails, but the failure recorded below keeps
        // the whole document from being written.
        if (!mDocument.SetOwnedText(v, value->data(), value->size())) {
            WriteFailure("No memory for a text");
            return false;
        }
        return true;
    }
    if (!Reading()) return false;
    bool ok = false;
    JSONValue* v = PeekReadValue(ok);
    if (!v) return ok;
    bool done = false;
    const JSONValueKind kind = v->mKind;
    // Numbers and booleans are not turned into text; they fail below with their kind named.
    if (kind == eJSONValue_String) {
        try {
            value->assign(v->Text().data(), v->Text().size());
            done = true;
        } catch (...) {
        }
    }
    // Consumed in every case, even if the copy ran out of memory, so the next read starts at the
    // next value.
    ConsumeReadValue(v);
    if (kind != eJSONValue_String)
        return ReadFailure("The value under key %s is %s where text is read", CurrentKey(), KindName(kind));
    if (!done) return ReadFailure("No memory for a text under key %s", CurrentKey());
    return true;
}

bool MetaStream_JSON::ValueSymbol(Symbol* value) {
    if (!value) return false;
    // Only the hash is stored. Starting from the present one means that an absent member, which
    // reads as a success, puts the same hash back.
    uint64_t crc = value->mCrc64;
    if (!ValueU64(&crc)) return false;
    value->mCrc64 = crc;
    return true;
}

// ---- Bytes ------------------------------------------------------------------------------------------------

uint32_t MetaStream_JSON::WriteBytes(const void* source, uint32_t count) {
    if (!Writing() || (count != 0 && !source)) return 0;
    uint8_t* bytes = nullptr;
    if (count != 0) {
        // Copied before a value is taken, so running out of memory here adds no empty value to the
        // tree.
        bytes = static_cast<uint8_t*>(EngineHeap::Alloc(count, 1));
        if (!bytes) {
            WriteFailure("No memory for raw bytes");
            return 0;
        }
        std::memcpy(bytes, source, count);
    }
    JSONValue* value = TakeWriteValue();
    if (!value) {
        // The bytes have no owner until SetOwnedBytes, so they must be freed on this path.
        EngineHeap::Free(bytes);
        return 0;
    }
    mDocument.SetOwnedBytes(value, bytes, count);
    return count;
}

bool MetaStream_JSON::ReadRaw(void* destination, uint32_t count, uint32_t& copied) {
    copied = 0;
    bool ok = false;
    JSONValue* v = PeekReadValue(ok);
    if (!v) return ok;
    // Fails without consuming the value, unlike the errors further down.
    if (count != 0 && !destination) return ReadFailure("%s", "Raw bytes read into nothing");
    const char* key = CurrentKey();
    size_t decoded = 0;
    if (v->mKind != eJSONValue_String) {
        ok = ReadFailure("The value under key %s is %s where Base64 text is read", key, KindName(v->mKind));
    } else if (!JSONBase64Decode(v->Text().data(), v->Text().size(), nullptr, 0, decoded)) {
        // Checked whole before a byte is copied: bad text leaves the destination as it was.
        ok = ReadFailure("The text under key %s is not Base64", key);
    } else {
        // Never more than the destination holds.
        JSONBase64Decode(v->Text().data(), v->Text().size(), destination, count, decoded);
        // The length decoded is that of the whole text and may exceed count. Text of 10 bytes read
        // into 8 fills all 8 and sets copied to 8, yet fails because the lengths differ.
        copied = static_cast<uint32_t>(std::min<size_t>(decoded, count));
        ok = decoded == count || ReadFailure("The bytes under key %s are %zu where %u are read", key, decoded, count);
    }
    ConsumeReadValue(v);
    return ok;
}

// Returns the bytes copied, which may be fewer than asked for; a length that does not match shows
// up only in the error list.
uint32_t MetaStream_JSON::ReadBytes(void* destination, uint32_t count) {
    if (!Reading()) return 0;
    uint32_t copied = 0;
    ReadRaw(destination, count, copied);
    return copied;
}

bool MetaStream_JSON::RawBytes(void* buffer, uint32_t count) {
    if (Reading()) {
        uint32_t copied = 0;
        // Decided ahead of ReadRaw, which reports an absent member as a success with 0 bytes
        // copied and would fail the comparison with count.
        const JSONNode* current = mDocument.mpCurrent;
        // An absent member reads nothing and keeps its bytes.
        if (!mbDocumentFailed && current->mbMissing && !current->mbBroken) return true;
        return ReadRaw(buffer, count, copied) && copied == count;
    }
    return WriteBytes(buffer, count) == count;
}

// Joins the bytes of several Base64 values into one stream. The result is null on failure, an
// empty stream for an absent member or a count of 0, and otherwise a stream over the bytes found,
// which may be fewer than count.
void MetaStream_JSON::ReadSubStream(Ptr<DataStream>* result, uint64_t count) {
    if (!result) return;
    *result = nullptr;
    if (!Reading() || mbDocumentFailed) return;
    JSONNode* current = mDocument.mpCurrent;
    if (current->mbMissing) {
        if (!current->mbBroken) *result = CreateNullStream(Symbol::EmptySymbol);
        return;
    }
    if (count == 0) {
        *result = CreateNullStream(Symbol::EmptySymbol);
        return;
    }
    if (count > UINT32_MAX) {
        ReadFailure("A sub-stream of %" PRIu64 " bytes under key %s is too large", count, CurrentKey());
        return;
    }
    // The buffer is no larger than what the node's values can fill.
    uint64_t available = 0;
    // Stops once count is reached or at the first value that is not text. Two texts of 48
    // characters without padding give 36 + 36 = 72.
    for (const JSONValue* v = current->mpFirstValue; v && available < count; v = v->mpNext) {
        if (v->mKind != eJSONValue_String) break;
        available += Base64DecodedLength(v->Text());
    }
    // Keeps a huge count in a small document from causing a huge allocation: 40 characters of text
    // allow at most 30 bytes, whatever the count says.
    const uint32_t size = static_cast<uint32_t>(std::min(count, available));
    if (size == 0) {
        ReadFailure("The node under key %s holds no bytes for a sub-stream of %" PRIu64, CurrentKey(), count);
        return;
    }
    JSONBuffer* buffer = EngineNew<JSONBuffer>();
    uint8_t* bytes = buffer ? static_cast<uint8_t*>(EngineHeap::Alloc(size, 16)) : nullptr;
    if (!bytes) {
        EngineDelete(buffer);
        ReadFailure("No memory for a sub-stream of %u bytes", size);
        return;
    }
    buffer->mpBytes = bytes;

    uint32_t filled = 0;
    bool ok = true;
    // Ends as soon as the buffer is full, so further values stay in the node for the reads that
    // follow.
    while (ok && filled < size && current->mpFirstValue) {
        JSONValue* v = current->mpFirstValue;
        size_t decoded = 0;
        // Decoded once without a target to check the text, so a malformed value adds nothing to
        // the buffer. The bytes of earlier values are kept.
        if (v->mKind != eJSONValue_String ||
            !JSONBase64Decode(v->Text().data(), v->Text().size(), nullptr, 0, decoded)) {
            ok = ReadFailure("A value under key %s is not Base64 text", CurrentKey());
        } else {
            JSONBase64Decode(v->Text().data(), v->Text().size(), bytes + filled, size - filled, decoded);
            if (decoded > size - filled)
                ok = ReadFailure("The bytes under key %s run past the %" PRIu64 " of the sub-stream", CurrentKey(),
                                 count);
            // Capped in the same way as the copy. With 8 bytes left and 12 decoded, filled grows
            // by 8 and the overrun has been listed.
            filled += static_cast<uint32_t>(std::min<size_t>(decoded, size - filled));
        }
        mDocument.RemoveValue(current, v);
    }
    // Too few bytes are listed as an error, but the stream is still made from those that were
    // found.
    if (ok && filled < count)
        ReadFailure("The node under key %s holds %u bytes for a sub-stream of %" PRIu64, CurrentKey(), filled, count);
    buffer->mSize = filled;
    // The returned stream uses these bytes, so the buffer has to be registered before the stream
    // is made. If nothing was filled, an error has been listed already and no second one is added.
    if (filled == 0 || !AddJSONBuffer(buffer, Symbol::EmptySymbol)) {
        if (filled != 0) ReadFailure("%s", "No memory to keep the bytes of a sub-stream");
        EngineDelete(buffer);
        return;
    }
    *result = CreateBufferStream(Symbol::EmptySymbol, bytes, filled);
}
