#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/PlaybackController.h"

#include "MixerTestSupport.h"

#include <gtest/gtest.h>

using namespace mixertest;

namespace {

using Controller = PlaybackController;

TEST(PlaybackController, WeightsMultiplyDownTheTreeAndListenersSeeThemOnlyWhileActive) {
    Controller parent;
    Controller child;
    parent.SetContribution(0.4f);
    child.SetContribution(0.5f);
    child.SetParent(&parent);
    EXPECT_FLOAT_EQ(child.mEffectiveContribution, 0.2f);
    EXPECT_EQ(child.mActiveContribution, 0.0f) << "the tree is not active";
    EXPECT_EQ(parent.GetRefCount(), 1) << "the child holds its parent";
    EXPECT_EQ(child.GetRefCount(), 1) << "the parent holds its child";

    // A child's own request does not make it active while its root is not.
    child.SetActive(true);
    EXPECT_TRUE(child.mFlags & Controller::eFlagActive);
    EXPECT_FALSE(child.IsActiveInTree());
    parent.SetActive(true);
    EXPECT_TRUE(child.IsActiveInTree());
    EXPECT_FLOAT_EQ(child.mActiveContribution, 0.2f);

    parent.SetContribution(1.0f);
    EXPECT_FLOAT_EQ(child.mActiveContribution, 0.5f);

    // Held: the subtree's weight is 0 until released.
    child.SetContributionHeld(true);
    EXPECT_EQ(child.mActiveContribution, 0.0f);
    child.SetContribution(0.8f);
    EXPECT_EQ(child.mActiveContribution, 0.0f);
    child.SetContributionHeld(false);
    EXPECT_FLOAT_EQ(child.mActiveContribution, 0.8f);

    // Detached, the child's weight and active state are its own.
    child.Detach();
    EXPECT_FLOAT_EQ(child.mEffectiveContribution, 0.8f);
    EXPECT_TRUE(child.IsActiveInTree());
    EXPECT_EQ(parent.GetRefCount(), 0);
    EXPECT_EQ(child.GetRefCount(), 0);
    EXPECT_EQ(parent.mpFirstChild, nullptr);
}

TEST(PlaybackController, APausedRootPausesItsWholeTree) {
    Controller root, middle, leaf, sibling;
    middle.SetParent(&root);
    leaf.SetParent(&middle);
    sibling.SetParent(&middle);
    EXPECT_EQ(leaf.GetRoot(), &root);
    EXPECT_FALSE(leaf.IsPausedInTree());
    middle.mFlags |= Controller::eFlagPaused;
    EXPECT_FALSE(leaf.IsPausedInTree()) << "only the root's pause counts";
    root.mFlags |= Controller::eFlagPaused;
    EXPECT_TRUE(leaf.IsPausedInTree());
    EXPECT_TRUE(root.IsPausedInTree());

    // Leaving from the middle of the sibling list keeps the others linked.
    leaf.Detach();
    EXPECT_EQ(middle.mpFirstChild.Get(), &sibling);
    EXPECT_EQ(sibling.GetParent(), &middle);
    EXPECT_FALSE(leaf.IsPausedInTree());
    // Destroying a parent lets its children go.
}

class ControllerListenersTest : public MixerTest {};

TEST_F(ControllerListenersTest, EverySetterTellsTheListenersOnlyOfChanges) {
    // Each change is checked by whether the entry's mixer was marked for a re-sort.
    struct Case {
        const char* what;
        void (*change)(Controller&);
        bool expectMark;
    } cases[] = {
        {"the same priority", [](Controller& c) { c.SetPriority(c.mPriority); }, false},
        {"another priority", [](Controller& c) { c.SetPriority(c.mPriority + 1); }, true},
        {"the same additive mix", [](Controller& c) { c.SetAdditiveMix(c.mAdditiveMix); }, false},
        {"a partial additive mix", [](Controller& c) { c.SetAdditiveMix(0.25f); }, true},
        {"the same contribution", [](Controller& c) { c.SetContribution(c.mContribution); }, false},
        {"a contribution of 0", [](Controller& c) { c.SetContribution(0.0f); }, true},
        {"deactivation", [](Controller& c) { c.SetActive(false); }, true},
        {"activation again", [](Controller& c) { c.SetActive(true); }, false},
    };
    for (const Case& c : cases) {
        AnimationMixer<float> mixer;
        auto controller = Playing(3, 0.5f);
        animtest::FixedValue<float> value(1.0f);
        mixer.AddValue(controller.get(), &value, Handle<TransitionMap>(), nullptr, 0);
        EXPECT_EQ(controller->mListeners.GetCount(), 1);
        mixer.SortValues();
        c.change(*controller);
        EXPECT_EQ(mixer.HasFlags(AnimationValueInterfaceBase::eValueNeedsSort), c.expectMark) << c.what;
        mixer.RemoveValue(controller.get());
        EXPECT_EQ(controller->mListeners.GetCount(), 0);
    }
}

} // namespace
