/*
 * Adds simple shapes, textured quads and cursors to the passes of the frame being built. The shape
 * draws go through BeginShape, which finds the effect, allocates the item and fills its parameter
 * blocks; the callers then give it static geometry, or vertices from DynamicDrawPool, and add
 * primitive ranges. The textured draws prepare an orthographic projection and a world matrix and
 * meet in AddTexturedQuad, which builds on AddTexturedItem. Both paths take their effect from
 * GetEffectForDraw and give up before allocating an item when there is none. Once an item is
 * allocated it is returned even if its parameters or vertices could not be had.
 */
#include "GameEngine/render/DebugDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GameEngine/core/Color.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectPreloadManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"

namespace {

// Primitive types of draw ranges.
enum : uint32_t { ePrimLineList = 2, ePrimLineStrip = 3, ePrimTriangleList = 4, ePrimTriangleFan = 6 };

// The two pointers are set together at the end of BeginShape, so callers test mpInst alone before
// using mpHeap.
struct ShapeItem {
    RenderInst* mpInst = nullptr;
    LinearHeap* mpHeap = nullptr;
};

// The colour shaders get: r, g and b taken from gamma to linear while textures are read as sRGB.
void ShaderColor(const float color[4], float out[4]) {
    Color c(color[0], color[1], color[2], color[3]);
    if (IsEffectSRGBReading()) c.GammaToLinear();
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// The common steps of a shape: effect, item, parameters; null item when nothing is added.
ShapeItem BeginShape(RenderView& view, const DebugDrawParams& params, uint32_t extraFeatures, const Matrix4& shape) {
    ShapeItem item;
    // The effect is found before the item is allocated, so a missing one leaves no half-filled
    // item behind in the pass.
    RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple, params.mFeatures | extraFeatures,
                                                   params.GetVariance(), params.mBlendMode);
    if (!effect || !view.mpHeap) return item;
    RenderInst* inst = view.AllocRenderInst(params.mPassIndex);
    if (!inst) return item;
    inst->mSortKey = params.mSortKey;
    inst->mRenderState = params.mRenderState;
    inst->mpEffect = effect;
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferObject);
    set.Set(eEffectParameter_BufferSimple);
    // Without a group the item is still returned, only with no parameter blocks filled.
    RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, *view.mpHeap, set);
    if (group) {
        ObjectDrawSettings settings;
        settings.Reset();
        // The left factor applies first: the shape matrix sizes the geometry in its own space,
        // then mTransform places the result.
        if (auto* object = static_cast<float*>(group->FindDirect(eEffectParameter_BufferObject)))
            SetObjectParameterBuffer(object, shape * params.mTransform, settings);
        float color[4];
        ShaderColor(params.mColor, color);
        if (auto* simple = static_cast<float*>(group->FindDirect(eEffectParameter_BufferSimple)))
            SimpleParameterBlock::Init(simple, color, params.mClipPlane);
    }
    item.mpInst = inst;
    item.mpHeap = view.mpHeap;
    return item;
}

// Here count is in primitives, not vertices: DrawLines passes n for 2n vertices and DrawTriangles
// n for 3n.
void AddRange(const ShapeItem& item, uint32_t type, uint32_t start, uint32_t count) {
    item.mpInst->AddBinding(*item.mpHeap, type, start, count, 1);
}

// Per-frame vertices of a dynamic format for the item; null when the frame has no room.
void* DynamicVertices(const ShapeItem& item, int32_t format, int32_t count) {
    DynamicDrawResult result;
    void* block = DynamicDrawPool::AcquireVertices(result, RenderFrameManager::CurrentUpdateQueue(), format, count, 0);
    // On null the item gets no vertex array. Callers then add no range but still return the item,
    // which already exists.
    if (!block) return nullptr;
    item.mpInst->mpVertexArray = result.TakeVertexArray();
    return block;
}

Matrix4 ScaleMatrix(const Vector3& scale) {
    Matrix4 m;
    m.SetScale(scale.x, scale.y, scale.z);
    return m;
}

} // namespace

