#pragma once

#include <atomic>
#include <cstdint>

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/stream/ResourceAddress.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// One bug-tracker record kept under its issue key. The engine never fills or reads the fields: records
// are made empty when a manager is read, and only the keys travel in files. What each field held for the
// authoring tools is not known.
struct JiraRecord {
    String mTexts[5];
    uint32_t mWords[3] = {};
    String mLastText;
    uint32_t mLastWord = 0;

    // Records belong to the managers that hold them: the last reference deletes the record.
    static void RefCountHook(JiraRecord* record, int delta);

private:
    std::atomic<int32_t> mRefCount{0};
};

// Named so that the map of records has its composed name; the record itself has no description.
template <>
struct MetaTypeName<JiraRecord> {
    static constexpr auto kName = MetaName("JiraRecord");
};

// The bug-tracker records a dialog carries, by issue key (key order). Its stream form is the list of keys
// in the debug section of the stream (see MetaOperation_StreamMembers).
class JiraRecordManager {
public:
    JiraRecordManager() = default;
    JiraRecordManager(const JiraRecordManager& other) = default;
    JiraRecordManager& operator=(const JiraRecordManager& other) = default;
    virtual ~JiraRecordManager();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Id 74 (user data: the MetaStream). A stream without a debug section neither reads nor writes
    // anything. Writing: the number of records, then each key in key order. Reading: a count, then that
    // many keys; each key gets a new empty record (an earlier record under the same key is replaced), and
    // a count the section cannot hold, or a key cut short, fails the read and leaves the manager as it was.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    ResourceAddress mAddress;
    Map<String, Ptr<JiraRecord>> mRecords;
};

template <>
struct MetaTypeName<JiraRecordManager> {
    static constexpr auto kName = MetaName("JiraRecordManager");
};
template <>
struct MetaTypeSetUp<JiraRecordManager> {
    static void Describe(MetaTypeBuilder<JiraRecordManager>& b);
};
