#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include "GameEngine/sound/ChoreSound.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/SoundMessageQueue.h"
#include "GameEngine/sound/mainthread/SoundDataChannel.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/sound/audiothread/SnapshotContributions.h"

#include <algorithm>
#include <bit>
#include <cmath>


bool SoundPlayRequest::IsLoadedSoundData() {
    // Asked for every channel every frame: the record's flag, not a load.
    return mKind == eSoundData && mhResource.IsLoaded();
}

namespace SoundSystemInternal::MainThread {

namespace {

constexpr float kSilent = 0.01f;
constexpr float kLookAheadNear = 1.0f / 30.0f;
constexpr float kLookAheadWindow = 1.0f / 15.0f;

} // namespace

// ---- Channel ------------------------------------------------------------------------------------------------

void Channel::UpdateFromSound(int64_t counterNow) { UpdateFromSound(counterNow, FrameClock::Get().GetTimeScale()); }

void Channel::UpdateFromSound(int64_t counterNow, float gameTimeScale) {
    mInputs.mpController = nullptr;
    SoundRecord* sound = mpSound.Get();
    if (!sound) {
        mRecord.Stop();
        return;
    }
    SoundPlayRecord& play = sound->mPlay;
    if (play.mbDirectVolume) {
        mRecord.SetVolume(play.mVolumeFactor);
        mRecord.SetBus(play.mBusName);
        return;
    }
    PlaybackController* controller = play.mpController.Get();
    // Sound data is the common case and is answered from the record's flag; events may play by name alone.
    const bool soundData = play.mRequest.IsLoadedSoundData();
    if (!controller || play.mRequest.mKind == SoundPlayRequest::eNothing ||
        !(soundData || play.mRequest.mhResource.IsLoaded() || play.mRequest.IsNamedEvent())) {
        mRecord.Stop();
        return;
    }
    // The tree's root holds both its scene and its pause: one walk serves both.
    PlaybackController* root = controller->GetRoot();
    float timeScale = gameTimeScale;
    Scene* scene = root->mScene.Get();
    if (scene) timeScale *= scene->mTimeScale;
    bool paused = root->IsPausedInTree();
    const bool active = controller->IsActiveInTree();

    // Before the sound data's own level: a snapshot is as strong as its sound is loud in the mix.
    const float intensity = controller->mEffectiveSoundVolume * ContributionFactor() *
                            sound->EvaluateSlot(SoundRecord::eSlotVolume, 1.0f) *
                            sound->EvaluateSlot(SoundRecord::eSlotLangResVolume, 1.0f) * play.mVolumeFactor;
    const float volume = soundData ? intensity * sound->mSoundData.mVolumeFactor : intensity;
    // A slowed game stretches the sound's clock: small moves are not worth a seek.
    mRecord.SetResumeThreshold(timeScale >= 0.9f && timeScale < 1.0f ? 0.625f / timeScale : 0.5f);
    if (timeScale < 0.01f) paused = true;
    mRecord.SetVolume(volume < kSilent ? 0.0f : volume);
    mRecord.SetSnapshotIntensity(intensity);
    if (soundData) UpdateSoundDataChannel(*this, *sound, *controller, SoundDataRules::Get());
    const bool forceTime = (controller->mFlags & PlaybackController::eFlagTimeJumped) != 0 || paused;
    bool requestedTime = false;
    if (sound->GetRequestedTime() >= 0.0f) {
        mRecord.SetTimePosition(sound->TakeRequestedTime(), true, counterNow);
        requestedTime = true;
    } else if (!(controller->mFlags & PlaybackController::eFlagNoTimeSync)) {
        mRecord.SetTimePosition(controller->GetCurrentTime(), forceTime, counterNow);
    }
    mRecord.SetPaused(paused);
    if (!active) {
        mRecord.Stop();
        return;
    }
    // Only a root's own fields say its pause and scene, and curves or a look-ahead read clocks that move on
    // their own: those channels compute in full every frame.
    // A 3D sound that follows its owner moves without its controller telling.
    const bool followsOwner = mRecord.mb3d && !play.mbFixedPosition;
    if (soundData && root == controller && !requestedTime && !sound->AreSlotsInUse() && !followsOwner &&
        (controller->mEffectiveContribution != 0.0f || controller->GetCurrentTime() >= kLookAheadWindow))
        KeepInputs(controller, scene, gameTimeScale, forceTime);
}

void Channel::UpdatePositionFromSound() {
    const SoundPlayRecord& play = mpSound->mPlay;
    if (play.mbFixedPosition) {
        mRecord.Set3dPosition(play.mPosition);
        return;
    }
    Agent* owner = play.mpOwner.Get();
    if (!owner) return;
    const Vector3& at = owner->GetWorldPosition();
    const float position[3] = {at.x, at.y, at.z};
    mRecord.Set3dPosition(position);
}

void Channel::KeepInputs(PlaybackController* controller, Scene* scene, float gameTimeScale, bool forceTime) {
    const SoundRecord& sound = *mpSound.Get();
    ChannelInputs& in = mInputs;
    in.mpController = controller;
    in.mpResource = sound.mPlay.mRequest.mhResource.GetHandleObjectInfo();
    in.mControllerChanges = controller->mChangeCount;
    in.mControllerFlags = controller->mFlags;
    in.mControllerTime = controller->mCurrentTime;
    in.mbScene = scene != nullptr;
    in.mSceneTimeScale = scene ? scene->mTimeScale : 1.0f;
    in.mGameTimeScale = gameTimeScale;
    in.mbSyncTime = !(controller->mFlags & PlaybackController::eFlagNoTimeSync);
    in.mbForceTime = forceTime;
    in.mQuietUntil = mRecord.QuietUntil(in.mControllerTime);
}

namespace {

// Bitwise, so that a value that stays NaN still reads as unchanged and the checks fold into one branch.
inline uint32_t Differs(float a, float b) { return std::bit_cast<uint32_t>(a) ^ std::bit_cast<uint32_t>(b); }

} // namespace

[[gnu::always_inline]] inline bool Channel::UpdateIfUnchanged(int64_t counterNow, float gameTimeScale) {
    const ChannelInputs& in = mInputs;
    PlaybackController* controller = in.mpController;
    if (!controller) return false;
    // The record's play part (request, controllers, volume factor, direct volume) is fixed once its scheduler
    // is made, and the pass has checked that no sound record changed. A kept controller had no parent and the
    // scene it had: either changing moves its change count, so neither link is followed while the count holds.
    const uint32_t differs = (controller->mChangeCount ^ in.mControllerChanges) |
                             (controller->mFlags ^ in.mControllerFlags) |
                             Differs(controller->mCurrentTime, in.mControllerTime) |
                             Differs(gameTimeScale, in.mGameTimeScale);
    if (differs || !in.mpResource->IsLoaded()) return false;
    // A scene may go without its controllers hearing of it: a kept one is looked up again.
    if (in.mbScene) {
        const Scene* scene = controller->mScene.Get();
        if (!scene || Differs(scene->mTimeScale, in.mSceneTimeScale)) return false;
    }
    // Everything else the full computation would set is set already; only the estimate moves, and until it
    // could pass the resume threshold nothing depends on it (the record takes the whole elapsed time at once).
    if (!in.mbSyncTime) return true;
    if (in.mbForceTime) {
        mRecord.SetTimePosition(in.mControllerTime, true, counterNow);
    } else if (counterNow >= in.mQuietUntil) {
        mRecord.SetTimePosition(in.mControllerTime, false, counterNow);
        mInputs.mQuietUntil = mRecord.QuietUntil(in.mControllerTime);
    }
    return true;
}

float Channel::ContributionFactor() const {
    const SoundRecord* sound = mpSound.Get();
    PlaybackController* controller = sound->mPlay.mpController.Get();
    const float contribution = controller->mEffectiveContribution;
    if (contribution != 0.0f) return contribution;
    return LookAheadContribution();
}

float Channel::LookAheadContribution() const {
    const SoundRecord* sound = mpSound.Get();
    PlaybackController* controller = sound->mPlay.mpController.Get();
    const float contribution = controller->mEffectiveContribution;
    PlaybackController* second = sound->mPlay.mpSecondController.Get();
    // A chore sound is silent until its chore's first blend; the curve a frame ahead says what it will be.
    if (controller->GetCurrentTime() >= kLookAheadWindow || !second || second == controller) return contribution;
    AnimationValueInterfaceBase* curve = sound->mpContributionCurve;
    const float time = second->GetCurrentTime();
    const float near = curve ? EvaluateSoundCurve(curve, second, time + kLookAheadNear) : 1.0f;
    const float far = curve ? EvaluateSoundCurve(curve, second, time + kLookAheadWindow) : 1.0f;
    return std::fabs(near - far) <= 0.000001f ? near : contribution;
}

// ---- PlaybackScheduler --------------------------------------------------------------------------------------

PlaybackScheduler::PlaybackScheduler(Context& context, int32_t id, const SoundPlayRecord& play)
    : mContext(context), mId(id), mpSound(new SoundRecord), mbOneShot(play.mbOneShot != 0),
      mbStopAtEnd(play.mbStopAtEnd != 0), mWindows(play.mWindows) {
    mpSound->mPlay = play;
    // The record keeps what plays; the windows are the scheduler's.
    mpSound->mPlay.mWindows.clear();
    BindChoreSoundRecord(*mpSound);
    if (PlaybackController* controller = play.mpController.Get()) {
        if (controller->mStoppedCallbacks.Add(NewMethod(this, &PlaybackScheduler::OnControllerEnd)))
            mpCallbackController = controller;
    }
}

PlaybackScheduler::~PlaybackScheduler() {
    if (mpCallbackController) mpCallbackController->mStoppedCallbacks.RemoveByTarget(this);
    mpCallbackController = nullptr;
    if (Ptr<PlaybackController> held = std::move(mpHeldController)) held->Kill();
}

void PlaybackScheduler::Update() {
    // A one-shot that has its channel has nothing left to do: its controller is not even read.
    if (!mpSound || (mbOneShot && !mChannels.empty())) return;
    PlaybackController* controller = mpSound->mPlay.mpController.Get();
    bool paused = false;
    if (controller) {
        if (!controller->IsActiveInTree()) return;
        paused = controller->IsPausedInTree();
    }
    if (mbOneShot) {
        mChannels[0] = mContext.CreateChannel(mpSound);
        return;
    }
    // The windows are on the chore's clock; a sound no chore carries goes by its own controller.
    PlaybackController* timing = mpSound->mPlay.mpSecondController.Get();
    if (!timing) timing = controller;
    if (!timing) return;
    // A paused scene freezes the windows: nothing starts or stops.
    if (Scene* scene = timing->GetScene(); scene && scene->mTimeScale <= 0.01f) return;
    const float t = timing->GetCurrentTime();
    for (size_t i = 0; i < mWindows.size(); ++i) {
        const SoundPlayWindow& window = mWindows[i];
        const int32_t index = int32_t(i);
        auto entry = mChannels.find(index);
        if (window.mStart <= t && t < window.mEnd) {
            if (entry == mChannels.end()) mChannels[index] = mContext.CreateChannel(mpSound);
            continue;
        }
        if (entry == mChannels.end()) continue;
        Channel* channel = mContext.FindChannel(entry->second);
        if (!channel) {
            mChannels.erase(entry);
        } else if (t < window.mStart || paused || (mbStopAtEnd && t > window.mEnd)) {
            channel->mRecord.Stop();
            mChannels.erase(entry);
        }
        // Otherwise the clock passed the window's end and the sound plays out.
    }
}

void PlaybackScheduler::Stop() {
    if (!mpSound) return;
    mpHeldController = mpSound->mPlay.mpController;
    PlaybackController* controller = mpHeldController.Get();
    OnControllerEnd(controller);
}

void PlaybackScheduler::OnControllerEnd(PlaybackController*& controller) {
    for (const auto& [window, channelId] : mChannels) {
        if (Channel* channel = mContext.FindChannel(channelId)) channel->mRecord.Stop();
    }
    Clear();
    if (controller && controller == mpCallbackController) {
        controller->mStoppedCallbacks.RemoveByTarget(this);
        mpCallbackController = nullptr;
    }
}

void PlaybackScheduler::Clear() {
    mContext.MarkSchedulersChanged();
    for (const auto& [window, channelId] : mChannels) mContext.StopSound(channelId);
    // A held controller keeps the ids for the erase check of the next update.
    if (!mpHeldController) mChannels.clear();
    mpSound = nullptr;
}

// ---- Context ------------------------------------------------------------------------------------------------

namespace {

template <class T, class Id>
auto FindById(std::vector<T>& items, int32_t id, Id idOf) {
    auto found = std::lower_bound(items.begin(), items.end(), id,
                                  [&](const T& item, int32_t value) { return idOf(item) < value; });
    return found != items.end() && idOf(*found) == id ? found : items.end();
}

int32_t SchedulerId(const std::unique_ptr<PlaybackScheduler>& scheduler) { return scheduler->GetId(); }
int32_t ChannelId(const Channel& channel) { return channel.mRecord.mChannelId; }

} // namespace

int32_t Context::CreateScheduler(const SoundPlayRecord& play) {
    const int32_t id = mNextId++;
    mSchedulers.push_back(std::make_unique<PlaybackScheduler>(*this, id, play));
    // Its update may add schedulers of its own through callbacks: look it up again rather than keep a reference.
    mSchedulers.back()->Update();
    MarkSchedulersChanged();
    return id;
}

int32_t Context::CreateOneShotScheduler(const SoundPlayRecord& play) {
    if (play.mbOneShot && play.mWindows.empty() && !play.mbStopAtEnd) return CreateScheduler(play);
    SoundPlayRecord once = play;
    once.mWindows.clear();
    once.mbOneShot = 1;
    once.mbStopAtEnd = 0;
    return CreateScheduler(once);
}

PlaybackScheduler* Context::FindScheduler(int32_t id) {
    auto found = FindById(mSchedulers, id, SchedulerId);
    return found == mSchedulers.end() ? nullptr : found->get();
}

Channel* Context::FindChannel(int32_t id) {
    auto found = FindById(mChannels, id, ChannelId);
    return found == mChannels.end() ? nullptr : &*found;
}

bool Context::IsSoundAlive(int32_t id) const {
    auto& self = const_cast<Context&>(*this);
    return self.FindScheduler(id) || self.FindChannel(id);
}

void Context::OnChannelStopped(int32_t id) {
    auto found = FindById(mChannels, id, ChannelId);
    if (found != mChannels.end()) mChannels.erase(found);
}

void Context::StopSound(int32_t id) {
    if (PlaybackScheduler* scheduler = FindScheduler(id)) {
        scheduler->Stop();
    } else if (Channel* channel = FindChannel(id)) {
        channel->mRecord.Stop();
    }
}

int32_t Context::CreateChannel(const Ptr<SoundRecord>& sound) {
    const int32_t id = mNextId++;
    Channel& channel = mChannels.emplace_back();
    channel.mRecord.mChannelId = id;
    channel.mpSound = sound;
    if (sound && !sound->mbSoundDataRead && sound->mPlay.mRequest.IsLoadedSoundData()) {
        // Its settings (the chore resource's, else the sound's own properties or the sound-data defaults) are
        // read once for all its channels' frames.
        Handle<PropertySet>& properties = sound->mPlay.mhSoundDataProps;
        if (!properties.GetObjectIfPresent())
            properties = GetSoundDataPropertySet(sound->mPlay.mRequest.mhResource.GetObjectName());
        sound->mSoundData = SoundDataSettings::Read(static_cast<PropertySet*>(properties.GetObjectIfPresent()));
        sound->mbSoundDataRead = true;
    }
    if (sound) sound->ApplyStreamFlag();
    PlaybackController* controller = sound ? sound->mPlay.mpController.Get() : nullptr;
    channel.mRecord.SetLooped(controller && controller->IsLooping());
    if (sound) channel.mRecord.SetBus(sound->mPlay.mBusName);
    channel.UpdateFromSound(SoundChannelRecord::Counter());
    channel.mbNew = true;
    return id;
}

void Context::UpdateSchedulers() {
    // Settled one-shots change only by being cleared, which marks the walk as needed again.
    if (!mbSchedulerWalkNeeded) return;
    mbSchedulerWalkNeeded = false;
    bool unsettled = false;
    // Updates add channels, never schedulers; the dead are moved out and destroyed after the walk, since a
    // destructor kills a held controller whose callbacks may play again.
    std::vector<std::unique_ptr<PlaybackScheduler>> dead;
    size_t kept = 0;
    const size_t count = mSchedulers.size();
    for (size_t i = 0; i < count; ++i) {
        PlaybackScheduler& scheduler = *mSchedulers[i];
        scheduler.Update();
        if (!scheduler.IsSettled()) unsettled = true;
        bool alive = scheduler.GetSound() != nullptr;
        for (auto channel = scheduler.GetChannels().begin(); !alive && channel != scheduler.GetChannels().end(); ++channel)
            alive = FindChannel(channel->second) != nullptr;
        if (!alive) {
            dead.push_back(std::move(mSchedulers[i]));
            continue;
        }
        if (kept != i) mSchedulers[kept] = std::move(mSchedulers[i]);
        ++kept;
    }
    mSchedulers.erase(mSchedulers.begin() + ptrdiff_t(kept), mSchedulers.begin() + ptrdiff_t(count));
    if (unsettled) mbSchedulerWalkNeeded = true;
}

namespace {

constexpr uint32_t Bytes(uint32_t payload) { return payload + SoundMessageQueue::kHeaderSize; }

} // namespace

Context::Start Context::StartChannel(int32_t id, Channel& channel, const Post& post, const Fits& fits) {
    SoundRecord* sound = channel.mpSound.Get();
    if (!sound) return Start::eFailed;
    switch (sound->mPlay.mRequest.mKind) {
    case SoundPlayRequest::eSoundData:
        if (!sound->mPlay.mRequest.IsLoadedSoundData()) return Start::eFailed;
        return PostPlaySoundData(id, channel, post, fits);
    case SoundPlayRequest::eSoundEventData:
    case SoundPlayRequest::eSnapshotData:
    case SoundPlayRequest::eEventName:
        return PostPlaySoundEventData(id, channel, post, fits);
    case SoundPlayRequest::eAmbience:
        return PostPlayAmbience(id, channel, post, fits);
    default:
        return Start::eFailed;
    }
}

Context::Start Context::PostPlaySoundEventData(int32_t id, Channel& channel, const Post& post, const Fits& fits) {
    const SoundRecord& sound = *channel.mpSound.Get();
    const SoundPlayRequest& request = sound.mPlay.mRequest;
    SoundPayload::PlaySoundEventData play;
    play.mChannelId = id;
    play.mRecord = channel.mRecord;
    const bool line = !sound.mPlay.mLineResource.IsEmpty() || sound.mPlay.mLineId != 0;
    // Event data and snapshot data are registered under their GUID's name.
    if (request.mKind == SoundPlayRequest::eSoundEventData && request.mhResource.IsLoaded()) {
        play.mEventKey = request.mhResource.GetObjectName();
        if (line && !AddDialogLine(sound.mPlay, play)) return Start::eFailed;
    } else if (request.mKind == SoundPlayRequest::eSnapshotData && request.mhResource.IsLoaded()) {
        play.mEventSource = 1;
        play.mEventKey = request.mhResource.GetObjectName();
    } else {
        play.mEventKey = request.mEventName.mEventGuid;
        if (request.mEventName.mNameKind == 2) {
            // A dialog event needs the speaking owner and its line.
            if (!line || !AddDialogLine(sound.mPlay, play)) return Start::eFailed;
        } else {
            if (request.mEventName.mNameKind != 0 && request.mEventName.mNameKind != 1) return Start::eFailed;
            play.mEventSource = request.mEventName.mNameKind;
        }
    }
    if (play.mEventKey.IsEmpty()) return Start::eFailed;
    // The play and the parameters set before the channel existed go together.
    const uint32_t bytes = Bytes(sizeof(play)) + uint32_t(sound.mEventParameterValues.size()) *
                                                     Bytes(sizeof(SoundPayload::ChangeChannelEventParameter));
    if (fits && !fits(bytes)) return Start::eNoRoom;
    if (!post(SoundMessageKinds::Get().PlaySoundEventData, &play, sizeof(play))) return Start::eNoRoom;
    for (const auto& [name, value] : sound.mEventParameterValues) {
        SoundPayload::ChangeChannelEventParameter change;
        change.mChannelId = id;
        change.mName = name;
        change.mValue = value;
        post(SoundMessageKinds::Get().ChangeChannelEventParameter, &change, sizeof(change));
    }
    return Start::eSent;
}

bool Context::AddDialogLine(const SoundPlayRecord& record, SoundPayload::PlaySoundEventData& play) const {
    Agent* owner = record.mpOwner.Get();
    if (!owner) return false;
    play.mEventSource = 2;
    const Symbol line = !record.mLineResource.IsEmpty()
                            ? record.mLineResource
                            : Symbol((std::to_string(static_cast<uint32_t>(record.mLineId)) + ".wav").c_str());
    if (mpWaveMaps) {
        if (const SoundBankWaveMapEntry* wave = FindDialogWave(*mpWaveMaps, owner->mNameSymbol, line)) {
            play.mOwnerKey = owner->mNameSymbol;
            play.mLineKey = line;
            play.mLineLength = wave->fLengthSeconds;
            return true;
        }
    }
    // Not in a dialog bank: the line's own file, when some location serves it.
    const Symbol location = mLocate ? mLocate(line) : Symbol();
    if (location.IsEmpty()) return false;
    play.mLooseResource = line;
    play.mLooseLocation = location;
    return true;
}

SoundAmbience::AmbienceDefinition* Context::CopyAmbience(const SoundAmbience::AmbienceDefinition& definition) {
    MetaClassDescription* type = TypeDescriptionOf<SoundAmbience::AmbienceDefinition>();
    void* block = EngineHeap::Alloc(uint32_t(sizeof(SoundAmbience::AmbienceDefinition)),
                                    uint32_t(alignof(SoundAmbience::AmbienceDefinition)));
    if (!block) return nullptr;
    if (!type->CopyConstruct(block, &definition)) {
        EngineHeap::Free(block);
        return nullptr;
    }
    return static_cast<SoundAmbience::AmbienceDefinition*>(block);
}

void Context::ReleaseAmbienceCopy(SoundAmbience::AmbienceDefinition* copy) {
    if (!copy) return;
    copy->~AmbienceDefinition();
    EngineHeap::Free(copy);
}

Context::Start Context::PostPlayAmbience(int32_t id, Channel& channel, const Post& post, const Fits& fits) {
    const SoundPlayRequest& request = channel.mpSound.Get()->mPlay.mRequest;
    if (!request.mhResource.IsLoaded() && !request.mEventName.IsSet()) return Start::eFailed;
    const auto* definition =
        static_cast<const SoundAmbience::AmbienceDefinition*>(request.mhResource.GetObject());
    if (!definition || !mCopyAmbience) return Start::eFailed;
    SoundPayload::PlayAmbience play;
    if (fits && !fits(Bytes(sizeof(play)))) return Start::eNoRoom;
    play.mChannelId = id;
    play.mRecord = channel.mRecord;
    // The audio thread keeps a copy of its own; without one there is nothing it could play.
    play.mpDefinition = mCopyAmbience(*definition);
    if (!play.mpDefinition) return Start::eFailed;
    play.mResource = request.mhResource.GetObjectName();
    if (!post(SoundMessageKinds::Get().PlayAmbience, &play, sizeof(play))) {
        // The copy is the message's: one that is not sent goes with it.
        ReleaseAmbienceCopy(play.mpDefinition);
        return Start::eNoRoom;
    }
    return Start::eSent;
}

Context::Start Context::PostPlaySoundData(int32_t id, Channel& channel, const Post& post, const Fits& fits) {
    SoundPayload::PlaySoundData play;
    play.mChannelId = id;
    if (SoundRecord* sound = channel.mpSound.Get()) {
        play.mResource = sound->mPlay.mRequest.mhResource.GetObjectName();
        play.mLocation = mLocate ? mLocate(play.mResource) : Symbol();
        PlaybackController* controller = sound->mPlay.mpController.Get();
        play.mbVoice = controller && (controller->mFlags & PlaybackController::eFlagVoice) ? 1 : 0;
        const auto* data = static_cast<const SoundData*>(sound->mPlay.mRequest.mhResource.GetObject());
        play.mbStream = data && data->GetStream() ? 1 : 0;
    }
    play.mRecord = channel.mRecord;
    Ptr<AudioThread::BusSnapshotBlock> block = MakeBusSnapshotBlock(channel.mRecord.mSnapshot);
    const uint32_t bytes = Bytes(sizeof(play)) + (block ? Bytes(sizeof(SoundPayload::ChangeChannelSnapshot)) : 0);
    if (fits && !fits(bytes)) return Start::eNoRoom;
    if (!post(SoundMessageKinds::Get().PlaySoundData, &play, sizeof(play))) return Start::eNoRoom;
    if (block) PostSnapshot(id, block, channel.mRecord.mSnapshotIntensity, post);
    return Start::eSent;
}

bool Context::PostSnapshot(int32_t id, Ptr<AudioThread::BusSnapshotBlock> block, float intensity, const Post& post) {
    SoundPayload::ChangeChannelSnapshot change;
    change.mChannelId = id;
    change.mIntensity = intensity;
    // The message carries a reference of its own, which its handler lets go.
    change.mpBlock = block.Get();
    if (change.mpBlock) AudioThread::BusSnapshotBlock::RefCountHook(change.mpBlock, 1);
    if (post(SoundMessageKinds::Get().ChangeChannelSnapshot, &change, sizeof(change))) return true;
    if (change.mpBlock) AudioThread::BusSnapshotBlock::RefCountHook(change.mpBlock, -1);
    return false;
}

void Context::SendChannelChanges(const Post& post, int64_t counterNow, const Fits& fits) {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    // One clock reading serves the whole pass.
    const float gameTimeScale = FrameClock::Get().GetTimeScale();
    // A sound record changed since the last pass: no kept inputs can be trusted.
    const bool soundsChanged = SoundRecord::GetChangeCount() != mSoundChanges;
    mSoundChanges = SoundRecord::GetChangeCount();
    // Once a message did not fit, the channels after it are computed but send nothing until the next frame.
    bool full = false;
    // Channels that go are dropped by moving the rest down in place; the order stays the id order.
    size_t kept = 0;
    const size_t count = mChannels.size();
    for (size_t i = 0; i < count; ++i) {
        Channel& channel = mChannels[i];
        SoundChannelRecord& record = channel.mRecord;
        // A new channel kept its inputs when it was made and is not computed in this pass: it forgets them.
        if (soundsChanged) channel.mInputs.mpController = nullptr;
        if (!channel.mbNew) {
            if (!channel.UpdateIfUnchanged(counterNow, gameTimeScale))
                channel.UpdateFromSound(counterNow, gameTimeScale);
            // Almost every channel of almost every frame: nothing to send.
            if (record.mChangeFlags == 0) {
                if (kept != i) mChannels[kept] = std::move(channel);
                ++kept;
                continue;
            }
        } else if (channel.mbHeldBack) {
            // Made in an earlier frame: its play takes what holds now.
            channel.UpdateFromSound(counterNow, gameTimeScale);
        }
        const int32_t id = record.mChannelId;
        if (channel.mbNew) {
            if (record.mChangeFlags & SoundChannelRecord::eStop) {
                // Stopped before it was ever sent: nothing to tell the audio thread.
                continue;
            }
            const Start start = full ? Start::eNoRoom : StartChannel(id, channel, post, fits);
            // A channel whose play could not be made is let go at once.
            if (start == Start::eFailed) continue;
            if (start == Start::eNoRoom) {
                full = true;
                channel.mbHeldBack = true;
            } else {
                channel.mbNew = false;
                channel.mbHeldBack = false;
                record.mChangeFlags = 0;
            }
            if (kept != i) mChannels[kept] = std::move(channel);
            ++kept;
            continue;
        }
        if (!full && (record.mChangeFlags & SoundChannelRecord::eStop)) {
            SoundPayload::ChannelId stop{id};
            // Gone for the main thread; the audio thread plays out its tail on its own.
            if (post(kinds.StopChannel, &stop, sizeof(stop))) continue;
            full = true;
        }
        // Changes that did not all fit keep their flags and go again, whole, next frame.
        if (!full && !(record.mChangeFlags & SoundChannelRecord::eStop)) {
            if (PostChanges(id, record, post))
                record.mChangeFlags = 0;
            else
                full = true;
        }
        if (kept != i) mChannels[kept] = std::move(channel);
        ++kept;
    }
    mChannels.erase(mChannels.begin() + ptrdiff_t(kept), mChannels.begin() + ptrdiff_t(count));
}

bool Context::PostChanges(int32_t id, const SoundChannelRecord& record, const Post& postAny) {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    // After the first that does not fit nothing more is tried.
    bool sent = true;
    const Post post = [&](const Symbol& kind, const void* payload, uint32_t size) {
        if (sent) sent = postAny(kind, payload, size);
        return sent;
    };
    const uint32_t flags = record.mChangeFlags;
    if (flags & SoundChannelRecord::ePaused) {
        SoundPayload::ChannelFlag pause{id, record.mbPaused};
        post(kinds.PauseChannel, &pause, sizeof(pause));
    }
    if (flags & SoundChannelRecord::eLooped) {
        SoundPayload::ChannelFlag looped{id, record.mbLooped};
        post(kinds.SetChannelLooped, &looped, sizeof(looped));
    }
    const auto parameter = [&](uint32_t flag, float value) {
        if (!(flags & flag)) return;
        SoundPayload::ChangeChannelParameter change{id, SoundChannelRecord::ParameterIndex(flag), value};
        post(kinds.ChangeChannelParameter, &change, sizeof(change));
    };
    parameter(SoundChannelRecord::eTimePosition, record.mRequestedTime);
    parameter(SoundChannelRecord::eVolume, record.mVolume);
    parameter(SoundChannelRecord::eResumeThreshold, record.mResumeThreshold);
    parameter(SoundChannelRecord::ePitch, record.mPitch);
    parameter(SoundChannelRecord::eReverbWet, record.mReverbWet);
    parameter(SoundChannelRecord::eMinDistance, record.mMinDistance);
    parameter(SoundChannelRecord::eMaxDistance, record.mMaxDistance);
    parameter(SoundChannelRecord::eLowPassCutoff, record.mLowPassCutoff);
    parameter(SoundChannelRecord::eHighPassCutoff, record.mHighPassCutoff);
    if (record.mbSurroundPanner) {
        parameter(SoundChannelRecord::eSurroundDirection, record.mSurroundDirection);
        parameter(SoundChannelRecord::eSurroundExtent, record.mSurroundExtent);
        parameter(SoundChannelRecord::eLfeSend, record.mLfeSend);
    } else {
        parameter(SoundChannelRecord::ePan, record.mPan);
    }
    if (flags & SoundChannelRecord::eBus) {
        SoundPayload::ChangeChannelBus bus{id, record.mBus};
        post(kinds.ChangeChannelBus, &bus, sizeof(bus));
    }
    // A snapshot that does not load still goes, as a null block: the channel's old one must end.
    if (flags & SoundChannelRecord::eSnapshot)
        PostSnapshot(id, MakeBusSnapshotBlock(record.mSnapshot), record.mSnapshotIntensity, post);
    if (!record.mSnapshot.IsEmpty()) parameter(SoundChannelRecord::eSnapshotIntensity, record.mSnapshotIntensity);
    const auto effect = [&](uint32_t flag, int32_t which, uint8_t enabled) {
        if (!(flags & flag)) return;
        SoundPayload::ChangeChannelEffectEnabled change{id, which, enabled};
        post(kinds.ChangeChannelEffectEnabled, &change, sizeof(change));
    };
    effect(SoundChannelRecord::eSurroundPanner, 0, record.mbSurroundPanner);
    effect(SoundChannelRecord::eLowPassEnabled, 1, record.mbLowPass);
    effect(SoundChannelRecord::eHighPassEnabled, 2, record.mbHighPass);
    if (flags & SoundChannelRecord::ePosition3d) {
        SoundPayload::ChangeChannel3dPostion move;
        move.mChannelId = id;
        for (int i = 0; i < 3; ++i) move.mPosition[i] = record.mPosition[i];
        post(kinds.ChangeChannel3dPostion, &move, sizeof(move));
    }
    return sent;
}

void Context::OnSoundLengthKnown(const Symbol& resource, float seconds) {
    for (auto& scheduler : mSchedulers) {
        SoundRecord* sound = scheduler->GetSound();
        if (!sound || !sound->mPlay.mbLengthPending || sound->mPlay.mRequest.mhResource.GetObjectName() != resource)
            continue;
        sound->mPlay.mbLengthPending = 0;
        if (PlaybackController* controller = sound->mPlay.mpController.Get()) controller->SetLength(seconds);
    }
}

void Context::Clear() {
    ClearSceneTracks();
    // Schedulers first, in id order: their ends look channels up.
    while (!mSchedulers.empty()) {
        std::unique_ptr<PlaybackScheduler> first = std::move(mSchedulers.front());
        mSchedulers.erase(mSchedulers.begin());
        first.reset();
    }
    mChannels.clear();
}

} // namespace SoundSystemInternal::MainThread
