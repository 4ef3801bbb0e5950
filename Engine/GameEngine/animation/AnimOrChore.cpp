#include "GameEngine/animation/AnimOrChore.h"

#include "GameEngine/meta/MetaOperations.h"

namespace {

void ChangeLocks(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->ModifyLockCount(delta);
}

// The duration the object of the handle answers; false when it does not load or has no duration.
bool QueryLength(const HandleBase& handle, float& length) {
    void* object = handle.GetObject();
    if (!object) return false;
    float seconds = 0.0f;
    if (MetaPerformOperation(object, handle.GetTypeDescription(), nullptr, MetaOperation_QueryDuration, &seconds) !=
        eMetaOp_Succeed)
        return false;
    length = seconds;
    return true;
}

void Visit(HandleBase& handle, void* visitor) {
    if (!handle.IsEmpty()) HandleVisit(&handle, nullptr, nullptr, visitor);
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

float AnimOrChore::GetLength() const {
    float length = 0.0f;
    if (QueryLength(mhAnim, length) || QueryLength(mhChore, length)) return length;
    return 0.0f;
}

bool AnimOrChore::Load() const {
    if (!mhAnim.IsEmpty()) return mhAnim.EnsureLoaded();
    return !mhChore.IsEmpty() && mhChore.EnsureLoaded();
}

bool AnimOrChore::IsEmpty() const {
    return !(!mhAnim.IsEmpty() && mhAnim.EnsureLoaded()) && !(!mhChore.IsEmpty() && mhChore.EnsureLoaded());
}

void AnimOrChore::VisitHandles(void* visitor) {
    Visit(mhAnim, visitor);
    Visit(mhChore, visitor);
}

// Stored in a size block, its two handles by name. Playing, text forms and equality by address come with
// the playback code.
void MetaTypeSetUp<AnimOrChore>::Describe(MetaTypeBuilder<AnimOrChore>& b) {
    b.AddFlags(0x4);
    b.Member("mhAnim", &AnimOrChore::mhAnim);
    b.Member("mhChore", &AnimOrChore::mhChore);
}
