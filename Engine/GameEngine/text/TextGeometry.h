#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/text/TextQuadBatch.h"

class RenderView;

constexpr int32_t kTextPlateIndexCount = 42;
// The plate's triangles over its twelve corners.
extern const uint16_t kTextPlateIndices[kTextPlateIndexCount];
class RxTexture;

// What a page of rich text draws with in one view; the render object fills it every frame.
struct TextGeometryDrawParams {
    Matrix4 mProjection;
    int32_t mRenderLayer = 0;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Quaternion mRotation;
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    Color mPlateColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mOpacity = 1.0f;
    float mPlateOpacity = 1.0f;
    float mSmoothness = 0.0f;
    int32_t mFirstQuad = 0;
    int32_t mEndQuad = 0;
};

// One page of rich text ready to draw: all its quads in one vertex array (shadow first), an optional plate,
// and a draw range per texture and pass. The reveal needs no rebuild: a draw is limited to the first n quad
// indices. Textures it draws from are watched; their deletion may be announced on any thread, so the
// watch only sets atomic marks and the owner builds a new geometry on the main thread.
class TextGeometry {
public:
    // Told, possibly off the main thread, that a texture of the geometry went away; must only set a mark.
    class IDeletedCallback {
    public:
        virtual ~IDeletedCallback() = default;
        virtual void OnGeometryTextureDeleted() = 0;
    };

    enum Flags : uint32_t {
        eLeft = 0x01,
        eCentred = 0x02,
        eRight = 0x04,
        eTop = 0x08,
        eMiddle = 0x10,
        eBottom = 0x20,
        ePlate = 0x80,
    };
    static constexpr int32_t kPlateVertexCount = 12;

    TextGeometry(int32_t quadCapacity, float minWidth, float minHeight, float marginX, float marginY, uint32_t flags,
                 IDeletedCallback* owner);
    ~TextGeometry();
    TextGeometry(const TextGeometry&) = delete;
    TextGeometry& operator=(const TextGeometry&) = delete;

    // The batches the page's boxes emit into; the same pair until Build.
    QuadBatchPair* BeginQuads(int32_t pageQuadCount);
    void Build(float left, float right, float bottom, float top);
    // Answers how many draw items it added.
    int32_t Draw(RenderView& view, const TextGeometryDrawParams& params);
    void Release();

    // Left, bottom, right, top: of the text, or of the plate when shown.
    const float* GetExtents() const { return mExtents; }
    int32_t GetUsedVertices() const { return mUsedVertices; }
    int32_t GetVertexCount() const { return mVertexCount; }
    const std::vector<DrawRange>& GetMainRanges() const { return mMainRanges; }
    const std::vector<DrawRange>& GetShadowRanges() const { return mShadowRanges; }
    const std::vector<TextVertex>& GetVertices() const { return mVertices; }
    const float* GetPlateVertices() const { return mPlateVertices; }
    // A watched texture went away since the build: the geometry must not draw again.
    bool IsStale() const { return mbStale.load(std::memory_order_acquire); }
    int32_t WatchedTextureCount() const;

private:
    // One watched texture. The texture's list owns the entry bound to it; the record outlives the entry.
    struct Watch {
        TextGeometry* mpGeometry;
        RxTexture* mpTexture;
        std::atomic<bool> mbDeleted{false};
        void OnTextureDeleted(RxTexture& texture);
    };
    void OnTextureDeleted(Watch& watch);
    void Unwatch();
    // Per range, the quad indices drawn from its texture, ascending: the reveal of n quads draws the ones below n.
    static void IndexRanges(const std::vector<DrawRange>& ranges, const std::vector<RxTexture*>& textures,
                            std::vector<std::vector<int32_t>>& out);
    static int32_t RevealedInRange(const std::vector<int32_t>& quads, int32_t n);

    int32_t mQuadCapacity;
    int32_t mVertexCount;
    int32_t mUsedVertices = 0;
    float mMinWidth, mMinHeight, mMarginX, mMarginY;
    uint32_t mFlags;
    std::unique_ptr<QuadBatchPair> mpBatches;
    std::vector<TextVertex> mVertices;
    float mPlateVertices[2 * kPlateVertexCount] = {};
    bool mbPlateBuilt = false;
    std::vector<Handle<Font>> mFonts;
    std::vector<DrawRange> mMainRanges;
    std::vector<DrawRange> mShadowRanges;
    std::vector<RxTexture*> mMainQuadTextures;
    std::vector<RxTexture*> mShadowQuadTextures;
    std::vector<std::vector<int32_t>> mMainRangeQuads;
    std::vector<std::vector<int32_t>> mShadowRangeQuads;
    float mExtents[4] = {};
    IDeletedCallback* mpOwner;
    std::vector<std::unique_ptr<Watch>> mWatches;
    std::atomic<bool> mbStale{false};
};
