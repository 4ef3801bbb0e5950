#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/sound/SoundChannelRecord.h"

#include "GameEngine/containers/StdAllocator.h"

#include "Host/audio/AudioTypes.h"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace SoundSystemInternal::AudioThread {

class AudioContext;

// One sound the audio thread plays. The state machine is common to every kind; the kinds supply what
// differs through the virtual operations. Audio thread only; counted (Ptr) and weakly referenced (WeakPtr).
//
// Lifecycle: built by a play message (or Clone) in state 0 -> Tick each audio frame: 1 starting, 2 loading,
// 3 playing, 4 stopping, 5 done (removed by the context), 6 suspended -> destroyed with its last reference.
class Channel : public WeakPointerID {
public:
    enum Kind : int32_t { eLowLevel = 1, eEvent = 2, eEventSnapshot = 3, eEventDialog = 4, eAmbience = 5 };
    enum State : int32_t { eNew = 0, eStarting, eLoading, ePlaying, eStopping, eDone, eSuspended };

    struct Fade {
        float mStart = 0.0f; // dB
        float mTarget = 0.0f; // dB
        float mDuration = 0.0f; // s
        float mElapsed = 0.0f; // s
        float Level() const;
    };

    Channel(AudioContext* context, int32_t internalId, int32_t kind, const SoundChannelRecord& record,
            const Symbol& eventKey);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() override;

    static void RefCountHook(Channel* channel, int delta);

    // Channels come and go all the time (an ambience starts one every few rolls): every kind takes its
    // object from the size-class pool of its size, not from the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

    virtual void Stop(bool immediate);
    virtual float GetPosition();
    virtual float GetLength();
    virtual bool IsLooping();
    virtual bool CanResume();
    virtual bool IsEventLost();
    virtual Ptr<Channel> Clone(int32_t internalId) = 0;
    virtual void Suspend();
    virtual void Unsuspend();
    virtual bool HasFailed();
    virtual void BeginLoad();
    virtual bool IsReady();
    virtual bool Start(float position);
    virtual void PollLoad();
    virtual bool IsLoading();
    virtual void ReleaseVoice();
    virtual bool IgnoresPlayerOrigin();
    virtual void Update(float dt);
    virtual void Set3DPosition(const AudioVector& position);
    virtual void ApplyVolume(float gain);
    virtual void ApplyPaused(bool paused);
    virtual void SetParameter(const Symbol& name, float value);
    virtual void SetPosition(float seconds);
    virtual bool IsPlaying();

    int32_t GetChannelId() const { return mRecord.mChannelId; }
    int32_t GetInternalId() const { return mInternalId; }
    int32_t GetKind() const { return mKind; }
    int32_t GetState() const { return mState; }
    const SoundChannelRecord& GetRecord() const { return mRecord; }
    const Symbol& GetEventKey() const { return mEventKey; }
    bool IsStopRequested() const { return mbStopRequested; }
    void RequestStop() { mbStopRequested = true; }
    float GetTimePosition() const { return mRecord.mRequestedTime; }

    int32_t SetState(int32_t to);
    bool IsActive() const;
    bool IsAudible();
    bool IsDone() const;
    void SetPaused(bool paused);
    void ReapplyPaused() { SetPaused(mRecord.mbPaused != 0); }
    void SetVolume(float gain);
    void SetTimePosition(float seconds) { mRecord.mRequestedTime = seconds; }
    void SetResumeThreshold(float seconds) { mRecord.mResumeThreshold = seconds; }
    // A channel another channel plays as its part (an ambience's layer): the main thread never hears of it.
    void HideFromMainThread() {
        mRecord.mChannelId = -1;
        mRecord.mbReportPlayed = 0;
    }
    int32_t AddFade(int32_t fadeId, float targetDb, float seconds);
    float FadeGain() const;
    bool ShouldHoldPosition();
    bool ShouldSuspend();
    void Reposition(const AudioVector& position);
    void Tick();

protected:
    bool AdvanceFades(float dt);
    float TakeDt();
    void AdvanceTimePosition();
    void PostPlayed(bool started);

    std::atomic<int32_t> mRefCount{0};
    int32_t mInternalId;
    int32_t mKind;
    bool mbStopRequested = false;
    int32_t mState = eNew;
    SoundChannelRecord mRecord;
    bool mbSuspended = false;
    Symbol mEventKey;
    double mPositionClock;
    double mFrameClock;
    AudioContext* mpContext;
    // With their ids, oldest first (ids only grow). A channel rarely has more than two (an ambience's child has
    // one it moves), so they sit in the channel rather than in nodes of their own.
    boost::container::small_vector<std::pair<int32_t, Fade>, 2> mFades;
};

// The context's channels by internal id, side by side: every audio frame walks them all, and internal ids only
// grow, so a new channel goes at the end (an ambience starts one every few rolls).
using ChannelTable = boost::container::flat_map<int32_t, Ptr<Channel>>;

} // namespace SoundSystemInternal::AudioThread
