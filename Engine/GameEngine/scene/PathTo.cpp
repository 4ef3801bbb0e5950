/*
 * Keeps an agent's path settings in step with its property set. SetupAgent decides whether an
 * agent qualifies, takes a module from the pool and hangs it on the node; SetAgent then subscribes
 * the setters to five keys and reads the present values once, so later changes arrive through the
 * callbacks. The set that holds those callbacks is remembered, because rebinding and destruction
 * must both unsubscribe from it. The key functions give the binding and the module defaults the
 * same symbols.
 */
#include "GameEngine/scene/PathTo.h"

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <iterator>

namespace {

// One module per walking agent, made and dropped by the thousand when a scene opens and closes: from a pool
// cached per thread rather than the engine heap. The description's New and Delete are the only way in and
// out.
MemoryPool& PathToPool() {
    static PersistentMemoryPool pool(
        MemoryPoolSettings{false, "PathTo", static_cast<int32_t>(sizeof(PathTo)), 256, 256, kPoolCategory}, true);
    return pool.Get();
}

// Only New and Delete differ from the stock lifetime of the type; construction, copying and
// destruction in place are taken over from it. A module made through the description must also be
// deleted through it, so that its block returns to the pool.
constexpr MetaLifetimeTable kPathToLifetime{
    &MetaPoolLifetime<PathTo, PathToPool>::New,
    &MetaPoolLifetime<PathTo, PathToPool>::Delete,
    MetaLifetime<PathTo>::kTable.mConstruct,
    MetaLifetime<PathTo>::kTable.mCopyConstruct,
    MetaLifetime<PathTo>::kTable.mDestroy,
    nullptr,
};

// A key's value into its field, as the field's setter callback takes it: only a value of the field's type.
template <class T>
void TakeValue(PropertySet::KeyInfo* key, T& field) {
    // A missing key, another type or a null value leaves the field as it was: a "Walk Radius" key
    // holding a bool does not touch mRadius.
    if (key && key->GetType() == TypeDescriptionOf<T>())
        if (const void* value = key->GetValue()) field = *static_cast<const T*>(value);
}

} // namespace

void MetaTypeSetUp<PathTo>::Describe(MetaTypeBuilder<PathTo>& b) {
    b.Lifetime(&kPathToLifetime);
    // Only the five settings are described as members; the agent pointer and the bound set are
    // left out.
    b.Member("mEnablePathing", &PathTo::mEnablePathing);
    b.Member("mDistanceTraveled", &PathTo::mDistanceTraveled);
    b.Member("mMaxPathLength", &PathTo::mMaxPathLength);
    b.Member("mRadius", &PathTo::mRadius);
    b.Member("mUseDir", &PathTo::mUseDir);
}

const Symbol& PathTo::EnablePathToKey() {
    static const Symbol key("Enable Path To (script-enforced)");
    return key;
}
const Symbol& PathTo::EnablePathingKey() {
    static const Symbol key("Enable Pathing");
    return key;
}
const Symbol& PathTo::DistanceTraveledKey() {
    static const Symbol key("Distance Traveled");
    return key;
}
const Symbol& PathTo::MaxPathLengthKey() {
    static const Symbol key("Max Path Length");
    return key;
}
const Symbol& PathTo::WalkRadiusKey() {
    static const Symbol key("Walk Radius");
    return key;
}
const Symbol& PathTo::UseDirectionKey() {
    static const Symbol key("Use Direction");
    return key;
}

// mpBoundProps keeps its null initializer here, so destroying a copy does not remove the callbacks
// of the module it was copied from.
PathTo::PathTo(const PathTo& other)
    : mpAgent(other.mpAgent), mEnablePathing(other.mEnablePathing), mDistanceTraveled(other.mDistanceTraveled),
      mMaxPathLength(other.mMaxPathLength), mRadius(other.mRadius), mUseDir(other.mUseDir) {}

PathTo::~PathTo() { Unbind(); }

// Callbacks are removed by their target object, this module. Clearing the pointer makes a second
// call do nothing.
void PathTo::Unbind() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
}

// May be called again to rebind: the old set is released first. With a null agent, or one without
// properties, the module ends up unbound and its fields keep their last values.
void PathTo::SetAgent(Agent* agent) {
    Unbind();
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(EnablePathingKey(), NewMethod(this, &PathTo::SetEnablePathing));
    props->AddKeyCallback(DistanceTraveledKey(), NewMethod(this, &PathTo::SetDistanceTraveled));
    props->AddKeyCallback(MaxPathLengthKey(), NewMethod(this, &PathTo::SetMaxPathLength));
    props->AddKeyCallback(WalkRadiusKey(), NewMethod(this, &PathTo::SetRadius));
    props->AddKeyCallback(UseDirectionKey(), NewMethod(this, &PathTo::SetUseDir));
    // The current values, as the callbacks would be handed them, found in one walk up the agent's parents
    // (thousands of agents bind when a scene opens): the module set at the line's end holds all five.
    static const Symbol kKeys[] = {EnablePathingKey(), DistanceTraveledKey(), MaxPathLengthKey(), WalkRadiusKey(),
                                   UseDirectionKey()};
    // Results are matched to fields by position, so kKeys and the TakeValue calls must keep the
    // same order: found[3] answers WalkRadiusKey and goes to mRadius.
    PropertySet::KeyInfo* found[std::size(kKeys)];
    props->FindKeysForCallbacks(kKeys, found, int32_t(std::size(kKeys)));
    TakeValue(found[0], mEnablePathing);
    TakeValue(found[1], mDistanceTraveled);
    TakeValue(found[2], mMaxPathLength);
    TakeValue(found[3], mRadius);
    TakeValue(found[4], mUseDir);
}

void PathTo::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    Node* node = agent ? agent->GetNode() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    // An agent without a node, without properties or without the module set among its parents gets
    // no module, and nothing has been allocated yet.
    if (!node || !props || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return;
    MetaClassDescription* type = TypeDescriptionOf<PathTo>();
    PathTo* module = static_cast<PathTo*>(type->New());
    if (!module) return;
    // Until the node accepts the module, this function still owns it and has to give it back
    // itself.
    if (!node->AddObjData(module, type, Symbol())) {
        type->Delete(module);
        return;
    }
    // Binding comes last, so a module the node refused never registers callbacks.
    module->SetAgent(agent);
}

PathTo* PathTo::Find(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<PathTo>(Symbol()) : nullptr;
}

void PathTo::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<bool>(EnablePathToKey(), true, true);
    set.SetKeyValue<bool>(EnablePathingKey(), true, true);
    set.SetKeyValue<float>(DistanceTraveledKey(), 0.0f, true);
    set.SetKeyValue<float>(MaxPathLengthKey(), 1000.0f, true);
    set.SetKeyValue<float>(WalkRadiusKey(), 0.5f, true);
    set.SetKeyValue<Vector3>(UseDirectionKey(), Vector3(0.0f, 0.0f, 1.0f), true);
}

// The defaults are gathered in a local set, which is handed over with the location and the module
// set's name; the caller gets that call's result.
bool PathTo::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, AgentModules::GetModuleSetName(AgentModules::ePathToModule), set);
}
