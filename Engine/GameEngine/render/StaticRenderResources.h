#pragma once

class RxIndexBuffer;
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
