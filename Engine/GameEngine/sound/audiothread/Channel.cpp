/*
 * Runs the life of one playing sound as a state machine, with the voice itself left to overrides
 * of the virtual methods. Tick does the work: it starts or loads the voice, moves fades and the
 * play position, and leads the channel through stopping to done. Setters and Suspend change the
 * record and flags, which later ticks read to choose the next state. The record also holds the
 * time from which a suspended channel resumes. Fades are kept in dB apart from the set volume, and
 * the two are multiplied whenever a gain is applied.
 */
#include "GameEngine/sound/audiothread/Channel.h"

#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"

#include "GameEngine/core/MemoryPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace SoundSystemInternal::AudioThread {

namespace {

constexpr float kEpsilon = 0.000001f;
constexpr float kMinFadeSeconds = 0.001f;
constexpr float kRestartAtOrBelow = 0.1f;

// Fade ids are shared by every channel so that a caller's id never names another channel's fade.
int32_t gNextFadeId = 0;

bool IsKnownState(int32_t state) { return state >= Channel::eNew && state <= Channel::eSuspended; }

constexpr size_t kLargestPooledChannel = 512;

// The pool of a channel object's size, looked up once per size; null above the largest size class.
MemoryPool* ChannelPool(size_t size) {
    if (size > kLargestPooledChannel) return nullptr;
    static std::array<std::atomic<MemoryPool*>, kLargestPooledChannel / 8 + 1> pools{};
    // Sizes are rounded up to multiples of 8: 20 bytes use slot 3 and a pool for 24, and 512 bytes
    // use slot 64, the last one.
    std::atomic<MemoryPool*>& slot = pools[(size + 7) / 8];
    MemoryPool* pool = slot.load(std::memory_order_acquire);
    if (!pool) {
        // Racing threads find the same pool, so either store is right.
        pool = MemoryPool::FindForSize(uint32_t((size + 7) & ~size_t(7)), 8);
        slot.store(pool, std::memory_order_release);
    }
    return pool;
}

} // namespace

float Channel::Fade::Level() const {
    if (std::fabs(mDuration) <= kEpsilon) return mTarget;
    return mStart + (mTarget - mStart) * (mElapsed / mDuration);
}

Channel::Channel(AudioContext* context, int32_t internalId, int32_t kind, const SoundChannelRecord& record,
                 const Symbol& eventKey)
    : mInternalId(internalId), mKind(kind), mRecord(record), mEventKey(eventKey), mpContext(context) {
    mPositionClock = mFrameClock = context->Now();
}

Channel::~Channel() = default;

static_assert(alignof(Channel) <= 8, "channel objects sit at 8-byte boundaries in their pools");

