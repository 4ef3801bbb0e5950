/*
 * Routes the values of an animation to an agent's mover, skeleton, mesh or property keys, and
 * writes the blended keys during Update. Applying an animation makes or extends one record per
 * animated key, whose mixer collects the values of its controllers. Update mixes each record over
 * the key's current value and writes the result when it differs or the mixer was changed. A
 * controller's stopped callback takes its values out again, and a record left without values is
 * destroyed. Key writes and style calls may delete the manager, so those paths watch an alive flag
 * on the stack.
 */
#include "GameEngine/animation/AnimationManager.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Mover.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kChannel = "Animation";
using StoppedMethod = MethodOptimizedImpl<AnimationManager, PlaybackController*&>;

// The manager UpdateAll visits next: a manager deleted by a key callback moves it on.
AnimationManager* sNextToUpdate = nullptr;

const AnimationManager::MeshRoute* sMeshRoute = nullptr;

// The answer starts as false, so an operation that writes none counts as a difference and the key
// gets written.
bool Equal(const void* a, const void* b, MetaClassDescription* type) {
    MetaEqualsData data{false, b};
    MetaPerformOperation(const_cast<void*>(a), type, nullptr, MetaOperation_Equals, &data);
    return data.mbResult;
}

// Plain values (the intrinsic types) have no lifetime table: their bytes are the value.
void* CopyValue(MetaClassDescription* type, void* destination, const void* source) {
    if (!type->mpLifetime) return std::memcpy(destination, source, type->mSize);
    return type->CopyConstruct(destination, source);
}

// The counterpart of CopyValue: a value copied as bytes has no destructor to run.
void DestroyCopy(MetaClassDescription* type, void* object) {
    if (type->mpLifetime) type->Destroy(object);
}

// The key's record in the set's own map, looked up again only when the set's layout changed.
PropertySet::KeyInfo* OwnKey(PropertySet* set, const Symbol& key, AnimatedKeyCache& cache) {
    // A failed search is kept too: while the stamp holds, a null mpKey means the set does not hold
    // the key itself, and no second search is made.
    const uint64_t stamp = set->GetLayoutStamp();
    if (stamp != cache.mStamp) {
        cache.mpKey = set->FindKeyInfo(key, PropertySet::eSearchOwnKeys);
        cache.mStamp = stamp;
    }
    return cache.mpKey;
}

// The type the mixer's blend is made in for a key of that type, with the operations the write takes from
// it; false when the key cannot take the mixer's values (its type changed since it was animated) or the
// type makes no computed values. Kept in the record while the key's type stays.
bool ResolveKeyType(AnimatedPropertyValue& record, MetaClassDescription* keyType) {
    // Only a success is stored, so a key refused below is tried again on the next update and
    // starts to animate once its type fits.
    if (keyType == record.mpKeyType) return true;
    // A script enum key is mixed in its own type whatever type the mixer reports; other keys must
    // match the mixer's type exactly.
    MetaClassDescription* type = keyType->HasFlags(MetaFlag_ScriptEnum) ? keyType : record.mpMixer->GetValueType();
    // 1024 is the size of the stack buffers in ApplyPropertyValues that hold the copied value, so
    // the limit and the buffers must change together.
    if (type != keyType || type->mSize > 1024) return false;
    const MetaOperationFn create = type->GetOperation(MetaOperation_NewComputedValue);
    if (!create) return false;
    record.mpKeyType = keyType;
    record.mNewComputedValue = create;
    // An installed operation stays (the first one installed wins); without one the default may be swapped.
    record.mEquals = type->GetOperation(MetaOperation_Equals);
    return true;
}

// A logged write happens inside a frame that names the agent and the controllers whose share made the value,
// highest priority first, until the shares named cover the whole value.
constexpr int32_t kWriteEventSeverity = 10;

