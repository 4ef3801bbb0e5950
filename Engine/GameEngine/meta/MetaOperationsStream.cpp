// The default member streamer (id 74), its second pass (id 75) and the cached member-stream table.

#include "GameEngine/meta/MetaOperations.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<MetaGetVersionInfoFn> gGetVersionInfo{nullptr};
std::atomic<MetaFindStoredVersionInfoFn> gFindStoredVersionInfo{nullptr};

const char* TypeNameOf(const MetaClassDescription* type) { return type->mTypeName ? type->mTypeName : ""; }

// The stream's name for messages (a per-thread buffer: one use per message).
const char* StreamNameOf(MetaStream* stream) {
    const Symbol* name = stream->StreamName();
    return name ? name->ToDecimalText() : "";
}

bool IsSerialized(const MetaMemberEntry* member) {
    assert(member->mpType && "every member has a type");
    return member->mpType && !(member->mFlags & MetaFlag_NotSerialized) &&
           !member->mpType->HasFlags(MetaFlag_NotSerialized);
}

bool IsBlocked(const MetaMemberEntry* member) {
    return !(member->mFlags & MetaFlag_NoBlock) && !member->mpType->HasFlags(MetaFlag_NoBlock);
}

MetaOperationFn StreamFnOf(const MetaClassDescription* type) {
    MetaOperationFn fn = type->GetOperation(MetaOperation_StreamMembers);
    return fn ? fn : &MetaDefaultStreamMembers;
}

MetaOperationFn FinishFnOf(const MetaClassDescription* type) {
    MetaOperationFn fn = type->GetOperation(MetaOperation_StreamFinish);
    return fn ? fn : &MetaDefaultStreamFinish;
}

MetaMemberStreamTable* BuildMemberStreamTable(MetaClassDescription* type, bool& built);

// The type's table, built on first use. Null with `built` true: no serialized member; null with `built`
// false: the table could not be allocated, which must not pass for an object without members.
inline MetaMemberStreamTable* TakeMemberStreamTable(MetaClassDescription* type, bool& built) {
    built = true;
    if (MetaMemberStreamTable* table = type->mpMemberStreamTable.load(std::memory_order_acquire)) return table;
    return BuildMemberStreamTable(type, built);
}

// Nested tables are built while a table is built (to learn whether a member's second pass does anything);
// the depth bounds a corrupt description. Past it a member counts as doing something.
thread_local int32_t tTableBuildDepth = 0;
constexpr int32_t kMaxTableBuildDepth = 32;

// Whether the default second pass over an object of the type succeeds without doing anything.
bool FinishIsTrivial(MetaClassDescription* type) {
    if (FinishFnOf(type) != &MetaDefaultStreamFinish || tTableBuildDepth >= kMaxTableBuildDepth) return false;
    bool built = false;
    const MetaMemberStreamTable* table = TakeMemberStreamTable(type, built);
    if (!built) return false;
    for (const MetaMemberStreamTable* e = table; e && e->mpMember; ++e)
        if (!e->mbFinishTrivial) return false;
    return true;
}

// A fixed record larger than a section's buffer could never be taken from it.
constexpr uint32_t kMaxRecordBytes = MetaStream::kBufferSize;
static_assert(offsetof(Symbol, mCrc64) == 0 && sizeof(Symbol) == 8, "a symbol's record value is its CRC");

// A fixed record being built: its blocks and its values, each in stored order.
struct PendingRecord {
    std::vector<MetaStreamRecord::Step> mBlocks;
    std::vector<MetaStreamRecord::Step> mValues;
    uint32_t mBytes = 0;
    bool mbSymbols = false;
};

