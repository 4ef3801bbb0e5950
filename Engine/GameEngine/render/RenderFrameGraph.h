#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RenderList.h"

#include <cstdint>

class Camera;
class RenderFrameGraph;
class RenderPass;
class RenderResourceUpdateQueue;
class RenderScene;
class RenderTargetContext;
class RenderTargetOwner;
class RenderView;
class RxTexture;
class Scene;

// Where a pass draws: four colour (target index, slice) pairs and a depth target index; -1 is none.
struct RenderTargetPairs {
    // All five indices -1 and values 0, then pair 0 = (index, value).
    void Init(int32_t index, int32_t value);
    void SetPair(int32_t index, int32_t slot, int32_t value);
    void SetFifthId(int32_t index) { mDepth = index; }
    bool operator==(const RenderTargetPairs&) const = default;

    int32_t mColor[4][2] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
    int32_t mDepth = -1;
};


// The frame's render targets, registered while the graph is built and acquired while it executes. A target
// is counted once per linked pass that draws into it; its texture comes from the temporary pool at the
// first acquire and goes back when the last use is released. Retiring keeps the drawn texture readable as
// the target's previous one and takes a fresh texture for the next draw.
//
// Lifecycle: one per frame, in the frame heap; Finish builds the table the passes index; the thread that
// draws releases everything when the frame has executed.
class RenderTargetTable {
public:
    static constexpr int32_t kMaxTargets = 64;

    struct Entry {
        const char* mpName = "RenderTarget";
        int32_t mUsage = eRenderTargetUsage_RGBA8;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
        Color mClearColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
        float mClearDepth = 1.0f;
        uint32_t mClearStencil = 0;
        // Linked passes that draw into it and have not released it.
        int32_t mUseCount = 0;
        bool mbRegistered = false;
        // An outside owner the drawn texture goes to when the frame ends.
        RenderTargetOwner* mpOwner = nullptr;
        Ptr<RxTexture> mpTexture;
        Ptr<RxTexture> mpPrevious;
        int32_t mRetireCount = 0;
    };

    // Where textures come from: (width, height, usage) → a texture or null. Without one installed they
    // come from the temporary pool and go back to it.
    using TextureSource = Ptr<RxTexture> (*)(int32_t width, int32_t height, int32_t usage);
    static void SetTextureSource(TextureSource source) { spSource = source; }

    // An index, or -1 when the table is full. The colour and depth are what the target clears to.
    int32_t Register(const char* name, int32_t usage, int32_t width, int32_t height, const Color& clearColor,
                     float clearDepth = 1.0f, uint32_t clearStencil = 0);
    // Ends a registration (depth targets are finished after the passes that use them are added).
    void FinishRegistration(int32_t index);
    void AddUses(const RenderTargetPairs& targets);
    // One more use of a target that a pass reads (released by the pass's hold).
    void AddUse(int32_t index) {
        if (Entry* entry = GetEntry(index)) ++entry->mUseCount;
    }
    // The fixed render target ids (0-30) registered in this frame: their index, or -1.
    int32_t FindFixed(int32_t id) const { return id >= 0 && id < kFixedIdCount ? mFixed[id] : -1; }
    void SetFixed(int32_t id, int32_t index) {
        if (id >= 0 && id < kFixedIdCount) mFixed[id] = index;
    }
    // Thread that draws: what a later pass reads of a target, the texture last drawn into (kept as the
    // previous one once its pass moved on), or null.
    RxTexture* GetReadTexture(int32_t index) {
        Entry* entry = GetEntry(index);
        if (!entry) return nullptr;
        return entry->mpPrevious ? entry->mpPrevious.Get() : entry->mpTexture.Get();
    }
    // The size of the first target named (colour slots first, then depth); false when none is registered.
    bool GetSize(const RenderTargetPairs& targets, int32_t& width, int32_t& height) const;
    // Marks the table as the one the passes index.
    void Build() { mbBuilt = true; }
    // The same, taking the names and outside owners of the frame's dynamic targets (all released by now).
    void Build(const RenderTargetContext& context);

    // Thread that draws. Fills the set with the targets' textures and the clear values with the first
    // colour target's (or the depth target's) own values.
    void Acquire(const RenderTargetPairs& targets, uint64_t frame, RenderTargetSet& set, RenderClearParams& clear);
    void ReleaseUses(const RenderTargetPairs& targets);
    void Release(int32_t index);
    void Retire(int32_t index);
    // The frame has executed: each outside-owned target drops its owner's use and hands the owner its texture
    // (the one last drawn), out of the pool; then every other texture goes back (ReleaseAll).
    void EndFrame();
    void ReleaseAll();

    int32_t GetCount() const { return mCount; }
    bool IsBuilt() const { return mbBuilt; }
    Entry* GetEntry(int32_t index) { return index >= 0 && index < mCount ? &mEntries[index] : nullptr; }

private:
    static void GiveBack(Ptr<RxTexture>& texture);

    static constexpr int32_t kFixedIdCount = 31;

