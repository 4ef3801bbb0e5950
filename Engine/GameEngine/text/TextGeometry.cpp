/*
 * Turns the quads collected for one page of text into a vertex array with one draw range per
 * texture, and adds them to a render pass as draw items. BeginQuads opens the batches, Build
 * empties them into vertices, works out the plate and the extents and starts watching the
 * textures, and Draw can then run each frame with a different reveal. A deleted texture sets the
 * stale mark, after which Draw adds nothing until another Build clears it. Build and Release both
 * drop the old watches before anything else.
 */
#include "GameEngine/text/TextGeometry.h"

#include <algorithm>
#include <cstring>

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"

namespace {

// Position, texture coordinates and a byte colour; the plate is x, y.
constexpr int32_t kGeometryTextVertexFormat = 10;
constexpr int32_t kGeometryPlateVertexFormat = 1;
// The static quad-list index buffer: 16-bit indices, so at most 65536 vertices.
constexpr int32_t kGeometryQuadIndexMode = 1;
// Equals 16384 quads of four vertices. The last vertex is then 65535, which still fits the 16-bit
// value given to SetDrawRange.
constexpr int32_t kGeometryMaxVertices = 65536;
constexpr uint32_t kGeometryTriangleList = 4;
constexpr int32_t kGeometryBlendAlpha = 1;
constexpr RxEffectType kGeometryEffectSceneText = 49;
constexpr RxEffectType kGeometryEffectAlphaOnly = 50;

} // namespace

// The octagon around the text: the rectangle, four margin strips and four corners.
const uint16_t kTextPlateIndices[kTextPlateIndexCount] = {0, 1, 3, 3, 1, 4, 2, 3, 6, 6, 3, 7, 7, 3, 4, 7, 4, 8, 8, 4, 5,
                                                          8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};

// A negative capacity counts as zero. The vertex count is four per quad, so 10 quads give 40,
// until Build replaces it with the count the batches report.
TextGeometry::TextGeometry(int32_t quadCapacity, float minWidth, float minHeight, float marginX, float marginY,
                           uint32_t flags, IDeletedCallback* owner)
    : mQuadCapacity(std::max(quadCapacity, 0)), mVertexCount(4 * std::max(quadCapacity, 0)), mMinWidth(minWidth),
      mMinHeight(minHeight), mMarginX(marginX), mMarginY(marginY), mFlags(flags), mpOwner(owner) {}

// The textures' callback lists hold entries bound to the watch records, so those entries have to
// be removed before the records are freed.
TextGeometry::~TextGeometry() { Release(); }

// While a pair is open, a further call returns it and ignores the new count. The pair gets the
// addresses of the two member lists, so these must not be cleared while it lives. Their entries
// start as null, so a quad that is given no texture matches no range that has one.
QuadBatchPair* TextGeometry::BeginQuads(int32_t pageQuadCount) {
    if (mpBatches) return mpBatches.get();
    const size_t count = size_t(std::max(pageQuadCount, 0));
    mMainQuadTextures.assign(count, nullptr);
    mShadowQuadTextures.assign(count, nullptr);
    mpBatches = std::make_unique<QuadBatchPair>(&mMainQuadTextures, &mShadowQuadTextures);
    return mpBatches.get();
}

