/*
 * Turns the properties of a scene agent into particle spawns. Attach creates a shared state
 * object, binds one setter to each property key and replays the current values. From then on,
 * setters store plain values directly, while a change to a field of the bucket key also drops the
 * current bucket. Update refreshes the transform, finds a bucket that matches the key if none is
 * held, converts elapsed time into a number of owed particles, and hands the bucket a batch of
 * randomised spawn records built in scratch memory. Detach unbinds everything, but the state
 * object can outlive the emitter because live particles still refer to it.
 */
#include "GameEngine/particles/ParticleEmitter.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr int32_t kLowResolutionFeature = 7;

// Maps a fixed position to its property key. AddModuleDefaults and Attach address keys by these
// positions, so a name inserted in the middle shifts every later index in both. The index must be
// from 0 to 54.
const Symbol& EmitterKey(int32_t index) {
    static const char* const kNames[] = {
        "Runtime: Visible", "Emitter - Enabled", "Emitter - Local Space", "Emitter - Effect Scale",
        "Emitter - Global Alpha", "Emitter - Global Color Correction", "Emitter - Spawn Rate",
        "Emitter - Spawn Burst Duration", "Emitter - Spawn Angle", "Emitter - Spawn Shape",
        "Emitter - Spawn Extent Min", "Emitter - Spawn Extent Max", "Emitter - PP Lifespan Min",
        "Emitter - PP Lifespan Max", "Emitter - PP Speed Min", "Emitter - PP Speed Max", "Emitter - Render Layer",
        "Emitter - Sprite", "Emitter - Sprite Animations", "Emitter - PP ScaleX", "Emitter - PP ScaleY",
        "Emitter - PP Scale Min", "Emitter - PP Scale Max", "Emitter - PP Rotation Min", "Emitter - PP Rotation Max",
        "Emitter - PP Intensity Min", "Emitter - PP Intensity Max", "Emitter - PP Alpha Min",
        "Emitter - PP Alpha Max", "Emitter - PP Bounce Min", "Emitter - PP Bounce Max",
        "Emitter - Sprite Animation Rate", "Emitter - Alpha Mode", "Emitter - Properties",
        "Emitter - Property Animations", "Emitter - Lighting Group", "Emitter - Particle Group",
        "Emitter - PP Inherit Velocity", "Emitter - PP Face Direction", "Emitter - Sprite Animation Smooth",
        "Emitter - Lighting Enable", "Emitter - Low Resolution", "Emitter - Soft Depth Test",
        "Emitter - PP Scale By Speed", "Emitter - Sprite Animation Cycles", "Emitter - Fade Near Start",
        "Emitter - Fade Near End", "Emitter - Fade Far Start", "Emitter - Fade Far End", "Emitter - Global Force",
        "Emitter - Global Attraction", "Emitter - Global Bounce", "Emitter - Teleport Threshold",
        "Emitter - Time Scale", "Emitter - Pre Roll",
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 55, "the run-time key and the module's 54");
    // Built on the first call and never freed, so the returned references stay valid for the rest
    // of the run and the names are converted to symbols only once.
    static const Symbol* const keys = [] {
        auto* made = new Symbol[55];
        for (int32_t i = 0; i < 55; ++i) made[i] = Symbol(String(kNames[i]));
        return made;
    }();
    return keys[index];
}

// Scales a 32-bit draw to the range 0 to 1. The top end is included: the largest draws round to
// exactly 1.0f when narrowed to float, so callers must not rely on a result below 1.
float UnitDraw() { return float(double(Random::Shared().Next()) * 2.3283064e-10); }
// Gives a at u = 0 and b at u = 1, so Lerp(2, 6, 0.25) is 3. A minimum above its maximum still
// works; the range is just walked backwards.
float Lerp(float a, float b, float u) { return (b - a) * u + a; }

// What stays owed after the whole particles: nothing after an infinite debt (inf - inf is not a number, which
// would skip the next step's spawns).
float Fraction(float owed) { return std::isfinite(owed) ? owed - std::floor(owed) : 0.0f; }

