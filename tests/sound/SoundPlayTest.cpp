/*
 * Follows a sound from the main thread's schedulers and channels to the messages sent for the
 * audio thread, and in the later tests to the audio thread itself. A play record makes a
 * scheduler, the scheduler makes channels, and each frame sends what changed since the last one.
 * Most tests capture those messages in a list; the others start the sound system on a scripted
 * backend. Controllers usually live on the test's stack while schedulers hold references to them,
 * so the context must be cleared before they go. Handles, the frame clock's scale and the start
 * settings are shared state that the fixtures set up and put back.
 */
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSettings.h"
#include "GameEngine/sound/SoundAnimatedValueTypes.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/audiothread/Bus.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "support/HandleTableSupport.h"

#include "Host/audio/AudioSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using SoundSystemInternal::MainThread::Context;
using SoundSystemInternal::MainThread::SoundRecord;

namespace {

// One posted message: its kind and, for the channel messages the tests read, the values.
struct Sent {
    Symbol mKind;
    int32_t mChannelId = -1;
    // Holds the parameter index for a parameter change and the event source for an event play;
    // other kinds leave it at 0.
    int32_t mParameter = 0;
    // The new value for a parameter change, or the volume in the record that a sound-data play
    // carries.
    float mValue = 0.0f;
    // The event's key for an event play, or the resource name for an ambience.
    Symbol mKey;
};

// A main-thread context whose messages land in a list, with a loaded sound "bell.ogg" to play.
class SoundPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        auto* sound = static_cast<SoundData*>(TypeDescriptionOf<SoundData>()->New());
        // Two seconds: a controller made by the sound system for this sound takes it as its
        // length.
        sound->mLength = 2.0f;
        mhBell = HandleObjectInfoTable::CreateForObject(sound, TypeDescriptionOf<SoundData>(), true, Symbol("bell.ogg"));
        ASSERT_TRUE(mhBell.IsLoaded());
        // The frame clock is one object shared by all tests, so a scale left by an earlier one
        // would change pauses and resume thresholds here.
        FrameClock::Get().SetTimeScale(1.0f);
    }
    // The context goes first, because its schedulers hold play records with handles to the bell.
    // The table can be destroyed only after those and mhBell have let go.
    void TearDown() override {
        FrameClock::Get().SetTimeScale(1.0f);
        mContext.Clear();
        mhBell.Clear();
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // The record takes a reference on a controller the caller owns, often on the stack. The caller
    // must kill the controller and let a frame pass, or clear the context, before that controller
    // goes out of scope.
    SoundPlayRecord Bell(PlaybackController& controller) {
        SoundPlayRecord play;
        play.mRequest.mhResource = mhBell;
        play.mRequest.mKind = SoundPlayRequest::eSoundData;
        play.mpController = Ptr<PlaybackController>(&controller);
        return play;
    }
    // Sound-data settings of that name, with "Sound Data: Play as Stream" when given.
    static Handle<PropertySet> Settings(const char* name, std::optional<bool> stream) {
        auto* settings = static_cast<PropertySet*>(TypeDescriptionOf<PropertySet>()->New());
        // Without a value the key is not written at all, which is a different case from writing
        // false: the sound's own stream flag then decides.
        if (stream) settings->SetKeyValue(Symbol("Sound Data: Play as Stream"), *stream, true);
        return Handle<PropertySet>(HandleObjectInfoTable::CreateForObject(
            settings, TypeDescriptionOf<PropertySet>(), true, Symbol((std::string(name) + ".prop").c_str())));
    }
    // counter: the pass's clock reading (ns); the clock's own when not given.
    std::vector<Sent> Frame(int64_t counter = SoundChannelRecord::Counter()) {
        std::vector<Sent> sent;
        mContext.UpdateSchedulers();
        mContext.SendChannelChanges([&](const Symbol& kind, const void* payload, uint32_t size) {
            Sent one;
            one.mKind = kind;
            const SoundMessageKinds& kinds = SoundMessageKinds::Get();
            if (kind == kinds.ChangeChannelParameter && size == sizeof(SoundPayload::ChangeChannelParameter)) {
                auto change = ReadSoundPayload<SoundPayload::ChangeChannelParameter>(static_cast<const uint8_t*>(payload), size);
                one.mChannelId = change.mChannelId;
                one.mParameter = change.mParameter;
                one.mValue = change.mValue;
            } else if (kind == kinds.PlaySoundData) {
                auto play = ReadSoundPayload<SoundPayload::PlaySoundData>(static_cast<const uint8_t*>(payload), size);
                one.mChannelId = play.mChannelId;
                one.mValue = play.mRecord.mVolume;
            } else if (kind == kinds.PlaySoundEventData) {
                auto play = ReadSoundPayload<SoundPayload::PlaySoundEventData>(static_cast<const uint8_t*>(payload), size);
                one.mChannelId = play.mChannelId;
                one.mParameter = play.mEventSource;
                one.mKey = play.mEventKey;
            } else if (kind == kinds.PlayAmbience) {
                auto play = ReadSoundPayload<SoundPayload::PlayAmbience>(static_cast<const uint8_t*>(payload), size);
                one.mChannelId = play.mChannelId;
                one.mKey = play.mResource;
                // The audio thread would own the copy from here.
                Context::ReleaseAmbienceCopy(play.mpDefinition);
            } else if (kind == kinds.StopChannel) {
                one.mChannelId = ReadSoundPayload<SoundPayload::ChannelId>(static_cast<const uint8_t*>(payload), size).mChannelId;
            }
            // Kinds that are not decoded above, such as PauseChannel, are still recorded, with the
            // default values. The tests can therefore count on an empty list meaning that nothing
            // was sent.
            sent.push_back(one);
            return true;
        }, counter);
        return sent;
    }
    // Turns messages into text so that a failed comparison prints readable names. A parameter
    // change carries its index, for example "Parameter 1", so two different parameters do not
    // compare equal.
    static std::vector<std::string> Kinds(const std::vector<Sent>& sent) {
        std::vector<std::string> names;
        const SoundMessageKinds& k = SoundMessageKinds::Get();
        for (const Sent& s : sent) {
            if (s.mKind == k.PlaySoundData) names.push_back("PlaySoundData");
            else if (s.mKind == k.StopChannel) names.push_back("StopChannel");
            else if (s.mKind == k.ChangeChannelParameter) names.push_back("Parameter " + std::to_string(s.mParameter));
            else if (s.mKind == k.PauseChannel) names.push_back("PauseChannel");
            else if (s.mKind == k.PlaySoundEventData) names.push_back("PlaySoundEventData");
            else if (s.mKind == k.PlayAmbience) names.push_back("PlayAmbience");
            else names.push_back("other");
        }
        return names;
    }

    // Made anew for each test, as the fixture is, so scheduler and channel ids do not carry over.
    Context mContext;
    HandleBase mhBell;
};

// Walks both ways a channel can end. In the first half the audio side reports the end, so no
// StopChannel goes out; in the second the controller stops, so one StopChannel does.
TEST_F(SoundPlayTest, AOneShotSchedulerMakesOneChannelThatSendsOnlyItsPlayThenOnlyItsStop) {
    PlaybackController controller;
    controller.Play();
    const int32_t id = mContext.CreateOneShotScheduler(Bell(controller));
    ASSERT_EQ(mContext.GetChannelCount(), 1u) << "made in the creating call";
    // GetChannels maps a window's index to its channel's id. A one-shot has a single channel,
    // found under 0. The id is taken now because the entry may be gone once the channel has ended.
    const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
    EXPECT_EQ(Kinds(Frame()), (std::vector<std::string>{"PlaySoundData"}));
    EXPECT_TRUE(Frame().empty()) << "nothing changed, nothing sent";

    // The audio thread ends the channel; the scheduler never makes a second one.
    mContext.OnChannelStopped(channelId);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(mContext.GetChannelCount(), 0u);

    PlaybackController second;
    second.Play();
    const int32_t other = mContext.CreateOneShotScheduler(Bell(second));
    Frame();
    // Stop ends the channel but not the scheduler, since the controller could be played again.
    // Finish ends the controller for good, and the next update then drops the scheduler. That
    // frame is empty because the StopChannel has already gone out.
    second.Stop();
    const std::vector<Sent> stop = Frame();
    EXPECT_EQ(Kinds(stop), (std::vector<std::string>{"StopChannel"}));
    EXPECT_TRUE(mContext.IsSoundAlive(other)) << "a stopped controller may play again: its scheduler stays";
    second.Finish();
    EXPECT_TRUE(Frame().empty());
    EXPECT_FALSE(mContext.IsSoundAlive(other)) << "the ended scheduler goes once its channel has";
    EXPECT_TRUE(mContext.IsSoundAlive(id)) << "a scheduler whose controller lives keeps its id";
    mContext.Clear(); // before the controllers on the stack go
}

