/*
 * Reads and writes the engine's binary object files as a stack of contexts, each with a header,
 * default, debug and async section. Writing gathers each section in a memory stream, and closing
 * compresses them, makes the header and joins them in order; reading parses the header first and
 * then places the sections behind it. Values pass through a small buffer in each section, with
 * shortcuts that work on it directly when the class is exactly MetaStream and full paths for
 * everything else. Blocks carry their own size, so a reader can leave one at its end whatever it
 * took from it. Failures set a sticky flag and queue a text, which closing prints.
 */
#include "GameEngine/meta/MetaStream.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/DataStreamNull.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <new>
#include <typeinfo>

namespace {

const char* SectionName(int32_t index) {
    // The names are indexed by section number, so their order has to follow the eMetaSection_
    // values.
    static const char* const kNames[] = {"header", "default", "debug", "async"};
    return index >= 0 && index < eMetaSection_Count ? kNames[index] : "unknown";
}

} // namespace

// ---- Sections and contexts ------------------------------------------------------------------------------

void MetaStream::Section::Reset() {
    mpStream = nullptr;
    mBase = 0;
    mSize = 0;
    mWindowPosition = 0;
    mStoredSize = 0;
    mBlockMarks.clear();
    // While this is set and there is no stream, SelectSection makes a memory stream when the
    // section is first entered for writing. A section that is never entered keeps a null stream,
    // and closing skips it.
    mbCreateOnWrite = true;
    mbCompressed = false;
    mFillStart = 0;
    mFillEnd = 0;
    mPending = 0;
}

MetaStream::MetaStream() : MetaStream(GetDefaultBlowfish()) {}

MetaStream::MetaStream(const Ptr<Blowfish>& cipher) : mbHasName(true), mpCipher(cipher) {}

MetaStream::~MetaStream() {
    // Close returns at once for a stream that is not open, so DestroyContexts follows to release
    // whatever contexts are still there. The qualified name picks this class's Close, the one that
    // can run during destruction.
    MetaStream::Close();
    DestroyContexts();
}

int32_t MetaStream::StreamKind() { return 0; }

void MetaStream::SetName(const ResourceAddress& name) {
    mName = name;
    mNameSymbol = name.GetName();
    mbHasName = true;
}

const Symbol* MetaStream::StreamName() { return mbHasName ? &mNameSymbol : nullptr; }

// Puts a fresh context on top of the stack. The buffered section is forgotten first because it
// belongs to the context that was on top, and the shortcuts would go on serving its bytes. When
// the pointer cannot be stored the context is deleted again, so the stack is unchanged on failure.
bool MetaStream::PushContext() {
    ForgetBufferedSection();
    Context* context = EngineNew<Context>();
    if (!context) return false;
    try {
        mContexts.push_back(context);
    } catch (...) {
        EngineDelete(context);
        return false;
    }
    return true;
}

void MetaStream::PopContext() {
    ForgetBufferedSection();
    if (mContexts.empty()) return;
    EngineDelete(mContexts.back());
    mContexts.pop_back();
}

// Pops a nested context and brings back the version state that BeginNestedStream saved in it. The
// bottom context is left alone, since it has no outer state to return to. The saved values must be
// read before PopContext, which deletes the object that holds them.
void MetaStream::PopNestedContext() {
    if (mContexts.size() < 2) return;
    const Context& nested = *mContexts.back();
    mStreamVersion = nested.mOuterStreamVersion;
    // Just the VersionsMatch bit goes back to its outer value; other runtime flags changed during
    // the nested stream stay changed.
    mRuntimeFlags = (mRuntimeFlags & ~MetaStreamFlag_VersionsMatch) | nested.mOuterVersionFlags;
    PopContext();
}

void MetaStream::DestroyContexts() {
    while (!mContexts.empty()) PopContext();
}

MetaStream::Section* MetaStream::CurrentSection() {
    Context* context = TopContext();
    if (!context || context->mCurrentSection < 0 || context->mCurrentSection >= eMetaSection_Count) return nullptr;
    return &context->mSections[context->mCurrentSection];
}

// Makes a section of the top context current, creating its memory stream when writing. A failure
// leaves the former section current, so a caller such as ValueSymbol can carry on in the default
// section when there is no debug section.
bool MetaStream::SelectSection(int32_t index) {
    Context* context = TopContext();
    if (!context || index < 0 || index >= eMetaSection_Count) return false;
    Section& section = context->mSections[index];
    // The buffered section stays while the current one does: a symbol's text asked of a stream without a
    // debug section leaves the values around it on the short path.
    if (!section.mpStream && !(section.mbCreateOnWrite && mMode == eMetaStream_Write)) return false;
    // Choosing the current section again keeps its buffer shortcut, which the next line would
    // drop.
    if (section.mpStream && index == context->mCurrentSection) return true;
    ForgetBufferedSection();
    if (!section.mpStream && section.mbCreateOnWrite && mMode == eMetaStream_Write) {
        const int32_t allocMode = LockedHeap::Exists() ? eMemoryStreamAlloc_LockedHeap : eMemoryStreamAlloc_EngineHeap;
        section.mpStream = CreateMemoryStream(mName, kSectionGrowth, allocMode);
        if (!section.mpStream) {
            WriteError("No memory for the %s section", SectionName(index));
            return false;
        }
        section.mBase = 0;
        section.mSize = 0;
        section.mWindowPosition = 0;
        section.mFillStart = section.mFillEnd = 0;
        section.mPending = 0;
    }
    if (!section.mpStream) return false;
    context->mCurrentSection = index;
    return true;
}

// Places the sections behind the header in file order, each starting where the one before it ends.
// With headerEnd 100 and stored sizes 40, 0 and 60, the default section starts at 100, debug is
// skipped and async starts at 140. Uncompressed sections share the file's stream and differ in
// mBase; a compressed one gets a container stream of its own with base 0.
bool MetaStream::LayOutSections(Context& context, uint64_t headerEnd, bool keepDebug) {
    ForgetBufferedSection();
    const Ptr<DataStream> file = context.mSections[eMetaSection_Header].mpStream;
    if (!file) return false;
    const uint64_t fileSize = file->GetSize();
    uint64_t offset = headerEnd;
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        Section& section = context.mSections[i];
        if (section.mStoredSize == 0) continue;
        // The offset is compared first so that the subtraction cannot wrap, and the stored size is
        // never added to the offset before it is known to fit.
        if (offset > fileSize || section.mStoredSize > fileSize - offset) {
            ReadError("The %s section (%" PRIu64 " bytes at offset %" PRIu64 ") reaches past the end of the stream "
                      "(%" PRIu64 " bytes)",
                      SectionName(i), section.mStoredSize, offset, fileSize);
            return false;
        }
        if (section.mbCompressed) {
            // A paged container; its pages are decoded as they are read.
            Ptr<DataStream> stored = file->CreateSubStream(offset, section.mStoredSize);
            Ptr<DataStream> container = stored ? DataStream_Container::Open(stored, 0) : nullptr;
            if (!container) {
                ReadError("The %s section (%" PRIu64 " bytes at offset %" PRIu64 ") is not a readable paged container",
                          SectionName(i), section.mStoredSize, offset);
                return false;
            }
            section.mpStream = container;
            section.mBase = 0;
            // The size readers see is the decoded one, while the offset of the next section below
            // advances by the stored size.
            section.mSize = container->GetSize();
        } else {
            section.mpStream = file;
            section.mBase = offset;
            section.mSize = section.mStoredSize;
        }
        section.mWindowPosition = 0;
        section.mFillStart = section.mFillEnd = 0;
        offset += section.mStoredSize;
    }
    if (!keepDebug) {
        // Symbol texts are never read: without a debug section EnterDebugSection fails.
        Section& debug = context.mSections[eMetaSection_Debug];
        debug.mpStream = nullptr;
        debug.mBase = debug.mSize = debug.mStoredSize = 0;
    }
    return true;
}

