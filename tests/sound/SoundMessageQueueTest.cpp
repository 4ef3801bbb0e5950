/*
 * Exercises a message queue that carries sound messages in batches from a producer to a consumer,
 * and the blocking call built on top of it. Posts collect in a write buffer, Publish hands that
 * buffer over once the previous batch is taken, and DrainMessageQueue walks the batch through a
 * handler map whose owner pointer receives the results. The basic queue tests play both sides on
 * one thread, so their order of post, publish and drain is exact. The stress tests and the ones
 * using Answerer put a real consumer thread on the other side.
 */
#include "GameEngine/core/Event.h"
#include "GameEngine/sound/SoundMessageQueue.h"
#include "GameEngine/sound/SoundMessages.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Seen {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> messages;
};

// The bytes are copied out because the handler gets only a pointer and a size; the copy can still
// be compared after the queue has moved on. A size of 0 gives an empty vector.
void Record(void* owner, const uint8_t* payload, uint32_t size, uint64_t kind) {
    static_cast<Seen*>(owner)->messages.emplace_back(kind, std::vector<uint8_t>(payload, payload + size));
}

const Symbol& KindA() {
    static const Symbol kind("TestKindA");
    return kind;
}
const Symbol& KindB() {
    static const Symbol kind("TestKindB");
    return kind;
}
const Symbol& KindUnknown() {
    static const Symbol kind("TestKindWithoutHandler");
    return kind;
}

// The map keeps the address of seen as its owner, so seen must outlive each drain that uses the
// map. The lambdas capture nothing, which is why each one names its own kind.
SoundMessageHandlerMap MakeHandlers(Seen& seen) {
    SoundMessageHandlerMap handlers;
    handlers.SetOwner(&seen);
    handlers.Add(KindA(), [](void* o, const uint8_t* p, uint32_t s) { Record(o, p, s, KindA().GetCRC()); });
    handlers.Add(KindB(), [](void* o, const uint8_t* p, uint32_t s) { Record(o, p, s, KindB().GetCRC()); });
    return handlers;
}

} // namespace

TEST(SoundMessageQueue, AMessageThatExactlyFillsTheBufferFitsAndOneByteMoreIsDropped) {
    struct Case {
        uint32_t already; // payload of a first message
        uint32_t size;
        bool fits;
    };
    const uint32_t capacity = 256;
    // Each message costs 16 bytes besides its payload. In 256 bytes a payload of 240 fits and 241
    // does not; behind a 100-byte message, which takes 116, the limit is 124. The last size would
    // wrap to 8 if 16 were added in 32 bits, so it must be refused, not mistaken for a tiny
    // message.
    for (Case c : {Case{0, capacity - 16, true}, Case{0, capacity - 15, false}, Case{100, capacity - 116 - 16, true},
                   Case{100, capacity - 116 - 15, false}, Case{0, 0xFFFFFFF8u, false}}) {
        SoundMessageQueue queue;
        ASSERT_TRUE(queue.Build(capacity));
        // For the huge size only one byte really exists, so the queue has to refuse on the size
        // alone, before it touches the payload.
        std::vector<uint8_t> payload(c.size > 1024 ? 1 : c.size, 7);
        if (c.already) {
            ASSERT_TRUE(queue.Post(KindA(), std::vector<uint8_t>(c.already).data(), c.already));
        }
        EXPECT_EQ(queue.Post(KindB(), payload.data(), c.size), c.fits) << c.already << " + " << c.size;
        // A refused post leaves the length as it was: 100 followed by 125 stays at 116.
        EXPECT_EQ(queue.GetWriteLength(), (c.already ? c.already + 16 : 0) + (c.fits ? c.size + 16 : 0));
    }
}