// A play stopped before the first update that could send it never reaches the audio thread.
TEST_F(SoundPlayTest, APlayStoppedBeforeItsFirstUpdateSendsNothing) {
    PlaybackController controller;
    controller.Play();
    const int32_t id = mContext.CreateOneShotScheduler(Bell(controller));
    ASSERT_EQ(mContext.GetChannelCount(), 1u);
    // The channel exists but its play is still unsent. Sending a stop would name a channel the
    // audio thread has not heard of, so both messages are dropped together with the channel.
    mContext.StopSound(id);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(mContext.GetChannelCount(), 0u);
    EXPECT_TRUE(Frame().empty());
}

TEST_F(SoundPlayTest, TheChannelFollowsItsControllersVolumePauseAndTimeScale) {
    struct Case {
        const char* what;
        float contribution;
        float globalScale;
        bool pausedController;
        float volume;
        bool paused;
        float threshold;
    };
    // The threshold starts at 0.5. At scale 0.95 it becomes 0.625 / 0.95, about 0.658, yet at 0.5
    // it stays 0.5, so it does not rise for each scale below 1. A contribution of 0.009 lies under
    // the 0.01 limit and is sent as plain 0, while 0.5 passes unchanged.
    const Case cases[] = {
        {"plain", 1.0f, 1.0f, false, 1.0f, false, 0.5f},
        {"quiet below 0.01 sends 0", 0.009f, 1.0f, false, 0.0f, false, 0.5f},
        {"half", 0.5f, 1.0f, false, 0.5f, false, 0.5f},
        {"time scale 0.95 raises the threshold", 1.0f, 0.95f, false, 1.0f, false, 0.625f / 0.95f},
        {"time scale 0.5 keeps it", 1.0f, 0.5f, false, 1.0f, false, 0.5f},
        {"time scale 0 pauses", 1.0f, 0.0f, false, 1.0f, true, 0.5f},
        {"a paused controller pauses", 1.0f, 1.0f, true, 1.0f, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the scheduler is made, because the channel's record is computed in the
        // creating call: the checks below read it before any frame has run.
        FrameClock::Get().SetTimeScale(c.globalScale);
        PlaybackController controller;
        controller.Play();
        controller.mEffectiveContribution = c.contribution;
        if (c.pausedController) controller.mFlags |= PlaybackController::eFlagPaused;
        const int32_t id = mContext.CreateOneShotScheduler(Bell(controller));
        const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
        const SoundChannelRecord& record = mContext.FindChannel(channelId)->mRecord;
        EXPECT_FLOAT_EQ(record.mVolume, c.volume);
        EXPECT_EQ(record.mbPaused != 0, c.paused);
        EXPECT_NEAR(record.mResumeThreshold, c.threshold, 1e-5f);
        const std::vector<Sent> play = Frame();
        ASSERT_EQ(Kinds(play), (std::vector<std::string>{"PlaySoundData"}));
        EXPECT_FLOAT_EQ(play[0].mValue, c.volume) << "the play carries the record";
        // Back at full speed the threshold stays where it rose to.
        FrameClock::Get().SetTimeScale(1.0f);
        Frame();
        EXPECT_NEAR(mContext.FindChannel(channelId)->mRecord.mResumeThreshold, c.threshold, 1e-5f);
        // The controller ends with this pass of the loop. Killing it and running a frame makes its
        // scheduler let go of it first.
        controller.Kill();
        Frame();
    }
}

TEST_F(SoundPlayTest, ARawTimeIsAppliedOnceAndNoTimeSyncKeepsTheTime) {
    for (bool noSync : {false, true}) {
        SCOPED_TRACE(noSync ? "no time sync" : "synced");
        PlaybackController controller;
        // Long enough that both 4 s and 6 s lie inside the sound.
        controller.SetLength(10.0f);
        controller.Play();
        if (noSync) controller.mFlags |= PlaybackController::eFlagNoTimeSync;
        const int32_t id = mContext.CreateOneShotScheduler(Bell(controller));
        const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
        Frame();
        // A requested time wins over the controller's own for one frame. Sending it puts the
        // stored request back to a negative value, which means none, so it is not sent again.
        mContext.FindScheduler(id)->GetSound()->RequestTime(4.0f);
        std::vector<Sent> sent = Frame();
        ASSERT_EQ(Kinds(sent), (std::vector<std::string>{"Parameter 1"}));
        EXPECT_FLOAT_EQ(sent[0].mValue, 4.0f);
        EXPECT_LT(mContext.FindScheduler(id)->GetSound()->GetRequestedTime(), 0.0f) << "applied once";
        // The channel was just moved to 4 s, so 6 s is about 2 s off, well over the 0.5 s
        // threshold, and a synced channel seeks. With eFlagNoTimeSync the same jump sends nothing,
        // although the requested time above was still obeyed.
        controller.SetTime(6.0f);
        sent = Frame();
        EXPECT_EQ(Kinds(sent).size(), noSync ? 0u : 1u) << "a synced channel follows its controller's jump";
        controller.Kill();
        Frame();
        (void)channelId;
    }
}

TEST_F(SoundPlayTest, ASchedulerGoneBeforeItsControllerLeavesNoCallbackBehind) {
    PlaybackController controller;
    controller.Play();
    mContext.CreateOneShotScheduler(Bell(controller));
    // The scheduler has registered itself in the controller's stopped callbacks. Counting relative
    // to this value leaves room for callbacks that others may add: clearing the context must
    // remove exactly one.
    const int before = controller.mStoppedCallbacks.Count();
    EXPECT_GE(before, 1);
    // The sound system shut down first: its schedulers went with it.
    mContext.Clear();
    EXPECT_EQ(controller.mStoppedCallbacks.Count(), before - 1);
    controller.Kill(); // would call the dead scheduler without the removal (ASan reports it)
}

TEST_F(SoundPlayTest, TheFirstOfTwoHoldersAnswersAndOtherKindsPlayNothing) {
    PlaybackController controller;
    // Both holders stay attached to the one controller, and the lookup answers the id attached
    // first, 7 rather than 9. A controller with no holder answers -1, the same value that a
    // refused play returns.
    SoundSystem::AttachChannelHolder(controller, 7);
    SoundSystem::AttachChannelHolder(controller, 9);
    EXPECT_EQ(SoundSystem::GetChannelHolderId(controller), 7);
    PlaybackController bare;
    EXPECT_EQ(SoundSystem::GetChannelHolderId(bare), -1);
}

} // namespace

