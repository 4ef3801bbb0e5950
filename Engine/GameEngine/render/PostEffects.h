#pragma once

#include <cstdint>

#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"

class RenderPass;
class RenderTargetTable;
struct ParameterChain;
class RenderView;
struct SceneSettings;

// The full-screen passes that finish a scene (glow, depth of field, anti-aliasing, colour grading, outlines,
// the brush look): a fixed table of 39 rows, each an effect type with the render targets it reads and writes.
// The table is rebuilt for a quality level at start-up and when the level changes. Main thread.
constexpr int32_t kPostEffectRowCount = 39;
constexpr int32_t kPostEffectMaxInputs = 8;
constexpr int32_t kPostEffectMaxOutputs = 4;

struct PostEffectPassDesc {
    PostEffectPassDesc();

    RxEffectType mEffectType = eEffectType_None;
    int32_t mInputSources[kPostEffectMaxInputs];
    int32_t mInputTargets[kPostEffectMaxInputs];
    int32_t mOutputTargets[kPostEffectMaxOutputs];
    int32_t mDepthTarget = -1;
    int32_t mInputCount = 0;
    int32_t mOutputCount = 0;
    float mClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    RxRenderStateBlock mRenderState;
    int32_t mDeviceStateValue = 0;
    bool mbFirstPassSwap = true;
    bool mbLaterPassSwap = true;
};

// What the scene frame build asks of one row.
struct PostEffectParams {
    uint32_t mFeatures = 0;
    uint32_t mRequiredAllMask = 0;
    // The row's last pass writes the back buffer.
    bool mbFinal = false;
    bool mbOwnView = false;
    bool mbFirstPassMark = false;
};

// Rebuilds the 39 rows for a quality level (the scene colour target is 2 at level 0, 1 at level 1).
void BuildPostEffectTable(int32_t quality);
// The row producing a target (the asking row skipped), or -1; persistent targets are never produced.
int32_t FindPostEffectProducer(int32_t row, int32_t target);
// Null for a row outside 0..38.
const PostEffectPassDesc* GetPostEffectPassDesc(int32_t row);
// 19 (copy) without FX anti-aliasing, 18 (FXAA) at quality 1 or anti-aliasing type other than 0, else 17.
int32_t GetAntiAliasingPostEffectRow();
// The fixed sampler parameter through which every post effect may read a persistent target; -1 for others.
int32_t GetPostEffectTargetParameter(int32_t target);
// True for the targets the scene's own passes fill (0-7 and 9-12).
bool IsPersistentRenderTarget(int32_t target);

// Adds the row's passes to the view (its sources first when their outputs are not ready); false for row -1,
// a missing binary or no program for the variance, leaving what its sources added.
bool RenderPostEffect(RenderView& view, RenderTargetContext& state, int32_t row, const PostEffectParams& params);
// One full-screen draw of the effect type in the pass that reads the anti-aliasing area and search lookup
// textures (those that load): the screen quad as a fan of two triangles, the render state without culling,
// the value as its sort order, the source's parameters found before the pass's. False without the effect's
// program or heap room.
bool DrawSmaaLookupPass(RenderPass& pass, int32_t effectType, const ParameterChain& source,
                        const RxRenderStateBlock& renderState, int32_t value);
// Row 1 with all parameters zero.
bool RenderGlowPostEffect(RenderView& view, RenderTargetContext& state);
// The colour row with the features the scene's and its camera's settings ask for; its depth-of-field row
// first when that is on (a failure there only drops the feature).
bool RenderColorPostEffect(RenderView& view, RenderTargetContext& state, bool final, bool cameraRadialBlur = false,
                           bool cameraDof = false);

// The features of the colour row from the scene's and its camera's settings, without depth of field, and the
// depth-of-field row to render first (-1 for none) with the feature it adds when that row renders.
struct PostColorFeatures {
    uint32_t mFeatures = 0;
    int32_t mDofRow = -1;
    uint32_t mDofFeature = 0;
};
PostColorFeatures ComputePostColorFeatures(const SceneSettings& settings, bool cameraRadialBlur, bool cameraDof);