    Entry mEntries[kMaxTargets];
    int32_t mCount = 0;
    int32_t mFixed[kFixedIdCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool mbBuilt = false;

    static inline TextureSource spSource = nullptr;
};

// What a view is made with; the relative viewport is in fractions of the pass size.
struct RenderViewDesc {
    Camera* mpCamera = nullptr;
    float mRelativeViewport[4] = {1.0f, 1.0f, 0.0f, 0.0f}; // width, height, x, y
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
    int32_t mBorder = 0;
    // 0 the main view, 1 depth only, 2 render to texture.
    int32_t mViewKind = 0;
    bool mbCulling = true;
    bool mbEnabled = true;
};

struct RenderPassDesc {
    uint32_t mRequiredAllMask = 0;
    uint32_t mRequiredAnyMask = 0;
    int32_t mPassIndex = 9;
    int32_t mDeviceState = 2;
    RenderTargetPairs mTargets;
    Color mClearColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    float mClearDepth = 1.0f;
    uint32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    uint32_t mDeviceState2 = 0;
    float mDepthBounds[2] = {0.0f, 1.0f};
    bool mbBackBuffer = false;
    bool mbReserved = false;
    bool mbSwap = false;
    bool mbClearOnChange = true;
    bool mbUseClearValues = false;
    bool mbEnabled = true;
};

// A list of references to targets released after their owner (a pass or a view) has executed.
struct RenderTargetHold {
    int32_t mIndex = -1;
    RenderTargetHold* mpNext = nullptr;
};

struct RenderPassNode {
    enum Kind : int32_t { eKind_Pass = 0, eKind_SubView = 1 };
    RenderPassNode* mpPrev = nullptr;
    RenderPassNode* mpNext = nullptr;
    int32_t mKind = eKind_Pass;
};

struct RenderSubViewNode : RenderPassNode {
    bool mbFlag = false;
    RenderView* mpView = nullptr;
};

// One pass of a view: its description, the view parameters its draw items start with, and their list.
class RenderPass : public RenderPassNode {
public:
    static constexpr int32_t kPassTableSize = 9;

    void SetName(const char* format, ...);
    // A draw item in this pass with the pass's parameters; null when the heap is full.
    RenderInst* AllocRenderInst();
    RenderInst* AllocRenderInst(const ParameterChain& binding);
    // A copy of the item in this pass, bound to this pass's parameters.
    RenderInst* CopyRenderInst(const RenderInst& inst);
    void HoldTarget(int32_t index);

    RenderView* mpView = nullptr;
    RenderPass* mpScenePrev = nullptr;
    RenderPass* mpSceneNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    RenderPassDesc mDesc;
    const char* mpName = "Pass";
    ParameterChain mParameters;
    RenderList mDrawList;
    Viewport mViewport;
    RenderTargetHold* mpReleaseList = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// One camera's look at a scene: an ordered list of passes and sub-views.
class RenderView {
public:
    void SetName(const char* format, ...);
    // Create and link a pass; null when the heap is full.
    RenderPass* AddPass(const RenderPassDesc& desc, RenderTargetTable& targets);
    // The pass is made for the other view (its camera and parameters) and runs in this one.
    RenderPass* AddPassFrom(RenderView& other, const RenderPassDesc& desc, RenderTargetTable& targets);
    // Back-buffer passes 3 (clearing as asked) and 4.
    bool AddBackBufferPasses(const RenderClearParams& clear, RenderTargetTable& targets);
    bool AddSubView(bool flag, RenderView* view);
    RenderPass* GetPass(int32_t passIndex) const {
        return passIndex >= 0 && passIndex < RenderPass::kPassTableSize ? mpPassTable[passIndex] : nullptr;
    }
    RenderInst* AllocRenderInst(int32_t passIndex);
    // Attaches the view to the scene's render objects that carry every bit of the mask and are not excluded
    // by the view's camera; answers how many were attached.
    int32_t CollectObjects(Scene* scene, uint32_t mask);
    // The same for several views in one walk of the objects: each object takes the views in their order.
    static void CollectObjects(RenderView* const* views, int32_t count, Scene* scene, uint32_t mask);
    void HoldTarget(int32_t index);

    // Thread that draws.
    void Execute(RenderExecutionState& state, RenderTargetTable* table, uint32_t parentMask, RenderSubViewNode* node);
    // A view that does not draw still gives back every target it holds.
    void ReleaseTargets(RenderTargetTable* table);

    RenderView* mpPrev = nullptr;
    RenderView* mpNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    const char* mpName = "View";
    RenderScene* mpScene = nullptr;
    RenderViewDesc mDesc;
    int32_t mNodeCount = 0;
    RenderPassNode* mpFirstNode = nullptr;
    RenderPassNode* mpLastNode = nullptr;
    uint32_t mPassMask = 0;
    RenderPass* mpPassTable[RenderPass::kPassTableSize] = {};
    RenderTargetHold* mpReleaseList = nullptr;
    // No two views share it, in any frame: what the draws of one frame share is kept under it.
    uint64_t mSerial = NextSerial();