namespace {

// The sound system on a scripted mixer, with the test's handle table.
class SoundSystemPlayTest : public SoundPlayTest {
protected:
    // The settings are handed over before Initialize so that the system starts on the scripted
    // backend instead of a real device. The handle table must exist by then, which is why the base
    // SetUp runs first.
    void SetUp() override {
        SoundPlayTest::SetUp();
        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_TRUE(GetSoundSystem() && !GetSoundSystem()->IsDisabled());
    }
    // The system goes first, while controllers and handles still exist. The default settings are
    // put back so that the next test does not inherit this backend factory. Play makes controllers
    // that the test does not own; they are killed and updated away before the handle table goes.
    void TearDown() override {
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        SoundPlayTest::TearDown();
    }
};

TEST_F(SoundSystemPlayTest, OnlySoundKindsPlayAndAGivenControllerKeepsItsLengthAndName) {
    SoundSystem& sound = *GetSoundSystem();
    // The handle is loaded and playable in each pass, so it is the kind alone that makes Play
    // refuse. A refused play gives no controller and the id -1.
    for (int32_t kind : {0, 4, 5}) {
        SoundPlayRequest request;
        request.mhResource = mhBell;
        request.mKind = kind;
        const SoundSystem::PlayResult result = sound.Play(request, SoundPlayParams());
        EXPECT_FALSE(result.mpController) << kind;
        EXPECT_EQ(result.mId, -1) << kind;
    }
    struct Case {
        const char* what;
        bool given;
        float fadeIn;
        float length;
        uint32_t fading;
    };
    // The bell is 2 s long. A controller that Play makes takes that length and the name
    // "bell.ogg"; one given by the caller keeps its 7 s and "mine". The last column is the fading
    // flag itself, because the check masks the flags and compares the result whole.
    const Case cases[] = {
        {"a new controller takes the sound's length and name", false, 0.0f, 2.0f, 0},
        {"a given one keeps its own", true, 0.0f, 7.0f, 0},
        {"a fade-in fades", false, 2.0f, 2.0f, PlaybackController::eFlagFadingIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundPlayRequest request;
        request.mhResource = mhBell;
        request.mKind = SoundPlayRequest::eSoundData;
        SoundPlayParams params;
        params.mFadeInTime = c.fadeIn;
        if (c.given) {
            params.mpController = Ptr<PlaybackController>(new PlaybackController());
            params.mpController->SetLength(7.0f);
            params.mpController->SetName(Symbol("mine"));
        }
        const SoundSystem::PlayResult result = sound.Play(request, params);
        ASSERT_TRUE(result.mpController);
        EXPECT_GE(result.mId, 0);
        EXPECT_EQ(result.mpController->mLength, c.length);
        EXPECT_EQ(result.mpController->mName, c.given ? Symbol("mine") : Symbol("bell.ogg"));
        EXPECT_TRUE(result.mpController->mFlags & PlaybackController::eFlagStartPending) << "started at once";
        EXPECT_EQ(result.mpController->mFlags & PlaybackController::eFlagFadingIn, c.fading);
        EXPECT_EQ(SoundSystem::GetChannelHolderId(*result.mpController), result.mId);
        EXPECT_TRUE(sound.IsSoundAlive(result.mId));
        // The end takes effect at once: the sound is gone from its scheduler before any update has
        // run. The scheduler itself can still be found here, since it is an update that removes
        // it.
        result.mpController->Kill();
        EXPECT_FALSE(sound.GetContext().FindScheduler(result.mId)->GetSound()) << "its end cleared the sound";
    }
}

TEST_F(SoundSystemPlayTest, AControllerThatGoesTakesItsSoundWithIt) {
    SoundSystem& sound = *GetSoundSystem();
    SoundPlayRecord play;
    play.mRequest.mhResource = mhBell;
    play.mRequest.mKind = SoundPlayRequest::eSoundData;
    // With no controller in the record, nothing but a stop can end this sound. That leaves the
    // holder below as the one possible cause when the sound goes.
    const int32_t id = sound.GetContext().CreateOneShotScheduler(play); // no controller: lives until stopped
    {
        // The inner block exists to destroy the holder. While it lives, an update leaves the sound
        // in place; when it goes, the sound whose id was attached to it is stopped.
        PlaybackController holder;
        SoundSystem::AttachChannelHolder(holder, id);
        sound.Update();
        EXPECT_TRUE(sound.GetContext().FindScheduler(id)->GetSound());
    }
    EXPECT_FALSE(sound.GetContext().FindScheduler(id)->GetSound()) << "the holder's end stopped it";
    PlaybackController bare; // holds no sound: its end stops nothing
}

} // namespace

// A chore's sound is at zero contribution until the chore first blends: a flat contribution curve a frame
// ahead decides its volume instead, and without a curve it plays at full.
TEST_F(SoundPlayTest, AChoreSoundAtZeroContributionTakesItsFlatCurveAhead) {
    KeyframedValue<float> flat;
    ASSERT_TRUE(flat.AddSample(0.0f, 0.8f, eTangentKnot));
    ASSERT_TRUE(flat.AddSample(1.0f, 0.8f, eTangentKnot));
    KeyframedValue<float> rising;
    ASSERT_TRUE(rising.AddSample(0.0f, 0.0f, eTangentKnot));
    ASSERT_TRUE(rising.AddSample(1.0f, 1.0f, eTangentKnot));
    struct Case {
        const char* what;
        AnimationValueInterfaceBase* curve;
        bool second;
        float time;
        float volume;
    };
    // The controller's contribution is 0, which alone would give volume 0. With the chore's clock
    // present and the time at 0, a flat 0.8 curve gives 0.8 and no curve gives 1. The rising curve
    // is not flat, 0.1 s is past the first frames, and a missing second controller leaves no chore
    // clock, so those three stay at 0.
    const Case cases[] = {
        {"flat curve", &flat, true, 0.0f, 0.8f},
        {"no curve reads full", nullptr, true, 0.0f, 1.0f},
        {"a changing curve keeps zero", &rising, true, 0.0f, 0.0f},
        {"past the first frames keeps zero", &flat, true, 0.1f, 0.0f},
        {"no chore clock keeps zero", &flat, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackController controller, chore;
        controller.Play();
        controller.mEffectiveContribution = 0.0f;
        controller.mCurrentTime = c.time;
        SoundPlayRecord play = Bell(controller);
        if (c.second) play.mpSecondController = &chore;
        const int32_t id = mContext.CreateOneShotScheduler(play);
        // The curve is set after the scheduler has already made its channel and computed the first
        // record. The first frame sends that record; it takes the second one to compute the volume
        // with the curve.
        mContext.FindScheduler(id)->GetSound()->mpContributionCurve = c.curve;
        Frame(); // the play, as made
        Frame();
        const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
        EXPECT_FLOAT_EQ(mContext.FindChannel(channelId)->mRecord.mVolume, c.volume);
        controller.Kill();
        Frame();
        // Both controllers end with this pass, and the play record refers to the chore as well, so
        // the context is emptied before they go.
        mContext.Clear();
    }
}

// The record's volume slots scale what the channel sends.
TEST_F(SoundPlayTest, TheVolumeSlotsScaleTheChannel) {
    KeyframedValue<float> half;
    // A curve with a single sample is enough here, as it gives 0.5 at the chore's time 0.
    ASSERT_TRUE(half.AddSample(0.0f, 0.5f, eTangentKnot));
    PlaybackController controller, chore;
    controller.Play();
    SoundPlayRecord play = Bell(controller);
    play.mpSecondController = &chore;
    const int32_t id = mContext.CreateOneShotScheduler(play);
    SoundRecord* sound = mContext.FindScheduler(id)->GetSound();
    // The base curve replaces the volume slot's start of 1 with 0.5, and the modifier in the
    // second slot multiplies by 0.5 again: 1 x 0.5 x 0.5 = 0.25. Both slots read the chore's
    // clock, so without a second controller the base curve would be ignored.
    sound->GetSlot(SoundRecord::eSlotVolume).SetBaseCurve(&half);
    sound->GetSlot(SoundRecord::eSlotLangResVolume).AddModifier(&half, &chore);
    Frame(); // the play, as made
    Frame();
    const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
    EXPECT_FLOAT_EQ(mContext.FindChannel(channelId)->mRecord.mVolume, 0.25f);
    controller.Kill();
    Frame();
    mContext.Clear();
}

// A chore's sound plays one channel for each of its resource's blocks while the chore's clock is inside it.
TEST_F(SoundPlayTest, AChoreSchedulerPlaysAChannelForEachWindowItsClockIsIn) {
    struct Step {
        float time;
        bool paused;
        std::vector<int32_t> windows; // the windows holding a channel after the step
        size_t stops;                 // StopChannel messages sent by the step
    };
    struct Case {
        const char* what;
        bool stopAtEnd;
        std::vector<Step> steps;
    };
    // The windows are 0 to 2 s and 5 to 6 s. Going back from 5 to 1 puts the clock before the
    // second window, so that channel stops while the first plays on. At 3 the first window is
    // over: its channel goes on unless mbStopAtEnd is set. When paused at 5.5, window 0 has passed
    // and stops, and window 1 still contains the clock and stays.
    const Case cases[] = {
        {"the first window at once, the second at 5, a seek back stops the second only", false,
         {{0.0f, false, {0}, 0}, {5.0f, false, {0, 1}, 0}, {1.0f, false, {0}, 1}}},
        {"past its end a window plays on", false, {{1.0f, false, {0}, 0}, {3.0f, false, {0}, 0}}},
        {"stop at end ends a window once the clock passes it", true,
         {{1.0f, false, {0}, 0}, {3.0f, false, {}, 1}}},
        {"a paused tree stops a passed window but keeps the one it is in", false,
         {{1.0f, false, {0}, 0}, {5.5f, false, {0, 1}, 0}, {5.5f, true, {1}, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackController chore, sound;
        chore.Play();
        sound.Play();
        SoundPlayRecord play = Bell(sound);
        play.mpSecondController = &chore;
        play.mWindows = {{0.0f, 2.0f}, {5.0f, 6.0f}};
        play.mbStopAtEnd = c.stopAtEnd ? 1 : 0;
        // The first step's time is set before the scheduler is created, so a channel made in the
        // creating call already sees the right window.
        chore.mCurrentTime = c.steps.front().time;
        const int32_t id = mContext.CreateScheduler(play);
        for (const Step& step : c.steps) {
            chore.mCurrentTime = step.time;
            // The flag is not taken off again within a case, so a paused step has to be the last
            // one. It is set on the sound's controller and not on the chore's, whose clock is
            // moved by hand.
            if (step.paused) sound.mFlags |= PlaybackController::eFlagPaused;
            const std::vector<Sent> sent = Frame();
            size_t stops = 0;
            // Stops are counted from the messages and windows are read from the scheduler. A
            // channel dropped without telling the audio thread, or a stop sent for a channel that
            // is still kept, would fail one of the two checks.
            for (const Sent& s : sent) stops += s.mKind == SoundMessageKinds::Get().StopChannel ? 1 : 0;
            std::vector<int32_t> windows;
            for (const auto& [window, channel] : mContext.FindScheduler(id)->GetChannels()) windows.push_back(window);
            EXPECT_EQ(windows, step.windows) << "at " << step.time;
            EXPECT_EQ(stops, step.stops) << "at " << step.time;
        }
        sound.Kill();
        Frame();
        EXPECT_FALSE(mContext.IsSoundAlive(id)) << "the controller's end takes every window's channel";
        mContext.Clear();
    }
}

// A new channel's play message follows what its request names; one that cannot be sent is let go silently.
TEST_F(SoundPlayTest, ANewChannelSendsThePlayOfItsRequestsKind) {
    // The GUID stands as the resource's name, and it comes back as the key of the play message
    // even though nothing sets it on the object here.
    auto* event = static_cast<SoundEventData*>(TypeDescriptionOf<SoundEventData>()->New());
    HandleBase hEvent = HandleObjectInfoTable::CreateForObject(event, TypeDescriptionOf<SoundEventData>(), true,
                                                               Symbol("{event-guid}"));
    auto* ambience = static_cast<SoundAmbience::AmbienceDefinition*>(
        TypeDescriptionOf<SoundAmbience::AmbienceDefinition>()->New());
    HandleBase hAmbience = HandleObjectInfoTable::CreateForObject(
        ambience, TypeDescriptionOf<SoundAmbience::AmbienceDefinition>(), true, Symbol("wind.ambience"));
    struct Case {
        const char* what;
        int32_t kind;
        HandleBase handle;
        SoundEventNameBase name;
        bool copyFails;
        std::vector<std::string> sent;
        int32_t source;
        Symbol key;
    };
    // The number in the event name becomes the play's source: 0 for an event, 1 for a snapshot, 2
    // for a dialog event. A dialog event needs a spoken line, and none is given here, so nothing
    // is sent. In rows that send nothing, the source and key columns are not looked at.
    const Case cases[] = {
        {"event data by its GUID", SoundPlayRequest::eSoundEventData, hEvent, {}, false, {"PlaySoundEventData"}, 0,
         Symbol("{event-guid}")},
        {"an event by name", SoundPlayRequest::eEventName, {}, SoundEventNameBase(Symbol("{named}"), 0), false,
         {"PlaySoundEventData"}, 0, Symbol("{named}")},
        {"a snapshot by name", SoundPlayRequest::eEventName, {}, SoundEventNameBase(Symbol("{snap}"), 1), false,
         {"PlaySoundEventData"}, 1, Symbol("{snap}")},
        {"a dialog event without its line", SoundPlayRequest::eEventName, {}, SoundEventNameBase(Symbol("{line}"), 2),
         false, {}, 0, Symbol()},
        {"an ambience", SoundPlayRequest::eAmbience, hAmbience, {}, false, {"PlayAmbience"}, 0, Symbol("wind.ambience")},
        {"an ambience whose copy cannot be made", SoundPlayRequest::eAmbience, hAmbience, {}, true, {}, 0, Symbol()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mContext.SetAmbienceCopier(c.copyFails ? +[](const SoundAmbience::AmbienceDefinition&)
                                                     -> SoundAmbience::AmbienceDefinition* { return nullptr; }
                                               : &Context::CopyAmbience);
        PlaybackController controller;
        controller.Play();
        SoundPlayRecord play;
        play.mRequest.mhResource = c.handle;
        play.mRequest.mEventName = c.name;
        play.mRequest.mKind = c.kind;
        play.mpController = Ptr<PlaybackController>(&controller);
        mContext.CreateOneShotScheduler(play);
        const std::vector<Sent> sent = Frame();
        EXPECT_EQ(Kinds(sent), c.sent);
        // An ambience play carries no event source, so that check is left out for it. The channel
        // count separates the two outcomes: a sent play keeps its channel, and one that could not
        // be sent leaves none behind, without a StopChannel.
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].mKey, c.key);
            if (c.kind != SoundPlayRequest::eAmbience) {
                EXPECT_EQ(sent[0].mParameter, c.source);
            }
            EXPECT_EQ(mContext.GetChannelCount(), 1u);
        } else {
            EXPECT_EQ(mContext.GetChannelCount(), 0u) << "a channel that never started is let go";
        }
        EXPECT_TRUE(Frame().empty()) << "nothing more to send";
        controller.Kill();
        Frame();
        mContext.Clear();
    }
}

TEST_F(SoundPlayTest, AnEventGuidFindsItsInMemoryDataAgainWhileAHandleHoldsIt) {
    // This handle has to stay alive through the test. The object was made in memory, and the
    // second lookup is expected to find it because something still holds it.
    HandleBase first = SoundEventData::HandleForEvent(Symbol("{5a3c}"));
    ASSERT_TRUE(first.IsLoaded());
    EXPECT_EQ(first.GetTypeDescription(), TypeDescriptionOf<SoundEventData>());
    HandleBase second = SoundEventData::HandleForEvent(Symbol("{5A3C}"));
    EXPECT_EQ(second.GetObject(), first.GetObject()) << "one event resource for one GUID, in any case";
    // No event can be made without a name, and a name held by another type is refused as well.
    // Both answer a handle that is not loaded, so callers have to check IsLoaded before they use
    // the object.
    EXPECT_FALSE(SoundEventData::HandleForEvent(Symbol()).IsLoaded());
    // A name another type already holds is not taken over.
    EXPECT_FALSE(SoundEventData::HandleForEvent(Symbol("bell.ogg")).IsLoaded());
    EXPECT_EQ(static_cast<SoundEventData*>(first.GetObject())->GetEvent(), Symbol("{5a3c}"));
    // Snapshots the same way, each GUID with its one object.
    HandleBase snapshot = SoundEventSnapshotData::HandleForSnapshot(Symbol("{c311}"));
    ASSERT_TRUE(snapshot.IsLoaded());
    EXPECT_EQ(SoundEventSnapshotData::HandleForSnapshot(Symbol("{c311}")).GetObject(), snapshot.GetObject());
    EXPECT_EQ(static_cast<SoundEventSnapshotData*>(snapshot.GetObject())->mEventGuid, Symbol("{c311}"));
    // The names are shared across types: "{5a3c}" belongs to the event data still held by `first`,
    // so asking for a snapshot under it must not replace or reinterpret that object.
    EXPECT_FALSE(SoundEventSnapshotData::HandleForSnapshot(Symbol("{5a3c}")).IsLoaded()) << "an event's name";
}

// The frame's walk skips schedulers only while all of them are settled: one still waiting for its controller,
// or one cleared since, is looked at again.
TEST_F(SoundPlayTest, ASchedulerWaitingForItsControllerIsStillLookedAt) {
    // One controller is playing and the other is not yet. The playing sound settles during the
    // three frames, which is the state in which a walk over the schedulers might be skipped.
    PlaybackController playing, waiting;
    playing.Play();
    mContext.CreateOneShotScheduler(Bell(playing));
    const int32_t id = mContext.CreateOneShotScheduler(Bell(waiting));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(mContext.FindScheduler(id)->GetChannels().empty()) << "not active: no channel yet";
    // The waiting scheduler makes its channel and sends its play in the very next frame. A skipped
    // walk would leave the sound silent although its controller is now active.
    waiting.Play();
    EXPECT_EQ(Kinds(Frame()), (std::vector<std::string>{"PlaySoundData"}));
    waiting.Kill();
    Frame();
    Frame();
    EXPECT_FALSE(mContext.IsSoundAlive(id)) << "its end is seen although every other scheduler is settled";
    playing.Kill();
    Frame();
    Frame();
    EXPECT_EQ(mContext.GetSchedulerCount(), 0u);
}

// The sound-data defaults' pitch in cents reaches the channel with the record's own pitch.
TEST_F(SoundPlayTest, TheSoundDataPitchCentsScaleTheChannelsPitch) {
    auto* defaults = static_cast<PropertySet*>(TypeDescriptionOf<PropertySet>()->New());
    // 1200 cents are one octave, a factor of 2, so the record's own pitch of 0.75 comes out as
    // 1.5. The property set is found by its resource name, and the handle below keeps it loaded
    // for the length of the test.
    defaults->SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), 1200, true);
    HandleBase hDefaults = HandleObjectInfoTable::CreateForObject(defaults, TypeDescriptionOf<PropertySet>(), true,
                                                                  Symbol(SoundData::kModulePropsFile));
    PlaybackController controller;
    controller.Play();
    const int32_t id = mContext.CreateOneShotScheduler(Bell(controller));
    // Changed after the channel was made, so the first frame sends the play as it was computed at
    // creation and the second brings in the new pitch.
    mContext.FindScheduler(id)->GetSound()->SetPitch(0.75f);
    Frame();
    Frame();
    const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
    EXPECT_NEAR(mContext.FindChannel(channelId)->mRecord.mPitch, 1.5f, 1e-4f) << "an octave up from 0.75";
    controller.Kill();
    Frame();
    mContext.Clear();
}

// The sound-data pitch is the sound's: read with its first channel, every later window's channel shares it.
TEST_F(SoundPlayTest, EveryWindowsChannelKeepsThePitchReadWithTheFirst) {
    auto* defaults = static_cast<PropertySet*>(TypeDescriptionOf<PropertySet>()->New());
    defaults->SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), 1200, true);
    HandleBase hDefaults = HandleObjectInfoTable::CreateForObject(defaults, TypeDescriptionOf<PropertySet>(), true,
                                                                  Symbol(SoundData::kModulePropsFile));
    PlaybackController chore, sound;
    chore.Play();
    sound.Play();
    SoundPlayRecord play = Bell(sound);
    play.mpSecondController = &chore;
    play.mWindows = {{0.0f, 2.0f}, {5.0f, 6.0f}};
    // Inside the first window and before the second, so just one channel is made now, with the
    // pitch factor of 1200 cents: 2.
    chore.mCurrentTime = 1.0f;
    const int32_t id = mContext.CreateScheduler(play);
    Frame();
    // Zero cents would be a factor of 1. The second window's channel is made after this change and
    // must still get 2, because the factor was read once for the sound and not once for each
    // channel.
    defaults->SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), 0, true);
    chore.mCurrentTime = 5.5f;
    Frame();
    const auto& channels = mContext.FindScheduler(id)->GetChannels();
    // Both channels exist at 5.5 s: the first window ended at 2 s, but its channel plays on
    // because the play does not ask to stop at the end.
    ASSERT_EQ(channels.size(), 2u);
    for (const auto& [window, channelId] : channels) {
        const auto* channel = mContext.FindChannel(channelId);
        ASSERT_NE(channel, nullptr) << "window " << window;
        EXPECT_NEAR(channel->mRecord.mPitch, 2.0f, 1e-4f) << "window " << window;
    }
    sound.Kill();
    Frame();
    mContext.Clear();
}