// ---- Opening and closing --------------------------------------------------------------------------------

namespace {
std::atomic<MetaLocationOpener> sLocationOpener{nullptr};
}

// The release store pairs with the acquire loads below: a thread that sees the opener also sees
// everything written before it was installed.
void MetaInstallLocationOpener(MetaLocationOpener opener) { sLocationOpener.store(opener, std::memory_order_release); }

MetaLocationOpener MetaInstalledLocationOpener() { return sLocationOpener.load(std::memory_order_acquire); }

// Without an installed opener, or in a mode other than read or write, the stream stays null and
// Open answers false.
bool MetaStream::OpenAddress(const ResourceAddressString& address, int32_t mode, const bool* compress) {
    Ptr<DataStream> stream;
    const MetaLocationOpener opener = sLocationOpener.load(std::memory_order_acquire);
    if (opener && (mode == eMetaStream_Read || mode == eMetaStream_Write))
        stream = opener(address, mode == eMetaStream_Write);
    return Open(stream, mode, compress);
}

// Opens a closed stream for reading or writing. The first test fails without touching anything; a
// later failure leaves the mode set, so Close has to run before the object can be opened again,
// and Close also prints the errors gathered so far.
bool MetaStream::Open(const Ptr<DataStream>& stream, int32_t mode, const bool* compress) {
    if (!stream || mode == eMetaStream_Closed || mMode != eMetaStream_Closed) return false;
    mbReadFailed = false;
    mbWriteFailed = false;
    mMode = mode;
    // The buffer shortcuts bypass virtual calls, so they are allowed only when the object is
    // exactly a MetaStream. A derived class, which may override those operations, takes the full
    // paths.
    mbOwnOperations = typeid(*this) == typeid(MetaStream);
    SetName(stream->GetResourceAddress());
    if (!PushContext()) return false;
    Context& context = *TopContext();

    if (mode == eMetaStream_Read) {
        DataStreamInfo info;
        if (!stream->GetInfo(info)) return false;
        uint64_t missing = 0;
        if (!ReadHeader(context, stream, info.mSize, missing) || missing != 0) return false;
        // The false drops the debug section at this level, so symbols read from it do not look for
        // a text. BeginNestedStream passes true instead, because it needs the debug section's
        // stored size later.
        if (!LayOutSections(context, context.mSections[eMetaSection_Header].mSize, false)) return false;
        context.mCurrentSection = eMetaSection_Default;
        ForgetBufferedSection();
        return true;
    }

    mStreamVersion = kCurrentVersion;
    context.mbCompress = compress && *compress;
    // The output is only remembered here: the sections grow in memory, and Close copies them over
    // once the header can be made. A stream whose writing failed therefore leaves the output
    // untouched.
    mpOutput = stream;
    return SelectSection(eMetaSection_Default);
}

// Opens for writing without an output stream. The content is meant to be fetched with
// CloseToStream; Close has no mpOutput to copy to in this case, drops the sections and returns 0.
bool MetaStream::OpenForWrite(const ResourceAddress& name, const bool* compress) {
    if (mMode != eMetaStream_Closed) return false;
    mbReadFailed = false;
    mbWriteFailed = false;
    mMode = eMetaStream_Write;
    mbOwnOperations = typeid(*this) == typeid(MetaStream);
    SetName(name);
    if (!PushContext()) return false;
    TopContext()->mbCompress = compress && *compress;
    mStreamVersion = kCurrentVersion;
    return SelectSection(eMetaSection_Default);
}

// Returns the object to the closed state. It has to run after ReportErrors, which prints the mode
// and the name cleared here, and after the last use of any context, since they are deleted at the
// end.
void MetaStream::ResetForClose() {
    mMode = eMetaStream_Closed;
    mbOwnOperations = false;
    ForgetBufferedSection();
    mbHasName = false;
    mName = ResourceAddress();
    mNameSymbol = Symbol();
    mpOutput = nullptr;
    DestroyContexts();
}

// Finishes the stream and returns its size: the bytes copied to the output when writing, or the
// sum of the section sizes when reading, where a compressed section counts decoded. It is 0 when
// the stream was closed, had no output or failed to write.
uint64_t MetaStream::Close() {
    if (mMode == eMetaStream_Closed) return 0;
    if (mContexts.size() > 1) {
        AddError(0, "Nested streams were left open; their contents are dropped");
        while (mContexts.size() > 1) PopNestedContext();
    }
    // Reported before the sections are finished; the list is emptied, so the second call below
    // prints only what finishing them adds.
    ReportErrors();

    uint64_t count = 0;
    Context* bottom = mContexts.empty() ? nullptr : mContexts.front();
    if (bottom && mMode == eMetaStream_Write) {
        if (!mbWriteFailed) {
            // Compression comes first so that WriteHeader finds the sections in the form in which
            // they will be stored.
            CompressSections(*bottom);
            WriteHeader(*bottom);
        }
        if (mbWriteFailed) {
            ConsoleMessage(0, "Meta", "Nothing was written to \"%s\": writing the stream failed\n",
                           mName.ToString().c_str());
        } else if (mpOutput) {
            // The array order puts the header first and then default, debug and async, the order
            // in which LayOutSections looks for them.
            for (Section& section : bottom->mSections) {
                if (section.mSize == 0 || !section.mpStream) continue;
                // The length comes from the stream and not from mSize, because a compressed
                // section's stream need not have the size of its content.
                const uint64_t length = section.mpStream->GetSize();
                const uint64_t copied = section.mpStream->Copy(mpOutput, count, 0, length);
                count += copied;
                if (copied != length) {
                    ConsoleMessage(0, "Meta", "Writing \"%s\" failed after %" PRIu64 " bytes\n",
                                   mName.ToString().c_str(), count);
                    // The caller learns of the failure through the 0; bytes that were already
                    // copied stay in the output.
                    count = 0;
                    break;
                }
            }
        }
    } else if (bottom) {
        for (const Section& section : bottom->mSections) count += section.mSize;
    }
    ReportErrors();
    ResetForClose();
    return count;
}

