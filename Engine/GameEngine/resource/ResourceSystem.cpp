#include "GameEngine/resource/ResourceSystem.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <atomic>

namespace {

std::atomic<bool> gbInitialized{false};

// ---- What handle records ask of the locations -------------------------------------------------------------
// Locations are never deleted by their counts, so the bare pointers of the lookups stay valid after the
// counted pointers that carried them are gone.

ResourceConcreteLocation* LocateConcrete(const Symbol& name) {
    return ResourceLogicalLocation::LocateConcrete(name).Get();
}

ResourceConcreteLocation* FindByAddress(const ResourceAddress& locationAddress) {
    return ResourceConcreteLocation::FindByAddress(locationAddress).Get();
}

ResourceAddress AddressOf(const ResourceConcreteLocation* location) {
    // Every kind answers its address from fixed state; the query changes nothing.
    return const_cast<ResourceConcreteLocation*>(location)->GetAddress();
}

void ModifyRefCount(ResourceConcreteLocation* location, int32_t delta) { location->ModifyRefCount(delta); }

String GetResourceName(ResourceConcreteLocation* location, const Symbol& name) {
    return location->GetResourceName(name);
}

const HandleLocationServices kLocationServices{&LocateConcrete, &FindByAddress, &AddressOf, &ModifyRefCount,
                                               &GetResourceName};

// A record made before its resource existed (a handle to a name no location held) finds the location
// that now holds it.
void OnResourceCreated(const ResourceAddress& address) {
    HandleBase handle = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord()) {
        handle = HandleObjectInfoTable::Find(ResourceAddress(address.GetName(), eResourceScheme_Locator));
        record = handle.GetHandleObjectInfo();
    }
    if (record && record != HandleObjectInfo::EmptyRecord()) record->EnsureLocation();
}

// At shutdown every record lets go of its location, since the locations go too and a handle may keep the
// record past it. Objects read from locations belong to their records: detached (which also lets go of their
// embedded resources) and destroyed. In-memory objects ("oxcache" records, embedded members among them)
// belong to whoever made them.
int32_t ReleaseRecordForShutdown(HandleObjectInfo* record, void*) {
    record->mpLocation.Clear();
    void* object = record->GetObject();
    if (!object || record->HasAnyFlag(HandleObjectInfo::eCacheObject)) return HandleObjectInfoTable::eVisitContinue;
    MetaClassDescription* type = record->GetTypeDescription();
    record->ClearFlags(HandleObjectInfo::eLoaded);
    record->SetObject(nullptr);
    MetaPerformOperation(object, type, nullptr, MetaOperation_DeleteUnloadedObject, nullptr);
    return HandleObjectInfoTable::eVisitContinue;
}

} // namespace

namespace ResourceSystem {

bool Initialize() {
    if (gbInitialized.load(std::memory_order_acquire)) return true;

    MetaInstallIntrinsicTypes();
    MetaInstallVersionInfo();

    if (!HandleObjectInfoTable::Create()) return false;
    if (!HandleObjectInfo::CreateEmptyRecord()) {
        HandleObjectInfoTable::Destroy();
        return false;
    }
    ResourceLocations::Initialize();
    HandleLocationServices::Install(&kLocationServices);
    ResourceConcreteLocation::SetResourceCreatedHook(&OnResourceCreated);
    ResourceOperations::Install();

    gbInitialized.store(true, std::memory_order_release);
    return true;
}

void Shutdown() {
    if (!gbInitialized.exchange(false, std::memory_order_acq_rel)) return;

    // Objects are dropped while their types' operations are still the resource defaults.
    HandleObjectInfoTable::VisitAll(&ReleaseRecordForShutdown, nullptr);
    ResourceOperations::Uninstall();
    ResourceConcreteLocation::SetResourceCreatedHook(nullptr);

    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
    // Records still held by handles outside must not count locations that are about to go.
    HandleLocationServices::Install(nullptr);
    ResourceLocations::Shutdown();
    ResourceDirectory::ShutdownAll();
}

bool IsInitialized() { return gbInitialized.load(std::memory_order_acquire); }

} // namespace ResourceSystem
