#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/render/ObjectLightingBlock.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxRenderStateBlock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class JobGroup;
class LightGroupInstance;
class LinearHeap;
class ParticleAffectorSet;
class ParticleManager;
class RenderView;
class RxEffect;
struct RenderInst;

// What one drawing view's fill job reads and writes: the view's sort and fade depths come from the matrix,
// the vertex records go to the view's upload memory, and the count tells the main thread what to draw.
struct ParticleViewFill {
    Matrix4 mView; // key space to view space (row vectors: row 3 is the translation)
    class ParticleBucket* mpBucket = nullptr;
    const ParticleSprite* mpSprite = nullptr;
    const ParticleProperties* mpProperties = nullptr;
    uint8_t* mpOut = nullptr;
    int32_t mCapacity = 0; // particles the memory holds
    bool mbCorners = false; // four records a particle, each followed by its corner (no instancing)
    int32_t mCount = 0;     // particles written
    RenderInst* mpInst = nullptr;
    LinearHeap* mpHeap = nullptr;
};

// The particles of every emitter with one bucket key: held, simulated and drawn together.
//
// The layout number has two bits: 2 when the particles face their direction (entries carry velocity and
// scale by speed), 1 when the device cannot fetch textures in vertex programs (properties are evaluated on
// the processor). Entries are unordered; a dead one is replaced by the last.
//
// A frame: the manager's step spawns into the bucket (main thread); its render step chooses the views that
// see it, records one draw per view and queues one job on the "CPU" pool that simulates the particles and
// then fills every chosen view's vertices (one fill job per view); once the manager has waited for the
// frame's jobs, the main thread gives each draw the count its job wrote.
class ParticleBucket : public RenderObjectInterface, private ListNode<ParticleBucket> {
    friend class LinkedList<ParticleBucket>;
    friend class ParticleManager;

public:
    static constexpr float kIdleSeconds = 5.0f;
    static constexpr uint32_t kRenderFlags = 0x4;
    // Device capability bits the layout depends on.
    static constexpr int32_t kCapVertexPrograms3 = 12;
    static constexpr int32_t kCapVertexTextureFetch = 13;
    // One draw's limits: the shared quad indices are 16-bit (16384 quads); an instanced binding counts 65535.
    static constexpr int32_t kMaxDrawnQuads = 16384;
    static constexpr int32_t kMaxDrawnInstances = 65535;
    // Effect feature bits of the "Particle" program.
    static constexpr uint32_t kFeatureColorCorrection = 0x10000;
    static constexpr uint32_t kFeatureFace = 0x100000;
    static constexpr uint32_t kFeatureSmooth = 0x200000;
    static constexpr uint32_t kFeatureSoftZ = 0x400000;
    static constexpr uint32_t kFeatureVertexTexture = 0x800000;
    // Texture slots (parameter type 14 + slot) the draw binds.
    static constexpr int32_t kSlotDiffuse = 0;
    static constexpr int32_t kSlotPositionMap = 42; // then the orientation and colour maps
    // The scene's depth for soft particles: the depth buffer and linear depth targets, or their quarter-size
    // copies for a low-resolution bucket.
    static constexpr int32_t kSlotDepthBuffer = 20;
    static constexpr int32_t kSlotLinearDepth = 21;
    static constexpr int32_t kTargetDepthBuffer = 3, kTargetLinearDepth = 7;
    static constexpr int32_t kTargetDepthBufferQuarter = 11, kTargetLinearDepthQuarter = 12;

    struct Entry {
        Ptr<ParticleEmitterState> mpState;
        Vector3 mPosition;
        Vector3 mVelocity;
        float mShape[4] = {};
        float mRadius = 0.0f;
        float mBounce = 0.0f;
        float mIntensity = 0.0f;
        float mAlpha = 0.0f;
        float mLifespan = 0.0f;
        float mSpriteRate = 0.0f;
        float mAge = 0.0f;
        int32_t mSpriteAnimation = 0;
        float mPropertyRow = 0.0f;     // layouts 0 and 2: the property texture's row coordinate
        int32_t mPropertyAnimation = 0; // layouts 1 and 3: the animation evaluated on the processor
        float mScaleBySpeed = 0.0f;
    };

    ParticleBucket(ParticleManager* manager, const ParticleBucketKey& key);
    ParticleBucket(const ParticleBucket&) = delete;
    ParticleBucket& operator=(const ParticleBucket&) = delete;
    // Lets every entry's state go without counting them dead: their emitters' counts lose them here.
    ~ParticleBucket() override;

    void AddUser() { ++mUsers; }
    void RemoveUser() { --mUsers; }
    int32_t AddReservation(int32_t n) {
        mReservation += n;
        return n;
    }
    bool IsIdle() const { return mUsers == 0 && mIdleTime > kIdleSeconds; }

    // Adds n particles from their spawn records; n <= 0 only reserves.
    void Emit(const ParticleSpawnRecord* records, int32_t n);
    // One step of every live particle under the affectors of the bucket's group.
    void Simulate(float frameTime);
    // Drops every particle, taking them out of their emitters' live counts (a quality change, a failed draw).
    void DropAll();
    // The frame's bookkeeping for a bucket found empty: idle time grows.
    void AddIdleTime(float seconds) { mIdleTime += seconds; }

