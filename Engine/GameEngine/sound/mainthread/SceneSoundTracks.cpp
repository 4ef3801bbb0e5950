// The scene ambience and music tracks of the main-thread context: one ambience and one music sound per open
// scene, only the bottom scene's playing, and music that may drift into the next scene.

#include "GameEngine/containers/Set.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/SoundMusicInterface.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include <algorithm>
#include <iterator>

namespace SoundSystemInternal::MainThread {

namespace {

constexpr float kUnknownMusicLength = 1000.0f;

// Requests and tracks are matched by this symbol, so each lookup has to build it from the scene's
// name in the same way.
Symbol SceneName(const Scene& scene) { return Symbol::FromString(scene.GetName()); }

int32_t AgentSlot(bool music) { return music ? Scene::eSoundAgentMusic : Scene::eSoundAgentAmbience; }

// Null for a null scene, for an empty agent name, or when the lookup finds no agent; callers test
// the result before they use it.
Agent* SceneAgent(const Scene* scene, bool music) {
    if (!scene) return nullptr;
    const Symbol& name = scene->mSoundAgentNames[AgentSlot(music)];
    return name.IsEmpty() ? nullptr : Agent::FindAgent(name);
}

// Keys of the sound-shaping modules that never become event parameters of the music.
bool IsSoundModuleKey(const Symbol& key) {
    // Static, so the symbols are built once, on the first call, and not for each key of each
    // update.
    static const Symbol kOthers[] = {
        Symbol("Sound Ambience - Wav Filename (Legacy)"),      Symbol("Sound Reverb - Snapshot"),
        Symbol("Sound Reverb - Intensity"),                    Symbol("Sound Listener - Listener Agent"),
        Symbol("Sound Listener - Player Origin"),              Symbol("Sound Listener - Max Move Distance Before Lerp"),
    };
    return SoundAmbienceInterface::IsAmbienceKey(key) || SoundMusicInterface::IsMusicKey(key) ||
           std::find(std::begin(kOthers), std::end(kOthers), key) != std::end(kOthers);
}

} // namespace

bool IsUsableSceneRequest(const SoundPlayRequest& request) {
    if (request.mKind == SoundPlayRequest::eNothing) return false;
    return request.IsLoaded() || request.IsNamedEvent();
}

// The last request before an update wins, but the scene keeps its place in the queue: A1, B1, A2
// leaves A2, B1.
void SceneSoundTrackList::SetRequest(const Symbol& scene, const SoundPlayRequest& request) {
    for (SceneSoundRequest& pending : mPending) {
        if (pending.mSceneName != scene) continue;
        pending.mRequest = request;
        return;
    }
    mPending.push_back({scene, request});
}

SceneSoundTrack* SceneSoundTrackList::FindTrack(const Symbol& scene) {
    // Orphans and given-up tracks have an empty name, so an empty search must not match one of
    // them.
    if (scene.IsEmpty()) return nullptr;
    for (SceneSoundTrack& track : mTracks)
        if (track.mSceneName == scene) return &track;
    return nullptr;
}

// With priorities 0, 10, 10, a new 10 goes in at index 1, ahead of its equals. The search is
// linear because an orphan's priority drops to -1 where it stands, which can leave the list out of
// order. The returned reference lasts until the next insertion into or removal from mTracks.
SceneSoundTrack& SceneSoundTrackList::InsertTrack(const Symbol& scene, int32_t priority) {
    auto at = std::find_if(mTracks.begin(), mTracks.end(),
                           [priority](const SceneSoundTrack& track) { return track.mScenePriority >= priority; });
    return *mTracks.insert(at, SceneSoundTrack(scene, priority));
}

bool SceneSoundTrackList::HasPending(const Symbol& scene) const {
    return std::any_of(mPending.begin(), mPending.end(),
                       [&scene](const SceneSoundRequest& pending) { return pending.mSceneName == scene; });
}

// The request is only queued. The next UpdateSceneTracks applies it, or drops it when the scene is
// no longer open by then.
void Context::SetAmbienceRequest(const Scene& scene, const SoundPlayRequest& request) {
    mAmbienceTracks.SetRequest(SceneName(scene), request);
}

void Context::SetMusicRequest(const Scene& scene, const SoundPlayRequest& request) {
    mMusicTracks.SetRequest(SceneName(scene), request);
}

// Sets a mark and nothing more: the track becomes an orphan in UpdateTrackList, once its scene is
// open but no longer the bottom one.
void Context::StartMusicDriftForSceneChange(const Scene& scene) {
    if (SceneSoundTrack* track = mMusicTracks.FindTrack(SceneName(scene))) track->mbKeep = true;
}

void Context::ClearSceneTracks() {
    // Moved out first: a released controller's holder stops its sound through this context.
    SceneSoundTrackList ambience = std::move(mAmbienceTracks);
    SceneSoundTrackList music = std::move(mMusicTracks);
    // The members are fresh and empty before the two locals are destroyed at the closing brace, so
    // whatever a controller's release calls back into finds no tracks here.
    mAmbienceTracks = {};
    mMusicTracks = {};
    mChangedEventParameters.clear();
}

void Context::UpdateSceneTracks() {
    UpdateTrackList(mAmbienceTracks, false);
    UpdateTrackList(mMusicTracks, true);
}

void Context::SetChannelEventParameter(Channel& channel, const Symbol& name, float value) {
    SoundRecord* sound = channel.mpSound.Get();
    if (!sound) return;
    // try_emplace leaves an existing entry alone and tells so through added; an equal value then
    // ends the call, so pushing the same settings every update queues nothing.
    auto [entry, added] = sound->mEventParameterValues.try_emplace(name, value);
    if (!added) {
        if (entry->second == value) return;
        entry->second = value;
    }
    // A channel not yet started sends every value with its play.
    if (channel.mbNew) return;
    // The queue holds channel and name, not the value. A parameter set to 0.2 and then 0.7 before
    // the send has one entry, and the send reads 0.7 from the sound.
    const std::pair<int32_t, Symbol> change{channel.mRecord.mChannelId, name};
    if (std::find(mChangedEventParameters.begin(), mChangedEventParameters.end(), change) ==
        mChangedEventParameters.end())
        mChangedEventParameters.push_back(change);
}

void Context::SendEventParameterChanges(const Post& post) {
    // Counts the entries kept for the next frame and is also the index where the next one is
    // stored.
    size_t waiting = 0;
    for (size_t i = 0; i < mChangedEventParameters.size(); ++i) {
        const auto& [id, name] = mChangedEventParameters[i];
        Channel* channel = FindChannel(id);
        SoundRecord* sound = channel ? channel->mpSound.Get() : nullptr;
        // A change whose channel or sound has gone is dropped, not kept waiting.
        if (!sound) continue;
        auto value = sound->mEventParameterValues.find(name);
        if (value == sound->mEventParameterValues.end()) continue;
        SoundPayload::ChangeChannelEventParameter change;
        change.mChannelId = id;
        change.mName = name;
        change.mValue = value->second;
        // After the first that does not fit, the rest wait for the next frame in their order.
        if (waiting == 0 && post(SoundMessageKinds::Get().ChangeChannelEventParameter, &change, sizeof(change)))
            continue;
        // Compacts in place: waiting never exceeds i, so this overwrites entries already dealt
        // with. With four entries and the second not fitting, entries 1 to 3 move to 0 to 2 and
        // the resize leaves three.
        mChangedEventParameters[waiting++] = mChangedEventParameters[i];
    }
    mChangedEventParameters.resize(waiting);
}

void Context::PushAmbienceSettings(Scene& scene, Channel* channel) {
    if (!channel) return;
    SoundRecord* sound = channel->mpSound.Get();
    if (!sound) return;
    static const Symbol kBus("/Ambience");
    // Bus and volume go both to the sound, from which later computations of the channel read, and
    // to the channel's record itself.
    sound->mPlay.mBusName = kBus;
    channel->mRecord.SetBus(kBus);
    Agent* agent = SceneAgent(&scene, false);
    // Without an agent or its ambience interface the volume stays as it was; the bus above is set
    // either way.
    if (SoundAmbienceInterface* ambience = agent ? FindAmbienceInterface(agent->GetNode()) : nullptr) {
        channel->mRecord.SetVolume(ambience->GetVolume());
        sound->mPlay.mVolumeFactor = ambience->GetVolume();
    }
}

// The channel may be null. The call then refreshes the track's fade time, its close behaviour and
// its controller's flags, which is what ApplySceneRequest needs before it stops or starts a sound.
void Context::PushMusicSettings(SceneSoundTrack& track, Scene* scene, Channel* channel) {
    SoundRecord* sound = channel ? channel->mpSound.Get() : nullptr;
    // A channel without a sound counts as no channel, so below a non-null channel also means a
    // non-null sound.
    if (channel && !sound) channel = nullptr;
    static const Symbol kBus("/Music");
    if (channel) {
        sound->mPlay.mBusName = kBus;
        channel->mRecord.SetBus(kBus);
    }
    Agent* agent = SceneAgent(scene, true);
    // The track keeps its last fade time and flags when the scene or its agent cannot be found.
    if (!agent) return;
    PropertySet* props = agent->GetAgentProps();
    if (channel && props) {
        // The music agent's own float keys steer the event.
        Set<Symbol> keys;
        props->GetKeys(keys, true);
        for (const Symbol& key : keys) {
            if (IsSoundModuleKey(key)) continue;
            float value = 0.0f;
            if (props->GetKeyValue(key, value, PropertySet::eWithParents)) SetChannelEventParameter(*channel, key, value);
        }
    }
    SoundMusicInterface* music = FindMusicInterface(agent->GetNode());
    if (!music) return;
    if (channel) {
        channel->mRecord.SetVolume(music->GetVolume());
        sound->mPlay.mVolumeFactor = music->GetVolume();
        channel->mRecord.SetLooped(music->IsLooping());
    }
    track.mFadeTime = music->GetFadeTime();
    track.mbStopOnSceneClose = music->GetKeepAcrossSceneLoads();
    if (PlaybackController* controller = track.mpController.Get()) {
        if (music->IsLooping()) {
            controller->mFlags |= PlaybackController::eFlagLooping | PlaybackController::eFlagNoTimeSync;
        } else {
            controller->mFlags &= ~PlaybackController::eFlagLooping;
            // An orphan plays on past its scene: its clock no longer drives its channel.
            if (!track.mbOrphaned) controller->mFlags &= ~PlaybackController::eFlagNoTimeSync;
        }
    }
}

// Needs the track's fade time already refreshed from the agent, since it chooses between a fade-in
// and a plain start. The controller ends up shared by the track and the sound record.
void Context::StartMusicTrack(SceneSoundTrack& track, SoundRecord& sound) {
    Ptr<PlaybackController> controller(new PlaybackController());
    track.mpController = controller;
    // Stays zero when there is no sound system or no sound data, which leads to the provisional
    // length below.
    float length = 0.0f;
    if (track.mRequest.mKind == SoundPlayRequest::eEventName) {
        if (SoundSystem* system = GetSoundSystem()) length = system->QuerySoundEventLength(track.mRequest.mEventName.mEventGuid);
    } else if (SoundData* data = static_cast<SoundData*>(track.mRequest.mhResource.GetObject())) {
        length = data->GetLength(false);
        data->SetStream(true);
    }
    // A length not known (no answer, or a file not measured yet) must not end the music at once: as with other
    // sounds of unknown length, a long provisional one stands in and the channel's end decides.
    controller->SetLength(length > 0.0f ? length : kUnknownMusicLength);
    // Works on a copy, so the track's own scene name, by which it is found, is left as it is.
    Symbol name = track.mSceneName;
    controller->SetName(name.Concat(" - Music"));
    controller->mFlags |= PlaybackController::eFlagDrift;
    sound.mPlay.mpController = controller;
    if (track.mFadeTime > 0.0f)
        controller->FadeIn(track.mFadeTime, 0);
    else
        controller->Play();
}

// Music with a fade time and a controller is faded out through the controller, without StopSound;
// otherwise the sound is stopped by its id. The track's request is not touched, so a caller that
// wants it forgotten resets it.
void Context::StopTrackSound(SceneSoundTrack& track, bool music) {
    if (music && track.mFadeTime > 0.0f && track.mpController)
        track.mpController->FadeOut(track.mFadeTime, 0);
    else if (track.mSoundId >= 0)
        StopSound(track.mSoundId);
    // The track lets go at once, even while a fade-out is still running, and can take a new sound
    // in the same update.
    track.mSoundId = -1;
    track.mpController = nullptr;
}

void Context::OnMusicChannelPlayed(int32_t id, bool played) {
    // Tracks without a sound carry -1, so a negative id would match one of them.
    if (played || id < 0) return;
    for (SceneSoundTrack& track : mMusicTracks.mTracks) {
        if (track.mSoundId != id) continue;
        StopTrackSound(track, true);
        // The next update lets the track go.
        track.mSceneName = Symbol();
        return;
    }
}

// Brings the scene's track in line with the request: keeps the sound when nothing changed, stops
// it when the new request is unusable, and otherwise takes over a matching orphan or starts a new
// sound.
void Context::ApplySceneRequest(SceneSoundTrackList& list, bool music, Scene& scene, const SoundPlayRequest& request) {
    const Symbol name = SceneName(scene);
    SceneSoundTrack* found = list.FindTrack(name);
    SceneSoundTrack& track = found ? *found : list.InsertTrack(name, scene.GetRenderPriority());
    // These three compare the old request with the new one, so they have to be read before the
    // track's request is overwritten.
    const bool oldUsable = IsUsableSceneRequest(track.mRequest);
    const bool newUsable = IsUsableSceneRequest(request);
    const bool same = track.mRequest == request;
    if (track.mSoundId >= 0 && (!same || !newUsable)) {
        // The fade time may have changed on the agent since the last update, and StopTrackSound
        // uses it to choose between fading and stopping.
        if (music) PushMusicSettings(track, &scene, nullptr);
        StopTrackSound(track, music);
    }
    track.mRequest = request;
    // Repeating a usable request does not restart its sound, even if that sound has already ended.
    // A newly inserted track holds an empty request, so it does not return here for a usable one.
    if (!newUsable || (oldUsable && same)) return;

    // A drifting sound of the same request carries on here instead of starting again.
    for (SceneSoundTrack& orphan : list.mTracks) {
        // A track that StopTrackSound has emptied may still hold an equal request; its null
        // controller keeps it from matching. Ambience tracks are given no controller here, so the
        // match is found for music.
        if (&orphan == &track || !orphan.mbOrphaned || !orphan.mpController || !(orphan.mRequest == request)) continue;
        // Id and controller pass over together, so the same channel plays on under the same clock
        // without a new start.
        track.mSoundId = orphan.mSoundId;
        track.mpController = orphan.mpController;
        track.mRequest = orphan.mRequest;
        if (music) {
            track.mFadeTime = orphan.mFadeTime;
            track.mbStopOnSceneClose = orphan.mbStopOnSceneClose;
        }
        track.mbKeep = false;
        // Cleared before the settings are pushed: PushMusicSettings gives music that does not loop
        // its time sync back only when the track is not an orphan.
        track.mbOrphaned = false;
        // The emptied orphan no longer refers to the sound, so stopping it cannot stop the adopted
        // one, and the clean-up at the end of the update can remove it.
        orphan.mRequest = SoundPlayRequest();
        orphan.mSoundId = -1;
        orphan.mpController = nullptr;
        Channel* channel = FindChannel(track.mSoundId);
        if (music)
            PushMusicSettings(track, &scene, channel);
        else
            PushAmbienceSettings(scene, channel);
        return;
    }

    Ptr<SoundRecord> sound(new SoundRecord);
    sound->mPlay.mRequest = request;
    // The ambience has no controller: its channel takes its volume as it is. The music follows its controller
    // so that its fades and its end reach the channel.
    sound->mPlay.mbDirectVolume = music ? 0 : 1;
    if (music) {
        // Fetches the fade time that StartMusicTrack needs. The looping flags reach the new
        // controller with the second push, once the channel exists.
        PushMusicSettings(track, &scene, nullptr);
        StartMusicTrack(track, *sound.Get());
    }
    const int32_t id = CreateChannel(sound);
    Channel* channel = FindChannel(id);
    if (!channel) return;
    if (music) {
        channel->mRecord.mbReportPlayed = 1;
        SoundSystem::AttachChannelHolder(*track.mpController.Get(), id);
        PushMusicSettings(track, &scene, channel);
    } else {
        // Ambience is looped here without condition, while music takes its looping from the agent
        // in PushMusicSettings.
        channel->mRecord.SetLooped(true);
        PushAmbienceSettings(scene, channel);
    }
    channel->UpdateFromSound(SoundChannelRecord::Counter());
    // The channel has to count as new when changes are next sent, so that it goes out as a play
    // and not as a set of changes.
    channel->mbNew = true;
    track.mSoundId = id;
    // The loop below goes by this flag and also visits this track, so a flag left set would stop
    // the sound just started.
    track.mbOrphaned = false;
    // One sound per list: whatever still drifts makes way.
    for (SceneSoundTrack& other : list.mTracks)
        if (other.mbOrphaned) StopTrackSound(other, music);
}

// The order of the passes matters: collect missing requests, release closed scenes' tracks, apply
// requests, set pause and settings, then remove dead tracks. Releasing before applying is what
// lets a new scene find an orphan.
void Context::UpdateTrackList(SceneSoundTrackList& list, bool music) {
    Scene* bottom = Scene::GetBottomScene();
    const Symbol bottomName = bottom ? SceneName(*bottom) : Symbol();

    // Open scenes without a track ask their agent once; later changes come through its key callbacks.
    for (Scene* scene = Scene::OpenSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene)) {
        const Symbol name = SceneName(*scene);
        // A request made through SetRequest takes precedence over asking the agent, and a scene
        // that has a track is not asked again.
        if (list.HasPending(name) || list.FindTrack(name)) continue;
        const Symbol& agentName = scene->mSoundAgentNames[AgentSlot(music)];
        SoundPlayRequest request;
        if (music) {
            if (SoundMusicInterface* module = FindMusicInterfaceOfAgent(agentName)) request = module->GetRequest();
        } else if (SoundAmbienceInterface* module = FindAmbienceInterfaceOfAgent(agentName)) {
            request = module->GetRequest();
        }
        // A scene with nothing usable gets no track, so its agent is asked again at the next
        // update until it has something to play.
        if (IsUsableSceneRequest(request)) list.mPending.push_back({name, request});
    }