// Closes like Close but hands the finished sections over as one joined stream instead of copying
// them to mpOutput. The result is cleared first, so it stays null for a closed stream, one that
// was read, and a write that failed.
void MetaStream::CloseToStream(Ptr<DataStream>* result) {
    if (result) *result = nullptr;
    if (mMode == eMetaStream_Closed) return;
    if (mContexts.size() > 1) {
        AddError(0, "Nested streams were left open; their contents are dropped");
        while (mContexts.size() > 1) PopNestedContext();
    }
    ReportErrors();

    Context* bottom = mContexts.empty() ? nullptr : mContexts.front();
    if (bottom && mMode == eMetaStream_Write) {
        if (!mbWriteFailed) {
            CompressSections(*bottom);
            WriteHeader(*bottom);
        }
        Ptr<DataStream> joined;
        for (Section& section : bottom->mSections) {
            if (mbWriteFailed) break;
            if (section.mSize == 0 || !section.mpStream) continue;
            // The first non-empty section's stream starts the chain and the others are appended to
            // it, in the same order in which Close copies them.
            joined = joined ? joined->Append(section.mpStream) : section.mpStream;
            if (!joined) WriteError("No memory to join the sections of the stream");
        }
        if (mbWriteFailed)
            ConsoleMessage(0, "Meta", "Nothing was written to \"%s\": writing the stream failed\n",
                           mName.ToString().c_str());
        else if (result)
            *result = joined;
    }
    ReportErrors();
    ResetForClose();
}

// ---- Version table --------------------------------------------------------------------------------------

MetaVersionInfo* MetaStream::VersionEntryForType(const MetaClassDescription* type) {
    return type ? VersionEntryByHash(type->mHash) : nullptr;
}

MetaVersionInfo* MetaStream::VersionEntryByHash(uint64_t typeHash) {
    Context* context = TopContext();
    if (!context) return nullptr;
    for (MetaVersionInfo& entry : context->mVersionTable)
        if (entry.mTypeSymbolCrc == typeHash) return &entry;
    return nullptr;
}

// Finds the type's entry in the top context's version table or appends one. A type that is already
// listed keeps the version it has, so adding it again changes nothing. Null means no context, no
// info or no memory.
MetaVersionInfo* MetaStream::AddVersionEntry(const SerializedVersionInfo* info) {
    Context* context = TopContext();
    if (!context || !info) return nullptr;
    MetaVersionInfo* entry = mbOwnOperations ? MetaStream::VersionEntryByHash(info->mTypeSymbolCrc)
                                             : VersionEntryByHash(info->mTypeSymbolCrc);
    if (!entry) {
        try {
            context->mVersionTable.push_back({info->mTypeSymbolCrc, info->mVersionCrc});
        } catch (...) {
            return nullptr;
        }
        entry = &context->mVersionTable.back();
    }
    // Only this stream's own table look-up answers from the top context's table; a derived stream's may not.
    if (mbOwnOperations) {
        context->mpLastVersionInfo = info;
        // Kept as an index and not as a pointer, because a later push_back may move the table.
        context->mLastVersionIndex = size_t(entry - context->mVersionTable.data());
    }
    return entry;
}

// ---- Bytes and positions --------------------------------------------------------------------------------

uint32_t MetaStream::ReadBytes(void* destination, uint32_t count) {
    if (count == 0) return 0;
    Section* section = CurrentSection();
    if (!section || !section->mpStream || !destination) {
        ReadError("Read of %u bytes with no section to read from", count);
        return 0;
    }
    if (mMode == eMetaStream_Write) {
        // The buffer holds bytes still to be written: they go to the section's stream before it is read.
        ForgetBufferedSection();
        if (!FlushSection(*section, TopContext()->mCurrentSection)) return 0;
    } else if (mbOwnOperations) {
        // From here on the shortcuts may take values out of this section's buffer, until something
        // forgets it.
        mpReadBuffered = section;
    }
    // Most values are a few bytes that the buffer already holds (buffered bytes lie inside the section).
    if (section->mFillEnd - section->mFillStart >= count) {
        std::memcpy(destination, section->mBuffer + section->mFillStart, count);
        section->mFillStart += count;
        return count;
    }
    const uint64_t position = section->LogicalPosition();
    const uint64_t left = section->mSize > position ? section->mSize - position : 0;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    bool deviceFailed = false;
    // Each turn either empties the buffer or fetches more. With 10 bytes held and 30 wanted, the
    // first turn copies 10, the second refills the buffer and the third copies the other 20,
    // provided the buffer is larger than that and the stream delivers in full.
    while (delivered < wanted) {
        if (section->mFillStart < section->mFillEnd) {
            const uint32_t n = std::min(section->mFillEnd - section->mFillStart, wanted - delivered);
            std::memcpy(out + delivered, section->mBuffer + section->mFillStart, n);
            section->mFillStart += n;
            delivered += n;
            continue;
        }
        // Large reads go straight into the destination; small ones refill the buffer.
        const uint32_t rest = wanted - delivered;
        DataStreamOp op;
        // Reached only with an empty buffer, so the window position is the reader's own and the
        // bytes can go to the destination without getting out of order.
        if (rest >= kBufferSize) {
            op.mpBuffer = out + delivered;
            op.mSize = rest;
        } else {
            op.mpBuffer = section->mBuffer;
            // The refill stops at the section's end. Uncompressed sections share one file stream,
            // so without this the buffer could hold bytes of the next section, and the shortcuts
            // trust buffered bytes to belong to this one.
            op.mSize =
                static_cast<uint32_t>(std::min<uint64_t>(kBufferSize, section->mSize - section->mWindowPosition));
        }
        op.mOffset = section->mBase + section->mWindowPosition;
        const bool ok = section->mpStream->Read(op);
        const uint32_t got = std::min(op.mTransferred, op.mSize);
        section->mWindowPosition += got;
        if (op.mpBuffer == section->mBuffer) {
            section->mFillStart = 0;
            section->mFillEnd = got;
        } else {
            delivered += got;
        }
        // No progress also ends the loop, which would otherwise spin on a stream that reports
        // success but delivers nothing.
        if (!ok || got == 0) {
            deviceFailed = true;
            break;
        }
    }
    if (delivered < count) {
        if (deviceFailed)
            ReadError("Reading %u bytes at offset %" PRIu64 " of the %s section failed after %u bytes", count, position,
                      SectionName(TopContext()->mCurrentSection), delivered);
        else
            ReadError("Read of %u bytes at offset %" PRIu64 " of the %s section came up short: %" PRIu64
                      " bytes left",
                      count, position, SectionName(TopContext()->mCurrentSection), left);
    }
    return delivered;
}

// Gives a pointer to whole units in place, so the caller can skip a copy, and moves the position
// past them. It may lend fewer than asked, and 0 records no error: it means that ReadBytes has to
// be used. A pointer into the section's buffer holds only until the buffer is filled again.
uint32_t MetaStream::LendUnits(const void** bytes, uint32_t units, uint32_t unitSize) {
    *bytes = nullptr;
    if (mMode != eMetaStream_Read || units == 0 || unitSize == 0) return 0;
    Section* section = CurrentSection();
    if (!section || !section->mpStream) return 0;
    // Bytes read ahead come first; a unit split between the buffer and the stream is left to ReadBytes.
    if (const uint32_t buffered = section->mFillEnd - section->mFillStart; buffered != 0) {
        // With 10 bytes held, units of 4 and 5 wanted, 2 units are lent and 2 bytes stay. The next
        // call then lends 0, because 2 / 4 is 0.
        const uint32_t n = std::min(units, buffered / unitSize);
        if (n != 0) *bytes = section->mBuffer + section->mFillStart;
        section->mFillStart += n * unitSize;
        return n;
    }
    const uint64_t position = section->mWindowPosition;
    if (position >= section->mSize) return 0;
    uint64_t size = std::min<uint64_t>(uint64_t(units) * unitSize, section->mSize - position);
    const void* held = section->mpStream->LendBytes(section->mBase + position, size);
    const uint32_t n = held ? static_cast<uint32_t>(size / unitSize) : 0;
    if (n == 0) return 0;
    // Advances by whole units only, so the tail of an incomplete unit remains to be read.
    section->mWindowPosition += uint64_t(n) * unitSize;
    *bytes = held;
    return n;
}

