#include "GameEngine/animation/WalkAnimator.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/scene/Agent.h"

void MetaTypeSetUp<WalkAnimator>::Describe(MetaTypeBuilder<WalkAnimator>& b) {
    // The agent and the controllers are counted pointers: described, never stored.
    b.Member("mpAgent", MetaFieldOffset(&WalkAnimator::mpAgent), MetaCountedPtrDescription());
    b.Member("mpIdleController", MetaFieldOffset(&WalkAnimator::mpIdleController), MetaCountedPtrDescription());
    b.Member("mpFaceIdleController", MetaFieldOffset(&WalkAnimator::mpFaceIdleController),
             MetaCountedPtrDescription());
    b.Member("mpEyeController", MetaFieldOffset(&WalkAnimator::mpEyeController), MetaCountedPtrDescription());
    b.Member("mpTalkController", MetaFieldOffset(&WalkAnimator::mpTalkController), MetaCountedPtrDescription());
    b.Member("mpForwardController", MetaFieldOffset(&WalkAnimator::mpForwardController),
             MetaCountedPtrDescription());
    b.Member("mPrevPos", &WalkAnimator::mPrevPos);
    b.Member("mPrevQuat", &WalkAnimator::mPrevQuat);
    b.Member("mIdleScaleRange", &WalkAnimator::mIdleScaleRange);
    b.Member("mIdleForceStart", &WalkAnimator::mIdleForceStart);
}