// The blend mode goes straight into the render state, because SetBlendMode would return early for
// a mode equal to the initial mBlendMode. The mode applied here and that initial value must
// therefore stay the same mode.
DebugBillboardParams::DebugBillboardParams() : mRenderState(RxRenderStateBlock::sDefault) {
    mRenderState.SetBlendMode(BlendMode::eAlpha);
    mRenderState.SetField(RxRenderStateBlock::eRSCullMode, 0);
}

// mBlendMode also chooses the effect's variance in DrawBillboard, so change the mode through this
// method. Writing the field alone would leave the render state on the old mode, and a later call
// with the same value would not repair it.
void DebugBillboardParams::SetBlendMode(int32_t blendMode) {
    if (blendMode == mBlendMode) return;
    mRenderState.SetBlendMode(blendMode);
    mBlendMode = blendMode;
}

DebugDrawParams::DebugDrawParams() : mRenderState(RxRenderStateBlock::sDefault) {
    mRenderState.SetBlendMode(BlendMode::eAlpha);
    // Culling is off, so flat shapes such as arcs and triangles show from both sides.
    mRenderState.SetField(RxRenderStateBlock::eRSCullMode, 0);
}

void DebugDrawParams::SetBlendMode(int32_t blendMode) {
    if (blendMode == mBlendMode) return;
    mRenderState.SetBlendMode(blendMode);
    mBlendMode = blendMode;
}

uint32_t DebugDrawParams::GetVariance() const {
    uint32_t variance = GetBlendModeEffectFeatures(mBlendMode);
    uint32_t word = 0;
    // The test looks at the bits, not the value. +0.0f is word 0 and means no clip plane, whatever
    // the other three numbers are; -0.0f is 0x80000000 and turns the variance on, although it
    // compares equal to zero.
    std::memcpy(&word, &mClipPlane[3], 4);
    if (word != 0) variance |= eEffectVariance_CLP;
    return variance;
}

