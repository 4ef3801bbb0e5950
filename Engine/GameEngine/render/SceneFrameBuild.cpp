/*
 * Builds one frame's render graph from the open scenes and submits it. RenderAllScenes gathers the
 * feature flags, gives each visible scene with an active camera a main view and its viewport
 * views, and then adds passes: the first visible scene gets the full pass set and post effects if
 * its after effects are on, the others draw straight to the back buffer. The pass helpers fill a
 * ScenePassTemplate and leave the work to AddScenePass, which repeats it for each view. The
 * working objects come from the graph's heap; the camera pose kept for motion blur outlives the
 * frame.
 */
#include "GameEngine/render/SceneFrameBuild.h"

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/PostEffects.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/SaveIndicatorDraw.h"
#include "GameEngine/render/ShadowRecord.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace {

enum : int32_t {
    eFeatureShadows = 1,
    eFeatureGlow = 4,
    eFeatureMotionBlur = 5,
    eFeatureBrush = 6,
    eFeatureLowResAlpha = 7,
    eFeatureLinearDepth = 8,
};

enum : int32_t {
    eTargetBackBufferHDR = 1,
    eTargetDepthBuffer = 3,
    eTargetGBuffer0 = 4,
    eTargetGBuffer1 = 5,
    eTargetVelocity = 6,
    eTargetLinearDepth = 7,
    eTargetOcclusion = 9,
    eTargetBackBufferQuarter = 10,
    eTargetLinearDepthQuarter = 12,
};

// The camera seen by the last motion blur check and where it stood. The pointer is compared, not
// followed, and the pose counts for something only while the pointer is set.
struct MotionBlurState {
    Camera* mpLastCamera = nullptr;
    Vector3 mPosition;
    Vector3 mForward;
};
MotionBlurState gMotionBlur;

// Device state for a draw list: lists 0 and 1 give 0, list 9 gives 2, the others 1. The G-buffer
// list 0 thus gets state 0 and the main lists 3 and 4 get state 1.
int32_t ListKind(int32_t list) {
    if (list == 0 || list == 1) return 0;
    return list == 9 ? 2 : 1;
}

// The template names targets by id while a pass wants indices into the frame's target table.
// Colour slots with a negative id are passed over, and a template without depth sets -1 as the
// fifth id.
RenderTargetPairs ToTableIndices(const ScenePassTemplate& pass, RenderTargetContext& targets) {
    RenderTargetPairs pairs;
    for (int32_t slot = 0; slot < 4; ++slot)
        if (pass.mColor[slot][0] >= 0) pairs.SetPair(targets.GetTargetIndex(pass.mColor[slot][0]), slot, pass.mColor[slot][1]);
    pairs.SetFifthId(pass.mDepth >= 0 ? targets.GetTargetIndex(pass.mDepth) : -1);
    return pairs;
}

// The same pairs left as ids, for the RenderTargetContext calls that mark targets needed and count
// their uses.
RenderTargetPairs ToIdPairs(const ScenePassTemplate& pass) {
    RenderTargetPairs pairs;
    for (int32_t slot = 0; slot < 4; ++slot) pairs.SetPair(pass.mColor[slot][0], slot, pass.mColor[slot][1]);
    pairs.SetFifthId(pass.mDepth);
    return pairs;
}

PostEffectParams Word(uint32_t passWord, uint32_t features = 0) {
    PostEffectParams params;
    params.mFeatures = features;
    params.mRequiredAllMask = passWord;
    return params;
}

// The rotated +Z axis at unit length. A squared length below 1e-20 is divided by 1, which keeps a
// degenerate rotation from dividing by zero.
Vector3 Forward(const Quaternion& rotation) {
    Vector3 forward = rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    const float lengthSquared = forward.LengthSquared();
    const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
    return Vector3(forward.x / length, forward.y / length, forward.z / length);
}

// A camera on no node stands at the origin, unturned.
Transform WorldTransform(Camera& camera) {
    Node* node = camera.GetNode();
    if (!node) return Transform();
    node->UpdateGlobalTransform();
    return node->GetGlobalTransform();
}

