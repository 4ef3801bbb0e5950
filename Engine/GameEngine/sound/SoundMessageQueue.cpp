#include "GameEngine/sound/SoundMessageQueue.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/Thread.h"

#include <chrono>
#include <new>
#include <sched.h>

namespace {

// Three lines, 1 KiB ahead: about five of the largest messages. Every message asks, so each line is asked for
// about once; a prefetch is a hint and never faults, past a buffer's end too.
// Addresses as integers: past the buffer's end there is no object to point into.
template <int Write>
inline void PrefetchAheadOf(const uint8_t* at) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(at) + 1024;
    __builtin_prefetch(reinterpret_cast<const void*>(ahead), Write);
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64), Write);
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 128), Write);
}

} // namespace

SoundMessageQueue::~SoundMessageQueue() {
    for (Slot& slot : mBuffers) {
        if (slot.buffer.buf) EngineHeap::Free(slot.buffer.buf);
    }
}

bool SoundMessageQueue::Build(uint32_t capacity) {
    for (Slot& slot : mBuffers) {
        SoundMessageBuffer& buffer = slot.buffer;
        buffer.buf = static_cast<uint8_t*>(EngineHeap::Alloc(capacity, 16));
        buffer.capacity = buffer.buf ? capacity : 0;
        buffer.len = 0;
        if (!buffer.buf) return false;
    }
    mpWrite = &mBuffers[0].buffer;
    mpRead = &mBuffers[1].buffer;
    mpSpare = &mBuffers[2].buffer;
    mPublished.store(nullptr, std::memory_order_release);
    return true;
}

bool SoundMessageQueue::Post(const Symbol& kind, const void* payload, uint32_t size) {
    if (!mpWrite) return false;
    // 64-bit sums: a huge size cannot wrap into a fit.
    if (uint64_t(mpWrite->len) + size + kHeaderSize > mpWrite->capacity) return false;
    uint8_t* at = mpWrite->buf + mpWrite->len;
    // The buffer's lines were last read on the consumer's core: ask for them a few messages ahead, so the copy
    // below does not wait for each one in turn.
    PrefetchAheadOf<1>(at);
    uint64_t crc = kind.GetCRC();
    uint32_t reserved = 0;
    std::memcpy(at, &crc, 8);
    std::memcpy(at + 8, &size, 4);
    std::memcpy(at + 12, &reserved, 4);
    if (size) std::memcpy(at + kHeaderSize, payload, size);
    mpWrite->len += size + kHeaderSize;
    return true;
}

bool SoundMessageQueue::PostCarrying(const Symbol& kind, const void* payload, uint32_t size, void* block,
                                     void (*release)(void*)) {
    if (Post(kind, payload, size)) return true;
    if (block && release) release(block);
    return false;
}

bool SoundMessageQueue::Publish() {
    if (!mpWrite || mPublished.load(std::memory_order_acquire) != nullptr) return false;
    if (mpWrite->len == 0) return true;
    SoundMessageBuffer* filled = mpWrite;
    mpWrite = mpSpare;
    mpSpare = filled;
    mpWrite->len = 0;
    mPublished.exchange(filled, std::memory_order_acq_rel);
    return true;
}

const SoundMessageBuffer* SoundMessageQueue::Take() {
    if (mPublished.load(std::memory_order_acquire) == nullptr) return nullptr;
    SoundMessageBuffer* read = mpSpare;
    mpSpare = mpRead;
    mpRead = read;
    mPublished.exchange(nullptr, std::memory_order_acq_rel);
    return mpRead;
}

bool SoundMessageQueue::Next(const SoundMessageBuffer& batch, const uint8_t*& cursor, Symbol& kind, uint32_t& size) {
    const uint8_t* header;
    if (!cursor) {
        header = batch.buf;
    } else {
        uint32_t previous = 0;
        std::memcpy(&previous, cursor - 8, 4);
        header = cursor + previous;
    }
    const uint8_t* end = batch.buf + batch.len;
    if (header >= end || uint32_t(end - header) < kHeaderSize) return false;
    uint64_t crc = 0;
    std::memcpy(&crc, header, 8);
    std::memcpy(&size, header + 8, 4);
    kind = Symbol(crc);
    cursor = header + kHeaderSize;
    return true;
}

void SoundMessageHandlerMap::Fill(const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) Add(*entries[i].mpKind, entries[i].mHandler);
}

bool SoundMessageHandlerMap::Dispatch(const Symbol& kind, const uint8_t* payload, uint32_t size) const {
    auto found = mHandlers.find(kind.GetCRC());
    if (found == mHandlers.end()) return false;
    found->second(mpOwner, payload, size);
    return true;
}

SoundMessageHandlerMap::Handler SoundMessageHandlerMap::Find(const Symbol& kind) const {
    auto found = mHandlers.find(kind.GetCRC());
    return found == mHandlers.end() ? nullptr : found->second;
}

