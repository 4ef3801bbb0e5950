// The audio context's channels: play messages, channel tables, the channel messages, length queries and buses.
#include "GameEngine/core/Console.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/AmbienceChannel.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/audiothread/EventDialogChannel.h"
#include "GameEngine/sound/audiothread/LowLevelChannel.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SoundSystemInternal::AudioThread {

namespace {

// A volume this close to zero, on either side, counts as silence when OnChangeChannelParameter
// decides whether to ignore a fade-out near a sound's end.
constexpr float kVolumeEpsilon = 0.000001f;

// Handlers are plain functions, so the context reaches them as an untyped owner pointer. The cast
// is unchecked: the handler maps must be run with an AudioContext as owner.
AudioContext& Context(void* owner) { return *static_cast<AudioContext*>(owner); }

// Gives the handler a payload struct by value, so it works on its own copy. T has to be the
// payload type that belongs to the message kind the handler is registered for; nothing here checks
// that.
template <class T>
T Read(const uint8_t* payload, uint32_t size) {
    return ReadSoundPayload<T>(payload, size);
}

// Goes by the channel's own kind tag before the static cast. Null passes through as null, so a
// FindChannel result can be handed in directly, and a request only low-level channels understand
// is dropped for the other kinds.
LowLevelChannel* AsLowLevel(Channel* channel) {
    return channel && channel->GetKind() == Channel::eLowLevel ? static_cast<LowLevelChannel*>(channel) : nullptr;
}

// Little of the sound is left: cutting or silencing it now would be heard as a click, not as an end.
bool IsNearItsEnd(Channel& channel) {
    // The record's resume threshold is the number of seconds that counts as "little left". With a
    // threshold of 0.5, length 10 and position 9.7, about 0.3 s remain and the answer is true; at
    // position 9.0 it is false. A looping channel has no end to be near.
    return !channel.IsLooping() && channel.GetRecord().mResumeThreshold > channel.GetLength() - channel.GetPosition();
}

void OnPlaySoundData(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Context(owner);
    auto message = Read<SoundPayload::PlaySoundData>(payload, size);
    // Two ids are in play: the internal id drawn here keys the channel table, while the record's
    // mChannelId is the requester's own number, by which later messages find the channel.
    const int32_t id = context.NextChannelId();
    Ptr<Channel> channel = new LowLevelChannel(&context, id, message.mRecord, message.mResource, message.mLocation,
                                               message.mbVoice != 0, message.mbStream != 0);
    context.RegisterChannel(std::move(channel), id, message.mRecord.mChannelId);
}

// Events and ambiences need the event system, which the low-level mode does not have: the main thread is told
// at once that the channel is gone, and the ambience copy it handed over is let go.
void ReportNotPlayed(AudioContext& context, int32_t channelId) {
    SoundPayload::ChannelStopped stopped;
    stopped.mChannelId = channelId;
    context.PostNotification(SoundMessageKinds::Get().ChannelStopped, &stopped, sizeof(stopped));
}

void OnPlaySoundEventData(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Context(owner);
    auto message = Read<SoundPayload::PlaySoundEventData>(payload, size);
    Ptr<Channel> channel = context.CreateEventChannel(message);
    if (!channel) {
        ReportNotPlayed(context, message.mChannelId);
        return;
    }
    // The id is read before the call because the same call moves the channel away, and C++ does
    // not fix the order in which arguments are evaluated.
    const int32_t id = channel->GetInternalId();
    context.RegisterChannel(std::move(channel), id, message.mChannelId);
}

void OnPlayAmbience(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Context(owner);
    auto message = Read<SoundPayload::PlayAmbience>(payload, size);
    Ptr<Channel> channel = context.CreateAmbienceChannel(message);
    if (!channel) {
        // No channel has taken the definition on this path, so the copy that travelled in the
        // message has to be released here before the failure is reported.
        MainThread::Context::ReleaseAmbienceCopy(message.mpDefinition);
        ReportNotPlayed(context, message.mChannelId);
        return;
    }
    const int32_t id = channel->GetInternalId();
    context.RegisterChannel(std::move(channel), id, message.mChannelId);
}

void OnStopChannel(void* owner, const uint8_t* payload, uint32_t size) {
    Channel* channel = Context(owner).FindChannel(Read<SoundPayload::ChannelId>(payload, size).mChannelId);
    if (!channel) return;
    // The request is recorded first, whether or not the channel can be heard yet. An inaudible
    // channel needs no more than that. An audible one is stopped non-immediately, unless it is
    // close to its end and need not hold its position; then it is left to run out.
    channel->RequestStop();
    if (!channel->IsAudible()) return; // the state machine ends it
    if (channel->ShouldHoldPosition() || !IsNearItsEnd(*channel)) channel->Stop(false);
}

void OnPauseChannel(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChannelFlag>(payload, size);
    if (Channel* channel = Context(owner).FindChannel(message.mChannelId)) channel->SetPaused(message.mValue != 0);
}

void OnSetChannelLooped(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChannelFlag>(payload, size);
    if (LowLevelChannel* channel = AsLowLevel(Context(owner).FindChannel(message.mChannelId)))
        channel->SetLooped(message.mValue != 0);
}

void OnChangeChannelEffectEnabled(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChangeChannelEffectEnabled>(payload, size);
    if (LowLevelChannel* channel = AsLowLevel(Context(owner).FindChannel(message.mChannelId)))
        channel->SetEffectEnabled(message.mEffect, message.mbEnabled != 0);
}

void OnChangeChannelParameter(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChangeChannelParameter>(payload, size);
    Channel* channel = Context(owner).FindChannel(message.mChannelId);
    if (!channel) return;
    const float value = message.mValue;
    // Time position, volume and resume threshold apply to every kind of channel and return from
    // this first switch. Other numbers fall through to the second switch, which needs a low-level
    // channel; a number neither switch knows changes nothing.
    switch (message.mParameter) {
    case 1: channel->SetTimePosition(value); return;
    case 2:
        // Silencing a sound that is about to end is ignored and it keeps its present volume. Any
        // audible volume still goes through, and so does silence while enough of the sound is
        // left.
        if (std::fabs(value) <= kVolumeEpsilon && IsNearItsEnd(*channel)) return;
        channel->SetVolume(value);
        return;
    case 4: channel->SetResumeThreshold(value); return;
    default: break;
    }
    LowLevelChannel* low = AsLowLevel(channel);
    if (!low) return;
    switch (message.mParameter) {
    case 3: low->SetPitch(value); break;
    case 5: low->SetPan(value); break;
    case 6: low->SetSurroundDirection(value); break;
    case 7: low->SetSurroundExtent(value); break;
    case 8: low->SetLfeLevel(value); break;
    case 9: low->SetReverbWet(value); break;
    case 10: low->SetMinDistance(value); break;
    case 11: low->SetMaxDistance(value); break;
    case 12: low->SetLowPassCutoff(value); break;
    case 13: low->SetHighPassCutoff(value); break;
    case 14: low->SetSnapshotIntensity(value); break;
    default: break;
    }
}

void OnChangeChannelEventParameter(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChangeChannelEventParameter>(payload, size);
    if (Channel* channel = Context(owner).FindChannel(message.mChannelId))
        channel->SetParameter(message.mName, message.mValue);
}

void OnChangeChannel3dPostion(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChangeChannel3dPostion>(payload, size);
    if (Channel* channel = Context(owner).FindChannel(message.mChannelId))
        channel->Reposition({message.mPosition[0], message.mPosition[1], message.mPosition[2]});
}

void OnChangeChannelBus(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChangeChannelBus>(payload, size);
    if (LowLevelChannel* channel = AsLowLevel(Context(owner).FindChannel(message.mChannelId)))
        channel->ChangeBus(message.mBus);
}

void OnChangeChannelSnapshot(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChangeChannelSnapshot>(payload, size);
    // The message's own reference becomes this one, so that a block no channel takes is freed here.
    const Ptr<BusSnapshotBlock> block(message.mpBlock);
    // The message's count is dropped only after the Ptr has taken its own. If the message held the
    // last one, the count goes 1, 2, 1; the other order would touch zero and free the block before
    // the channel could take it.
    if (message.mpBlock) BusSnapshotBlock::RefCountHook(message.mpBlock, -1);
    if (LowLevelChannel* channel = AsLowLevel(Context(owner).FindChannel(message.mChannelId)))
        channel->SetSnapshot(block, message.mIntensity);
}

void OnChannelTimelinePosition(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::ChannelTimelinePosition>(payload, size);
    Channel* channel = Context(owner).FindChannel(message.mChannelId);
    float seconds = channel ? channel->GetPosition() : 0.0f;
    // An unknown or already finished channel still gets an answer, 0 seconds, so that whoever
    // holds the reply is not left without one.
    if (message.mpReply) message.mpReply->Answer(&seconds, sizeof(seconds));
}

void OnSoundLength(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::SoundLength>(payload, size);
    // A query is open as long as it has a reply object or its asynchronous flag is set. This kind
    // carries the reply and leaves the flag false; OnQueryAsyncSoundDataLength does the opposite
    // and gets its answer as a notification.
    AudioContext::SoundLengthQuery query{message.mResource, message.mLocation, message.mpReply, false};
    Context(owner).QueueLengthQuery(query, message.mbStream != 0);
}

void OnQueryAsyncSoundDataLength(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::QueryAsyncSoundDataLength>(payload, size);
    AudioContext::SoundLengthQuery query{message.mResource, message.mLocation, nullptr, true};
    Context(owner).QueueLengthQuery(query, message.mbStream != 0);
}

void OnQueueSoundEventDataForPreload(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::QueueSoundEventDataForPreload>(payload, size);
    // The cache exists only while there is an audio layer; without it preload and unload requests
    // are dropped, not kept for later.
    if (SampleDataCache* cache = Context(owner).mpCache.get()) cache->QueueEventSampleDataPreload(message.mEvent, message.mDelay);
}

void OnQueueSoundDataForPreload(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::QueueSoundDataForPreload>(payload, size);
    if (SampleDataCache* cache = Context(owner).mpCache.get())
        cache->QueueSoundDataPreload(message.mResource, message.mLocation, message.mDelay);
}

void OnPreloadSoundData(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::PreloadSoundData>(payload, size);
    if (SampleDataCache* cache = Context(owner).mpCache.get())
        cache->LoadSoundData({message.mResource, message.mLocation, false}, message.mMode, false);
}

void OnUnloadSoundData(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::UnloadSoundData>(payload, size);
    if (SampleDataCache* cache = Context(owner).mpCache.get())
        cache->ReleaseSoundData({message.mResource, message.mLocation, false}, false);
}

void OnAdjustUserControlVolume(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Context(owner);
    auto message = Read<SoundPayload::AdjustUserControlVolume>(payload, size);
    context.mBuses.AdjustUserControlVolume(message.mSlot, message.mVolume, context.mbBanksLoaded);
}

void OnOverrideMuteUserControlBus(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Read<SoundPayload::OverrideMuteUserControlBus>(payload, size);
    Context(owner).mBuses.OverrideMute(message.mSlot, message.mbMute != 0);
}

void OnChangeBusParameter(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Context(owner);
    auto message = Read<SoundPayload::ChangeBusParameter>(payload, size);
    context.mBuses.ChangeBusParameter(message.mBus, message.mParameter, message.mValue, context.mbBanksLoaded);
}

void OnUpdateListener(void* owner, const uint8_t* payload, uint32_t size) {
    Context(owner).UpdateListener(Read<SoundPayload::UpdateListener>(payload, size));
}

void OnChangeReverb(void* owner, const uint8_t* payload, uint32_t size) {
    Context(owner).ChangeReverb(Read<SoundPayload::ChangeReverb>(payload, size).mDefinition);
}

} // namespace