void BeginWriteEventFrame(const Agent& agent, AnimationMixerBase& mixer) {
    // The event log (online, above animation) records through the recorder it installs; the key names and
    // the plain add are its own "Agent" and "Controller" values.
    static const Symbol kAgentKey("Agent");
    static const Symbol kControllerKey("Controller");
    EventRecorder& recorder = EventRecorder::Get();
    // The frame is still open on return. The caller ends it after the write, so what the write
    // records falls inside it.
    recorder.BeginFrame(__FILE__, __LINE__);
    recorder.AddEventValue(kAgentKey, agent.mNameSymbol, kWriteEventSeverity, 0);
    float remaining = 1.0f;
    for (AnimationMixerValueInfo* entry = AnimationMixerBase::AttachedFrom(mixer.mActiveValues.GetHead());
         entry && remaining > 0.0001f;
         entry = AnimationMixerBase::AttachedFrom(AnimationMixerBase::ValueList::Next(entry))) {
        PlaybackController* controller = entry->mpController.Get();
        if (!controller) continue;
        const float share = controller->GetActiveContribution() * (entry->mpWeights ? *entry->mpWeights : 1.0f);
        if (share <= 0.0f) continue;
        recorder.AddEventValue(kControllerKey, controller->mName, kWriteEventSeverity, 0);
        // With shares of 0.7, 0.5 and 0.2 in list order, remaining goes from 1.0 to 0.3 to -0.2:
        // the first two controllers are named and the third is not.
        remaining -= share;
    }
}

} // namespace

// Keeps the pointer, not a copy, so the route must stay alive while it is installed; null switches
// the mesh route off.
void AnimationManager::SetMeshRoute(const MeshRoute* route) { sMeshRoute = route; }

const AnimationManager::MeshRoute* AnimationManager::GetMeshRoute() { return sMeshRoute; }

// A function-local static is built on first use, so a manager constructed during static
// initialisation still finds a list.
LinkedList<AnimationManager, 0>& AnimationManager::List() {
    static LinkedList<AnimationManager, 0> list;
    return list;
}

AnimationManager::AnimationManager() {
    List().PushBack(this);
    mbOnList = true;
}

// The list node starts fresh and mbOnList stays false, so the destructor does not try to unlink a
// copy. The records are left out because each one owns its mixer and setter, which two managers
// could not both delete.
AnimationManager::AnimationManager(const AnimationManager& other)
    : ListNode<AnimationManager, 0>(), mpAgent(other.mpAgent), mNames(other.mNames),
      mpControllers(other.mpControllers), mbLogsEvents(other.mbLogsEvents) {}

AnimationManager::~AnimationManager() {
    // Tells the innermost running Update or ApplyStyleValues that its manager is gone; each of
    // them passes the news on to the flag it had replaced.
    if (mpAliveFlag) *mpAliveFlag = false;
    // Must come before Remove, since Next needs this node's links.
    if (sNextToUpdate == this) sNextToUpdate = List().Next(this);
    if (mbOnList) List().Remove(this);
    mbOnList = false;
    mbDestroying = true;
    // Runs while the records still exist, because each stop comes back through
    // OnControllerStopped, which walks both maps. mbDestroying is already set, so those calls
    // leave the agent's transient keys alone.
    StopAll();
    for (auto& [crc, value] : mRuntimeValues) DestroyValue(value);
    for (auto& [crc, value] : mTransientValues) DestroyValue(value);
    mRuntimeValues.clear();
    mTransientValues.clear();
}

// The record owns its mixer and setter. During a write the setter is taken out of the record, so
// destroying the record from a key callback does not delete the function that is still running.
void AnimationManager::DestroyValue(AnimatedPropertyValue* value) {
    if (!value) return;
    delete value->mpMixer;
    DeleteCallbackEntry(value->mpSetter);
    delete value;
}

// Answers null for a null owner, for a missing manager when create is false, and when making or
// hanging one fails. Nothing here sets mpAgent; until somebody does, Update returns at once.
AnimationManager* AnimationManager::GetForAgent(ObjOwner* owner, const Symbol& name, bool create) {
    if (!owner) return nullptr;
    if (auto* manager = owner->FindObjData<AnimationManager>(name)) return manager;
    if (!create) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<AnimationManager>();
    auto* manager = static_cast<AnimationManager*>(type->New());
    if (!manager) return nullptr;
    // A manager the owner did not take has no other holder, so it is deleted here, which also
    // takes it off the global list.
    if (!owner->AddObjData(name, manager)) {
        type->Delete(manager);
        return nullptr;
    }
    return manager;
}

