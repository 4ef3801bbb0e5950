#pragma once

#include "GameEngine/containers/Set.h"

class LightGroup;
class LightInstance;

// The shadow-casting lights that one or more light groups of a scene share, ordered by address. Only lights
// that cast a shadow and are switched on (LightInstance::IsShadowCasting) ever enter one. Lights keep no
// count, so the set holds plain pointers; a light leaves every set of its scene when it goes.
using LightSet = Set<LightInstance*>;

// Whether the set holds exactly the group's shadow-casting lights (a light the group lists twice counts once).
bool LightSetMatchesGroup(const LightSet& set, const LightGroup& group);
// Adds the group's shadow-casting lights; a light the set holds already stays once.
void LightSetAddGroup(LightSet& set, const LightGroup& group);
// Takes a light that is going out of the set; a light the set does not hold changes nothing.
void LightSetRemove(LightSet& set, LightInstance* light);
