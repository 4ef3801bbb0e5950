#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/SoundPlay.h"

#include <cstdint>
#include <vector>

namespace SoundSystemInternal::MainThread {

// One scene's ambience or music as it plays. A drifting (orphaned) track has left its scene and plays on until
// another scene adopts it or the list starts a new sound.
struct SceneSoundTrack {
    SceneSoundTrack() = default;
    SceneSoundTrack(const Symbol& scene, int32_t priority) : mSceneName(scene), mScenePriority(priority) {}

    Symbol mSceneName;
    int32_t mScenePriority = 0;
    int32_t mSoundId = -1;
    SoundPlayRequest mRequest;
    Ptr<PlaybackController> mpController;
    bool mbKeep = false;
    bool mbOrphaned = false;
    // Music only: refreshed from the music agent every update.
    float mFadeTime = 0.0f;
    bool mbStopOnSceneClose = false;

    void Orphan() {
        mSceneName = Symbol();
        mScenePriority = -1;
        mbOrphaned = true;
    }
};

// What a scene asked for since the last update; at most one entry per scene.
struct SceneSoundRequest {
    Symbol mSceneName;
    SoundPlayRequest mRequest;
};

// One list for the ambience, one for the music. Tracks are kept in ascending scene render priority.
struct SceneSoundTrackList {
    std::vector<SceneSoundRequest> mPending;
    std::vector<SceneSoundTrack> mTracks;

    // Replaces the scene's pending request, or appends one.
    void SetRequest(const Symbol& scene, const SoundPlayRequest& request);
    SceneSoundTrack* FindTrack(const Symbol& scene);
    // Inserted before the first track whose priority is not smaller.
    SceneSoundTrack& InsertTrack(const Symbol& scene, int32_t priority);
    bool HasPending(const Symbol& scene) const;
};

// A request plays something: a kind, and a handle that loads or a named event.
bool IsUsableSceneRequest(const SoundPlayRequest& request);

} // namespace SoundSystemInternal::MainThread