// Walks the list in the order RenderAllScenes does, so the motion blur check looks at the scene
// that becomes number 0 there.
Scene* FirstVisibleScene() {
    for (Scene* scene = Scene::OpenSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (!scene->mbHidden) return scene;
    return nullptr;
}

} // namespace

// Takes the first slot whose id is -1, so the order of calls decides the slot numbers. With all
// four slots taken the id is ignored.
void ScenePassTemplate::AddColor(int32_t id) {
    for (int32_t slot = 0; slot < 4; ++slot)
        if (mColor[slot][0] == -1) {
            mColor[slot][0] = id;
            mColor[slot][1] = 0;
            return;
        }
}

// Every pass goes into the first view's sequence, whichever view it draws, so the first view must
// exist while later entries may be null. A template that clears gets an extra clear pass before
// each view after the first: three views make five passes. The result is the last scene pass made,
// or null when there was none.
RenderPass* AddScenePass(const ScenePassTemplate& pass, const SceneViewArray& views, RenderTargetContext& targets,
                         const char* name) {
    RenderTargetTable* table = targets.GetTargetTable();
    if (!table || views.mCount <= 0 || !views.mpViews[0]) return nullptr;
    const bool clears = pass.mbClearColor || pass.mbClearDepth || pass.mbClearStencil;
    const RenderTargetPairs ids = ToIdPairs(pass);
    targets.MarkNeeded(ids);
    const RenderTargetPairs indices = ToTableIndices(pass, targets);
    RenderView& first = *views.mpViews[0];
    RenderPass* last = nullptr;
    for (int32_t i = 0; i < views.mCount; ++i) {
        RenderView* view = views.mpViews[i];
        if (!view) continue;
        if (i > 0 && clears) {
            // The targets are still bound from the view before: only an explicit clear clears them.
            RenderPassDesc clear;
            // One bit for each draw list, so the clear is tied to the list it prepares: list 3
            // gives 8.
            clear.mRequiredAnyMask = 1u << uint32_t(pass.mListIndex);
            clear.mPassIndex = 9;
            clear.mDeviceState = -1;
            clear.mTargets = indices;
            clear.mbClearColor = pass.mbClearColor;
            clear.mbClearDepth = pass.mbClearDepth;
            clear.mbClearStencil = pass.mbClearStencil;
            // With the targets' own clear values, as the first view's pass clears them (the back buffer's
            // background, not black).
            clear.mbUseClearValues = false;
            if (RenderPass* made = first.AddPassFrom(*view, clear, *table)) {
                made->SetName("Scene Clear \"%s\"", name);
                targets.AddPassUses(ids);
            }
        }
        RenderPassDesc desc;
        desc.mPassIndex = pass.mListIndex;
        desc.mDeviceState = ListKind(pass.mListIndex);
        desc.mTargets = indices;
        RenderPass* made = first.AddPassFrom(*view, desc, *table);
        // A view whose pass cannot be had is skipped without ending the loop, and target uses are
        // counted only for passes that were made.
        if (!made) continue;
        made->SetName("Scene \"%s\"", name);
        targets.AddPassUses(ids);
        last = made;
    }
    return last;
}

// The optional targets shift the slots: without brush, linear depth sits in slot 1; with brush,
// GBuffer1 takes slot 1 and linear depth moves to slot 2. When linearDepth is true the target is
// left out here.
RenderPass* AddGBufferPass(const SceneViewArray& views, RenderTargetContext& targets, bool brushActive, bool linearDepth) {
    ScenePassTemplate pass;
    pass.mListIndex = 0;
    pass.AddColor(eTargetGBuffer0);
    if (brushActive) pass.AddColor(eTargetGBuffer1);
    if (!linearDepth) pass.AddColor(eTargetLinearDepth);
    pass.mDepth = eTargetDepthBuffer;
    pass.mbClearColor = pass.mbClearDepth = pass.mbClearStencil = true;
    return AddScenePass(pass, views, targets, "GBuffer");
}