// Setting the blend back to 0 is what starts BlendReverb working again, since it returns at once
// when the blend has reached 1. A change that arrives in the middle of a blend restarts the count
// towards the new target.
void AudioContext::ChangeReverb(const SoundReverbDefinition& target) {
    mReverbTarget = target;
    mReverbBlend = 0.0f;
}

void AudioContext::BlendReverb() {
    if (mReverbBlend >= 1.0f) return;
    const double now = Now();
    const double elapsed = now - mLastReverbBlendTime;
    // Written as a negated comparison so that a zero, negative or NaN step is turned away alike.
    // The last blend time is not moved on this path, so steps too small to use add up until they
    // count.
    if (!(elapsed > 1e-6)) return;
    mLastReverbBlendTime = now;
    // A long pause counts as one short step: the blend is heard, not skipped.
    const float dt = std::clamp(float(elapsed), 1e-6f, 0.05f);
    // A full blend takes half a second: a step of 0.02 s adds 0.04, so 25 such steps reach 1. A
    // step cut to the 0.05 s limit adds 0.1, so even with long frames the change spreads over
    // about ten updates.
    mReverbBlend += 2.0f * dt;
    mReverbCurrent = SoundReverbDefinition::Blend(mReverbFrom, mReverbTarget, mReverbBlend);
    // The blend has already moved on and mReverbCurrent is up to date even when there is no mixer
    // to receive it.
    if (!mpAudio) return;
    // The mixer takes the environment in its own terms: levels in millibels.
    const SoundReverbDefinition& d = mReverbCurrent;
    AudioReverbProperties reverb;
    reverb.mbEnabled = d.mbEnabled;
    // Levels are multiplied by 100, so -10 becomes -1000. Times, ratios, the reference frequency,
    // diffusion and density are passed on unscaled; a new field needs the right choice between the
    // two.
    reverb.mRoomEffectLevel = d.mfRoomEffectLevel * 100.0f;
    reverb.mRoomEffectLevelHighFreq = d.mfRoomEffectLevelHighFrequency * 100.0f;
    reverb.mRoomEffectLevelLowFreq = d.mfRoomEffectLevelLowFrequency * 100.0f;
    reverb.mDecayTime = d.mfDecayTime;
    reverb.mDecayHighFreqRatio = d.mfDecayHighFrequencyRatio;
    reverb.mReflectionsLevel = d.mfReflections * 100.0f;
    reverb.mReflectionsDelay = d.mfReflectionsDelay;
    reverb.mReverbLevel = d.mfReverb * 100.0f;
    reverb.mReverbDelay = d.mfReverbDelay;
    reverb.mHighFreqReference = d.mfHighFrequencyReference;
    reverb.mDiffusion = d.mfDiffusion;
    reverb.mDensity = d.mfDensity;
    mpAudio->SetReverb(reverb);
}

