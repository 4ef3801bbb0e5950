/*
 * Keeps the style idle switches in statics shared by all callers, with a persistent flag per slot
 * that can still be changed one by one under manual control.
 */
#include "GameEngine/chore/StyleIdles.h"

namespace {

bool sPersistent[StyleIdles::kSlotCount] = {};
bool sManualControl = false;

} // namespace

void StyleIdles::SetPersistentBehavior(bool on, int32_t slot) {
    if (slot < 0) {
        for (bool& flag : sPersistent) flag = on;
    } else if (slot < kSlotCount) {
        sPersistent[slot] = on;
    }
}

// The range tests come first, so a bad slot reads as off.
bool StyleIdles::IsPersistent(int32_t slot) { return slot >= 0 && slot < kSlotCount && sPersistent[slot]; }

void StyleIdles::SetManualControl(bool on) {
    sManualControl = on;
    if (on) SetPersistentBehavior(true, -1);
}

bool StyleIdles::IsManualControl() { return sManualControl; }

void StyleIdles::Reset() {
    for (bool& flag : sPersistent) flag = false;
    sManualControl = false;
}
