#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/D3DMesh.h"

#include <cstdint>
#include <span>
#include <vector>

// What tools and tests give to make a static mesh: vertices with a position, a normal, one set of texture
// coordinates and a colour, and one triangle list per material.
struct MeshSourceVertex {
    Vector3 mPosition;
    Vector3 mNormal;
    Vector2 mUV;
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
};

struct MeshSourceMaterial {
    String mDiffuseTexture;          // a texture name ("grass.d3dtx"); empty for none
    std::vector<uint32_t> mIndices;  // three a triangle, into the vertices
    int32_t mAlphaMode = 0;          // a triangle set's blend mode, 0 to 10
    bool mbDoubleSided = false;
    float mSpecularPower = 0.0f;
    Color mDiffuseColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
};

// Fills a new mesh: position, normal, texture-coordinate and colour streams (kept in main memory, ready to
// be written or uploaded), 16-bit indices (32-bit past 65535 vertices), one triangle set per material with
// its diffuse texture in slot 0, and the bounds. False, with the reason, for indices that name no vertex, a
// triangle list that is not whole, an alpha mode out of range or no memory.
bool BuildStaticMesh(D3DMesh& mesh, const String& name, std::span<const MeshSourceVertex> vertices,
                     std::span<const MeshSourceMaterial> materials, String& error);

// The mesh's file bytes, written by its own stream operation; empty when writing failed.
std::vector<uint8_t> WriteMeshBytes(D3DMesh& mesh);
