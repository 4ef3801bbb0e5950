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
    // Skinned meshes only: up to four bones (indices into the bone names) and their weights, summing to 1.
    uint8_t mBones[4] = {0, 0, 0, 0};
    float mWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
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

// The most bones one skinned mesh names: one skinning block holds their rows.
constexpr int32_t kMaxMeshSkinningBones = 64;

// Makes a mesh built by BuildStaticMesh skinned by the named bones: blend weight and blend index streams from
// the vertices, one bone palette of the bones in order (each entry bounding the vertices it moves most, in the
// mesh's rest space), every triangle set drawn with it, and the mesh deformable. False, with the reason, for
// no bones, more than kMaxMeshSkinningBones, a vertex naming a bone beyond the list or no memory.
bool AddMeshSkinning(D3DMesh& mesh, std::span<const MeshSourceVertex> vertices, std::span<const Symbol> boneNames,
                     String& error);

// The mesh's file bytes, written by its own stream operation; empty when writing failed.
std::vector<uint8_t> WriteMeshBytes(D3DMesh& mesh);
