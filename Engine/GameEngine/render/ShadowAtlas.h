#pragma once

#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/ShadowRecord.h"

#include <cstdint>

class Camera;
class LinearHeap;

class ShadowAtlas;

// A free rectangle of an atlas page, in texels.
struct ShadowAtlasRect {
    ShadowAtlasRect* mpPrev = nullptr;
    ShadowAtlasRect* mpNext = nullptr;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// One render target shared by shadow maps of one usage, split into free rectangles.
struct ShadowAtlasPage {
    ShadowAtlasPage* mpPrev = nullptr;
    ShadowAtlasPage* mpNext = nullptr;
    int32_t mTargetId = -1;
    int32_t mUsage = 0;
    int32_t mFreeCount = 0;
    ShadowAtlasRect* mpFirstFree = nullptr;
    ShadowAtlasRect* mpLastFree = nullptr;

    // Places a map in the first free rectangle that holds it (guillotine split of what is left).
    bool TryPlace(ShadowAtlas& atlas, int32_t width, int32_t height, ShadowMapTarget& out);
};

// The frame's shadow-map pages at the low quality level: maps share 1024 x 1024 targets. Everything lives in
// the frame heap and starts empty every frame, so placement depends only on the order of the requests.
class ShadowAtlas {
public:
    static constexpr int32_t kMinimumPageEdge = 1024;
    static constexpr float kTexelToFraction = 1.0f / 1024.0f;

    void Init(LinearHeap* heap) { mpHeap = heap; }

    // Id -1 (and zero fractions) when nothing could be placed.
    ShadowMapTarget Allocate(RenderTargetContext& targets, int32_t width, int32_t height, int32_t usage);
    // Null when the frame heap or the target context cannot serve.
    ShadowAtlasPage* AddPage(RenderTargetContext& targets, int32_t usage, int32_t width, int32_t height);
    // A spent rectangle record, or a new one from the frame heap; null when the heap is full.
    ShadowAtlasRect* TakeRect();
    void GiveBack(ShadowAtlasRect* rect);

    int32_t GetPageCount() const { return mPageCount; }
    ShadowAtlasPage* GetFirstPage() const { return mpFirstPage; }
    int32_t GetFreeNodeCount() const { return mFreeNodeCount; }

private:
    LinearHeap* mpHeap = nullptr;
    int32_t mPageCount = 0;
    ShadowAtlasPage* mpFirstPage = nullptr;
    ShadowAtlasPage* mpLastPage = nullptr;
    int32_t mFreeNodeCount = 0;
    ShadowAtlasRect* mpFirstFreeNode = nullptr;
    ShadowAtlasRect* mpLastFreeNode = nullptr;
};

// The clear values of every shadow-map target: colour 0, depth 1, stencil 0.
DynamicTargetSettings ShadowMapTargetSettings();

// A target of its own for one map, named "ShadowMap <name>"; fractions (0, 0, 1, 1).
ShadowMapTarget AllocateDedicatedShadowMap(RenderTargetContext& targets, int32_t width, int32_t height, int32_t usage,
                                           const char* name);

// Places the record's map (a dedicated target, or the context's atlas) and makes its depth-only view, named
// "ShadowMap <light name>", with one pass that renders the attached casters into the map. The view is not put
// into the frame yet (the apply set-up does that). False when the map or the view could not be made; the
// record then has no shadow-map view.
bool CreateShadowMapPass(ShadowContext& context, Camera& lightCamera, ShadowRecord& record, int32_t mapSize,
                         const char* lightName, bool cascadeView, bool dedicated);