// Appends the stored form of a value of the type (in a block of its own when `blocked`) to a record: false
// when that form has no fixed size. Default streamers are followed into their members as a matching layout
// is read; the stream's own numbers and symbols end the descent.
bool AppendRecordSteps(MetaClassDescription* type, bool blocked, int64_t offset, PendingRecord& record, int32_t depth) {
    if (depth > kMaxTableBuildDepth || record.mBytes > kMaxRecordBytes || offset > INT32_MAX) return false;
    const MetaOperationFn fn = StreamFnOf(type);
    const size_t block = record.mBlocks.size();
    const uint32_t start = record.mBytes;
    if (blocked) {
        record.mBlocks.push_back({record.mBytes, 0, 0});
        record.mBytes += 4;
    }
    const bool number = MetaIsIntrinsicNumberStream(type, fn) &&
                        (type->mSize == 1 || type->mSize == 2 || type->mSize == 4 || type->mSize == 8);
    if (number || MetaIsSymbolStream(type, fn)) {
        record.mValues.push_back({record.mBytes, type->mSize, static_cast<int32_t>(offset)});
        record.mBytes += type->mSize;
        record.mbSymbols = record.mbSymbols || !number;
    } else if (fn == &MetaDefaultStreamMembers && !type->HasFlags(MetaFlag_NotSerialized)) {
        for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember)
            if (IsSerialized(m) && !AppendRecordSteps(m->mpType, IsBlocked(m), offset + m->mOffset, record, depth + 1))
                return false;
    } else {
        return false;
    }
    if (blocked) record.mBlocks[block].mSize = record.mBytes - start;
    return record.mBytes <= kMaxRecordBytes;
}

