#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Node.h"

#include <atomic>
#include <cstdint>

class Agent;
class ParticleBucket;
class ParticleManager;
class ResourceConcreteLocation;
class Scene;

class ParticleEmitter;

// What an emitter shares with its live particles: its transform, fades and global factors, and the count
// of its particles still alive. Particles keep it after their emitter is gone (the owner is then null).
// Counted: the last reference deletes it.
struct ParticleEmitterState {
    static void RefCountHook(ParticleEmitterState* state, int delta) {
        // Only a release can free it (saying so also keeps the compiler from seeing a use after free).
        if (state->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0 && delta < 0) delete state;
    }

    // The fade ranges' inverses, never dividing by less than 0.001.
    void SetFadeNear(float start, float end);
    void SetFadeFar(float start, float end);

    std::atomic<int32_t> mRefCount{0};
    ParticleEmitter* mpOwner = nullptr;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    Vector3 mTeleportOffset;
    // Changed by the emitter at spawn and by the simulation of every bucket holding its particles (one
    // emitter's particles sit in two buckets after a key change), so it is atomic.
    std::atomic<int32_t> mLiveCount{0};
    float mTimeScale = 1.0f;
    float mGlobalAlpha = 0.0f;
    float mGlobalColorCorrection = 0.0f;
    float mFadeNearStart = 0.0f;
    float mFadeNearEnd = 0.0f;
    float mInverseNearRange = 1.0f;
    float mFadeFarStart = 0.0f;
    float mFadeFarEnd = 0.0f;
    float mInverseFarRange = 1.0f;
    float mGlobalForce = 1.0f;
    float mGlobalAttraction = 1.0f;
    float mGlobalBounce = 1.0f;
    bool mbVisible = true;
};

// What selects an emitter's bucket: emitters with equal keys share one.
struct ParticleBucketKey {
    bool operator==(const ParticleBucketKey& other) const;

    Ptr<ParticleEmitterState> mpLocalState; // set only in local space: such an emitter has a bucket of its own
    int32_t mQualityLevel = 0;
    int32_t mRenderLayer = 0;
    BlendMode mBlendMode{BlendMode::eAlpha};
    Handle<ParticleProperties> mhProperties;
    Handle<ParticleSprite> mhSprite;
    Symbol mLightingGroup;
    Symbol mParticleGroup;
    bool mbFaceDirection = false;
    bool mbSmoothSpriteAnimation = false;
    bool mbLowResolution = false;
    bool mbSoftDepthTest = false;
};

// One particle as an emitter hands it to its bucket.
struct ParticleSpawnRecord {
    ParticleEmitterState* mpState;
    Vector3 mPosition;
    Vector3 mVelocity;
    float mSizeX;
    float mSizeY;
    float mRotation;
    float mIntensity;
    float mAlpha;
    float mLifespan;
    float mSpriteRate;
    float mBounce;
    float mScaleBySpeed;
    float mInitialAge;
    int32_t mPropertyAnimation;
    int32_t mSpriteAnimation;
};
static_assert(sizeof(void*) != 8 || sizeof(ParticleSpawnRecord) == 80, "a pointer and 18 words");

// The agent module that emits particles into its scene's buckets, configured by the "Emitter - ..." keys of
// the agent. It holds no particles: each frame it works out how many are born and hands them to the bucket
// its key selects. Made for an agent whose set inherits "module_particleemitter.prop", held by the agent's
// node under the empty name.
class ParticleEmitter : public NodeListener, private ListNode<ParticleEmitter> {
    friend class LinkedList<ParticleEmitter>;

public:
    static constexpr const char* kModuleFile = "module_particleemitter.prop";
    // More would not fit a frame's scratch stack for long; the rest of an over-full frame is dropped.
    static constexpr int32_t kMaxSpawnPerFrame = 65536;

    ParticleEmitter();
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    ~ParticleEmitter() override;

    // ---- Module --------------------------------------------------------------------------------------------
    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static ParticleEmitter* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The first emitter attached to the agent's node; null when none.
    static ParticleEmitter* GetAgentEmitter(Agent* agent);

