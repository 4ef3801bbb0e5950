#include "GameEngine/script/ScriptControllerWaits.h"

#include "GameEngine/core/Callbacks.h"

#include <atomic>

namespace {

std::atomic<const ScriptControllerWaits*> gInstalledWaits{nullptr};

} // namespace

const ScriptControllerWaits* ScriptControllerWaits::Get() { return gInstalledWaits.load(std::memory_order_acquire); }

void ScriptControllerWaits::Install(const ScriptControllerWaits* waits) {
    gInstalledWaits.store(waits, std::memory_order_release);
}

void ScriptControllerWaits::CountReference(PlaybackController* controller, int delta) {
    const ScriptControllerWaits* waits = Get();
    if (waits && controller) waits->mCountReference(controller, delta);
}

bool ScriptControllerWaits::AddEndCallback(PlaybackController* controller, FunctionBase* entry) {
    const ScriptControllerWaits* waits = Get();
    if (waits && controller) return waits->mAddEndCallback(controller, entry);
    delete entry;
    return false;
}

bool ScriptControllerWaits::RemoveEndCallback(PlaybackController* controller, const FunctionBase& entry) {
    const ScriptControllerWaits* waits = Get();
    return waits && controller && waits->mRemoveEndCallback(controller, entry);
}

void ScriptControllerWaits::UpdateAllNoTime() {
    if (const ScriptControllerWaits* waits = Get()) waits->mUpdateAllNoTime();
}
