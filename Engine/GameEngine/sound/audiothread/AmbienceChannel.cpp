#include "GameEngine/sound/audiothread/AmbienceChannel.h"

#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

namespace SoundSystemInternal::AudioThread {

namespace {

constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;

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

void AmbienceChannel::Stop(bool immediate) {
    ForEachChild([immediate](Channel& child) { child.Stop(immediate); });
}

Ptr<Channel> AmbienceChannel::Clone(int32_t internalId) {
    return new AmbienceChannel(mpContext, internalId, mRecord, mpDefinition, mEventKey);
}

bool AmbienceChannel::Start(float) {
    mEntries.clear();
    if (!mpDefinition) return true;
    mEntries.reserve(size_t(mpDefinition->mEvents.GetSize()));
    for (const SoundAmbience::EventContext& context : mpDefinition->mEvents) {
        Entry entry;
        entry.mpContext = &context;
        mEntries.push_back(entry);
    }
    return true;
}

void AmbienceChannel::ReleaseVoice() {
    ForEachChild([](Channel& child) { child.Stop(false); });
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

inline float AmbienceChannel::Draw(const TRange<float>& range) {
    return range.min + float(mpContext->mRandom.Next()) * kTwoToMinus32 * (range.max - range.min);
}

Channel* AmbienceChannel::FindChild(Entry& entry) {
    Channel* child = entry.mChildId >= 0 ? entry.mpChild.Get() : nullptr;
    if (!child) return nullptr;
    if (child->GetKind() != eEvent) {
        child->Stop(false);
        return nullptr;
    }
    return child->IsActive() ? child : nullptr;
}

const std::vector<AmbienceChannel::ParameterRange>& AmbienceChannel::ParametersOf(Entry& entry) {
    const uint32_t generation = mpContext->mGuidTables.GetGeneration();
    if (entry.mParametersGeneration == generation) return entry.mParameters;
    entry.mParameters.clear();
    entry.mParametersGeneration = generation;
    entry.mbEventKnown = false;
    const AudioGuid* guid = mpContext->FindEventGuid(entry.mpContext->mEventname.mEventGuid);
    if (!guid || !mpContext->mpEvents) return entry.mParameters;
    AudioEventDescription description = mpContext->mpEvents->GetEventByID(*guid);
    if (!description.IsValid()) return entry.mParameters;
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
    return entry.mParameters;
}

void AmbienceChannel::RandomizeParameters(Entry& entry, Channel& child) {
    for (const ParameterRange& parameter : ParametersOf(entry)) child.SetParameter(parameter.mName, Draw(parameter.mRange));
}

void AmbienceChannel::Roll(Entry& entry) {
    const SoundAmbience::EventContext& context = *entry.mpContext;
    Channel* child = FindChild(entry);
    const float draw = float(mpContext->mRandom.Next()) * kTwoToMinus32 * 100.0f;
    if (!(context.mPlayChance >= draw)) {
        if (child) child->Stop(false);
        entry.mChildId = -1;
        entry.mpChild = nullptr;
        entry.mTimer = Draw(context.mSilentTimeRange);
        return;
    }
    entry.mLevel = Draw(context.mVolumeRangedB);
    if (child) {
        entry.mFadeId = child->AddFade(entry.mFadeId, entry.mLevel, Draw(context.mVolumeFadeTimeRange));
    } else if (mbStopRequested) {
        entry.mTimer = Draw(context.mPlayTimeRange);
        return;
    } else {
        Ptr<Channel> made;
        ParametersOf(entry); // finds the event's GUID once per generation of the tables
        if (entry.mbEventKnown && mpContext->mbBanksLoaded) {
            SoundChannelRecord record = mRecord;
            record.mChannelId = -1;
            record.mbReportPlayed = 0; // nothing of a child goes to the main thread
            made = new EventChannel(mpContext, mpContext->NextChannelId(), record, context.mEventname.mEventGuid,
                                    entry.mGuid);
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
        if (made) {
            entry.mChildId = made->GetInternalId();
            entry.mpChild = made.Get();
            mpContext->RegisterChannel(made, made->GetInternalId(), -1);
            if (made->GetKind() == eEvent) {
                child = made.Get();
                entry.mFadeId = child->AddFade(-1, entry.mLevel, 0.0f);
            }
        }
    }
    if (child) RandomizeParameters(entry, *child);
    entry.mTimer = Draw(context.mPlayTimeRange);
}

void AmbienceChannel::Update(float dt) {
    if (mRecord.mbPaused) return;
    for (Entry& entry : mEntries) {
        entry.mTimer -= dt;
        if (entry.mTimer > 0.0f) continue;
        Roll(entry);
    }
}

} // namespace SoundSystemInternal::AudioThread