void* Channel::operator new(std::size_t size) {
    MemoryPool* pool = ChannelPool(size);
    void* block = pool ? pool->Alloc(uint32_t(size), "Channel") : ::operator new(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void Channel::operator delete(void* block, std::size_t size) noexcept {
    if (!block) return;
    // The size picks the pool again, so it has to be the size that operator new was given.
    if (MemoryPool* pool = ChannelPool(size))
        pool->Free(block);
    else
        ::operator delete(block);
}

void Channel::RefCountHook(Channel* channel, int delta) {
    if (delta > 0) {
        // The sign of delta alone counts; a call moves the count by one.
        channel->mRefCount.fetch_add(1, std::memory_order_relaxed);
    } else if (channel->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete channel;
    }
}

// The defaults of a channel without a voice; each kind overrides what it can do.
void Channel::Stop(bool) {}
float Channel::GetPosition() { return 0.0f; }
float Channel::GetLength() { return 0.0f; }
bool Channel::IsLooping() { return false; }
bool Channel::CanResume() { return true; }
bool Channel::IsEventLost() { return false; }

void Channel::Suspend() {
    // Written directly, because the table in SetState allows no step from playing to suspended. A
    // stopping or done channel keeps its state.
    if (IsActive()) mState = eSuspended;
    // Start conditions in Tick read this time when the channel leaves eSuspended through
    // eStarting.
    mRecord.mRequestedTime = GetPosition();
    mbSuspended = true;
}

void Channel::Unsuspend() { mbSuspended = false; }
// A channel that does not override this fails when it tries to start, and goes on to stopping
// without a voice.
bool Channel::HasFailed() { return true; }
void Channel::BeginLoad() {}
bool Channel::IsReady() { return true; }
bool Channel::Start(float) { return true; }
void Channel::PollLoad() {}
bool Channel::IsLoading() { return mbSuspended; }
void Channel::ReleaseVoice() {}
bool Channel::IgnoresPlayerOrigin() { return false; }
void Channel::Update(float) {}
void Channel::Set3DPosition(const AudioVector&) {}
void Channel::ApplyVolume(float) {}
void Channel::ApplyPaused(bool) {}
void Channel::SetParameter(const Symbol&, float) {}
void Channel::SetPosition(float) {}
bool Channel::IsPlaying() { return false; }

// Takes only the steps in the table and returns the state that results, so a refused step shows as
// the old state. A request to go from playing (3) to starting (1) returns 3.
int32_t Channel::SetState(int32_t to) {
    static constexpr bool kAllowed[7][7] = {
        // to: 0      1      2      3      4      5      6
        {false, true, false, false, false, false, false}, // from 0
        {false, false, true, true, true, false, true}, // from 1
        {false, true, false, false, true, false, false}, // from 2
        {false, false, false, false, true, false, false}, // from 3
        {false, false, false, false, false, true, false}, // from 4
        {false, false, false, false, false, false, false}, // from 5
        {false, true, false, false, true, false, false}, // from 6
    };
    if (IsKnownState(mState) && IsKnownState(to) && kAllowed[mState][to]) mState = to;
    return mState;
}

bool Channel::IsActive() const { return (mState >= eNew && mState <= ePlaying) || mState == eSuspended; }

bool Channel::IsAudible() {
    // eSuspended lies above eDone, so the comparison rules out suspended channels too.
    if (mState >= eDone || mState < 0) return false;
    return IsPlaying();
}

bool Channel::IsDone() const { return mState == eDone || !IsKnownState(mState); }

void Channel::SetPaused(bool paused) {
    mRecord.mbPaused = paused ? 1 : 0;
    // Restarts both clocks so that paused time is not counted. Otherwise a one-shot paused for 5
    // seconds would have its position jump ahead by 5.
    mPositionClock = mFrameClock = mpContext->Now();
    if (paused)
        ApplyPaused(true);
    else
        ApplyPaused(!(IsLooping() || !IsHeartbeatStalled())); // a one-shot stays held while the main thread is silent
}

void Channel::SetVolume(float gain) {
    mRecord.mVolume = gain;
    ApplyVolume(FadeGain() * gain);
}

namespace {

// Out of line: the common call moves a fade the channel has, and should not pay for the growth path's frame.
template <class Fades>
[[gnu::noinline]] typename Fades::value_type& AppendFade(Fades& fades) {
    // The id comes from the shared counter, not from the caller, so AddFade returns the id that
    // was really used.
    return fades.emplace_back(gNextFadeId++, Channel::Fade());
}

} // namespace

int32_t Channel::AddFade(int32_t fadeId, float targetDb, float seconds) {
    // Few fades, and new ids are always the greatest: a look along them, or a place at the end.
    std::pair<int32_t, Fade>* found = nullptr;
    for (auto& f : mFades)
        if (f.first == fadeId) {
            found = &f;
            break;
        }
    if (!found) found = &AppendFade(mFades);
    Fade& fade = found->second;
    // Read before the fields below change, so a fade given a new target continues from where it
    // is. One going from 0 to -20 dB starts again from -10 if redirected halfway.
    fade.mStart = fade.Level();
    fade.mTarget = targetDb;
    // The minimum matters: with a zero duration AdvanceFades would not see the fade as unfinished,
    // and Tick would not apply its level.
    fade.mDuration = std::max(seconds, kMinFadeSeconds);
    fade.mElapsed = 0.0f;
    return found->first;
}

// Levels add in dB, which multiplies their gains: -6 and -14 sum to -20, a gain of 0.1. With no
// fades the gain is 1.
float Channel::FadeGain() const {
    float sum = 0.0f;
    for (const auto& [id, fade] : mFades) sum += fade.Level();
    return std::pow(10.0f, sum * 0.05f);
}

// Only the oldest unfinished fade moves: fades queue up rather than mix their ramps.
bool Channel::AdvanceFades(float dt) {
    for (auto& [id, fade] : mFades) {
        if (fade.mElapsed < fade.mDuration) {
            // Time beyond the end of a fade is dropped, not carried over to the next one.
            fade.mElapsed = std::clamp(fade.mElapsed + dt, 0.0f, fade.mDuration);
            return true;
        }
    }
    return false;
}

bool Channel::ShouldHoldPosition() { return (!IsLooping() && IsHeartbeatStalled()) || mRecord.mbPaused; }

// During a temporary shutdown looped channels sleep and can resume later, while Tick stops
// one-shots that are about to start.
bool Channel::ShouldSuspend() { return (mpContext->mbShutDownTemporarily && mRecord.mbLooped) || mbSuspended; }

void Channel::Reposition(const AudioVector& position) {
    mRecord.mPosition[0] = position.x;
    mRecord.mPosition[1] = position.y;
    mRecord.mPosition[2] = position.z;
    Set3DPosition(mpContext->ToListenerSpace(position, IgnoresPlayerOrigin()));
}

float Channel::TakeDt() {
    double now = mpContext->Now();
    float dt = float(now - mFrameClock);
    mFrameClock = now;
    return dt;
}

void Channel::AdvanceTimePosition() {
    double now = mpContext->Now();
    // For one-shots, mRequestedTime thus doubles as the running play position.
    mRecord.mRequestedTime += float(now - mPositionClock);
    mPositionClock = now;
}

void Channel::PostPlayed(bool started) {
    if (!mRecord.mbReportPlayed) return;
    SoundPayload::ChannelPlayed played;
    played.mChannelId = GetChannelId();
    played.mbStarted = started ? 1 : 0;
    mpContext->PostNotification(SoundMessageKinds::Get().ChannelPlayed, &played, sizeof(played));
}

// Handles one state per call, except that a new channel goes straight on to starting.
void Channel::Tick() {
    switch (mState) {
    case eNew:
        SetState(eStarting);
        [[fallthrough]];
    case eStarting: {
        if (mbStopRequested) {
            SetState(eStopping);
            return;
        }
        if (mpContext->mbShutDownTemporarily && !mRecord.mbLooped) {
            SetState(eStopping);
            return;
        }
        if (HasFailed()) {
            PostPlayed(false);
            SetState(eStopping);
            return;
        }
        if (ShouldSuspend()) {
            SetState(eSuspended);
            return;
        }
        // Reached again after loading and after a failed Start, so overrides must cope with
        // repeated calls.
        BeginLoad();
        if (!IsReady()) {
            SetState(eLoading);
            return;
        }
        // Stays -1 when the requested time is above 0.1 but not past the threshold. With a
        // threshold of 2 and a length of 10, a time of 5 starts at 5 and a time of 1.5 passes -1
        // to Start.
        float start = -1.0f;
        const float resumeAt = mRecord.mRequestedTime;
        if (CanResume() && resumeAt > 0.0f) {
            if (resumeAt > mRecord.mResumeThreshold) start = resumeAt;
            const float length = GetLength();
            if (length > 0.0f && start > length) {
                SetState(eStopping);
                return;
            }
        }
        // A threshold that covers the whole length, or a time of 0.1 seconds or less, means
        // playing from the beginning.
        if (mRecord.mResumeThreshold >= GetLength() || resumeAt <= kRestartAtOrBelow) {
            mRecord.mRequestedTime = 0.0f;
            start = 0.0f;
        }
        if (!Start(start)) return; // tried again next tick
        PostPlayed(true);
        // Time spent loading or waiting must not count towards fades or position.
        mPositionClock = mFrameClock = mpContext->Now();
        SetState(ePlaying);
        return;
    }
    case eLoading:
        if (HasFailed()) {
            SetState(eStopping);
            return;
        }
        PollLoad();
        // Goes back through eStarting, so stop, shutdown and suspend checks are made again before
        // the voice starts.
        if (!IsLoading()) SetState(eStarting);
        return;
    case ePlaying: {
        const float dt = TakeDt();
        if (AdvanceFades(dt)) ApplyVolume(FadeGain() * mRecord.mVolume);
        Update(dt);
        // Update may have changed the state, so it is looked at again before IsPlaying is asked.
        const bool playing = IsActive() || mState == eStopping ? IsPlaying() : false;
        if (!IsLooping() && playing && !ShouldHoldPosition()) AdvanceTimePosition();
        if (!mbStopRequested && playing) return;
        SetState(eStopping);
        return;
    }
    case eStopping: {
        const float dt = TakeDt();
        // Fades go on while stopping, so the voice can fade out before it is released.
        if (AdvanceFades(dt)) ApplyVolume(FadeGain() * mRecord.mVolume);
        Update(dt);
        if ((IsActive() || mState == eStopping) && IsPlaying()) return;
        ReleaseVoice();
        SetState(eDone);
        return;
    }
    case eDone:
        return;
    case eSuspended: {
        const float dt = TakeDt();
        // Fade time passes during suspension, but no volume is applied.
        AdvanceFades(dt);
        Update(dt);
        if (mbStopRequested)
            SetState(eStopping);
        else if (!ShouldSuspend())
            SetState(eStarting);
        return;
    }
    default:
        Stop(true);
        // Set directly, since SetState refuses any step from an unknown state.
        mState = eStopping;
        return;
    }
}

} // namespace SoundSystemInternal::AudioThread