MetaMemberStreamTable* BuildMemberStreamTable(MetaClassDescription* type, bool& built) {
    uint64_t count = 0;
    for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember)
        if (IsSerialized(m)) ++count;
    if (count == 0) return nullptr;

    // Each member's own fixed form, placed in the object (empty when it has none). A run of members with one
    // is read as one record: each member of a run gets the record of the run's rest, from it on, so a walk
    // whose record does not read takes that one member its usual way and tries the next one's record. A
    // lone number or a member the table moves by itself (a bool, a text) gets none.
    std::vector<PendingRecord> own(count);
    std::vector<bool> plainNumber(count, false);
    {
        size_t i = 0;
        for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
            if (!IsSerialized(m)) continue;
            const MetaOperationFn stream = StreamFnOf(m->mpType);
            plainNumber[i] = !IsBlocked(m) && MetaIsIntrinsicNumberStream(m->mpType, stream);
            PendingRecord& record = own[i++];
            if (MetaIsIntrinsicBoolStream(m->mpType, stream) || MetaIsIntrinsicStringStream(m->mpType, stream) ||
                !AppendRecordSteps(m->mpType, IsBlocked(m), m->mOffset, record, 0))
                record = PendingRecord{};
        }
    }
    std::vector<PendingRecord> records(count);
    std::vector<uint32_t> runs(count, 0);
    std::vector<bool> plainRuns(count, false);
    uint64_t recordCount = 0, stepCount = 0;
    for (size_t i = 0; i < count; ++i) {
        PendingRecord& record = records[i];
        size_t j = i;
        bool plain = true;
        for (; j < count && own[j].mBytes != 0; ++j) {
            if (uint64_t(record.mBytes) + own[j].mBytes > kMaxRecordBytes) break;
            for (MetaStreamRecord::Step s : own[j].mBlocks) record.mBlocks.push_back({s.mPosition + record.mBytes, s.mSize, 0});
            for (MetaStreamRecord::Step s : own[j].mValues) {
                // Values next to each other both in the stored form and in the object are moved as one span.
                MetaStreamRecord::Step* last = record.mValues.empty() ? nullptr : &record.mValues.back();
                const uint32_t position = s.mPosition + record.mBytes;
                if (last && last->mPosition + last->mSize == position &&
                    int64_t(last->mOffset) + last->mSize == int64_t(s.mOffset))
                    last->mSize += s.mSize;
                else
                    record.mValues.push_back({position, s.mSize, s.mOffset});
            }
            record.mBytes += own[j].mBytes;
            record.mbSymbols = record.mbSymbols || own[j].mbSymbols;
            plain = plain && plainNumber[j];
        }
        runs[i] = static_cast<uint32_t>(j - i);
        plainRuns[i] = plain;
        if (runs[i] == 0 || (runs[i] == 1 && record.mBlocks.empty() && !record.mbSymbols)) {
            record = PendingRecord{};
            runs[i] = 0;
            continue;
        }
        ++recordCount;
        stepCount += record.mBlocks.size() + record.mValues.size();
    }

    const uint64_t bytes = (count + 1) * sizeof(MetaMemberStreamTable) + recordCount * sizeof(MetaStreamRecord) +
                           stepCount * sizeof(MetaStreamRecord::Step);
    void* block = bytes <= UINT32_MAX ? EngineHeap::Alloc(static_cast<uint32_t>(bytes), alignof(MetaMemberStreamTable))
                                      : nullptr;
    if (!block) {
        built = false;
        return nullptr;
    }
    auto* table = static_cast<MetaMemberStreamTable*>(block);
    auto* record = reinterpret_cast<MetaStreamRecord*>(table + count + 1);
    auto* step = reinterpret_cast<MetaStreamRecord::Step*>(record + recordCount);
    MetaMemberStreamTable* entry = table;
    size_t i = 0;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        if (!IsSerialized(m)) continue;
        const MetaOperationFn stream = StreamFnOf(m->mpType);
        const bool blocked = IsBlocked(m);
        const uint32_t plainSize = !blocked && MetaIsIntrinsicNumberStream(m->mpType, stream) ? m->mpType->mSize : 0;
        const bool plainBool = !blocked && MetaIsIntrinsicBoolStream(m->mpType, stream);
        const bool blockedText = blocked && MetaIsIntrinsicStringStream(m->mpType, stream);
        ++tTableBuildDepth;
        const bool finishTrivial = FinishIsTrivial(m->mpType);
        --tTableBuildDepth;
        const MetaStreamRecord* fixed = nullptr;
        if (const PendingRecord& pending = records[i++]; pending.mBytes != 0) {
            const uint32_t blocks = static_cast<uint32_t>(pending.mBlocks.size());
            const uint32_t steps = blocks + static_cast<uint32_t>(pending.mValues.size());
            std::copy(pending.mBlocks.begin(), pending.mBlocks.end(), step);
            std::copy(pending.mValues.begin(), pending.mValues.end(), step + blocks);
            fixed = new (record++)
                MetaStreamRecord{step, blocks, steps, pending.mBytes, runs[i - 1], pending.mbSymbols, plainRuns[i - 1]};
            step += steps;
        }
        new (entry++) MetaMemberStreamTable{stream,    FinishFnOf(m->mpType), m,        m->mOffset,    blocked,
                                            plainBool, blockedText,           plainSize, finishTrivial, fixed};
    }
    new (entry) MetaMemberStreamTable{};

    // Several threads may build at once: the first to install wins, the others give theirs back.
    MetaMemberStreamTable* installed = nullptr;
    if (type->mpMemberStreamTable.compare_exchange_strong(installed, table, std::memory_order_acq_rel,
                                                          std::memory_order_acquire))
        return table;
    EngineHeap::Free(table);
    return installed;
}

[[gnu::noinline]] SerializedVersionInfo* VersionInfoFromSource(MetaClassDescription* type, MetaStream* stream,
                                                              MetaGetVersionInfoFn get) {
    SerializedVersionInfo* info = get ? get(type) : nullptr;
    if (!info)
        ConsoleMessage(0, "Meta", "No version information for \"%s\" while streaming \"%s\"\n", TypeNameOf(type),
                       StreamNameOf(stream));
    return info;
}

inline SerializedVersionInfo* VersionInfoOf(MetaClassDescription* type, MetaStream* stream) {
    MetaGetVersionInfoFn get = gGetVersionInfo.load(std::memory_order_acquire);
    // The version information's own source answers a record already built from the description: no call.
    if (get == &MetaGetVersionInfo)
        if (SerializedVersionInfo* built = type->mpVersionInfo.load(std::memory_order_acquire)) return built;
    return VersionInfoFromSource(type, stream, get);
}

