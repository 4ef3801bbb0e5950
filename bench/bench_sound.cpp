// Sound messages and voice data: the message queue across two threads against plain copies, a blocking call to
// an idle audio thread against a condition-variable ping-pong, and voice decoding against a plain libspeex loop.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/sound/SoundMessageQueue.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Times three sound paths, each followed by its baseline. The queue benchmarks run the receiving
// side on a second thread that loops until an atomic flag is set, and join it before the queue and
// handlers go out of scope. The voice benchmarks share one clip, encoded on first use, and decode
// the whole of it in each iteration.
constexpr uint32_t kMessageBytes = 184; // the largest message
constexpr int kMessagesPerBatch = 256;

// Called from several places, since any benchmark may be the first to run under a filter; the
// setup itself happens once.
void InitEngineOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
    });
}

const Symbol& Kind() {
    static const Symbol kind("PlaySoundEventData");
    return kind;
}

// Batches of 256 messages of 184 bytes posted, published, taken and walked on another thread.
void BM_SoundQueueAcrossThreads(benchmark::State& state) {
    InitEngineOnce();
    SoundMessageQueue queue;
    // A batch carries 256 x 184 = 47,104 bytes of payload, so a larger message or batch has to be
    // weighed against this size.
    queue.Build(65536);
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> seen{0};
    SoundMessageHandlerMap handlers;
    handlers.SetOwner(&seen);
    // Runs on the consumer thread with the owner set above. The local copy holds kMessageBytes, so
    // no larger message may be posted under this kind.
    handlers.Add(Kind(), [](void* owner, const uint8_t* payload, uint32_t size) {
        uint8_t copy[kMessageBytes];
        std::memcpy(copy, payload, size);
        benchmark::DoNotOptimize(copy);
        static_cast<std::atomic<uint64_t>*>(owner)->fetch_add(1, std::memory_order_relaxed);
    });
    std::thread consumer([&] {
        while (!quit.load(std::memory_order_acquire)) DrainMessageQueue(queue, handlers);
    });
    uint8_t payload[kMessageBytes] = {1, 2, 3};
    for (auto _ : state) {
        // Posted messages become visible to the consumer as a batch at Publish, which is retried,
        // yielding in between, for as long as it returns false.
        for (int i = 0; i < kMessagesPerBatch; ++i) queue.Post(Kind(), payload, kMessageBytes);
        while (!queue.Publish()) std::this_thread::yield();
    }
    while (!queue.IsTaken()) std::this_thread::yield();
    // Set after the wait above has seen the last batch taken; stopping sooner could leave that
    // batch in the queue.
    quit.store(true, std::memory_order_release);
    consumer.join();
    state.SetItemsProcessed(int64_t(state.iterations()) * kMessagesPerBatch);
}
BENCHMARK(BM_SoundQueueAcrossThreads)->UseRealTime();

// The baseline: the same bytes copied in and out on one thread.
void BM_PlainCopyOfTheMessages(benchmark::State& state) {
    // Each message has a slot of 200 bytes and is copied to offset 16 within it, so the copies are
    // spread out over 51,200 bytes.
    std::vector<uint8_t> buffer(size_t(kMessagesPerBatch) * (kMessageBytes + 16));
    uint8_t payload[kMessageBytes] = {1, 2, 3};
    uint8_t out[kMessageBytes];
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerBatch; ++i)
            std::memcpy(buffer.data() + size_t(i) * (kMessageBytes + 16) + 16, payload, kMessageBytes);
        for (int i = 0; i < kMessagesPerBatch; ++i) {
            std::memcpy(out, buffer.data() + size_t(i) * (kMessageBytes + 16) + 16, kMessageBytes);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMessagesPerBatch);
}
BENCHMARK(BM_PlainCopyOfTheMessages)->UseRealTime();

