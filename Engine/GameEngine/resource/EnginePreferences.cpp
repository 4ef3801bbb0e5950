/*
 * Keeps one shared handle, empty until a caller fills it through the reference.
 */
#include "GameEngine/resource/EnginePreferences.h"

Handle<PropertySet>& EnginePreferences() {
    static Handle<PropertySet> shPreferences;
    return shPreferences;
}
