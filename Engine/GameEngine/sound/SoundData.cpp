#include "GameEngine/sound/SoundData.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

#include <atomic>

namespace {

std::atomic<SoundData::LengthFn> gLengthFn{nullptr};

// Id 25: finding a sound is the resource default's; loading one makes the record without reading a byte (the
// audio thread opens the file itself, by its name and location).
int32_t LoadSound(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const MetaOperationFn fn = MetaGetDefaultOperation(MetaOperation_LoadResource);
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request || request->mKind != ResourceLoadRequest::eLoad)
        return fn ? fn(object, type, member, userData) : eMetaOp_NotApplicable;
    if (!request->mpLocation)
        request->mpLocation = ConcreteLocationRef(ResourceLogicalLocation::LocateConcrete(request->mName).Get());
    ResourceConcreteLocation* location = request->mpLocation.Get();
    if (!location || !location->HasResource(request->mName)) return eMetaOp_Fail;
    request->mbExists = true;
    request->mpObject = type ? type->New() : nullptr;
    return request->mpObject ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Id 30: a sound adds nothing (0.0 into the float user data).
int32_t WriteZeroFloat(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 0.0f;
    return eMetaOp_Succeed;
}

// Id 69: 2 into the int32 user data.
int32_t WriteTwo(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<int32_t*>(userData) = 2;
    return eMetaOp_Succeed;
}

} // namespace

void SoundData::SetLengthFunction(LengthFn fn) { gLengthFn.store(fn, std::memory_order_release); }

int32_t SoundData::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    auto* sound = static_cast<SoundData*>(object);
    if (!sound) return eMetaOp_Fail;
    if (sound->mLength <= 0.0f)
        if (const LengthFn fn = gLengthFn.load(std::memory_order_acquire)) sound->mLength = fn(*sound);
    if (userData) *static_cast<float*>(userData) = sound->mLength;
    return eMetaOp_Succeed;
}

int32_t SoundData::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<SoundData*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

void MetaTypeSetUp<SoundData>::Describe(MetaTypeBuilder<SoundData>& b) {
    b.Extension("wav");
    b.AddFlags(0x2000000);
    b.Operation(MetaOperation_LoadResource, &LoadSound);
    b.Operation(MetaOperation_QueryDuration, &SoundData::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_OnAttachToHandle, &SoundData::MetaOperation_OnAttachToHandle);
    // Chores collect no resources of a sound until the sound layer says otherwise.
    b.Operation(MetaOperation_CollectChoreResources, &MetaOpNotApplicable);
    b.Operation(30, &WriteZeroFloat);
    b.Operation(MetaOperation_LoadReferencedResources, &MetaOpSucceed);
    b.Operation(69, &WriteTwo);
}
