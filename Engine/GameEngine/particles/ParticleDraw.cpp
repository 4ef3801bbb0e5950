// The bucket's render step: which views see it, one draw per view, and the frame's job that simulates the
// particles and then writes each view's vertex records, farthest first.

#include "GameEngine/particles/ParticleBucket.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Triangle lists, as the other per-frame draws bind them.
constexpr uint32_t kTriangles = 4;
// The corners run around the quad in order, and their place in this table is the vertex number
// within the quad.
constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

bool HasCap(int32_t bit) { return (RenderDevice::GetCapabilities() >> bit) & 1u; }

// Clamps to 0..1 and then cuts off the fraction, so 0.5 gives 127.
uint8_t Byte(float x) { return uint8_t(255.0f * std::min(std::max(x, 0.0f), 1.0f)); }

// A plane (n, d) of world space in the space whose points the matrix takes to world space.
void PlaneToLocal(const Matrix4& m, float plane[4]) {
    // The result is built apart, because every row reads all four of the old plane values.
    float out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = m[row][0] * plane[0] + m[row][1] * plane[1] + m[row][2] * plane[2] + m[row][3] * plane[3];
    std::memcpy(plane, out, sizeof(out));
}

// A drawn entry and its depth as a key whose unsigned order is farthest first.
struct SortPair {
    // The index travels with the key so that the sort moves eight bytes and never the entries
    // themselves.
    uint32_t mKey;
    uint32_t mIndex;
};

// Positive depths get their magnitude bits inverted (farther is smaller), negative ones keep their bits (farther,
// nearer zero, is smaller) and sort after every positive one. -0 is taken as +0: the two compare equal.
uint32_t FarthestFirstKey(float depth) {
    const float d = depth + 0.0f;
    uint32_t u;
    std::memcpy(&u, &d, 4);
    // Worked through: 2.0 is 0x40000000 and becomes 0x3FFFFFFF, 1.0 is 0x3F800000 and becomes
    // 0x407FFFFF, so 2.0 sorts first. Of the negative depths, -1.0 (0xBF800000) comes before -2.0
    // (0xC0000000).
    return (u & 0x80000000u) ? u : (u ^ 0x7FFFFFFFu);
}

float DepthOfKey(uint32_t key) {
    // Flipping the same bits twice restores them, and the sign bit that picks the case is never
    // flipped, so the exact depth comes back without the matrix being applied again.
    const uint32_t u = (key & 0x80000000u) ? key : (key ^ 0x7FFFFFFFu);
    float d;
    std::memcpy(&d, &u, 4);
    return d;
}

// The fill's sort: three stable counting passes of 11, 11 and 10 bits over the keys, so equal depths keep the
// entries' order; a pass whose digit is the same for every key is skipped. Kept per thread between frames: it
// never allocates once it has grown.
class DepthSort {
public:
    static constexpr int32_t kDigitBits = 11;
    static constexpr uint32_t kDigits = 1u << kDigitBits;

