/*
 * Turns a bucket key into fixed drawing state, then holds, ages and moves the particles that share
 * the key. The constructor settles layout, vertex stride, blend, depth use and render list once,
 * and the draws read them afterwards. Emit appends entries from spawn records; Simulate steps
 * them, removes the dead and leaves the bounds that the next view test reads. Death and DropAll
 * each take a particle off its emitter state's live count, while Emit adds nothing to that count.
 */
#include "GameEngine/particles/ParticleBucket.h"

#include "GameEngine/particles/ParticleAffectorSet.h"
#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>

// Sorts a blend number into a class. The constructor only asks whether the class is 0, which
// selects the depth-writing set-up; a number not listed here also gives 0.
int32_t ParticleBucket::BlendModeClass(int32_t blend) {
    switch (blend) {
    case 1: case 5: case 6: case 7: case 8: case 9: return 2;
    case 2: case 3: case 4: case 10: case 11: case 12: case 13: case 14: return 1;
    default: return 0;
    }
}

int32_t ParticleBucket::LayoutFor(bool faceDirection, uint32_t deviceCaps) {
    // The two bits are independent: a bucket facing its direction on a device without vertex
    // texture fetch gets 2 + 1 = 3.
    return (faceDirection ? 2 : 0) + ((deviceCaps >> kCapVertexTextureFetch) & 1u ? 0 : 1);
}

int32_t ParticleBucket::VertexStride(int32_t layout, uint32_t deviceCaps) {
    // These sizes must match what FillVertices writes: 13 four-byte words make 52 bytes, and the
    // velocity and speed scale add four more words for 68. With the corner they become 60 and 76.
    const int32_t stride = (layout & 2) ? 68 : 52;
    // Without vertex programs 3.0 the quad corner rides in every vertex instead of its own stream.
    return (deviceCaps >> kCapVertexPrograms3) & 1u ? stride : stride + 8;
}

