#include "GameEngine/sound/audiothread/AmbienceChannel.h"

#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include <algorithm>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SoundSystemInternal::AudioThread {

namespace {

constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;
constexpr size_t kTimerLanes = 4;
constexpr size_t kTimersPerPass = 32; // one bit each in a word

// Runs four timers down by dt and answers which of them ran out (not above 0), one bit each.
inline unsigned RunDown4(float* timers, float dt) {
#if defined(__SSE2__)
    const __m128 left = _mm_sub_ps(_mm_loadu_ps(timers), _mm_set1_ps(dt));
    _mm_storeu_ps(timers, left);
    // cmpgt is false for NaN, so a timer gone bad rolls as one run out would.
    return unsigned(_mm_movemask_ps(_mm_cmpgt_ps(left, _mm_setzero_ps()))) ^ 0xFu;
#else
    unsigned out = 0;
    for (size_t i = 0; i < kTimerLanes; ++i) {
        timers[i] -= dt;
        out |= unsigned(!(timers[i] > 0.0f)) << i;
    }
    return out;
#endif
}

// Runs a pass of count timers down (a multiple of four, at most 32) and answers which ran out, one bit each.
inline uint32_t RunDownPass(float* timers, size_t count, float dt) {
    uint32_t out = 0;
#pragma GCC unroll 8
    for (size_t lane = 0; lane < count; lane += kTimerLanes) out |= RunDown4(timers + lane, dt) << lane;
    return out;
}

SoundChannelRecord LoopedRecord(SoundChannelRecord record) {
    // Looped: a temporary shutdown suspends the ambience instead of ending it.
    record.SetLooped(true);
    return record;
}

} // namespace

AmbienceChannel::AmbienceChannel(AudioContext* context, int32_t internalId, const SoundChannelRecord& record,
                                 SoundAmbience::AmbienceDefinition* definition, const Symbol& resource)
    : Channel(context, internalId, eAmbience, LoopedRecord(record), resource), mpDefinition(definition) {
    if (mpDefinition) mpDefinition->mRefCount.fetch_add(1, std::memory_order_relaxed);
}

