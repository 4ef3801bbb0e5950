#pragma once

#include <cstdint>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"

// The lip-sync module of an agent: one playing phoneme animation per phoneme of its table, each steered by
// its own controller. Only switching the module on and off and the channel records exist so far; reading
// the phoneme keys of a line and playing the table come with the lip-sync code.
class LipSync {
public:
    // One phoneme animation and the controller that plays it.
    struct PhonemeChannel {
        PhonemeChannel() = default;
        PhonemeChannel(const PhonemeChannel&) = default;
        PhonemeChannel& operator=(const PhonemeChannel&) = default;

        void SetPriority(int32_t priority);
        // Clears the blend state, keeps the contribution and gives it to the controller.
        void SetContribution(float contribution);
        // Kills the controller unless it has already finished, then lets it go.
        void ReleaseController();

        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        // Where the phoneme's fade stands; its meaning comes with the lip-sync code.
        float mBlendState[4] = {};
        float mContribution = 0.0f;
    };

    // A change gives every phoneme's controller the contribution 1 (on) or 0 (off); the same value changes
    // nothing.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mbEnabled; }

    // The channels by phoneme.
    Map<Symbol, PhonemeChannel> mChannels;

private:
    bool mbEnabled = true;
};