void AnimationManager::ApplyAnimation(const Ptr<PlaybackController>& controller, Animation* animation,
                                      uint32_t routes) {
    if (!controller || !animation) return;
    // The style module takes its values first (it may add the keys they animate); its key callbacks may end
    // the agent and this manager.
    if (!ApplyStyleValues(controller, animation)) return;
    Agent* agent = mpAgent.Get();
    // A controller that already has a scene keeps it; one without takes the agent's.
    if (agent && !controller->GetScene()) controller->SetScene(agent->GetScene());
    Node* node = agent ? agent->GetNode() : nullptr;
    Mover* mover = nullptr;
    if ((routes & eRouteMover) && node) {
        mover = node->FindObjData<Mover>(Symbol());
        if (!mover) {
            MetaClassDescription* type = TypeDescriptionOf<Mover>();
            mover = static_cast<Mover*>(type->New());
            if (mover && !node->AddObjData(Symbol(), mover)) {
                type->Delete(mover);
                mover = nullptr;
            }
        }
        if (mover) {
            mover->SetAgent(agent);
            mover->TrackController(controller.Get());
        }
    }
    SkeletonInstance* skeleton = (routes & eRouteSkeleton) && node ? node->FindObjData<SkeletonInstance>(Symbol()) : nullptr;
    // Routes without a target are cleared once here, so the loop below can use mover, skeleton and
    // agent without testing them for null.
    if (!sMeshRoute || !agent) routes &= ~eRouteMesh;
    if (!skeleton) routes &= ~eRouteSkeleton;
    if (!mover) routes &= ~eRouteMover;
    if (!agent) routes &= ~eRouteProperties;

    // The set's pointer keeps the controller alive until OnControllerStopped or StopAll erases it;
    // a controller that plays a second animation here is already in the set and is not added
    // twice.
    mpControllers.insert(controller);
    if (HandleObjectInfo* record = animation->GetHandleObjectInfo()) controller->AddLockedResource(record);

    // A value goes to the target of its kind if that route is open; kinds that match none of the
    // tests are skipped.
    for (int32_t i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].Get();
        if (!value) continue;
        const int32_t kind = static_cast<uint8_t>(value->GetValueKind());
        if (kind == kValueKindMover && (routes & eRouteMover)) mover->AddValue(controller.Get(), value);
        if (kind == kValueKindProperty && (routes & eRouteProperties)) ApplyPropertyValue(controller.Get(), value);
        if ((kind == 3 || kind == 8 || kind == 9) && (routes & eRouteSkeleton))
            skeleton->AddAnimatedValue(controller.Get(), value);
        if (IsMeshValueKind(kind) && (routes & eRouteMesh)) sMeshRoute->mpApply(agent, controller.Get(), value);
    }
    // One stopped callback per controller and manager, however many animations it plays here.
    controller->mStoppedCallbacks.Remove(StoppedMethod(this, &AnimationManager::OnControllerStopped));
    controller->mStoppedCallbacks.Add(NewMethod(this, &AnimationManager::OnControllerStopped));
}

// Offers the routed values to the style module and answers whether the caller may go on. With no
// style route or no agent there is nothing to offer, and the answer is true.
bool AnimationManager::ApplyStyleValues(const Ptr<PlaybackController>& controller, Animation* animation) {
    if (!sStyleRoute.mAttach || !mpAgent) return true;
    // Copied out, because the agent may be gone after a callback and is then searched for by this
    // name.
    const Symbol agentName = mpAgent->mNameSymbol;
    bool alive = true;
    bool* outer = mpAliveFlag;
    // The flag lives on this stack frame, so it can still be read after the manager has been
    // deleted. The previous flag is kept in outer, since this call may run inside an Update of the
    // same manager.
    mpAliveFlag = &alive;
    for (int32_t i = 0; alive && i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].Get();
        if (!value || !value->HasFlags(AnimationValueInterfaceBase::eValueRouted)) continue;
        // Looked up anew for each value: the previous attach may have ended the agent, or left
        // another one under the same name.
        Agent* agent = Agent::FindAgent(agentName);
        if (!agent || agent != mpAgent.Get() || !agent->GetNode()) break;
        sStyleRoute.mAttach(agent->GetNode(), controller, value);
    }
    // Once the flag is false no member may be touched, so only the outer flag on the stack is
    // written.
    if (alive) mpAliveFlag = outer;
    else if (outer) *outer = false;
    // alive is tested first, because mpAgent belongs to an object that may no longer exist.
    return alive && mpAgent && Agent::FindAgent(agentName) == mpAgent.Get();
}