// Appends bytes at the current position, through the buffer when they fit and directly to the
// section's stream when they are larger than it. Returns the number taken; buffered bytes count as
// taken although their write may still fail in a later FlushSection.
uint32_t MetaStream::WriteBytes(const void* source, uint32_t count) {
    if (count == 0) return 0;
    Section* section = CurrentSection();
    if (mMode != eMetaStream_Write || !section || !section->mpStream || !source) {
        WriteError("Write of %u bytes to a stream that is not open for writing", count);
        return 0;
    }
    // Bytes read ahead while writing (ReadBytes in write mode) are dropped: writing starts at the position.
    section->EmptyBuffer();
    if (mbOwnOperations) mpWriteBuffered = section;
    // Pending bytes that leave too little room go out first. This keeps the stream in order and
    // means that a value is never split between the buffer and a direct write.
    if (count > kBufferSize - section->mPending) {
        if (!FlushSection(*section, TopContext()->mCurrentSection)) return 0;
    }
    if (count <= kBufferSize - section->mPending) {
        std::memcpy(section->mBuffer + section->mPending, source, count);
        section->mPending += count;
        section->mWindowPosition += count;
        // The maximum matters when earlier bytes are overwritten, as when a block's size word is
        // filled in: the section must not shrink.
        section->mSize = std::max(section->mSize, section->mWindowPosition);
        return count;
    }
    // Larger than the buffer: straight to the section's stream (nothing is pending now).
    DataStreamOp op;
    op.mpBuffer = const_cast<void*>(source);
    op.mSize = count;
    op.mOffset = section->mBase + section->mWindowPosition;
    const bool ok = section->mpStream->Write(op);
    const uint32_t written = std::min(op.mTransferred, count);
    section->mWindowPosition += written;
    section->mSize = std::max(section->mSize, section->mWindowPosition);
    if (!ok || written < count)
        WriteError("Writing %u bytes at offset %" PRIu64 " of the %s section failed after %u bytes", count,
                   section->mWindowPosition - written, SectionName(TopContext()->mCurrentSection), written);
    return written;
}

// Writes the pending bytes, which end at mWindowPosition: with the window at 100 and 30 pending,
// they go to offset 70 of the section. The window itself does not move, since it already counted
// them.
bool MetaStream::FlushSection(Section& section, int32_t index) {
    // The shortcuts advance mWindowPosition without touching mSize, so the size is brought up to
    // date here, even if nothing is pending.
    section.mSize = section.WrittenSize();
    if (section.mPending == 0) return true;
    const uint32_t count = section.mPending;
    // Cleared before the write, so bytes that fail are not tried again; the write flag then keeps
    // Close from storing the stream.
    section.mPending = 0;
    const uint64_t start = section.mWindowPosition - count;
    DataStreamOp op;
    op.mpBuffer = section.mBuffer;
    op.mSize = count;
    op.mOffset = section.mBase + start;
    const bool ok = section.mpStream && section.mpStream->Write(op);
    const uint32_t written = std::min(op.mTransferred, count);
    if (ok && written == count) return true;
    WriteError("Writing %u bytes at offset %" PRIu64 " of the %s section failed after %u bytes", count, start,
               SectionName(index), written);
    return false;
}

// Hands out a window on the next count bytes of the section instead of copying them, and moves
// past it. A count beyond the end is cut to what is left and recorded as an error.
void MetaStream::ReadSubStream(Ptr<DataStream>* result, uint64_t count) {
    if (!result) return;
    *result = nullptr;
    Section* section = CurrentSection();
    if (!section || !section->mpStream) return;
    if (mMode == eMetaStream_Write && !FlushSection(*section, TopContext()->mCurrentSection)) return;
    // Read-ahead bytes are given up so that mWindowPosition is the reader's own position, from
    // which the window is measured.
    section->EmptyBuffer();
    const uint64_t position = section->mWindowPosition;
    const uint64_t left = section->mSize > position ? section->mSize - position : 0;
    const uint64_t taken = std::min(count, left);
    // A window of size 0 would reach to the end of the stream: an empty read gets an empty stream.
    *result = taken == 0 ? CreateNullStream(section->mpStream->GetResourceAddress())
                         : section->mpStream->CreateSubStream(section->mBase + position, taken);
    section->mWindowPosition += taken;
    if (taken < count)
        ReadError("A sub-stream of %" PRIu64 " bytes at offset %" PRIu64 " of the %s section has only %" PRIu64
                  " bytes",
                  count, position, SectionName(TopContext()->mCurrentSection), taken);
}

// Entered only from the default section, so the leave call can return there without remembering
// where it came from. In write mode the first entry creates the section; when reading, it fails if
// the file has none.
bool MetaStream::EnterAsyncSection() {
    Context* context = TopContext();
    return context && context->mCurrentSection == eMetaSection_Default && SelectSection(eMetaSection_Async);
}

void MetaStream::LeaveAsyncSection() {
    Context* context = TopContext();
    // Does nothing unless the async section is current, so a leave after a failed enter does no
    // harm.
    if (context && context->mCurrentSection == eMetaSection_Async) SelectSection(eMetaSection_Default);
}

bool MetaStream::HasAsyncSection() {
    Context* context = TopContext();
    return context && context->mSections[eMetaSection_Async].mpStream;
}

// Follows the same rule as the async section: it works only from the default section, and the two
// cannot be nested in each other.
bool MetaStream::EnterDebugSection() {
    Context* context = TopContext();
    return context && context->mCurrentSection == eMetaSection_Default && SelectSection(eMetaSection_Debug);
}

void MetaStream::LeaveDebugSection() {
    Context* context = TopContext();
    if (context && context->mCurrentSection == eMetaSection_Debug) SelectSection(eMetaSection_Default);
}

bool MetaStream::HasDebugSection() {
    Context* context = TopContext();
    return context && context->mSections[eMetaSection_Debug].mpStream;
}

uint64_t MetaStream::StreamSize() {
    Section* section = CurrentSection();
    if (!section) return 0;
    // While writing, mSize may lag behind the pending bytes, so the written size is worked out
    // instead.
    return mMode == eMetaStream_Write ? section->WrittenSize() : section->mSize;
}

uint64_t MetaStream::StreamPosition() {
    Section* section = CurrentSection();
    return section ? section->LogicalPosition() : 0;
}

// Moves the reader, at most to the section's end, and drops the buffer even if the target lies
// inside it. Callers avoid needless calls for that reason.
void MetaStream::MoveReadPosition(Section& section, uint64_t position) {
    section.mWindowPosition = std::min(position, section.mSize);
    section.mFillStart = section.mFillEnd = 0;
}

