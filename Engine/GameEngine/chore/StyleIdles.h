#pragma once

#include <cstdint>

// The global switches of the style idle module: per style-idle slot (1 "Style Idle", 2 to 5 "Style Idle2" to
// "Style Idle5") whether the slot's idle is applied again whenever its agent key changes, and whether scripts
// drive "Style Idles On" themselves. All off at start. Main thread only.
class StyleIdles {
public:
    static constexpr int32_t kSlotCount = 5;

    // Slot index from 0; a negative index sets every slot, one past the last sets nothing.
    static void SetPersistentBehavior(bool on, int32_t slot);
    static bool IsPersistent(int32_t slot);
    // Turning manual control on also makes every slot persistent; turning it off leaves them.
    static void SetManualControl(bool on);
    static bool IsManualControl();
    static void Reset();
};

// The names the style idle module and the acting runtime know these switches by.
inline void SetStyleSlotsPersistent(bool on, int32_t slot) { StyleIdles::SetPersistentBehavior(on, slot); }
inline void SetStyleIdlesManualControl(bool on) { StyleIdles::SetManualControl(on); }
