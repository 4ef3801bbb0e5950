/*
 * Checks how source positions are moved when distance is measured from the player but direction
 * from the listener. Each case sends a listener update to one shared context and then converts a
 * source position.
 */
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"

#include <gtest/gtest.h>

using SoundSystemInternal::AudioThread::AudioContext;

namespace {

SoundPayload::UpdateListener Listener(AudioVector at, bool useOrigin, AudioVector origin) {
    SoundPayload::UpdateListener listener;
    listener.mListenerPosition[0] = at.x;
    listener.mListenerPosition[1] = at.y;
    listener.mListenerPosition[2] = at.z;
    listener.mbUsePlayerOrigin = useOrigin ? 1 : 0;
    listener.mPlayerOrigin[0] = origin.x;
    listener.mPlayerOrigin[1] = origin.y;
    listener.mPlayerOrigin[2] = origin.z;
    return listener;
}

} // namespace

TEST(SoundListener, PositionsKeepTheirDirectionFromTheListenerAndTakeTheirDistanceFromThePlayerOrigin) {
    AudioContext context{SoundStartSettings()};
    // Before any listener: unchanged.
    const AudioVector before = context.ToListenerSpace({3.0f, 0.0f, 4.0f}, false);
    EXPECT_EQ(before.x, 3.0f);
    EXPECT_EQ(before.z, 4.0f);

    struct Case {
        const char* what;
        AudioVector listener;
        bool useOrigin;
        AudioVector origin, source;
        bool ignores;
        AudioVector expected;
    };
    // In the first case the source is 5 from the listener, in direction (0.6, 0, 0.8), and sqrt(9
    // + 36) = 6.708 from the origin; 6.708 along that direction gives (4.0249, 0, 5.3666). In the
    // last case the source lies on the listener, so there is no direction to scale and the
    // position stays as it was.
    const Case cases[] = {
        {"at the origin's distance, seen from the listener", {0, 0, 0}, true, {0, 0, 10}, {3, 0, 4}, false,
         {4.0249f, 0.0f, 5.3666f}},
        {"no player origin: unchanged", {0, 0, 0}, false, {0, 0, 10}, {3, 0, 4}, false, {3, 0, 4}},
        {"a source that ignores the origin keeps its place", {0, 0, 0}, true, {0, 0, 10}, {3, 0, 4}, true, {3, 0, 4}},
        {"a source at the origin sits on the listener", {1, 2, 3}, true, {7, 0, 0}, {7, 0, 0}, false, {1, 2, 3}},
        {"a source on the listener keeps its offset", {1, 2, 3}, true, {0, 0, 0}, {1, 2, 3}, false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        // Replaces position, flag and origin together, so no case depends on the one before.
        context.UpdateListener(Listener(c.listener, c.useOrigin, c.origin));
        const AudioVector placed = context.ToListenerSpace(c.source, c.ignores);
        EXPECT_NEAR(placed.x, c.expected.x, 1e-3f) << c.what;
        EXPECT_NEAR(placed.y, c.expected.y, 1e-3f) << c.what;
        EXPECT_NEAR(placed.z, c.expected.z, 1e-3f) << c.what;
    }
}