// Moves the position and returns where it ended up. Reading is limited to the section's end;
// writing may go past it and then extends the section, so moving to 20 in a section of 10 bytes
// makes its size 20.
uint64_t MetaStream::SetStreamPosition(uint64_t position) {
    Section* section = CurrentSection();
    if (!section) return 0;
    if (mMode == eMetaStream_Read) {
        MoveReadPosition(*section, position);
    } else if (mMode == eMetaStream_Write) {
        // Pending bytes belong before the old position.
        FlushSection(*section, TopContext()->mCurrentSection);
        section->mWindowPosition = position;
        section->mSize = std::max(section->mSize, position);
        section->mFillStart = section->mFillEnd = 0;
    }
    return section->LogicalPosition();
}

void MetaStream::AdvanceBytes(int32_t count) {
    Section* section = CurrentSection();
    if (!section) return;
    const uint64_t position = section->LogicalPosition();
    uint64_t target;
    if (count < 0)
        target = position >= uint64_t(-int64_t(count)) ? position - uint64_t(-int64_t(count)) : 0;
    else
        target = position + uint64_t(count);
    if (mMode == eMetaStream_Read && target > section->mSize)
        ReadError("Skipping %d bytes at offset %" PRIu64 " of the %s section passes its end (%" PRIu64 " bytes)", count,
                  position, SectionName(TopContext()->mCurrentSection), section->mSize);
    SetStreamPosition(target);
}

// ---- Blocks and structure -------------------------------------------------------------------------------

uint64_t MetaStream::ReadLimit(const Section& section) const {
    // A block may not reach past the block around it, nor past the section.
    return section.mBlockMarks.empty() ? section.mSize : std::min(section.mBlockMarks.back(), section.mSize);
}

// Opens a block, which begins with a 32-bit size word that counts itself. The mark pushed for it
// means different things by mode: when writing it is the block's start, when reading its end.
// LeaveBlock relies on this, and each block entered needs one matching leave.
void MetaStream::EnterBlock() {
    if (Section* section = mpWriteBuffered) {
        std::vector<uint64_t>& marks = section->mBlockMarks;
        // Spare capacity is required so that push_back neither allocates nor throws after the size
        // word is in the buffer; EnterBlockFully does the growing.
        if (kBufferSize - section->mPending >= 4 && marks.size() < marks.capacity()) {
            // The placeholder is the position's low word, as the whole path writes it.
            const uint64_t start = section->mWindowPosition;
            const uint32_t placeholder = static_cast<uint32_t>(start);
            std::memcpy(section->mBuffer + section->mPending, &placeholder, 4);
            section->mPending += 4;
            section->mWindowPosition += 4;
            marks.push_back(start);
            return;
        }
    }
    // A size word in the buffer that fits its container: the block opens without the whole path.
    if (BufferedEnterBlock()) return;
    EnterBlockFully();
}

void MetaStream::EnterBlockFully() {
    Section* section = CurrentSection();
    if (!section || mMode == eMetaStream_Closed) return;
    std::vector<uint64_t>& marks = section->mBlockMarks;
    if (marks.size() == marks.capacity()) {
        try {
            // Room for the mark is made before the size word is read or written, so the push_back
            // at the end cannot fail with the word already consumed.
            marks.reserve(std::max<size_t>(8, marks.size() * 2));
        } catch (...) {
            // Without a mark the block cannot be balanced: the stream fails from here on.
            if (mMode == eMetaStream_Read) {
                ReadError("No memory for another block");
                // At the section's end nothing more can be read, so later values fail instead of
                // being taken from the wrong place.
                MoveReadPosition(*section, section->mSize);
            } else {
                WriteError("No memory for another block");
            }
            return;
        }
    }

    const uint64_t start = section->LogicalPosition();
    if (mMode == eMetaStream_Write) {
        uint32_t placeholder = static_cast<uint32_t>(start);
        // Holds the place of the size, which LeaveBlock fills in when the block's length is known.
        if (!BufferedValue(&placeholder)) ValueU32(&placeholder);
        section->mBlockMarks.push_back(start);
        return;
    }

    const uint64_t limit = ReadLimit(*section);
    uint32_t size = 0;
    uint64_t end;
    // Three outcomes, each giving an end to push. A block at 100 with size 20 ends at 120, its
    // content starting at 104. If the container ends at 110, that size is refused and the block
    // ends at 110. A size that cannot be read also ends it at the container's limit. Since a mark
    // is pushed even after an error, LeaveBlock stays paired.
    if (!BufferedValue(&size) && !ValueU32(&size)) {
        end = std::max(limit, section->LogicalPosition());
    } else if (size < 4 || start > limit || size > limit - start) {
        ReadError("The block at offset %" PRIu64 " of the %s section has size %u, which does not fit before %" PRIu64,
                  start, SectionName(TopContext()->mCurrentSection), size, limit);
        end = std::max(limit, section->LogicalPosition());
    } else {
        end = start + size;
    }
    section->mBlockMarks.push_back(end);
}

void MetaStream::LeaveBlock() {
    if (Section* section = mpWriteBuffered) {
        // A block that ends at the write position with its size word still in the buffer.
        std::vector<uint64_t>& marks = section->mBlockMarks;
        const uint64_t end = section->mWindowPosition;
        const uint64_t pendingStart = end - section->mPending;
        // The whole size word must still be in the buffer. With the pending bytes starting at 90,
        // a mark at 100 and the end at 120, the size 20 is put at buffer offset 10 and no seek is
        // needed.
        if (!marks.empty() && marks.back() >= pendingStart && end - marks.back() >= 4) {
            const uint32_t size = static_cast<uint32_t>(end - marks.back());
            std::memcpy(section->mBuffer + (marks.back() - pendingStart), &size, 4);
            marks.pop_back();
            return;
        }
    }
    // A block that ends inside the bytes the buffer holds: the position moves there in the buffer.
    if (BufferedLeaveBlock()) return;
    LeaveBlockFully();
}

// Closes the innermost block when the shortcuts could not. Writing fills in the size at the
// block's start; reading moves to the block's end, whether its content was read in part or not at
// all, so members the reader does not know are skipped.
void MetaStream::LeaveBlockFully() {
    Section* section = CurrentSection();
    if (!section || section->mBlockMarks.empty()) return;
    const uint64_t mark = section->mBlockMarks.back();
    section->mBlockMarks.pop_back();
    if (mMode == eMetaStream_Write) {
        const uint64_t end = section->LogicalPosition();
        const uint64_t size = end >= mark ? end - mark : 0;
        if (size > INT32_MAX) {
            WriteError("A block of %" PRIu64 " bytes at offset %" PRIu64 " of the %s section is too large", size, mark,
                       SectionName(TopContext()->mCurrentSection));
            return;
        }
        uint32_t word = static_cast<uint32_t>(size);
        // A size word still in the buffer is filled in there.
        const uint64_t pendingStart = section->mWindowPosition - section->mPending;
        if (mbOwnOperations && mark >= pendingStart && end == section->mWindowPosition && end - mark >= 4) {
            std::memcpy(section->mBuffer + (mark - pendingStart), &word, 4);
            return;
        }
        // The word has already left the buffer: go back to it, overwrite it and return to the end.
        // Each move flushes what is pending, so the content goes out before the word and the word
        // before anything that follows.
        SetStreamPosition(mark);
        ValueU32(&word);
        SetStreamPosition(end);
    } else if (mMode == eMetaStream_Read) {
        // Moved only if needed, because MoveReadPosition throws away the bytes read ahead.
        if (section->LogicalPosition() != mark) MoveReadPosition(*section, mark);
    }
}

