#pragma once

// What spans scenes and stops when every scene closes (acting, dialogs, ...): the groups above the scene
// layer register a stop of theirs, which Scene::RemoveAllScenes calls in registration order. Main thread only.
using CrossSceneStop = void (*)();

// A stop registered already is not added twice; false when the list is full.
bool AddCrossSceneStop(CrossSceneStop stop);
void RemoveCrossSceneStop(CrossSceneStop stop);