namespace DebugDraw {

// Features choose the binary and variance chooses the effect inside it. blendMode serves only the
// preload tracking, so it has to be reflected in variance by the caller, as GetVariance does.
RxEffect* GetEffectForDraw(int32_t effectType, uint32_t features, uint32_t variance, int32_t blendMode) {
    // A running preload recording learns what the frame needs.
    if (RxEffectPreloadManager* preloads = GetEffectPreloadManager()) {
        preloads->TrackEffectUse(effectType, features);
        preloads->TrackVarianceUse(effectType, features, variance, blendMode);
    }
    Handle<RxEffectBinary> handle;
    GetEffectBinaryHandle(handle, effectType, features);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Without a record there is no object name to report, so this case ends silently; a record
    // whose binary is absent is reported by name below.
    if (!record) return nullptr;
    RxEffectBinary* binary = handle.GetObject();
    if (!binary) {
        ReportMissingEffectBinary(handle.GetObjectName());
        return nullptr;
    }
    binary->MarkUsedThisFrame();
    return binary->GetEffect(variance);
}

// The out array needs room for kArcPointCount points. Points lie on the unit circle in the plane y
// = 0: 0 degrees is (0, 0, 1) and 90 degrees is (-1, 0, 0).
int32_t ArcPoints(int32_t mode, float startDegrees, float endDegrees, Vector3* out) {
    // Ascending order keeps the step from being negative, so the loop can test theta against the
    // end.
    if (startDegrees > endDegrees) std::swap(startDegrees, endDegrees);
    int32_t count = 0;
    if (mode == 0) out[count++] = Vector3(0.0f, 0.0f, 0.0f);
    auto point = [](float degrees) {
        const float radians = degrees * 0.017453292f;
        return Vector3(-std::sin(radians), 0.0f, std::cos(radians));
    };
    // One 32nd of the sweep. From 0 to 90 degrees the step is 2.8125: the loop writes 32 points, 0
    // to 87.1875, and the end makes 33, or 34 with the centre of mode 0.
    const float step = (endDegrees - startDegrees) * 0.03125f;
    // The step keeps the loop to 32 points; a zero step (equal angles) writes the end once.
    for (float theta = startDegrees; theta < endDegrees - 0.001f && count < kArcPointCount - 1; theta += step)
        out[count++] = point(theta);
    // The end is written from its own angle, not from the accumulated theta, so rounding cannot
    // leave a gap. The loop's limit of kArcPointCount - 1 keeps a place for it.
    out[count++] = point(endDegrees);
    return count;
}

// The four vectors are polynomial coefficients, not control points: the curve starts at d and ends
// at a + b + c + d.
int32_t CurvePoints(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, Vector3* out) {
    int32_t count = 0;
    for (int32_t i = 0; i < kCurvePointCount - 1; ++i) {
        // With 21 points i ends at 19, so t ends at 0.95 and neither the clamp nor the test below
        // acts. They would matter if kCurvePointCount grew: i = 20 gives t = 1, which is left to
        // the line after the loop.
        const float t = std::clamp(float(i) * 0.05f, 0.0f, 1.0f);
        if (!(t < 0.999f)) break;
        out[count++] = ((a * t + b) * t + c) * t + d;
    }
    out[count++] = a + b + c + d;
    return count;
}

uint32_t PackColor(const float color[4]) {
    uint32_t packed = 0;
    for (int32_t i = 0; i < 4; ++i) {
        float v = color[i];
        // NaN counts as 0.
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        // Red lands in the lowest byte and alpha in the highest. {1, 0.5, 0, 1} becomes bytes 255,
        // 127, 0, 255, that is 0xFF007FFF; 127.5 is cut to 127, not rounded.
        packed |= uint32_t(v * 255.0f) << (8 * i);
    }
    return packed;
}

RenderInst* DrawBox(RenderView& view, const DebugDrawParams& params, int32_t mode, const Vector3& a, const Vector3& b) {
    Matrix4 shape;
    // Maps -1..1 on each axis to a..b. With a = (0, 0, 0) and b = (4, 2, 2) the scale is (2, 1, 1)
    // and the centre (2, 1, 1), so x runs from 0 to 4.
    shape.SetScaleTranslation((b - a) * 0.5f, (a + b) * 0.5f);
    ShapeItem item = BeginShape(view, params, 0, shape);
    if (!item.mpInst) return nullptr;
    const StaticGeometry& geometry = GetStaticGeometry();
    // Mode 0 draws faces and mode 1 edges. Another mode returns an item with no vertex array and
    // no range.
    if (mode == 0) {
        item.mpInst->mpVertexArray = geometry.mpCubeFacesArray;
        // The last vertex is inclusive: 12 triangles of 3 vertices use 0 to 35.
        item.mpInst->SetDrawRange(0, 35);
        AddRange(item, ePrimTriangleList, 0, 12);
    } else if (mode == 1) {
        item.mpInst->mpVertexArray = geometry.mpCubeEdgesArray;
        item.mpInst->SetDrawRange(0, 15);
        // Four strips of four vertices, each giving 3 lines, make the cube's 12 edges. Separate
        // ranges keep one strip from being joined to the next.
        for (uint32_t start : {0u, 4u, 8u, 12u}) AddRange(item, ePrimLineStrip, start, 3);
    }
    return item.mpInst;
}

RenderInst* DrawSphere(RenderView& view, const DebugDrawParams& params, int32_t mode, const Vector3& scale) {
    ShapeItem item = BeginShape(view, params, 0, ScaleMatrix(scale));
    if (!item.mpInst) return nullptr;
    // Only mode 1 has geometry; other modes return the item without any.
    if (mode == 1) {
        item.mpInst->mpVertexArray = GetStaticGeometry().mpSphereArray;
        item.mpInst->SetDrawRange(0, 65535);
        AddRange(item, ePrimLineList, 0, 400);
    }
    return item.mpInst;
}

RenderInst* DrawSphere(RenderView& view, const DebugDrawParams& params, int32_t mode, float radius) {
    return DrawSphere(view, params, mode, Vector3(radius, radius, radius));
}

RenderInst* DrawArrow(RenderView& view, const DebugDrawParams& params, float scale) {
    ShapeItem item = BeginShape(view, params, 0, ScaleMatrix(Vector3(scale, scale, scale)));
    if (!item.mpInst) return nullptr;
    item.mpInst->mpVertexArray = GetStaticGeometry().mpArrowArray;
    // Two primitive types share one array: a single line takes elements 0 and 1, and the 4
    // triangles follow from element 2.
    AddRange(item, ePrimLineStrip, 0, 1);
    AddRange(item, ePrimTriangleList, 2, 4);
    return item.mpInst;
}

RenderInst* DrawAxis(RenderView& view, const DebugDrawParams& params, float scale) {
    // Asks for the same extra effect feature as DrawLines and DrawTriangles, whose vertices carry
    // their own colour.
    ShapeItem item = BeginShape(view, params, eEffectFeature_VCOL, ScaleMatrix(Vector3(scale, scale, scale)));
    if (!item.mpInst) return nullptr;
    item.mpInst->mpVertexArray = GetStaticGeometry().mpAxesArray;
    AddRange(item, ePrimLineList, 0, 3);
    return item.mpInst;
}

RenderInst* DrawArc(RenderView& view, const DebugDrawParams& params, int32_t mode, float scale, float startDegrees,
                    float endDegrees) {
    ShapeItem item = BeginShape(view, params, 0, ScaleMatrix(Vector3(scale, scale, scale)));
    if (!item.mpInst) return nullptr;
    Vector3 points[kArcPointCount];
    const int32_t count = ArcPoints(mode, startDegrees, endDegrees, points);
    // Room is taken for all 34 points whatever the arc needs, because the range added below has a
    // fixed size.
    auto* vertices = static_cast<float*>(DynamicVertices(item, 0, kArcPointCount));
    if (!vertices) return item.mpInst;
    // Vertices past count must not hold leftover bytes, since the range may read them. With equal
    // angles mode 0 writes only 2 points; the zeroed rest makes triangles without area.
    std::memset(vertices, 0, sizeof(float) * 3 * kArcPointCount);
    for (int32_t i = 0; i < count; ++i) std::memcpy(vertices + 3 * i, &points[i], 12);
    // 32 primitives suit both forms: a fan of 34 vertices gives 32 triangles, and a strip of 33
    // gives 32 lines.
    AddRange(item, mode == 0 ? ePrimTriangleFan : ePrimLineStrip, 0, 32);
    return item.mpInst;
}

RenderInst* DrawCurve(RenderView& view, const DebugDrawParams& params, const Vector3& a, const Vector3& b,
                      const Vector3& c, const Vector3& d) {
    ShapeItem item = BeginShape(view, params, 0, Matrix4());
    if (!item.mpInst) return nullptr;
    Vector3 points[kCurvePointCount];
    const int32_t count = CurvePoints(a, b, c, d, points);
    auto* vertices = static_cast<float*>(DynamicVertices(item, 0, kCurvePointCount));
    if (!vertices) return item.mpInst;
    for (int32_t i = 0; i < count; ++i) std::memcpy(vertices + 3 * i, &points[i], 12);
    // A strip has one line fewer than its points: 21 points give 20 lines.
    AddRange(item, ePrimLineStrip, 0, uint32_t(count - 1));
    return item.mpInst;
}

namespace {

// The layout is 16 bytes, a 12-byte position then the packed colour. It must match dynamic format
// 6 and the 16, 32 and 48 byte strides written out in DrawLines and DrawTriangles.
void WriteColoredVertex(uint8_t* at, const Vector3& position, const float color[4]) {
    std::memcpy(at, &position, 12);
    // The colour is packed as given; the gamma conversion of ShaderColor applies only to the
    // colour in the parameter block.
    const uint32_t packed = PackColor(color);
    std::memcpy(at + 12, &packed, 4);
}

} // namespace

RenderInst* DrawLines(RenderView& view, const DebugDrawParams& params, const DebugLine* lines, int32_t count) {
    // Checked before BeginShape, so an empty list adds no item at all.
    if (count < 1 || !lines) return nullptr;
    ShapeItem item = BeginShape(view, params, eEffectFeature_VCOL, Matrix4());
    if (!item.mpInst) return nullptr;
    auto* vertices = static_cast<uint8_t*>(DynamicVertices(item, 6, 2 * count));
    if (!vertices) return item.mpInst;
    for (int32_t i = 0; i < count; ++i) {
        WriteColoredVertex(vertices + 32 * i, lines[i].mStart, lines[i].mStartColor);
        WriteColoredVertex(vertices + 32 * i + 16, lines[i].mEnd, lines[i].mEndColor);
    }
    AddRange(item, ePrimLineList, 0, uint32_t(count));
    return item.mpInst;
}

RenderInst* DrawTriangles(RenderView& view, const DebugDrawParams& params, const DebugTriangle* triangles,
                          int32_t count) {
    if (count < 1 || !triangles) return nullptr;
    ShapeItem item = BeginShape(view, params, eEffectFeature_VCOL, Matrix4());
    if (!item.mpInst) return nullptr;
    auto* vertices = static_cast<uint8_t*>(DynamicVertices(item, 6, 3 * count));
    if (!vertices) return item.mpInst;
    // Each triangle takes 48 bytes and repeats its colour at all three corners: corner 1 of
    // triangle 2 is at 96 + 16 = 112.
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < 3; ++k)
            WriteColoredVertex(vertices + 48 * i + 16 * k, triangles[i].mCorners[k], triangles[i].mColor);
    AddRange(item, ePrimTriangleList, 0, uint32_t(count));
    return item.mpInst;
}