// Ends the collecting that BeginQuads started. The sides come in as left, right, bottom, top but
// are stored as left, bottom, right, top. Without an open pair the vertices and ranges come out
// empty, while the extents and the plate are still computed.
void TextGeometry::Build(float left, float right, float bottom, float top) {
    Unwatch();
    mMainRanges.clear();
    mShadowRanges.clear();
    mVertexCount = mpBatches ? mpBatches->VertexCount() : 0;
    mUsedVertices = 0;
    mVertices.clear();
    if (mVertexCount > 0) {
        mVertices.resize(size_t(mVertexCount));
        mUsedVertices = mpBatches->Fill(mVertices.data(), mVertexCount, mMainRanges, mShadowRanges);
        // Whatever the fill left is zero: it draws nothing.
        if (mUsedVertices < mVertexCount)
            std::memset(static_cast<void*>(mVertices.data() + mUsedVertices), 0,
                        size_t(mVertexCount - mUsedVertices) * sizeof(TextVertex));
        mpBatches->CollectFonts(mFonts);
    }
    // The pair can go only now, after its vertices and fonts were taken. The quad texture lists
    // are members and outlive it, because IndexRanges reads them below.
    mpBatches.reset();
    mExtents[0] = left;
    mExtents[1] = bottom;
    mExtents[2] = right;
    mExtents[3] = top;
    if (mFlags & ePlate) {
        // A plate narrower than the minimum is widened away from the aligned side. The left case
        // sets the right side to the minimum width itself and so counts on the text starting at 0;
        // the centred case likewise counts on text centred on 0.
        if (mMinWidth > right - left) {
            if (mFlags & eLeft) {
                right = mMinWidth;
            } else if (mFlags & eCentred) {
                left = -mMinWidth / 2.0f;
                right = mMinWidth / 2.0f;
            } else {
                left = right - mMinWidth;
            }
        }
        if (mMinHeight > top - bottom) {
            if (mFlags & eTop) {
                bottom = top - mMinHeight;
            } else if (!(mFlags & eBottom)) {
                // Without a top or bottom flag both sides grow equally: for a minimum of 40, text
                // from -10 to 10 gets 10 more on each side and ends at -20 to 20.
                const float grow = (mMinHeight - (top - bottom)) / 2.0f;
                bottom -= grow;
                top += grow;
            } else {
                top = mMinHeight;
            }
        }
        const float px = mMarginX, py = mMarginY, l = left, r = right, b = bottom, t = top;
        // Twelve corners as x, y pairs, in the order kTextPlateIndices expects. Corners 3, 4, 7
        // and 8 are the inner rectangle and the others lie one margin outside it, so reordering
        // them means rewriting the indices too.
        const float plate[2 * kPlateVertexCount] = {l - px, t, l - px, b, l, t + py, l, t, l, b, l, b - py,
                                                    r, t + py, r, t, r, b, r, b - py, r + px, t, r + px, b};
        std::memcpy(mPlateVertices, plate, sizeof(plate));
        mbPlateBuilt = true;
        mExtents[0] = l - px;
        mExtents[1] = b - py;
        mExtents[2] = r + px;
        mExtents[3] = t + py;
    }
    IndexRanges(mMainRanges, mMainQuadTextures, mMainRangeQuads);
    IndexRanges(mShadowRanges, mShadowQuadTextures, mShadowRangeQuads);
    // Each texture watched once, whichever ranges and passes use it.
    mbStale.store(false, std::memory_order_release);
    // The mark is cleared before the first watch is added, so a deletion announced while this loop
    // runs is not wiped out again.
    for (const std::vector<DrawRange>* ranges : {&mShadowRanges, &mMainRanges})
        for (const DrawRange& range : *ranges) {
            RxTexture* texture = range.mpTexture;
            if (!texture) continue;
            const bool known = std::any_of(mWatches.begin(), mWatches.end(),
                                           [texture](const auto& w) { return w->mpTexture == texture; });
            if (known) continue;
            // Each record is allocated on its own, because the callback keeps its address and
            // growing mWatches must not move it. A record that the texture's list does not accept
            // is dropped at the end of the pass.
            auto watch = std::make_unique<Watch>();
            watch->mpGeometry = this;
            watch->mpTexture = texture;
            if (texture->mDeletedCallbacks.Add(NewMethod(watch.get(), &Watch::OnTextureDeleted)))
                mWatches.push_back(std::move(watch));
        }
}

void TextGeometry::Watch::OnTextureDeleted(RxTexture&) { mpGeometry->OnTextureDeleted(*this); }

void TextGeometry::OnTextureDeleted(Watch& watch) {
    // Possibly off the main thread: marks only. The texture clears its own list once every entry ran; the
    // records go at the next build or release, on the main thread.
    if (watch.mbDeleted.exchange(true, std::memory_order_acq_rel)) return;
    // Set before the owner is told, so an owner that asks IsStale in its callback already gets
    // true.
    mbStale.store(true, std::memory_order_release);
    if (mpOwner) mpOwner->OnGeometryTextureDeleted();
}

int32_t TextGeometry::WatchedTextureCount() const {
    return int32_t(std::count_if(mWatches.begin(), mWatches.end(),
                                 [](const auto& w) { return !w->mbDeleted.load(std::memory_order_acquire); }));
}