// Shares GBuffer0 with the G-buffer pass. At high quality it must not clear, or it would wipe what
// that pass wrote; without a G-buffer pass the caller asks for the clear.
RenderPass* AddGlowPass(const SceneViewArray& views, RenderTargetContext& targets, bool clearColor) {
    ScenePassTemplate pass;
    pass.mListIndex = 6;
    pass.AddColor(eTargetGBuffer0);
    pass.mDepth = eTargetDepthBuffer;
    pass.mbClearColor = clearColor;
    return AddScenePass(pass, views, targets, "Glow");
}

// Clears its colour but not the depth buffer, so the depth written by earlier passes stays in
// force.
RenderPass* AddVelocityPass(const SceneViewArray& views, RenderTargetContext& targets) {
    ScenePassTemplate pass;
    pass.mListIndex = 7;
    pass.AddColor(eTargetVelocity);
    pass.mDepth = eTargetDepthBuffer;
    pass.mbClearColor = true;
    return AddScenePass(pass, views, targets, "Velocity");
}

RenderPass* AddSSSPass(const SceneViewArray& views, RenderTargetContext& targets) {
    ScenePassTemplate pass;
    pass.mListIndex = 2;
    pass.mDepth = eTargetDepthBuffer;
    pass.mbClearColor = true;
    return AddScenePass(pass, views, targets, "SSS");
}

// Clears colour every time, but depth and stencil only on request: BuildFullSceneView asks for
// that when no G-buffer pass was made, since otherwise the depth already laid down has to survive.
RenderPass* AddMainShadowsPass(const SceneViewArray& views, RenderTargetContext& targets, bool clearDepthStencil,
                               bool brushTarget) {
    ScenePassTemplate pass;
    pass.mListIndex = 3;
    pass.AddColor(eTargetBackBufferHDR);
    if (brushTarget) pass.AddColor(eTargetGBuffer1);
    pass.mDepth = eTargetDepthBuffer;
    pass.mbClearColor = true;
    pass.mbClearDepth = pass.mbClearStencil = clearDepthStencil;
    RenderPass* made = AddScenePass(pass, views, targets, "Main_Shadows");
    // The occlusion target lives until this pass has read it.
    if (made) {
        // The context counts the use by id, the table by index, and the pass holds that same
        // index. A negative index means there is no table entry to count or hold.
        targets.AddUse(eTargetOcclusion);
        const int32_t index = targets.GetTargetIndex(eTargetOcclusion);
        if (RenderTargetTable* table = targets.GetTargetTable(); table && index >= 0) {
            table->AddUse(index);
            made->HoldTarget(index);
        }
    }
    return made;
}

// Clears nothing, because it draws on top of the colour and depth that Main_Shadows left; it has
// to be added after that pass.
RenderPass* AddMainPostShadowsPass(const SceneViewArray& views, RenderTargetContext& targets, bool brushTarget) {
    ScenePassTemplate pass;
    pass.mListIndex = 4;
    pass.AddColor(eTargetBackBufferHDR);
    if (brushTarget) pass.AddColor(eTargetGBuffer1);
    pass.mDepth = eTargetDepthBuffer;
    return AddScenePass(pass, views, targets, "Main_PostShadows");
}

RenderPass* AddDownsampledPass(const SceneViewArray& views, RenderTargetContext& targets) {
    // Checked here as well as in AddScenePass, because the first view is dereferenced before that
    // call.
    if (views.mCount <= 0 || !views.mpViews[0]) return nullptr;
    RenderView& main = *views.mpViews[0];
    // Effects 37 and 38 enclose the quarter-size pass, both in the main view's sequence. The
    // second one runs even if no pass was made between them.
    RenderPostEffect(main, targets, 37, Word(32));
    ScenePassTemplate pass;
    pass.mListIndex = 5;
    pass.AddColor(eTargetBackBufferQuarter);
    pass.mbClearColor = true;
    RenderPass* made = AddScenePass(pass, views, targets, "Downsampled");
    if (made) {
        // The quarter linear depth is held for this pass in the same way as the occlusion target
        // in AddMainShadowsPass.
        targets.AddUse(eTargetLinearDepthQuarter);
        const int32_t index = targets.GetTargetIndex(eTargetLinearDepthQuarter);
        if (RenderTargetTable* table = targets.GetTargetTable(); table && index >= 0) {
            table->AddUse(index);
            made->HoldTarget(index);
        }
    }
    RenderPostEffect(main, targets, 38, Word(32));
    return made;
}

