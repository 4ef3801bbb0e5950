#pragma once

#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/audiothread/Channel.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/WeakPtr.h"

#include "Host/audio/AudioBank.h"

#include <vector>

namespace SoundSystemInternal::AudioThread {

// One ambience: silent itself, it plays the definition's events as child event channels at random times and
// levels, and hands volume, pause and stop on to them. Children carry channel id -1, so the main thread never
// hears of them. The definition is the audio thread's copy, shared by clones through its count.
class AmbienceChannel : public Channel {
public:
    // A game-controlled parameter of a layer's event and the range its values are drawn from.
    struct ParameterRange {
        Symbol mName;
        TRange<float> mRange;
    };
    struct Entry {
        const SoundAmbience::EventContext* mpContext = nullptr;
        int32_t mChildId = -1; // internal id
        WeakPtr<Channel> mpChild; // the same child, reached without the channel table
        float mLevel = 0.0f; // dB
        int32_t mFadeId = -1;
        // Read from the event once per generation of the event tables, not at every roll: its GUID (when a
        // loaded bank has the event) and its parameters.
        std::vector<ParameterRange> mParameters;
        uint32_t mParametersGeneration = 0;
        AudioGuid mGuid;
        bool mbEventKnown = false;
    };

    // Takes a count on the definition; the last channel to let go frees it.
    AmbienceChannel(AudioContext* context, int32_t internalId, const SoundChannelRecord& record,
                    SoundAmbience::AmbienceDefinition* definition, const Symbol& resource);
    ~AmbienceChannel() override;

    void Stop(bool immediate) override;
    bool IsLooping() override { return true; }
    bool CanResume() override { return false; }
    Ptr<Channel> Clone(int32_t internalId) override;
    bool HasFailed() override { return false; }
    bool Start(float position) override;
    void ReleaseVoice() override;
    void Update(float dt) override;
    void ApplyVolume(float gain) override;
    void ApplyPaused(bool paused) override;
    bool IsPlaying() override;

    const std::vector<Entry>& GetEntries() const { return mEntries; }
    // Seconds until the entry rolls again.
    float GetTimer(size_t entry) const { return mTimers.at(entry); }
    const SoundAmbience::AmbienceDefinition* GetDefinition() const { return mpDefinition; }

private:
    // The entry's child when it is a live event channel; a child of another kind is stopped and forgotten.
    Channel* FindChild(Entry& entry);
    // Draws from the caller's copy of the context's generator.
    void Roll(size_t entry, Random& random);
    // Rolls the entries of the pass at base whose timers ran out (one bit each), in order, then runs the
    // later passes down and rolls theirs.
    [[gnu::noinline]] void RollFrom(size_t base, uint32_t out, float dt);
    void RandomizeParameters(Entry& entry, Channel& child, Random& random);
    // The entry's parameter ranges, read again when the event tables changed since.
    const std::vector<ParameterRange>& ParametersOf(Entry& entry);
    void ReadParameters(Entry& entry);
    template <class F>
    void ForEachChild(F&& f);

    SoundAmbience::AmbienceDefinition* mpDefinition;
    std::vector<Entry> mEntries;
    // The entries' timers side by side, run down four at a time every update; padded to a multiple of four
    // with timers that never run out.
    std::vector<float> mTimers;
};

} // namespace SoundSystemInternal::AudioThread