// Moves to the end of the innermost block but leaves it open: its mark stays, and LeaveBlock is
// still due.
void MetaStream::SkipRestOfBlock() {
    Section* section = CurrentSection();
    // Only a block being read has a known end; writing one has nothing to skip.
    if (!section || section->mBlockMarks.empty() || mMode != eMetaStream_Read) return;
    MoveReadPosition(*section, section->mBlockMarks.back());
}

namespace {

// Either the type or the member can switch the block off. EnterValue and LeaveValue both ask here,
// so they have to be given the same type and member or the blocks lose their balance.
bool ValueIsBlocked(const MetaClassDescription* type, const MetaMemberEntry* member) {
    if (type && type->HasFlags(MetaFlag_NoBlock)) return false;
    return !(member && (member->mFlags & MetaFlag_NoBlock));
}

} // namespace

int32_t MetaStream::EnterValue(void*, MetaClassDescription* type, MetaMemberEntry* member) {
    if (ValueIsBlocked(type, member)) EnterBlock();
    return 0;
}

void MetaStream::LeaveValue(void*, MetaClassDescription* type, MetaMemberEntry* member) {
    if (ValueIsBlocked(type, member)) LeaveBlock();
}

// The binary form stores no object names and no array marks: only the text forms use them.
void MetaStream::EnterNamedObject(const char*, int32_t) {}
void MetaStream::EnterSymbolObject(const Symbol&, int32_t) {}
void MetaStream::LeaveNamedObject(const char*) {}
void MetaStream::LeaveSymbolObject(const Symbol&) {}
int32_t MetaStream::EnterAnonObject(void*) { return 0; }
void MetaStream::LeaveAnonObject(int32_t) {}
void MetaStream::MarkArray() {}

// ---- Values ---------------------------------------------------------------------------------------------

template <class T>
bool MetaStream::ValueScalar(T* value) {
    if (mMode == eMetaStream_Read) {
        // Read aside first: a value cut short keeps what it held.
        T read;
        if (ReadBytes(&read, sizeof(T)) != sizeof(T)) return false;
        std::memcpy(value, &read, sizeof(T));
        return true;
    }
    if (mMode == eMetaStream_Write) {
        T copy;
        std::memcpy(&copy, value, sizeof(T));
        return WriteBytes(&copy, sizeof(T)) == sizeof(T);
    }
    return false;
}

// The template's body is in this file alone, so other files can link only to the types
// instantiated here.
template bool MetaStream::ValueScalar(float*);
template bool MetaStream::ValueScalar(double*);
template bool MetaStream::ValueScalar(int8_t*);
template bool MetaStream::ValueScalar(uint8_t*);
template bool MetaStream::ValueScalar(int16_t*);
template bool MetaStream::ValueScalar(uint16_t*);
template bool MetaStream::ValueScalar(int32_t*);
template bool MetaStream::ValueScalar(uint32_t*);
template bool MetaStream::ValueScalar(int64_t*);
template bool MetaStream::ValueScalar(uint64_t*);

// A text is stored as a 32-bit length and its bytes, without terminator: "abc" takes 7 bytes. The
// two shortcuts handle a text that lies wholly in the buffer or fits into it; the rest goes to
// ValueStringFully with nothing consumed.
bool MetaStream::ValueString(String* value) {
    if (!value) return false;
    // A text whose length word and bytes fit the buffer (or are all in it) moves with one copy; buffered
    // bytes lie inside the section, so such a length is never beyond what is left.
    if (Section* section = mpReadBuffered) {
        const uint32_t held = section->mFillEnd - section->mFillStart;
        uint32_t length = 0;
        if (held >= 4) std::memcpy(&length, section->mBuffer + section->mFillStart, 4);
        if (held >= 4 && length <= held - 4) {
            const char* text = reinterpret_cast<const char*>(section->mBuffer + section->mFillStart + 4);
            // Advanced before the copy, so if the assignment runs out of memory the stream already
            // stands at the next value.
            section->mFillStart += 4 + length;
            try {
                value->assign(text, length);
            } catch (...) {
                ReadError("No memory for a text of %u bytes", length);
                return false;
            }
            return true;
        }
    } else if (Section* section = mpWriteBuffered) {
        // The first test keeps the subtraction in the second from wrapping, since both sides are
        // unsigned.
        if (section->mPending <= kBufferSize - 4 && value->size() <= kBufferSize - 4 - section->mPending) {
            const uint32_t length = static_cast<uint32_t>(value->size());
            std::memcpy(section->mBuffer + section->mPending, &length, 4);
            std::memcpy(section->mBuffer + section->mPending + 4, value->data(), length);
            section->mPending += 4 + length;
            section->mWindowPosition += 4 + length;
            return true;
        }
    }
    return ValueStringFully(value);
}

// Reads a whole object of fixed layout from the buffer in one pass. The first mBlocks steps
// describe size words to verify, and the others are copies into the object. Nothing is consumed or
// stored until all tests pass, so after a false the caller can read the same bytes member by
// member.
bool MetaStream::BufferedRecord(void* object, const MetaStreamRecord& record) {
    Section* section = mpReadBuffered;
    if (!section || section->mFillEnd - section->mFillStart < record.mBytes) return false;
    // An older file keeps a symbol's text after it; a debug section would be read for the text's length.
    if (record.mbHasSymbols && (mStreamVersion < 4 || TopContext()->mSections[eMetaSection_Debug].mpStream))
        return false;
    const uint8_t* bytes = section->mBuffer + section->mFillStart;
    const MetaStreamRecord::Step* step = record.mpSteps;
    const MetaStreamRecord::Step* values = step + record.mBlocks;
    if (step != values) {
        // Every block as EnterBlock would take it: its size word exact, inside its container (the nested
        // ones lie inside the first), so each one ends where its content ends and LeaveBlock moves nowhere.
        const uint64_t start = section->LogicalPosition();
        const std::vector<uint64_t>& marks = section->mBlockMarks;
        const uint64_t limit = marks.empty() ? section->mSize : std::min(marks.back(), section->mSize);
        if (start > limit) return false;
        const uint64_t room = limit - start;
        for (; step != values; ++step) {
            uint32_t size;
            std::memcpy(&size, bytes + step->mPosition, 4);
            // A stored size that differs from the record's, or a block reaching past the
            // container, means the data does not have this layout. A block at position 8 with size
            // 16 needs a room of at least 24.
            if (size != step->mSize || step->mPosition + uint64_t(size) > room) return false;
        }
    }
    char* base = static_cast<char*>(object);
    for (const MetaStreamRecord::Step* end = record.mpSteps + record.mCount; step != end; ++step)
        MetaCopyBytes(base + step->mOffset, bytes + step->mPosition, step->mSize);
    section->mFillStart += record.mBytes;
    return true;
}