// Records marked as deleted are skipped, since their texture pointer must no longer be followed.
// The others take their entry out of the texture's list before the record is freed, or a later
// deletion would call into freed memory.
void TextGeometry::Unwatch() {
    for (const auto& watch : mWatches)
        if (!watch->mbDeleted.load(std::memory_order_acquire))
            watch->mpTexture->mDeletedCallbacks.RemoveByTarget(watch.get());
    mWatches.clear();
}

void TextGeometry::Release() {
    Unwatch();
    // The pair holds pointers to the quad texture lists, so it goes before they are cleared.
    mpBatches.reset();
    mVertices.clear();
    mVertices.shrink_to_fit();
    mMainRanges.clear();
    mShadowRanges.clear();
    mMainQuadTextures.clear();
    mShadowQuadTextures.clear();
    mMainRangeQuads.clear();
    mShadowRangeQuads.clear();
    mFonts.clear();
    mUsedVertices = 0;
    mbPlateBuilt = false;
}

// Lists for each range the page quads whose texture is the range's own. Walking the quads in order
// leaves each list ascending, which the binary search in RevealedInRange needs. With textures A,
// B, A the range of A gets 0 and 2, and that of B gets 1.
void TextGeometry::IndexRanges(const std::vector<DrawRange>& ranges, const std::vector<RxTexture*>& textures,
                               std::vector<std::vector<int32_t>>& out) {
    out.assign(ranges.size(), {});
    for (size_t r = 0; r < ranges.size(); ++r)
        for (size_t i = 0; i < textures.size(); ++i)
            if (textures[i] == ranges[r].mpTexture) out[r].push_back(int32_t(i));
}

// The position of the first index not below n is also the number of indices below it: for 0, 3, 5
// and n = 4 the answer is 2.
int32_t TextGeometry::RevealedInRange(const std::vector<int32_t>& quads, int32_t n) {
    return int32_t(std::lower_bound(quads.begin(), quads.end(), n) - quads.begin());
}

