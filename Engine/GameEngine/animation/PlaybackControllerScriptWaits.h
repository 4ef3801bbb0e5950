#pragma once

// Installs the controllers' answers to script's ScriptControllerWaits. Every controller does so when it is
// made, so a script thread never waits on a controller whose answers are missing; a second call changes
// nothing.
void InstallPlaybackControllerScriptWaits();
