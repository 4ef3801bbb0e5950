#pragma once

#include "GameEngine/core/Symbol.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>

class Event;

// One batch of messages: each is a 16-byte header {kind Symbol, payload size, 4 unread bytes} followed by its
// payload, the next header directly behind it (so headers and payloads may be unaligned: read them by copy).
struct SoundMessageBuffer {
    uint8_t* buf = nullptr;
    uint32_t capacity = 0;
    uint32_t len = 0;
};

// A one-producer, one-consumer queue of message batches over three buffers. The producer appends to its write
// buffer and publishes it whole; the consumer takes the published batch whole. The exchange on the published
// word is the only synchronisation: each side touches the spare buffer only while that word says it may.
class SoundMessageQueue {
public:
    static constexpr uint32_t kHeaderSize = 16;

    SoundMessageQueue() = default;
    ~SoundMessageQueue();
    SoundMessageQueue(const SoundMessageQueue&) = delete;
    SoundMessageQueue& operator=(const SoundMessageQueue&) = delete;

    // Three buffers of capacity bytes from the engine heap; false when the heap has none.
    bool Build(uint32_t capacity);
    // Producer. False, and the message is dropped, when it does not fit the write buffer.
    bool Post(const Symbol& kind, const void* payload, uint32_t size);
    // Producer: as Post, and when the message is dropped the heap block it carries is released with it.
    bool PostCarrying(const Symbol& kind, const void* payload, uint32_t size, void* block, void (*release)(void*));
    // Producer. False while the previous batch waits to be taken; true (and nothing happens) when the write
    // buffer is empty.
    bool Publish();
    bool IsTaken() const { return mPublished.load(std::memory_order_acquire) == nullptr; }
    // Producer: waits with the spin schedule until the consumer has taken the batch; false after limitMs.
    bool WaitUntilTaken(uint32_t limitMs) const;
    // Consumer: the published batch, valid until the next Take; null when none waits.
    const SoundMessageBuffer* Take();
    // Consumer: steps through a taken batch. Cursor is null before the first message, then the payload's
    // address. False after the last.
    static bool Next(const SoundMessageBuffer& batch, const uint8_t*& cursor, Symbol& kind, uint32_t& size);

    uint32_t GetWriteLength() const { return mpWrite ? mpWrite->len : 0; }
    // Producer: the bytes the write buffer can still take, headers included.
    uint32_t GetWriteRoom() const { return mpWrite ? mpWrite->capacity - mpWrite->len : 0; }

private:
    // The producer writes its buffer's length at every post and the consumer reads its own at every message:
    // each buffer, each side's pointer and the hand-over word sit on lines of their own, so the two threads
    // meet once per batch, not once per message.
    static constexpr size_t kLine = 64;
    struct alignas(kLine) Slot {
        SoundMessageBuffer buffer;
    };
    Slot mBuffers[3];
    alignas(kLine) SoundMessageBuffer* mpWrite = nullptr; // producer only
    alignas(kLine) SoundMessageBuffer* mpRead = nullptr; // consumer only
    alignas(kLine) SoundMessageBuffer* mpSpare = nullptr; // whoever the hand-over word lets
    std::atomic<SoundMessageBuffer*> mPublished{nullptr};
};

// Kind -> handler, with the one owner every handler gets.
class SoundMessageHandlerMap {
public:
    using Handler = void (*)(void* owner, const uint8_t* payload, uint32_t size);
    struct Entry {
        const Symbol* mpKind;
        Handler mHandler;
    };

    void SetOwner(void* owner) { mpOwner = owner; }
    void Fill(const Entry* entries, size_t count);
    void Add(const Symbol& kind, Handler handler) { mHandlers[kind.GetCRC()] = handler; }
    // Calls the kind's handler; false (and nothing happens) for a kind without one.
    bool Dispatch(const Symbol& kind, const uint8_t* payload, uint32_t size) const;
    // The kind's handler, or null.
    Handler Find(const Symbol& kind) const;
    void* GetOwner() const { return mpOwner; }
    size_t GetCount() const { return mHandlers.size(); }

private:
    std::map<uint64_t, Handler> mHandlers;
    void* mpOwner = nullptr;
};

// Takes the queue's batch, when one waits, and hands each message to its handler in order. Answers the number
// of messages seen.
int DrainMessageQueue(SoundMessageQueue& queue, const SoundMessageHandlerMap& handlers);

// A payload copied out of a batch (where it may sit unaligned); a short payload leaves the rest zero.
template <class T>
T ReadSoundPayload(const uint8_t* payload, uint32_t size) {
    T value{};
    std::memcpy(&value, payload, size < sizeof(T) ? size : sizeof(T));
    return value;
}

// The wait of every blocking step: tries 0-999 pause the processor, 1000-1009 yield, 1010-1019 sleep 0, later
// tries sleep 1 ms each.
void SoundWaitStep(uint32_t tries);

// The answer of one blocking call. Caller and audio thread each hold one count, so an answer that comes after
// the caller gave up lands here, never in a frame that has returned.
class SoundReplyRecord {
public:
    // Null when the engine heap has no block.
    static SoundReplyRecord* Create();
    // Audio thread: writes the answer, marks it answered, drops its count.
    void Answer(const void* value, uint32_t size);
    bool IsAnswered() const { return mAnswered.load(std::memory_order_acquire) != 0; }
    void CopyAnswer(void* value, uint32_t size) const {
        std::memcpy(value, mAnswer, size < sizeof(mAnswer) ? size : sizeof(mAnswer));
    }
    // Drops one count; the last frees the record.
    void Release();

private:
    SoundReplyRecord() = default;
    std::atomic<int32_t> mRefs{2};
    std::atomic<uint32_t> mAnswered{0};
    alignas(8) uint8_t mAnswer[8] = {};
};

enum class SoundCallResult {
    eAnswered,
    eNotAnswered, // posted, but no answer in time (a late one lands in the record)
    eNotPosted, // no room in the queue in time
};

// Main thread: posts a blocking message on the immediate queue (its payload's first 8 bytes become the address
// of a new reply record) and waits for the answer. A post that does not fit is retried once the queue has handed
// over what it held; every wait ends after limitMs. Without an answer in time a console line tells so and the
// caller answers its neutral value.
SoundCallResult SoundBlockingCall(SoundMessageQueue& immediate, Event* wake, const Symbol& kind, void* payload,
                                  uint32_t size, void* answer, uint32_t answerSize, uint32_t limitMs);
// Main thread: posts and hands over a message that has no answer (mute, pause), waiting until it is taken.
bool SoundPostAndHandOver(SoundMessageQueue& immediate, Event* wake, const Symbol& kind, const void* payload,
                          uint32_t size, uint32_t limitMs);