    // Room for n pairs; the returned array is filled by the caller, then Add counts each key.
    SortPair* Begin(size_t n) {
        if (!mpCounts) mpCounts.reset(new uint32_t[3 * kDigits]); // held apart: every thread's static room stays small
        if (n > mCapacity) {
            // The old pairs are not carried over: every fill writes its pairs anew after Begin.
            mpPairs.reset(new SortPair[n]);
            mpSpare.reset(new SortPair[n]);
            mCapacity = n;
        }
        // The counts must start at zero for each fill; leftovers from the thread's previous fill
        // would send pairs to wrong places.
        std::fill_n(mpCounts.get(), 3 * kDigits, 0u);
        return mpPairs.get();
    }
    // Has to be called exactly once for each pair stored, because Sort takes its positions from
    // these counts. All three digits are counted in one go, which works because reordering the
    // pairs does not change how often a digit occurs.
    void Add(uint32_t key) {
        uint32_t* counts = mpCounts.get();
        ++counts[key & (kDigits - 1)];
        ++counts[kDigits + ((key >> kDigitBits) & (kDigits - 1))];
        // The last digit is what remains above bit 22, ten bits, so it needs no mask.
        ++counts[2 * kDigits + (key >> (2 * kDigitBits))];
    }
    // Sorts the first n pairs; answers where they are.
    const SortPair* Sort(size_t n) {
        SortPair* from = mpPairs.get();
        SortPair* to = mpSpare.get();
        // Leaves before the first pair is read below; with no pairs ever stored the array may not
        // even exist.
        if (n == 0) return from;
        for (int32_t pass = 0; pass < 3; ++pass) {
            uint32_t* counts = mpCounts.get() + pass * kDigits;
            const int32_t shift = pass * kDigitBits;
            // If the first key's digit was counted n times, all keys share it and the pass would
            // only copy.
            if (counts[(from[0].mKey >> shift) & (kDigits - 1)] == n) continue;
            uint32_t at = 0;
            // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
            for (uint32_t d = 0; d < kDigits; ++d) {
                const uint32_t c = counts[d];
                counts[d] = at;
                at += c;
            }
            // Walking forward and advancing the position after each write keeps pairs with equal
            // digits in order, which the later passes rely on.
            for (size_t k = 0; k < n; ++k) to[counts[(from[k].mKey >> shift) & (kDigits - 1)]++] = from[k];
            std::swap(from, to);
        }
        // Skipped passes make the number of swaps vary, so the result may lie in either array and
        // the caller must use this pointer. The members themselves are not swapped.
        return from;
    }

private:
    std::unique_ptr<SortPair[]> mpPairs;
    std::unique_ptr<SortPair[]> mpSpare;
    std::unique_ptr<uint32_t[]> mpCounts; // a digit's counts for each pass
    size_t mCapacity = 0;
};

} // namespace

void ParticleBucket::Render(RenderSceneContext& context) {
    // A hidden scene's manager opens no frame: its particles neither step nor draw.
    if (!mpManager || !mpManager->IsFrameOpen()) return;
    // At most 16 views are taken, and further ones are ignored; PrepareDraw keeps to the same
    // limit.
    RenderView* views[16];
    int32_t count = 0;
    ForEachView([&](RenderView* view) {
        if (count < int32_t(std::size(views))) views[count++] = view;
    });
    RenderToViews(context.mFrameTime, views, count, context.mpJobs);
}

void ParticleBucket::RenderToViews(float frameTime, RenderView* const* views, int32_t viewCount, FrameJobBatch* batch) {
    // Last frame's fills lived in frame memory, so the pointer is dropped before any early return
    // can leave it behind.
    mpFills = nullptr;
    mFillCount = 0;
    if (mEntries.empty()) {
        // Time without particles adds up here, and Emit sets it back to 0. Once it passes five
        // seconds and no user is left, IsIdle answers true.
        mIdleTime += frameTime;
        return;
    }
    if (!PrepareDraw(frameTime, views, viewCount, batch)) DropAll();
}

bool ParticleBucket::IsViewChosen(const RenderView& view) const {
    // The view's pass mask has one bit for each render list, so list 4 needs bit 4 set.
    if (view.mDesc.mViewKind != 0 || !((view.mPassMask >> uint32_t(mRenderList)) & 1u)) return false;
    Camera* camera = view.mDesc.mpCamera;
    if (!camera) return true;
    const CameraFrustum& frustum = camera->GetFrustum();
    const ParticleEmitterState* local = mKey.mpLocalState.Get();
    for (const CameraPlane& p : frustum.mPlanes) {
        float plane[4] = {p.mNormal.x, p.mNormal.y, p.mNormal.z, p.mD};
        // The bounds of a local bucket are in the emitter's space, so the plane is brought there
        // instead of moving eight corners to world space.
        if (local) PlaneToLocal(local->mWorldMatrix, plane);
        bool inside = false;
        for (int corner = 0; corner < 8 && !inside; ++corner) {
            // The three low bits of the corner number pick the end on each axis: corner 5 is
            // maximum x, minimum y, maximum z.
            const float x = (corner & 1) ? mBoundsMax.x : mBoundsMin.x;
            const float y = (corner & 2) ? mBoundsMax.y : mBoundsMin.y;
            const float z = (corner & 4) ? mBoundsMax.z : mBoundsMin.z;
            inside = plane[0] * x + plane[1] * y + plane[2] * z + plane[3] > 0.0f;
        }
        // One plane with all eight corners on its outer side is enough to reject the view. The
        // test errs towards drawing: a box near a frustum edge can pass although nothing of it
        // shows. The bounds date from the last simulation, before this frame's step.
        if (!inside) return false;
    }
    return true;
}

