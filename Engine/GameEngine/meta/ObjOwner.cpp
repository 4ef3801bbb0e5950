/*
 * Keeps an owner's attachments in a doubly linked list of pool records and destroys them through
 * their type descriptions. New records go to the tail here, so a search from the head meets the
 * earlier of two equal ones first. Removal unlinks a record, deletes its object, ends the record
 * and hands the block back to the pool, in that order. The list takes no lock of its own.
 */
#include "GameEngine/meta/ObjOwner.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/JSONBuffer.h"
#include "GameEngine/meta/Meta.h"

#include <new>

namespace {

// Attachments are few per owner; the pool starts small. Every module attached to an agent takes a record:
// cached per thread, off the lock.
MemoryPool& ObjDataPool() {
    static PersistentMemoryPool pool(MemoryPoolSettings{false, "ObjData", static_cast<int32_t>(sizeof(ObjData)), 256,
                                                        256, kPoolCategory},
                                     true);
    return pool.Get();
}

} // namespace

ObjOwner::~ObjOwner() { RemoveAllObjData(); }

bool ObjOwner::AddObjData(void* object, MetaClassDescription* type, const Symbol& name) {
    if (!object || !type) return false;
    void* block = ObjDataPool().Alloc(sizeof(ObjData), "ObjData");
    // On this path the list is untouched and the object still belongs to the caller.
    if (!block) return false;
    ObjData* data = new (block) ObjData;
    data->mName = name;
    data->mpType = type;
    data->mpObject = object;
    data->mpPrev = mpLastObjData;
    if (mpLastObjData)
        mpLastObjData->mpNext = data;
    else
        mpFirstObjData = data;
    mpLastObjData = data;
    ++mObjDataCount;
    return true;
}

bool ObjOwner::AddJSONBuffer(JSONBuffer* buffer, const Symbol& name) {
    return AddObjData(buffer, TypeDescriptionOf<JSONBuffer>(), name);
}

void* ObjOwner::FindObjData(const Symbol& name, const MetaClassDescription* type) const {
    for (ObjData* data = mpFirstObjData; data; data = data->mpNext)
        if (data->mName == name && data->mpType == type) return data->mpObject;
    return nullptr;
}

bool ObjOwner::RemoveObjData(const void* object) {
    for (ObjData* data = mpFirstObjData; data; data = data->mpNext) {
        if (data->mpObject != object) continue;
        (data->mpPrev ? data->mpPrev->mpNext : mpFirstObjData) = data->mpNext;
        (data->mpNext ? data->mpNext->mpPrev : mpLastObjData) = data->mpPrev;
        --mObjDataCount;
        // Unlinked first: the object's destructor may look at this owner.
        data->mpType->Delete(data->mpObject);
        // The record was made by placement new in a pool block, so its destructor is called by
        // hand before the block is freed.
        data->~ObjData();
        ObjDataPool().Free(data);
        return true;
    }
    return false;
}

void ObjOwner::RemoveAllObjData() {
    // Each pass reads the head afresh instead of saving a next pointer, so an object whose
    // destructor adds or removes attachments here leaves no stale pointer behind.
    while (ObjData* data = mpFirstObjData) {
        mpFirstObjData = data->mpNext;
        if (mpFirstObjData)
            mpFirstObjData->mpPrev = nullptr;
        else
            mpLastObjData = nullptr;
        --mObjDataCount;
        data->mpType->Delete(data->mpObject);
        data->~ObjData();
        ObjDataPool().Free(data);
    }
}
