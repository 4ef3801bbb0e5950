// The user's and the project's property files: the "<User>/" and "<Temp>/" locations, "prefs.prop",
// "project.prop" and the "project_*.prop" files, the preference callbacks, and saving the preferences.
//
// Not built yet: no location is set up, no file is loaded or saved, no callback is registered, and no save
// is ever pending. The preferences are the empty in-memory set made at start-up.

#include "GameEngine/app/GameEngine.h"

void GameEngine::SetupUserLocation() {}

void GameEngine::SetupTempLocations() {}

void GameEngine::LoadPreferenceFiles() {}

void GameEngine::LoadProjectFiles() {}

void GameEngine::SetupPrefsCallbacks() {}

void GameEngine::SavePreferences() {}

void GameEngine::WaitForPendingSaves() {}
