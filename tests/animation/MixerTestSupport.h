#pragma once

// Shared by the mixer tests: start-up registration of the mixers and computed values around each test, and
// a harness that plays values of one type through controllers into one mixer.

#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/meta/Meta.h"

#include "AnimationTestValues.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mixertest {

// What start-up registration installs for mixing.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::InstallMetaCore();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
    }
    void TearDown() override {
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
    }
};

// A controller that plays: active in its (one-controller) tree with the given priority and contribution.
inline std::unique_ptr<PlaybackController> Playing(int32_t priority, float contribution, float additiveMix = 1.0f) {
    auto controller = std::make_unique<PlaybackController>();
    controller->SetPriority(priority);
    controller->SetContribution(contribution);
    controller->SetAdditiveMix(additiveMix);
    controller->SetActive(true);
    return controller;
}

// One contribution as the tests write it: (priority, weight, value), optionally additive and with the
// controller's additive mix.
template <class T>
struct Play {
    int32_t mPriority;
    float mWeight;
    T mValue;
    bool mbAdditive = false;
    float mAdditiveMix = 1.0f;
};

// Values of type T played by their own controllers into one mixer made by operation 7. The mixer goes
// first at the end, then the values, then the controllers.
template <class T>
class MixerHarness {
public:
    MixerHarness() : mpMixer(NewAnimationMixer(TypeDescriptionOf<T>())) {}
    ~MixerHarness() { delete mpMixer; }
    MixerHarness(const MixerHarness&) = delete;
    MixerHarness& operator=(const MixerHarness&) = delete;

    AnimationMixerBase& Mixer() { return *mpMixer; }

    // Attaches a fixed value through a new controller; answers the value (its evaluations are counted).
    animtest::FixedValue<T>& Add(const Play<T>& play) {
        mControllers.push_back(Playing(play.mPriority, play.mWeight, play.mAdditiveMix));
        mValues.push_back(std::make_unique<animtest::FixedValue<T>>(play.mValue));
        animtest::FixedValue<T>& value = *mValues.back();
        if (play.mbAdditive) value.mFlags |= AnimationValueInterfaceBase::eValueAdditive;
        mpMixer->AddValue(mControllers.back().get(), &value, Handle<TransitionMap>(), nullptr, 0);
        return value;
    }
    // Attaches a constant, the value most tracks hold, through a new controller.
    SingleValue<T>& AddConstant(const Play<T>& play) {
        mControllers.push_back(Playing(play.mPriority, play.mWeight, play.mAdditiveMix));
        mConstants.push_back(std::make_unique<SingleValue<T>>(play.mValue));
        SingleValue<T>& value = *mConstants.back();
        if (play.mbAdditive) value.mFlags |= AnimationValueInterfaceBase::eValueAdditive;
        mpMixer->AddValue(mControllers.back().get(), &value, Handle<TransitionMap>(), nullptr, 0);
        return value;
    }
    void AddAll(const std::vector<Play<T>>& plays) {
        for (const Play<T>& play : plays) Add(play);
    }
    PlaybackController& Controller(size_t index) { return *mControllers.at(index); }

    // The mixer's result for a caller contribution c, into a fresh record.
    ComputedValue<T> Mix(float c = 1.0f) {
        ComputedValue<T> result;
        mpMixer->ComputeValue(&result, nullptr, 0.0f, &c);
        return result;
    }

private:
    std::vector<std::unique_ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<animtest::FixedValue<T>>> mValues;
    std::vector<std::unique_ptr<SingleValue<T>>> mConstants;
    AnimationMixerBase* mpMixer;
};

} // namespace mixertest
