/*
 * Finds sound event banks for the resource system and makes light records for them, without
 * opening a bank. LoadInfo first settles the location, then answers by request kind: whether the
 * bank exists, where it is, or a new record with name and location.
 */
#include "GameEngine/sound/SoundEventBankDummy.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace {

// Id 25: finds the bank and, for a load, makes the record without opening the file.
int32_t LoadInfo(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    bool found = false;
    // A supplied location is the only one asked; the search by name runs only when the request has
    // none, and its result stays in the request for the caller.
    if (ResourceConcreteLocation* location = request->mpLocation.Get()) {
        found = location->HasResource(request->mName);
    } else {
        request->mpLocation = ConcreteLocationRef(ResourceLogicalLocation::LocateConcrete(request->mName).Get());
        found = request->mpLocation.Get() != nullptr;
    }
    // An existence query gives its answer in this flag; the operation itself succeeds below even
    // when the bank is not there.
    if (request->mKind == ResourceLoadRequest::eExists) request->mbExists = found;
    if (found && request->mKind == ResourceLoadRequest::eLoad) {
        auto* bank = type ? static_cast<SoundEventBankDummy*>(type->New()) : nullptr;
        if (!bank) return eMetaOp_Fail;
        bank->mpLocation = Ptr<ResourceConcreteLocation>(request->mpLocation.Get());
        bank->mName = request->mName;
        request->mbExists = true;
        request->mpObject = bank;
        return eMetaOp_Succeed;
    }
    if (request->mKind == ResourceLoadRequest::eExists) return eMetaOp_Succeed;
    // A locate request is judged by the location the request now holds. A load reaches this line
    // only when the bank was not found, and fails.
    return request->mKind == ResourceLoadRequest::eLocate && request->mpLocation.Get() ? eMetaOp_Succeed
                                                                                       : eMetaOp_Fail;
}

// Id 69: 1 into the int32 user data (sound data writes 2).
int32_t QueryAudioKind(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<int32_t*>(userData) = 1;
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<SoundEventBankDummy>::Describe(MetaTypeBuilder<SoundEventBankDummy>& b) {
    b.Extension("bank");
    b.AddFlags(0x2000000 | 0x4000000);
    b.Operation(MetaOperation_LoadResource, &LoadInfo);
    b.Operation(69, &QueryAudioKind);
}