// With no camera remembered, the next check sees a camera change and answers false.
void ResetMotionBlurState() { gMotionBlur = MotionBlurState(); }

bool IsCameraMotionBlurActive() { return IsCameraMotionBlurActive(FrameClock::Get().GetFrameTime()); }

// Compares the camera with the pose stored by the previous call and then stores the new one. The
// answer therefore depends on how often it is called: a second call in the same frame would find
// no movement. Frames without a visible scene, with a new camera or with a requested delay answer
// false.
bool IsCameraMotionBlurActive(float frameTime) {
    Scene* scene = FirstVisibleScene();
    if (!scene) {
        // Forgetting the camera makes the first frame after a scene returns count as a camera
        // change.
        gMotionBlur.mpLastCamera = nullptr;
        return false;
    }
    Camera* camera = scene->GetActiveCamera();
    if (!camera || camera != gMotionBlur.mpLastCamera) {
        // The first frame after a change never blurs.
        gMotionBlur.mpLastCamera = camera;
        if (camera) {
            const Transform world = WorldTransform(*camera);
            gMotionBlur.mPosition = world.mTrans;
            gMotionBlur.mForward = Forward(world.mRot);
        }
        return false;
    }
    if (camera->mbMotionBlurDelay) {
        // The request is good for one frame, so it is withdrawn both from the camera and from its
        // bound properties.
        camera->mbMotionBlurDelay = false;
        if (PropertySet* props = camera->GetBoundProperties())
            props->SetKeyValue<bool>(Symbol("FX Delay Motion Blur"), false, true);
        return false;
    }
    const Transform world = WorldTransform(*camera);
    bool active = true;
    if (camera->mbMotionBlurMovementThresholdEnabled) {
        const Vector3 moved(world.mTrans.x - gMotionBlur.mPosition.x, world.mTrans.y - gMotionBlur.mPosition.y,
                            world.mTrans.z - gMotionBlur.mPosition.z);
        // A move longer than the threshold turns the blur off instead of on, so a jump to another
        // place is not smeared. The distance is per call and, unlike the turn below, not scaled by
        // frame time.
        if (moved.Length() > camera->mMotionBlurMovementThreshold) active = false;
    }
    const Vector3 forward = Forward(world.mRot);
    if (camera->mbMotionBlurRotationThresholdEnabled) {
        const float d = Dot(forward, gMotionBlur.mForward);
        // The sign of the threshold is ignored, and 180 is the top because the cosine would rise
        // again beyond it. 60 degrees gives a limit of 1 - 0.5 = 0.5. At a step of 1/30 s the
        // scale below is 1, so a turn above 60 degrees stops the blur; at 1/60 s it is 2, so 1 - d
        // may reach only 0.25, about 41 degrees. A turn beyond 90 degrees (d below 0) stops it at
        // any limit.
        const float degrees = std::min(std::fabs(camera->mMotionBlurRotationThreshold), 180.0f);
        const float limit = 1.0f - std::cos(degrees * 3.14159265358979f / 180.0f);
        // A paused game has a zero step.
        if (d < 0.0f || std::fabs(1.0f - d) / std::max(frameTime, 1e-6f) * 0.033333335f > limit) active = false;
    }
    // Stored whether or not the blur is active, so that the next call measures from this pose.
    gMotionBlur.mPosition = world.mTrans;
    gMotionBlur.mForward = forward;
    return active && camera->mbMotionBlurEnabled;
}