// Adds the plate first, then the shadow ranges, then the main ones, numbering them through
// sequence, which is also the return value. A failure part way returns the number of items already
// added.
int32_t TextGeometry::Draw(RenderView& view, const TextGeometryDrawParams& params) {
    RenderPass* pass = view.GetPass(4);
    if (!pass || !view.mpHeap || IsStale()) return 0;
    LinearHeap& heap = *view.mpHeap;
    RxRenderStateBlock state = RxRenderStateBlock::sDefault;
    state.SetBlendMode(kGeometryBlendAlpha);
    state.SetField(RxRenderStateBlock::eRSZEnable, 1);
    // Depth is tested but not written, so no item added here can hide a later one through the
    // depth buffer.
    state.SetField(RxRenderStateBlock::eRSZWriteEnable, 0);
    state.SetField(RxRenderStateBlock::eRSZFunc, 3);
    state.SetField(RxRenderStateBlock::eRSCullMode, 0);
    state.SetField(RxRenderStateBlock::eRSColorWriteMask, 7);
    const uint32_t variance = GetBlendModeEffectFeatures(kGeometryBlendAlpha);
    // The quads carry their colours: the textured effects take them from the vertices.
    const uint32_t vcol = eEffectFeature_VCOL;
    RxEffect* textured = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple_Texture, vcol, variance, kGeometryBlendAlpha);
    RxEffect* alphaOnly = DebugDraw::GetEffectForDraw(kGeometryEffectAlphaOnly, vcol, variance, kGeometryBlendAlpha);
    RxEffect* distanceField = DebugDraw::GetEffectForDraw(kGeometryEffectSceneText, vcol, variance, kGeometryBlendAlpha);
    RxEffect* simple = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple, 0, variance, kGeometryBlendAlpha);
    // All four effects are required up front, even if this page has no plate or uses only one kind
    // of range.
    if (!textured || !alphaOnly || !distanceField || !simple) return 0;
    Matrix4 object;
    object.ComposeScaled(params.mScale, params.mRotation, params.mPosition);
    int32_t sequence = 0;

    if ((mFlags & ePlate) && mbPlateBuilt) {
        DynamicDrawResult result;
        void* vertices = DynamicDrawPool::AcquireIndexed(result, RenderFrameManager::CurrentUpdateQueue(),
                                                         kGeometryPlateVertexFormat, kPlateVertexCount, kTextPlateIndexCount);
        // If no memory is available for the plate, the text is still drawn without it.
        if (vertices && result.mpIndexBlock) {
            std::memcpy(vertices, mPlateVertices, sizeof(mPlateVertices));
            std::memcpy(result.mpIndexBlock, kTextPlateIndices, sizeof(kTextPlateIndices));
            const Color& c = params.mPlateColor;
            const float color[4] = {c.r, c.g, c.b, c.a * params.mPlateOpacity};
            if (RenderInst* inst = DebugDraw::AddTexturedItem(*pass, heap, simple, nullptr, color, params.mProjection,
                                                              object, state, 0)) {
                inst->SetSortKey(2, params.mRenderLayer, sequence++);
                inst->mpVertexArray = result.TakeVertexArray();
                inst->SetDrawRange(0, kPlateVertexCount - 1);
                inst->AddBinding(heap, kGeometryTriangleList, 0, kTextPlateIndexCount / 3, 1);
            }
        }
    }
    if (mUsedVertices == 0) return sequence;
    // The window is given in the layout's running quad numbers, while the lists here count from
    // the page's start: first 120 and end 150 reveal the page's first 30 quads.
    const int32_t n = std::max(params.mEndQuad - params.mFirstQuad, 0);
    if (n == 0) return sequence;
    for (const Handle<Font>& font : mFonts)
        if (Font* f = font.GetObject()) f->MarkUsedThisFrame();
    // The quads go into the frame once and serve both passes.
    const int32_t vertexCount = std::min(mUsedVertices, kGeometryMaxVertices);
    DynamicDrawResult result;
    void* vertices = DynamicDrawPool::AcquireVertices(result, RenderFrameManager::CurrentUpdateQueue(),
                                                      kGeometryTextVertexFormat, vertexCount, kGeometryQuadIndexMode);
    if (!vertices) return sequence;
    std::memcpy(vertices, mVertices.data(), size_t(vertexCount) * sizeof(TextVertex));
    RxVertexArray* array = result.TakeVertexArray();
    const float color[4] = {1.0f, 1.0f, 1.0f, params.mOpacity};
    const RxEffectParameterField* smoothness = ParameterTypes::FindField("sTextSmoothness");
    int32_t indexOffset = 0;
    // Pass 0 is the shadow and pass 1 the main text. Without shadow ranges the loop starts at 1.
    for (int32_t p = mShadowRanges.empty() ? 1 : 0; p < 2; ++p) {
        const bool shadow = p == 0;
        const std::vector<DrawRange>& ranges = shadow ? mShadowRanges : mMainRanges;
        const std::vector<std::vector<int32_t>>& quads = shadow ? mShadowRangeQuads : mMainRangeQuads;
        for (size_t r = 0; r < ranges.size(); ++r) {
            const DrawRange& range = ranges[r];
            const int32_t start = indexOffset;
            // Advanced before any range is skipped, since the ranges lie one after another in the
            // index order and a later one must still start at its own quads.
            indexOffset += range.mIndexCount;
            // Only the first j quads of the range are drawn, which relies on the vertices of a
            // range being in page order.
            const int32_t j = r < quads.size() ? RevealedInRange(quads[r], n) : 0;
            // Past the 16-bit indices nothing more can be drawn.
            if (j < 1 || 4 * (start / 6 + j) > vertexCount) continue;
            RxEffect* effect = range.mKind == 1 ? distanceField : shadow ? alphaOnly : textured;
            RenderInst* inst = DebugDraw::AddTexturedItem(*pass, heap, effect, range.mpTexture, color,
                                                          params.mProjection, object, state, 0);
            if (!inst) return sequence;
            // The glyphs' ten floats: white at the draw's opacity, no clip plane, and the distance-field
            // smoothness, which the distance-field program reads.
            if (smoothness)
                if (RxEffectParameterGroup* group = inst->mParameters.Find(eEffectParameter_BufferSimple))
                    if (auto* simple = static_cast<float*>(group->FindDirect(eEffectParameter_BufferSimple)))
                        simple[smoothness->offset] = params.mSmoothness;
            inst->SetSortKey(2, params.mRenderLayer, sequence++);
            inst->mpVertexArray = array;
            inst->SetDrawRange(0, uint16_t(vertexCount - 1));
            // Two triangles per revealed quad, so j = 3 draws 6 triangles, or 18 indices, from
            // start on.
            inst->AddBinding(heap, kGeometryTriangleList, uint32_t(start), uint32_t(2 * j), 1);
        }
    }
    return sequence;
}
