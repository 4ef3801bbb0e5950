#pragma once

// What the subsystems above the scene add to scenes: their agent modules (filled into the scene's module
// steps) and what the scene's settings, opens and closes do in them. Each subsystem installs its own part;
// this calls them in one fixed order at start-up, before any agent is set up, and removes them at shutdown.
void InstallSceneSubsystems();
void RemoveSceneSubsystems();