namespace {

// Settled once for each frame by RenderAllScenes. Scenes drawn straight to the back buffer do not
// consult them; mbHigh also goes to ApplyShadows.
struct FrameFlags {
    // True at effect quality level 0. It decides whether there are G-buffer, velocity and SSS
    // passes at all, and with that the place of the shadow and glow steps.
    bool mbHigh = true;
    bool mbGlow = false;
    bool mbBrush = false;
    bool mbShadows = false;
    bool mbLowRes = false;
    bool mbLinearDepth = false;
    bool mbVelocity = false;
};

// The full pass set and post effects of the first scene with after effects.
void BuildFullSceneView(RenderScene& renderScene, Scene& scene, const SceneViewArray& views, RenderTargetContext& targets,
                        ShadowContext& shadows, FrameJobBatch& jobs, const FrameFlags& flags) {
    RenderView& main = *views.mpViews[0];
    const SceneSettings& settings = scene.mSettings;
    // The tests run left to right, so shadows are built only with the feature on and shadow layers
    // in the scene. A false from BuildViewShadows also leads down the path without shadows.
    const bool shadowsNow = flags.mbShadows && scene.HasShadowLayers() && BuildViewShadows(main, targets, shadows, jobs);
    // The bits combine: brush depth of field, outline and vignette depth of field together give
    // 0x700000. They reach an effect only inside the brushActive block further down.
    uint32_t brushFeatures = 0;
    if (flags.mbBrush) {
        if (settings.mbFXBrushDOFEnable) brushFeatures |= 0x400000u;
        if (settings.mbFXBrushOutlineEnable) brushFeatures |= 0x200000u;
    }
    if (settings.mbFXVignetteDOFEnabled) brushFeatures |= 0x100000u;
    const bool brushActive = flags.mbBrush && (settings.mbFXBrushDOFEnable || settings.mbFXBrushOutlineEnable);
    const bool brushDOF = flags.mbBrush && settings.mbFXBrushDOFEnable;
    const bool outlineFilter = flags.mbBrush && settings.mbFXBrushOutlineEnable && settings.mbFXBrushOutlineFilterEnable;

    // Records whether the pass was really made, not just wanted: if it was not, the main pass has
    // to clear depth and stencil itself.
    bool gbuffer = false;
    if (flags.mbHigh) {
        gbuffer = AddGBufferPass(views, targets, brushActive, flags.mbLinearDepth) != nullptr;
        AddGlowPass(views, targets, false);
        if (flags.mbLinearDepth) {
            PostEffectParams params = Word(1);
            params.mbFirstPassMark = true;
            RenderPostEffect(main, targets, 20, params);
        }
        if (shadowsNow) {
            // At high quality the shadows are applied before the main passes, because Main_Shadows
            // reads the occlusion target.
            SetUpShadowApplyPasses(main, targets, shadows, true);
            RenderPostEffect(main, targets, 22, PostEffectParams());
        } else if (scene.HasShadowLayers()) {
            // The receivers still read the occlusion target (a light's last caster may just have stopped
            // casting): without records its set-up is the clear alone, so no older frame's shadow shows.
            SetUpShadowApplyPasses(main, targets, shadows, true);
        }
        if (flags.mbVelocity) AddVelocityPass(views, targets);
        AddSSSPass(views, targets);
    }
    // GBuffer1 is filled by the G-buffer pass at high quality. Without that pass the two main
    // passes write it as an extra colour target.
    const bool brushTarget = !flags.mbHigh && brushActive;
    AddMainShadowsPass(views, targets, !gbuffer, brushTarget);
    // At lower quality the shadows are applied between the two main passes, so what
    // Main_PostShadows draws comes after them.
    if (shadowsNow && !flags.mbHigh) SetUpShadowApplyPasses(main, targets, shadows, false);
    AddMainPostShadowsPass(views, targets, brushTarget);
    // Lower quality draws glow only here and clears its target first, as no G-buffer pass has used
    // it. High quality has already drawn its glow list above.
    if (flags.mbGlow && !flags.mbHigh)
        AddGlowPass(views, targets, true);
    else if (flags.mbHigh)
        RenderPostEffect(main, targets, 21, PostEffectParams());
    if (flags.mbLowRes) AddDownsampledPass(views, targets);
    if (flags.mbGlow) RenderGlowPostEffect(main, targets);
    if (brushActive) {
        // Below high quality the device's brush setting is not asked: 0 selects the single effect
        // 32.
        const int32_t brushQuality = flags.mbHigh ? RenderDevice::GetFxBrushQuality() : 0;
        // Made from the main view's description, so it has the same camera and viewport. If it
        // cannot be had, its own effects are skipped while the brush effects on the main view
        // still run.
        if (RenderView* outline = renderScene.AddView(main.mDesc)) {
            outline->SetName("Brush Outline");
            main.AddSubView(false, outline);
            RenderPostEffect(*outline, targets, flags.mbHigh ? 24 : 25, PostEffectParams());
            RenderPostEffect(*outline, targets, 26, PostEffectParams());
            if (brushDOF) RenderPostEffect(*outline, targets, 29, PostEffectParams());
        }
        if (brushQuality == 0) {
            RenderPostEffect(main, targets, 32, Word(0, brushFeatures));
        } else {
            RenderPostEffect(main, targets, 31, Word(0, brushFeatures));
            // Brush quality 1 passes 0x100000 and anything higher passes 0x300000.
            RenderPostEffect(main, targets, 33, Word(0, brushQuality > 1 ? 0x300000u : 0x100000u));
        }
        if (outlineFilter && flags.mbHigh) {
            RenderPostEffect(main, targets, 34, PostEffectParams());
            RenderPostEffect(main, targets, 35, PostEffectParams());
        }
    }
    if (flags.mbVelocity) RenderPostEffect(main, targets, 14, PostEffectParams());
    Camera* camera = main.mDesc.mpCamera;
    RenderColorPostEffect(main, targets, false, camera && camera->mFXRadialBlurActive, camera && camera->mbDOFEnabled);
    // The anti-aliasing effect carries the final mark, so any new effect on this view belongs
    // before it.
    PostEffectParams final;
    final.mbFinal = true;
    RenderPostEffect(main, targets, GetAntiAliasingPostEffectRow(), final);
}

} // namespace

