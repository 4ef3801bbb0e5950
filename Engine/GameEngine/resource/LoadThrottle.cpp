// The load throttle and the loading call of the object cache: process-wide state, main thread only.

#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/RenderServices.h"

#include <algorithm>

namespace {

// Keep-alive work is due at most this often.
constexpr double kPumpInterval = 0.15;
// Calls further apart than this (in a later frame) end the loading window.
constexpr double kWindowGap = 0.5;
// For this long a window only submits idle frames.
constexpr double kLightSeconds = 3.0;
// Setting or running the loading call makes at least this many idle frames.
constexpr int32_t kLoadingIdleFrames = 4;

struct ThrottleState {
    bool mbHadCall = false;     // the first call ever starts a window
    uint64_t mWindowStart = 0;
    bool mbWindowActive = false;
    int32_t mLastFrame = 0;
    uint64_t mLastCall = 0;
    uint64_t mLastPump = 0;
};

struct LoadingCallState {
    String mText;
    String mPendingText;
    bool mbPending = false;
    int32_t mDepth = 0;
    bool mbRunning = false;
};

ThrottleState gThrottle;
LoadingCallState& LoadingCall() {
    static LoadingCallState state;
    return state;
}

uint64_t Now() { return ShellServices::Get().Ticks(); }

// True while the last keep-alive is less than the interval ago (a clock that went back makes it due).
bool KeepAliveNotDue(uint64_t now) {
    const double elapsed = ShellServices::Get().SecondsBetween(gThrottle.mLastPump, now);
    return elapsed >= 0.0 && elapsed <= kPumpInterval;
}

void RaiseIdleFrames(int32_t atLeast) {
    ShellServices& shell = ShellServices::Get();
    shell.SetIdleFrameCount(std::max(shell.IdleFrameCount(), atLeast));
}

} // namespace

bool ObjectCache::LoadThrottle(bool forceWindow) {
    if (!RenderServices::Get().IsDeviceCreated() || !IsMainThread()) return false;
    ShellServices& shell = ShellServices::Get();
    RenderServices& render = RenderServices::Get();
    const uint64_t now = shell.Ticks();
    const int32_t frame = shell.FrameCount();

    if (!gThrottle.mbHadCall) {
        gThrottle.mbHadCall = true;
        gThrottle.mWindowStart = now;
    } else if (frame != gThrottle.mLastFrame && shell.SecondsBetween(gThrottle.mLastCall, now) > kWindowGap) {
        gThrottle.mbWindowActive = false;
        gThrottle.mWindowStart = now;
    }
    if (forceWindow) gThrottle.mbWindowActive = true;
    gThrottle.mLastFrame = frame;
    gThrottle.mLastCall = now;

    if (!gThrottle.mbWindowActive && shell.SecondsBetween(gThrottle.mWindowStart, now) < kLightSeconds) {
        if (KeepAliveNotDue(now)) return false;
        render.SubmitIdleFrame();
        gThrottle.mLastPump = now;
        return false;
    }

    if (ObjectCache* cache = Get()) {
        const int32_t value = 0;
        cache->mLoadCallbacks.Call(&value, TypeDescriptionOf<int32_t>());
    }
    const LoadingCallState& call = LoadingCall();
    if (!call.mText.empty() && call.mDepth != 0) return RunLoadingCall();
    if (KeepAliveNotDue(now)) return false;
    shell.LoadingPump();
    render.SubmitIdleFrame();
    gThrottle.mLastPump = now;
    return false;
}

void ObjectCache::SetLoadingCall(const String& text) {
    LoadingCallState& call = LoadingCall();
    gThrottle.mLastPump = Now();
    // Clearing takes effect at the next rendered frame, so that a load in progress keeps its call.
    if (!call.mText.empty() && text.empty()) {
        call.mPendingText = text;
        call.mbPending = true;
        return;
    }
    if (call.mbPending)
        call.mPendingText = text;
    else
        call.mText = text;
    RaiseIdleFrames(kLoadingIdleFrames);
}

String ObjectCache::GetLoadingCall() { return LoadingCall().mText; }

bool ObjectCache::HasLoadingCall() { return !LoadingCall().mText.empty(); }

void ObjectCache::ApplyPendingLoadingCall() {
    LoadingCallState& call = LoadingCall();
    if (!call.mbPending) return;
    call.mText = call.mPendingText;
    call.mbPending = false;
}

void ObjectCache::ClearLoadingCall() {
    LoadingCallState& call = LoadingCall();
    call.mText.clear();
    call.mPendingText.clear();
    call.mbPending = false;
}

void ObjectCache::SetLoadingScope(bool open) { LoadingCall().mDepth += open ? 1 : -1; }

bool ObjectCache::RunLoadingCall() {
    LoadingCallState& call = LoadingCall();
    if (call.mbRunning) return false;
    call.mbRunning = true;
    if (KeepAliveNotDue(Now())) {
        call.mbRunning = false;
        return false;
    }
    ShellServices& shell = ShellServices::Get();
    ScriptServices& scripts = ScriptServices::Get();
    const int32_t savedIdleFrames = shell.IdleFrameCount();
    shell.SetIdleFrameCount(0);
    const bool savedKeep = scripts.GetKeepYieldedThreads();
    scripts.SetKeepYieldedThreads(false);

    // A copy: the script may set another loading call while it runs.
    const String text = call.mText;
    scripts.ExecuteString(text);

    scripts.SetKeepYieldedThreads(savedKeep);
    gThrottle.mLastPump = Now();
    shell.LoadingPump();
    RaiseIdleFrames(std::max(savedIdleFrames, kLoadingIdleFrames));
    call.mbRunning = false;
    return true;
}

void ObjectCache::NoteKeepAlive() { gThrottle.mLastPump = Now(); }

void ObjectCache::ResetLoadThrottle() {
    const uint64_t now = Now();
    gThrottle = ThrottleState{};
    gThrottle.mLastCall = now;
    gThrottle.mLastPump = now;
    LoadingCall().mDepth = 0;
    LoadingCall().mbRunning = false;
}