AmbienceChannel::~AmbienceChannel() {
    // The children are not reached from here: the last reference goes while the context's channel table is
    // being erased or cleared. A channel that ends stops them through ReleaseVoice; at tear-down all go anyway.
    mEntries.clear();
    if (mpDefinition && mpDefinition->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        MainThread::Context::ReleaseAmbienceCopy(mpDefinition);
}

template <class F>
void AmbienceChannel::ForEachChild(F&& f) {
    if (!mpContext) return;
    for (Entry& entry : mEntries)
        if (entry.mChildId >= 0)
            if (Channel* child = entry.mpChild.Get(); child && !child->IsDone()) f(*child);
}

namespace {

// As a stop request from the main thread does: a child that has not started yet (made this frame) then never
// starts, instead of playing on with nobody left to stop it.
void StopChild(Channel& child, bool immediate) {
    child.RequestStop();
    child.Stop(immediate);
}

} // namespace

void AmbienceChannel::Stop(bool immediate) {
    ForEachChild([immediate](Channel& child) { StopChild(child, immediate); });
}

Ptr<Channel> AmbienceChannel::Clone(int32_t internalId) {
    return new AmbienceChannel(mpContext, internalId, mRecord, mpDefinition, mEventKey);
}

bool AmbienceChannel::Start(float) {
    mEntries.clear();
    mTimers.clear();
    if (!mpDefinition) return true;
    mEntries.reserve(size_t(mpDefinition->mEvents.GetSize()));
    for (const SoundAmbience::EventContext& context : mpDefinition->mEvents) {
        Entry entry;
        entry.mpContext = &context;
        mEntries.push_back(entry);
    }
    const size_t lanes = (mEntries.size() + kTimerLanes - 1) / kTimerLanes * kTimerLanes;
    mTimers.assign(mEntries.size(), 0.0f);
    mTimers.resize(lanes, std::numeric_limits<float>::infinity());
    return true;
}

void AmbienceChannel::ReleaseVoice() {
    ForEachChild([](Channel& child) { StopChild(child, false); });
}

void AmbienceChannel::ApplyVolume(float gain) {
    ForEachChild([gain](Channel& child) { child.SetVolume(gain); });
}

void AmbienceChannel::ApplyPaused(bool paused) {
    ForEachChild([paused](Channel& child) { child.SetPaused(paused); });
}

bool AmbienceChannel::IsPlaying() {
    if (mState != eStopping && mState != eDone) return true;
    bool audible = false;
    ForEachChild([&audible](Channel& child) { audible = audible || child.IsAudible(); });
    return audible;
}

namespace {

inline float Draw(Random& random, const TRange<float>& range) {
    return range.min + float(random.Next()) * kTwoToMinus32 * (range.max - range.min);
}

} // namespace

Channel* AmbienceChannel::FindChild(Entry& entry) {
    Channel* child = entry.mChildId >= 0 ? entry.mpChild.Get() : nullptr;
    if (!child) return nullptr;
    if (child->GetKind() != eEvent) {
        StopChild(*child, false);
        return nullptr;
    }
    return child->IsActive() ? child : nullptr;
}

inline const std::vector<AmbienceChannel::ParameterRange>& AmbienceChannel::ParametersOf(Entry& entry) {
    if (entry.mParametersGeneration == mpContext->mGuidTables.GetGeneration()) return entry.mParameters;
    ReadParameters(entry);
    return entry.mParameters;
}

void AmbienceChannel::ReadParameters(Entry& entry) {
    entry.mParameters.clear();
    entry.mParametersGeneration = mpContext->mGuidTables.GetGeneration();
    entry.mbEventKnown = false;
    const AudioGuid* guid = mpContext->FindEventGuid(entry.mpContext->mEventname.mEventGuid);
    if (!guid || !mpContext->mpEvents) return;
    AudioEventDescription description = mpContext->mpEvents->GetEventByID(*guid);
    if (!description.IsValid()) return;
    entry.mGuid = *guid;
    entry.mbEventKnown = true;
    const AudioFlatEvent& event = *description.GetData();
    const AudioBankTables& tables = *description.GetTables();
    for (uint32_t i = 0; i < event.mParameters.mCount; ++i) {
        const AudioFlatParameter& parameter = tables.Parameter(event, i);
        const Symbol name(std::string(tables.Text(parameter.mName)).c_str());
        if (!parameter.mbGameControlled || IsReservedEventParameterName(name)) continue;
        entry.mParameters.push_back({name, {parameter.mMin, parameter.mMax}});
    }
}

inline void AmbienceChannel::RandomizeParameters(Entry& entry, Channel& child, Random& random) {
    for (const ParameterRange& parameter : ParametersOf(entry))
        child.SetParameter(parameter.mName, Draw(random, parameter.mRange));
}

[[gnu::always_inline]] inline void AmbienceChannel::Roll(size_t index, Random& random) {
    Entry& entry = mEntries[index];
    float& timer = mTimers[index];
    const SoundAmbience::EventContext& context = *entry.mpContext;
    Channel* child = FindChild(entry);
    const float draw = float(random.Next()) * kTwoToMinus32 * 100.0f;
    if (!(context.mPlayChance >= draw)) {
        if (child) StopChild(*child, false);
        entry.mChildId = -1;
        entry.mpChild = nullptr;
        timer = Draw(random, context.mSilentTimeRange);
        return;
    }
    entry.mLevel = Draw(random, context.mVolumeRangedB);
    if (child) {
        entry.mFadeId = child->AddFade(entry.mFadeId, entry.mLevel, Draw(random, context.mVolumeFadeTimeRange));
    } else if (mbStopRequested) {
        timer = Draw(random, context.mPlayTimeRange);
        return;
    } else {
        Ptr<Channel> made;
        ParametersOf(entry); // finds the event's GUID once per generation of the tables
        if (entry.mbEventKnown && mpContext->mbBanksLoaded) {
            made = new EventChannel(mpContext, mpContext->NextChannelId(), mRecord, context.mEventname.mEventGuid,
                                    entry.mGuid);
            made->HideFromMainThread();
        } else {
            // Made as any event request is, to fail on its own.
            SoundPayload::PlaySoundEventData play;
            play.mChannelId = -1;
            play.mEventSource = 0;
            play.mEventKey = context.mEventname.mEventGuid;
            play.mRecord = mRecord;
            play.mRecord.mChannelId = -1;
            play.mRecord.mbReportPlayed = 0;
            made = mpContext->CreateEventChannel(play);
        }
        if (Channel* const channel = made.Get()) {
            entry.mChildId = channel->GetInternalId();
            entry.mpChild = channel;
            // The table takes the reference: the child lives on there.
            mpContext->RegisterChannel(std::move(made), entry.mChildId, -1);
            if (channel->GetKind() == eEvent) {
                child = channel;
                entry.mFadeId = child->AddFade(-1, entry.mLevel, 0.0f);
            }
        }
    }
    if (child) RandomizeParameters(entry, *child, random);
    timer = Draw(random, context.mPlayTimeRange);
}

void AmbienceChannel::RollFrom(size_t base, uint32_t out, float dt) {
    // The rolls draw from a copy of the context's generator, put back once at the end: the copy's words stay in
    // registers. Drawn in place, every draw read back the words the one before had just stored, which the
    // processor could not hand on from that store (the compiler merges the four into one wide store): that
    // wait cost more than the rest of a roll. Nothing a roll calls draws from the context's generator.
    Random random = mpContext->mRandom;
    float* const timers = mTimers.data();
    const size_t lanes = mTimers.size();
    for (;;) {
        for (; out; out &= out - 1) {
            const size_t index = base + size_t(std::countr_zero(out));
            // The padding never runs out, unless dt is not a number; it comes after the last entry.
            if (index >= mEntries.size()) break;
            Roll(index, random);
        }
        base += kTimersPerPass;
        if (base >= lanes) break;
        out = RunDownPass(timers + base, std::min(lanes - base, kTimersPerPass), dt);
    }
    mpContext->mRandom = random;
}

void AmbienceChannel::Update(float dt) {
    if (mRecord.mbPaused) return;
    // Most updates roll nothing: every timer runs down, and only those that ran out are visited, in order.
    // A roll touches no other entry's timer, so running a pass of them down first changes nothing. The first
    // pass with a timer run out hands the rest of the update to RollFrom, so that the common update makes no
    // call and takes no stack frame.
    float* const timers = mTimers.data();
    const size_t lanes = mTimers.size();
    for (size_t base = 0; base < lanes; base += kTimersPerPass) {
        const uint32_t out = RunDownPass(timers + base, std::min(lanes - base, kTimersPerPass), dt);
        if (out) [[unlikely]]
            return RollFrom(base, out, dt);
    }
}

} // namespace SoundSystemInternal::AudioThread
