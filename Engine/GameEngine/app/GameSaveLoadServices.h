#pragma once

// The save/load manager reaches scripts, scenes, agents, dialogs, input mappers, playback and the preferences
// through SaveLoadServices; this installs the program's implementation (start-up, before the manager is created)
// and takes it away again (shutdown, after the manager is destroyed).
void InstallGameSaveLoadServices();
void RemoveGameSaveLoadServices();
