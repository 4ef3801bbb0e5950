#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

class LightInstance;
class RenderObject_Mesh;

// Vertex-light baking: the static point lights that light a static mesh object are added up once per vertex
// into a colour stream, instead of being lit again every frame. The mesh effect adds the stream's light
// (its second vertex colour, feature _VCOL) to what it computes; the lighting block leaves the baked lights
// out, so no light counts twice.
//
// An object asks for it when it is static ("Render Static"), baking is not disabled ("Render Disable Light
// Bake"), it neither faces the camera nor deforms, all its textures share one light group without light maps
// (the stream is one per mesh, and light-mapped sets hold their static light already), and its meshes keep
// their positions and normals in main memory.

// The baked light is stored as four bytes (blue, green, red, alpha from the lowest) of the light divided by
// this range, so a vertex may be lit up to twice as bright as a full-white light at its nearest.
constexpr float kBakedLightRange = 2.0f;

// Whether a light is baked into objects that ask for it: a static point light that is on.
bool IsBakeableLight(const LightInstance& light);

// The diffuse light that `light` gives a vertex at `position` with unit `normal` (both in the world), as the
// mesh effect lights a selection slot: full at the light's near distance, falling linearly to nothing at its
// far distance, times the facing with the light's wrap-around.
Color BakedPointLight(LightInstance& light, const Vector3& position, const Vector3& normal);

// The stored word of a baked light: each channel divided by kBakedLightRange, clamped to 0..1 and rounded
// to a byte; alpha 255.
uint32_t PackBakedLight(const Color& light);

// Whether the object asks for its lights to be baked now (see above).
bool WantsVertexLightBake(RenderObject_Mesh& object);

// Brings the object's baked colours up to date: bakes again when the object moved, a baked light changed or
// left its selection (`bakeStale`), a bakeable light joined, or a mesh lacks its stream; marks the baked
// lights `baked` in the selection. An object that no longer asks, or has no bakeable light left, drops its
// streams and marks, and `bakedVertexLighting` is cleared. Answers whether the streams changed (the object
// then asks its sets to choose their effects again).
bool BakeVertexLighting(RenderObject_Mesh& object);