// A frame may skip a channel's computation only while nothing it reads has changed: each input, changed alone
// after frames that sent nothing, is sent at the next frame, and a slot's curve is followed every frame.
TEST_F(SoundPlayTest, AnyChangeToWhatASettledChannelReadsIsSentAtTheNextFrame) {
    KeyframedValue<float> half;
    ASSERT_TRUE(half.AddSample(0.0f, 0.5f, eTangentKnot));
    KeyframedValue<float> rising;
    ASSERT_TRUE(rising.AddSample(0.0f, 0.0f, eTangentKnot));
    ASSERT_TRUE(rising.AddSample(10.0f, 1.0f, eTangentKnot));
    const auto parameter = [](uint32_t flag) {
        return "Parameter " + std::to_string(SoundChannelRecord::ParameterIndex(flag));
    };
    // References to whatever a case may change. One such set is built in each pass, so the cases
    // can be written once, outside the loop, although the controllers are new each time.
    struct Inputs {
        PlaybackController& controller;
        PlaybackController& other;
        SoundRecord& sound;
        HandleBase& resource;
    };
    struct Case {
        const char* what;
        std::function<void(Inputs&)> change;
        std::vector<std::string> sent;
        bool once = true; // a raw time is left for the controller's own at the next frame
    };
    // Each change touches one input and names the exact messages expected, so an input that the
    // skip test forgets shows up as an empty frame, and a needless resend as an extra entry. The
    // time jump goes to 1.5 s because a move below the 0.5 s threshold would send nothing. Scale
    // 0.95 is used because it raises that threshold, while it neither pauses nor changes volume.
    const Case cases[] = {
        {"sound volume", [](Inputs& in) { in.controller.SetSoundVolume(0.5f); }, {parameter(SoundChannelRecord::eVolume)}},
        {"contribution", [](Inputs& in) { in.controller.SetContribution(0.5f); }, {parameter(SoundChannelRecord::eVolume)}},
        {"pitch", [](Inputs& in) { in.sound.SetPitch(0.75f); }, {parameter(SoundChannelRecord::ePitch)}},
        {"min distance", [](Inputs& in) { in.sound.SetDistances(2.0f, -1.0f); }, {parameter(SoundChannelRecord::eMinDistance)}},
        {"max distance", [](Inputs& in) { in.sound.SetDistances(-1.0f, 9.0f); }, {parameter(SoundChannelRecord::eMaxDistance)}},
        {"raw time", [](Inputs& in) { in.sound.RequestTime(1.0f); }, {parameter(SoundChannelRecord::eTimePosition)}, false},
        {"a time jump", [](Inputs& in) { in.controller.SetTime(1.5f); }, {parameter(SoundChannelRecord::eTimePosition)}},
        {"pause", [](Inputs& in) { in.controller.Pause(); }, {"PauseChannel"}},
        {"a paused parent", [](Inputs& in) { in.other.Pause(); in.controller.SetParent(&in.other); }, {"PauseChannel"}},
        {"the game slows", [](Inputs&) { FrameClock::Get().SetTimeScale(0.95f); },
         {parameter(SoundChannelRecord::eResumeThreshold)}},
        {"a volume modifier", [&](Inputs& in) { in.sound.GetSlot(SoundRecord::eSlotVolume).AddModifier(&half, &in.other); },
         {parameter(SoundChannelRecord::eVolume)}},
        {"the sound unloads",
         [](Inputs& in) { in.resource.GetHandleObjectInfo()->ClearFlags(HandleObjectInfo::eLoaded); }, {"StopChannel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackController controller, other;
        controller.Play();
        other.Play();
        const int32_t id = mContext.CreateOneShotScheduler(Bell(controller));
        Frame(); // the play
        // Two silent frames make sure that the channel has settled. Without them a change could be
        // picked up by a computation that was due anyway, and the test would not show that the
        // change itself woke the channel.
        ASSERT_TRUE(Frame().empty());
        ASSERT_TRUE(Frame().empty());
        Inputs inputs{controller, other, *mContext.FindScheduler(id)->GetSound(), mhBell};
        c.change(inputs);
        EXPECT_EQ(Kinds(Frame()), c.sent);
        // After a requested time of 1 s the controller still stands near 0, further off than the
        // threshold, so the following frame may seek back. That is why this one case skips the
        // check for silence.
        if (c.once) {
            EXPECT_TRUE(Frame().empty()) << "sent once";
        }
        controller.Kill();
        Frame();
        mContext.Clear();
        // One case takes the loaded flag off the bell, which all the passes share. The flag and
        // the time scale are put back so that the next case starts from the same state.
        mhBell.GetHandleObjectInfo()->AddFlags(HandleObjectInfo::eLoaded);
        FrameClock::Get().SetTimeScale(1.0f);
    }

    // A slot with a curve reads the chore's clock, which moves without the channel's controller changing.
    PlaybackController controller, chore;
    controller.Play();
    SoundPlayRecord play = Bell(controller);
    play.mpSecondController = &chore;
    const int32_t id = mContext.CreateOneShotScheduler(play);
    // The curve goes from 0 to 1 over 10 s, so the chore's clock at 2, 5 and 8 s gives volumes
    // 0.2, 0.5 and 0.8. Nothing marks the channel as changed when that clock moves; a slot with a
    // curve must itself keep the channel from being skipped.
    mContext.FindScheduler(id)->GetSound()->GetSlot(SoundRecord::eSlotVolume).SetBaseCurve(&rising);
    const int32_t channelId = mContext.FindScheduler(id)->GetChannels().at(0);
    Frame();
    for (float t : {2.0f, 5.0f, 8.0f}) {
        chore.mCurrentTime = t;
        Frame();
        EXPECT_NEAR(mContext.FindChannel(channelId)->mRecord.mVolume, t / 10.0f, 1e-4f) << t;
    }
    controller.Kill();
    Frame();
    mContext.Clear();
}

// The audio thread's clock runs on while a settled channel's controller stands still; each time the estimate is
// a resume threshold (0.5 s) off, it is taken back to the controller's time. Frames that skip the computation
// must keep that up: a later small move of the controller is then no seek, a large one is.
TEST_F(SoundPlayTest, ASettledChannelsEstimateFollowsTheClockWhileItsControllerStandsStill) {
    // The index is asked for and not written as a number, so the expected text follows the
    // parameter's place if that moves.
    const std::string seek = "Parameter " + std::to_string(SoundChannelRecord::ParameterIndex(SoundChannelRecord::eTimePosition));
    constexpr int64_t kMs = 1000000;
    struct Case {
        float moveTo;
        bool seeks;
    };
    // The estimate is 0.15 s when the controller moves. To 0.2 it is 0.05 s off, below 0.5, so
    // there is no seek; to 0.9 it is 0.75 s off, so there is one. Had the estimate run on to 1.35
    // s, the distances would be 1.15 and 0.45 s and both answers would flip.
    for (const Case& c : {Case{0.2f, false}, Case{0.9f, true}}) {
        SCOPED_TRACE(c.moveTo);
        PlaybackController controller;
        controller.Play();
        controller.SetLength(2.0f);
        mContext.CreateOneShotScheduler(Bell(controller));
        // The later frames pass readings counted from this one, so the result does not depend on
        // how fast the test runs.
        const int64_t start = SoundChannelRecord::Counter();
        Frame(start); // the play
        // With the controller at 0 the estimate reaches 0.6 s in the 600 ms frame and is taken
        // back to 0. It then grows to 0.45 s at 1050 ms and 0.6 s at 1200 ms, where it is taken
        // back again. None of this may send a message.
        for (int64_t ms : {100, 300, 450, 600, 700, 900, 1050, 1200, 1300})
            EXPECT_TRUE(Frame(start + ms * kMs).empty()) << ms << " ms";
        // The estimate was taken back at 1.2 s: 0.15 s now.
        controller.SetTime(c.moveTo);
        EXPECT_EQ(Kinds(Frame(start + 1350 * kMs)), c.seeks ? std::vector<std::string>{seek} : std::vector<std::string>{});
        controller.Kill();
        Frame();
        mContext.Clear();
    }
}

// A settled channel does not follow its controller's scene link each frame: a scene given later, a kept scene
// that slows or stops, and a kept scene that goes are each sent at the next frame.
TEST_F(SoundPlayTest, ASettledChannelSeesItsControllersSceneComeChangeAndGo) {
    const auto parameter = [](uint32_t flag) {
        return "Parameter " + std::to_string(SoundChannelRecord::ParameterIndex(flag));
    };
    struct Case {
        const char* what;
        bool sceneFirst; // the controller has the scene before the channel settles
        std::function<void(PlaybackController&, std::optional<Scene>&)> change;
        std::vector<std::string> sent;
    };
    // The channel may not yet know of a scene, or may already know one that then changes. Being
    // given a scene also changes the reverb send, so those rows expect a second message; in the
    // rows where the scene was there first, the reverb send went out earlier and does not repeat.
    const Case cases[] = {
        {"a stopped scene is given", false,
         [](PlaybackController& c, std::optional<Scene>& scene) {
             scene->mTimeScale = 0.0f;
             c.SetScene(&*scene);
         },
         // A sound in a scene gets the scene's reverb send.
         {"PauseChannel", parameter(SoundChannelRecord::eReverbWet)}},
        {"a slowed scene is given", false,
         [](PlaybackController& c, std::optional<Scene>& scene) {
             scene->mTimeScale = 0.95f;
             c.SetScene(&*scene);
         },
         {parameter(SoundChannelRecord::eResumeThreshold), parameter(SoundChannelRecord::eReverbWet)}},
        {"the scene slows", true, [](PlaybackController&, std::optional<Scene>& scene) { scene->mTimeScale = 0.95f; },
         {parameter(SoundChannelRecord::eResumeThreshold)}},
        {"the scene stops", true, [](PlaybackController&, std::optional<Scene>& scene) { scene->mTimeScale = 0.0f; },
         {"PauseChannel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An optional, so that the scene can be destroyed in the middle of a pass. It is declared
        // before the controller, which means that the controller is destroyed first when the pass
        // ends.
        std::optional<Scene> scene;
        scene.emplace();
        PlaybackController controller;
        controller.Play();
        if (c.sceneFirst) controller.SetScene(&*scene);
        mContext.CreateOneShotScheduler(Bell(controller));
        Frame(); // the play
        ASSERT_TRUE(Frame().empty());
        ASSERT_TRUE(Frame().empty());
        c.change(controller, scene);
        EXPECT_EQ(Kinds(Frame()), c.sent);
        EXPECT_TRUE(Frame().empty()) << "sent once";
        // PauseChannel is sent for both directions, pausing and playing on, so it appears again
        // when the stopped scene goes. The slowed rows are left out because their channel was not
        // paused.
        if (c.sent.front() == "PauseChannel") {
            // The scene goes without its controller hearing of it: the channel plays on.
            scene.reset();
            EXPECT_EQ(Kinds(Frame()), (std::vector<std::string>{"PauseChannel", parameter(SoundChannelRecord::eReverbWet)}))
                << "and without a scene no reverb";
        }
        controller.Kill();
        Frame();
        mContext.Clear();
    }
}

// A spoken line's dialog event names its speaker and the line when a wave map of the speaker's dialog banks
// lists it (with the line's length), else the line's own file where a location serves it; a line with neither,
// or whose speaker is gone, is let go without a message.
TEST(SoundDialogLineTest, ADialogLinePlaysFromItsSpeakersWaveMapElseFromItsOwnFile) {
    // No fixture here: the test builds the handle table itself and destroys it at the end. The
    // inner block makes the context, the wave maps, the agent and the handles go before that
    // happens.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        auto* event = static_cast<SoundEventData*>(TypeDescriptionOf<SoundEventData>()->New());
        HandleBase hEvent = HandleObjectInfoTable::CreateForObject(event, TypeDescriptionOf<SoundEventData>(), true,
                                                                   Symbol("{dialog-guid}"));
        auto waveMap = std::make_shared<SoundBankWaveMap>();
        waveMap->mWaveMap[Symbol("4097.wav")] = SoundBankWaveMapEntry{2.5f, String("greeting.vox")};
        SoundWaveMapsByOwner maps;
        maps[Symbol("Bearer")][waveMap] = Symbol("dialog.bank");
        // The context asks this function where a resource is served from. It answers for "7.wav"
        // alone; an empty answer means that no location has the file, which is what lets "8.wav"
        // fail.
        Context context([](const Symbol& resource) { return resource == Symbol("7.wav") ? Symbol("<Voice>/") : Symbol(); });
        context.SetWaveMaps(&maps);
        Ptr<Agent> bearer(new Agent(String("Bearer")));
        struct Case {
            const char* what;
            const char* lineResource;
            int32_t lineId;
            bool speaker;
            bool sent;
            Symbol owner, line, loose, location;
            float length;
        };
        const Case cases[] = {
            {"a line the speaker's wave map lists by its id", "", 4097, true, true, Symbol("Bearer"),
             Symbol("4097.wav"), Symbol(), Symbol(), 2.5f},
            {"a line by its voice file, served by a location", "7.wav", 7, true, true, Symbol(), Symbol(),
             Symbol("7.wav"), Symbol("<Voice>/"), 0.0f},
            {"a line neither listed nor served", "8.wav", 8, true, false, Symbol(), Symbol(), Symbol(), Symbol(), 0.0f},
            {"a listed line whose speaker is gone", "", 4097, false, false, Symbol(), Symbol(), Symbol(), Symbol(), 0.0f},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            PlaybackController controller;
            controller.Play();
            SoundPlayRecord play;
            play.mRequest.mhResource = hEvent;
            play.mRequest.mKind = SoundPlayRequest::eSoundEventData;
            play.mpController = Ptr<PlaybackController>(&controller);
            play.mLineResource = Symbol(c.lineResource);
            play.mLineId = c.lineId;
            // Without a speaker the owner is left unset, so the wave map cannot be looked up under
            // "Bearer" even though it still lists the line.
            if (c.speaker) play.mpOwner = bearer.Get();
            context.CreateOneShotScheduler(play);
            std::vector<SoundPayload::PlaySoundEventData> plays;
            context.UpdateSchedulers();
            context.SendChannelChanges([&](const Symbol& kind, const void* payload, uint32_t size) {
                if (kind == SoundMessageKinds::Get().PlaySoundEventData)
                    plays.push_back(ReadSoundPayload<SoundPayload::PlaySoundEventData>(
                        static_cast<const uint8_t*>(payload), size));
                return true;
            }, SoundChannelRecord::Counter());
            ASSERT_EQ(plays.size(), c.sent ? 1u : 0u);
            if (c.sent) {
                // The request is of the event-data kind, yet the source is 2, as for a dialog
                // event: it is the line in the play record that makes it one. The event's own GUID
                // still travels as the key.
                EXPECT_EQ(plays[0].mEventSource, 2);
                EXPECT_EQ(plays[0].mEventKey, Symbol("{dialog-guid}"));
                EXPECT_EQ(plays[0].mOwnerKey, c.owner);
                EXPECT_EQ(plays[0].mLineKey, c.line);
                EXPECT_EQ(plays[0].mLooseResource, c.loose);
                EXPECT_EQ(plays[0].mLooseLocation, c.location);
                EXPECT_FLOAT_EQ(plays[0].mLineLength, c.length);
            }
            controller.Kill();
            context.UpdateSchedulers();
            context.Clear();
        }
        // Cleared by hand while the table still exists, before the objects and the table are
        // deleted below.
        hEvent.Clear();
    }
    testsupport::DeleteObjectsAndDestroyHandleTable();
}

namespace {

// The sound system on a scripted mixer that holds "bell.ogg" open, half a second that its looping channels play on
// the audio thread until they are stopped.
class SoundSystemFrameTest : public SoundPlayTest {
protected:
    void SetUp() override {
        SoundPlayTest::SetUp();
        SoundStartSettings settings;
        settings.mBackendFactory = [] {
            auto backend = std::make_unique<ScriptedAudioBackend>();
            // Served from nowhere the test knows of: the play names no location.
            const std::string name = SoundSystemInternal::AudioThread::SoundFileName(Symbol(), Symbol("bell.ogg"));
            backend->ScriptOpenState(name, AudioOpenState::eReady);
            backend->ScriptLength(name, 500);
            return backend;
        };
        settings.mPoolBytes = 16 << 20;
        // Paced by frames whose clock stands still, the thread mixes nothing: thousands of channels cost it no
        // time.
        settings.mClock = [] { return 1.0; };
        settings.mbPacedByFrames = true;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_TRUE(GetSoundSystem() && !GetSoundSystem()->IsDisabled());
    }
    // The audio thread and the schedulers must be gone before the controllers are freed, since the
    // schedulers refer to them. The handle table goes last.
    void TearDown() override {
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
        mControllers.clear();
        SoundPlayTest::TearDown();
    }
    // Looping bells, all started in this frame; answers their sounds' ids.
    std::vector<int32_t> StartLoops(int count) {
        std::vector<int32_t> ids;
        for (int i = 0; i < count; ++i) {
            // Held by pointer because the schedulers keep references to the controllers: a vector
            // of plain controllers would move them as it grows. The looping flag is set before the
            // scheduler is made, so that the play already carries it and the half-second sound
            // does not end by itself.
            mControllers.push_back(std::make_unique<PlaybackController>());
            PlaybackController& controller = *mControllers.back();
            controller.mFlags |= PlaybackController::eFlagLooping;
            controller.Play();
            ids.push_back(GetSoundSystem()->GetContext().CreateOneShotScheduler(Bell(controller)));
        }
        return ids;
    }
    // Frames (each handed over and handled: the thread drains its frame queue after answering a rendezvous)
    // until the audio thread holds the number of channels wanted; answers the number it holds then.
    size_t FramesUntil(size_t wanted, int frames) {
        size_t held = 0;
        for (int frame = 0; frame < frames; ++frame) {
            GetSoundSystem()->Update();
            GetSoundSystem()->SynchronizeAudioThread(nullptr);
            GetSoundSystem()->SynchronizeAudioThread(
                [&](SoundSystemInternal::AudioThread::AudioContext& context) { held = context.GetChannelCount(); });
            if (held == wanted) break;
        }
        return held;
    }

    std::vector<std::unique_ptr<PlaybackController>> mControllers;
};

} // namespace

// A frame's batch holds some 340 plays: the plays and stops past it wait for the next frames, none is lost, and
// the heartbeat still goes with every batch.
TEST_F(SoundSystemFrameTest, PlaysAndStopsPastOneFramesBatchAllReachTheAudioThread) {
    SoundSystem& sound = *GetSoundSystem();
    // 400 plays are more than one batch of about 340, so at least two frames are needed. The 4,600
    // that follow need about 14, and 5,000 stops must fit into 20 frames. The limits leave some
    // room, but a lost message would still end in a wrong count.
    std::vector<int32_t> ids = StartLoops(400);
    EXPECT_EQ(FramesUntil(400, 10), 400u) << "a frame of 400 plays";
    EXPECT_FALSE(SoundSystemInternal::AudioThread::IsHeartbeatStalled());

    const std::vector<int32_t> more = StartLoops(4600);
    ids.insert(ids.end(), more.begin(), more.end());
    ASSERT_EQ(FramesUntil(5000, 40), 5000u);
    // Stopping takes effect on the main thread at once, but the messages wait for room in a batch.
    // A channel has to be kept until its stop is sent, or the audio thread would go on looping it;
    // the last check shows that both sides end empty.
    for (int32_t id : ids) sound.StopSound(id);
    EXPECT_EQ(FramesUntil(0, 20), 0u) << "a frame of 5,000 stops";
    EXPECT_EQ(sound.GetContext().GetChannelCount(), 0u);
}

// "Sound Data: Play as Stream" in a sound's settings marks its SoundData to stream when its channel is made, and
// the play says so; settings that do not say so leave the sound's own flag as it is.
TEST_F(SoundPlayTest, ASoundDataSoundMarkedToStreamSaysSoInItsPlay) {
    struct Case {
        const char* what;
        std::optional<bool> setting;
        bool own;
        bool stream;
    };
    const Case cases[] = {
        {"no settings key", std::nullopt, false, false},
        {"play as stream", true, false, true},
        {"not as stream", false, false, false},
        {"the sound's own flag", false, true, true},
    };
    auto* data = static_cast<SoundData*>(mhBell.GetObject());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sound is shared by all the cases, and a setting of true marks the object itself, so
        // its own flag is written anew in each pass. Without that, the third case would inherit
        // the mark left by the second.
        data->SetStream(c.own);
        PlaybackController controller;
        controller.Play();
        SoundPlayRecord play = Bell(controller);
        // The case's text doubles as the resource name, which gives each pass its own property
        // set.
        play.mhSoundDataProps = Settings(c.what, c.setting);
        mContext.CreateOneShotScheduler(play);
        EXPECT_EQ(data->GetStream(), c.stream) << "marked when its channel is made";
        std::vector<int> streams;
        mContext.SendChannelChanges([&](const Symbol& kind, const void* payload, uint32_t size) {
            if (kind == SoundMessageKinds::Get().PlaySoundData)
                streams.push_back(
                    ReadSoundPayload<SoundPayload::PlaySoundData>(static_cast<const uint8_t*>(payload), size).mbStream);
            return true;
        });
        // Compared as a whole list, so this also checks that exactly one play was sent.
        EXPECT_EQ(streams, std::vector<int>{c.stream ? 1 : 0});
        controller.Kill();
        mContext.UpdateSchedulers();
        mContext.Clear();
    }
}

// The whole road: a sound marked to stream is opened by the audio thread as a stream.
TEST_F(SoundSystemFrameTest, ASoundDataSoundMarkedToStreamPlaysAsAStream) {
    SoundSystem& sound = *GetSoundSystem();
    mControllers.push_back(std::make_unique<PlaybackController>());
    PlaybackController& controller = *mControllers.back();
    controller.mFlags |= PlaybackController::eFlagLooping;
    controller.Play();
    SoundPlayRecord play = Bell(controller);
    play.mhSoundDataProps = Settings("stream", true);
    const int32_t id = sound.GetContext().CreateOneShotScheduler(play);
    sound.Update();
    // As in FramesUntil, a first empty rendezvous lets the thread work through the frame's
    // messages, so that the cache entry exists when the second one looks for it.
    sound.SynchronizeAudioThread(nullptr);
    bool found = false, streamed = false;
    sound.SynchronizeAudioThread([&](SoundSystemInternal::AudioThread::AudioContext& context) {
        const auto* entry = context.mpCache ? context.mpCache->FindEntry({Symbol("bell.ogg"), Symbol(), false}) : nullptr;
        found = entry != nullptr;
        // The flag is copied out inside the callback: the cache belongs to the audio thread, and
        // its entry must not be used once the rendezvous is over.
        if (entry) streamed = entry->mbStream;
    });
    EXPECT_TRUE(found);
    EXPECT_TRUE(streamed);
    sound.StopSound(id);
    EXPECT_EQ(FramesUntil(0, 20), 0u);
}

// On low-level buses each user-control bus takes the player's volume times its audio mix times the scene's level,
// a change posted once; "Mute Voices" mutes the voice bus. The scene levels without a scene are the last set.
TEST_F(SoundSystemFrameTest, ThePlayersVolumesAndTheSceneLevelsReachTheUserControlBuses) {
    SoundSystem& sound = *GetSoundSystem();
    // The volumes are read from low-level buses below, so the test first makes sure that neither
    // master banks nor a holder file supplied the buses.
    ASSERT_FALSE(sound.HasMasterBanks());
    ASSERT_FALSE(sound.AreBusesFromHolderFile());
    auto* prefs = static_cast<PropertySet*>(TypeDescriptionOf<PropertySet>()->New());
    const struct {
        const char* key;
        float value;
    } keys[] = {{"Volume Master", 0.5f}, {"Audio Mix Master", 0.8f}, {"Volume Music", 0.5f},
                {"Audio Mix Music", 0.5f}, {"Volume Voice", 0.25f}, {"Volume Ambient", 0.75f},
                {"Audio Mix Sound", 0.5f}, {"Volume Sound", 0.9f}};
    for (const auto& k : keys) prefs->SetKeyValue(Symbol(k.key), k.value, true);
    prefs->SetKeyValue(Symbol("Mute Voices"), true, true);
    // The preferences, the master level and the scene volumes are global. They are copied here and
    // written back at the end, so that later tests see what was there before.
    const Handle<PropertySet> previous = EnginePreferences();
    EnginePreferences() = Handle<PropertySet>(
        HandleObjectInfoTable::CreateForObject(prefs, TypeDescriptionOf<PropertySet>(), true, Symbol("volumes.prop")));
    const float master = SceneAudioState::sMasterLevel;
    float levels[SceneAudioState::eVolumeCount];
    std::copy(std::begin(SceneAudioState::sVolumes), std::end(SceneAudioState::sVolumes), levels);
    SceneAudioState::sMasterLevel = 0.5f;
    SceneAudioState::sVolumes[SceneAudioState::eMusic] = 0.5f;
    SceneAudioState::sVolumes[SceneAudioState::eVoice] = 1.0f;
    SceneAudioState::sVolumes[SceneAudioState::eAmbient] = 0.4f;
    SceneAudioState::sVolumes[SceneAudioState::eSFX] = 1.0f;

    // Used here for its side effect: one update, handed over and handled, with no sound playing.
    // That is enough for the volumes to reach the buses.
    FramesUntil(0, 1);
    float volumes[5] = {};
    bool present[5] = {};
    bool voiceMuted = false;
    sound.SynchronizeAudioThread([&](SoundSystemInternal::AudioThread::AudioContext& context) {
        for (int32_t slot = 0; slot < 5; ++slot) {
            // A slot may hold no bus, or one of another type, and the player group may be missing.
            // Each is recorded as absent, so the check below fails with the slot's number and no
            // null pointer is followed.
            auto* bus = dynamic_cast<SoundSystemInternal::AudioThread::LowLevelBus*>(context.mBuses.GetUserBus(slot));
            present[slot] = bus && bus->GetPlayerGroup();
            if (present[slot]) volumes[slot] = bus->GetPlayerGroup()->GetVolume();
        }
        if (auto* voice = context.mBuses.GetUserBus(2)) voiceMuted = voice->mbMutedByPlayer;
    });
    // master 0.8 x 0.5 x 0.5; music 0.5 x 0.5 x 0.5; voice 0.25; ambient 0.75 x 0.4; sfx 0.5 x 0.9.
    const float expected[5] = {0.2f, 0.125f, 0.25f, 0.3f, 0.45f};
    for (int32_t slot = 0; slot < 5; ++slot) {
        ASSERT_TRUE(present[slot]) << slot;
        EXPECT_FLOAT_EQ(volumes[slot], expected[slot]) << slot;
    }
    EXPECT_TRUE(voiceMuted);

    EnginePreferences() = previous;
    SceneAudioState::sMasterLevel = master;
    std::copy(std::begin(levels), std::end(levels), SceneAudioState::sVolumes);
}

// A handle made from the name alone (as a stored chore holds one) loads the event or snapshot data of that GUID,
// made in memory and attached to its record; the event's duration is asked of the sound system (0 without
// one), a snapshot's is half a second, and operation 30 answers 0.
TEST_F(SoundPlayTest, EventDataNamedByAHandleLoadsFromTheNameAlone) {
    // Generic in the handle, so that event and snapshot data go through the same checks. GetObject
    // is what brings the data into being here, as nothing has registered these names before.
    const auto check = [](auto handle, const char* guid, float duration) {
        SCOPED_TRACE(guid);
        auto* data = handle.GetObject();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->mEventGuid, Symbol(guid));
        EXPECT_EQ(data->mSecondName, Symbol(guid));
        // The object points back to the record that the handle uses, so the data and the handle
        // agree on one record.
        EXPECT_EQ(data->mpHandleObjectInfo, handle.GetHandleObjectInfo());
        MetaClassDescription* type = handle.GetTypeDescription();
        // Starts at -1, which neither operation is expected to answer, so an operation that
        // reports success without writing a value is caught. It is set again before the second
        // operation for the same reason.
        float value = -1.0f;
        EXPECT_EQ(MetaPerformOperation(data, type, nullptr, MetaOperation_QueryDuration, &value), eMetaOp_Succeed);
        EXPECT_FLOAT_EQ(value, duration);
        value = -1.0f;
        EXPECT_EQ(MetaPerformOperation(data, type, nullptr, 30, &value), eMetaOp_Succeed);
        EXPECT_FLOAT_EQ(value, 0.0f);
    };
    check(Handle<SoundEventData>(Symbol("{e7}")), "{e7}", 0.0f);
    check(Handle<SoundEventSnapshotData>(Symbol("{s9}")), "{s9}", 0.5f);
    // The one record for the GUID, whichever way it was asked for.
    EXPECT_EQ(SoundEventData::HandleForEvent(Symbol("{e7}")).GetObject(), Handle<SoundEventData>(Symbol("{e7}")).GetObject());
}