// The structure scope of one object: named after the member it was reached through, else anonymous. A
// stream that uses its own operations ignores structure calls, so none is made.
class ObjectScope {
public:
    ObjectScope(MetaStream* stream, void* object, const MetaMemberEntry* member) : mpStream(stream) {
        if (stream->UsesOwnOperations()) {
            mbSilent = true;
        } else if (member && member->mName) {
            mpName = member->mName;
            stream->EnterNamedObject(mpName, 0);
        } else {
            mToken = stream->EnterAnonObject(object);
        }
    }
    ~ObjectScope() {
        if (mbSilent)
            return;
        if (mpName)
            mpStream->LeaveNamedObject(mpName);
        else
            mpStream->LeaveAnonObject(mToken);
    }
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

private:
    MetaStream* mpStream;
    const char* mpName = nullptr;
    int32_t mToken = 0;
    bool mbSilent = false;
};

int32_t StreamMatchingLayout(char* object, MetaClassDescription* type, MetaStream* stream);

// One member of a binary stream's walk that the buffer could not move: its block and its stream function.
int32_t StreamMemberFully(char* object, const MetaMemberStreamTable* e, MetaStream* stream, bool matching) {
    char* field = object + e->mOffset;
    if (e->mbBlocked && !stream->BufferedEnterBlock()) stream->EnterBlock();
    // A member read by the default streamer from a stream whose versions match is this same walk over the
    // member's type: taken directly, without the streamer's checks that the table made.
    const int32_t result = e->mStreamFn == &MetaDefaultStreamMembers && matching
                               ? StreamMatchingLayout(field, e->mpMember->mpType, stream)
                               : e->mStreamFn(field, e->mpMember->mpType, e->mpMember, stream);
    if (e->mbBlocked && !stream->BufferedLeaveBlock()) stream->LeaveBlock();
    return result;
}