// Moves a text together with the block around it: block size, text length, bytes. "abc" is stored
// as 11, 3 and the three letters. Because the block is opened and closed in one step, no mark is
// pushed. False leaves the stream where it was, ready for the ordinary path.
bool MetaStream::BufferedBlockedString(String* value) {
    if (Section* section = mpReadBuffered) {
        const uint32_t held = section->mFillEnd - section->mFillStart;
        if (held < 8) return false;
        uint32_t words[2];
        std::memcpy(words, section->mBuffer + section->mFillStart, 8);
        const uint32_t size = words[0], length = words[1];
        // The length is checked against the held bytes first, so 8 + length cannot overflow in the
        // second test.
        if (length > held - 8 || size != 8 + length) return false;
        const std::vector<uint64_t>& marks = section->mBlockMarks;
        if (!marks.empty() && section->LogicalPosition() + size > marks.back()) return false;
        const char* text = reinterpret_cast<const char*>(section->mBuffer + section->mFillStart + 8);
        if (length <= value->size()) {
            // A text that the value's storage holds (an object read again) is copied over it and cut to length.
            MetaCopyBytes(value->data(), text, length);
            value->resize(length);
        } else {
            try {
                value->assign(text, length);
            } catch (...) {
                return false; // the whole path reports it
            }
        }
        // Moved only after the text is stored, so that when memory runs out the ordinary path
        // starts again at the block's size word.
        section->mFillStart += size;
        return true;
    }
    if (Section* section = mpWriteBuffered) {
        const size_t length = value->size();
        const uint32_t pending = section->mPending;
        if (pending > kBufferSize - 8 || length > kBufferSize - 8 - pending) return false;
        const uint32_t words[2] = {static_cast<uint32_t>(8 + length), static_cast<uint32_t>(length)};
        std::memcpy(section->mBuffer + pending, words, 8);
        MetaCopyBytes(section->mBuffer + pending + 8, value->data(), static_cast<uint32_t>(length));
        section->mPending = static_cast<uint32_t>(pending + 8 + length);
        section->mWindowPosition += 8 + length;
        return true;
    }
    return false;
}

// The complete way to move a text, for those that the buffer cannot serve at once. The length goes
// through ValueULong when the buffer shortcut does not apply, so a derived stream sees it.
bool MetaStream::ValueStringFully(String* value) {
    if (mMode == eMetaStream_Write) {
        if (value->size() > UINT32_MAX) {
            WriteError("A text of %zu bytes is too long to store", value->size());
            return false;
        }
        uint32_t length = static_cast<uint32_t>(value->size());
        if (!BufferedValue(&length) && !ValueULong(&length)) return false;
        if (length == 0) return true;
        // The length word may have filled or flushed the buffer, so the room is measured again.
        if (Section* section = mpWriteBuffered; section && length <= kBufferSize - section->mPending) {
            std::memcpy(section->mBuffer + section->mPending, value->data(), length);
            section->mPending += length;
            section->mWindowPosition += length;
            return true;
        }
        return WriteBytes(value->data(), length) == length;
    }
    if (mMode != eMetaStream_Read) return false;

    uint32_t length = 0;
    if (!BufferedValue(&length) && !ValueULong(&length)) return false;
    Section* section = CurrentSection();
    const uint64_t position = section->LogicalPosition();
    const uint64_t left = section->mSize > position ? section->mSize - position : 0;
    // The length is checked against what the section still holds before anything is allocated for it.
    if (length > left) {
        ReadError("A text of %u bytes at offset %" PRIu64 " of the %s section is longer than the %" PRIu64
                  " bytes left",
                  length, position, SectionName(TopContext()->mCurrentSection), left);
        return false;
    }
    if (length == 0) {
        value->clear();
        return true;
    }
    if (mbOwnOperations && section->mFillEnd - section->mFillStart >= length) {
        // The text is in the buffer: no copy aside.
        const char* text = reinterpret_cast<const char*>(section->mBuffer + section->mFillStart);
        section->mFillStart += length;
        try {
            value->assign(text, length);
        } catch (...) {
            ReadError("No memory for a text of %u bytes", length);
            return false;
        }
        return true;
    }
    TempBuffer buffer;
    // Read aside so that a text cut short leaves the value as it was; the value is assigned only
    // after all its bytes have arrived.
    void* text = buffer.Allocate(length, 1);
    if (!text) {
        ReadError("No memory for a text of %u bytes at offset %" PRIu64 " of the %s section", length, position,
                  SectionName(TopContext()->mCurrentSection));
        return false;
    }
    if (ReadBytes(text, length) != length) return false;
    try {
        value->assign(static_cast<const char*>(text), length);
    } catch (...) {
        ReadError("No memory for a text of %u bytes", length);
        return false;
    }
    return true;
}

// Stores a symbol as its 64-bit CRC, followed by a text length that is 0 on writing. Before
// version 4 that length comes directly after the CRC; from version 4 on it is in the debug
// section.
bool MetaStream::ValueSymbol(Symbol* value) {
    if (!value || mMode == eMetaStream_Closed) return false;
    const bool reading = mMode == eMetaStream_Read;
    if (!reading) {
        // Every file that holds a symbol lists its type.
        const SerializedVersionInfo* info = MetaGetVersionInfo(TypeDescriptionOf<Symbol>());
        if (!info || !AddVersionEntry(info)) {
            WriteError("Could not add Symbol to the version table");
            return false;
        }
    }
    uint64_t crc = value->mCrc64;
    if (!ValueU64(&crc)) return false;
    if (reading) value->mCrc64 = crc;

    // The text is never written (length 0); an older file's text is skipped.
    auto textLength = [this, reading]() {
        uint32_t length = 0;
        if (!ValueU32(&length)) return false;
        if (!reading || length == 0) return true;
        Section* section = CurrentSection();
        const uint64_t position = section->LogicalPosition();
        // The position is capped at the section's size before it is subtracted, so the difference
        // cannot wrap.
        if (length > section->mSize - std::min(position, section->mSize)) {
            ReadError("A symbol text of %u bytes at offset %" PRIu64 " of the %s section passes its end", length,
                      position, SectionName(TopContext()->mCurrentSection));
            MoveReadPosition(*section, section->mSize);
            return false;
        }
        MoveReadPosition(*section, position + length);
        return true;
    };
    if (mStreamVersion < 4) return textLength();
    // Without a debug section the CRC alone is the whole symbol, and that counts as success.
    if (!EnterDebugSection()) return true;
    const bool ok = textLength();
    LeaveDebugSection();
    return ok;
}

// A bool is stored as the character '0' or '1'. When reading, any other first byte is taken as the
// start of the older 32-bit form: the bytes 1, 0, 0, 0 do not begin with a character '0' or '1',
// so three more are read and the result is true.
bool MetaStream::ValueBool(bool* value) {
    if (!value || mMode == eMetaStream_Closed) return false;
    uint8_t held;
    // Copied as a byte, because reading a bool that holds something other than 0 or 1 is
    // undefined; any non-zero byte is written as '1'.
    std::memcpy(&held, value, 1);
    uint8_t c = held ? '1' : '0';
    if (mMode == eMetaStream_Write) return BufferedValue(&c) || WriteBytes(&c, 1) == 1;
    if (!BufferedValue(&c) && ReadBytes(&c, 1) != 1) return false;
    if (c == '0' || c == '1') {
        *value = c == '1';
        return true;
    }
    // An older file stored the bool as a 32-bit integer: this was its first byte.
    uint8_t rest[3] = {0, 0, 0};
    if (ReadBytes(rest, 3) != 3) return false;
    *value = c != 0 || rest[0] != 0 || rest[1] != 0 || rest[2] != 0;
    return true;
}

bool MetaStream::RawBytes(void* buffer, uint32_t count) {
    if (mMode == eMetaStream_Read) return ReadBytes(buffer, count) == count;
    if (mMode == eMetaStream_Write) return WriteBytes(buffer, count) == count;
    return false;
}

