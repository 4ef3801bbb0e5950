#pragma once

// The map of walk paths by name that chores carry, described once in WalkPathMap.cpp; files that include
// this header call its getter without building it again.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/scene/WalkPath.h"

using WalkPathMap = Map<Symbol, WalkPath>;

extern template MetaClassDescription* TypeDescriptionOf<Map<Symbol, WalkPath>>();
