#pragma once

#include "GameEngine/meta/Meta.h"

#include <cstddef>
#include <cstdint>

// The value of one property key: the value's type description (null while the key has no value) and a
// storage area. A value whose type fits the area lives in it; a larger one lives in an engine-heap block
// whose address sits in the area's first word.
//
// The area holds 32 bytes, so that a String (32 bytes on this host), a handle, a Symbol, a Vector4, a Color
// or a Quaternion stays inside the key record; containers, whose objects are larger, take a block.
class PropertyValue {
public:
    static constexpr uint32_t kInlineSize = 32;
    static constexpr uint32_t kInlineAlignment = 8;
    // Heap blocks are aligned for any value the engine keeps.
    static constexpr uint32_t kBlockAlignment = 16;

    PropertyValue() = default;
    // A copy of the other holder's type and value (empty when the copy cannot be made).
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue& other);
    ~PropertyValue() { Clear(); }

    // Destroys the value held and stores a copy of value (a default value of the type when value is null).
    // The source may lie inside the value being replaced. A null type leaves the holder empty. False, with
    // the holder empty, when the heap block cannot be had or the type cannot be copied or constructed.
    bool SetData(const void* value, MetaClassDescription* type);
    // Destroys the value and frees its block; the holder is empty afterwards.
    void Clear();

    MetaClassDescription* GetType() const { return mpDataDescription; }
    bool HasValue() const { return mpDataDescription != nullptr; }
    // The address of the value, or null when there is none.
    void* GetData() {
        if (!mpDataDescription) return nullptr;
        return IsInline(mpDataDescription) ? static_cast<void*>(mStorage) : BlockAddress();
    }
    const void* GetData() const { return const_cast<PropertyValue*>(this)->GetData(); }
    bool IsStoredInline() const { return mpDataDescription && IsInline(mpDataDescription); }

    // Whether values of the type live inside the holder.
    static bool IsInline(const MetaClassDescription* type) { return type->mSize <= kInlineSize; }

private:
    void* BlockAddress() const {
        void* block;
        __builtin_memcpy(&block, mStorage, sizeof block);
        return block;
    }

    MetaClassDescription* mpDataDescription = nullptr;
    alignas(kInlineAlignment) unsigned char mStorage[kInlineSize];
};

// The lifetime steps of a described value in memory the caller provides. A type without a lifetime table
// is plain data: constructed as zero bytes and copied bytewise. False when the type's table lacks the slot
// that is needed (a type that has a destructor but cannot be copied, for example).
namespace PropertyValueDetail {
bool ConstructValue(void* place, MetaClassDescription* type);
bool CopyConstructValue(void* place, const void* source, MetaClassDescription* type);
void DestroyValue(void* place, MetaClassDescription* type);
} // namespace PropertyValueDetail
