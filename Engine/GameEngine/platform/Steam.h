#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

// The store client's start-up and per-frame step, over the store layer (Host/store).
//
// The platform's StartExternalPlatforms makes the holder, which allows the client to start; on the next frame
// SteamUpdate loads and starts it, once per process: a client that is not present, or does not start, stays
// off for the rest of the run. A started client gets the achievement manager, the build's dump comment, and
// then its callbacks and the pending statistics store step every frame. It survives engine restarts:
// SteamShutdown, which the platform calls only when the engine is not restarting, lets go of it.
//
// Main thread only.

void SteamCreateHolder();
void SteamUpdate();
void SteamShutdown();

bool SteamHasHolder();
bool SteamIsInitialized();
bool SteamWasLoadAttempted();
// Forgets the one load attempt of the process, for a process that runs the engine anew (tests).
void SteamForgetLoadAttempt();

// The achievement manager's operations. They answer false (and do nothing) while the client is off or its
// statistics have not arrived.
void SteamRegisterAchievementName(const String& name);
bool SteamUnlockAchievement(const String& name);
bool SteamSetStatInt(const String& name, int32_t value);
bool SteamSetStatFloat(const String& name, float value);
bool SteamGetStatInt(const String& name, int32_t* value);
bool SteamGetStatFloat(const String& name, float* value);
void SteamResetStatsAndAchievements(bool includeAchievements);
// Whether an achievement of the known names is achieved; false when unknown or off.
bool SteamIsAchievementAchieved(const String& name);
bool SteamSetRichPresence(const String& key, const String& value);
// The logged-on user's id; 0 while off or without a user.
uint64_t SteamGetUserID();
// Asks the store to keep the statistics while an unlock is waiting to be kept; called every frame.
void SteamStoreStatsIfPending();
// Labels a crash for the store's own report; called by the crash handler when the client runs.
void SteamWriteCrashDump(uint32_t code);
