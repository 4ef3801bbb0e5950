#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundEventName.h"

#include <cstdint>
#include <vector>

class Agent;
class ChoreResource;
class PropertySet;
class Scene;

// What a play names: a sound resource by handle (kinds 1-3) or an event by name (4), or an ambience (5).
struct SoundPlayRequest {
    enum Kind : int32_t { eNothing = 0, eSoundData = 1, eSoundEventData = 2, eSnapshotData = 3, eEventName = 4,
                          eAmbience = 5 };

    SoundPlayRequest() = default;
    // The kind follows the handle's type, as SetFromHandle.
    explicit SoundPlayRequest(const HandleBase& handle) { SetFromHandle(handle); }

    HandleBase mhResource;
    SoundEventNameBase mEventName;
    int32_t mKind = eNothing;

    // Same kind, and then the same event (kind 4) or the same resource (every other kind).
    bool operator==(const SoundPlayRequest& other) const;
    bool IsNamedEvent() const { return mKind == eEventName && mEventName.IsSet(); }
    // The handle's object loads, whatever the kind.
    bool IsLoaded() const { return mhResource.EnsureLoaded(); }
    // Loaded sound data: kind 1 whose handle loads.
    bool IsLoadedSoundData();
    bool IsLoadedEventData() const { return mKind == eSoundEventData && IsLoaded(); }
    bool IsLoadedSnapshotData() const { return mKind == eSnapshotData && IsLoaded(); }
    bool IsLoadedAmbience() const { return mKind == eAmbience && IsLoaded(); }
    // Stores the handle and takes the kind from its type; a handle of any other type is not kept (kind 0).
    void SetFromHandle(const HandleBase& handle);
};

// How the caller wants it played. A default record plays at once at full contribution.
struct SoundPlayParams {
    Scene* mpScene = nullptr;
    Ptr<PlaybackController> mpController; // null: Play makes one
    Symbol mBusName;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    float mContribution = 1.0f; // below 1: the controller's contribution
    float mFadeInTime = 0.0f;
    uint32_t mExtraControllerFlags = 0;
    uint8_t mbLoop = 0;
    uint8_t mb3d = 0;
    uint8_t mbStartAtOnce = 1;
    uint8_t mbFixedPosition = 0;
    // A 3D sound without a fixed position follows this agent while it lives.
    WeakPtr<Agent> mpOwner;
};

// A span of a chore resource's block, in seconds on the timing controller's clock.
struct SoundPlayWindow {
    float mStart = 0.0f;
    float mEnd = 0.0f;
};

// What Play hands to the scheduler; its sound record keeps a copy.
struct SoundPlayRecord {
    SoundPlayRequest mRequest;
    // The settings the sound reads: a chore's sound starts with its chore resource's own properties; a sound
    // without any takes its sound data's property set when its first channel is made.
    Handle<PropertySet> mhSoundDataProps;
    Ptr<PlaybackController> mpController;
    // The clock the record's slot curves are read at; null for sounds no chore carries.
    Ptr<PlaybackController> mpSecondController;
    Symbol mBusName;
    Symbol mLineResource; // empty unless the sound is a dialog line
    // The chore resource the sound comes from; read only while its scheduler is made (its curves are bound then).
    ChoreResource* mpChoreResource = nullptr;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    WeakPtr<Agent> mpOwner;
    int32_t mLineId = 0;
    float mVolumeFactor = 1.0f;
    uint8_t mbFixedPosition = 0;
    uint8_t mbLanguageLine = 0;
    uint8_t mb3d = 0;
    uint8_t mbDirectVolume = 0;
    uint8_t mbLengthPending = 0;
    // A chore's sound plays one channel while the clock is inside each window; a one-shot plays one, once.
    std::vector<SoundPlayWindow> mWindows;
    uint8_t mbOneShot = 0;
    uint8_t mbStopAtEnd = 0;
};
