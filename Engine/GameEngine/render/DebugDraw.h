#pragma once

#include <cstdint>

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/RxRenderStateBlock.h"

class LinearHeap;
class RenderPass;
class RenderView;
class RxEffect;
class RxTexture;
struct RenderInst;

// Settings of one debug shape draw.
struct DebugDrawParams {
    DebugDrawParams();
    // Applies the mode to the render state and stores it, when it differs from the stored one.
    void SetBlendMode(int32_t blendMode);
    // The blend mode's variance, plus the clip-plane variance when the plane's fourth word is set.
    uint32_t GetVariance() const;

    const char* mpName = "Object";
    uint64_t mSortKey = ~0ull;
    int32_t mPassIndex = 4;
    uint32_t mFeatures = 0;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    RxRenderStateBlock mRenderState;
    float mClipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Matrix4 mTransform;
    int32_t mBlendMode = 1;
};

// A line: start, end, start colour, end colour. A triangle: three corners and one colour.
struct DebugLine {
    Vector3 mStart;
    Vector3 mEnd;
    float mStartColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mEndColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
struct DebugTriangle {
    Vector3 mCorners[3];
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Settings of a screen-space textured draw; positions are in pixels of a target of that width and height.
struct DebugBillboardParams {
    DebugBillboardParams();
    void SetBlendMode(int32_t blendMode);

    const char* mpName = "Object";
    uint64_t mSortKey = ~0ull;
    int32_t mPassIndex = 4;
    uint32_t mFeatures = 0;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    RxTexture* mpTexture = nullptr;
    RxRenderStateBlock mRenderState;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBlendMode = 1;
};

// What the window tells of one cursor for its draw: shown or not, its place in window pixels less the render
// area's offset, its texture (already resolved, with the first cursor's as the fallback) and its look.
struct DebugCursor {
    bool mbVisible = false;
    float mX = 0.0f;
    float mY = 0.0f;
    RxTexture* mpTexture = nullptr;
    float mSize = 24.0f;
    float mOffsetX = 1.0f;
    float mOffsetY = 1.0f;
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// An immediate-mode layer over the frame being built: each call adds one draw item to a pass of a view,
// with a simple effect, a colour and built-in or per-frame geometry. A draw whose effect binary is missing
// adds nothing. Game thread.
namespace DebugDraw {

constexpr int32_t kArcPointCount = 34;
constexpr int32_t kCurvePointCount = 21;

// The effect of a type for a draw: its binary's handle stamped and loaded now; null without one.
RxEffect* GetEffectForDraw(int32_t effectType, uint32_t features, uint32_t variance, int32_t blendMode);

// The shape draws answer their draw item, or null when nothing was added.
RenderInst* DrawBox(RenderView& view, const DebugDrawParams& params, int32_t mode, const Vector3& a, const Vector3& b);
RenderInst* DrawSphere(RenderView& view, const DebugDrawParams& params, int32_t mode, const Vector3& scale);
RenderInst* DrawSphere(RenderView& view, const DebugDrawParams& params, int32_t mode, float radius);
RenderInst* DrawArrow(RenderView& view, const DebugDrawParams& params, float scale);
RenderInst* DrawAxis(RenderView& view, const DebugDrawParams& params, float scale);
RenderInst* DrawArc(RenderView& view, const DebugDrawParams& params, int32_t mode, float scale, float startDegrees,
                    float endDegrees);
RenderInst* DrawCurve(RenderView& view, const DebugDrawParams& params, const Vector3& a, const Vector3& b,
                      const Vector3& c, const Vector3& d);
RenderInst* DrawLines(RenderView& view, const DebugDrawParams& params, const DebugLine* lines, int32_t count);
RenderInst* DrawTriangles(RenderView& view, const DebugDrawParams& params, const DebugTriangle* triangles, int32_t count);

// The arc's points: the centre first in mode 0, then the rim from the smaller angle to the larger; answers
// how many were written (at most kArcPointCount).
int32_t ArcPoints(int32_t mode, float startDegrees, float endDegrees, Vector3* out);
// The cubic ((a t + b) t + c) t + d at t = 0, 0.05, ... and exactly a + b + c + d at the end.
int32_t CurvePoints(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, Vector3* out);
// Four bytes r, g, b, a: each channel clamped to [0, 1], times 255, truncated.
uint32_t PackColor(const float color[4]);

// A textured unit quad at a normalised position of the params' target, scaled in pixels.
RenderInst* DrawBillboard(RenderView& view, const DebugBillboardParams& params, const Vector2& position,
                          const Vector2& scale);
// The texture over the whole pass (type 4, blend Normal): with keepAspect only the middle of a 16:9 frame's
// width, flipped upside down with flip.
RenderInst* DrawFullscreenTexture(RenderPass& pass, RxTexture* texture, const float color[4], bool keepAspect, bool flip);
// The texture in a rectangle of the pass (x across 0..1, y down 0..1 / aspect), turned by angle radians about
// its middle, alpha-blended.
RenderInst* DrawTexturedRect(RenderPass& pass, RxTexture* texture, const Vector2& position, const Vector2& size,
                             float angle, const float color[4]);
// A screen-space textured item without geometry: the camera block of the projection, the world matrix, the
// colour, the texture buffer's defaults and the diffuse texture (asked for with all its levels). Null when
// the pass has no room.
RenderInst* AddTexturedItem(RenderPass& pass, LinearHeap& heap, RxEffect* effect, RxTexture* texture,
                            const float color[4], const Matrix4& projection, const Matrix4& world,
                            const RxRenderStateBlock& renderState, uint64_t sortKey);
// Gives an item the screen quad (clip-space corners) as two triangles.
void DrawFullScreenQuad(RenderInst& inst, LinearHeap& heap);

// Every visible cursor with a texture, clamped into the window of that size; answers how many were drawn.
int32_t DrawCursors(RenderView& view, const DebugCursor* cursors, int32_t count, int32_t width, int32_t height);

// Releases what the layer made on the device.
void ReleaseResources();

} // namespace DebugDraw

// Draws the engine's cursors; the pass that draws them with the renderer's context.
void RenderCursors(void* renderContext);