bool SameSet(const Set<Symbol>& a, const Set<Symbol>& b) {
    // The size test has to come first: this form of std::equal reads as many elements from b as a
    // holds, and would run past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

void ParticleEmitterState::SetFadeNear(float start, float end) {
    mFadeNearStart = start;
    mFadeNearEnd = end;
    // The near fade starts farther out than it ends, so the range is start minus end, the reverse
    // of the far fade. Start 1.0 and end 0.5 give a range of 0.5 and an inverse of 2.
    const float range = start - end;
    // The floor of 0.001 limits the inverse to about 1000. Equal, reversed or not-a-number
    // distances fail the comparison and take the floor too, so there is no division by zero and no
    // negative slope.
    mInverseNearRange = 1.0f / (range > 0.001f ? range : 0.001f);
}

void ParticleEmitterState::SetFadeFar(float start, float end) {
    mFadeFarStart = start;
    mFadeFarEnd = end;
    // Start 299 and end 300 give a range of 1 and an inverse of 1; the same floor applies as for
    // the near fade.
    const float range = end - start;
    mInverseFarRange = 1.0f / (range > 0.001f ? range : 0.001f);
}

// Decides whether emitters can share a bucket. Handles are compared by the object info they point
// to, not by resource contents. A local-space emitter puts its own state in the key and so matches
// no other emitter, while world-space emitters leave it null and can share.
bool ParticleBucketKey::operator==(const ParticleBucketKey& other) const {
    return mpLocalState.Get() == other.mpLocalState.Get() && mQualityLevel == other.mQualityLevel &&
           mRenderLayer == other.mRenderLayer && mBlendMode.mVal == other.mBlendMode.mVal &&
           mhProperties.GetHandleObjectInfo() == other.mhProperties.GetHandleObjectInfo() &&
           mhSprite.GetHandleObjectInfo() == other.mhSprite.GetHandleObjectInfo() &&
           mLightingGroup == other.mLightingGroup && mParticleGroup == other.mParticleGroup &&
           mbFaceDirection == other.mbFaceDirection && mbSmoothSpriteAnimation == other.mbSmoothSpriteAnimation &&
           mbLowResolution == other.mbLowResolution && mbSoftDepthTest == other.mbSoftDepthTest;
}

ParticleEmitter::ParticleEmitter() { mKey.mBlendMode.mVal = BlendMode::eAlpha; }

// Detach tests each pointer before use and clears it afterwards, so this also works for an emitter
// that was never attached or is already detached.
ParticleEmitter::~ParticleEmitter() { Detach(); }

// Writes a default for positions 1 to 54. Position 0, the run-time visibility, gets none here,
// although Attach does listen to it.
void ParticleEmitter::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<bool>(EmitterKey(1), true, true);
    set.SetKeyValue<bool>(EmitterKey(2), false, true);
    set.SetKeyValue<float>(EmitterKey(3), 1.0f, true);
    set.SetKeyValue<float>(EmitterKey(4), 1.0f, true);
    set.SetKeyValue<float>(EmitterKey(5), 0.0f, true);
    set.SetKeyValue<float>(EmitterKey(6), 1.0f, true);
    // A negative duration means continuous emission; zero or more turns the spawn rate into the
    // particle total of one burst.
    set.SetKeyValue<float>(EmitterKey(7), -1.0f, true);
    set.SetKeyValue<Vector2>(EmitterKey(8), Vector2(0.0f, 0.0f), true);
    EnumEmitterSpawnShape shape;
    shape.mVal = EnumEmitterSpawnShape::eEmitterSpawn_Box;
    set.SetKeyValue<EnumEmitterSpawnShape>(EmitterKey(9), shape, true);
    set.SetKeyValue<Vector3>(EmitterKey(10), Vector3(), true);
    set.SetKeyValue<Vector3>(EmitterKey(11), Vector3(), true);
    set.SetKeyValue<float>(EmitterKey(12), 1.0f, true);
    set.SetKeyValue<float>(EmitterKey(13), 1.0f, true);
    set.SetKeyValue<float>(EmitterKey(14), 0.0f, true);
    set.SetKeyValue<float>(EmitterKey(15), 0.0f, true);
    set.SetKeyValue<int32_t>(EmitterKey(16), 0, true);
    set.SetKeyValue<Handle<ParticleSprite>>(EmitterKey(17), Handle<ParticleSprite>(), true);
    set.SetKeyValue<Set<Symbol>>(EmitterKey(18), Set<Symbol>(), true);
    // In EmitterKey positions these go to 19 through 31: the two zeros are the rotation limits at
    // 23 and 24, and the final 10 is the sprite animation rate at 31. The order must follow the
    // name table.
    const float ones[] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 10.0f};
    for (int32_t i = 0; i < 13; ++i) set.SetKeyValue<float>(EmitterKey(19 + i), ones[i], true); // keys 20 to 32
    set.SetKeyValue<BlendMode>(EmitterKey(32), BlendMode(BlendMode::eDefault), true);
    set.SetKeyValue<Handle<ParticleProperties>>(EmitterKey(33), Handle<ParticleProperties>(), true);
    set.SetKeyValue<Set<Symbol>>(EmitterKey(34), Set<Symbol>(), true);
    set.SetKeyValue<Symbol>(EmitterKey(35), Symbol(), true);
    set.SetKeyValue<Symbol>(EmitterKey(36), Symbol(), true);
    set.SetKeyValue<float>(EmitterKey(37), 0.0f, true);
    for (int32_t i = 38; i <= 42; ++i) set.SetKeyValue<bool>(EmitterKey(i), false, true);
    // These go to positions 43 through 53. Among them are the near fade from 1 to 0.5, the far
    // fade from 299 to 300, a teleport threshold of -1, which switches the test off, and a time
    // scale of 1.
    const float tail[] = {0.0f, 0.0f, 1.0f, 0.5f, 299.0f, 300.0f, 1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
    for (int32_t i = 0; i < 11; ++i) set.SetKeyValue<float>(EmitterKey(43 + i), tail[i], true); // keys 44 to 54
    set.SetKeyValue<bool>(EmitterKey(54), false, true);
}

