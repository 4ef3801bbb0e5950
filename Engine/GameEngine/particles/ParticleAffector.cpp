/*
 * Binds an agent's transform and properties to the parameters that the affector sets read.
 * SetupAgent makes the module, and Attach registers it with the particle manager, the node and the
 * property set, whose callbacks then drive the setters. Setters and node changes store values and
 * raise dirty flags, which Update turns into a rebuild mark for the set of each group. Detach
 * undoes the registrations and also runs from the destructor, so the sets do not keep a pointer to
 * a dead affector.
 */
#include "GameEngine/particles/ParticleAffector.h"

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

namespace {

// Indexes into the table in AffectorKey, so both must keep the same order: eKeyExtents is 5 and
// picks "KillVolume - Extents".
enum : int32_t { eKeyGroups, eKeyEnabled, eKeyForceStrength, eKeyAttractorStrength, eKeyType, eKeyExtents, eKeyKillInside, eKeyMaxDistance, eKeyBounce };

const Symbol& AffectorKey(int32_t index) {
    static const Symbol keys[] = {
        Symbol(String("Affector - Groups")),        Symbol(String("Affector - Enabled")),
        Symbol(String("Force - Strength")),         Symbol(String("Attractor - Strength")),
        Symbol(String("Affector - Type")),          Symbol(String("KillVolume - Extents")),
        Symbol(String("KillVolume - Kill Inside")), Symbol(String("Attractor - Max Distance")),
        Symbol(String("Collider - Bounce")),
    };
    return keys[index];
}

} // namespace

// A fresh Params is disabled with zero strengths, so these values are what make an inheriting
// module act: enabled, an attractor of strength 1 with maximum distance 10.
void ParticleAffector::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Set<Symbol>>(AffectorKey(eKeyGroups), Set<Symbol>(), true);
    set.SetKeyValue<bool>(AffectorKey(eKeyEnabled), true, true);
    EnumParticleAffectorType type;
    type.mVal = EnumParticleAffectorType::eParticleAffector_Attractor;
    set.SetKeyValue<EnumParticleAffectorType>(AffectorKey(eKeyType), type, true);
    set.SetKeyValue<Vector3>(AffectorKey(eKeyExtents), Vector3(0.5f, 0.5f, 0.5f), true);
    set.SetKeyValue<float>(AffectorKey(eKeyAttractorStrength), 1.0f, true);
    set.SetKeyValue<float>(AffectorKey(eKeyBounce), 1.0f, true);
    set.SetKeyValue<float>(AffectorKey(eKeyMaxDistance), 10.0f, true);
    set.SetKeyValue<float>(AffectorKey(eKeyForceStrength), 1.0f, true);
    set.SetKeyValue<bool>(AffectorKey(eKeyKillInside), true, true);
}

bool ParticleAffector::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

ParticleAffector* ParticleAffector::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || !agent->GetScene() || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true))
        return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<ParticleAffector>();
    auto* affector = static_cast<ParticleAffector*>(type->New());
    if (!affector) return nullptr;
    affector->Attach(agent);
    if (!node->AddObjData(affector, type, Symbol())) {
        // The node did not take the module, so it is deleted here; its destructor calls Detach,
        // which withdraws what Attach registered.
        type->Delete(affector);
        return nullptr;
    }
    return affector;
}

