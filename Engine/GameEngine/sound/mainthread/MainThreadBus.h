#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <functional>
#include <map>

class PropertySet;

namespace SoundPayload {
struct CreateBus;
}

namespace SoundSystemInternal::MainThread {

// The main thread's mirror of one audio-thread bus: four mix values, normalised (1 at rest), that the game
// changes through an agent's properties; changes go to the audio thread with the next flush.
struct Bus {
    enum Dirty : uint32_t { eVolume = 1, eReverbWetLevel = 2, eLowPassCutoff = 4, eHighPassCutoff = 8 };

    String mName;
    Symbol mKey;
    float mVolume = 1.0f;
    float mReverbWetLevel = 1.0f;
    uint8_t mbLowPassAvailable = 0;
    uint8_t mbHighPassAvailable = 0;
    uint8_t mbMuteOverrideSent = 0;
    float mLowPassCutoff = 1.0f;
    float mHighPassCutoff = 1.0f;
    int32_t mUserControlSlot = -1;
    float mLastUserControlVolume = 1.0f;
    uint32_t mDirtyFlags = 0;

    void SetVolume(float value) { Set(mVolume, value, eVolume); }
    void SetReverbWetLevel(float value) { Set(mReverbWetLevel, value, eReverbWetLevel); }
    void SetLowPassCutoff(float value) { Set(mLowPassCutoff, value, eLowPassCutoff); }
    void SetHighPassCutoff(float value) { Set(mHighPassCutoff, value, eHighPassCutoff); }
    // The forms property-key callbacks call.
    void OnVolumeKey(float& value) { SetVolume(value); }
    void OnReverbWetLevelKey(float& value) { SetReverbWetLevel(value); }
    void OnLowPassCutoffKey(float& value) { SetLowPassCutoff(value); }
    void OnHighPassCutoffKey(float& value) { SetHighPassCutoff(value); }

    // "Audio Bus: <name> <suffix>".
    String PropertyKeyName(const char* suffix) const;

private:
    void Set(float& field, float value, uint32_t flag);
};

// The mirrors by bus key, and the five user-control slots. Main thread only.
class BusMirrors {
public:
    using Post = std::function<void(const Symbol& bus, int32_t parameter, float value)>;

    // A CreateBus notice: makes the mirror, or resets it.
    void OnCreateBus(const SoundPayload::CreateBus& notice);
    // Sends every raised change in key order (nothing when the event mode owns the buses) and clears them.
    void Flush(bool banksLoaded, const Post& post);
    // Binds each bus's values to keys of runtime (values found there win; missing ones are written) and
    // hooks the bus setters to those keys on agentProps, once.
    void Bind(PropertySet& runtime, PropertySet& agentProps);
    // Back to rest for a new game: every reverb and filter value, and the voice bus's volume.
    void ResetAgent(PropertySet& runtime);

    // The voice bus follows the "Mute Voices" preference: a change is posted once, {voice slot, mute} (again
    // next frame when the post did not fit).
    void UpdateVoiceMute(bool mute, const std::function<bool(int32_t slot, uint8_t mute)>& post);

    Bus* Find(const Symbol& key);
    Bus* GetUserControlBus(int32_t slot) const { return slot >= 0 && slot < 5 ? mpSlots[slot] : nullptr; }
    const std::map<Symbol, Bus>& GetBuses() const { return mBuses; }
    // "ambient, master, music, sfx, voice" (by name).
    std::string DescribeNames() const;

private:
    std::map<Symbol, Bus> mBuses;
    Bus* mpSlots[5] = {};
};

} // namespace SoundSystemInternal::MainThread