// Needs a live agent; ApplyAnimation makes sure of it by clearing eRouteProperties when there is
// none. A key found in neither the agent's nor the runtime set is passed over without a message.
void AnimationManager::ApplyPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    Agent* agent = mpAgent.Get();
    const Symbol& key = value->mName;
    PropertySet* agentProps = agent->GetAgentProps();
    PropertySet* runtime = agent->GetRuntimeProps();
    const bool known = (agentProps && agentProps->ExistKey(key, true)) || (runtime && runtime->ExistKey(key, true));
    if (!known) return;
    if (spMovieKeyRoute) spMovieKeyRoute(agent, controller, key);
    const bool transient = value->HasFlags(AnimationValueInterfaceBase::eValueBehaviour2);
    PropertySet* target = transient ? &agent->mAgentTransientProps : runtime;
    if (!target) return;
    target->MakeKeysLocal(key);
    ValueMap& values = transient ? mTransientValues : mRuntimeValues;
    // operator[] inserts a null record for a new key, which is either filled below or erased again
    // on failure. The map must not keep a null, because the walks over it use each record
    // unchecked.
    AnimatedPropertyValue*& record = values[key.GetCRC()];
    if (!record) {
        AnimationMixerBase* mixer = NewAnimationMixer(value->GetValueType());
        FunctionBase* setter = mixer ? PropertySet::CreateKeyFunction(target, key) : nullptr;
        auto* made = setter ? new (std::nothrow) AnimatedPropertyValue : nullptr;
        // Mixer, setter and record are made in that order, each only if the one before succeeded,
        // so a null record covers all three failures and whatever was made is released here.
        if (!made) {
            delete mixer;
            DeleteCallbackEntry(setter);
            values.erase(key.GetCRC());
            ConsoleMessage(1, kChannel, "The key %s cannot be animated", key.ToNameText());
            return;
        }
        mixer->mName = key;
        made->mKey = key;
        made->mpMixer = mixer;
        made->mpSetter = setter;
        made->mpDestination = target;
        record = made;
    }
    record->mpMixer->AddValue(controller, value, Handle<TransitionMap>(), AnimationDefaultWeights(), 1);
    // Also set for an existing record: a new value can change the blend without changing the
    // result, and the key is then still written once.
    record->mpMixer->mFlags |= eMixerChanged;
}

// Searches the whole set; if several controllers share the name, the first in the set's order is
// returned.
Ptr<PlaybackController> AnimationManager::FindController(const Symbol& name) const {
    for (const Ptr<PlaybackController>& controller : mpControllers)
        if (controller && controller->mName == name) return controller;
    return Ptr<PlaybackController>();
}

void AnimationManager::OnControllerStopped(PlaybackController*& stopped) {
    PlaybackController* controller = stopped;
    if (!controller) return;
    // Held until the end: the set's pointer may be the last.
    Ptr<PlaybackController> hold(controller);
    // StopAll compares the set's size before and after a stop, so this erase is how it learns that
    // the stop arrived.
    mpControllers.erase(hold);
    if (SkeletonInstance* skeleton = FindSkeletonInstance(mpAgent.Get())) skeleton->RemoveControllerValues(controller);
    if (sMeshRoute && mpAgent.Get()) sMeshRoute->mpStop(mpAgent.Get(), controller);
    RemoveControllerValues(mRuntimeValues, controller, false);
    RemoveControllerValues(mTransientValues, controller, true);
    controller->mStoppedCallbacks.Remove(StoppedMethod(this, &AnimationManager::OnControllerStopped));
    // Last: the style module's key callbacks may end the agent and this manager.
    if (sStyleRoute.mDetach && mpAgent && mpAgent->GetNode()) sStyleRoute.mDetach(mpAgent->GetNode(), controller);
}

// An entry in either the passive or the active list keeps a record. For example, a key animated by
// two controllers survives the first one's stop and goes with the second's.
void AnimationManager::RemoveControllerValues(ValueMap& values, PlaybackController* controller, bool transient) {
    for (auto it = values.begin(); it != values.end();) {
        AnimatedPropertyValue* record = it->second;
        record->mpMixer->RemoveValue(controller);
        if (!record->mpMixer->mPassiveValues.IsEmpty() || !record->mpMixer->mActiveValues.IsEmpty()) {
            ++it;
            continue;
        }
        // The record leaves the map before its key is removed, so a lookup in the map from then on
        // does not find it. It is destroyed last, because RemoveKey still reads its mKey.
        it = values.erase(it);
        if (transient && !mbDestroying)
            if (Agent* agent = mpAgent.Get()) agent->mAgentTransientProps.RemoveKey(record->mKey);
        DestroyValue(record);
    }
}

