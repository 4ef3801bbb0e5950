/*
 * Checks how a sound parameter slot turns a start value into a result, who keeps a slot's
 * controllers alive, and how play requests are told apart. A slot multiplies a base value by its
 * modifiers, each read at its own controller's clock, and holds a reference to each modifier's
 * controller until it is cleared. A sound record owns a fixed row of such slots plus a list of
 * event slots, so releasing the record's controllers has to reach all of them. The request tests
 * need a live handle table, which their fixture builds before the first handle and destroys after
 * the last.
 */
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/sound/SoundAnimatedValueTypes.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/mainthread/SoundRecord.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <vector>

using SoundSystemInternal::MainThread::SoundParameterSlot;
using SoundSystemInternal::MainThread::SoundRecord;

namespace {

// A curve that rises from `from` at 0 s to `to` at 1 s.
KeyframedValue<float> Ramp(float from, float to) {
    KeyframedValue<float> curve;
    EXPECT_TRUE(curve.AddSample(0.0f, from, eTangentKnot));
    EXPECT_TRUE(curve.AddSample(1.0f, to, eTangentKnot));
    return curve;
}

// Sets the clock field directly, so the controller reads exactly this time without being played or
// updated.
PlaybackController* At(PlaybackController& controller, float time) {
    controller.mCurrentTime = time;
    return &controller;
}

} // namespace

