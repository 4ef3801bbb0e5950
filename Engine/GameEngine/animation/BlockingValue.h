#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaRegistration.h"

class PlaybackController;

// A Transform value that stands in for another and lays a chore resource's "absoluteNode" control transform
// on top of it: the inner transform T becomes C ∘ T, C being the control value at the time of the resource
// controller's parent. It owns neither value.
//
// Implemented beside the path-blocking value (CompressedPathBlockingValue.cpp).
//
// Life of a value:
//   set up     Setup, by the chore agent instance that plays the resource: it listens for the resource
//              controller's stop and drives the control value by that controller's parent;
//   evaluated  ComputeValue, by the mixer that holds it in place of the inner value;
//   cut loose  OnControllerStopped: both values and the time source go, and evaluations leave the record
//              as the caller prepared it;
//   destroyed  by its owner (the mixer or the agent instance); a value still listening stops listening.
class BlockingValue : public AnimationValueInterfaceBase {
public:
    BlockingValue() = default;
    // Copies the name, the flags, both values and the time source; the copy does not listen to the
    // controller the original listens to.
    BlockingValue(const BlockingValue& other);
    BlockingValue& operator=(const BlockingValue&) = delete;
    ~BlockingValue() override;

    // Of the chore agent instance's arguments only the inner value, the control value and the resource
    // controller are read.
    void Setup(AnimationValueInterfaceBase* inner, AnimationValueInterfaceBase* control,
               const Ptr<PlaybackController>& controller);
    void OnControllerStopped(PlaybackController*& controller);

    float GetLastKeyTime() const override { return 0.0f; }
    MetaClassDescription* GetValueType() const override;
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    // Played in place of one value, never mixed into: it takes no others.
    void AddValue(PlaybackController*, AnimationValueInterfaceBase*, const Handle<TransitionMap>&, const float*,
                  int32_t) override {}
    bool RemoveValue(PlaybackController*) override { return false; }
    bool IsConstant() const override { return false; }
    bool IsEmpty() const override { return false; }
    int32_t GetKeys(float*, int32_t*, void*) const override { return 0; }
    MetaClassDescription* GetTypeDescription() const override;

    AnimationValueInterfaceBase* mpInnerValue = nullptr;
    AnimationValueInterfaceBase* mpControlValue = nullptr;
    Ptr<PlaybackController> mpTimeController;

private:
    void StopListening();

    // The controller whose stop this value listens for; not counted, the callback goes first.
    PlaybackController* mpListenedController = nullptr;
};

template <>
struct MetaTypeName<BlockingValue> {
    static constexpr auto kName = MetaName("BlockingValue");
};
template <>
struct MetaTypeSetUp<BlockingValue> {
    static void Describe(MetaTypeBuilder<BlockingValue>& b);
};