RenderInst* AddTexturedItem(RenderPass& pass, LinearHeap& heap, RxEffect* effect, RxTexture* texture,
                            const float color[4], const Matrix4& projection, const Matrix4& world,
                            const RxRenderStateBlock& renderState, uint64_t sortKey) {
    // The texture is requested before the item is allocated, so the request stands even when the
    // pass has no room.
    if (texture)
        if (RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue()) queue->AddTextureRequest(texture, 2, 0.0f);
    RenderInst* inst = pass.AllocRenderInst();
    if (!inst) return nullptr;
    inst->mSortKey = sortKey;
    inst->mRenderState = renderState;
    inst->mpEffect = effect;
    RxEffectParameterTypeSet set;
    // The group is created from this set, so a block filled below has to be named here first.
    for (int32_t type : {eEffectParameter_BufferCamera, eEffectParameter_BufferObject, eEffectParameter_BufferTexture,
                         eEffectParameter_BufferSimple})
        set.Set(RxEffectParameterType(type));
    set.Set(RxEffectParameterType(eEffectParameter_FirstTexture));
    if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, heap, set)) {
        if (auto* camera = static_cast<float*>(group->FindDirect(eEffectParameter_BufferCamera))) {
            const RxEffectParameterDesc& desc = ParameterTypes::Get(eEffectParameter_BufferCamera);
            // Defaults go in first because only two matrices are written afterwards; in the other
            // order they would wipe the projection.
            if (desc.defaultValue) std::memcpy(camera, desc.defaultValue, size_t(desc.floatCount) * sizeof(float));
            // Shaders read matrices by columns.
            float columns[16];
            // This transposes: projection[3][0] ends up in columns[3].
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t j = 0; j < 4; ++j) columns[i * 4 + j] = projection[j][i];
            // Both fields get the same matrix, so there is no separate view transform and world
            // positions are already in the projection's units.
            for (const char* name : {"sViewProjectionMatrix", "sProjectionMatrix"})
                if (const RxEffectParameterField* field = ParameterTypes::FindField(name))
                    std::memcpy(camera + field->offset, columns, sizeof(columns));
        }
        ObjectDrawSettings settings;
        if (auto* object = static_cast<float*>(group->FindDirect(eEffectParameter_BufferObject)))
            SetObjectParameterBuffer(object, world, settings);
        // A zero fourth word is what GetVariance, too, takes as no clip plane.
        const float noPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float shaderColor[4];
        ShaderColor(color, shaderColor);
        if (auto* simple = static_cast<float*>(group->FindDirect(eEffectParameter_BufferSimple)))
            SimpleParameterBlock::Init(simple, shaderColor, noPlane);
        if (auto* buffer = static_cast<float*>(group->FindDirect(eEffectParameter_BufferTexture)))
            InitTextureBufferDefaults(buffer);
        group->SetTexture(eEffectParameter_FirstTexture, static_cast<RxRenderResource*>(texture));
    }
    return inst;
}