bool ParticleEmitter::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    // The defaults go in before the load, so the set already holds a value for each module key
    // when the location is read.
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

// Creates an emitter only for an agent that has properties, a node and a scene, and whose
// properties inherit from the module set. In all other cases, or if the node refuses the object,
// the result is null.
ParticleEmitter* ParticleEmitter::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || !agent->GetScene() || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true))
        return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<ParticleEmitter>();
    auto* emitter = static_cast<ParticleEmitter*>(type->New());
    if (!emitter) return nullptr;
    emitter->Attach(agent);
    // The node stores the emitter under a default Symbol, and GetAgentEmitter looks it up with the
    // same one, so the two must change together. If the node does not take it, the emitter is
    // still ours to delete.
    if (!node->AddObjData(emitter, type, Symbol())) {
        type->Delete(emitter);
        return nullptr;
    }
    return emitter;
}

ParticleEmitter* ParticleEmitter::GetAgentEmitter(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<ParticleEmitter>(Symbol()) : nullptr;
}

void ParticleEmitter::Attach(Agent* agent) {
    // An emitter is attached to one agent at a time; a second call does nothing until Detach has
    // cleared the pointer.
    if (!agent || mpAgent) return;
    mpScene = agent->GetScene();
    mpManager = mpScene ? mpScene->GetParticleManager() : nullptr;
    mpAgent = agent;
    if (mpManager) mpManager->AddEmitter(this);
    mbTransformDirty = true;
    if (Node* node = agent->GetNode()) node->AddListener(this);
    // The state must exist before the key callbacks run: SetVisible writes into it, and
    // SetLocalSpace copies its pointer into the bucket key.
    mpState = new ParticleEmitterState();
    mpState->mpOwner = this;
    PropertySet* props = agent->GetAgentProps();
    if (!props) return;
    // Remembered so that Detach removes the callbacks from the very set they were added to,
    // without asking the agent for it again.
    mpBoundProps = props;
    props->AddKeyCallback(EmitterKey(0), NewMethod(this, &ParticleEmitter::SetVisible));
    props->AddKeyCallback(EmitterKey(1), NewMethod(this, &ParticleEmitter::SetEnabled));
    props->AddKeyCallback(EmitterKey(2), NewMethod(this, &ParticleEmitter::SetLocalSpace));
    props->AddKeyCallback(EmitterKey(3), NewMethod(this, &ParticleEmitter::SetEffectScale));
    props->AddKeyCallback(EmitterKey(4), NewMethod(this, &ParticleEmitter::SetGlobalAlpha));
    props->AddKeyCallback(EmitterKey(5), NewMethod(this, &ParticleEmitter::SetGlobalColorCorrection));
    props->AddKeyCallback(EmitterKey(6), NewMethod(this, &ParticleEmitter::SetSpawnRate));
    props->AddKeyCallback(EmitterKey(7), NewMethod(this, &ParticleEmitter::SetBurstDuration));
    props->AddKeyCallback(EmitterKey(8), NewMethod(this, &ParticleEmitter::SetSpawnAngle));
    props->AddKeyCallback(EmitterKey(9), NewMethod(this, &ParticleEmitter::SetSpawnShape));
    props->AddKeyCallback(EmitterKey(10), NewMethod(this, &ParticleEmitter::SetSpawnExtentMin));
    props->AddKeyCallback(EmitterKey(11), NewMethod(this, &ParticleEmitter::SetSpawnExtentMax));
    props->AddKeyCallback(EmitterKey(12), NewMethod(this, &ParticleEmitter::SetLifespanMin));
    props->AddKeyCallback(EmitterKey(13), NewMethod(this, &ParticleEmitter::SetLifespanMax));
    props->AddKeyCallback(EmitterKey(14), NewMethod(this, &ParticleEmitter::SetSpeedMin));
    props->AddKeyCallback(EmitterKey(15), NewMethod(this, &ParticleEmitter::SetSpeedMax));
    props->AddKeyCallback(EmitterKey(16), NewMethod(this, &ParticleEmitter::SetRenderLayer));
    props->AddKeyCallback(EmitterKey(17), NewMethod(this, &ParticleEmitter::SetSprite));
    props->AddKeyCallback(EmitterKey(18), NewMethod(this, &ParticleEmitter::SetSpriteAnimations));
    props->AddKeyCallback(EmitterKey(19), NewMethod(this, &ParticleEmitter::SetScaleX));
    props->AddKeyCallback(EmitterKey(20), NewMethod(this, &ParticleEmitter::SetScaleY));
    props->AddKeyCallback(EmitterKey(21), NewMethod(this, &ParticleEmitter::SetScaleMin));
    props->AddKeyCallback(EmitterKey(22), NewMethod(this, &ParticleEmitter::SetScaleMax));
    props->AddKeyCallback(EmitterKey(23), NewMethod(this, &ParticleEmitter::SetRotationMin));
    props->AddKeyCallback(EmitterKey(24), NewMethod(this, &ParticleEmitter::SetRotationMax));
    props->AddKeyCallback(EmitterKey(25), NewMethod(this, &ParticleEmitter::SetIntensityMin));
    props->AddKeyCallback(EmitterKey(26), NewMethod(this, &ParticleEmitter::SetIntensityMax));
    props->AddKeyCallback(EmitterKey(27), NewMethod(this, &ParticleEmitter::SetAlphaMin));
    props->AddKeyCallback(EmitterKey(28), NewMethod(this, &ParticleEmitter::SetAlphaMax));
    props->AddKeyCallback(EmitterKey(29), NewMethod(this, &ParticleEmitter::SetBounceMin));
    props->AddKeyCallback(EmitterKey(30), NewMethod(this, &ParticleEmitter::SetBounceMax));
    props->AddKeyCallback(EmitterKey(31), NewMethod(this, &ParticleEmitter::SetSpriteAnimationRate));
    props->AddKeyCallback(EmitterKey(32), NewMethod(this, &ParticleEmitter::SetAlphaMode));
    props->AddKeyCallback(EmitterKey(33), NewMethod(this, &ParticleEmitter::SetProperties));
    props->AddKeyCallback(EmitterKey(34), NewMethod(this, &ParticleEmitter::SetPropertyAnimations));
    props->AddKeyCallback(EmitterKey(35), NewMethod(this, &ParticleEmitter::SetLightingGroup));
    props->AddKeyCallback(EmitterKey(36), NewMethod(this, &ParticleEmitter::SetParticleGroup));
    props->AddKeyCallback(EmitterKey(37), NewMethod(this, &ParticleEmitter::SetInheritVelocity));
    props->AddKeyCallback(EmitterKey(38), NewMethod(this, &ParticleEmitter::SetFaceDirection));
    props->AddKeyCallback(EmitterKey(39), NewMethod(this, &ParticleEmitter::SetSmoothSpriteAnimation));
    props->AddKeyCallback(EmitterKey(40), NewMethod(this, &ParticleEmitter::SetLightingEnabled));
    props->AddKeyCallback(EmitterKey(41), NewMethod(this, &ParticleEmitter::SetLowResolution));
    props->AddKeyCallback(EmitterKey(42), NewMethod(this, &ParticleEmitter::SetSoftDepthTest));
    props->AddKeyCallback(EmitterKey(43), NewMethod(this, &ParticleEmitter::SetScaleBySpeed));
    props->AddKeyCallback(EmitterKey(44), NewMethod(this, &ParticleEmitter::SetSpriteAnimationCycles));
    props->AddKeyCallback(EmitterKey(45), NewMethod(this, &ParticleEmitter::SetFadeNearStart));
    props->AddKeyCallback(EmitterKey(46), NewMethod(this, &ParticleEmitter::SetFadeNearEnd));
    props->AddKeyCallback(EmitterKey(47), NewMethod(this, &ParticleEmitter::SetFadeFarStart));
    props->AddKeyCallback(EmitterKey(48), NewMethod(this, &ParticleEmitter::SetFadeFarEnd));
    props->AddKeyCallback(EmitterKey(49), NewMethod(this, &ParticleEmitter::SetGlobalForce));
    props->AddKeyCallback(EmitterKey(50), NewMethod(this, &ParticleEmitter::SetGlobalAttraction));
    props->AddKeyCallback(EmitterKey(51), NewMethod(this, &ParticleEmitter::SetGlobalBounce));
    props->AddKeyCallback(EmitterKey(52), NewMethod(this, &ParticleEmitter::SetTeleportThreshold));
    props->AddKeyCallback(EmitterKey(53), NewMethod(this, &ParticleEmitter::SetTimeScale));
    props->AddKeyCallback(EmitterKey(54), NewMethod(this, &ParticleEmitter::SetPreRoll));
    // Runs last, once every setter is bound, so that the emitter starts from the set's present
    // values and not just from its member defaults.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

// Gives up the bucket and the callbacks first, so that no property change reaches a setter while
// the remaining pointers are being cleared.
void ParticleEmitter::Detach() {
    ReleaseBucket();
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = nullptr;
    if (mpManager) mpManager->RemoveEmitter(this);
    mpManager = nullptr;
    mpScene = nullptr;
    mKey.mpLocalState = nullptr;
    if (mpState) {
        // The state may live on with its particles, so its pointer back to this emitter is cleared
        // before it can dangle.
        mpState->mpOwner = nullptr;
        mpState = nullptr; // live particles keep it
    }
}

// Returns this emitter's reservation and then its use of the bucket. The reserved count can keep
// its old value, because the next Update that gets a bucket reserves afresh and overwrites it.
void ParticleEmitter::ReleaseBucket() {
    if (!mpBucket) return;
    mpBucket->AddReservation(-mReservedCount);
    mpBucket->RemoveUser();
    mpBucket = nullptr;
}

// ---- Key callbacks --------------------------------------------------------------------------------------------

void ParticleEmitter::SetVisible(bool value) {
    if (mpState) mpState->mbVisible = value;
}

void ParticleEmitter::SetEnabled(bool value) {
    // Only a change from off to on restarts the burst clock; setting true again does not replay a
    // finished burst.
    if (value && !mbEnabled) mBurstElapsed = 0.0f;
    mbEnabled = value;
}

void ParticleEmitter::SetLocalSpace(bool value) {
    if (value == mbLocalSpace) return;
    mbLocalSpace = value;
    // Putting the state into the key gives a local-space emitter a bucket of its own; a null
    // pointer lets world-space emitters share one.
    mKey.mpLocalState = value ? mpState : Ptr<ParticleEmitterState>();
    ReleaseBucket();
}

void ParticleEmitter::SetSpawnAngle(const Vector2& value) {
    // No cone has an angle that is not a number: the emitter keeps its cone.
    if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
        ConsoleMessage(0, nullptr, "The particle spawn angle (%g, %g) is not a pair of numbers; the spawn cone stays",
                       double(value.x), double(value.y));
        return;
    }
    const float da = value.x - mSpawnAngle.x;
    const float db = value.y - mSpawnAngle.y;
    // Changes smaller than about 0.001 degrees are ignored, which saves recomputing the cosine and
    // the ratios.
    if (db * db + da * da < 1e-6f) return;
    mSpawnAngle = value;
    const float a = value.x;
    const float b = value.y;
    // The larger angle divides the smaller: when it is 0 (say (-10, 0)) the cone has no span at all, so
    // particles leave along the axis, as for (0, 0), rather than with an infinite squash.
    if (std::fabs(std::max(a, b)) < 1e-6f) {
        mConeCosine = 1.0f;
        mConeScaleX = 0.0f;
        mConeScaleY = 0.0f;
    } else if (a < b) {
        // The angles are full cone widths in degrees, so half of the larger one sets the cone, and
        // the ratio squashes the narrower axis. For (30, 60) the cosine is cos 30 = 0.866, with X
        // scaled by 0.5 and Y by 1.
        mConeCosine = std::cos(b * 0.5f * kDegreesToRadians);
        mConeScaleX = a / b;
        mConeScaleY = 1.0f;
    } else {
        mConeCosine = std::cos(a * 0.5f * kDegreesToRadians);
        mConeScaleX = 1.0f;
        mConeScaleY = b / a;
    }
}