TEST(SoundParameterSlotTest, TheBaseCurveNeedsTheSecondControllerAndModifiersMultiplyIn) {
    KeyframedValue<float> base = Ramp(0.0f, 4.0f);
    KeyframedValue<float> half = Ramp(0.5f, 0.5f);
    KeyframedValue<float> rising = Ramp(1.0f, 3.0f);
    KeyframedValue<float> empty;
    PlaybackController second, modA, modB;
    At(second, 0.5f);
    At(modA, 0.25f);
    At(modB, 0.5f);
    struct Case {
        const char* what;
        AnimationValueInterfaceBase* base;
        bool withSecond;
        std::vector<std::pair<AnimationValueInterfaceBase*, PlaybackController*>> modifiers;
        float start;
        float expected;
    };
    // The start value counts only when there is no base curve to read. Last row but one: base at
    // 0.5 s gives 2, half gives 0.5, rising at modB's 0.5 s gives 2, so 2 x 0.5 x 2 = 2. Without
    // the second controller the start stays and the modifiers still apply: 3 x 0.5 = 1.5.
    const Case cases[] = {
        {"nothing answers the start value", nullptr, true, {}, 1.0f, 1.0f},
        {"nothing answers a pan start of 0", nullptr, true, {}, 0.0f, 0.0f},
        {"the base curve replaces the start at the second clock", &base, true, {}, 1.0f, 2.0f},
        {"no second clock ignores the base curve", &base, false, {}, 1.0f, 1.0f},
        {"no second clock still multiplies the modifiers", &base, false, {{&half, &modA}}, 3.0f, 1.5f},
        {"an empty base curve is not read", &empty, true, {{&half, &modA}}, 1.0f, 0.5f},
        {"each modifier reads at its own clock", &base, true, {{&half, &modA}, {&rising, &modB}}, 1.0f, 2.0f},
        {"a pan start of 0 stays 0 under modifiers", nullptr, true, {{&rising, &modB}}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundParameterSlot slot(Symbol("pitch"));
        slot.SetBaseCurve(c.base);
        for (const auto& [curve, controller] : c.modifiers) slot.AddModifier(curve, controller);
        EXPECT_FLOAT_EQ(slot.Evaluate(c.withSecond ? &second : nullptr, c.start), c.expected);
        // Clearing drops the base curve too, not just the modifiers. The next Evaluate passes the
        // second controller again, so a base curve left behind would show up as a result other
        // than the start.
        slot.ClearModifiers();
        EXPECT_EQ(slot.GetBaseCurve(), nullptr);
        EXPECT_FLOAT_EQ(slot.Evaluate(&second, c.start), c.start) << "cleared, the slot answers its start";
    }
}

TEST(SoundParameterSlotTest, AModifierHoldsItsControllerUntilCleared) {
    KeyframedValue<float> half = Ramp(0.5f, 0.5f);
    PlaybackController controller;
    // The counts below are compared with this baseline, so the test does not depend on what a
    // fresh controller starts with.
    const int32_t before = controller.GetRefCount();
    SoundParameterSlot slot(Symbol("pitch"));
    // A pair with either half missing is ignored as a whole, and no reference is taken on the
    // controller that was given.
    slot.AddModifier(nullptr, &controller);
    slot.AddModifier(&half, nullptr);
    EXPECT_TRUE(slot.GetModifiers().empty()) << "a modifier needs both its curve and its clock";
    EXPECT_EQ(controller.GetRefCount(), before);
    // The same pair added twice is two modifiers: equal pairs are not merged, and each takes its
    // own reference, hence before + 2. Clearing has to give both back.
    slot.AddModifier(&half, &controller);
    slot.AddModifier(&half, &controller);
    EXPECT_EQ(controller.GetRefCount(), before + 2);
    slot.ClearModifiers();
    EXPECT_EQ(controller.GetRefCount(), before);
    EXPECT_TRUE(slot.GetModifiers().empty());
}

TEST(SoundParameterSlotTest, ARecordNamesItsSlotsAndLetsItsControllersGoOnce) {
    KeyframedValue<float> half = Ramp(0.5f, 0.5f);
    // These live on the stack and their counts are read back at 0 further down, which works only
    // while a count of zero does not delete a PlaybackController.
    PlaybackController main, second, modifier, extra;
    // Names in slot index order: entry i must be the name of GetSlot(i). A slot added to the
    // record needs its name here at the same index.
    const char* names[] = {"volume", "LangRes Volume", "pan", "Surround Direction", "Surround Extent", "LFE Send",
                           "pitch", "Reverb Wet Level", "Low Pass Filter Cutoff", "High Pass Filter Cutoff"};
    {
        // Shared by a scheduler and a channel: the second release destroys it.
        Ptr<SoundRecord> scheduler(new SoundRecord);
        Ptr<SoundRecord> channel = scheduler;
        EXPECT_EQ(scheduler->GetRefCount(), 2);
        for (int32_t i = 0; i < SoundRecord::kSlotCount; ++i) {
            EXPECT_EQ(scheduler->GetSlot(i).GetName(), Symbol(names[i])) << i;
            EXPECT_EQ(scheduler->GetSlot(i).GetBaseCurve(), nullptr);
        }
        EXPECT_FLOAT_EQ(scheduler->GetPitch(), 1.0f);
        EXPECT_FLOAT_EQ(scheduler->GetRequestedTime(), -1.0f);
        EXPECT_FLOAT_EQ(scheduler->GetMinDistance(), -1.0f);
        scheduler->mPlay.mpController = &main;
        scheduler->mPlay.mpSecondController = &second;
        scheduler->mpExtraController = &extra;
        scheduler->GetSlot(SoundRecord::eSlotPitch).AddModifier(&half, &modifier);
        SoundParameterSlot event(Symbol("intensity"));
        // Three references to `modifier` arise here: the record's pitch slot, this local slot, and
        // the copy pushed into the record's list. Copying a slot therefore takes its own reference
        // on each controller.
        event.AddModifier(&half, &modifier);
        scheduler->mEventParameterSlots.push_back(event);
        EXPECT_EQ(modifier.GetRefCount(), 3);

        // Gives back the main and second controllers and those of both the fixed slots and the
        // event slots: 3 - 2 = 1 for `modifier`. The extra controller is left alone and goes when
        // the record is destroyed.
        scheduler->ReleaseControllers();
        EXPECT_EQ(main.GetRefCount(), 0);
        EXPECT_EQ(second.GetRefCount(), 0);
        EXPECT_EQ(modifier.GetRefCount(), 1) << "only the local slot still holds it";
        EXPECT_EQ(extra.GetRefCount(), 1) << "the extra controller goes with the record";
        EXPECT_TRUE(scheduler->mEventParameterSlots.empty());

        scheduler = nullptr;
        EXPECT_EQ(channel->GetRefCount(), 1) << "alive while the channel holds it";
        EXPECT_EQ(extra.GetRefCount(), 1);
        channel = nullptr;
        EXPECT_EQ(extra.GetRefCount(), 0) << "the last release destroyed it";
        event.ClearModifiers();
    }
}

// Requests compare by what they name: events by GUID, resources by handle.
class SoundPlayRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        mhBell = Make<SoundData>("bell.ogg");
        mhGong = Make<SoundData>("gong.ogg");
        mhEvent = Make<SoundEventData>("event.bank");
    }
    // The handles refer to records in the table, so they are cleared before the table is
    // destroyed.
    void TearDown() override {
        mhBell.Clear();
        mhGong.Clear();
        mhEvent.Clear();
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }
    // Creates the object through its type description, so that the object and the type its handle
    // is registered with agree.
    template <class T>
    static HandleBase Make(const char* name) {
        auto* object = static_cast<T*>(TypeDescriptionOf<T>()->New());
        return HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name));
    }
    // Sets the GUID and the handle independently, so the cases can vary one while the other stays
    // the same.
    static SoundPlayRequest Event(const char* guid, const HandleBase& handle) {
        SoundPlayRequest request;
        request.mKind = SoundPlayRequest::eEventName;
        request.mEventName.mEventGuid = Symbol(guid);
        request.mhResource = handle;
        return request;
    }

    HandleBase mhBell, mhGong, mhEvent;
};