uint32_t ParticleBucket::GetEffectFeatures(bool colorCorrection) const {
    uint32_t features = 0;
    if (mKey.mbFaceDirection) features |= kFeatureFace;
    if (mKey.mbSmoothSpriteAnimation) features |= kFeatureSmooth;
    // Low-resolution buckets always fade against the scene's depth; the others do so only when the
    // key asks for it and the quality level is 0.
    if (mKey.mbLowResolution || (mKey.mbSoftDepthTest && mKey.mQualityLevel == 0)) features |= kFeatureSoftZ;
    if (HasCap(kCapVertexTextureFetch)) features |= kFeatureVertexTexture;
    if (colorCorrection) features |= kFeatureColorCorrection;
    return features;
}

bool ParticleBucket::PrepareDraw(float frameTime, RenderView* const* views, int32_t viewCount, FrameJobBatch* batch) {
    // Answering false makes RenderToViews drop every particle, so buckets made for another quality
    // level empty themselves after a change.
    if (mKey.mQualityLevel != RenderGetCurrentQualityLevel()) return false;
    // Stored before the job is queued, because the job reads its time step from the bucket.
    mJobFrameTime = frameTime;
    RenderView* chosen[16];
    int32_t chosenCount = 0;
    for (int32_t i = 0; i < viewCount && chosenCount < int32_t(std::size(chosen)); ++i)
        if (views[i] && views[i]->mpHeap && IsViewChosen(*views[i])) chosen[chosenCount++] = views[i];

    if (chosenCount > 0) {
        const ParticleSprite* sprite = mKey.mhSprite.GetObject();
        const ParticleProperties* properties = mKey.mhProperties.GetObject();
        const bool colorFx = mpScene && mpScene->IsColorFxEnabled();
        // The lighting comes first so that the program picked matches this frame's block.
        RefreshLighting();
        RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_Particle, GetEffectFeatures(colorFx),
                                                       mBlendFeatures | mLightingFeatures, mBlend);
        // This is checked only once a view has chosen the bucket; out of sight, a bucket without a
        // sprite keeps its particles.
        if (!effect || !sprite) return false;
        const bool instanced = HasCap(kCapVertexPrograms3);
        const int32_t limit = instanced ? kMaxDrawnInstances : kMaxDrawnQuads;
        // Vertex memory is taken before the job has simulated, so the final count is unknown.
        // Simulation only removes particles, which makes the present number an upper bound; a
        // larger reservation raises it, and the draw limit caps it. With 120 alive and 500
        // reserved, room for 500 is taken.
        const int32_t particles = std::min(std::max(int32_t(mEntries.size()), mReservation), limit);
        const int32_t format = VertexFormat(mLayout, !instanced);
        LinearHeap& heap = *chosen[0]->mpHeap;
        mpFills = heap.NewArray<ParticleViewFill>(chosenCount);
        if (!mpFills) return true; // no room in the frame: the particles still step
        for (int32_t v = 0; v < chosenCount; ++v) {
            RenderView& view = *chosen[v];
            RenderInst* inst = view.AllocRenderInst(mRenderList);
            if (!inst) continue;
            DynamicDrawResult result;
            void* memory = DynamicDrawPool::Acquire(result, format, instanced ? particles : 4 * particles, 0, 1,
                                                    instanced ? 1 : 0, RenderFrameManager::CurrentUpdateQueue());
            if (!memory) continue;
            // The fill is counted only when both the draw and its memory were obtained, so
            // mFillCount can be lower than the number of chosen views and the array has no gaps.
            ParticleViewFill& fill = mpFills[mFillCount++];
            fill = ParticleViewFill();
            fill.mpBucket = this;
            if (Camera* camera = view.mDesc.mpCamera) fill.mView = camera->GetViewMatrix();
            Matrix4 world;
            if (const ParticleEmitterState* local = mKey.mpLocalState.Get()) {
                world = local->mWorldMatrix;
                // With row vectors the first transform stands on the left: emitter space to world,
                // then world to view.
                fill.mView = world * fill.mView;
            }
            fill.mpSprite = sprite;
            fill.mpProperties = properties;
            fill.mpOut = static_cast<uint8_t*>(memory);
            fill.mCapacity = particles;
            fill.mbCorners = !instanced;
            fill.mpInst = inst;
            fill.mpHeap = view.mpHeap;
            inst->SetSortKey(2, mKey.mRenderLayer, 0);
            inst->mpEffect = effect;
            inst->mRenderState = mRenderState;
            inst->mpVertexArray = result.TakeVertexArray();
            // The bucket's blocks, the sprite sheet and the property maps the properties carry.
            RxTexture* textures[kEffectTextureTypeCount] = {};
            textures[kSlotDiffuse] = sprite->mhTexture[0].GetObject();
            for (int32_t map = 0; map < 3 && properties; ++map) textures[kSlotPositionMap + map] = properties->GetTexture(map);
            // The set must name every parameter before the group is created from it; the lookups
            // below then find the places to fill, and each is checked for null.
            RxEffectParameterTypeSet set;
            set.Set(RxEffectParameterType(eEffectParameter_BufferObject));
            set.Set(RxEffectParameterType(eEffectParameter_BufferLights));
            set.Set(RxEffectParameterType(eEffectParameter_BufferMaterial));
            set.Set(RxEffectParameterType(eEffectParameter_BufferParticle));
            for (int32_t slot = 0; slot < kEffectTextureTypeCount; ++slot)
                if (textures[slot]) set.Set(RxEffectParameterType(eEffectParameter_FirstTexture + slot));
            // Without a sprite texture the sampler is still declared, and binds nothing.
            set.Set(RxEffectParameterType(eEffectParameter_FirstTexture + kSlotDiffuse));
            set.Set(RxEffectParameterType(eEffectParameter_FirstTexture + kSlotDepthBuffer));
            set.Set(RxEffectParameterType(eEffectParameter_FirstTexture + kSlotLinearDepth));
            if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, heap, set)) {
                if (auto* object = static_cast<float*>(group->FindDirect(eEffectParameter_BufferObject)))
                    SetObjectParameterBuffer(object, world, ObjectDrawSettings());
                if (auto* block = group->FindDirect(eEffectParameter_BufferLights))
                    std::memcpy(block, mLightingBlock.mRegisters, sizeof(mLightingBlock.mRegisters));
                if (auto* block = static_cast<float*>(group->FindDirect(eEffectParameter_BufferMaterial)))
                    std::memcpy(block, mMaterialBlock, sizeof(mMaterialBlock));
                if (auto* block = group->FindDirect(eEffectParameter_BufferParticle))
                    std::memcpy(block, mParticleBlock, sizeof(mParticleBlock));
                RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
                for (int32_t slot = 0; slot < kEffectTextureTypeCount; ++slot) {
                    RxTexture* texture = textures[slot];
                    if (texture) {
                        texture->MarkUsedThisFrame();
                        if (queue) queue->AddTextureRequest(texture, 2, 0.0f);
                    }
                    // A missing texture is passed on as null for the diffuse slot only, because
                    // that slot was declared above regardless; other empty slots were never
                    // declared.
                    if (texture || slot == kSlotDiffuse)
                        group->SetTexture(eEffectParameter_FirstTexture + slot, static_cast<RxRenderResource*>(texture));
                }
                // Targets are found when the draw executes; a frame without them binds the defaults.
                const bool quarter = mKey.mbLowResolution;
                group->SetTarget(eEffectParameter_FirstTexture + kSlotDepthBuffer,
                                 quarter ? kTargetDepthBufferQuarter : kTargetDepthBuffer);
                group->SetTarget(eEffectParameter_FirstTexture + kSlotLinearDepth,
                                 quarter ? kTargetLinearDepthQuarter : kTargetLinearDepth);
            }
        }
        // Cleared only when a view was chosen, so a change that happens while the bucket is out of
        // sight still reaches RefreshLighting later.
        ClearChangeFlags();
    }
    if (mpManager) {
        // A fill whose callback the batch cannot hold keeps no count: it draws nothing this frame.
        if (batch)
            for (int32_t v = 0; v < mFillCount; ++v)
                if (!batch->AddCallback(&ParticleBucket::SetDrawRange, &mpFills[v])) mpFills[v].mpInst = nullptr;
        mpManager->QueueJob(this, batch);
    } else {
        // Without a manager there is nothing to wait for: the job runs here to its end, and the
        // counts can be handed over at once.
        RunJob(this);
        SetDrawRanges();
    }
    return true;
}

