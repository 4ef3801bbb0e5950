#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/script/ScriptControllerWaits.h"
#include "GameEngine/script/ScriptObjectCallbacks.h"
#include "GameEngine/script/ScriptSleepHandler.h"

#include <cstdint>

class ScriptObject;

// The state of one script thread: which of executing, sleeping and dead it is, what it waits for, how many
// wakes it still needs, and the registry reference that keeps its coroutine alive. Owned by the thread's
// script object (ScriptObject::SetKind makes and frees it).
struct ThreadData {
    // State bits; exactly one is set on a live thread.
    static constexpr uint32_t eExecuting = 0x1;
    static constexpr uint32_t eSleeping = 0x2;
    static constexpr uint32_t eDead = 0x4;
    static constexpr uint32_t kStateMask = 0x7;
    // Wait bits, replaced together.
    static constexpr uint32_t eWaitUntilWoken = 0x10;
    static constexpr uint32_t eWaitTimed = 0x20;
    static constexpr uint32_t eWaitController = 0x40;
    static constexpr uint32_t eWaitDialog = 0x80;
    static constexpr uint32_t eWaitHandler = 0x100;
    static constexpr uint32_t kWaitMask = 0x1F0;
    // The reaper found the dead thread held once (a holder commonly lets go at its next update), and then
    // that it was still held a reap later, which it reports once.
    static constexpr uint32_t eHeldWhenReaped = 0x1000;
    static constexpr uint32_t eHeldReported = 0x2000;

    uint32_t mFlags = 0;
    int32_t mSleepCount = 0;
    int32_t mThreadRef = -1;
    // The controller waited on, counted while the wait lasts.
    ScriptControllerRef mpWaitController;
    float mSleepTime = 0.0f;
    int32_t mWaitDlgInstanceID = -1;
    int32_t mWaitDialogID = -1;
    Ptr<ScriptSleepHandler> mpSleepHandler;

    // Cancels every pending wait of the thread: its wake callback leaves the controller or dialog it waited
    // on, and a handler that is not done yet is abandoned and handed over to the script manager. Leaves the
    // timed-wait bit and the sleep count alone.
    static void ClearWait(ScriptObject* thread);
    void SetWaitKind(uint32_t kind) { mFlags = (mFlags & ~kWaitMask) | (kind & kWaitMask); }
    uint32_t State() const { return mFlags & kStateMask; }
};
