/*
 * Checks how controllers in a tree combine weight, activity and pause, and how others learn of
 * changes. Weights are multiplied from parent to child, whereas activity and pause also depend on
 * the root. Two ways of noticing a change are covered: listeners, seen through a mixer that gets
 * marked for sorting, and a change count that readers compare with the one they saw last. Several
 * tests use controllers that are plain local objects, so reference counts are only observed there
 * and do not decide lifetime.
 */
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/meta/MetaFlags.h"

#include "MixerTestSupport.h"

#include <gtest/gtest.h>

using namespace mixertest;

namespace {

using Controller = PlaybackController;

TEST(PlaybackController, WeightsMultiplyDownTheTreeAndListenersSeeThemOnlyWhileActive) {
    // The parent is declared first and so destroyed last, after the child that refers to it.
    Controller parent;
    Controller child;
    parent.SetContribution(0.4f);
    child.SetContribution(0.5f);
    child.SetParent(&parent);
    // The effective weight is 0.4 * 0.5 = 0.2 whether or not anything plays; the active weight is
    // the same number while the tree is active and 0 otherwise.
    EXPECT_FLOAT_EQ(child.mEffectiveContribution, 0.2f);
    EXPECT_EQ(child.mActiveContribution, 0.0f) << "the tree is not active";
    EXPECT_EQ(parent.GetRefCount(), 1) << "the child holds its parent";
    EXPECT_EQ(child.GetRefCount(), 1) << "the parent holds its child";

    // A child's own request does not make it active while its root is not.
    child.SetActive(true);
    // The child's request is remembered in its flag, so activating the parent later is enough to
    // make the child active without asking again.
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
    // A weight set while held is stored but not shown: the active weight stays 0, and releasing
    // the hold brings out the new 0.8, not the old 0.5.
    child.SetContribution(0.8f);
    EXPECT_EQ(child.mActiveContribution, 0.0f);
    child.SetContributionHeld(false);
    EXPECT_FLOAT_EQ(child.mActiveContribution, 0.8f);

    // Detached, the child's weight and active state are its own.
    child.Detach();
    EXPECT_FLOAT_EQ(child.mEffectiveContribution, 0.8f);
    // The child stays active after leaving because its own request is still set, and it is now its
    // own root.
    EXPECT_TRUE(child.IsActiveInTree());
    // Both directions of the link must give up their reference, or each object would keep a count
    // from the other.
    EXPECT_EQ(parent.GetRefCount(), 0);
    EXPECT_EQ(child.GetRefCount(), 0);
    EXPECT_EQ(parent.mpFirstChild, nullptr);
}

// The flag word is described as stored files name it, "Flags", and reads the controller's bits.
TEST(PlaybackController, TheDescriptionReadsTheFlagWordAsFlags) {
    MetaClassDescription* type = TypeDescriptionOf<PlaybackController>();
    MetaMemberEntry* flags = type->FindMember("mFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->mpType, TypeDescriptionOf<Flags>());
    PlaybackController controller;
    controller.mFlags |= PlaybackController::eFlagDone;
    // Reads the flags the way generic code does, through the described offset. A description with
    // a wrong offset would miss the bit just set.
    const auto* word = reinterpret_cast<const Flags*>(reinterpret_cast<const char*>(&controller) + flags->mOffset);
    EXPECT_TRUE(word->Test(PlaybackController::eFlagDone));
}

TEST(PlaybackController, APausedRootPausesItsWholeTree) {
    Controller root, middle, leaf, sibling;
    middle.SetParent(&root);
    leaf.SetParent(&middle);
    sibling.SetParent(&middle);
    EXPECT_EQ(leaf.GetRoot(), &root);
    EXPECT_FALSE(leaf.IsPausedInTree());
    // Pausing the middle controller has no effect on the leaf below it, because the question is
    // answered by the root alone.
    middle.mFlags |= Controller::eFlagPaused;
    EXPECT_FALSE(leaf.IsPausedInTree()) << "only the root's pause counts";
    root.mFlags |= Controller::eFlagPaused;
    EXPECT_TRUE(leaf.IsPausedInTree());
    EXPECT_TRUE(root.IsPausedInTree());

    // Leaving from the middle of the sibling list keeps the others linked.
    leaf.Detach();
    EXPECT_EQ(middle.mpFirstChild.Get(), &sibling);
    EXPECT_EQ(sibling.GetParent(), &middle);
    // Once detached, the leaf is its own root, so the old root's pause no longer applies to it.
    EXPECT_FALSE(leaf.IsPausedInTree());
    // Destroying a parent lets its children go.
}

class ControllerListenersTest : public MixerTest {};

TEST_F(ControllerListenersTest, EverySetterTellsTheListenersOnlyOfChanges) {
    // Each change is checked by whether the entry's mixer was marked for a re-sort.
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the entries' lambdas capture nothing.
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
        // A new mixer and controller for each case, so that a mark or a changed weight cannot
        // carry over to the next one.
        AnimationMixer<float> mixer;
        auto controller = Playing(3, 0.5f);
        animtest::FixedValue<float> value(1.0f);
        mixer.AddValue(controller.get(), &value, Handle<TransitionMap>(), nullptr, 0);
        EXPECT_EQ(controller->mListeners.GetCount(), 1);
        // Sorting clears the mark that adding the value may have left, so a mark found afterwards
        // comes from the change under test.
        mixer.SortValues();
        c.change(*controller);
        EXPECT_EQ(mixer.HasFlags(AnimationValueInterfaceBase::eValueNeedsSort), c.expectMark) << c.what;
        // The entry is removed while both sides still exist, and the listener it registered must
        // go with it.
        mixer.RemoveValue(controller.get());
        EXPECT_EQ(controller->mListeners.GetCount(), 0);
    }
}

// Sound channels keep a copy of what they read of a controller and skip their work while its change count
// holds: every method that changes the time, weights, sound volume, flags or links must move it, and a setter
// that changes nothing must leave it.
TEST(PlaybackController, EveryChangeAChannelCanSeeMovesTheChangeCountAndNoOtherCallDoes) {
    struct Case {
        const char* what;
        // Brings the controller into its starting state. The count is read only afterwards, so
        // whatever this moves is not credited to the change.
        void (*prepare)(Controller& c, Controller& parent);
        void (*change)(Controller& c, Controller& parent);
        bool moves;
    };
    const auto none = [](Controller&, Controller&) {};
    // The length of 4 leaves room for the times used below: setting the time to 1 or stepping by
    // 0.5 stays inside it.
    const auto playing = [](Controller& c, Controller&) {
        c.SetLength(4.0f);
        c.Play();
    };
    // The parent plays first, so that deactivating it later is a real change for the child.
    const auto childOf = [](Controller& c, Controller& parent) {
        parent.Play();
        c.SetParent(&parent);
    };
    // The cases that act on the parent still expect the child's count to move, because the child's
    // effective weight, volume and activity come from above. Priority and name are not among what
    // a channel reads, so they must leave the count alone. The unchanged setters rely on a fresh
    // controller having time 0, contribution 1 and sound volume 1. Setting a null scene counts as
    // a change here.
    const Case cases[] = {
        {"a time", playing, [](Controller& c, Controller&) { c.SetTime(1.0f); }, true},
        {"the same time", playing, [](Controller& c, Controller&) { c.SetTime(0.0f); }, false},
        {"a step of the clock", playing, [](Controller& c, Controller&) { c.Advance(0.5f, 0.5f); }, true},
        {"a contribution", none, [](Controller& c, Controller&) { c.SetContribution(0.5f); }, true},
        {"the same contribution", none, [](Controller& c, Controller&) { c.SetContribution(1.0f); }, false},
        {"a sound volume", none, [](Controller& c, Controller&) { c.SetSoundVolume(0.5f); }, true},
        {"the same sound volume", none, [](Controller& c, Controller&) { c.SetSoundVolume(1.0f); }, false},
        {"a held contribution", none, [](Controller& c, Controller&) { c.SetContributionHeld(true); }, true},
        {"play", none, [](Controller& c, Controller&) { c.Play(); }, true},
        {"pause", playing, [](Controller& c, Controller&) { c.Pause(); }, true},
        {"stop", playing, [](Controller& c, Controller&) { c.Stop(); }, true},
        {"finish", playing, [](Controller& c, Controller&) { c.Finish(); }, true},
        {"a fade in", none, [](Controller& c, Controller&) { c.FadeIn(1.0f, 0); }, true},
        {"a fade out", playing, [](Controller& c, Controller&) { c.FadeOut(1.0f, 0); }, true},
        {"a fade's step", [](Controller& c, Controller&) { c.SetLength(4.0f); c.FadeIn(1.0f, 0); },
         [](Controller& c, Controller&) { c.UpdateFade(0.5f, 0.5f); }, true},
        {"a parent", none, [](Controller& c, Controller& parent) { c.SetParent(&parent); }, true},
        {"leaving the parent", childOf, [](Controller& c, Controller&) { c.Detach(); }, true},
        {"following the parent's time", childOf, [](Controller& c, Controller&) { c.SyncToParentTime(); }, true},
        {"the parent's contribution", childOf,
         [](Controller&, Controller& parent) { parent.SetContribution(0.25f); }, true},
        {"the parent's sound volume", childOf,
         [](Controller&, Controller& parent) { parent.SetSoundVolume(0.25f); }, true},
        {"the parent stops", childOf, [](Controller&, Controller& parent) { parent.SetActive(false); }, true},
        {"a scene", none, [](Controller& c, Controller&) { c.SetScene(nullptr); }, true},
        {"a priority", none, [](Controller& c, Controller&) { c.SetPriority(3); }, false},
        {"a name", none, [](Controller& c, Controller&) { c.SetName(Symbol("bell")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller parent, controller;
        c.prepare(controller, parent);
        const uint32_t before = controller.mChangeCount;
        c.change(controller, parent);
        // Tested for being different and not for an exact step, since one call may move the count
        // more than once.
        EXPECT_EQ(controller.mChangeCount != before, c.moves);
        // Runs for the cases without a parent as well, and separates the pair before the two
        // locals are destroyed.
        controller.Detach();
    }
}

} // namespace