TEST(SoundMessageQueue, PublishHandsOverOneBatchAtATime) {
    SoundMessageQueue queue;
    ASSERT_TRUE(queue.Build(1024));
    Seen seen;
    SoundMessageHandlerMap handlers = MakeHandlers(seen);
    // Nothing written: true, and nothing is waiting.
    EXPECT_TRUE(queue.Publish());
    EXPECT_TRUE(queue.IsTaken());
    EXPECT_EQ(queue.Take(), nullptr);

    uint8_t one = 1, two = 2, three = 3;
    queue.Post(KindA(), &one, 1);
    EXPECT_TRUE(queue.Publish());
    EXPECT_FALSE(queue.IsTaken());
    queue.Post(KindB(), &two, 1);
    // The first batch is not taken: the second stays in the write buffer and grows.
    EXPECT_FALSE(queue.Publish());
    queue.Post(KindA(), &three, 1);
    // The drain returns the number of messages in the batch it took. Only after that can Publish
    // succeed again, and the second and third messages then arrive as one batch of 2.
    EXPECT_EQ(DrainMessageQueue(queue, handlers), 1);
    EXPECT_TRUE(queue.Publish());
    EXPECT_EQ(DrainMessageQueue(queue, handlers), 2);
    ASSERT_EQ(seen.messages.size(), 3u);
    EXPECT_EQ(seen.messages[0].second, std::vector<uint8_t>{1});
    EXPECT_EQ(seen.messages[1].first, KindB().GetCRC());
    EXPECT_EQ(seen.messages[2].second, std::vector<uint8_t>{3});
}