// Keeps the direction from the listener to the source but makes the distance that from the player
// origin, so loudness follows the player while panning follows the listener. With the listener at
// 0, the player at 8 and the source at 10 on one axis, the distance is 2 and the result is 2.
// Without a player origin in use, or when told to ignore it, the point comes back unchanged.
AudioVector AudioContext::ToListenerSpace(const AudioVector& p, bool ignorePlayerOrigin) const {
    if (!mbUsePlayerOrigin || ignorePlayerOrigin) return p;
    const float ox = p.x - mPlayerOrigin.x, oy = p.y - mPlayerOrigin.y, oz = p.z - mPlayerOrigin.z;
    const float distance = std::sqrt(ox * ox + oy * oy + oz * oz);
    const AudioVector& l = mListenerPosition;
    const float vx = p.x - l.x, vy = p.y - l.y, vz = p.z - l.z;
    const float squared = vx * vx + vy * vy + vz * vz;
    // A source on the listener has no direction: its offset is scaled as it is.
    const float scale = (squared >= 1e-20f ? 1.0f / std::sqrt(squared) : 1.0f) * distance;
    return {l.x + vx * scale, l.y + vy * scale, l.z + vz * scale};
}

void AudioContext::UpdateListener(const SoundPayload::UpdateListener& listener) {
    // The listener position, the origin flag and the player origin are all stored before any
    // channel is placed again, because ToListenerSpace works from these members and would
    // otherwise mix old and new values.
    mListenerPosition = {listener.mListenerPosition[0], listener.mListenerPosition[1], listener.mListenerPosition[2]};
    mListenerOrientation = {listener.mListenerOrientation[0], listener.mListenerOrientation[1],
                            listener.mListenerOrientation[2], listener.mListenerOrientation[3]};
    mbUsePlayerOrigin = listener.mbUsePlayerOrigin != 0;
    mPlayerOrigin = {listener.mPlayerOrigin[0], listener.mPlayerOrigin[1], listener.mPlayerOrigin[2]};
    if (mpAudio) mpAudio->SetListener(mListenerPosition, mListenerOrientation);
    // Every channel is placed again from its world position, seen from the new listener.
    for (auto* table : {&mChannels, &mChannelsAddedDuringUpdate}) {
        // Both tables are walked, so a channel waiting in the side table for the end of an update
        // is placed as well.
        for (auto& [internalId, channel] : *table) {
            const float* at = channel->GetRecord().mPosition;
            channel->Reposition({at[0], at[1], at[2]});
        }
    }
}