// The two answers differ: frameBuilt says that a frame was begun and submitted, the result that at
// least one visible scene was in it. When the frame's objects cannot be allocated, frameBuilt is
// true and the result false.
bool RenderAllScenes(SceneFrameOverlay overlay, void* user, bool* frameBuilt) {
    if (frameBuilt) *frameBuilt = false;
    if (!RenderFrameManager::BeginFrameGraph()) return false;
    if (frameBuilt) *frameBuilt = true;
    RenderTargetPool::SetEngineFrame(FrameClock::Get().GetFrameNumber());
    const float frameTime = FrameClock::Get().GetFrameTime();
    FrameFlags flags;
    // Asked once for each built frame, since the check replaces its stored pose. With the feature
    // off it is not called and that pose stays as it was.
    flags.mbVelocity = IsRenderFeatureEnabled(eFeatureMotionBlur) && IsCameraMotionBlurActive(frameTime);

    RenderFrameGraph* graph = RenderFrameManager::CurrentSceneList();
    LinearHeap& heap = graph->GetHeap();
    FrameJobBatch* jobs = heap.New<FrameJobBatch>();
    RenderTargetContext* targets = heap.New<RenderTargetContext>();
    RenderTargetTable* table = graph->NewTargetTable();
    ShadowContext* shadows = heap.New<ShadowContext>();
    // The frame has already begun, so even this early exit clears the current-frame flag and
    // submits.
    if (!jobs || !targets || !table || !shadows) {
        if (jobs) jobs->Finish();
        RenderFrameManager::ClearCurrentFrameFlag();
        RenderFrameManager::SubmitFrame();
        return false;
    }
    jobs->Init(&heap);
    jobs->Begin();

    const int32_t quality = GetEffectQualityLevel();
    flags.mbHigh = quality == 0;
    flags.mbGlow = IsRenderFeatureEnabled(eFeatureGlow);
    flags.mbBrush = IsRenderFeatureEnabled(eFeatureBrush);
    // Capability 5 is needed at every quality level; capability 2 is needed as well when the level
    // is not 0.
    flags.mbShadows = IsRenderFeatureEnabled(eFeatureShadows) && RenderDevice::HasCapability(5) &&
                      (quality == 0 || RenderDevice::HasCapability(2));
    flags.mbLowRes = IsRenderFeatureEnabled(eFeatureLowResAlpha);
    flags.mbLinearDepth = IsRenderFeatureEnabled(eFeatureLinearDepth);

    int32_t windowWidth = 0, windowHeight = 0, renderWidth = 0, renderHeight = 0;
    WindowResolutionGet(windowWidth, windowHeight);
    RenderResolutionGet(renderWidth, renderHeight);
    // Without a usable render resolution the frame is built at window size.
    if (renderWidth <= 0 || renderHeight <= 0) {
        renderWidth = windowWidth;
        renderHeight = windowHeight;
    }
    targets->Init(&heap);
    targets->SetTargetTable(table, renderWidth, renderHeight);

    LinkedList<Scene>& scenes = Scene::OpenSceneList();
    int32_t sceneCount = 0;
    // Counted beforehand because the array below has a fixed size. Hidden scenes are counted too,
    // so it can only be too large, and the minimum of one avoids a request for zero bytes.
    for (Scene* scene = scenes.GetHead(); scene; scene = LinkedList<Scene>::Next(scene)) ++sceneCount;
    RenderScene** renderScenes =
        static_cast<RenderScene**>(heap.Alloc(uint32_t(std::max(sceneCount, 1)) * sizeof(RenderScene*), alignof(RenderScene*)));
    int32_t renderSceneCount = 0;
    // If the array could not be allocated, the loop does not run and the frame goes on without
    // scenes.
    for (Scene* scene = scenes.GetHead(); scene && renderScenes; scene = LinkedList<Scene>::Next(scene)) {
        if (scene->mbHidden) continue;
        RenderScene* renderScene = graph->AddScene(scene, scene->mSettings.mbAfterEffectsEnabled);
        if (!renderScene) break;
        renderScene->SetName("%s", scene->GetName().c_str());
        renderScenes[renderSceneCount++] = renderScene;
    }
    // Render textures first, so that their views execute before the main views that read them.
    for (int32_t j = 0; j < renderSceneCount; ++j)
        for (RenderTexture* texture = renderScenes[j]->mpEngineScene->mRenderTextures.GetHead(); texture;
             texture = LinkedList<RenderTexture>::Next(texture))
            texture->AddToFrame(*renderScenes[j], *table);

    // The picture's share of the window, then its centred offset. Rendering 1920x1080 in a
    // 1920x1200 window gives sizes 1.0 and 0.9 and offsets 0 and 60 / 1200 = 0.05. A window
    // without size keeps the default viewport.
    RenderViewDesc letterboxed;
    if (windowWidth > 0 && windowHeight > 0) {
        letterboxed.mRelativeViewport[0] = float(renderWidth) / float(windowWidth);
        letterboxed.mRelativeViewport[1] = float(renderHeight) / float(windowHeight);
        letterboxed.mRelativeViewport[2] = float((windowWidth - renderWidth) / 2) / float(windowWidth);
        letterboxed.mRelativeViewport[3] = float((windowHeight - renderHeight) / 2) / float(windowHeight);
    }
    bool viewsGiven = false;
    for (int32_t j = 0; j < renderSceneCount; ++j) {
        RenderScene& renderScene = *renderScenes[j];
        Scene& scene = *renderScene.mpEngineScene;
        Camera* camera = scene.GetActiveCamera();
        if (!camera) continue;
        int32_t viewportCount = 0;
        for (RenderObject_Viewport* viewport = scene.mViewports.GetHead(); viewport;
             viewport = LinkedList<RenderObject_Viewport, 1>::Next(viewport))
            ++viewportCount;
        SceneViewArray views;
        views.mpViews = static_cast<RenderView**>(heap.Alloc(uint32_t(viewportCount + 1) * sizeof(RenderView*), alignof(RenderView*)));
        if (!views.mpViews) continue;
        // Slot 0 is reserved for the main view, which is made after the viewport views; hence the
        // extra array entry and the count starting at 1. If the main view fails, the scene is left
        // before slot 0 is read.
        views.mCount = 1;
        for (RenderObject_Viewport* viewport = scene.mViewports.GetHead(); viewport;
             viewport = LinkedList<RenderObject_Viewport, 1>::Next(viewport))
            if (!viewport->IsAgentHidden())
                if (RenderView* view = viewport->CreateView(renderScene, *targets)) views.mpViews[views.mCount++] = view;

        // Only scene number 0 can take the full path. If that scene has no active camera, no other
        // scene takes its place.
        const bool full = j == 0 && scene.mSettings.mbAfterEffectsEnabled;
        RenderViewDesc desc = full ? RenderViewDesc() : letterboxed;
        desc.mpCamera = camera;
        RenderView* main = graph->AddView(&renderScene, desc);
        if (!main) continue;
        Agent* cameraAgent = camera->mpAgent.Get();
        main->SetName("%s", cameraAgent ? cameraAgent->GetName().c_str() : "Camera");
        views.mpViews[0] = main;
        if (full) {
            BuildFullSceneView(renderScene, scene, views, *targets, *shadows, *jobs, flags);
        } else {
            RenderClearParams clear;
            clear.mColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
            // The first scene to get a view clears the colour and later ones draw over it. Depth
            // and stencil are cleared for each scene, so one scene's depth does not hide the next.
            clear.mbClearColor = !viewsGiven;
            clear.mbClearDepth = clear.mbClearStencil = true;
            main->AddBackBufferPasses(clear, *table);
            // Viewports draw over the scene in its own sequence, each with its own depth.
            RenderClearParams depthOnly;
            depthOnly.mbClearDepth = depthOnly.mbClearStencil = true;
            for (int32_t i = 1; i < views.mCount; ++i) {
                RenderPassDesc pass;
                pass.mbBackBuffer = true;
                pass.mbUseClearValues = true;
                pass.mbClearDepth = pass.mbClearStencil = true;
                pass.mPassIndex = 3;
                main->AddPassFrom(*views.mpViews[i], pass, *table);
                // Clears nothing, so this second pass of the viewport works against the depth left
                // by the first.
                RenderPassDesc second;
                second.mbBackBuffer = true;
                second.mPassIndex = 4;
                main->AddPassFrom(*views.mpViews[i], second, *table);
            }
        }
        // Set only after a scene really got its main view; until then the next scene, the overlay
        // or the save indicator still finds an uncleared frame.
        viewsGiven = true;
        RenderView::CollectObjects(views.mpViews, views.mCount, &scene, RenderObjectInterface::eCategoryVisible);
    }

    // Every open scene submits its objects; a hidden one may still be seen through a render texture.
    RenderSceneContext context;
    context.mFrameTime = frameTime;
    context.mpGraph = graph;
    context.mpJobs = jobs;
    context.mpTargets = targets;
    context.mFrameNumber = RenderFrameManager::CurrentFrameNumber();
    for (Scene* scene = scenes.GetHead(); scene; scene = LinkedList<Scene>::Next(scene)) {
        Camera* camera = scene->mbHidden ? nullptr : scene->GetActiveCamera();
        // A hidden scene, or one without an active camera, submits with a default matrix.
        context.mView = camera ? camera->GetViewMatrix() : Matrix4();
        scene->BeginFrameRender(context);
    }
    // Told whether a scene has drawn, so it can tell if the frame still needs clearing. When an
    // overlay is given, the save indicator leaves the clearing to it.
    if (overlay) overlay(user, *graph, *table, viewsGiven);
    // Over everything else, the cursors included; with nothing else drawn its own pass clears the frame.
    AddSaveIndicatorPass(*graph, *table, !viewsGiven && !overlay);

    // The scenes were handed this batch through the context, so it is finished before the shadows
    // are applied and the graph is closed.
    jobs->Finish();
    if (shadows->mpView) ApplyShadows(*shadows, *targets, flags.mbHigh);
    graph->Finish(table, targets);
    DynamicDrawPool::EndFrame();
    RenderFrameManager::ClearCurrentFrameFlag();
    RenderFrameManager::SubmitFrame();
    // Runs after the submit, and only for scenes that were added to the graph.
    for (int32_t j = 0; j < renderSceneCount; ++j) renderScenes[j]->mpEngineScene->EndRenderFrame();
    return renderSceneCount > 0;
}