// The layer is part of the bucket key, so a new value gives up the bucket and a later Update looks
// up another. Returning early on an equal value keeps the bucket and its reservation. The other
// setters that write to the key follow the same pattern.
void ParticleEmitter::SetRenderLayer(int32_t value) {
    if (value == mKey.mRenderLayer) return;
    mKey.mRenderLayer = value;
    ReleaseBucket();
}

void ParticleEmitter::SetSprite(const Handle<ParticleSprite>& value) {
    if (value.GetHandleObjectInfo() == mKey.mhSprite.GetHandleObjectInfo()) return;
    mKey.mhSprite = value;
    // The cached indices point into the old sprite's animations. Emptying the list makes the next
    // spawning Update rebuild it from the names, which are kept.
    mSpriteAnimationIndices.Clear();
    ReleaseBucket();
}

// The names are not part of the bucket key, so only the index list is discarded and the bucket
// stays.
void ParticleEmitter::SetSpriteAnimations(const Set<Symbol>& value) {
    if (SameSet(value, mSpriteAnimationNames)) return;
    mSpriteAnimationNames = value;
    mSpriteAnimationIndices.Clear();
}

void ParticleEmitter::SetAlphaMode(const BlendMode& value) {
    if (value.mVal == mKey.mBlendMode.mVal) return;
    mKey.mBlendMode = value;
    ReleaseBucket();
}