    void Attach(Agent* agent);
    void Detach();
    void NodeChanged(Node*) override { mbTransformDirty = true; }

    // One frame: follows the agent, keeps the bucket and spawns what the rate or burst owes.
    void Update(float frameTime);
    void ReleaseBucket();

    int32_t GetParticleCount() const { return mpState ? mpState->mLiveCount.load(std::memory_order_relaxed) : 0; }
    int32_t TakeSpawnCount() {
        const int32_t count = mSpawnCounter;
        mSpawnCounter = 0;
        return count;
    }

    ParticleEmitter* GetNext() const { return mpNext; }
    ParticleEmitterState* GetState() const { return mpState.Get(); }
    ParticleBucket* GetBucket() const { return mpBucket; }
    const ParticleBucketKey& GetKey() const { return mKey; }
    Agent* GetAgent() const { return mpAgent; }

    // ---- Key callbacks (one per key, in registration order) ------------------------------------------------
    void SetVisible(bool value);
    void SetEnabled(bool value);
    void SetLocalSpace(bool value);
    void SetEffectScale(float value) { mEffectScale = value; }
    void SetGlobalAlpha(float value) { mpState->mGlobalAlpha = value; }
    void SetGlobalColorCorrection(float value) { mpState->mGlobalColorCorrection = value; }
    void SetSpawnRate(float value) { mSpawnRate = value; }
    void SetBurstDuration(float value) { mBurstDuration = value; }
    void SetSpawnAngle(const Vector2& value);
    void SetSpawnShape(const EnumEmitterSpawnShape& value) { mSpawnShape = value.mVal; }
    void SetSpawnExtentMin(const Vector3& value) { mSpawnExtentMin = value; }
    void SetSpawnExtentMax(const Vector3& value) { mSpawnExtentMax = value; }
    void SetLifespanMin(float value) { mLifespanMin = value; }
    void SetLifespanMax(float value) { mLifespanMax = value; }
    void SetSpeedMin(float value) { mSpeedMin = value; }
    void SetSpeedMax(float value) { mSpeedMax = value; }
    void SetRenderLayer(int32_t value);
    void SetSprite(const Handle<ParticleSprite>& value);
    void SetSpriteAnimations(const Set<Symbol>& value);
    void SetScaleX(float value) { mScaleX = value; }
    void SetScaleY(float value) { mScaleY = value; }
    void SetScaleMin(float value) { mScaleMin = value; }
    void SetScaleMax(float value) { mScaleMax = value; }
    void SetRotationMin(float degrees) { mRotationMin = degrees * 0.017453292f; }
    void SetRotationMax(float degrees) { mRotationMax = degrees * 0.017453292f; }
    void SetIntensityMin(float value) { mIntensityMin = value; }
    void SetIntensityMax(float value) { mIntensityMax = value; }
    void SetAlphaMin(float value) { mAlphaMin = value; }
    void SetAlphaMax(float value) { mAlphaMax = value; }
    void SetBounceMin(float value) { mBounceMin = value; }
    void SetBounceMax(float value) { mBounceMax = value; }
    void SetSpriteAnimationRate(float value) { mSpriteAnimationRate = value; }
    void SetAlphaMode(const BlendMode& value);
    void SetProperties(const Handle<ParticleProperties>& value);
    void SetPropertyAnimations(const Set<Symbol>& value);
    void SetLightingGroup(const Symbol& value);
    void SetParticleGroup(const Symbol& value);
    void SetInheritVelocity(float value) { mInheritVelocity = value; }
    void SetFaceDirection(bool value);
    void SetSmoothSpriteAnimation(bool value);
    void SetLightingEnabled(bool value);
    void SetLowResolution(bool value);
    void SetSoftDepthTest(bool value);
    void SetScaleBySpeed(float value) { mScaleBySpeed = value; }
    void SetSpriteAnimationCycles(float value) { mSpriteAnimationCycles = value; }
    void SetFadeNearStart(float value) { mpState->SetFadeNear(value, mpState->mFadeNearEnd); }
    void SetFadeNearEnd(float value) { mpState->SetFadeNear(mpState->mFadeNearStart, value); }
    void SetFadeFarStart(float value) { mpState->SetFadeFar(value, mpState->mFadeFarEnd); }
    void SetFadeFarEnd(float value) { mpState->SetFadeFar(mpState->mFadeFarStart, value); }
    void SetGlobalForce(float value) { mpState->mGlobalForce = value; }
    void SetGlobalAttraction(float value) { mpState->mGlobalAttraction = value; }
    void SetGlobalBounce(float value) { mpState->mGlobalBounce = value; }
    void SetTeleportThreshold(float value) { mTeleportThreshold = value; }
    void SetTimeScale(float value) { mpState->mTimeScale = value >= 0.0f ? value : 0.0f; }
    void SetPreRoll(bool value) { mbPreRoll = value; }