    // A closed scene's track stops, or drifts on as an orphan. That happens before the new requests, so that a
    // scene opened in the frame the last one closed finds the drifting music and carries it on.
    for (SceneSoundTrack& track : list.mTracks) {
        if (track.mSceneName.IsEmpty() || Scene::FindScene(track.mSceneName)) continue;
        if (!music) {
            if (track.mSoundId >= 0) StopSound(track.mSoundId);
            track.mSoundId = -1;
            // With its request emptied and no sound id, the track has nothing left to keep and
            // goes in the final pass.
            track.mRequest = SoundPlayRequest();
        } else if (track.mbStopOnSceneClose) {
            StopTrackSound(track, true);
            track.mRequest = SoundPlayRequest();
        } else {
            track.Orphan();
        }
    }

    // Taken out first, so a request that arrives while these are applied waits for the next update
    // and does not disturb the loop.
    std::vector<SceneSoundRequest> pending = std::move(list.mPending);
    list.mPending.clear();
    for (const SceneSoundRequest& entry : pending)
        if (Scene* scene = Scene::FindScene(entry.mSceneName)) ApplySceneRequest(list, music, *scene, entry.mRequest);

    for (SceneSoundTrack& track : list.mTracks) {
        // Drifting tracks play on untouched.
        if (track.mSceneName.IsEmpty()) continue;
        // Tracks of closed scenes were let go above.
        Scene* scene = Scene::FindScene(track.mSceneName);
        if (!scene) continue;
        Channel* channel = FindChannel(track.mSoundId);
        if (!channel) continue;
        const float timeScale = scene->mTimeScale;
        const bool isBottom = track.mSceneName == bottomName;
        PlaybackController* controller = channel->mpSound ? channel->mpSound->mPlay.mpController.Get() : nullptr;
        if (!controller) {
            // Without a controller the pause goes straight to the channel: a bottom scene at time
            // scale 1 plays, while time scale 0 or any scene above the bottom one pauses it.
            channel->mRecord.SetPaused(timeScale == 0.0f || !isBottom);
        } else if (isBottom) {
            if (timeScale == 0.0f)
                controller->Pause();
            else if (controller->mFlags & PlaybackController::eFlagPaused)
                controller->Play();
        } else if (!track.mbKeep) {
            // The music keeps its track and controller, so it resumes from the branch above when
            // its scene becomes the bottom one again.
            controller->Pause();
        } else {
            // From here the track drifts: it has no scene name, so later updates skip it in this
            // loop. The scene pointer is still valid, so the settings are pushed one last time
            // below, and the orphan mark keeps that push from clearing this flag.
            controller->mFlags |= PlaybackController::eFlagNoTimeSync;
            track.Orphan();
        }
        if (music)
            PushMusicSettings(track, scene, channel);
        else
            PushAmbienceSettings(*scene, channel);
    }

    // A track goes when its channel is gone and no open scene owns it. The track of an open scene
    // stays even when silent, because its stored request is what keeps the finished sound from
    // being started again.
    std::erase_if(list.mTracks, [this](const SceneSoundTrack& track) {
        if (FindChannel(track.mSoundId)) return false;
        return track.mSceneName.IsEmpty() || !Scene::FindScene(track.mSceneName);
    });
}

} // namespace SoundSystemInternal::MainThread
