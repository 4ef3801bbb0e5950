#pragma once

#include <cstdint>

class FrameJobBatch;
class RenderFrameGraph;
class RenderPass;
class RenderTargetContext;
class RenderTargetTable;
class RenderView;

// One scene pass as the frame build asks for it: the render list it draws, its colour targets (id, slice;
// id -1 for none), its depth target and its clears. Ids are the frame's render-target ids.
struct ScenePassTemplate {
    int32_t mListIndex = 0;
    int32_t mColor[4][2] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
    int32_t mDepth = -1;
    bool mbBackBufferSize = false;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;

    // The next free colour slot takes the target.
    void AddColor(int32_t id);
};

// The views one scene draws through this frame: slot 0 the main view, then one per viewport.
struct SceneViewArray {
    RenderView** mpViews = nullptr;
    int32_t mCount = 0;
};

// Adds the pass to every view of the array; each view after the first that clears gets a scene-clear pass
// before it. Every pass runs in view 0's sequence. Answers the pass made for the last view.
RenderPass* AddScenePass(const ScenePassTemplate& pass, const SceneViewArray& views, RenderTargetContext& targets,
                         const char* name);
RenderPass* AddGBufferPass(const SceneViewArray& views, RenderTargetContext& targets, bool brushActive, bool linearDepth);
RenderPass* AddGlowPass(const SceneViewArray& views, RenderTargetContext& targets, bool clearColor);
RenderPass* AddVelocityPass(const SceneViewArray& views, RenderTargetContext& targets);
RenderPass* AddSSSPass(const SceneViewArray& views, RenderTargetContext& targets);
RenderPass* AddMainShadowsPass(const SceneViewArray& views, RenderTargetContext& targets, bool clearDepthStencil,
                               bool brushTarget);
RenderPass* AddMainPostShadowsPass(const SceneViewArray& views, RenderTargetContext& targets, bool brushTarget);
RenderPass* AddDownsampledPass(const SceneViewArray& views, RenderTargetContext& targets);

// The shadows of the main view (ShadowFrameBuild.cpp): the records and their caster jobs (true when a record
// was made; the jobs are then on the "CPU" pool and the batch's join waits for them), the apply passes at
// their place in the pass order, and the apply draws once the jobs have ended.
struct ShadowContext;
bool BuildViewShadows(RenderView& view, RenderTargetContext& targets, ShadowContext& shadows, FrameJobBatch& jobs);
void SetUpShadowApplyPasses(RenderView& view, RenderTargetContext& targets, ShadowContext& shadows, bool deferred);
void ApplyShadows(ShadowContext& shadows, RenderTargetContext& targets, bool deferred);

// Whether the camera of the first visible scene may blur this frame: never in the first frame after the
// camera changed or while its "FX Delay Motion Blur" is set (which this clears), and not past the camera's
// movement and rotation thresholds. The rotation test is scaled to a thirtieth of a second per frame.
bool IsCameraMotionBlurActive(float frameTime);
bool IsCameraMotionBlurActive();
// Forgets the camera of the last frame.
void ResetMotionBlurState();

// Where the program draws over the frame (the cursors): called once the scenes' views exist, with the frame's
// graph and target table and whether any scene got a view (else the overlay clears the window itself).
using SceneFrameOverlay = void (*)(void* user, RenderFrameGraph& graph, RenderTargetTable& table, bool sceneDrawn);

// The frame's render step: every open scene becomes a render scene with its views, passes and post effects,
// its render objects draw, and the frame is finished and submitted. True when a scene got a render scene;
// frameBuilt tells whether a frame was submitted at all.
bool RenderAllScenes(SceneFrameOverlay overlay, void* user, bool* frameBuilt = nullptr);