void ParticleAffector::Attach(Agent* agent) {
    if (!agent || mpAgent) return;
    mpScene = agent->GetScene();
    mpManager = mpScene ? mpScene->GetParticleManager() : nullptr;
    mpAgent = agent;
    if (mpManager) mpManager->AddAffector(this);
    if (Node* node = agent->GetNode()) node->AddListener(this);
    PropertySet* props = agent->GetAgentProps();
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(AffectorKey(eKeyGroups), NewMethod(this, &ParticleAffector::SetGroups));
    props->AddKeyCallback(AffectorKey(eKeyEnabled), NewMethod(this, &ParticleAffector::SetEnabled));
    props->AddKeyCallback(AffectorKey(eKeyForceStrength), NewMethod(this, &ParticleAffector::SetForceStrength));
    props->AddKeyCallback(AffectorKey(eKeyAttractorStrength), NewMethod(this, &ParticleAffector::SetAttractorStrength));
    props->AddKeyCallback(AffectorKey(eKeyType), NewMethod(this, &ParticleAffector::SetKind));
    props->AddKeyCallback(AffectorKey(eKeyExtents), NewMethod(this, &ParticleAffector::SetKillVolumeExtents));
    props->AddKeyCallback(AffectorKey(eKeyKillInside), NewMethod(this, &ParticleAffector::SetKillInside));
    props->AddKeyCallback(AffectorKey(eKeyMaxDistance), NewMethod(this, &ParticleAffector::SetAttractorMaxDistance));
    props->AddKeyCallback(AffectorKey(eKeyBounce), NewMethod(this, &ParticleAffector::SetColliderBounce));
    // Runs last because SetGroups needs mpManager to join the sets, and every setter must be bound
    // to receive its current value.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

void ParticleAffector::Detach() {
    // Callbacks go first, so that no property change can call a setter while the rest is taken
    // apart.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = nullptr;
    if (mpManager) {
        // The groups' sets hold raw pointers to this affector, so it must leave them while
        // mpManager is still known.
        for (const Symbol& group : mGroups)
            if (ParticleAffectorSet* set = mpManager->FindAffectorSet(group, false)) set->RemoveAffector(this);
        mpManager->RemoveAffector(this);
    }
    mpManager = nullptr;
    mpScene = nullptr;
    DetachFromNode();
}

void ParticleAffector::Update() {
    // The transform step comes first because it raises mbParametersDirty, which the step below
    // consumes: a move and a strength change together still mark each set once.
    if (mbTransformDirty && mpAgent) {
        const Vector3 p = mpAgent->GetWorldPosition();
        const Quaternion q = mpAgent->GetWorldRotation();
        mParams.mPosition = p;
        // The axis is the agent's local +Z in world space; the sets orient forces and planes by
        // it.
        Quaternion::RotateVector(mParams.mAxis, Vector3(0.0f, 0.0f, 1.0f), q);
        mParams.mWorldMatrix.Compose(q, p);
        mbTransformDirty = false;
        mbParametersDirty = true;
    }
    if (mbParametersDirty) {
        if (mpManager)
            for (const Symbol& group : mGroups)
                if (ParticleAffectorSet* set = mpManager->FindAffectorSet(group, false)) set->MarkForRebuild();
        mbParametersDirty = false;
    }
}

void ParticleAffector::SetGroups(const Set<Symbol>& groups) {
    if (mpManager) {
        // Old groups are left before new ones are joined, so a shared group does not list the
        // affector twice: going from {A, B} to {B, C} leaves A and B, then joins B and C.
        for (const Symbol& group : mGroups)
            if (ParticleAffectorSet* set = mpManager->FindAffectorSet(group, false)) set->RemoveAffector(this);
        for (const Symbol& group : groups)
            if (ParticleAffectorSet* set = mpManager->FindAffectorSet(group, true)) set->AddAffector(this);
    }
    if (&groups != &mGroups) mGroups = groups;
    mbParametersDirty = true;
}

namespace {

template <class T>
void Store(T& field, const T& value, bool& dirty) {
    // An equal value leaves the flag alone, so rewriting a property does not cost the sets a
    // rebuild.
    if (field == value) return;
    field = value;
    dirty = true;
}

} // namespace

void ParticleAffector::SetEnabled(bool value) { Store(mParams.mbEnabled, value, mbParametersDirty); }
void ParticleAffector::SetForceStrength(float value) { Store(mParams.mForceStrength, value, mbParametersDirty); }
void ParticleAffector::SetAttractorStrength(float value) {
    Store(mParams.mAttractorStrength, value, mbParametersDirty);
}
void ParticleAffector::SetKind(const EnumParticleAffectorType& value) {
    Store(mParams.mKind, value.mVal, mbParametersDirty);
}
void ParticleAffector::SetKillVolumeExtents(const Vector3& value) {
    // The distance is squared, so changes under 0.0001 are ignored: 0.5 to 0.50005 on one axis
    // gives 2.5e-9 and is dropped, 0.5 to 0.501 gives about 1e-6 and is kept.
    if ((value - mParams.mKillVolumeExtents).LengthSquared() < 1e-8f) return;
    mParams.mKillVolumeExtents = value;
    mbParametersDirty = true;
}
void ParticleAffector::SetKillInside(bool value) { Store(mParams.mbKillInside, value, mbParametersDirty); }
void ParticleAffector::SetAttractorMaxDistance(float value) {
    Store(mParams.mAttractorMaxDistance, value, mbParametersDirty);
}
void ParticleAffector::SetColliderBounce(float value) { Store(mParams.mColliderBounce, value, mbParametersDirty); }
