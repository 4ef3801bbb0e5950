/*
 * Drives a real audio thread through its queues, with a scripted backend standing in for sound
 * output. The test thread posts batches of plays and stops on the frame queue, asks a blocking
 * question on the immediate queue after each batch of plays, and reads stop notices from a third
 * queue. One polled lambda does all of this, so posting and draining alternate until every channel
 * has been reported. A frame batch is written only once the previous one has been taken.
 */
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"

#include "Host/audio/AudioSystem.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::SoundFileName;

// Hundreds of plays, stops and position questions from this thread while the audio thread runs its frames:
// every channel is reported stopped exactly once and every question is answered.
TEST(AudioThreadChannels, PlaysStopsAndQuestionsFromAnotherThreadAllComeBack) {
    SoundStartSettings settings;
    settings.mPoolBytes = 4 << 20;
    settings.mBackendFactory = [] {
        auto backend = std::make_unique<ScriptedAudioBackend>();
        for (int i = 0; i < 8; ++i) {
            const std::string name = SoundFileName(Symbol("folder"), Symbol(("short" + std::to_string(i)).c_str()));
            backend->ScriptOpenState(name, AudioOpenState::eReady);
            backend->ScriptLength(name, 20);
        }
        return backend;
    };
    // Declared before the context, so it is destroyed after it: the audio thread is handed a
    // pointer to this queue.
    SoundMessageQueue notices;
    notices.Build(65536);
    AudioContext context(settings);
    ASSERT_TRUE(context.Start(&notices));
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    constexpr int kPlays = 400;
    std::set<int32_t> stopped;
    int duplicates = 0;
    auto drain = [&] {
        if (const SoundMessageBuffer* batch = notices.Take()) {
            const uint8_t* cursor = nullptr;
            Symbol kind;
            uint32_t size = 0;
            while (SoundMessageQueue::Next(*batch, cursor, kind, size)) {
                if (kind != kinds.ChannelStopped) continue;
                // insert reports false for an id already in the set, so a second notice for a
                // channel raises the count instead of passing unseen.
                if (!stopped.insert(ReadSoundPayload<SoundPayload::ChannelStopped>(cursor, size).mChannelId).second)
                    ++duplicates;
            }
        }
    };
    int next = 0;
    EXPECT_TRUE(WaitUntil([&] {
        drain();
        if (next < kPlays && context.mFrameQueue.IsTaken()) {
            for (int i = 0; i < 20 && next < kPlays; ++i, ++next) {
                SoundPayload::PlaySoundData play;
                play.mRecord.mChannelId = next;
                play.mResource = Symbol(("short" + std::to_string(next % 8)).c_str());
                play.mLocation = Symbol("folder");
                context.mFrameQueue.Post(kinds.PlaySoundData, &play, sizeof(play));
                // Odd channels get their stop in the same batch as their play; even ones get none
                // and have to end by themselves. Both kinds must be reported.
                if (next % 2) {
                    SoundPayload::ChannelId stop{next};
                    context.mFrameQueue.Post(kinds.StopChannel, &stop, sizeof(stop));
                }
            }
            context.mFrameQueue.Post(kinds.Heartbeat, nullptr, 0);
            context.mFrameQueue.Publish();
            context.mWakeEvent.Set();
            // Starts negative so that an answer which never writes the value fails the check
            // below.
            float seconds = -1.0f;
            SoundPayload::ChannelTimelinePosition ask;
            // Asks about the last channel of the batch, 19 after the first one. That id is odd, so
            // its stop is already posted and the question has to be answered even so.
            ask.mChannelId = next - 1;
            EXPECT_EQ(SoundBlockingCall(context.mImmediateQueue, &context.mWakeEvent, kinds.ChannelTimelinePosition,
                                        &ask, sizeof(ask), &seconds, sizeof(seconds), 60000),
                      SoundCallResult::eAnswered);
            EXPECT_GE(seconds, 0.0f);
        } else if (context.mFrameQueue.IsTaken()) {
            // With all plays posted, heartbeat batches keep going out while the remaining notices
            // come in.
            context.mFrameQueue.Post(kinds.Heartbeat, nullptr, 0);
            context.mFrameQueue.Publish();
            context.mWakeEvent.Set();
        }
        return int(stopped.size()) == kPlays;
    }));
    EXPECT_EQ(duplicates, 0);
    context.Stop();
}
