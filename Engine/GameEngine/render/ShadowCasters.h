#pragma once

#include "GameEngine/render/ShadowRecord.h"

class LightInstance;
class Scene;
class ShadowReceiverGrid;

// The casters of a light: the scene's mesh objects, in list order, that are drawn in scene views, cast shadows
// and cast this light's shadow, with their world boxes. The list comes from the calling thread's scratch stack
// (the caller marks and rewinds it). False, with a console line, when the stack cannot hold the list: the light
// is then skipped for the frame and nothing is written past the stack.
bool CollectShadowCasters(Scene& scene, LightInstance& light, ShadowCasterList& out);

// Enters the world spheres of the light's receivers (mesh objects drawn in scene views that receive shadows and
// receive this light's) into the grid; the builders finish the cells. The user pointer is the Scene, so that
// this can be a ShadowContext's receiver source.
void SpreadShadowReceivers(void* scene, ShadowReceiverGrid& grid, LightInstance& light);