    static uint64_t NextSerial();

private:
    RenderPass* CreatePass(const RenderPassDesc& desc, RenderTargetTable& targets);
    void LinkPass(RenderPass* pass, RenderTargetTable& targets);
    void AppendNode(RenderPassNode* node);
    void ExecutePass(RenderPass& pass, RenderExecutionState& state, RenderTargetTable* table, bool& pushPending,
                     bool& pushed, RenderSubViewNode* node);
};

// The view parameters a scene shares between passes of one camera, size and viewport.
struct RenderViewParameters {
    Camera* mpCamera = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    Viewport mViewport;
    ParameterChain mParameters;
    RxEffectParameterGroup* mpGroup = nullptr;
    RenderViewParameters* mpNext = nullptr;
};

class RenderScene {
public:
    void SetName(const char* format, ...);
    // A view of the scene, not yet in the graph's list; a view without camera sees clip space (identity matrices).
    RenderView* AddView(const RenderViewDesc& desc);
    // The cached or new parameters of a camera, size and viewport.
    const ParameterChain* GetViewParameters(Camera* camera, int32_t width, int32_t height, const Viewport& viewport);
    void PrepareViewParameters();

    RenderScene* mpPrev = nullptr;
    RenderScene* mpNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    const char* mpName = "Scene";
    RenderFrameGraph* mpGraph = nullptr;
    Scene* mpEngineScene = nullptr;
    bool mbHDR = false;
    Color mFogColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color mColorFxColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color mShadowColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mFogNear = 0.0f;
    float mFogFar = 0.0f;
    bool mbHDRValue = false;
    ParameterChain mParameters;
    int32_t mViewParameterCount = 0;
    RenderViewParameters* mpFirstViewParameters = nullptr;
    RenderViewParameters* mpLastViewParameters = nullptr;
    int32_t mPassCount = 0;
    RenderPass* mpFirstPass = nullptr;
    RenderPass* mpLastPass = nullptr;
};

// What the thread that draws executes in one frame: scenes, their views in execution order, and the
// frame's render target table. Everything lives in the frame heap and is dropped with it.
//
// Lifecycle: made by RenderFrameManager::BeginFrameGraph (which calls Setup), built on the game thread,
// Finish last, then executed once by the thread that draws (again after a retry).
class RenderFrameGraph {
public:
    RenderFrameGraph(LinearHeap& heap, RenderResourceUpdateQueue* queue) : mHeap(heap), mpUpdateQueue(queue) {}
    RenderFrameGraph(const RenderFrameGraph&) = delete;
    RenderFrameGraph& operator=(const RenderFrameGraph&) = delete;

    // Builds the frame parameter group; false when the heap is full.
    bool Setup();
    RenderScene* NewScene();
    RenderScene* AddScene(Scene* scene, bool hdr);
    RenderView* AddView(RenderScene* scene, const RenderViewDesc& desc);
    void AddViewFirst(RenderView* view);
    // The target descriptions the passes were made with become the frame's table; view parameters are filled.
    void Finish(RenderTargetTable* targets, RenderTargetContext* context = nullptr);
    // Thread that draws: true when something was drawn to the back buffer.
    bool Execute(uint64_t frameNumber);

    // A target description table in the frame heap, for the passes of this frame.
    RenderTargetTable* NewTargetTable() { return mHeap.New<RenderTargetTable>(); }

    LinearHeap& GetHeap() { return mHeap; }
    RenderResourceUpdateQueue* GetUpdateQueue() { return mpUpdateQueue; }
    RenderTargetTable* GetTargetTable() const { return mpTargets; }
    int32_t GetViewCount() const { return mViewCount; }
    RenderView* GetFirstView() const { return mpFirstView; }
    int32_t GetSceneCount() const { return mSceneCount; }
    RenderScene* GetFirstScene() const { return mpFirstScene; }
    const RenderGraphCounters& GetCounters() const { return mCounters; }

    ParameterChain mParameters;
    RxEffectParameterGroup* mpFrameGroup = nullptr;

private:
    LinearHeap& mHeap;
    RenderResourceUpdateQueue* mpUpdateQueue;
    RenderTargetTable* mpTargets = nullptr;
    int32_t mViewCount = 0;
    RenderView* mpFirstView = nullptr;
    RenderView* mpLastView = nullptr;
    int32_t mSceneCount = 0;
    RenderScene* mpFirstScene = nullptr;
    RenderScene* mpLastScene = nullptr;
    RenderGraphCounters mCounters;
};

// The "BufferCamera" block of a camera seen through a viewport of a W x H pass.
void FillCameraParameterBlock(float* block, Camera& camera, const Viewport& viewport, int32_t width, int32_t height);
// The "BufferScene" block from a render scene's values.
void FillSceneParameterBlock(float* block, const RenderScene& scene);

// Where the back-buffer passes take their clear colour: the game window's background.
Color GetWindowBackgroundColor();
