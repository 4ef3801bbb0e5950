// The controllers' side of the waits of script threads (declared by script, which stands below animation).

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/script/ScriptControllerWaits.h"

void ScriptControllerWaits::CountReference(PlaybackController* controller, int delta) {
    PtrDetail::CallRefCountHook(controller, delta);
}

Callbacks& ScriptControllerWaits::EndCallbacks(PlaybackController* controller) { return controller->mEndCallbacks; }

void ScriptControllerWaits::UpdateAllNoTime() { PlaybackController::UpdateAllNoTime(); }