// Converts the whole milliseconds reported by the audio layer: 2500 becomes 2.5 seconds.
float SoundLengthSeconds(uint32_t milliseconds) { return float(milliseconds) * 0.001f; }

// Ties each message kind to its handler. The two requests that carry a reply object, timeline
// position and sound length, go to the immediate handlers; all others go to the frame handlers,
// including the asynchronous length query, which is answered by notification.
void AudioContext::AddChannelHandlers() {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    const SoundMessageHandlerMap::Entry frame[] = {
        {&kinds.PlaySoundData, OnPlaySoundData},
        {&kinds.PlaySoundEventData, OnPlaySoundEventData},
        {&kinds.PlayAmbience, OnPlayAmbience},
        {&kinds.StopChannel, OnStopChannel},
        {&kinds.PauseChannel, OnPauseChannel},
        {&kinds.SetChannelLooped, OnSetChannelLooped},
        {&kinds.ChangeChannelEffectEnabled, OnChangeChannelEffectEnabled},
        {&kinds.ChangeChannelParameter, OnChangeChannelParameter},
        {&kinds.ChangeChannelEventParameter, OnChangeChannelEventParameter},
        {&kinds.ChangeChannel3dPostion, OnChangeChannel3dPostion},
        {&kinds.ChangeChannelBus, OnChangeChannelBus},
        {&kinds.ChangeChannelSnapshot, OnChangeChannelSnapshot},
        {&kinds.QueryAsyncSoundDataLength, OnQueryAsyncSoundDataLength},
        {&kinds.QueueSoundEventDataForPreload, OnQueueSoundEventDataForPreload},
        {&kinds.QueueSoundDataForPreload, OnQueueSoundDataForPreload},
        {&kinds.PreloadSoundData, OnPreloadSoundData},
        {&kinds.UnloadSoundData, OnUnloadSoundData},
        {&kinds.AdjustUserControlVolume, OnAdjustUserControlVolume},
        {&kinds.OverrideMuteUserControlBus, OnOverrideMuteUserControlBus},
        {&kinds.ChangeBusParameter, OnChangeBusParameter},
        {&kinds.UpdateListener, OnUpdateListener},
        {&kinds.ChangeReverb, OnChangeReverb},
    };
    for (const auto& entry : frame) mFrameHandlers.Add(*entry.mpKind, entry.mHandler);
    mImmediateHandlers.Add(kinds.ChannelTimelinePosition, OnChannelTimelinePosition);
    mImmediateHandlers.Add(kinds.SoundLength, OnSoundLength);
}

