#pragma once

// What spans scenes and lives in subsystems above the scene code (the running dialogs) stops when every scene
// closes: those subsystems register their stop here while they exist.
void AddCrossSceneStop(void (*stop)());
void RemoveCrossSceneStop(void (*stop)());
// Calls every registered stop once, in the order they were added.
void RunCrossSceneStops();
