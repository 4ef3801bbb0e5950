#pragma once

#include <cstdint>

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/ToolProps.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class HandleObjectInfo;
class MetaStream;
struct MetaClassDescription;
struct MetaMemberEntry;

// The animation resource (".anm"): a length and the animated values it plays. The values are described but
// skipped by the member walk: the animation's own stream operation (74) carries them, in one value block and
// one key-data buffer for files of the current version.
//
// Lifecycle: made by its description (New or Construct), read by operation 74 then 75, attached to its
// handle record by 72, destroyed through the virtual destructor, which deletes the values it owns.
class Animation {
public:
    // The version the value section is written in.
    static constexpr int32_t kCurrentVersion = 4;
    // Value flags that only mean something while the engine runs: never taken from a file.
    static constexpr uint32_t kRuntimeValueFlags = 0x4000 | 0x8000 | 0x20000;
    // A value the animation does not own.
    static constexpr uint32_t eValueNotOwned = 0x20000;

    Animation() = default;
    // A copy owns copies of the values (values that cannot be cloned are left out).
    Animation(const Animation& other);
    // Takes the other's name, length, values and buffers; the other is left empty.
    Animation(Animation&& other) noexcept;
    Animation& operator=(const Animation&) = delete;
    virtual ~Animation();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Destroys the owned values and frees the buffers; the length becomes 0.
    void ClearValues();
    // Takes the value out (order of the rest kept) and destroys it when owned; the pointer is cleared.
    void RemoveValue(AnimationValueInterfaceBase*& value);
    // The first value of that name and, when given, that value type and kind.
    AnimationValueInterfaceBase* FindAnimatedValue(const Symbol& name, MetaClassDescription* valueType = nullptr,
                                                   const int8_t* kind = nullptr) const;
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    // Appends a value that the animation then owns (built at run time); false when the array cannot grow.
    bool AddValue(AnimationValueInterfaceBase* value);

    // Operations of the description, in the order it installs them.
    // Id 11: writes mLength into the float user data.
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 15: the members, then every value through its own type.
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 3 (user data: a ChorePlayContext): hands every value that plays to the chore agent instance; bone
    // tracks go together as one compound pose. The controller keeps this animation loaded.
    static int32_t MetaOperation_CollectChoreResources(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData);
    // Id 22: the name (a String, the user data) becomes mName.
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    // Id 72: the default, then the record is remembered.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    // Id 74: the members, then the value section (StreamValues).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    int32_t StreamValues(MetaStream& stream);

    int32_t mVersion = 0;
    Flags mFlags;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    ToolProps mToolProps;

private:
    bool InValueBlock(const AnimationValueInterfaceBase* value) const {
        const auto* at = reinterpret_cast<const uint8_t*>(value);
        return mpValueBlock && at >= mpValueBlock && at < mpValueBlock + mValueBlockSize;
    }
    void DestroyValue(AnimationValueInterfaceBase* value);
    int32_t ReadValues(MetaStream& stream);
    int32_t WriteValues(MetaStream& stream);

    uint8_t* mpValueBlock = nullptr;
    uint64_t mValueBlockSize = 0;
    uint8_t* mpValueData = nullptr;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

template <>
struct MetaTypeName<Animation> {
    static constexpr auto kName = MetaName("Animation");
};
template <>
struct MetaTypeSetUp<Animation> {
    static void Describe(MetaTypeBuilder<Animation>& b);
};