namespace {

// The table is ordered by id, so its last key is the largest. With 3 and 5 present, 7 is put in
// with a hint at the end and needs no search. A smaller id takes the ordinary path, and an id
// already present has its channel replaced.
void AddToTable(ChannelTable& table, int32_t internalId, Ptr<Channel>&& channel) {
    // Internal ids only grow, so a new channel almost always goes at the end.
    if (table.empty() || table.rbegin()->first < internalId)
        table.emplace_hint(table.end(), internalId, std::move(channel));
    else
        table[internalId] = std::move(channel);
}

} // namespace

// The table owns the channel; the map by request id only points to it. While UpdateChannels is
// walking mChannels, a new channel goes to the side table, so the walk does not meet it and it
// first ticks in the next update. Channels with a negative request id, such as an ambience's
// children, get no map entry. A request id used again leads to the newer channel.
void AudioContext::RegisterChannel(Ptr<Channel> channel, int32_t internalId, int32_t channelId) {
    Channel* const registered = channel.Get();
    if (!registered) return;
    AddToTable(mbInChannelUpdate ? mChannelsAddedDuringUpdate : mChannels, internalId, std::move(channel));
    if (channelId >= 0) mChannelsByRequest[channelId] = registered;
}

// Null means either that the id was never registered or that its channel is gone and
// PruneChannelIds has not yet removed the entry; callers treat both alike.
Channel* AudioContext::FindChannel(int32_t channelId) const {
    auto found = mChannelsByRequest.find(channelId);
    return found == mChannelsByRequest.end() ? nullptr : found->second.Get();
}

// Looks in the side table too, because a channel created during an update may be looked up before
// it is merged into mChannels.
Channel* AudioContext::FindChannelByInternalId(int32_t internalId) const {
    auto found = mChannels.find(internalId);
    if (found != mChannels.end()) return found->second.Get();
    found = mChannelsAddedDuringUpdate.find(internalId);
    return found == mChannelsAddedDuringUpdate.end() ? nullptr : found->second.Get();
}

