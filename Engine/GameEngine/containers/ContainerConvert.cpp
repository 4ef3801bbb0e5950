// The containers' part of meta's default conversion (MetaDefaultConvert), which meta calls through the slot
// it owns (MetaInstallContainerConvert).
#include "GameEngine/containers/ContainerConvert.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

namespace {

// A value converted into a new instance of `type` (its own id 6, else the default); null when no instance
// can be made. The caller deletes it. A value of the same type is copied: the numbers' own conversions
// refuse their own type, which would turn every position key into 0.
void* ConvertedTemporary(MetaClassDescription* type, const void* from, MetaClassDescription* fromType) {
    void* temporary = type ? type->New() : nullptr;
    if (!temporary) return nullptr;
    if (type == fromType && from && type->mpLifetime && type->mpLifetime->mCopyConstruct) {
        type->Destroy(temporary);
        type->CopyConstruct(temporary, from);
        return temporary;
    }
    MetaConvertData data{from, fromType};
    MetaOperationFn convert = type->GetOperation(MetaOperation_Convert);
    if (!convert) convert = &MetaDefaultConvert;
    convert(temporary, type, nullptr, &data);
    return temporary;
}

// Element by element, when both types are engine containers: keys and values converted where their types
// differ, positions becoming keys when only the destination is keyed. False when either is no container.
bool ConvertContainers(void* object, MetaClassDescription* type, const MetaConvertData& from) {
    MetaClassDescription* interfaceType = TypeDescriptionOf<ContainerInterface>();
    auto* destination = static_cast<ContainerInterface*>(type->CastToBase(object, interfaceType));
    auto* source =
        static_cast<ContainerInterface*>(from.mpFromType->CastToBase(const_cast<void*>(from.mpFrom), interfaceType));
    if (!destination || !source) return false;

    MetaClassDescription* elementType = destination->GetElementType();
    MetaClassDescription* keyType = destination->GetKeyType();
    const int32_t count = source->GetNumElements();
    for (int32_t i = 0; i < count; ++i) {
        void* keyTemporary = nullptr;
        const void* key;
        if (source->IsKeyed()) {
            key = source->GetKey(i);
            if (source->GetKeyType() != keyType)
                key = keyTemporary = ConvertedTemporary(keyType, key, source->GetKeyType());
        } else if (destination->IsKeyed()) {
            const int32_t position = i;
            key = keyTemporary = ConvertedTemporary(keyType, &position, TypeDescriptionOf<int>());
        } else {
            key = source->GetKey(i);
        }
        void* valueTemporary = nullptr;
        const void* value = source->GetElement(i);
        if (source->GetElementType() != elementType)
            value = valueTemporary = ConvertedTemporary(elementType, value, source->GetElementType());
        // An element whose key or value could not be made is left out rather than stored half-made.
        if (value && (key || !destination->IsKeyed())) destination->InsertElement(i, key, value, elementType);
        if (keyTemporary) keyType->Delete(keyTemporary);
        if (valueTemporary) elementType->Delete(valueTemporary);
    }
    return true;
}

} // namespace

void InstallContainerConvert() { MetaInstallContainerConvert(&ConvertContainers); }
