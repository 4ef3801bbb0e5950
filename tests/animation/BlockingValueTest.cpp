/*
 * Two fixture tests drive a BlockingValue that lays an additive control transform over an inner
 * one. ResourceController builds a pair of controllers, and the value is handed the lower one but
 * takes its time from that controller's parent. The first test checks the arithmetic and the time
 * source. The second checks what is released when the stopped callback fires, and again when the
 * value is destroyed.
 */
#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/BlockingValue.h"

#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace metatest;

namespace {

using TransformValue = animtest::FixedValue<Transform>;
using V = AnimationValueInterfaceBase;

class BlockingValueTest : public MetaRegistered {
protected:
    void TearDown() override {
        // Controllers are ended before the base teardown runs, the reverse of the order in which a
        // test builds on the fixture.
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        MetaRegistered::TearDown();
    }
    // A resource controller under the chore's controller, which stands at the time.
    Ptr<PlaybackController> ResourceController(float choreTime) {
        // This Ptr is local, so after the return the chore lives on through the resource's parent
        // link, and tests reach it with GetParent().
        Ptr<PlaybackController> chore(new PlaybackController);
        chore->SetLength(10.0f);
        chore->mCurrentTime = choreTime;
        Ptr<PlaybackController> resource(new PlaybackController);
        resource->SetLength(10.0f);
        resource->SetParent(chore.Get());
        return resource;
    }
};

// The control transform: 90° about y, then 5 along z; laid on as its additive part.
TransformValue* Control() {
    // A quaternion takes half the angle: 0.7853982 is 45° in radians, which makes a 90° turn.
    auto* control = new TransformValue(
        Transform(Quaternion(0.0f, std::sin(0.7853982f), 0.0f, std::cos(0.7853982f)), Vector3(0, 0, 5)));
    control->mFlags = V::eValueAdditive;
    return control;
}

TEST_F(BlockingValueTest, TheControlTransformIsLaidOnTheInnerOneAtTheParentsTime) {
    TransformValue inner(Transform(Quaternion(), Vector3(1, 0, 0)));
    inner.mName = Symbol("absoluteNode");
    inner.mFlags = V::eValueRuntimeCreated | V::eValueNeedsSort | V::eValueBehaviour2;
    std::unique_ptr<TransformValue> control(Control());
    Ptr<PlaybackController> resource = ResourceController(2.5f);
    BlockingValue value;
    value.Setup(&inner, control.get(), resource);
    EXPECT_EQ(value.mName, inner.mName);
    // The inner value carries three flags, and Setup takes over just eValueBehaviour2.
    EXPECT_EQ(value.mFlags, V::eValueBehaviour2) << "run-time bits are the wrapper's own";
    EXPECT_EQ(value.mpTimeController.Get(), resource->GetParent());

    // The turn carries x onto -z. The inner (1, 0, 0) becomes (0, 0, -1), and adding 5 along z
    // gives 4. The prepared (2, 0, 0) becomes (0, 0, -2) and gives 3.
    struct Case {
        const char* what;
        uint32_t controlFlags;
        bool withInner;
        Vector3 expect;
    } cases[] = {
        {"on the inner value", V::eValueAdditive, true, Vector3(0, 0, 4)},
        {"a disabled control leaves the inner value", V::eValueAdditive | V::eValueDisabled, true, Vector3(1, 0, 0)},
        {"without inner value, on what the caller prepared", V::eValueAdditive, false, Vector3(0, 0, 3)},
    };
    for (const Case& c : cases) {
        control->mFlags = c.controlFlags;
        // The pointer is swapped directly, without another Setup, so the time controller stays the
        // same for the three cases.
        value.mpInnerValue = c.withInner ? &inner : nullptr;
        ComputedValue<Transform> record;
        record.mValue = Transform(Quaternion(), Vector3(2, 0, 0));
        const float weight = 1.0f;
        // The time passed in is 0, while the control must be evaluated at the parent's 2.5, as the
        // check after the loop shows.
        value.ComputeValue(&record, nullptr, 0.0f, &weight);
        EXPECT_NEAR(record.mValue.mTrans.x, c.expect.x, 1e-5f) << c.what;
        EXPECT_NEAR(record.mValue.mTrans.y, c.expect.y, 1e-5f) << c.what;
        EXPECT_NEAR(record.mValue.mTrans.z, c.expect.z, 1e-5f) << c.what;
    }
    EXPECT_EQ(control->mLastTime, 2.5f) << "driven by the chore's time";

    // A control without keys is no control.
    KeyframedValue<Transform> keyless;
    value.Setup(&inner, &keyless, resource);
    ComputedValue<Transform> record;
    value.ComputeValue(&record, nullptr, 0.0f, nullptr);
    EXPECT_NEAR(record.mValue.mTrans.x, 1.0f, 1e-5f);
}

TEST_F(BlockingValueTest, TheControllersStopCutsTheValueLooseAndAGoneValueIsNotCalled) {
    TransformValue inner(Transform(Quaternion(), Vector3(1, 0, 0)));
    std::unique_ptr<TransformValue> control(Control());
    Ptr<PlaybackController> resource = ResourceController(0.0f);
    Ptr<PlaybackController> chore(resource->GetParent());
    // The baseline includes the local Ptr just taken, so later differences come from the
    // BlockingValue alone.
    const int32_t held = chore->GetRefCount();
    {
        BlockingValue value;
        value.Setup(&inner, control.get(), resource);
        EXPECT_EQ(chore->GetRefCount(), held + 1);
        EXPECT_EQ(resource->mStoppedCallbacks.Count(), 1);
        // The callback is fired by hand, with the address of the controller pointer as its
        // argument; the controller itself is never run to its end.
        PlaybackController* stopped = resource.Get();
        resource->mStoppedCallbacks.Call(&stopped, nullptr);
        EXPECT_EQ(value.mpInnerValue, nullptr);
        EXPECT_EQ(value.mpControlValue, nullptr);
        EXPECT_EQ(chore->GetRefCount(), held) << "the time source is let go";
        EXPECT_EQ(resource->mStoppedCallbacks.Count(), 0);
        ComputedValue<Transform> record;
        record.mValue = Transform(Quaternion(), Vector3(7, 0, 0));
        value.ComputeValue(&record, nullptr, 0.0f, nullptr);
        EXPECT_EQ(record.mValue.mTrans.x, 7.0f) << "the record stays as prepared";

        // Set up again, then destroyed before the controller stops: its listener goes with it.
        value.Setup(&inner, control.get(), resource);
        // A repeated Setup must replace the earlier listener, so the count stays at 1 instead of
        // reaching 2.
        value.Setup(&inner, control.get(), resource);
        EXPECT_EQ(resource->mStoppedCallbacks.Count(), 1);
        // The copy refers to the same time controller. The counts after the block return to their
        // start only if both objects release what they took.
        BlockingValue copy(value);
        EXPECT_EQ(copy.mpTimeController, chore);
    }
    EXPECT_EQ(resource->mStoppedCallbacks.Count(), 0);
    EXPECT_EQ(chore->GetRefCount(), held);
}

} // namespace
