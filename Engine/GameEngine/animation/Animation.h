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

struct MetaClassDescription;
struct MetaMemberEntry;

// The animation resource (".anm"): a length and the animated values it plays. The values are described but
// skipped by the member walk: the animation's own stream operation carries them. Reading and writing the
// values, chore resources and the checksum of the values come with the playback code; until then the
// operations do what the members alone allow (the stored members, the length, the name).
//
// Lifecycle: made by its description (New or Construct), read by operation 74 then 75, attached to its
// handle record by 72, destroyed through the virtual destructor, which deletes the values it owns.
class Animation {
public:
    Animation() = default;
    // A copy owns copies of the values (values that cannot be cloned are left out).
    Animation(const Animation& other);
    Animation& operator=(const Animation&) = delete;
    virtual ~Animation();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Operations of the description, in the order it installs them.
    // Id 11: writes mLength into the float user data.
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 22: the name (a String, the user data) becomes mName.
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);

    int32_t mVersion = 0;
    Flags mFlags;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    // Owned: deleted with the animation.
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    ToolProps mToolProps;
};

template <>
struct MetaTypeName<Animation> {
    static constexpr auto kName = MetaName("Animation");
};
template <>
struct MetaTypeSetUp<Animation> {
    static void Describe(MetaTypeBuilder<Animation>& b);
};
