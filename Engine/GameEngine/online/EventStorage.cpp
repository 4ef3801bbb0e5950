#include "GameEngine/online/EventStorage.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/online/OnlineContainers.h"

#include <new>

namespace {

// The resource default of an id, for the operations whose bodies the online services bring later.
template <int32_t Id>
int32_t ResourceDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const MetaOperationFn fn = MetaGetDefaultOperation(Id);
    return fn ? fn(object, type, member, userData) : eMetaOp_NotApplicable;
}

// The page constructor takes the page size.
void* NewPage() { return EngineNew<EventStoragePage>(EventStoragePage::kDefaultPageSize); }
void ConstructPage(void* object) {
    if (object) new (object) EventStoragePage(EventStoragePage::kDefaultPageSize);
}

constexpr MetaLifetimeTable kPageLifetime{
    &NewPage,
    MetaLifetime<EventStoragePage>::kTable.mDelete,
    &ConstructPage,
    MetaLifetime<EventStoragePage>::kTable.mCopyConstruct,
    MetaLifetime<EventStoragePage>::kTable.mDestroy,
    nullptr,
};

} // namespace

int32_t EventStorage::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!storage || !name) return eMetaOp_Fail;
    try {
        storage->mName = *name;
    } catch (const std::bad_alloc&) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t EventStorage::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    if (!storage) return eMetaOp_Fail;
    MetaClassDescription* handleType = TypeDescriptionOf<Handle<EventStoragePage>>();
    for (int32_t i = 0; i < storage->mPages.GetSize(); ++i) {
        Handle<EventStoragePage>& handle = storage->mPages[i].mhPage;
        if (!handle.IsEmpty())
            MetaPerformOperation(&handle, handleType, nullptr, MetaOpId::MetaOperation_VisitHandles, userData);
    }
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<EventStoragePage>::Describe(MetaTypeBuilder<EventStoragePage>& b) {
    b.Extension("epage");
    b.Lifetime(&kPageLifetime);
    b.Member("mVersion", &EventStoragePage::mVersion);
    b.Member("mSessionID", &EventStoragePage::mSessionID);
    b.Member("mFlushedNameOnDisk", &EventStoragePage::mFlushedNameOnDisk);
    b.Operation(MetaOperation_SaveResource, &ResourceDefault<MetaOperation_SaveResource>);
    b.Operation(MetaOperation_LoadFromLocation, &ResourceDefault<MetaOperation_LoadFromLocation>);
    b.Operation(MetaOperation_DeleteResource, &ResourceDefault<MetaOperation_DeleteResource>);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
}

void MetaTypeSetUp<EventStorage::PageEntry>::Describe(MetaTypeBuilder<EventStorage::PageEntry>& b) {
    b.Member("mhPage", &EventStorage::PageEntry::mhPage);
    b.Member("mMaxEventID", &EventStorage::PageEntry::mMaxEventID);
}

void MetaTypeSetUp<EventStorage>::Describe(MetaTypeBuilder<EventStorage>& b) {
    b.Extension("estore");
    b.Member("mVersion", &EventStorage::mVersion);
    b.Member("mSessionID", &EventStorage::mSessionID);
    b.Member("mPages", &EventStorage::mPages);
    b.Member("mName", &EventStorage::mName);
    b.Member("mLastEventID", &EventStorage::mLastEventID);
    b.Member("mEventStoragePageSize", &EventStorage::mEventStoragePageSize);
    b.Operation(MetaOperation_SaveResource, &ResourceDefault<MetaOperation_SaveResource>);
    b.Operation(MetaOperation_LoadFromLocation, &ResourceDefault<MetaOperation_LoadFromLocation>);
    b.Operation(MetaOperation_DeleteResource, &ResourceDefault<MetaOperation_DeleteResource>);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
    b.Operation(MetaOperation_AssignName, &EventStorage::MetaOperation_AssignName);
    b.Operation(MetaOperation_OnAttachToHandle, &ResourceDefault<MetaOperation_OnAttachToHandle>);
    b.Operation(MetaOperation_VisitHandles, &EventStorage::MetaOperation_VisitHandles);
}
