#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"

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
    // The animation's name when it has one, else the chore's, else the empty name.
    Symbol GetName() const;
    // The length of the animation when it loads, else of the chore when it loads, else 0 (each answers its
    // duration query).
    float GetLength() const;
    // Loads the animation when its handle is set, else the chore; true when an object is there.
    bool Load() const;
    // Neither handle names a resource that loads (loading it on demand); IsSet is the opposite.
    bool IsEmpty() const;
    bool IsSet() const { return !IsEmpty(); }
    // Both values name the same two resources.
    bool NamesSameResources(const AnimOrChore& other) const {
        return mhAnim.GetObjectName() == other.mhAnim.GetObjectName() &&
               mhChore.GetObjectName() == other.mhChore.GetObjectName();
    }
    // Hands the visitor (the user data of operation 54) to both handles.
    void VisitHandles(void* visitor);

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