TEST(SoundMessageQueue, BatchesWalkOddSizesEmptyPayloadsAndSkipUnknownKinds) {
    SoundMessageQueue queue;
    ASSERT_TRUE(queue.Build(1024));
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    queue.Post(KindA(), bytes, 3); // the next header starts unaligned
    queue.Post(KindUnknown(), bytes, 5);
    queue.Post(KindB(), nullptr, 0); // a heartbeat-like message: 16 bytes
    queue.Post(KindA(), bytes + 1, 1);
    // Nothing is padded: 9 payload bytes and four times 16 make 73.
    EXPECT_EQ(queue.GetWriteLength(), 3u + 5u + 0u + 1u + 4 * 16u);
    queue.Publish();
    Seen seen;
    // The unknown kind is stepped over but still counted, so the drain reports 4 while 3 messages
    // reach a handler.
    EXPECT_EQ(DrainMessageQueue(queue, MakeHandlers(seen)), 4);
    ASSERT_EQ(seen.messages.size(), 3u);
    EXPECT_EQ(seen.messages[0].second, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(seen.messages[1].first, KindB().GetCRC());
    EXPECT_TRUE(seen.messages[1].second.empty());
    EXPECT_EQ(seen.messages[2].second, std::vector<uint8_t>{2});
}

TEST(SoundMessageQueue, ADroppedMessageReleasesTheBlockItCarries) {
    SoundMessageQueue queue;
    ASSERT_TRUE(queue.Build(64));
    // Static, so that the captureless release function can count in it; it is reset below because
    // a static keeps its value if the test runs again in the same process.
    static int released = 0;
    released = 0;
    auto release = [](void* block) {
        ++released;
        delete static_cast<int*>(block);
    };
    int* kept = new int(1);
    int* dropped = new int(2);
    uint8_t payload[32] = {};
    // The first message takes 32 + 16 = 48 of the 64 bytes. The second needs 48 again and finds
    // 16, so its block is released within the refused call.
    EXPECT_TRUE(queue.PostCarrying(KindA(), payload, 32, kept, release));
    EXPECT_FALSE(queue.PostCarrying(KindA(), payload, 32, dropped, release));
    EXPECT_EQ(released, 1);
    // An accepted post does not run the release function, and this batch is never drained, so the
    // block is freed here.
    delete kept;
}

TEST(SoundMessageQueue, MessageKindsAreTheirTexts) {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    EXPECT_EQ(kinds.ChangeChannel3dPostion, Symbol("ChangeChannel3dPostion"));
    EXPECT_EQ(kinds.Heartbeat, Symbol("Heartbeat"));
    EXPECT_NE(kinds.InitComplete, kinds.CreateBus);
}

// Producer and consumer on two threads: every message arrives once, in order, whole.
TEST(SoundMessageQueueStress, MessagesCrossThreadsInOrder) {
    SoundMessageQueue queue;
    // A message takes 184 + 16 = 200 bytes, so 20 fit and the 21st is refused, which makes the
    // producer publish about every 20 messages.
    ASSERT_TRUE(queue.Build(4096));
    constexpr uint32_t kCount = 200000;
    std::atomic<bool> done{false};
    struct Check {
        uint32_t next = 0;
        bool ok = true;
    } check;
    SoundMessageHandlerMap handlers;
    handlers.SetOwner(&check);
    handlers.Add(KindA(), [](void* owner, const uint8_t* payload, uint32_t size) {
        Check& c = *static_cast<Check*>(owner);
        uint32_t words[46];
        if (size != sizeof(words)) {
            c.ok = false;
            return;
        }
        std::memcpy(words, payload, size);
        // All 46 words carry the message's number, so a torn, lost, repeated or reordered message
        // differs from next. Once ok is false it stays false.
        for (uint32_t w : words) c.ok = c.ok && w == c.next;
        ++c.next;
    });
    std::thread consumer([&] {
        while (!done.load() || !queue.IsTaken()) DrainMessageQueue(queue, handlers);
    });
    uint32_t words[46]; // 184 bytes, the largest message
    for (uint32_t i = 0; i < kCount;) {
        for (uint32_t& w : words) w = i;
        // The number advances only when the post is accepted. After a refusal the same number is
        // tried again, as often as it takes for the consumer to free the way for Publish.
        if (queue.Post(KindA(), words, sizeof(words))) {
            ++i;
        } else {
            queue.Publish();
        }
    }
    // The last messages may not have filled the buffer, so they are handed over before done is
    // set; otherwise the consumer could leave without them.
    ASSERT_TRUE(WaitUntil([&] { return queue.Publish() && queue.GetWriteLength() == 0; }));
    done.store(true);
    // Check has plain fields; the join is what makes the consumer's writes visible to the reads
    // below.
    consumer.join();
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.next, kCount);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// A consumer of an immediate queue that answers every blocking message with its channel id plus 0.5,
// optionally only once let go.
struct Answerer {
    SoundMessageQueue queue;
    Event wake;
    std::atomic<bool> quit{false};
    std::atomic<bool> hold{false};
    std::atomic<bool> parked{false}; // the thread has seen hold and drains nothing until it is let go
    std::atomic<int> answered{0};
    SoundMessageHandlerMap handlers;
    std::thread thread;

    Answerer() {
        queue.Build(1024);
        handlers.SetOwner(this);
        handlers.Add(SoundMessageKinds::Get().ChannelTimelinePosition,
                     [](void* owner, const uint8_t* payload, uint32_t size) {
                         auto message = ReadSoundPayload<SoundPayload::ChannelTimelinePosition>(payload, size);
                         float seconds = float(message.mChannelId) + 0.5f;
                         message.mpReply->Answer(&seconds, sizeof(seconds));
                         // Counted after Answer, so whoever sees the new count knows that the
                         // answer has already been delivered.
                         ++static_cast<Answerer*>(owner)->answered;
                     });
        // Started last, when the queue is built and the handlers are complete, because the thread
        // uses both without a lock.
        thread = std::thread([this] {
            while (!quit.load()) {
                if (hold.load()) {
                    parked.store(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                parked.store(false);
                // The event is reset before draining, so a wake-up during the drain is kept for
                // the next round. A wait that runs out drains as well, so a batch published
                // without a wake-up is still found.
                if (wake.WaitFor(5)) wake.Reset();
                DrainMessageQueue(queue, handlers);
            }
        });
    }
    ~Answerer() {
        quit.store(true);
        thread.join();
    }
    SoundCallResult Ask(int32_t channel, float* seconds, uint32_t limitMs) {
        // Only the channel is filled in; the reply record the handler answers through comes from
        // SoundBlockingCall.
        SoundPayload::ChannelTimelinePosition message;
        message.mChannelId = channel;
        return SoundBlockingCall(queue, &wake, SoundMessageKinds::Get().ChannelTimelinePosition, &message,
                                 sizeof(message), seconds, sizeof(*seconds), limitMs);
    }
};

} // namespace

TEST(SoundBlockingCall, AnswersComeBackThroughTheReplyRecord) {
    Answerer answerer;
    for (int32_t channel : {0, 7, 1000}) {
        float seconds = -1.0f;
        ASSERT_EQ(answerer.Ask(channel, &seconds, 60000), SoundCallResult::eAnswered);
        EXPECT_EQ(seconds, float(channel) + 0.5f);
    }
}

TEST(SoundBlockingCall, APostThatDidNotFitIsRetriedAfterHandingOver) {
    Answerer answerer;
    // Bank messages of the frame fill the buffer almost to the end.
    std::vector<uint8_t> filler(1024 - 16 - 8);
    // The filler takes 1016 of the 1024 bytes. The 8 left cannot hold even the 16 bytes a message
    // costs without payload, so the question fits only after this batch is handed over.
    ASSERT_TRUE(answerer.queue.Post(Symbol("TestBankMessage"), filler.data(), uint32_t(filler.size())));
    float seconds = 0.0f;
    EXPECT_EQ(answerer.Ask(3, &seconds, 60000), SoundCallResult::eAnswered);
    EXPECT_EQ(seconds, 3.5f);
}

TEST(SoundBlockingCall, AStalledAudioThreadGetsTheNeutralAnswerAndALateAnswerLandsInTheRecord) {
    Answerer answerer;
    answerer.hold.store(true);
    // Setting hold is not enough, since the thread may already be past its check and about to
    // drain. Once parked is seen, it takes nothing until hold is cleared.
    ASSERT_TRUE(WaitUntil([&] { return answerer.parked.load(); }));
    float seconds = 0.0f;
    EXPECT_EQ(answerer.Ask(4, &seconds, 50), SoundCallResult::eNotAnswered);
    EXPECT_EQ(seconds, 0.0f);
    // The caller's frame is gone; the answer goes into the record, which the audio thread then frees.
    answerer.hold.store(false);
    answerer.wake.Set();
    ASSERT_TRUE(WaitUntil([&] { return answerer.answered.load() == 1; }));
    // The late answer is 4.5; had it been written through the caller's pointer, it would show up
    // here.
    EXPECT_EQ(seconds, 0.0f);
    // Later calls work again.
    EXPECT_EQ(answerer.Ask(5, &seconds, 60000), SoundCallResult::eAnswered);
    EXPECT_EQ(seconds, 5.5f);
}

TEST(SoundBlockingCall, AQueueThatIsNeverTakenGivesUpWithoutPosting) {
    SoundMessageQueue queue;
    ASSERT_TRUE(queue.Build(1024));
    std::vector<uint8_t> filler(1024 - 16);
    // One batch waits untaken and the write buffer is full behind it.
    queue.Post(Symbol("TestBankMessage"), filler.data(), uint32_t(filler.size()));
    queue.Publish();
    // Each filler takes 1008 + 16 = 1024 bytes, the whole buffer. With no consumer, neither batch
    // ever moves, and the call can only run into its limit of 30.
    queue.Post(Symbol("TestBankMessage"), filler.data(), uint32_t(filler.size()));
    SoundPayload::ChannelTimelinePosition message;
    float seconds = 0.0f;
    EXPECT_EQ(SoundBlockingCall(queue, nullptr, SoundMessageKinds::Get().ChannelTimelinePosition, &message,
                                sizeof(message), &seconds, sizeof(seconds), 30),
              SoundCallResult::eNotPosted);
}

TEST(SoundBlockingCallStress, ManyRoundTripsWhileTheConsumerIsBusy) {
    Answerer answerer;
    // Each call waits for its answer before the next is posted, so this strains the wake-up,
    // hand-over and reply path, not the buffer's capacity.
    for (int32_t i = 0; i < 2000; ++i) {
        float seconds = 0.0f;
        ASSERT_EQ(answerer.Ask(i, &seconds, 60000), SoundCallResult::eAnswered);
        ASSERT_EQ(seconds, float(i) + 0.5f);
    }
}
