#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/stream/ResourceAddress.h"

// What to play: an animation, or a chore when the animation cannot be had. Properties, keyframe tracks and
// mixers hold it. A holder may lock it, so that both resources stay loaded while it is in use.
//
// Locks belong to the value that took them: a copy, or a value assigned from a locked one, refers to the
// same resources but holds no locks, and only a value that took locks ever gives locks back.
class AnimOrChore {
public:
    AnimOrChore() = default;
    AnimOrChore(const AnimOrChore& other) : mhAnim(other.mhAnim), mhChore(other.mhChore) {}
    // Gives back this value's own locks, then refers to the other's resources, unlocked.
    AnimOrChore& operator=(const AnimOrChore& other);
    ~AnimOrChore() { Unlock(); }

    // One lock on each resource that is named, once.
    void Lock();
    // Gives back the locks, then empties both handles.
    void Clear();
    bool IsLocked() const { return mbLocked; }
    // Empties the value, then names only this animation (or only this chore).
    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Empties the value, then names the resource at the address when the type is Animation or Chore and the
    // table gives a record for it; any other type (or none) leaves the value empty.
    void SetFromAddress(const ResourceAddress& address, MetaClassDescription* type);

    // The animation's name when it has one, else the chore's, else the empty name.
    Symbol GetName() const;
    // The address of the handle GetName chooses; the empty address when neither has a name.
    ResourceAddress GetResourceAddress() const;
    // The object that plays: the animation when it loads, else the chore; null when that handle is empty
    // or unnamed. Stamps the record as used in this frame.
    void* GetObject() const;
    // The animation object; it is loaded only when its record asks for loading on access.
    Ptr<Animation> GetAnimation() const;
    // Animation's description when the animation loads, else Chore's.
    MetaClassDescription* GetResourceType() const;
    // The length of the animation when it loads, else of the chore when it loads, else 0 (each answers its
    // duration query).
    float GetLength() const;
    // Loads what plays (the animation when it loads, else the chore); true when an object is there.
    bool Load() const;
    // Neither handle names a resource that loads (loading it on demand); IsSet is the opposite.
    bool IsEmpty() const;
    bool IsSet() const { return !IsEmpty(); }
    // Both values name the same two resources.
    bool NamesSameResources(const AnimOrChore& other) const {
        return mhAnim.GetObjectName() == other.mhAnim.GetObjectName() &&
               mhChore.GetObjectName() == other.mhChore.GetObjectName();
    }
    // Operation 54 on the handle that plays (user data: the float hint); false when that handle is empty.
    bool VisitHandles(void* userData);

    static int32_t MetaOperation_Convert(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData);
    static int32_t MetaOperation_FormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;

private:
    void Unlock();

    bool mbLocked = false;
};

template <>
struct MetaTypeName<AnimOrChore> {
    static constexpr auto kName = MetaName("AnimOrChore");
};
template <>
struct MetaTypeSetUp<AnimOrChore> {
    static void Describe(MetaTypeBuilder<AnimOrChore>& b);
};