TEST_F(SoundPlayRequestTest, RequestsTakeTheirKindFromTheHandleAndCompareByWhatTheyName) {
    EXPECT_EQ(SoundPlayRequest(mhBell).mKind, SoundPlayRequest::eSoundData);
    EXPECT_EQ(SoundPlayRequest(mhEvent).mKind, SoundPlayRequest::eSoundEventData);
    const SoundPlayRequest none{HandleBase()};
    EXPECT_EQ(none.mKind, SoundPlayRequest::eNothing);
    SoundPlayRequest reused(mhBell);
    reused.SetFromHandle(HandleBase());
    EXPECT_EQ(reused.mKind, SoundPlayRequest::eNothing);
    EXPECT_FALSE(reused.mhResource.GetTypeDescription()) << "a handle of no sound type is not kept";

    struct Case {
        const char* what;
        SoundPlayRequest a, b;
        bool equal;
    };
    // The kind is overwritten after the handle has chosen it, which gives two requests with one
    // handle and different kinds.
    SoundPlayRequest bellAsEvent(mhBell);
    bellAsEvent.mKind = SoundPlayRequest::eSoundEventData;
    const Case cases[] = {
        {"one sound", SoundPlayRequest(mhBell), SoundPlayRequest(mhBell), true},
        {"two sounds", SoundPlayRequest(mhBell), SoundPlayRequest(mhGong), false},
        {"kinds differ on one handle", SoundPlayRequest(mhBell), bellAsEvent, false},
        {"one event through two handles", Event("{a}", mhBell), Event("{a}", mhGong), true},
        {"two events on one handle", Event("{a}", mhBell), Event("{b}", mhBell), false},
    };
    // Compared in both directions, so an equality that looks only at the left side's kind would be
    // caught.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    EXPECT_TRUE(Event("{a}", HandleBase()).IsNamedEvent());
    EXPECT_FALSE(Event("", mhBell).IsNamedEvent());
    SoundPlayRequest bell(mhBell);
    EXPECT_TRUE(bell.IsLoadedSoundData());
    EXPECT_FALSE(bell.IsLoadedEventData());
    EXPECT_TRUE(SoundPlayRequest(mhEvent).IsLoadedEventData());
}