void ParticleEmitter::SetProperties(const Handle<ParticleProperties>& value) {
    if (value.GetHandleObjectInfo() == mKey.mhProperties.GetHandleObjectInfo()) return;
    mKey.mhProperties = value;
    mPropertyAnimationIndices.Clear();
    ReleaseBucket();
}

void ParticleEmitter::SetPropertyAnimations(const Set<Symbol>& value) {
    if (SameSet(value, mPropertyAnimationNames)) return;
    mPropertyAnimationNames = value;
    mPropertyAnimationIndices.Clear();
}

// Does not touch the key directly. The group that counts also depends on whether lighting is on,
// so Update works it out once through RefreshLightingGroup, even if both properties changed.
void ParticleEmitter::SetLightingGroup(const Symbol& value) {
    if (value == mLightingGroup) return;
    mLightingGroup = value;
    mbLightingDirty = true;
}

void ParticleEmitter::SetParticleGroup(const Symbol& value) {
    if (value == mKey.mParticleGroup) return;
    mKey.mParticleGroup = value;
    ReleaseBucket();
}

void ParticleEmitter::SetFaceDirection(bool value) {
    if (value == mKey.mbFaceDirection) return;
    mKey.mbFaceDirection = value;
    ReleaseBucket();
}

void ParticleEmitter::SetSmoothSpriteAnimation(bool value) {
    if (value == mKey.mbSmoothSpriteAnimation) return;
    mKey.mbSmoothSpriteAnimation = value;
    ReleaseBucket();
}

