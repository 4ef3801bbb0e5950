/*
 * Feeds a ListenerBlend placements on a clock the test moves by hand and records the samples it
 * posts. Sent hands out the callback and keeps what arrives, so the number of samples and where
 * they lie show whether a move snapped, blended or was no change at all. Each test sends a
 * starting placement first, because a jump is measured from the one before.
 */
#include "GameEngine/sound/mainthread/ListenerBlend.h"

#include <gtest/gtest.h>

#include <vector>

using SoundSystemInternal::MainThread::ListenerBlend;

namespace {

ListenerBlend::Placement At(float x, float y, float z) {
    ListenerBlend::Placement placement;
    placement.mPosition = Vector3{x, y, z};
    return placement;
}

struct Sent {
    std::vector<SoundPayload::UpdateListener> mSamples;
    // The callback holds a bare pointer to this Sent, so the Sent must stay in place for as long
    // as the callback may run.
    ListenerBlend::Post Post() {
        return [this](const SoundPayload::UpdateListener& sample) { mSamples.push_back(sample); };
    }
};

} // namespace

TEST(ListenerBlend, AJumpBeyondTheMaxMoveBlendsOverAQuarterSecondAndMaxZeroSnaps) {
    struct Case {
        const char* what;
        float maxMove, jump;
        bool blends;
    };
    const Case cases[] = {
        {"a jump beyond the max move blends", 2.0f, 10.0f, true},
        {"a move within it snaps", 20.0f, 10.0f, false},
        {"a move exactly at the max move snaps", 10.0f, 10.0f, false},
        {"max 0 always snaps", 0.0f, 10.0f, false},
    };
    for (const Case& c : cases) {
        double now = 100.0;
        ListenerBlend blend(now);
        Sent sent;
        // Sets the place the jump starts from; what it sends is dropped so that the checks below
        // count the jump alone.
        blend.Update(true, c.maxMove, At(0, 0, 0), std::nullopt, now, sent.Post());
        sent.mSamples.clear();
        // Small frames: a blend step counts the real time between frames, at most 0.05 s.
        int updates = 0;
        // One update runs before the first check, so a snap ends with updates at 1. The limit of
        // 100 ends the loop if a blend never finishes.
        do {
            now += 1.0 / 60.0;
            blend.Update(true, c.maxMove, At(c.jump, 0, 0), std::nullopt, now, sent.Post());
            ++updates;
        } while (blend.IsBlending() && updates < 100);
        ASSERT_FALSE(sent.mSamples.empty()) << c.what;
        EXPECT_FLOAT_EQ(sent.mSamples.back().mListenerPosition[0], c.jump) << c.what;
        if (c.blends) {
            EXPECT_GE(updates, 5) << c.what;
            EXPECT_GT(sent.mSamples.front().mListenerPosition[0], 0.0f) << c.what;
            EXPECT_LT(sent.mSamples.front().mListenerPosition[0], c.jump) << c.what;
            // A full blend is 15 frames, 15 / 60 = 0.25. The tolerance lets 14 to 16 frames pass
            // and rejects 13, which is 0.217.
            EXPECT_NEAR(double(updates) / 60.0, 0.25, 0.02) << c.what;
        } else {
            EXPECT_EQ(updates, 1) << c.what;
            EXPECT_EQ(sent.mSamples.size(), 1u) << c.what;
        }
        // Standing still sends nothing more.
        sent.mSamples.clear();
        blend.Update(true, c.maxMove, At(c.jump, 0, 0), std::nullopt, now + 1.0, sent.Post());
        EXPECT_TRUE(sent.mSamples.empty()) << c.what;
    }
}

TEST(ListenerBlend, ThePlayerOriginComesAndGoesAndABlendRunsOnWithoutAScene) {
    ListenerBlend blend(0.0);
    Sent sent;
    blend.Update(true, 0.0f, At(0, 0, 0), Vector3{0, 0, 10}, 0.0, sent.Post());
    ASSERT_EQ(sent.mSamples.size(), 1u);
    EXPECT_EQ(sent.mSamples[0].mbUsePlayerOrigin, 1);
    EXPECT_EQ(sent.mSamples[0].mPlayerOrigin[2], 10.0f);
    // The placement is unchanged, so losing the player origin is what brings this sample.
    blend.Update(true, 0.0f, At(0, 0, 0), std::nullopt, 0.1, sent.Post());
    ASSERT_EQ(sent.mSamples.size(), 2u);
    EXPECT_EQ(sent.mSamples[1].mbUsePlayerOrigin, 0);

    // A turn alone is a change too.
    ListenerBlend::Placement turned = At(0, 0, 0);
    turned.mOrientation = Quaternion::FromAxisAngle(Vector3{0, 1, 0}, 1.0f);
    blend.Update(true, 0.0f, turned, std::nullopt, 0.2, sent.Post());
    ASSERT_EQ(sent.mSamples.size(), 3u);
    EXPECT_NEAR(sent.mSamples[2].mListenerOrientation[1], turned.mOrientation.y, 1e-6f);

    // Moves 50 against a max move of 1, so the blend is still under way when the scene goes.
    blend.Update(true, 1.0f, At(50, 0, 0), std::nullopt, 0.3, sent.Post());
    ASSERT_TRUE(blend.IsBlending());
    const size_t before = sent.mSamples.size();
    blend.Update(false, 0.0f, std::nullopt, std::nullopt, 0.35, sent.Post());
    EXPECT_EQ(sent.mSamples.size(), before + 1) << "the blend goes on without a scene";
}
