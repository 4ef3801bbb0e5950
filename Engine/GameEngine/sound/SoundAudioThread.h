#pragma once

#include "GameEngine/core/Event.h"
#include "GameEngine/sound/SoundMessageQueue.h"

#include "Host/audio/AudioSystem.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class Thread;
class TlsfRegion;

// How the sound system starts; tests replace parts of it.
struct SoundStartSettings {
    bool mbHeadless = true;
    // Makes the mixer on the audio thread; empty: AudioSystem::ChooseBackend. Null from it fails the start.
    std::function<std::unique_ptr<AudioBackend>()> mBackendFactory;
    // Runs first on the audio thread (tests make a silent start with it).
    std::function<void()> mAudioThreadStartHook;
    bool mbFailThreadCreation = false; // tests: the thread cannot be made
    uint32_t mStartLimitMs = 10000; // silence from the audio thread this long fails the start
    uint32_t mBlockingLimitMs = 10000; // a blocking call waits this long for its answer
    std::function<double()> mClock; // seconds; empty: the monotonic clock
    size_t mPoolBytes = 0x5000000; // the audio layer's memory
    std::string mWavPath; // loopback mixes go to this WAV file too
};

namespace SoundSystemInternal::AudioThread {

// The audio layer's memory: one block from the engine heap under a TLSF manager, shared by the audio and
// loader threads under one lock.
class SoundMemoryPool {
public:
    // Null when the engine heap has no block of that size.
    static SoundMemoryPool* Create(size_t bytes);
    ~SoundMemoryPool();
    AudioMemoryCallbacks GetCallbacks();

private:
    SoundMemoryPool() = default;
    static void* Alloc(size_t bytes, void* user);
    static void Free(void* block, void* user);

    std::mutex mLock;
    void* mpBlock = nullptr;
    TlsfRegion* mpRegion = nullptr;
};

// The files of the audio layer: names "%llx/%llx" (a concrete location's name Symbol, then the resource's),
// opened through the location. Any other name is not found.
AudioFileCallbacks GetSoundFileCallbacks();
// The name of a resource in a location, as the audio layer is given it.
std::string SoundFileName(const Symbol& location, const Symbol& resource);

// True while the main thread has sent no heartbeat for longer than the threshold. Written by the audio thread.
bool IsHeartbeatStalled();
void SetHeartbeatStalled(bool stalled);

// The audio thread's state. Built on the main thread; everything but the queues, the wake event and the quit
// word belongs to the audio thread while it runs (the main thread reaches it only under Synchronize).
//
// Lifecycle: constructed -> Start (start record, memory pool, thread: the thread builds the audio layer and posts
// InitComplete) -> the thread loops over its frames -> Stop (quit raised, thread joined, pool and record freed).
class AudioContext {
public:
    explicit AudioContext(const SoundStartSettings& settings);
    ~AudioContext();
    AudioContext(const AudioContext&) = delete;
    AudioContext& operator=(const AudioContext&) = delete;

    // Main thread. False when the memory or the thread cannot be made; nothing is left behind then.
    bool Start(SoundMessageQueue* notifications);
    // Main thread: ends the thread and frees what Start made. Nothing when it never started.
    void Stop();
    bool IsRunning() const { return mpThread != nullptr; }

    double Now() const;
    // Audio thread: a notice for the main thread, published at the end of the frame.
    void PostNotification(const Symbol& kind, const void* payload, uint32_t size);
    // World space to the listener's; the listener is not placed yet, so positions pass unchanged.
    AudioVector ToListenerSpace(const AudioVector& position, bool /*ignorePlayerOrigin*/) const { return position; }
    // Audio thread: makes the audio layer over a new mixer; false when no mixer opens.
    bool CreateAudioSystem();

    Event mWakeEvent;
    SoundMessageQueue mFrameQueue;
    SoundMessageQueue mImmediateQueue;
    SoundMessageHandlerMap mFrameHandlers;
    SoundMessageHandlerMap mImmediateHandlers;
    SoundMessageQueue* mpNotificationQueue = nullptr;
    std::atomic<int> mQuit{0};

    // Audio thread (or the main thread under Synchronize).
    double mHeartbeatThreshold = 1.0;
    double mLastHeartbeat = 0.0;
    bool mbBanksLoaded = false;
    bool mbBusesFromDescriptions = false;
    bool mbShutDownTemporarily = false;
    std::unique_ptr<AudioSystem> mpAudio;
    // Set by the thread before it posts InitComplete; the main thread reads them after that arrives.
    std::string mOutputName;
    int mOutputRate = 0;

private:
    struct StartRecord;
    static void Main(void* startRecord);
    void Frame();

    SoundStartSettings mSettings;
    Thread* mpThread = nullptr;
    StartRecord* mpStartRecord = nullptr;
    SoundMemoryPool* mpPool = nullptr;
};

} // namespace SoundSystemInternal::AudioThread
