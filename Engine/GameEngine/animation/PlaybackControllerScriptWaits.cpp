// The controllers' side of the waits of script threads (script owns the table, and stands below animation).

#include "GameEngine/animation/PlaybackControllerScriptWaits.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/script/ScriptControllerWaits.h"

namespace {

void CountReference(PlaybackController* controller, int delta) { PtrDetail::CallRefCountHook(controller, delta); }

bool AddEndCallback(PlaybackController* controller, FunctionBase* entry) {
    return controller->mEndCallbacks.Add(entry);
}

bool RemoveEndCallback(PlaybackController* controller, const FunctionBase& entry) {
    return controller->mEndCallbacks.Remove(entry);
}

void UpdateAllNoTime() { PlaybackController::UpdateAllNoTime(); }

const ScriptControllerWaits kWaits = {&CountReference, &AddEndCallback, &RemoveEndCallback, &UpdateAllNoTime};

} // namespace

void InstallPlaybackControllerScriptWaits() {
    if (ScriptControllerWaits::Get() != &kWaits) ScriptControllerWaits::Install(&kWaits);
}