    // ---- Spawning helpers ----------------------------------------------------------------------------------
    void RefreshLightingGroup();
    void RebuildPropertyAnimationList(const ParticleProperties& properties);
    void RebuildSpriteAnimationList(const ParticleSprite& sprite);
    Vector3 SampleSpawnPosition();
    Vector3 SampleSpawnDirection();

    // Reflected and read by tests: the emitter's current settings.
    ParticleManager* mpManager = nullptr;
    ParticleBucket* mpBucket = nullptr;
    Ptr<ParticleEmitterState> mpState;
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr; // not counted: the agent's node owns this module
    PropertySet* mpBoundProps = nullptr;
    Vector3 mLastPosition;
    ParticleBucketKey mKey;
    int32_t mSpawnShape = EnumEmitterSpawnShape::eEmitterSpawn_Box;
    Vector3 mSpawnExtentMin;
    Vector3 mSpawnExtentMax;
    Vector2 mSpawnAngle;
    Set<Symbol> mPropertyAnimationNames;
    Set<Symbol> mSpriteAnimationNames;
    DCArray<int32_t> mPropertyAnimationIndices;
    DCArray<int32_t> mSpriteAnimationIndices;
    float mScaleX = 0.0f;
    float mScaleY = 0.0f;
    Symbol mLightingGroup;
    int32_t mReservedCount = 0;
    int32_t mSpawnCounter = 0;
    float mEffectScale = 1.0f;
    float mSpawnRate = 0.0f;
    float mBurstDuration = 0.0f;
    float mSpawnAccumulator = 0.0f;
    float mSpeedMin = 0.0f, mSpeedMax = 0.0f;
    float mLifespanMin = 0.0f, mLifespanMax = 0.0f;
    float mSpriteAnimationRate = 0.0f;
    float mSpriteAnimationCycles = 0.0f;
    float mScaleMin = 0.0f, mScaleMax = 0.0f;
    float mRotationMin = 0.0f, mRotationMax = 0.0f;
    float mIntensityMin = 0.0f, mIntensityMax = 0.0f;
    float mAlphaMin = 0.0f, mAlphaMax = 0.0f;
    float mBounceMin = 0.0f, mBounceMax = 0.0f;
    float mTeleportThreshold = 0.0f;
    float mInheritVelocity = 0.0f;
    float mScaleBySpeed = 0.0f;
    float mBurstElapsed = 0.0f;
    float mConeCosine = 1.0f;
    float mConeScaleX = 0.0f;
    float mConeScaleY = 0.0f;
    bool mbEnabled = false;
    bool mbPreRoll = false;
    bool mbLocalSpace = false;
    bool mbLightingEnabled = false;
    bool mbTransformDirty = true;
    bool mbLightingDirty = true;
    bool mbStarted = false;
};

template <>
struct MetaTypeName<ParticleEmitter> {
    static constexpr auto kName = MetaName("ParticleEmitter");
};
template <>
struct MetaTypeSetUp<ParticleEmitter> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<ParticleEmitter>&) {}
};