int DrainMessageQueue(SoundMessageQueue& queue, const SoundMessageHandlerMap& handlers) {
    const SoundMessageBuffer* batch = queue.Take();
    if (!batch) return 0;
    int count = 0;
    const uint8_t* cursor = nullptr;
    Symbol kind, lastKind;
    SoundMessageHandlerMap::Handler handler = nullptr;
    uint32_t size = 0;
    while (SoundMessageQueue::Next(*batch, cursor, kind, size)) {
        // Messages of one kind come in runs (a channel's changes, heartbeats): one look-up per run.
        if (count == 0 || kind != lastKind) {
            handler = handlers.Find(kind);
            lastKind = kind;
        }
        // The batch was written on another core: its lines come over a few messages ahead of their reading.
        PrefetchAheadOf<0>(cursor);
        if (handler) handler(handlers.GetOwner(), cursor, size);
        ++count;
    }
    return count;
}

void SoundWaitStep(uint32_t tries) {
    if (tries < 1000) {
        __builtin_ia32_pause();
    } else if (tries < 1010) {
        sched_yield();
    } else if (tries < 1020) {
        Thread::SleepMs(0);
    } else {
        Thread::SleepMs(1);
    }
}

SoundReplyRecord* SoundReplyRecord::Create() {
    void* block = EngineHeap::Alloc(sizeof(SoundReplyRecord), alignof(SoundReplyRecord));
    return block ? new (block) SoundReplyRecord() : nullptr;
}

void SoundReplyRecord::Answer(const void* value, uint32_t size) {
    std::memcpy(mAnswer, value, size < sizeof(mAnswer) ? size : sizeof(mAnswer));
    mAnswered.store(1, std::memory_order_release);
    Release();
}

void SoundReplyRecord::Release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~SoundReplyRecord();
        EngineHeap::Free(this);
    }
}

namespace {

// Waits with the spin schedule until done answers true or the limit has passed.
template <class Done>
bool WaitWithin(Done done, uint32_t limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (uint32_t tries = 0; !done(); ++tries) {
        if ((tries & 63) == 0 && std::chrono::steady_clock::now() > deadline) return false;
        SoundWaitStep(tries);
    }
    return true;
}

} // namespace

bool SoundMessageQueue::WaitUntilTaken(uint32_t limitMs) const {
    return WaitWithin([this] { return IsTaken(); }, limitMs);
}

namespace {

// Hands the write buffer over and waits until the audio thread has taken it.
bool HandOver(SoundMessageQueue& immediate, Event* wake, uint32_t limitMs) {
    if (!immediate.WaitUntilTaken(limitMs)) return false;
    immediate.Publish();
    if (wake) wake->Set();
    return immediate.WaitUntilTaken(limitMs);
}

bool PostRetrying(SoundMessageQueue& immediate, Event* wake, const Symbol& kind, const void* payload, uint32_t size,
                  uint32_t limitMs) {
    if (immediate.Post(kind, payload, size)) return true;
    // The buffer holds what others posted this frame: hand that over and try again in an empty one.
    if (!HandOver(immediate, wake, limitMs)) return false;
    return immediate.Post(kind, payload, size);
}

} // namespace

bool SoundPostAndHandOver(SoundMessageQueue& immediate, Event* wake, const Symbol& kind, const void* payload,
                          uint32_t size, uint32_t limitMs) {
    if (!PostRetrying(immediate, wake, kind, payload, size, limitMs) || !HandOver(immediate, wake, limitMs)) {
        ConsoleMessage(1, "Sound", "The audio thread did not take a message in %u ms", limitMs);
        return false;
    }
    return true;
}

SoundCallResult SoundBlockingCall(SoundMessageQueue& immediate, Event* wake, const Symbol& kind, void* payload,
                                  uint32_t size, void* answer, uint32_t answerSize, uint32_t limitMs) {
    SoundReplyRecord* record = size >= sizeof(SoundReplyRecord*) ? SoundReplyRecord::Create() : nullptr;
    if (!record) return SoundCallResult::eNotPosted;
    std::memcpy(payload, &record, sizeof(record));
    if (!PostRetrying(immediate, wake, kind, payload, size, limitMs)) {
        // Never posted: the audio thread will not see it, so both counts go here.
        record->Release();
        record->Release();
        ConsoleMessage(1, "Sound", "A blocking sound call found no room in the queue for %u ms", limitMs);
        return SoundCallResult::eNotPosted;
    }
    bool answered = HandOver(immediate, wake, limitMs) && WaitWithin([&] { return record->IsAnswered(); }, limitMs);
    if (answered) {
        record->CopyAnswer(answer, answerSize);
    } else {
        ConsoleMessage(1, "Sound", "The audio thread did not answer a blocking call in %u ms", limitMs);
    }
    // The audio thread keeps its own count: a late answer still has a record to land in.
    record->Release();
    return answered ? SoundCallResult::eAnswered : SoundCallResult::eNotAnswered;
}