void ParticleEmitter::SetLightingEnabled(bool value) {
    if (value == mbLightingEnabled) return;
    mbLightingEnabled = value;
    mbLightingDirty = true;
}

void ParticleEmitter::SetLowResolution(bool value) {
    // While the render feature is off the request is ignored and the key keeps its current value.
    if (!IsRenderFeatureEnabled(kLowResolutionFeature) || value == mKey.mbLowResolution) return;
    mKey.mbLowResolution = value;
    ReleaseBucket();
}

void ParticleEmitter::SetSoftDepthTest(bool value) {
    if (value == mKey.mbSoftDepthTest) return;
    mKey.mbSoftDepthTest = value;
    ReleaseBucket();
}

// ---- Spawning -----------------------------------------------------------------------------------------------

void ParticleEmitter::RefreshLightingGroup() {
    const Symbol group = mbLightingEnabled ? mLightingGroup : Symbol();
    if (!(group == mKey.mLightingGroup)) {
        mKey.mLightingGroup = group;
        ReleaseBucket();
    }
    mbLightingDirty = false;
}

namespace {

// Fills the list with the animations to choose from: the named ones that the resource has, or all
// of them when no names are given. Names that are not found are skipped.
template <class Resource>
void RebuildIndexList(DCArray<int32_t>& list, const Set<Symbol>& names, const Resource& resource) {
    list.Clear();
    if (!names.empty()) {
        for (const Symbol& name : names) {
            const int32_t index = resource.FindAnimation(name);
            if (index >= 0) list.Push(index);
        }
    } else {
        for (int32_t i = 0; i < resource.mAnimations.GetSize(); ++i) list.Push(i);
    }
    // The list must never end up empty: Update takes a random draw modulo its size, and also
    // treats size 0 as a request to rebuild.
    if (list.GetSize() == 0) list.Push(0);
}

} // namespace

void ParticleEmitter::RebuildPropertyAnimationList(const ParticleProperties& properties) {
    RebuildIndexList(mPropertyAnimationIndices, mPropertyAnimationNames, properties);
}

void ParticleEmitter::RebuildSpriteAnimationList(const ParticleSprite& sprite) {
    RebuildIndexList(mSpriteAnimationIndices, mSpriteAnimationNames, sprite);
}

Vector3 ParticleEmitter::SampleSpawnPosition() {
    const Vector3 lo = mSpawnExtentMin * mEffectScale;
    const Vector3 hi = mSpawnExtentMax * mEffectScale;
    if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Box) {
        // Each coordinate is drawn in its own statement because C++ does not fix the evaluation
        // order of constructor arguments; this keeps the draws in x, y, z order.
        const float x = lo.x + (hi.x - lo.x) * UnitDraw();
        const float y = lo.y + (hi.y - lo.y) * UnitDraw();
        const float z = lo.z + (hi.z - lo.z) * UnitDraw();
        return Vector3(x, y, z);
    }
    Vector3 w;
    // Draws points in a cube until one falls inside the unit sphere, which keeps the density even.
    // About 52 percent are accepted, so two tries are typical.
    do {
        w.x = 2.0f * UnitDraw() - 1.0f;
        w.y = 2.0f * UnitDraw() - 1.0f;
        w.z = 2.0f * UnitDraw() - 1.0f;
    } while (!(w.LengthSquared() < 1.0f));
    // Stretches the unit sphere to the ellipsoid that fits the extents. With limits -2 and 4, w.x
    // = 0 lands at 0.5 * 6 - 2 = 1, the middle.
    return Vector3((w.x + 1.0f) * 0.5f * (hi.x - lo.x) + lo.x, (w.y + 1.0f) * 0.5f * (hi.y - lo.y) + lo.y,
                   (w.z + 1.0f) * 0.5f * (hi.z - lo.z) + lo.z);
}

Vector3 ParticleEmitter::SampleSpawnDirection() {
    const float c = mConeCosine;
    // A height drawn evenly between the cone's cosine and 1 spreads directions evenly over the
    // spherical cap. A cosine of 1 always gives the Z axis, and -1 covers the whole sphere.
    const float z = c + UnitDraw() * (1.0f - c);
    const float phi = UnitDraw() * 6.2831855f;
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    Vector3 d(std::cos(phi) * s * mConeScaleX, std::sin(phi) * s * mConeScaleY, z);
    const float len2 = d.LengthSquared();
    // The squash shortens the vector, so it is brought back to unit length; a vector of almost no
    // length is left alone to avoid dividing by zero.
    if (len2 - 1e-20f >= 0.0f) d = d * (1.0f / std::sqrt(len2));
    return d;
}

