#include "GameEngine/scene/Mover.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/scene/Agent.h"

void MetaTypeSetUp<Mover>::Describe(MetaTypeBuilder<Mover>& b) {
    b.Member("mpAgent", MetaFieldOffset(&Mover::mpAgent), MetaCountedPtrDescription());
    b.Member("mFlags", &Mover::mFlags);
    b.Member("mBaseRotation", &Mover::mBaseRotation);
}

void Mover::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!controller || !value) return;
    mValues.push_back(AnimatedValue{Ptr<PlaybackController>(controller), value});
}

void Mover::RemoveAnimatedValues(PlaybackController* controller) {
    std::erase_if(mValues, [controller](const AnimatedValue& entry) { return entry.mpController.Get() == controller; });
}