void ParticleBucket::RunJob(void* data) {
    auto* bucket = static_cast<ParticleBucket*>(data);
    // The step has to finish before any fill begins, since the fills read the entries from several
    // threads and nothing may change them by then.
    bucket->Simulate(bucket->mJobFrameTime);
    JobGroup* group = bucket->mpJobGroup;
    ThreadPool* pool = group ? ThreadPool::Get(ThreadPool::ePool_CPU) : nullptr;
    // If the step killed every particle, the fills keep their initial count of 0 and the draws get
    // no binding.
    if (!bucket->mEntries.empty()) {
        for (int32_t v = 0; v < bucket->mFillCount; ++v) {
            ParticleViewFill* fill = &bucket->mpFills[v];
            // The last view is filled here; the others go to the pool so that views fill side by side.
            if (pool && v + 1 < bucket->mFillCount) {
                // The fill is counted before it is queued, so the group cannot run out while it
                // waits. If the pool refuses it, End takes the count back and the view is filled
                // here.
                group->Begin();
                if (pool->QueueWorkItem(&ParticleBucket::RunFill, fill)) continue;
                group->End(true);
            }
            bucket->FillVertices(*fill);
        }
    }
    // Ends the job's own count last, after each queued fill has added its own, so the group cannot
    // appear finished too early.
    if (group) group->End(true);
}