void ParticleEmitter::Update(float frameTime) {
    if (!mpState || !mpManager) return;
    ParticleEmitterState& state = *mpState;
    const float scaledDt = state.mTimeScale * frameTime;
    Vector3 velocity;
    Vector3 teleport;
    if (mbTransformDirty && mpAgent) {
        const Vector3 p = mpAgent->GetWorldPosition();
        const Quaternion q = mpAgent->GetWorldRotation();
        if (frameTime > 0.0f) {
            // Uses the real frame time, not the scaled one, so the time scale does not alter the
            // measured speed. A frame of zero length leaves the velocity at its default.
            velocity = (p - mLastPosition) * (1.0f / frameTime);
            // The threshold is a speed, not a distance: a move of 0.5 in 0.1 seconds is 5 per
            // second and exceeds a threshold of 4.
            if (mTeleportThreshold >= 0.0f && velocity.Length() > mTeleportThreshold) teleport = p - mLastPosition;
        }
        mLastPosition = p;
        state.mWorldMatrix.Compose(q, p);
        // For a unit quaternion the conjugate is the inverse, so the inverse matrix consists of
        // that rotation and the negated position rotated by it.
        const Quaternion inverse = q.Conjugate();
        Vector3 back;
        Quaternion::RotateVector(back, Vector3(-p.x, -p.y, -p.z), inverse);
        state.mInverseWorldMatrix.Compose(inverse, back);
        mbTransformDirty = false;
    }
    // Written before the early returns below, so an offset lasts for one Update even when the
    // emitter is disabled or its burst is over.
    state.mTeleportOffset = teleport;
    if (!mbEnabled) {
        // Clearing this makes the pre-roll apply again once the emitter is switched back on.
        mbStarted = false;
        return;
    }
    // The strict comparison lets a burst of zero duration through once: 0 is not above 0, and the
    // spawn below then sets the elapsed time to 1.
    if (mBurstDuration >= 0.0f && mBurstElapsed > mBurstDuration) return;
    ParticleProperties* properties = mKey.mhProperties.GetObject();
    ParticleSprite* sprite = mKey.mhSprite.GetObject();
    // Until both resources are available nothing advances, so neither the burst time nor the
    // pre-roll is used up while waiting.
    if (!properties || !sprite) return;

    // Every return after this point has to rewind to the mark.
    const uint32_t mark = ScratchStack::Mark();
    const int32_t quality = RenderGetCurrentQualityLevel();
    // Quality and lighting group are both key fields, so they must be settled before the bucket
    // lookup below.
    if (quality != mKey.mQualityLevel) {
        mKey.mQualityLevel = quality;
        ReleaseBucket();
    }
    if (mPropertyAnimationIndices.GetSize() == 0) RebuildPropertyAnimationList(*properties);
    if (mSpriteAnimationIndices.GetSize() == 0) RebuildSpriteAnimationList(*sprite);
    if (mbLightingDirty) RefreshLightingGroup();

    // Longest life times rate estimates how many particles are alive at once: 2 seconds at 30 per
    // second reserves 60. Negative, not-a-number or huge products reserve nothing, which also
    // keeps the integer conversion in range.
    const float reserveValue = mLifespanMax * mSpawnRate;
    const int32_t reserve = reserveValue > 0.0f && reserveValue < 1e9f ? int32_t(reserveValue) : 0;
    if (!mpBucket) {
        mpBucket = mpManager->FindOrCreateBucket(mKey);
        if (!mpBucket) {
            ScratchStack::Rewind(mark);
            return;
        }
        mpBucket->AddUser();
        mpBucket->AddReservation(reserve);
    } else {
        // Only the difference is passed on: going from 60 to 90 adds 30, and going back adds -30.
        mpBucket->AddReservation(reserve - mReservedCount);
    }
    mReservedCount = reserve;

    float t = scaledDt;
    if (!mbStarted) {
        // Extends the first step by the longest life, as if the emitter had already been running.
        // At rate 10, life 3 and a step of 0.1, about 31 particles are owed, with ages spread over
        // those 3.1 seconds.
        if (mbPreRoll) t += mLifespanMax;
        mbStarted = true;
    }
    // A negative rate (or one that is not a number) owes nothing: the accumulator never goes below 0. An
    // infinite rate owes more than the cap in every step with time in it, as a huge finite rate does.
    const float rate = mSpawnRate > 0.0f ? mSpawnRate : 0.0f;
    if (mBurstDuration < 0.0f) {
        mSpawnAccumulator += t * rate;
    } else if (mBurstDuration < 1e-6f) {
        // A burst this short owes its whole total at once, replacing any earlier remainder.
        mSpawnAccumulator = rate;
        mBurstElapsed = 1.0f;
    } else {
        // Here the rate is the total for the burst: 50 over 2 seconds comes out at 25 per second.
        mSpawnAccumulator += (rate / mBurstDuration) * t;
        mBurstElapsed += t;
    }
    // The negated test also catches a value that is not a number, which would fail a plain "below
    // zero" check.
    if (!(mSpawnAccumulator >= 0.0f)) mSpawnAccumulator = 0.0f;
    const float owed = mSpawnAccumulator;
    int32_t n = owed < float(kMaxSpawnPerFrame) ? int32_t(owed) : kMaxSpawnPerFrame;
    if (n <= 0) {
        ScratchStack::Rewind(mark);
        return;
    }
    // One record's worth of space is held back to cover the padding that the 16-byte alignment may
    // need.
    const int32_t room = int32_t(ScratchStack::FreeSize() / sizeof(ParticleSpawnRecord)) - 1;
    if (n > room) n = room > 0 ? room : 0;
    auto* records = n > 0 ? static_cast<ParticleSpawnRecord*>(
                                ScratchStack::Alloc(uint32_t(n) * uint32_t(sizeof(ParticleSpawnRecord)), 16))
                          : nullptr;
    if (!records) {
        // What cannot be spawned is dropped, not owed for ever.
        mSpawnAccumulator = Fraction(owed);
        ScratchStack::Rewind(mark);
        return;
    }
    // Spreads the births over the step. With t = 0.1 and 4 owed, the step is 0.025 and the ages
    // are 0.075, 0.05, 0.025 and 0, so particles do not appear in clumps once per frame.
    const float step = t / owed;
    // Each candidate pays one; candidates beyond the cap or the scratch room are dropped, not owed.
    mSpawnAccumulator = Fraction(owed);
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        t -= step;
        const float life = Lerp(mLifespanMin, mLifespanMax, UnitDraw());
        const float scale = Lerp(mScaleMin, mScaleMax, UnitDraw()) * mEffectScale;
        // Skips candidates that would already have outlived their life, which is common in a
        // pre-roll, and those without a positive size. Since k advances only for accepted ones,
        // the records stay contiguous.
        if (!(t < life && scale > 0.0f)) continue;
        ParticleSpawnRecord& r = records[k++];
        const Vector3 q = SampleSpawnPosition();
        const Vector3 d = SampleSpawnDirection();
        const uint32_t propertyDraw = Random::Shared().Next();
        const uint32_t spriteDraw = Random::Shared().Next();
        const int32_t propertyIndex =
            mPropertyAnimationIndices[int32_t(propertyDraw % uint32_t(mPropertyAnimationIndices.GetSize()))];
        const int32_t spriteIndex =
            mSpriteAnimationIndices[int32_t(spriteDraw % uint32_t(mSpriteAnimationIndices.GetSize()))];
        const float rotation = Lerp(mRotationMin, mRotationMax, UnitDraw());
        const float intensity = Lerp(mIntensityMin, mIntensityMax, UnitDraw());
        const float alpha = Lerp(mAlphaMin, mAlphaMax, UnitDraw());
        const float bounce = Lerp(mBounceMin, mBounceMax, UnitDraw());
        const float speed = Lerp(mSpeedMin, mSpeedMax, UnitDraw()) * mEffectScale;
        r.mpState = &state;
        if (mbLocalSpace) {
            r.mPosition = q;
            r.mVelocity = d * speed;
        } else {
            // World-space records have the emitter's transform applied at spawn and add the
            // inherited velocity; local-space records stay in emitter coordinates and take no
            // share of its motion.
            r.mPosition = state.mWorldMatrix.TransformPoint(q);
            r.mVelocity = (state.mWorldMatrix.TransformDirection(d) + velocity * mInheritVelocity) * speed;
        }
        r.mSizeX = mScaleX * scale;
        r.mSizeY = mScaleY * scale;
        r.mRotation = rotation;
        r.mIntensity = intensity;
        r.mAlpha = alpha;
        r.mLifespan = life;
        r.mBounce = bounce;
        r.mScaleBySpeed = mScaleBySpeed;
        r.mInitialAge = t;
        r.mPropertyAnimation = propertyIndex;
        r.mSpriteAnimation = spriteIndex;
        float spriteRate = mSpriteAnimationRate;
        if (mSpriteAnimationCycles > 0.0f) {
            // A sprite without the chosen animation counts one frame; a life of 0 never divides.
            const int32_t count = sprite->GetFrameCount(spriteIndex);
            float frames = float(count > 0 ? count : 1) * mSpriteAnimationCycles;
            // Smooth playback blends between frames, so one interval fewer is needed. With 16
            // frames, one cycle and a life of 2, the rate is 7.5 and life ends on the last frame;
            // without smoothing it is 8.
            if (mKey.mbSmoothSpriteAnimation) frames -= 1.0f;
            spriteRate = life > 0.0f ? frames / life : 0.0f;
        }
        r.mSpriteRate = spriteRate;
    }
    if (k > 0) {
        mSpawnCounter += k;
        state.mLiveCount.fetch_add(k, std::memory_order_relaxed);
        // The records live in scratch memory that is rewound right after this, so the bucket must
        // have finished with the array when Emit returns.
        mpBucket->Emit(records, k);
    }
    ScratchStack::Rewind(mark);
}
