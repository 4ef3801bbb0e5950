#pragma once

#include "GameEngine/render/RxEffectParameters.h"

#include <cstdint>

class RenderResourceUpdateQueue;
class RxEffectParameterGroup;
class RxIndexBuffer;
class RxTexture;
class RxVertexArray;
class RxVertexBuffer;

// The built-in geometry, made once the device exists: quads, a cube, a sphere, an arrow, axes, constant
// streams and index lists, by name. Null while not made.
struct StaticGeometry {
    RxVertexBuffer* mpUnitQuad = nullptr;     // xy / uv corners of [0, 1]^2
    RxVertexBuffer* mpScreenQuad = nullptr;   // clip-space corners, v down, the corner number in w
    RxVertexBuffer* mpBlackColors = nullptr;  // 65535 opaque black colours
    RxVertexBuffer* mpUnitWeights = nullptr;  // 65535 weights of 1
    RxVertexBuffer* mpCube = nullptr;         // the corners of [-1, 1]^3
    RxVertexBuffer* mpCornerQuad = nullptr;   // (-1,-1), (1,-1), (1,1), (-1,1): the instance of particle quads
    RxVertexBuffer* mpSphere = nullptr;       // 11 rings of 21 points
    RxVertexBuffer* mpArrow = nullptr;        // a shaft and a head of four triangles
    RxVertexBuffer* mpAxes = nullptr;         // three coloured lines
    RxIndexBuffer* mpGrid = nullptr;
    RxIndexBuffer* mpQuadList = nullptr;      // 16384 quads of two triangles
    RxIndexBuffer* mpCubeEdges = nullptr;
    RxIndexBuffer* mpCubeFaces = nullptr;
    RxIndexBuffer* mpSphereLines = nullptr;
    RxVertexArray* mpUnitQuadArray = nullptr;
    RxVertexArray* mpScreenQuadArray = nullptr;
    RxVertexArray* mpCubeEdgesArray = nullptr;
    RxVertexArray* mpCubeFacesArray = nullptr;
    RxVertexArray* mpSphereArray = nullptr;
    RxVertexArray* mpArrowArray = nullptr;
    RxVertexArray* mpAxesArray = nullptr;
};

const StaticGeometry& GetStaticGeometry();

// Game thread, with the device's context: makes whatever built-in resource does not exist yet; true when
// every one exists afterwards.
bool CreateStaticRenderResources();
// At the device's shutdown: every built-in resource goes.
void DestroyStaticRenderResources();

// The built-in textures: white, transparent black (both also found by their "oxcache:" names once the
// handle table exists) and the spot light's white with a transparent border. Null while not made.
RxTexture* GetStaticWhiteTexture();
RxTexture* GetStaticBlackTexture();
RxTexture* GetSpotLightWhiteTexture();
// The 64 x 1 toon ramp of that many steps, filled by the queue's flush the first time it is asked for; 0
// steps answers the white texture.
RxTexture* GetToonGradientTexture(RenderResourceUpdateQueue* queue, int32_t steps);
// Textures of the game data found by their file names; null when the data has none.
RxTexture* GetBumpLightmapLookupTexture();
RxTexture* GetSmaaAreaLookupTexture();
RxTexture* GetSmaaSearchLookupTexture();
RxTexture* GetRandomLookupTexture();

// Of the lookup-texture inputs in the mask (bump lightmap, SMAA area and search, random), those whose texture
// is there to bind; each texture asked is marked used in the frame being built.
RxEffectParameterTypeSet AvailableLookupTextures(const RxEffectParameterTypeSet& mask);
// Stores each lookup texture the mask asks for in the group's input of its type; answers how many.
int32_t BindLookupTextures(RxEffectParameterGroup& group, const RxEffectParameterTypeSet& mask);