void ParticleBucket::RunFill(void* data) {
    auto* fill = static_cast<ParticleViewFill*>(data);
    ParticleBucket* bucket = fill->mpBucket;
    bucket->FillVertices(*fill);
    // This must be the last step: once the group is done, the main thread may read the count and
    // let the fill go. The group is not null here because RunJob queues fills only when it has
    // one.
    bucket->mpJobGroup->End(true);
}

void ParticleBucket::SetDrawRange(void* data) {
    ParticleViewFill& fill = *static_cast<ParticleViewFill*>(data);
    const int32_t n = fill.mCount;
    if (n <= 0 || !fill.mpInst || !fill.mpHeap) return;
    if (HasCap(kCapVertexPrograms3)) {
        // One quad of four vertices and two triangles, repeated for n instances.
        fill.mpInst->SetDrawRange(0, 3);
        fill.mpInst->AddBinding(*fill.mpHeap, kTriangles, 0, 2, uint32_t(n));
    } else {
        // The last vertex number has to fit 16 bits: the limit of 16384 quads gives 4 * 16384 - 1
        // = 65535, exactly the largest value.
        fill.mpInst->SetDrawRange(0, uint16_t(4 * n - 1));
        fill.mpInst->AddBinding(*fill.mpHeap, kTriangles, 0, uint32_t(2 * n), 1);
    }
    // Set once: the manager's end of frame must not bind it again.
    fill.mpInst = nullptr;
}

void ParticleBucket::SetDrawRanges() {
    // Fills already handled by a batch callback have a null draw pointer by now and are passed
    // over.
    for (int32_t v = 0; v < mFillCount; ++v) SetDrawRange(&mpFills[v]);
    mpFills = nullptr;
    mFillCount = 0;
    mpJobGroup = nullptr;
}