void AnimationManager::StopAll() {
    int32_t stuckPasses = 0;
    while (!mpControllers.empty()) {
        // The size before the stop and the count afterwards tell whether OnControllerStopped ran
        // for this controller. The local pointer keeps the controller alive through Stop and Kill.
        const size_t before = mpControllers.size();
        Ptr<PlaybackController> controller = *mpControllers.begin();
        controller->Stop();
        controller->Kill();
        if (mpControllers.size() == before && mpControllers.count(controller)) {
            // A controller whose stop does not reach this manager: unhook it by hand.
            controller->mStoppedCallbacks.Remove(StoppedMethod(this, &AnimationManager::OnControllerStopped));
            // Without this erase the next pass would take the same controller from the front of
            // the set again.
            mpControllers.erase(controller);
            if (++stuckPasses > 10) {
                ConsoleMessage(1, kChannel, "Animation manager: controllers will not stop; %d left",
                               int32_t(mpControllers.size()));
                break;
            }
        }
    }
}

// Does nothing without an agent. Skeleton and mesh go first and the property keys last, since key
// callbacks may delete this manager and nothing after them could then use it.
void AnimationManager::Update(uint32_t routes) {
    Agent* agent = mpAgent.Get();
    if (!agent) return;
    // A hidden agent's bones wait until it shows again.
    if ((routes & eRouteSkeleton) && !agent->IsHidden())
        if (SkeletonInstance* skeleton = FindSkeletonInstance(agent)) skeleton->UpdateAsBefore();
    if ((routes & eRouteMesh) && sMeshRoute) sMeshRoute->mpEvaluate(agent);
    if (!(routes & eRouteProperties)) return;
    bool alive = true;
    bool* outer = mpAliveFlag;
    mpAliveFlag = &alive;
    ApplyPropertyValues(false);
    // The transient pass needs this manager, which a callback of the first pass may have deleted.
    if (alive) ApplyPropertyValues(true);
    if (alive) mpAliveFlag = outer;
    else if (outer) *outer = false;
}