namespace {

// One textured quad of static vertex array 0 in a pass.
RenderInst* AddTexturedQuad(RenderPass& pass, LinearHeap& heap, RxEffect* effect, RxTexture* texture,
                            const float color[4], const Matrix4& projection, const Matrix4& world,
                            const RxRenderStateBlock& renderState, uint64_t sortKey) {
    RenderInst* inst =
        AddTexturedItem(pass, heap, effect, texture, color, projection, world, renderState, sortKey);
    if (!inst) return nullptr;
    inst->mpVertexArray = GetStaticGeometry().mpUnitQuadArray;
    // A fan over the quad's four corners gives two triangles.
    inst->AddBinding(heap, ePrimTriangleFan, 0, 2, 1);
    return inst;
}

// The render state of the screen-space textured draws: no culling, no depth.
RxRenderStateBlock ScreenState(int32_t blendMode, uint32_t zFunc) {
    RxRenderStateBlock state = RxRenderStateBlock::sDefault;
    state.SetBlendMode(blendMode);
    state.SetField(RxRenderStateBlock::eRSCullMode, 0);
    state.SetField(RxRenderStateBlock::eRSZEnable, 0);
    state.SetField(RxRenderStateBlock::eRSZWriteEnable, 0);
    state.SetField(RxRenderStateBlock::eRSZFunc, zFunc);
    return state;
}

} // namespace