void ParticleBucket::SpriteFrames(const ParticleSprite* sprite, const Entry& entry, float& frameA, float& frameB) {
    frameA = frameB = 0.0f;
    if (!sprite || entry.mSpriteAnimation < 0 || entry.mSpriteAnimation >= sprite->mAnimations.GetSize()) return;
    const ParticleSprite::Animation& a = sprite->mAnimations[entry.mSpriteAnimation];
    if (a.mFrameCount <= 0) return; // no frames: frame 0, never a division by 0
    const float c = float(a.mFrameCount);
    const float b = float(a.mStartFrame);
    // With 8 frames starting at 16, age 1.5 and rate 5 give t = 7.5: frame A is 23.5, and frame B
    // wraps round to 16.
    float t = std::fmod(entry.mAge * entry.mSpriteRate, c);
    // The negated test also catches a value that is not a number, as well as negative ages or
    // rates.
    if (!(t >= 0.0f)) t = 0.0f;
    // Keeps t just below the frame count, so that frame A cannot run into the frames of the next
    // animation.
    if (t >= c - 0.01f) t = c - 0.01f;
    frameA = t + b;
    frameB = std::fmod(std::floor(t) + 1.0f, c) + b;
}

int32_t ParticleBucket::FillVertices(ParticleViewFill& fill) {
    fill.mCount = 0;
    const Matrix4& m = fill.mView;
    const int32_t n = int32_t(mEntries.size());
    // One sorter for each thread, because several views of a bucket can be filled at the same
    // time.
    static thread_local DepthSort sort;
    SortPair* pairs = sort.Begin(size_t(n));
    size_t drawn = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Entry& e = mEntries[size_t(i)];
        const ParticleEmitterState& s = *e.mpState;
        const Vector3& p = e.mPosition;
        // The view-space z with its sign turned, so that particles in front of the camera have
        // positive depths. Only this one coordinate is needed, hence the single matrix column.
        const float depth = -(m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]);
        // NaN and infinite depths fail one of the comparisons: never drawn, never keyed.
        if (s.mbVisible && s.mFadeNearEnd < depth && depth < s.mFadeFarEnd) {
            const uint32_t key = FarthestFirstKey(depth);
            // The slots are packed: i counts entries and drawn counts visible ones, so the stored
            // index is what leads back to the entry.
            pairs[drawn++] = {key, uint32_t(i)};
            sort.Add(key);
        }
    }
    const SortPair* sorted = sort.Sort(drawn);

    // Beyond one draw's limit (or the memory the view has) the farthest are left out.
    const int32_t limit = std::min(fill.mCapacity, fill.mbCorners ? kMaxDrawnQuads : kMaxDrawnInstances);
    size_t first = 0;
    if (int32_t(drawn) > limit) {
        // The farthest come first, so skipping from the front leaves them out: 20000 drawn with a
        // limit of 16384 starts at 3616.
        first = drawn - size_t(std::max(limit, 0));
        // The exchange lets only one of several racing fills see false, so the message appears
        // once for the bucket.
        if (!mbToldDrawLimit.exchange(true))
            ConsoleMessage(1, "Render", "A particle bucket draws %d of its %d particles in a view; the farthest are left out",
                           std::max(limit, 0), int32_t(drawn));
    }
    const int32_t stride = mVertexStride;
    const bool face = (mLayout & 2) != 0;
    const bool evaluated = (mLayout & 1) != 0;
    uint8_t* out = fill.mpOut;
    if (!out) return 0;
    int32_t written = 0;
    // The entries are read in depth order, scattered over the array: each is asked for a few records ahead,
    // both of the cache lines it may span.
    constexpr size_t kAhead = 8;
    const Entry* entries = mEntries.data();
    for (size_t k = first; k < drawn; ++k) {
        if (k + kAhead < drawn) {
            const char* ahead = reinterpret_cast<const char*>(&entries[sorted[k + kAhead].mIndex]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(Entry) - 1);
        }
        const Entry& e = entries[sorted[k].mIndex];
        const ParticleEmitterState& s = *e.mpState;
        const float depth = DepthOfKey(sorted[k].mKey);
        float frameA, frameB;
        SpriteFrames(fill.mpSprite, e, frameA, frameB);
        // Rises from 0 at the near end to 1 further in: with the end at 1 and an inverse range of
        // 0.5, depth 2 gives 0.5. The far fade falls in the same way, and the two are multiplied.
        const float nearFade = std::clamp((depth - s.mFadeNearEnd) * s.mInverseNearRange, 0.0f, 1.0f);
        const float farFade = std::clamp((s.mFadeFarStart - depth) * s.mInverseFarRange, 0.0f, 1.0f);
        const float fade = farFade * nearFade * s.mGlobalAlpha;
        // The share of its life the particle has used, with 0 for a lifespan of 0 rather than a
        // division by it.
        const float life = e.mLifespan > 0.0f ? e.mAge / e.mLifespan : 0.0f;

        // Room for the longest record: 13 common words, 4 for direction and 2 for the corner.
        float record[19];
        uint8_t color[4];
        if (!evaluated) {
            record[0] = e.mPosition.x, record[1] = e.mPosition.y, record[2] = e.mPosition.z;
            record[3] = s.mGlobalColorCorrection;
            std::memcpy(&record[4], e.mShape, sizeof(e.mShape));
            record[8] = life, record[9] = e.mPropertyRow, record[10] = frameA, record[11] = frameB;
            const uint8_t intensity = Byte(e.mIntensity);
            color[0] = color[1] = color[2] = intensity;
            color[3] = Byte(e.mAlpha * fade);
        } else {
            ParticlePropertySample v;
            // Starts from neutral values, so a particle whose properties or samples are missing
            // keeps its own shape and colour.
            v.shape[0] = v.shape[3] = 1.0f;
            v.color[0] = v.color[1] = v.color[2] = v.color[3] = 1.0f;
            const ParticleProperties* properties = fill.mpProperties;
            if (properties && e.mPropertyAnimation >= 0 && e.mPropertyAnimation < properties->mAnimations.GetSize())
                if (const ParticlePropertySamples* samples = properties->mAnimations[e.mPropertyAnimation].mpSamples.get())
                    samples->Evaluate(v, float(samples->mSampleCount) * life);
            record[0] = e.mPosition.x + v.position[0];
            record[1] = e.mPosition.y + v.position[1];
            record[2] = e.mPosition.z + v.position[2];
            record[3] = s.mGlobalColorCorrection;
            const float* a = e.mShape;
            const float* b = v.shape;
            // The product of two 2x2 matrices, the entry's shape on the left and the sampled one
            // on the right. A sampled diagonal of 2, 2 doubles the sprite in both directions.
            record[4] = a[0] * b[0] + a[1] * b[2];
            record[5] = a[0] * b[1] + a[1] * b[3];
            record[6] = a[2] * b[0] + a[3] * b[2];
            record[7] = a[2] * b[1] + a[3] * b[3];
            record[8] = life, record[9] = 0.0f, record[10] = frameA, record[11] = frameB;
            color[0] = Byte(e.mIntensity * v.color[0]);
            color[1] = Byte(e.mIntensity * v.color[1]);
            color[2] = Byte(e.mIntensity * v.color[2]);
            color[3] = Byte(e.mAlpha * v.color[3] * fade);
        }
        // The four colour bytes share the word at index 12, so they are copied as bytes and never
        // converted to a float.
        std::memcpy(&record[12], color, 4);
        int32_t floats = 13;
        if (face) {
            record[13] = e.mVelocity.x, record[14] = e.mVelocity.y, record[15] = e.mVelocity.z;
            record[16] = e.mScaleBySpeed;
            floats = 17;
        }
        if (!fill.mbCorners) {
            // The bytes copied equal the stride, 52 or 68, so records follow each other without
            // gaps.
            std::memcpy(out, record, size_t(floats) * 4);
            out += stride;
        } else {
            for (const float* corner : kCorners) {
                // The corner goes right behind the last field in use, at index 13 or 17, and the
                // other words are the same for all four vertices.
                record[floats] = corner[0];
                record[floats + 1] = corner[1];
                std::memcpy(out, record, size_t(floats + 2) * 4);
                out += stride;
            }
        }
        ++written;
    }
    fill.mCount = written;
    return written;
}