// Mixes and writes the records of one map. Type and starting value are read from the runtime set
// in both passes; the transient pass compares with the agent's transient set instead. It must be
// called with mpAliveFlag set, as Update does.
void AnimationManager::ApplyPropertyValues(bool transient) {
    // Copied to a local, because the member itself is gone once the manager is deleted.
    const bool* alive = mpAliveFlag;
    ValueMap& values = transient ? mTransientValues : mRuntimeValues;
    uint64_t after = 0;
    bool first = true;
    while (*alive) {
        // The walk goes by key, not by iterator, since a write may erase records. With keys 5, 9
        // and 20, if writing 9 erases both 9 and 20, upper_bound(9) answers the end. The first
        // step uses begin because upper_bound(0) would miss a key of 0.
        auto it = first ? values.begin() : values.upper_bound(after);
        if (it == values.end()) return;
        first = false;
        after = it->first;
        AnimatedPropertyValue* record = it->second;
        Agent* agent = mpAgent.Get();
        PropertySet* runtime = agent ? agent->GetRuntimeProps() : nullptr;
        if (!runtime) return;
        // A key the runtime set holds itself answers its type and value from its record; one it inherits (or
        // lacks) is looked up through the chains.
        MetaClassDescription* keyType;
        const void* current;
        if (PropertySet::KeyInfo* own = OwnKey(runtime, record->mKey, record->mReadKey)) {
            keyType = own->GetType();
            current = own->GetValue();
        } else {
            keyType = runtime->GetKeyType(record->mKey);
            current = runtime->GetBlindKeyValue(record->mKey, true);
        }
        // A key the runtime set cannot answer is skipped for this update; its record stays and is
        // tried again next time.
        if (!keyType || !current) continue;
        if (!ResolveKeyType(*record, keyType)) continue;
        AnimationMixerBase* mixer = record->mpMixer;
        MetaClassDescription* type = keyType;

        alignas(16) unsigned char resultBytes[1024];
        alignas(16) unsigned char computedBytes[1024];
        // Starts as a copy of the current value, so a partial contribution blends over it and a
        // contribution of 0 leaves it as it was.
        void* result = CopyValue(type, resultBytes, current);
        if (!result) continue;
        NewComputedValueParams params;
        // Set before the call, since the operation reads these parameters and answers through
        // mpResult, in the buffer offered or elsewhere.
        params.mpInitialValue = current;
        params.mpBuffer = computedBytes;
        params.mBufferSize = sizeof(computedBytes);
        record->mNewComputedValue(nullptr, type, nullptr, &params);
        ComputedValueBase* computed = params.mpResult;
        if (!computed) {
            DestroyCopy(type, result);
            continue;
        }
        mixer->ComputeValue(computed->GetComputedValue(), nullptr, 0.0f, AnimationDefaultWeights());
        const float contribution = computed->GetContribution();
        if (contribution >= 1.0f) {
            // CopyValue constructs in raw memory, so the first copy has to be ended before the
            // buffer is used again.
            DestroyCopy(type, result);
            CopyValue(type, resultBytes, computed->GetValue());
        } else if (contribution > 0.0f) {
            computed->BlendInto(result, contribution);
        }
        // An object built in the stack buffer is only destructed; one at any other address came
        // from the heap and is deleted.
        if (static_cast<void*>(computed) == static_cast<void*>(computedBytes)) computed->~ComputedValueBase();
        else delete computed;

        PropertySet* held = transient ? &agent->mAgentTransientProps : runtime;
        PropertySet::KeyInfo* heldKey = OwnKey(held, record->mKey, record->mHeldKey);
        const void* heldValue = heldKey ? heldKey->GetValue() : held->GetBlindKeyValue(record->mKey, true);
        const bool changed = (mixer->mFlags & eMixerChanged) != 0;
        bool same = false;
        // A forced write skips the comparison, and a set that has no value for the key counts as
        // different.
        if (!changed && heldValue) {
            if (record->mEquals) {
                MetaEqualsData data{false, heldValue};
                record->mEquals(result, type, nullptr, &data);
                same = data.mbResult;
            } else {
                same = Equal(result, heldValue, type);
            }
        }
        if (!same) {
            // Cleared before the write, so that a value added by one of its callbacks sets the
            // flag again and forces another write on the next update.
            mixer->mFlags &= ~eMixerChanged;
            // The setter goes out of the record while it runs: its callbacks may destroy the record or this
            // manager, and a write of the record nested in them finds no setter and writes nothing.
            FunctionBase* setter = record->mpSetter;
            record->mpSetter = nullptr;
            // Read once, so that the frame is ended exactly when it was begun, even if a callback
            // changes the switch or deletes this manager.
            const bool logged = mbLogsEvents;
            if (logged) BeginWriteEventFrame(*agent, *mixer);
            if (setter) {
                // What the setter does, without looking the key up: a key its set holds is stored in place.
                PropertySet* destination = record->mpDestination;
                if (PropertySet::KeyInfo* target = OwnKey(destination, record->mKey, record->mWriteKey))
                    target->SetValue(destination, result, type);
                else
                    setter->Call(result, type);
            }
            if (logged) EventRecorder::Get().EndFrame();
            // The record may have been destroyed by the write, so it is searched for by key and
            // compared by address. The test for a null setter tells it from a new record made at
            // the same address, which has a setter of its own. Otherwise the setter has no owner
            // left and is deleted here.
            auto back = *alive ? values.find(after) : values.end();
            if (back != values.end() && back->second == record && !record->mpSetter) record->mpSetter = setter;
            else DeleteCallbackEntry(setter);
        }
        // The copy is in this stack frame, so it is ended even when the manager is gone; the loop
        // test comes next and leaves.
        DestroyCopy(type, result);
    }
}

// The next manager is chosen before the current one runs, and the destructor moves it on when
// needed. With A, B and C listed, if A's update deletes B, the walk goes on with C. A manager made
// meanwhile joins at the tail and is still reached, unless the last one was already running.
void AnimationManager::UpdateAll(uint32_t routes) {
    AnimationManager* saved = sNextToUpdate;
    for (AnimationManager* manager = List().GetHead(); manager; manager = sNextToUpdate) {
        sNextToUpdate = List().Next(manager);
        manager->Update(routes);
    }
    sNextToUpdate = saved;
}

// Describes the agent, the controllers and the log switch only; the key records hold raw pointers
// to mixers and setters and are not described.
void MetaTypeSetUp<AnimationManager>::Describe(MetaTypeBuilder<AnimationManager>& b) {
    b.Member("mpAgent", MetaFieldOffset(&AnimationManager::mpAgent), MetaCountedPtrDescription());
    b.Member("mpControllers", &AnimationManager::mpControllers);
    b.Member("mbLogsEvents", &AnimationManager::mbLogsEvents);
}