// The running layout: every serialized member in member order.
int32_t StreamMatchingLayout(char* object, MetaClassDescription* type, MetaStream* stream) {
    bool built = false;
    const MetaMemberStreamTable* table = TakeMemberStreamTable(type, built);
    if (!built) {
        ConsoleMessage(0, "Meta", "Out of memory while streaming \"%s\" in \"%s\"\n", TypeNameOf(type),
                       StreamNameOf(stream));
        return eMetaOp_Fail;
    }
    if (!table) return eMetaOp_Succeed;
    if (stream->UsesOwnOperations()) {
        // The binary stream ignores the structure calls, and a number, bool or text that fits its buffer moves
        // as its own operation would move it.
        if (stream->mMode == eMetaStream_Write) {
            for (const MetaMemberStreamTable* e = table; e->mpMember; ++e) {
                const char* field = object + e->mOffset;
                // A run of plain numbers goes to the buffer at once (a nested type's would also add its version
                // entry, and a block or symbol has more to do, so those go their usual way).
                if (const MetaStreamRecord* record = e->mpRecord) {
                    if (stream->BufferedWriteRecord(object, *record)) {
                        e += record->mMembers - 1;
                        continue;
                    }
                } else if (e->mbBlockedText) {
                    if (stream->BufferedBlockedString(reinterpret_cast<String*>(object + e->mOffset))) continue;
                } else if (e->mbPlainBool) {
                    uint8_t held;
                    std::memcpy(&held, field, 1);
                    const char c = held ? '1' : '0';
                    if (stream->BufferedWriteBytes(&c, 1)) continue;
                }
                if (e->mPlainSize != 0 && stream->BufferedWriteBytes(field, e->mPlainSize)) continue;
                const int32_t result = StreamMemberFully(object, e, stream, false);
                if (result != eMetaOp_Succeed) return result;
            }
            return eMetaOp_Succeed;
        }
        // A run of fixed records of a matching layout being read is taken from the buffer at once.
        const bool matching = stream->mMode == eMetaStream_Read && (stream->mRuntimeFlags & MetaStreamFlag_VersionsMatch);
        for (const MetaMemberStreamTable* e = table; e->mpMember; ++e) {
            char* field = object + e->mOffset;
            if (const MetaStreamRecord* record = e->mpRecord) {
                if (matching && stream->BufferedRecord(object, *record)) {
                    e += record->mMembers - 1;
                    continue;
                }
            } else if (e->mbBlockedText) {
                if (stream->BufferedBlockedString(reinterpret_cast<String*>(field))) continue;
            } else if (e->mbPlainBool) {
                if (stream->BufferedBool(reinterpret_cast<bool*>(field))) continue;
            }
            if (e->mPlainSize != 0 && stream->BufferedBytes(field, e->mPlainSize)) continue;
            const int32_t result = StreamMemberFully(object, e, stream, matching);
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }
    for (const MetaMemberStreamTable* e = table; e->mpMember; ++e) {
        MetaMemberEntry* m = e->mpMember;
        if (e->mbBlocked) stream->EnterBlock();
        stream->EnterNamedObject(m->mName, 0);
        const int32_t result = e->mStreamFn(object + e->mOffset, m->mpType, m, stream);
        stream->LeaveNamedObject(m->mName);
        // The block is closed even when the member failed, so the stream's block stack stays balanced.
        if (e->mbBlocked) stream->LeaveBlock();
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

// Consumes a stored member that has no place in the running layout. False when it cannot be skipped.
bool SkipStoredMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc& stored) {
    if (stored.mbBlocked) stream->EnterBlock();
    bool skipped = true;
    if (!stream->CallMemberHandler(&stored)) {
        if (stored.mbBlocked) {
            stream->SkipRestOfBlock();
        } else {
            MetaClassDescription* storedType = MetaClassDescription::FindByHash(stored.mTypeSymbolCrc);
            void* temporary = storedType ? storedType->New() : nullptr;
            if (temporary) {
                StreamFnOf(storedType)(temporary, storedType, nullptr, stream);
                storedType->Delete(temporary);
            } else if (stored.mSize <= INT32_MAX) {
                stream->AdvanceBytes(static_cast<int32_t>(stored.mSize));
            } else {
                skipped = false; // a corrupt layout: moving by it would move backwards
            }
        }
    }
    if (stored.mbBlocked) stream->LeaveBlock();
    return skipped;
}

// A stored member whose type changed: read as the stored type, then converted into the running member.
bool ConvertStoredMember(char* object, MetaMemberEntry* member, MetaClassDescription* storedType,
                         const SerializedVersionInfo::MemberDesc& stored, MetaStream* stream) {
    if (stored.mbBlocked) stream->EnterBlock();
    bool converted = false;
    if (void* temporary = storedType->New()) {
        int32_t result = StreamFnOf(storedType)(temporary, storedType, nullptr, stream);
        // A value that was not read whole is not converted into the object.
        if (result == eMetaOp_Succeed) {
            MetaConvertData from{temporary, storedType};
            MetaOperationFn convert = MetaFindOperation(member->mpType, MetaOperation_Convert);
            result = convert ? convert(object + member->mOffset, member->mpType, member, &from) : eMetaOp_Fail;
            stream->mRuntimeFlags |= MetaStreamFlag_MemberConverted;
        }
        storedType->Delete(temporary);
        converted = result == eMetaOp_Succeed;
    } else {
        // No instance to read into: the member is skipped and keeps its constructed value.
        ConsoleMessage(1, "Meta", "While reading \"%s\", no \"%s\" could be made for member \"%s\"; skipping it.\n",
                       StreamNameOf(stream), TypeNameOf(storedType), member->mName ? member->mName : "");
        if (stored.mbBlocked)
            stream->SkipRestOfBlock();
        else if (stored.mSize <= INT32_MAX)
            stream->AdvanceBytes(static_cast<int32_t>(stored.mSize));
    }
    if (stored.mbBlocked) stream->LeaveBlock();
    return converted;
}

// A stored layout of another version: the stored members in stored order, placed by name. Every stored
// member is consumed; the answer is 0 when any of them failed.
int32_t StreamStoredLayout(char* object, MetaClassDescription* type, MetaStream* stream,
                           const SerializedVersionInfo& layout) {
    bool ok = true;
    for (const SerializedVersionInfo::MemberDesc& stored : layout.mMembers) {
        MetaMemberEntry* member = type->FindMember(stored.mName);
        if (!member || !IsSerialized(member)) {
            ok = SkipStoredMember(stream, stored) && ok;
            continue;
        }
        if (member->mpType->mHash == stored.mTypeSymbolCrc) {
            if (stored.mbBlocked) stream->EnterBlock();
            if (StreamFnOf(member->mpType)(object + member->mOffset, member->mpType, member, stream) !=
                eMetaOp_Succeed)
                ok = false;
            if (stored.mbBlocked) stream->LeaveBlock();
            continue;
        }

        ConsoleMessage(2, "Meta", "While reading \"%s\", member \"%s\" of \"%s\" was stored with another type\n",
                       StreamNameOf(stream), member->mName ? member->mName : "", TypeNameOf(type));
        MetaClassDescription* storedType = MetaClassDescription::FindByHash(stored.mTypeSymbolCrc);
        if (!storedType) {
            ConsoleMessage(1, "Meta",
                           "While serializing and remapping \"%s\", the type \"%" PRIu64 "\" of member \"%s\" had no "
                           "meta description available.\n\nThis type needs to be \"primed\", attempting to skip the "
                           "member for now.\n",
                           StreamNameOf(stream), stored.mTypeSymbolCrc, stored.mName.c_str());
            ok = SkipStoredMember(stream, stored) && ok;
            continue;
        }
        ok = ConvertStoredMember(object, member, storedType, stored, stream) && ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

uint64_t MinimumStoredBytes(MetaClassDescription* type, MetaStream* stream, int32_t depth) {
    if (!type || type->HasFlags(MetaFlag_NotSerialized)) return 0;
    if (type->GetOperation(MetaOperation_StreamMembers)) return 1;
    // Members are held by value, so the chain is finite; the bound only guards a corrupt description.
    if (depth > 32) return 0;
    if (stream && stream->mMode == eMetaStream_Read && !(stream->mRuntimeFlags & MetaStreamFlag_VersionsMatch)) {
        const MetaVersionInfo* entry = stream->VersionEntryForType(type);
        MetaGetVersionInfoFn get = gGetVersionInfo.load(std::memory_order_acquire);
        const SerializedVersionInfo* running = get ? get(type) : nullptr;
        if (!entry || !running || entry->mVersionCrc != running->mVersionCrc) return 0;
    }
    uint64_t bytes = 0;
    for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        if (!IsSerialized(m)) continue;
        bytes += IsBlocked(m) ? 4 : MinimumStoredBytes(m->mpType, stream, depth + 1);
    }
    return bytes;
}

// The types whose stored layouts this thread is reading, outermost first, with the stream position each
// began at. A type cannot hold itself by value: a stored layout that leads back to a type being read
// without a byte read in between (a tree of records reached through containers always reads their counts)
// is corrupt, and followed it would recurse without end.
constexpr int32_t kMaxRemapDepth = 256;
struct RemapStack {
    const MetaClassDescription* mTypes[kMaxRemapDepth];
    uint64_t mPositions[kMaxRemapDepth];
    int32_t mCount = 0;
};
thread_local RemapStack tRemapStack;

bool EnterRemap(const MetaClassDescription* type, uint64_t position) {
    RemapStack& stack = tRemapStack;
    if (stack.mCount >= kMaxRemapDepth) return false;
    for (int32_t i = 0; i < stack.mCount; ++i)
        if (stack.mTypes[i] == type && stack.mPositions[i] == position) return false;
    stack.mTypes[stack.mCount] = type;
    stack.mPositions[stack.mCount] = position;
    ++stack.mCount;
    return true;
}

void LeaveRemap() { --tRemapStack.mCount; }

} // namespace

uint64_t MetaMinimumStoredBytes(MetaClassDescription* type, MetaStream* stream) {
    return MinimumStoredBytes(type, stream, 0);
}

void MetaSetVersionInfoSource(MetaGetVersionInfoFn getVersionInfo, MetaFindStoredVersionInfoFn findStored) {
    gGetVersionInfo.store(getVersionInfo, std::memory_order_release);
    gFindStoredVersionInfo.store(findStored, std::memory_order_release);
}

MetaMemberStreamTable* MetaBuildMemberStreamTable(MetaClassDescription* type) {
    if (!type) return nullptr;
    bool built = false;
    return TakeMemberStreamTable(type, built);
}

namespace {

[[gnu::noinline, gnu::cold]] int32_t VersionEntryFailed(MetaClassDescription* type, MetaStream* stream) {
    ConsoleMessage(0, "Meta", "Could not add \"%s\" to the version table of \"%s\"\n", TypeNameOf(type),
                   StreamNameOf(stream));
    return eMetaOp_Fail;
}

// Writing: the type's version entry, then the running layout.
inline int32_t WriteObject(char* base, MetaClassDescription* type, MetaStream* stream) {
    SerializedVersionInfo* info = VersionInfoOf(type, stream);
    if (!info) return eMetaOp_Fail;
    if (!stream->AddVersionEntryOnce(info)) return VersionEntryFailed(type, stream);
    return StreamMatchingLayout(base, type, stream);
}

// The default member streamer inside the object's structure scope.
int32_t StreamObject(char* base, MetaClassDescription* type, MetaStream* stream) {
    if (stream->mMode == eMetaStream_Write) return WriteObject(base, type, stream);

    if (stream->mRuntimeFlags & MetaStreamFlag_VersionsMatch) return StreamMatchingLayout(base, type, stream);

    const MetaVersionInfo* entry = stream->VersionEntryForType(type);
    if (!entry) {
        ConsoleMessage(0, "Meta", "The stream \"%s\" holds no version entry for \"%s\"; the object is not read\n",
                       StreamNameOf(stream), TypeNameOf(type));
        return eMetaOp_Fail;
    }
    const SerializedVersionInfo* running = VersionInfoOf(type, stream);
    if (!running) return eMetaOp_Fail;
    if (entry->mVersionCrc == running->mVersionCrc) return StreamMatchingLayout(base, type, stream);

    MetaFindStoredVersionInfoFn findStored = gFindStoredVersionInfo.load(std::memory_order_acquire);
    const SerializedVersionInfo* layout = findStored ? findStored(entry->mTypeSymbolCrc, entry->mVersionCrc) : nullptr;
    if (!layout) {
        ConsoleMessage(0, "Meta", "The stored layout %08" PRIx32 " of \"%s\" in \"%s\" is not available\n",
                       entry->mVersionCrc, TypeNameOf(type), StreamNameOf(stream));
        return eMetaOp_Fail;
    }
    if (!EnterRemap(type, stream->StreamPosition())) {
        ConsoleMessage(0, "Meta", "The stored layout %08" PRIx32 " of \"%s\" in \"%s\" holds the type itself; the object is not read\n",
                       entry->mVersionCrc, TypeNameOf(type), StreamNameOf(stream));
        return eMetaOp_Fail;
    }
    const int32_t result = StreamStoredLayout(base, type, stream, *layout);
    LeaveRemap();
    return result;
}

} // namespace

int32_t MetaDefaultStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!type || !stream) return eMetaOp_Fail;
    if (type->HasFlags(MetaFlag_NotSerialized) || (member && (member->mFlags & MetaFlag_NotSerialized)))
        return eMetaOp_NotApplicable;
    if (!object) return eMetaOp_Fail;
    char* base = static_cast<char*>(object);
    // A stream that uses its own operations makes no structure calls: nothing to open or close around it.
    if (stream->UsesOwnOperations()) return StreamObject(base, type, stream);
    ObjectScope scope(stream, object, member);
    return StreamObject(base, type, stream);
}

int32_t MetaDefaultStreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    if (!type) return eMetaOp_Fail;
    bool built = false;
    const MetaMemberStreamTable* table = TakeMemberStreamTable(type, built);
    if (!built) return eMetaOp_Fail;
    if (!table) return eMetaOp_Succeed;
    if (!object) return eMetaOp_Fail;
    char* base = static_cast<char*>(object);
    for (const MetaMemberStreamTable* e = table; e->mpMember; ++e) {
        if (e->mbFinishTrivial) continue;
        const int32_t result = e->mFinishFn(base + e->mOffset, e->mpMember->mpType, e->mpMember, userData);
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}
