/*
 * Streams the issue keys of a JiraRecordManager inside the stream's debug section and rebuilds
 * empty records from them on reading. MetaOperation_StreamMembers opens the section, picks the
 * reader or writer by stream mode and closes the section again. Records are shared by reference
 * count and delete themselves through RefCountHook.
 */
#include "GameEngine/lang/JiraRecordManager.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

void JiraRecord::RefCountHook(JiraRecord* record, int delta) {
    // fetch_add returns the old count, so adding delta gives the new one: 1 with delta -1 gives 0
    // and deletes the record.
    if (record->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) EngineDelete(record);
}

JiraRecordManager::~JiraRecordManager() { mRecords.clear(); }

MetaClassDescription* JiraRecordManager::GetMetaClassDescription() const {
    return TypeDescriptionOf<JiraRecordManager>();
}

namespace {

// Every key takes at least its 32-bit length.
constexpr uint64_t kMinStoredKeySize = 4;

int32_t ReadRecordKeys(JiraRecordManager& manager, MetaStream& stream) {
    int32_t count = 0;
    if (!stream.Value32(&count)) return eMetaOp_Fail;
    // The minimum keeps the unsigned subtraction from wrapping if the position lies past the end.
    const uint64_t left = stream.StreamSize() - std::min(stream.StreamPosition(), stream.StreamSize());
    // Checked before memory is reserved: with 10 bytes left at most 2 keys can follow. A negative
    // count is caught first, as the cast would make it huge.
    if (count < 0 || uint64_t(count) > left / kMinStoredKeySize) {
        stream.AddError(0, String::Format("JiraRecordManager: %d record keys cannot follow in %llu bytes", count,
                                          static_cast<unsigned long long>(left)));
        return eMetaOp_Fail;
    }
    try {
        // Collected aside so that a key cut short leaves the manager unchanged.
        std::vector<std::pair<String, Ptr<JiraRecord>>> read;
        read.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            String key;
            if (!stream.ValueString(&key)) return eMetaOp_Fail;
            Ptr<JiraRecord> record(EngineNew<JiraRecord>());
            if (!record) return eMetaOp_Fail;
            read.emplace_back(std::move(key), std::move(record));
        }
        // A key repeated in the stream keeps its last record, and keys the manager already had but
        // the stream lacks remain.
        for (auto& [key, record] : read) manager.mRecords[key] = std::move(record);
    } catch (const std::bad_alloc&) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t WriteRecordKeys(JiraRecordManager& manager, MetaStream& stream) {
    int32_t count = int32_t(manager.mRecords.size());
    bool ok = stream.Value32(&count);
    for (const auto& entry : manager.mRecords) {
        // Copied because ValueString takes a pointer it may write through, and map keys are const.
        String key = entry.first;
        // The stream call stands first so that it is made for every key even after a failure.
        ok = stream.ValueString(&key) && ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

} // namespace

int32_t JiraRecordManager::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                       void* userData) {
    auto* manager = static_cast<JiraRecordManager*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!manager || !stream) return eMetaOp_Fail;
    // No debug section is a normal case and counts as success.
    if (!stream->EnterDebugSection()) return eMetaOp_Succeed;
    const int32_t result = stream->mMode == eMetaStream_Write ? WriteRecordKeys(*manager, *stream)
                                                              : ReadRecordKeys(*manager, *stream);
    // Reached after a failed read or write too, so the section is always closed.
    stream->LeaveDebugSection();
    return result;
}

void MetaTypeSetUp<JiraRecordManager>::Describe(MetaTypeBuilder<JiraRecordManager>& b) {
    b.Lifetime(&MetaLifetimeVirtual<JiraRecordManager>::kTable);
    // The only described member; the manager's own stream operation writes its keys, never the records.
    b.Member("mRecords", &JiraRecordManager::mRecords);
    b.Operation(MetaOperation_StreamMembers, &JiraRecordManager::MetaOperation_StreamMembers);
}
