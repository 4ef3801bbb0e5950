#include "GameEngine/online/OnlineTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/online/EventStorage.h"

namespace {

// Operation 14 of the number types that event values are recorded from. What asks for it is not known; it
// answers success and changes nothing.
constexpr int32_t kEventValueOperation = 14;

int32_t AnswerSuccess(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

template <class T>
void InstallEventValueOperation() {
    static MetaOperationEntry entry{};
    MetaClassDescription* type = TypeDescriptionOf<T>();
    if (!type || type->GetOperation(kEventValueOperation)) return;
    entry.mId = kEventValueOperation;
    entry.mFn = &AnswerSuccess;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

} // namespace

void RegisterOnlineNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<EventStorage>();
}

void RegisterOnlineOperations() {
    InstallEventValueOperation<int32_t>();
    InstallEventValueOperation<float>();
    InstallEventValueOperation<bool>();
}

ENGINE_INSTANTIATE_HANDLE_MIXER(EventStorage)

void RegisterOnlineHandleTypes() {
    SupplyMixedHandleType<EventStorage>();
    SupplyComputedHandleType<EventStoragePage>();
}
