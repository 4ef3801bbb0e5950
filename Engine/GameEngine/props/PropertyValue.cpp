#include "GameEngine/props/PropertyValue.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstring>

namespace PropertyValueDetail {

bool ConstructValue(void* place, MetaClassDescription* type) {
    const MetaLifetimeTable* lifetime = type->mpLifetime;
    if (!lifetime) {
        std::memset(place, 0, type->mSize);
        return true;
    }
    if (!lifetime->mConstruct) return false;
    lifetime->mConstruct(place);
    return true;
}

// Whether a value of the type may hold memory of its own (a container, a text, a record with members).
bool MayOwnMemory(const MetaClassDescription* type) {
    return type->HasFlags(MetaFlag_Container) || type->mpFirstMember || type == TypeDescriptionOf<String>();
}

bool CopyConstructValue(void* place, const void* source, MetaClassDescription* type) {
    const MetaLifetimeTable* lifetime = type->mpLifetime;
    if (!lifetime) {
        std::memcpy(place, source, type->mSize);
        return true;
    }
    if (!lifetime->mCopyConstruct) return false;
    lifetime->mCopyConstruct(place, source);
    return true;
}

void DestroyValue(void* place, MetaClassDescription* type) {
    const MetaLifetimeTable* lifetime = type->mpLifetime;
    if (lifetime && lifetime->mDestroy) lifetime->mDestroy(place);
}

} // namespace PropertyValueDetail

using namespace PropertyValueDetail;

PropertyValue::PropertyValue(const PropertyValue& other) {
    if (other.mpDataDescription) SetData(other.GetData(), other.mpDataDescription);
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this != &other) {
        if (other.mpDataDescription)
            SetData(other.GetData(), other.mpDataDescription);
        else
            Clear();
    }
    return *this;
}

void PropertyValue::Clear() {
    MetaClassDescription* type = mpDataDescription;
    if (!type) return;
    void* data = GetData();
    mpDataDescription = nullptr;
    // A script may hold a table that reaches the value by address.
    ScriptServices::Get().ObjectDestroyed(data);
    DestroyValue(data, type);
    if (!IsInline(type)) EngineHeap::Free(data);
}

bool PropertyValue::SetData(const void* value, MetaClassDescription* type) {
    // A source inside the value about to be destroyed is copied out first: the value itself, an element of
    // it, or anything the value owns (an element of a held array, a text of a held map). Only values that
    // own nothing outside their bytes (numbers, symbols) are checked by address alone.
    void* saved = nullptr;
    if (value && mpDataDescription) {
        const char* begin = static_cast<const char*>(GetData());
        const char* p = static_cast<const char*>(value);
        const bool inside = p >= begin && p < begin + mpDataDescription->mSize;
        if (inside && p == begin && type == mpDataDescription) return true;
        if (inside || MayOwnMemory(mpDataDescription)) {
            if (!type) {
                Clear();
                return true;
            }
            saved = EngineHeap::Alloc(type->mSize ? type->mSize : 1, kBlockAlignment);
            if (!saved || !CopyConstructValue(saved, value, type)) {
                EngineHeap::Free(saved);
                if (inside) Clear();
                return false;
            }
            value = saved;
        }
    }

    Clear();
    bool ok = true;
    if (type) {
        void* place = mStorage;
        if (!IsInline(type)) {
            place = EngineHeap::Alloc(type->mSize, kBlockAlignment);
            if (place) std::memcpy(mStorage, &place, sizeof place);
        }
        if (!place) {
            ok = false;
        } else {
            ok = value ? CopyConstructValue(place, value, type) : ConstructValue(place, type);
            if (ok)
                mpDataDescription = type;
            else if (place != mStorage)
                EngineHeap::Free(place);
        }
    }

    if (saved) {
        DestroyValue(saved, type);
        EngineHeap::Free(saved);
    }
    return ok;
}