// A blocking call answered by an idle thread that waits on its wake event, as the audio thread does.
void BM_SoundBlockingRoundTrip(benchmark::State& state) {
    InitEngineOnce();
    SoundMessageQueue queue;
    queue.Build(1024);
    Event wake;
    std::atomic<bool> quit{false};
    SoundMessageHandlerMap handlers;
    handlers.Add(SoundMessageKinds::Get().ChannelTimelinePosition, [](void*, const uint8_t* payload, uint32_t size) {
        auto message = ReadSoundPayload<SoundPayload::ChannelTimelinePosition>(payload, size);
        float seconds = 1.5f;
        // The answer goes back through the pointer carried in the payload, and the caller is
        // blocked until it arrives.
        message.mpReply->Answer(&seconds, sizeof(seconds));
    });
    std::thread audio([&] {
        while (!quit.load(std::memory_order_acquire)) {
            // The time limit lets the loop look at quit even if nobody sets the event. Reset comes
            // before the drain, so a wake that arrives during draining stays set for the next
            // round.
            if (wake.WaitFor(20)) wake.Reset();
            DrainMessageQueue(queue, handlers);
        }
    });
    for (auto _ : state) {
        SoundPayload::ChannelTimelinePosition message;
        float seconds = 0.0f;
        SoundBlockingCall(queue, &wake, SoundMessageKinds::Get().ChannelTimelinePosition, &message, sizeof(message),
                          &seconds, sizeof(seconds), 10000);
        benchmark::DoNotOptimize(seconds);
    }
    // The flag is stored before the wake, so the woken thread finds it at its next check and need
    // not sit out another wait.
    quit.store(true, std::memory_order_release);
    wake.Set();
    audio.join();
}
BENCHMARK(BM_SoundBlockingRoundTrip)->UseRealTime();

// The baseline: a question and its answer through one mutex and two condition variables.
void BM_ConditionVariablePingPong(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable asked, answered;
    int question = 0, answer = 0;
    bool quit = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            // A question is open while the two numbers differ. Testing that, and not the
            // notification itself, copes with spurious wakeups and with a question asked before
            // this thread began to wait.
            asked.wait(hold, [&] { return quit || question != answer; });
            if (quit) return;
            answer = question;
            answered.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        ++question;
        asked.notify_one();
        // Waiting releases the mutex, which the other thread needs before it can answer.
        answered.wait(hold, [&] { return answer == question; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        // Changed under the mutex; otherwise the notification could fall between the other
        // thread's test and its sleep and be lost.
        quit = true;
    }
    asked.notify_one();
    other.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

// Sixty seconds of wideband voice.
VoiceData& Voice() {
    static VoiceData voice;
    static std::once_flag once;
    std::call_once(once, [] {
        InitEngineOnce();
        // 960,000 samples at 16 kHz: a tone of about 153 Hz whose loudness swings between 0.2 and
        // 1 of 6000, roughly 1.3 times a second, so it stays well within 16 bits.
        std::vector<int16_t> samples(16000 * 60);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(6000.0 * std::sin(double(i) * 0.06) * (0.6 + 0.4 * std::sin(double(i) * 0.0005)));
        voice.Encode(samples.data(), uint32_t(samples.size()), 16000, 1, false);
    });
    return voice;
}

void BM_VoiceDecodeAll(benchmark::State& state) {
    VoiceData& voice = Voice();
    // A packet decodes to 320 samples, 20 ms at 16 kHz, so a minute needs about 3,000 packets.
    // DecodeAll takes the buffer's size in bytes, hence the factor of 2.
    std::vector<int16_t> out(size_t(voice.GetPacketCount()) * 320);
    for (auto _ : state) {
        voice.DecodeAll(out.data(), uint32_t(out.size() * 2));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoiceDecodeAll)->Unit(benchmark::kMillisecond);

// The baseline: the packets already in memory, decoded by libspeex in a loop.
void BM_PlainSpeexLoop(benchmark::State& state) {
    VoiceData& voice = Voice();
    std::vector<char> packets(size_t(voice.mAllPacketsSize));
    DataStreamOp op;
    op.mpBuffer = packets.data();
    op.mSize = uint32_t(packets.size());
    // Reads all packets in one go before timing starts; mPacketPositions then serve as offsets
    // into this buffer.
    voice.mpPacketStream->Read(op);
    std::vector<int16_t> out(size_t(voice.GetPacketCount()) * 320);
    for (auto _ : state) {
        SpeexBits bits;
        speex_bits_init(&bits);
        // Mode 1 is libspeex's wideband mode, which matches the 320-sample frames. The decoder
        // carries state from packet to packet, so each pass over the clip starts with a new one.
        void* decoder = speex_decoder_init(speex_lib_get_mode(1));
        int enhance = 1;
        speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
        for (int32_t i = 0; i < voice.GetPacketCount(); ++i) {
            // Replaces the previous packet's bits. Packets must be fed in order because of the
            // decoder's state.
            speex_bits_read_from(&bits, packets.data() + voice.mPacketPositions[i], voice.PacketSize(i));
            speex_decode_int(decoder, &bits, out.data() + size_t(i) * 320);
        }
        speex_decoder_destroy(decoder);
        speex_bits_destroy(&bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainSpeexLoop)->Unit(benchmark::kMillisecond);

} // namespace
