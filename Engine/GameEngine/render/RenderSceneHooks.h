#pragma once

// Installs render's answers to scene's SceneRenderHooks (releasing a dropped scene's registries, its default
// light group at open, its light groups at close). Render does so whenever it makes render state for a
// scene, and the program at start-up; a second call changes nothing.
void InstallSceneRenderHooks();