RenderInst* DrawBillboard(RenderView& view, const DebugBillboardParams& params, const Vector2& position,
                          const Vector2& scale) {
    RenderPass* pass = view.GetPass(params.mPassIndex);
    if (!pass || !view.mpHeap) return nullptr;
    RxEffect* effect = GetEffectForDraw(eEffectType_SceneSimple_Texture, params.mFeatures | 0x80,
                                        GetBlendModeEffectFeatures(params.mBlendMode), params.mBlendMode);
    if (!effect) return nullptr;
    const float width = float(params.mWidth);
    const float height = float(params.mHeight);
    Matrix4 world;
    // A normalised position becomes pixels while scale already is in pixels: position.x 0.5 on a
    // width of 1920 gives 960, and a scale of 24 makes the unit quad 24 pixels wide.
    world.ComposeScaled(Vector3(scale.x, scale.y, 1.0f), Quaternion(), Vector3(position.x * width, position.y * height, 0.0f));
    Matrix4 projection;
    // Height is passed as the bottom and 0 as the top, so y grows downwards. The params' sizes
    // start at 0, so the caller must set them for the projection to span anything.
    projection.SetOrthographic(0.0f, width, height, 0.0f, 0.0f, 1.0f);
    return AddTexturedQuad(*pass, *view.mpHeap, effect, params.mpTexture, params.mColor, projection, world,
                           params.mRenderState, params.mSortKey);
}

RenderInst* DrawFullscreenTexture(RenderPass& pass, RxTexture* texture, const float color[4], bool keepAspect, bool flip) {
    if (!pass.mpHeap) return nullptr;
    RxEffect* effect = GetEffectForDraw(eEffectType_SceneSimple_Texture, 0, 0, BlendMode::eNormal);
    if (!effect) return nullptr;
    // The extent is the frame's aspect relative to 16:9. At 4:3 it is 0.75 and left is 0.125, so
    // the view covers 0.125 to 0.875 of the quad and its sides are cut. A frame wider than 16:9
    // gives an extent above 1 and a negative left, which leaves margins beside the quad.
    const float extent = keepAspect ? RenderAspectRatioGet() / 1.7777778f : 1.0f;
    const float left = (1.0f - extent) * 0.5f;
    Matrix4 projection;
    projection.SetOrthographic(left, extent + left, flip ? 0.0f : 1.0f, flip ? 1.0f : 0.0f, 0.0f, 1.0f);
    return AddTexturedQuad(pass, *pass.mpHeap, effect, texture, color, projection, Matrix4(),
                           ScreenState(BlendMode::eNormal, 3), ~0ull);
}