// Drops the entries whose channel no longer exists. Erasing invalidates the iterator, so the walk
// goes on from the one erase returns and advances by itself only when an entry stays.
void AudioContext::PruneChannelIds() {
    for (auto it = mChannelsByRequest.begin(); it != mChannelsByRequest.end();) {
        if (!it->second)
            it = mChannelsByRequest.erase(it);
        else
            ++it;
    }
}

// Ticks the channels in order of internal id, removes those that are done after telling the main
// thread, then merges in the channels that were created meanwhile. Pruning comes last, once the
// finished channels have been let go.
void AudioContext::UpdateChannels() {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    mbInChannelUpdate = true;
    bool finished = false;
    for (auto it = mChannels.begin(); it != mChannels.end();) {
        Channel* channel = it->second.Get(); // the table holds it through the tick: ids are never reused
        channel->Tick();
        if (!channel->IsDone()) {
            ++it;
            continue;
        }
        // A child channel with id -1 ends without a notice; nobody on the main thread knows of it.
        if (channel->GetChannelId() >= 0) {
            SoundPayload::ChannelStopped stopped;
            stopped.mChannelId = channel->GetChannelId();
            stopped.mbEventLost = channel->IsEventLost() ? 1 : 0;
            // A notice that does not fit keeps the channel in the table: it goes with the next frame's notices.
            if (!PostNotification(kinds.ChannelStopped, &stopped, sizeof(stopped))) {
                // The channel is still done at the next update, so it is ticked once more and the
                // notice is tried again. Removing it now would leave the main thread believing
                // that it still plays.
                ++it;
                continue;
            }
        }
        // Let go once the table is whole again: the channel's destruction may look at it.
        const Ptr<Channel> gone = std::move(it->second);
        it = mChannels.erase(it);
        finished = true;
    }
    // Cleared before the merge, so that channels registered from here on go straight into
    // mChannels.
    mbInChannelUpdate = false;
    if (!mChannelsAddedDuringUpdate.empty()) {
        // Ids handed out during the update are normally higher than those already in the table, so
        // these channels land at its end and the order by id is kept.
        for (auto& [id, channel] : mChannelsAddedDuringUpdate) AddToTable(mChannels, id, std::move(channel));
        mChannelsAddedDuringUpdate.clear();
    }
    // Ids can only go stale when a channel went.
    if (finished) PruneChannelIds();
}

void AudioContext::QueueLengthQuery(const SoundLengthQuery& query, bool stream) {
    // Works on a copy because TryAnswerLength clears the reply or the flag in the query it
    // answers. When the sound is already known the answer goes out here, with no load requested
    // and nothing queued.
    SoundLengthQuery pending = query;
    if (TryAnswerLength(pending)) return;
    if (!mpCache) {
        // No audio layer (a temporary shutdown): nothing will open, so the answer is 0 now.
        float seconds = 0.0f;
        if (pending.mpReply) pending.mpReply->Answer(&seconds, sizeof(seconds));
        return;
    }
    mpCache->LoadSoundData({query.mResource, query.mLocation, false},
                           stream ? SampleDataCache::eStreamHeld : SampleDataCache::eSampleHeld, false);
    // A queued query stands for one load requested from the cache; AnswerLengthQueries gives that
    // load back once the query is answered.
    mPendingLengthQueries.push_back(pending);
}

// True means the query is settled, false that the sound is still opening and the query must be
// tried again. A playable sound answers with its length, while a failed one answers with 0, so a
// broken resource does not keep its query waiting for ever.
bool AudioContext::TryAnswerLength(SoundLengthQuery& query) {
    if (!mpCache) return false;
    const SampleDataCache::Key key{query.mResource, query.mLocation, false};
    float seconds = 0.0f;
    if (AudioSound* sound = mpCache->GetPlayableSound(key, false)) {
        // Starts out as an error, so the length is used only if the state was read, is not an
        // error and the length call succeeded. Otherwise the query is still answered, with 0
        // seconds.
        AudioOpenState state = AudioOpenState::eError;
        uint32_t milliseconds = 0;
        if (sound->GetOpenState(&state) == eAudioOk && state != AudioOpenState::eError &&
            sound->GetLength(&milliseconds) == eAudioOk)
            seconds = SoundLengthSeconds(milliseconds);
    } else if (!mpCache->IsFailed(key)) {
        return false;
    }
    // Clearing the flag or the reply after answering marks the query as settled. This keeps it
    // from being answered twice and lets CompactLengthQueries find it.
    if (query.mbAsynchronous) {
        SoundPayload::AsyncSoundDataLengthResult result;
        result.mResource = query.mResource;
        result.mSeconds = seconds;
        PostNotification(SoundMessageKinds::Get().AsyncSoundDataLengthResult, &result, sizeof(result));
        query.mbAsynchronous = false;
    } else if (query.mpReply) {
        query.mpReply->Answer(&seconds, sizeof(seconds));
        query.mpReply = nullptr;
    }
    return true;
}