ParticleBucket::ParticleBucket(ParticleManager* manager, const ParticleBucketKey& key)
    : RenderObjectInterface(manager ? manager->mpScene : nullptr, kRenderFlags, eRegisterFront), mpManager(manager),
      mKey(key) {
    const uint32_t caps = RenderDevice::GetCapabilities();
    mLayout = LayoutFor(mKey.mbFaceDirection, caps);
    mVertexStride = VertexStride(mLayout, caps);
    int32_t blend = 0;
    // Without a sprite the sizes and the blend number keep their zero values, and PrepareDraw
    // later refuses to draw the bucket.
    if (const ParticleSprite* sprite = mKey.mhSprite.GetObject()) {
        mSpriteWidth = sprite->mSpriteSize.x;
        mSpriteHeight = sprite->mSpriteSize.y;
        blend = sprite->mBlendMode.mVal;
        mParticleBlock[0] = sprite->mTextureX;
        mParticleBlock[1] = sprite->mTextureY;
    }
    if (mKey.mLightingGroup == Symbol()) {
        static constexpr float kUnlit[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        ClearObjectLightingBlock(mLightingBlock, kUnlit);
    } else {
        // Particles spread over the whole scene: the selection sees every light of the group.
        constexpr float kReach = 100000.0f;
        mpLightInstance = std::make_unique<LightGroupInstance>();
        mpLightInstance->groupName = mKey.mLightingGroup;
        mpLightInstance->boundingSphere = Sphere{Vector3(0.0f, 0.0f, 0.0f), kReach};
        mpLightInstance->boundingBox = BoundingBox(Vector3(-kReach, -kReach, -kReach), Vector3(kReach, kReach, kReach));
        mpLightInstance->hasNonLightmap = true;
        if (mpScene) mpLightInstance->SetGroup(mpScene->GetLightGroup(mKey.mLightingGroup, true));
    }
    // A neutral material: only its alpha reference is set.
    RxMaterialDesc material;
    material.mAlphaRef = 0.5f;
    BuildMaterialBuffer(mMaterialBlock, material);
    // A blend mode set in the key wins over the sprite's own; the default value in the key means
    // that the sprite decides. This has to come before the class, the depth flags and the render
    // state, which all derive from the result.
    if (mKey.mBlendMode.mVal != BlendMode::eDefault) blend = mKey.mBlendMode.mVal;
    mBlend = blend;
    mBlendClass = BlendModeClass(blend);
    if (mBlendClass == 0) {
        mbDepthWrite = true;
        mbDepthTest = true;
        mColorWriteMask = 15;
        mRenderList = 4;
    } else if (mKey.mbLowResolution) {
        mbDepthWrite = false;
        mbDepthTest = false;
        mColorWriteMask = 15;
        mRenderList = 5;
    } else {
        mbDepthWrite = false;
        mbDepthTest = true;
        mColorWriteMask = 7;
        mRenderList = 4;
    }
    mBlendFeatures = GetBlendModeEffectFeatures(blend);
    mRenderState.SetBlendMode(blend);
    mRenderState.SetField(RxRenderStateBlock::eRSZWriteEnable, mbDepthWrite ? 1u : 0u);
    mRenderState.SetField(RxRenderStateBlock::eRSZEnable, mbDepthTest ? 1u : 0u);
    mRenderState.SetField(RxRenderStateBlock::eRSColorWriteMask, mColorWriteMask);
    if (mpLightInstance) mpLightInstance->textureFlag5 = mBlendClass != 0; // lights a see-through object
    mRenderLayer = mKey.mRenderLayer;
    if (manager && !(mKey.mParticleGroup == Symbol())) mpAffectorSet = manager->FindAffectorSet(mKey.mParticleGroup, true);
}

ParticleBucket::~ParticleBucket() {
    // Particles of a bucket that goes are gone for their emitters too.
    DropAll();
}

void ParticleBucket::SelectLights() {
    if (!mpLightInstance) return;
    if (!mpLightInstance->group && mpScene)
        mpLightInstance->SetGroup(mpScene->GetLightGroup(mKey.mLightingGroup, false));
    mpLightInstance->SelectLights(mpLightInstance->group, Transform(), 1.0f);
}

void ParticleBucket::RefreshLighting() {
    if (!mpLightInstance) return;
    // The view flag is read here and cleared by PrepareDraw after its draws are recorded, so this
    // call has to come before that clearing or a changed view would go unnoticed.
    if (!mpLightInstance->needsSelection && !(GetChangeFlags() & eChangeView)) return;
    SelectLights();
    LightFillSettings fill; // identity world, neutral environment and reflection
    BuildObjectLightingBlock(mLightingBlock, mLightingFeatures, *mpLightInstance, fill);
    // Without its group yet, the bucket looks for it again next frame.
    mpLightInstance->needsSelection = mpLightInstance->group == nullptr;
}

void ParticleBucket::DropAll() {
    for (Entry& entry : mEntries)
        if (entry.mpState) entry.mpState->mLiveCount.fetch_sub(1, std::memory_order_relaxed);
    mEntries.clear();
}

void ParticleBucket::Emit(const ParticleSpawnRecord* records, int32_t n) {
    // The sum is taken in 64 bits so that it cannot overflow, and a negative n counts as 0. With a
    // reservation of 500, 450 live entries and n = 100, room is made for 550.
    const size_t wanted = size_t(std::max<int64_t>(mReservation, int64_t(mEntries.size()) + std::max(n, 0)));
    if (mEntries.capacity() < wanted) mEntries.reserve(wanted);
    if (n <= 0 || !records) {
        mIdleTime = 0.0f;
        return;
    }
    const ParticleProperties* properties = mKey.mhProperties.GetObject();
    const int32_t animations = properties ? properties->mAnimations.GetSize() : 0;
    // Properties without animations give row 0 rather than an infinite one.
    const float inverseCount = animations > 0 ? 1.0f / float(animations) : 0.0f;
    const Vector3 force = mpAffectorSet ? mpAffectorSet->mForce : Vector3();
    for (int32_t i = 0; i < n; ++i) {
        const ParticleSpawnRecord& r = records[i];
        Entry& e = mEntries.emplace_back();
        e.mpState = r.mpState;
        e.mPosition = r.mPosition;
        e.mVelocity = r.mVelocity;
        const float w = r.mSizeX * mSpriteWidth;
        const float h = r.mSizeY * mSpriteHeight;
        const float c = std::cos(r.mRotation);
        const float s = std::sin(r.mRotation);
        // A 2x2 matrix, row by row: the rotation times the sprite's scaled width and height. With
        // no rotation it is {w, 0, 0, h}.
        e.mShape[0] = c * w;
        e.mShape[1] = -s * h;
        e.mShape[2] = s * w;
        e.mShape[3] = c * h;
        e.mRadius = std::max(w, h);
        // Intensity and alpha are stored halved, and the fill clamps to 1 when it makes bytes: an
        // input of 1 is written as 127, and 2 or more as 255.
        e.mIntensity = r.mIntensity * 0.5f;
        e.mAlpha = r.mAlpha * 0.5f;
        e.mLifespan = r.mLifespan;
        e.mSpriteRate = r.mSpriteRate;
        e.mBounce = r.mBounce;
        e.mSpriteAnimation = r.mSpriteAnimation;
        e.mAge = r.mInitialAge;
        // A particle born part-way through a frame is moved along by the age it already has, using
        // constant acceleration: velocity 10, force 2 and age 0.5 give a shift of 5 + 0.25.
        if (e.mAge > 1e-6f) {
            e.mPosition = e.mPosition + e.mVelocity * e.mAge + force * (e.mAge * e.mAge * 0.5f);
            e.mVelocity = e.mVelocity + force * e.mAge;
        }
        // Points at the middle of the animation's row in the property texture: animation 1 of 4
        // gives 0.25 + 0.125 = 0.375.
        e.mPropertyRow = float(r.mPropertyAnimation) * inverseCount + inverseCount * 0.5f;
        e.mPropertyAnimation = r.mPropertyAnimation;
        e.mScaleBySpeed = r.mScaleBySpeed;
    }
    mIdleTime = 0.0f;
}

void ParticleBucket::Simulate(float t) {
    ParticleAffectorParamsView view;
    if (mpAffectorSet) mpAffectorSet->GetParams(view);
    const ParticleEmitterState* local = mKey.mpLocalState.Get();
    // A local-space bucket sees its affectors in the emitter's space.
    std::vector<ParticleAttractorParams> localAttractors;
    std::vector<ParticleKillPlaneParams> localKillPlanes;
    std::vector<ParticleCollisionPlaneParams> localCollisionPlanes;
    if (local) {
        const Matrix4& inv = local->mInverseWorldMatrix;
        const Matrix4& m = local->mWorldMatrix;
        view.mForce = inv.TransformDirection(view.mForce);
        // The arrays are copied before they are changed, because the set's own arrays are shared
        // by other buckets of the group and must stay in world space.
        localAttractors.assign(view.mpAttractors, view.mpAttractors + view.mAttractorCount);
        for (auto& a : localAttractors) a.mPosition = inv.TransformPoint(a.mPosition);
        auto toLocal = [&](Vector3& n, float& d) {
            const float v[4] = {n.x, n.y, n.z, d};
            float out[4];
            // Points are row vectors, so a plane goes to local space through the local-to-world
            // matrix itself, not its inverse. With a translation of 5 along x, the world plane (1,
            // 0, 0, -7) becomes (1, 0, 0, -2): local x = 2 is world x = 7.
            for (int row = 0; row < 4; ++row)
                out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2] + m[row][3] * v[3];
            n = Vector3(out[0], out[1], out[2]);
            d = out[3];
        };
        localKillPlanes.assign(view.mpKillPlanes, view.mpKillPlanes + view.mKillPlaneCount);
        for (auto& p : localKillPlanes) toLocal(p.mNormal, p.mDistance);
        localCollisionPlanes.assign(view.mpCollisionPlanes, view.mpCollisionPlanes + view.mCollisionPlaneCount);
        for (auto& p : localCollisionPlanes) toLocal(p.mNormal, p.mDistance);
        view.mpAttractors = localAttractors.data();
        view.mpKillPlanes = localKillPlanes.data();
        view.mpCollisionPlanes = localCollisionPlanes.data();
    }
    mKillCounterScratch.resize(size_t(view.mKillCounterCount));
    uint32_t* counters = mKillCounterScratch.data();

    const float big = 3.4028235e38f;
    // The box starts inside out so that the first survivor sets both ends. If none survives it
    // stays that way, and its eight corners then reach past any frustum plane, so the bucket is
    // not culled before its next step.
    Vector3 lo(big, big, big);
    Vector3 hi(-big, -big, -big);
    size_t i = 0;
    while (i < mEntries.size()) {
        Entry& e = mEntries[i];
        ParticleEmitterState& s = *e.mpState;
        const float dt = s.mTimeScale * t;
        e.mAge += dt;
        // Written as a negated comparison so that an age equal to the lifespan, or one that is not
        // a number, ends the particle.
        bool dies = !(e.mLifespan > e.mAge);
        if (!dies && view.mKillPlaneCount > 0) {
            // Each particle starts with a fresh copy of the counters. With a count of 1, the first
            // plane of the group it is beyond uses that up and the second one kills it.
            std::copy(view.mpKillCounters, view.mpKillCounters + view.mKillCounterCount, counters);
            for (int32_t k = 0; k < view.mKillPlaneCount && !dies; ++k) {
                const ParticleKillPlaneParams& p = view.mpKillPlanes[k];
                if (Dot(p.mNormal, e.mPosition) + p.mDistance < 0.0f) continue;
                const int32_t group = p.mKillGroup;
                if (group < 0 || group >= view.mKillCounterCount || counters[group] == 0)
                    dies = true;
                else
                    --counters[group];
            }
        }
        if (!dies) {
            for (int32_t k = 0; k < view.mCollisionPlaneCount; ++k) {
                const ParticleCollisionPlaneParams& p = view.mpCollisionPlanes[k];
                const float side = Dot(p.mNormal, e.mPosition) + p.mDistance;
                if (side < 0.0f) continue;
                const float speed2 = e.mVelocity.LengthSquared();
                const Vector3 u = speed2 < 1e-20f ? e.mVelocity : e.mVelocity * (1.0f / std::sqrt(speed2));
                // Turns the distance beyond the plane into a distance back along the path of
                // travel. A side of 0.02 met at a cosine of 0.5 gives 0.04; at a cosine of 0.1 it
                // gives 0.2, which is over the limit below, and the particle dies.
                float depth = side / std::max(Dot(u, p.mNormal), 1e-6f);
                if (depth > 0.1f) {
                    dies = true;
                    break;
                }
                // Backs up slightly more than needed, 0.0414 for a depth of 0.04, so that rounding
                // does not leave the particle on the plane to collide again.
                depth = depth * 1.01f + 0.001f;
                e.mPosition = e.mPosition - u * depth;
                // Mirrors the velocity about the plane, then scales all of it by the three bounce
                // factors. Only the first plane hit in a step is handled.
                const float g = -2.0f * Dot(p.mNormal, e.mVelocity);
                e.mVelocity = (e.mVelocity + p.mNormal * g) * (p.mBounce * e.mBounce * s.mGlobalBounce);
                break;
            }
        }
        if (dies) {
            s.mLiveCount.fetch_sub(1, std::memory_order_relaxed);
            // The last entry fills the gap and i stays put, so the moved entry still gets its own
            // step. The live count is lowered first because this assignment can release the state
            // that s refers to.
            if (i + 1 < mEntries.size()) e = std::move(mEntries.back());
            mEntries.pop_back();
            continue;
        }
        Vector3 a = view.mForce * s.mGlobalForce;
        for (int32_t k = 0; k < view.mAttractorCount; ++k) {
            const ParticleAttractorParams& p = view.mpAttractors[k];
            const Vector3 delta = p.mPosition - e.mPosition;
            const float d2 = delta.LengthSquared();
            // At the attractor's centre the distance is taken as 1, which avoids a division by
            // zero; the offset is nearly zero there, so there is nearly no pull.
            const float dist = d2 < 1e-20f ? 1.0f : std::sqrt(d2);
            // The pull fades linearly to nothing at the radius: with an inverse radius of 0.1 and
            // a distance of 4, 0.6 of the strength remains. An inverse radius of 0 means no
            // falloff.
            a = a + delta * (1.0f / dist) * (p.mStrength * std::max(0.0f, 1.0f - p.mInverseRadius * dist) * s.mGlobalAttraction);
        }
        // Only world-space particles need the emitter's jump added; local ones follow through the
        // emitter's matrix.
        if (!local) e.mPosition = e.mPosition + s.mTeleportOffset;
        // The position moves with the velocity from before this step's acceleration, so swapping
        // these two lines would change every path.
        e.mPosition = e.mPosition + e.mVelocity * dt;
        e.mVelocity = e.mVelocity + a * dt;
        const Vector3 r(e.mRadius, e.mRadius, e.mRadius);
        const Vector3 pLo = e.mPosition - r;
        const Vector3 pHi = e.mPosition + r;
        lo = Vector3(std::min(lo.x, pLo.x), std::min(lo.y, pLo.y), std::min(lo.z, pLo.z));
        hi = Vector3(std::max(hi.x, pHi.x), std::max(hi.y, pHi.y), std::max(hi.z, pHi.z));
        ++i;
    }
    mBoundsMin = lo;
    mBoundsMax = hi;
}