    // The scene's render step: the attached views, then the frame's job.
    void Render(RenderSceneContext& context) override;
    // Simulates and draws into the given views (none: only simulates). A bucket whose quality level is not
    // the current one, or that sees a view but cannot draw (no effect, no sprite), loses its particles.
    // With the frame's batch the job is counted there and each draw gets its count in a batch callback;
    // without one the manager's own group counts it and its EndFrame sets the counts.
    void RenderToViews(float frameTime, RenderView* const* views, int32_t viewCount, FrameJobBatch* batch = nullptr);
    // The views a bucket draws into: scene views with its render list whose frustum meets its bounds.
    bool IsViewChosen(const RenderView& view) const;
    // The feature bits of the bucket's "Particle" effect.
    uint32_t GetEffectFeatures(bool colorCorrection) const;
    // A lit bucket joins its scene's light group of the key's name (when it has none yet; a bucket made
    // before the group is found once the group exists) and chooses its lights for the whole scene.
    void SelectLights();
    // Builds the lighting block again when the selection is stale or the views changed; unlit buckets keep
    // their fixed block.
    void RefreshLighting();
    // Main thread, after the frame's jobs: every draw gets the count its fill wrote; the frame's fills go.
    void SetDrawRanges();
    // The same for one view's fill, as a callback of the frame's batch.
    static void SetDrawRange(void* fill);
    // The job: simulation, then every view's fill. Runs inline when the pool cannot take it.
    static void RunJob(void* bucket);
    static void RunFill(void* fill);
    // Writes the view's records, farthest first (equal depths in entry order), and answers the count. Reads
    // the entries only.
    int32_t FillVertices(ParticleViewFill& fill);
    // The sprite frames A and B of an entry at its age; frame 0 for a sprite or animation without frames.
    static void SpriteFrames(const ParticleSprite* sprite, const Entry& entry, float& frameA, float& frameB);

    int32_t GetCount() const { return int32_t(mEntries.size()); }
    const Entry& GetEntry(int32_t i) const { return mEntries[size_t(i)]; }
    Entry& GetEntry(int32_t i) { return mEntries[size_t(i)]; }
    const ParticleBucketKey& GetKey() const { return mKey; }
    ParticleBucket* GetNext() const { return ListNode<ParticleBucket>::mpNext; }

    // Drawing set-up derived from the key at creation.
    static int32_t BlendModeClass(int32_t blend);
    static int32_t LayoutFor(bool faceDirection, uint32_t deviceCaps);
    static int32_t VertexStride(int32_t layout, uint32_t deviceCaps);
    // The per-frame vertex format of a layout (see SetDynamicVertexFormat), with or without the corner.
    static int32_t VertexFormat(int32_t layout, bool corners) { return kFirstVertexFormat + ((layout & 2) ? 1 : 0) + (corners ? 2 : 0); }
    static constexpr int32_t kFirstVertexFormat = 11;

    ParticleManager* mpManager;
    ParticleBucketKey mKey;
    ParticleAffectorSet* mpAffectorSet = nullptr; // not counted: buckets and sets of one manager die together
    int32_t mLayout = 0;
    int32_t mVertexStride = 0;
    float mSpriteWidth = 0.0f;
    float mSpriteHeight = 0.0f;
    float mIdleTime = 0.0f;
    int32_t mUsers = 0;
    int32_t mReservation = 0;
    Vector3 mBoundsMin;
    Vector3 mBoundsMax;
    int32_t mBlend = 0;
    int32_t mBlendClass = 0;
    int32_t mRenderList = 4;
    uint32_t mColorWriteMask = 15;
    bool mbDepthWrite = true;
    bool mbDepthTest = true;
    uint32_t mBlendFeatures = 0;
    RxRenderStateBlock mRenderState = RxRenderStateBlock::sDefault;
    // The bucket's own parameter blocks, fixed at creation and copied into each draw: the lighting block (an
    // unlit bucket keeps only the constant harmonic lit), the material block of a neutral material and
    // "BufferParticle" (the sprite sheet's columns and rows as two 32-bit words).
    ObjectLightingBlock mLightingBlock;
    // Present only for a key with a lighting group; what its block was built from.
    std::unique_ptr<LightGroupInstance> mpLightInstance;
    uint32_t mLightingFeatures = 0; // the ObjectLightingFlags of the block, also effect variance bits
    float mMaterialBlock[36] = {};
    int32_t mParticleBlock[4] = {};
    // A standard vector of plain entries: the entries are never streamed or scripted, so neither they nor the
    // array have a type description.
    std::vector<Entry> mEntries;
    std::vector<uint32_t> mKillCounterScratch;

    // This frame's job: its time step and its views' fills (in the frame heap; none without a view).
    float mJobFrameTime = 0.0f;
    ParticleViewFill* mpFills = nullptr;
    int32_t mFillCount = 0;
    JobGroup* mpJobGroup = nullptr; // what counts this frame's job and fills; null when none is queued
    // One console report per bucket for particles beyond a draw's limit (fills of several views race).
    std::atomic<bool> mbToldDrawLimit{false};

private:
    // False when the bucket cannot draw this frame; else its job is queued (or run).
    bool PrepareDraw(float frameTime, RenderView* const* views, int32_t viewCount, FrameJobBatch* batch);
};
