/*
 * Turns a fixed table of property name strings into symbols that mesh code looks up by index. The
 * strings are constant data, and the first lookup converts them all in one go, so later lookups
 * only index an array. A separate placeholder symbol is handed out for mesh entries without a
 * name.
 */
#include "GameEngine/render/MeshPropertyKeys.h"

namespace MeshPropertyKeys {

// The position of a string here is its Key value: index 2 is eCameraFacing and must stay "Camera
// Facing". The header's static_assert counts the enum only, so a swapped line still compiles, and
// a missing one leaves a null pointer at the end.
const char* const kNames[kCount] = {
    "D3D Mesh",
    "D3D Mesh List",
    "Camera Facing",
    "Camera Facing Type",
    "Render Global Scale",
    "Render Axis Scale",
    "Render Layer",
    "Render Depth Test",
    "Render Depth Write",
    "Render Depth Write Alpha",
    "Render 3D Alpha",
    "Render Vertex Shader",
    "Render Texture Overrides",
    "Render LightMap Overrides",
    "Render Lighting Groups",
    "Render Shadow Cast Group",
    "Render Shadow Receive Group",
    "Render Constant Alpha",
    "Render Constant Alpha Multiply",
    "Render Color Write",
    "Render Force As Alpha",
    "Render Depth Test Function",
    "Render Share Skeleton With Agent",
    "Render Cull",
    "Cast Shadow",
    "High Quality Shadow",
    "Receive Shadows",
    "Receive Shadows Decal",
    "Receive Shadows Doublesided",
    "Receive Shadow Intensity",
    "Fog Override settings",
    "Fog Mesh Enabled",
    "Fog Mesh Color",
    "Fog Mesh Near Plane",
    "Fog Mesh Far Plane",
    "Render Sorted Alpha Ref",
    "Render FX Color Enabled",
    "Motion Blur Enabled",
    "Render Emission Color",
    "Render Color Correction",
    "Render Ambient Occlusion",
    "Render Ambient Occlusion Falloff",
    "Render Ambient Occlusion Lightmap",
    "Render Diffuse Color",
    "Render Specular Color",
    "Render Specular Intensity",
    "Render Outline Modify Size",
    "Render Outline Min Size",
    "Render Outline Max Size",
    "Render Static",
    "Render Mask Test",
    "Render Mask Write",
    "Render Disable Light Bake",
    "Render Brush Scale",
    "Render Brush Near Detail Bias",
    "Render Brush Far Detail Bias",
    "Render Brush Scale By Vertex",
    "Render Brush Force Enable",
    "Render Rim Bump Scale",
    "Render LightEnv Reflection Enable",
    "Render LightEnv Enable",
    "Render LightEnv Node",
    "Render Auto Focus Enable",
    "Render LightEnv Intensity",
    "Render LightEnv Reflection Intensity",
    "Movie Capture Options",
};

namespace {

// Made on first use, in table order, from any thread.
struct Table {
    Table() {
        for (int32_t i = 0; i < kCount; ++i) mKeys[i] = Symbol(kNames[i]);
    }
    Symbol mKeys[kCount];
};

} // namespace

// Out-of-range indices such as -1 or kCount get sNone. Both statics live until program exit, so
// callers may keep the reference.
const Symbol& Get(int32_t index) {
    static const Table sTable;
    static const Symbol sNone;
    return index >= 0 && index < kCount ? sTable.mKeys[index] : sNone;
}

// The leading space belongs to the name, and this symbol differs from the empty one Get falls back
// to.
const Symbol& EmptyName() {
    static const Symbol sEmpty(" (empty)");
    return sEmpty;
}

} // namespace MeshPropertyKeys
