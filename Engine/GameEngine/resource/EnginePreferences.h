#pragma once

#include "GameEngine/resource/Handle.h"

class PropertySet;

// The handle of the engine's preferences, "oxcache:prefs.prop": one in-memory property set that every group
// reads. The program makes and fills it at start-up and empties it at shutdown (GameEngine::GetPreferences
// answers this handle); while it is empty there are no preferences.
//
// Main thread only.
Handle<PropertySet>& EnginePreferences();
