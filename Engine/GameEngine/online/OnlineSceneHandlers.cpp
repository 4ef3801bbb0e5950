/*
 * While installed, its hook logs each scene opening as one "Scene" event frame holding the game
 * time and the scene's name; the values must be added between BeginFrame and EndFrame.
 */
#include "GameEngine/online/OnlineSceneHandlers.h"

#include "GameEngine/core/FrameClock.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"

#include <cmath>

namespace {

void LogSceneOpen(const ResourceAddress& address) {
    EventLog::BeginFrame("Scene", 736);
    // Whole units, rounded down: 12.9 is logged as 12.
    EventLog::AddEventValue64(Symbol("Time"), int64_t(std::floor(FrameClock::Get().GetGameTime())), 10, 2);
    EventLog::AddEventValue(Symbol("Scene Open"), address.GetName(), 10, 0);
    EventLog::EndFrame();
}

} // namespace

void OnlineSceneHandlers::Install() { SceneSubsystemHandlers::spSceneOpening = &LogSceneOpen; }

void OnlineSceneHandlers::Remove() { SceneSubsystemHandlers::spSceneOpening = nullptr; }
