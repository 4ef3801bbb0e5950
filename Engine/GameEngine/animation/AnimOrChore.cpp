#include "GameEngine/animation/AnimOrChore.h"

namespace {

void ChangeLocks(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->ModifyLockCount(delta);
}

} // namespace

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    if (this != &other) {
        Unlock();
        mhAnim = other.mhAnim;
        mhChore = other.mhChore;
    }
    return *this;
}

void AnimOrChore::Lock() {
    if (mbLocked) return;
    ChangeLocks(mhAnim, +1);
    ChangeLocks(mhChore, +1);
    mbLocked = true;
}

void AnimOrChore::Unlock() {
    if (!mbLocked) return;
    ChangeLocks(mhAnim, -1);
    ChangeLocks(mhChore, -1);
    mbLocked = false;
}

void AnimOrChore::Clear() {
    Unlock();
    mhAnim.Clear();
    mhChore.Clear();
}

Symbol AnimOrChore::GetName() const {
    const Symbol animation = mhAnim.GetObjectName();
    return animation.IsEmpty() ? mhChore.GetObjectName() : animation;
}

// Stored in a size block, its two handles by name. Playing, text forms and equality by address come with
// the playback code.
void MetaTypeSetUp<AnimOrChore>::Describe(MetaTypeBuilder<AnimOrChore>& b) {
    b.AddFlags(0x4);
    b.Member("mhAnim", &AnimOrChore::mhAnim);
    b.Member("mhChore", &AnimOrChore::mhChore);
}