// ---- Nested streams -------------------------------------------------------------------------------------

bool MetaStream::BeginNestedStream() {
    Context* below = TopContext();
    if (!below || mMode == eMetaStream_Closed) return false;
    // Taken before the push, and still valid after it: the contexts are allocated one by one, so
    // growth of the stack moves only their pointers.
    Section& outer = below->mSections[below->mCurrentSection];
    if (!PushContext()) return false;
    Context& context = *TopContext();
    // Saved because the nested stream may bring its own version; PopNestedContext puts these back.
    context.mOuterStreamVersion = mStreamVersion;
    context.mOuterVersionFlags = mRuntimeFlags & MetaStreamFlag_VersionsMatch;
    if (mMode == eMetaStream_Write) return SelectSection(eMetaSection_Default);

    if (!outer.mpStream) return false;
    const uint64_t position = outer.LogicalPosition();
    const uint64_t left = outer.mSize > position ? outer.mSize - position : 0;
    if (left == 0) {
        ReadError("No nested stream at offset %" PRIu64 ": the section ends there", position);
        return false;
    }
    // The nested length is known only after its header is read, so the window covers everything
    // left in the outer section.
    Ptr<DataStream> nested = outer.mpStream->CreateSubStream(outer.mBase + position, left);
    if (!nested) return false;
    uint64_t missing = 0;
    if (!ReadHeader(context, nested, left, missing) || missing != 0) return false;
    // The debug section is kept here because EndNestedStream adds up the stored sizes, and
    // dropping it would set its size to 0 and end the nested stream too early.
    if (!LayOutSections(context, context.mSections[eMetaSection_Header].mSize, true)) return false;
    context.mCurrentSection = eMetaSection_Default;
    ForgetBufferedSection();
    return true;
}

// Ends the nested stream and restores the outer one. Writing finishes its sections as Close does
// and copies them into the outer section; reading moves the outer position behind it. The bottom
// context is left for Close.
void MetaStream::EndNestedStream() {
    if (mContexts.size() < 2) return;
    Context& nested = *mContexts.back();
    Context& below = *mContexts[mContexts.size() - 2];
    Section& outer = below.mSections[below.mCurrentSection];

    if (mMode == eMetaStream_Write) {
        if (!mbWriteFailed) {
            CompressSections(nested);
            WriteHeader(nested);
        }
        // The outer section's pending bytes must go out first, since the copies below write to its
        // stream directly, from the window position onwards.
        if (!mbWriteFailed && outer.mpStream && FlushSection(outer, below.mCurrentSection)) {
            outer.EmptyBuffer();
            for (Section& section : nested.mSections) {
                if (section.mSize == 0 || !section.mpStream) continue;
                const uint64_t length = section.mpStream->GetSize();
                const uint64_t copied =
                    section.mpStream->Copy(outer.mpStream, outer.mBase + outer.mWindowPosition, 0, length);
                outer.mWindowPosition += copied;
                if (copied != length) {
                    WriteError("Writing a nested stream failed after %" PRIu64 " of %" PRIu64 " bytes", copied, length);
                    break;
                }
            }
            outer.mSize = std::max(outer.mSize, outer.mWindowPosition);
        }
    } else if (mMode == eMetaStream_Read && outer.mpStream) {
        // The length comes from the nested header and stored sizes, not from how much was read: a
        // header of 40 with sections of 100, 0 and 60 moves an outer position of 500 to 700.
        uint64_t length = nested.mSections[eMetaSection_Header].mSize;
        for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) length += nested.mSections[i].mStoredSize;
        const uint64_t position = outer.LogicalPosition();
        if (length > outer.mSize - std::min(position, outer.mSize))
            ReadError("A nested stream of %" PRIu64 " bytes at offset %" PRIu64 " passes the end of its section",
                      length, position);
        MoveReadPosition(outer, position + length);
    }
    // Comes last, since it deletes the nested context that the code above still refers to.
    PopNestedContext();
}

// ---- Member handlers ------------------------------------------------------------------------------------

bool MetaStream::PushMemberHandler(MemberHandlerFn handler, void* userData) {
    try {
        mMemberHandlers.push_back({handler, userData});
    } catch (...) {
        return false;
    }
    return true;
}

void MetaStream::PopMemberHandler() {
    if (!mMemberHandlers.empty()) mMemberHandlers.pop_back();
}

// Only the handler on top of the stack is asked, so one pushed later hides those below until it is
// popped. False means that no handler took the member.
bool MetaStream::CallMemberHandler(const SerializedVersionInfo::MemberDesc* member) {
    if (mMemberHandlers.empty()) return false;
    const MemberHandler& top = mMemberHandlers.back();
    return top.mFn && top.mFn(this, member, top.mpUserData);
}

// ---- Errors ---------------------------------------------------------------------------------------------

bool MetaStream::AddError(int32_t isWarning, const String& text) {
    try {
        mErrors.push_back({isWarning, text});
    } catch (...) {
        return false;
    }
    return true;
}

void MetaStream::AddErrorV(const char* format, va_list args) {
    // Beyond the limit errors are only counted, so a badly damaged file cannot fill memory with
    // messages; ReportErrors prints the count.
    if (mErrors.size() >= kMaxErrors) {
        ++mSuppressedErrors;
        return;
    }
    try {
        AddError(0, String::FormatV(format, args));
    } catch (...) {
        // Out of memory: the failure flag still records it.
    }
}

// The flag is set before the text is formatted, so the failure is kept even when the message is
// dropped. It stays set until the next opening.
void MetaStream::ReadError(const char* format, ...) {
    mbReadFailed = true;
    va_list args;
    va_start(args, format);
    AddErrorV(format, args);
    va_end(args);
}

void MetaStream::WriteError(const char* format, ...) {
    mbWriteFailed = true;
    va_list args;
    va_start(args, format);
    AddErrorV(format, args);
    va_end(args);
}

// Prints the queued messages as one console message and empties the list, so a second call reports
// only what came later. True when there was at least one real error; warnings alone give false.
bool MetaStream::ReportErrors() {
    if (mErrors.empty() && mSuppressedErrors == 0) return false;
    uint32_t errorCount = 0;
    for (const Error& e : mErrors)
        if (e.mIsWarning == 0) ++errorCount;
    // The suppressed errors add one to the count, however many there were.
    if (mSuppressedErrors != 0) ++errorCount;
    try {
        String text = String::Format("Errors/Warnings while %s \"%s\":\n",
                                     mMode == eMetaStream_Read ? "reading" : "writing", mName.ToString().c_str());
        for (const Error& e : mErrors) {
            text += e.mIsWarning != 0 ? "WARNING: " : "ERROR: ";
            text += e.mText;
            text += "\n";
        }
        if (mSuppressedErrors != 0) text += String::Format("ERROR: %u more errors\n", mSuppressedErrors);
        ConsoleMessage(1, nullptr, "%s", text.c_str());
    } catch (...) {
        ConsoleMessage(1, nullptr, "Errors/Warnings while %s a stream: %u errors (no memory to list them)\n",
                       mMode == eMetaStream_Read ? "reading" : "writing", errorCount);
    }
    mErrors.clear();
    mSuppressedErrors = 0;
    return errorCount != 0;
}