RenderInst* DrawTexturedRect(RenderPass& pass, RxTexture* texture, const Vector2& position, const Vector2& size,
                             float angle, const float color[4]) {
    if (!pass.mpHeap) return nullptr;
    RxEffect* effect = GetEffectForDraw(eEffectType_SceneSimple_Texture, 0, 0, BlendMode::eNormal);
    if (!effect) return nullptr;
    const float aspect = RenderAspectRatioGet();
    Matrix4 projection;
    // The y range is 1 / aspect so that a unit has the same length on both axes and turning does
    // not skew the rectangle. At 1920 by 1080 y runs to 0.5625, and a size of (0.1, 0.1) is 192 by
    // 192 pixels. An aspect of zero or less falls back to 1.
    projection.SetOrthographic(0.0f, 1.0f, aspect > 0.0f ? 1.0f / aspect : 1.0f, 0.0f, 0.0f, 1.0f);
    Matrix4 world;
    // With practically no angle, one scale and translation gives the same rectangle without
    // building a rotation.
    if (std::fabs(angle) <= 0.000001f) {
        world.SetScaleTranslation(Vector3(size.x, size.y, 1.0f), Vector3(position.x, position.y, 0.0f));
    } else {
        Matrix4 centre;
        // Scales the quad and moves its middle to the origin; without this shift it would swing
        // about its corner.
        centre.SetScaleTranslation(Vector3(size.x, size.y, 1.0f), Vector3(-size.x * 0.5f, -size.y * 0.5f, 0.0f));
        Matrix4 turn;
        // Turns about the origin, then moves to the rectangle's middle: position (0.2, 0.1) with
        // size (0.4, 0.2) gives (0.4, 0.2).
        turn.ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, -1.0f), angle),
                           Vector3(position.x + size.x * 0.5f, position.y + size.y * 0.5f, 0.0f));
        // The left factor applies first, so the centring must come before the turn.
        world = centre * turn;
    }
    return AddTexturedQuad(pass, *pass.mpHeap, effect, texture, color, projection, world,
                           ScreenState(BlendMode::eAlpha, 7), ~0ull);
}

// Sets only the geometry, replacing the item's vertex array; effect, render state and parameters
// are the caller's to fill in.
void DrawFullScreenQuad(RenderInst& inst, LinearHeap& heap) {
    inst.mpVertexArray = GetStaticGeometry().mpScreenQuadArray;
    inst.AddBinding(heap, ePrimTriangleFan, 0, 2, 1);
}

int32_t DrawCursors(RenderView& view, const DebugCursor* cursors, int32_t count, int32_t width, int32_t height) {
    // Settings common to the cursors are prepared once; the constructor has already set alpha
    // blending.
    DebugBillboardParams prepared;
    prepared.mpName = "DrawCursors";
    prepared.mWidth = width;
    prepared.mHeight = height;
    prepared.mRenderState.SetField(RxRenderStateBlock::eRSCullMode, 0);
    prepared.mRenderState.SetField(RxRenderStateBlock::eRSZEnable, 0);
    prepared.mRenderState.SetField(RxRenderStateBlock::eRSZWriteEnable, 0);
    prepared.mRenderState.SetField(RxRenderStateBlock::eRSZFunc, 3);
    int32_t drawn = 0;
    // A null list ends the loop at once, and the answer is 0.
    for (int32_t i = 0; cursors && i < count; ++i) {
        const DebugCursor& cursor = cursors[i];
        // The size test also guards the divisions below.
        if (!cursor.mbVisible || !cursor.mpTexture || width <= 0 || height <= 0) continue;
        // NaN places go to the corner.
        const float x = cursor.mX > 0.0f ? std::min(cursor.mX, float(width)) : 0.0f;
        const float y = cursor.mY > 0.0f ? std::min(cursor.mY, float(height)) : 0.0f;
        // A fresh copy per cursor keeps one cursor's texture and colour from reaching the next.
        DebugBillboardParams params = prepared;
        params.mpTexture = cursor.mpTexture;
        std::memcpy(params.mColor, cursor.mColor, sizeof(params.mColor));
        // The offset moves right and up, after the clamp, so it can lead just outside the window.
        // With offsets of 1, a cursor at (100, 50) goes to pixel (101, 49), and one at y = 0 to y
        // = -1. DrawBillboard multiplies the same sizes back in.
        const Vector2 position((cursor.mOffsetX + x) / float(width), (y - cursor.mOffsetY) / float(height));
        // Only cursors that got an item count; one without an effect or room in the pass is left
        // out.
        if (DrawBillboard(view, params, position, Vector2(cursor.mSize, cursor.mSize))) ++drawn;
    }
    return drawn;
}

// The built-in geometry and textures go with the device's own shutdown.
void ReleaseResources() { DynamicDrawPool::ReleaseAll(); }

} // namespace DebugDraw

// The cursors are drawn while the frame is built (the window overlay's view gives them to DrawCursors); when
// the overlay pass executes nothing is left to draw.
void RenderCursors(void*) {}