void AudioContext::AnswerLengthQueries() {
    for (auto& query : mPendingLengthQueries) {
        // An entry with neither a reply nor the flag has nobody left to answer and is skipped; the
        // compaction below removes it.
        if (!query.mpReply && !query.mbAsynchronous) continue;
        if (TryAnswerLength(query) && mpCache) mpCache->ReleaseSoundData({query.mResource, query.mLocation, false}, false);
    }
    // Settled entries are removed only after the loop, since erasing from the list while it is
    // being walked would invalidate the iteration.
    CompactLengthQueries();
}

void AudioContext::CompactLengthQueries() {
    mPendingLengthQueries.erase(std::remove_if(mPendingLengthQueries.begin(), mPendingLengthQueries.end(),
                                               [](const auto& q) { return !q.mpReply && !q.mbAsynchronous; }),
                                mPendingLengthQueries.end());
}

// Source 0 makes a plain event, 1 an event snapshot and 2 a dialog event; any other value is
// refused with null. The check comes before the id is drawn, so a refused request uses none up.
// The channel returned is not yet registered; that is left to the caller.
Ptr<Channel> AudioContext::CreateEventChannel(const SoundPayload::PlaySoundEventData& request) {
    // Without banks nothing plays events.
    if (!mbBanksLoaded || !mpEvents || request.mEventSource < 0 || request.mEventSource > 2) return nullptr;
    const int32_t id = NextChannelId();
    if (request.mEventSource == 2) return new EventDialogChannel(this, id, request);
    return new EventChannel(this, id, request.mEventSource == 1 ? Channel::eEventSnapshot : Channel::eEvent,
                            request.mRecord, request.mEventKey);
}

Ptr<Channel> AudioContext::CreateAmbienceChannel(const SoundPayload::PlayAmbience& request) {
    if (!mbBanksLoaded || !mpEvents || !request.mpDefinition) return nullptr;
    SoundChannelRecord record = request.mRecord;
    // The request carries the channel id beside its record, and the id is written into a copy of
    // the record, because UpdateChannels later takes the id for the stop notice from the channel.
    record.mChannelId = request.mChannelId;
    const int32_t id = NextChannelId();
    return new AmbienceChannel(this, id, record, request.mpDefinition, request.mResource);
}

// With banks loaded, the buses are built from the GUID tables through the event system; otherwise
// they are built on the low-level mixer. Either way, each resulting bus is then announced to the
// main thread with its key, user control slot and filter switches, so the buses must be complete
// before the notices go out.
void AudioContext::SetUpBuses() {
    if (!mpAudio) return;
    if (mbBanksLoaded && mpEvents) {
        std::vector<std::pair<AudioGuid, Symbol>> buses;
        for (const auto& [crc, entry] : mGuidTables.GetBuses().GetEntries())
            buses.emplace_back(entry.mGuid, entry.mPath);
        mBuses.BuildStudio(*mpEvents, buses);
    } else {
        mBuses.BuildLowLevel(*mpAudio, mpBusHolder.get(), Now(),
                             [](const std::string& line) { ConsoleMessage(1, "Sound", "Buses: %s", line.c_str()); });
    }
    mbBusesFromDescriptions = mBuses.IsFromDescriptions();
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    for (const auto& [key, bus] : mBuses.GetBuses()) {
        SoundPayload::CreateBus notice;
        // A name longer than the field is cut to one character less than its size; the key sent
        // beside it still identifies the bus.
        std::strncpy(notice.mName, bus->GetName().c_str(), sizeof(notice.mName) - 1);
        notice.mKey = key;
        notice.mUserControlSlot = bus->GetUserControl();
        notice.mbLowPass = bus->IsLowPassEnabled() ? 1 : 0;
        notice.mbHighPass = bus->IsHighPassEnabled() ? 1 : 0;
        PostNotification(kinds.CreateBus, &notice, sizeof(notice));
    }
}

} // namespace SoundSystemInternal::AudioThread
