#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/script/ScriptRegistration.h"

#include <cstdint>

class D3DMesh;
class RenderObject_Mesh;

// The script functions that show a mesh under other baked lighting: one light map replaced, a numbered
// series replaced on a live agent, or a series recorded for an agent in a stored scene.
extern const ScriptFunctionList gLightMapScriptFunctions;

namespace lightmapoverrides {

// The file of index n of a light-map series: "<base>_000.d3dtx", four digits from 1000 on.
String SeriesName(const String& base, int32_t n);
// The position of the light map named so in the mesh's light-map list: the last entry that names it; -1 for
// none.
int32_t FindLightMap(const D3DMesh& mesh, const Symbol& name);

} // namespace lightmapoverrides
