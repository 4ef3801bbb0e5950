/*
 * Writes, reads and clones dialog objects whose concrete class is known only at run time. A class
 * symbol goes before each object, and reading uses its hash to find the description that
 * constructs and fills the object. Results are handed out as pointers to the requested base, while
 * creation and deletion work on the whole object.
 */
#include "GameEngine/dlg/model/DlgPolymorphic.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cinttypes>

bool DlgStoredCountFits(MetaStream& stream, int32_t count, uint64_t minBytes, MetaClassDescription* type) {
    return ContainerMetaDetail::CountFits(stream, count, minBytes, type);
}

int32_t DlgWritePolymorphicObject(MetaStream& stream, DlgObjIDOwner* object) {
    if (stream.mMode != eMetaStream_Write || !object) return eMetaOp_Fail;
    MetaClassDescription* type = object->GetMetaClassDescription();
    // The operation needs the address of the whole object, which may differ from that of its
    // DlgObjIDOwner part.
    void* whole = object->GetObjectPointer();
    Symbol name = type->GetTypeSymbol();
    const int32_t named =
        MetaPerformOperation(&name, TypeDescriptionOf<Symbol>(), nullptr, MetaOperation_StreamMembers, &stream);
    if (named != eMetaOp_Succeed) return named;
    return MetaPerformOperation(whole, type, nullptr, MetaOperation_StreamMembers, &stream);
}

int32_t DlgReadPolymorphicObject(MetaStream& stream, MetaClassDescription* base, void** result,
                                 DlgPolymorphicClassCache* cache) {
    *result = nullptr;
    Symbol name;
    const uint64_t position = stream.StreamPosition();
    if (MetaPerformOperation(&name, TypeDescriptionOf<Symbol>(), nullptr, MetaOperation_StreamMembers, &stream) !=
        eMetaOp_Succeed)
        return eMetaOp_Fail;
    MetaClassDescription* type = nullptr;
    // The base must match too: a cached class was checked against that base only, and a hit skips
    // the derivation check below.
    if (cache && cache->mpType && cache->mpBase == base && cache->mHash == name.GetCRC()) {
        type = cache->mpType;
    } else {
        type = MetaClassDescription::FindByHash(name.GetCRC());
        if (!type) {
            stream.ReadError("The stored class %016" PRIX64 " at offset %" PRIu64 " is not known", name.GetCRC(),
                             position);
            return eMetaOp_Fail;
        }
        // Checked before New, so a class of the wrong family is never constructed.
        if (!type->IsDerivedFrom(base)) {
            stream.ReadError("The stored class %s at offset %" PRIu64 " is no %s", type->mTypeName, position,
                             base->mTypeName);
            return eMetaOp_Fail;
        }
        if (cache) *cache = {name.GetCRC(), base, type};
    }
    void* object = type->New();
    if (!object) return eContainerOp_OutOfMemory;
    const int32_t read = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
    void* asBase = read == eMetaOp_Succeed ? type->CastToBase(object, base) : nullptr;
    // Covers both a failed read and a failed cast. Deletion uses the original pointer, because
    // asBase may be null or point inside the object.
    if (!asBase) {
        type->Delete(object);
        return read == eMetaOp_Succeed ? eMetaOp_Fail : read;
    }
    *result = asBase;
    return eMetaOp_Succeed;
}

void* DlgCloneObject(void* object, MetaClassDescription* type, MetaClassDescription* base) {
    if (!object || !type || !type->mpLifetime || !type->mpLifetime->mCopyConstruct) return nullptr;
    void* block = EngineHeap::Alloc(type->mSize, 16);
    if (!block) return nullptr;
    void* copy = type->CopyConstruct(block, object);
    if (!copy) {
        // No object was constructed, so only the raw block is released; after a successful copy,
        // Delete is used instead.
        EngineHeap::Free(block);
        return nullptr;
    }
    void* asBase = type->CastToBase(copy, base);
    if (!asBase) type->Delete(copy);
    return asBase;
}
