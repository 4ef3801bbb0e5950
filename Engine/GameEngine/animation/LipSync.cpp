/*
 * Plays speech mouth shapes as overlapping, weighted animations driven by property keys. SetAgent
 * hooks the agent's properties, whose callbacks lead to SetTable, which picks or builds the
 * current TableEntry, and to OnPhonemeKey, which starts a phoneme on it. Update then moves each
 * started phoneme along Bell and returns finished ones to the entry's idle pool. mTables owns the
 * entries while mpCurrent only points into it, so a replaced table can finish its phonemes before
 * Update drops it. A table must be current before a key can sound.
 */
#include "GameEngine/animation/LipSync.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/SkeletonPoseCompoundValue.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <set>

// Without a controller the priority is dropped, not remembered for a later one.
void LipSync::PhonemeChannel::SetPriority(int32_t priority) {
    if (mpController) mpController->SetPriority(priority);
}

void LipSync::PhonemeChannel::SetContribution(float contribution) {
    for (float& value : mBlendState) value = 0.0f;
    mContribution = contribution;
    if (mpController) mpController->SetContribution(contribution);
}

// A finished controller is only released; Kill is for one that still runs. The pointer ends null
// either way, so a second call does nothing.
void LipSync::PhonemeChannel::ReleaseController() {
    if (mpController && !mpController->IsDone()) mpController->Kill();
    mpController = nullptr;
}

// Works on the masters, not on the phonemes under them: bells keep advancing while disabled, so
// enabling again in mid-phoneme picks up at the bell's current height. CreateTableEntry applies
// the same 1 or 0 to masters made later. Channels get the value straight on their controllers, and
// their mContribution stays as it was.
void LipSync::SetEnabled(bool enabled) {
    if (enabled == mbEnabled) return;
    mbEnabled = enabled;
    for (auto& [phoneme, channel] : mChannels)
        if (channel.mpController) channel.mpController->SetContribution(enabled ? 1.0f : 0.0f);
    for (auto& [name, entry] : mTables)
        if (entry->mpMaster) entry->mpMaster->SetContribution(enabled ? 1.0f : 0.0f);
}

namespace {

void KillUnlessDone(Ptr<PlaybackController>& controller) {
    if (controller && !controller->IsDone()) controller->Kill();
    controller = nullptr;
}

struct LipSyncKeys {
    Symbol mPhoneme{"Phoneme"};
    Symbol mOverride{"Phoneme Override"};
    Symbol mTable{"Phoneme Table"};
    Symbol mEnable{"Phoneme Enable"};
    Symbol mMumble{"Mumble Mouth Animation"};
    Symbol mBase{"Phoneme Base Animation"};
};

// The symbols are built once, on the first call, and shared by every module.
const LipSyncKeys& Keys() {
    static const LipSyncKeys keys;
    return keys;
}

constexpr int8_t kBoneKind = 3;
constexpr int8_t kPoseKind = 8;

// The merged animation's mixer for values like this one, made (without the run-time flag) when missing.
AnimationMixerBase* MergedMixerFor(Animation& merged, const AnimationValueInterfaceBase& value) {
    const int8_t kind = value.GetValueKind();
    // Name, value type and kind must all match. Mouth shapes that animate the same value therefore
    // meet in one mixer, where their controllers' contributions are blended.
    if (AnimationValueInterfaceBase* found = merged.FindAnimatedValue(value.mName, value.GetValueType(), &kind))
        return found->AsMixer();
    AnimationMixerBase* mixer = NewAnimationMixer(value.GetValueType());
    if (!mixer) return nullptr;
    mixer->mName = value.mName;
    mixer->mFlags = value.mFlags & ~AnimationValueInterfaceBase::eValueRuntimeCreated;
    // Until the merged animation accepts the mixer it belongs to this function, so a refusal
    // deletes it here. Callers must expect null.
    if (!merged.AddValue(mixer)) {
        delete mixer;
        return nullptr;
    }
    return mixer;
}

// Every value of a mouth shape joins the merged animation under the phoneme's controller; bone tracks join as
// one compound pose.
void RouteIntoMerged(Animation& merged, Animation& shape, PlaybackController* controller) {
    SkeletonPoseCompoundValue* pose = nullptr;
    for (int32_t i = 0; i < shape.mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = shape.mValues[i].Get();
        if (!value) continue;
        if (value->GetValueKind() == kBoneKind) {
            // The pose is made at the first bone track, so a shape without bones adds no pose to
            // the merged animation.
            if (!pose && (pose = new SkeletonPoseCompoundValue())) {
                pose->mName = Symbol("SkeletonPose");
                pose->mFlags |= AnimationValueInterfaceBase::eValueRuntimeCreated;
                pose->SetValueKind(kPoseKind);
            }
            if (pose) pose->AddEntry(value, 1.0f);
            continue;
        }
        if (AnimationMixerBase* mixer = MergedMixerFor(merged, *value))
            mixer->AddValue(controller, value, Handle<TransitionMap>(), nullptr, 0);
    }
    if (!pose) return;
    AnimationMixerBase* mixer = MergedMixerFor(merged, *pose);
    if (mixer) mixer->AddValue(controller, pose, Handle<TransitionMap>(), nullptr, 0);
    // A compound the mixer did not take is still ours.
    if (!mixer || !mixer->FindValueInfo(controller, false)) delete pose;
}

// Inlined into the per-frame pass, which runs it for every playing phoneme.
inline float Bell(float t, float a, float h, float o, float c) {
    auto unit = [](float u) { return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u); };
    if (a > 0.0f && t < a) {
        const float u = unit(t / a);
        return 0.5f * c * u + 1.5f * c * u * u - c * u * u * u;
    }
    if (h > 0.0f && t < a + h) {
        const float u = unit((t - a) / h);
        return c + 0.5f * c * u - 0.5f * c * u * u;
    }
    // With no fall the value drops to 0 as soon as rise and hold are over. With a fall, unit holds
    // u at 1 for later times, which also gives 0.
    if (o > 0.0f) {
        const float u = unit((t - a - h) / o);
        return c - 0.5f * c * u - 1.5f * c * u * u + c * u * u * u;
    }
    return 0.0f;
}

} // namespace

// A phoneme sits in either mActive or mIdle, so both are walked to reach every controller, pooled
// ones included.
LipSync::TableEntry::~TableEntry() {
    if (mpMaster) mpMaster->Kill();
    mpMaster = nullptr;
    for (auto& phoneme : mActive) KillUnlessDone(phoneme->mpController);
    for (auto& [name, phoneme] : mIdle) KillUnlessDone(phoneme->mpController);
}

// The new phoneme goes into mIdle, which owns it; the returned pointer is only a view. Parent and
// priority are read from mpMaster, so the master has to be set up before the first call.
LipSync::ActivePhoneme* LipSync::TableEntry::CreatePhoneme(const Symbol& phoneme, Agent* agent) {
    const PhonemeTable* table = mhTable.GetObject() ? static_cast<const PhonemeTable*>(mhTable.GetObject()) : nullptr;
    if (!table) return nullptr;
    const Symbol shape = table->GetAnimationName(phoneme);
    if (shape.IsEmpty()) return nullptr;
    auto* controller = new PlaybackController();
    if (!controller) return nullptr;
    // Holds a reference from here on, so the early return below releases the controller.
    Ptr<PlaybackController> held(controller);
    controller->SetName(shape);
    controller->SetParent(mpMaster.Get());
    controller->mFlags |= PlaybackController::eFlagLooping;
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetAnimationLength(phoneme));
    controller->SetPriority(mpMaster ? mpMaster->mPriority : kMasterPriority);
    Animation* shapeAnimation = table->PlayPhoneme(phoneme, agent, controller);
    if (!shapeAnimation) return nullptr;
    RouteIntoMerged(mMerged, *shapeAnimation, controller);
    auto made = std::make_unique<ActivePhoneme>();
    made->mpController = held;
    made->mPhoneme = phoneme;
    ActivePhoneme* raw = made.get();
    mIdle.emplace(phoneme, std::move(made));
    return raw;
}

// A phoneme leaves the pool while it plays. If the same phoneme is keyed again before the first
// has ended, the pool may have none left and a second controller is made; both are pooled
// afterwards, so the pool grows to the largest overlap seen.
LipSync::ActivePhoneme* LipSync::TableEntry::StartPhoneme(const Symbol& phoneme, Agent* agent) {
    auto idle = mIdle.find(phoneme);
    if (idle == mIdle.end()) {
        if (!CreatePhoneme(phoneme, agent)) return nullptr;
        idle = mIdle.find(phoneme);
    }
    std::unique_ptr<ActivePhoneme> started = std::move(idle->second);
    mIdle.erase(idle);
    // Playing starts at contribution 0; the shape becomes visible once UpdateActive applies the
    // bell, which OnPhonemeKey fills in after this returns.
    started->mpController->Play();
    mActive.push_front(std::move(started));
    return mActive.front().get();
}

// The bell is sampled at the time before the step. With rise, hold and fall of 0.1 each and dt =
// 0.2, the first pass applies Bell(0) = 0 and moves to 0.2; the second applies Bell(0.2), reaches
// 0.4, beyond the total of 0.3, and retires the phoneme at once, silencing it. A key whose times
// are all 0 retires on its first pass without sounding.
void LipSync::TableEntry::UpdateActive(float dt) {
    for (auto it = mActive.begin(); it != mActive.end();) {
        ActivePhoneme& p = **it;
        const float total = p.mFadeIn + p.mHold + p.mFadeOut;
        const float t = p.mTime;
        // Retiring is rare: a playing phoneme takes the straight path.
        if (t < total) [[likely]] {
            // The time moves before the controller hears of it: nothing the controller calls reads it.
            const float next = t + dt;
            p.mTime = next;
            p.mpController->SetContribution(Bell(t, p.mFadeIn, p.mHold, p.mFadeOut, p.mTarget));
            if (next < total) [[likely]] {
                ++it;
                continue;
            }
        }
        it = Retire(it);
    }
}

LipSync::TableEntry::ActiveList::iterator LipSync::TableEntry::Retire(ActiveList::iterator it) {
    // Ownership is taken out of the list first; erasing the node while it still held the phoneme
    // would destroy it.
    std::unique_ptr<ActivePhoneme> retired = std::move(*it);
    it = mActive.erase(it);
    retired->mpController->Stop();
    // Clears the bell so that a reused phoneme carries nothing over from its last key.
    retired->mTime = retired->mFadeIn = retired->mHold = retired->mFadeOut = retired->mTarget = 0.0f;
    retired->mpController->SetContribution(0.0f);
    retired->mpController->SetPriority(kMasterPriority);
    const Symbol name = retired->mPhoneme;
    mIdle.emplace(name, std::move(retired));
    return it;
}

LipSync::~LipSync() {
    // mpCurrent points into an entry owned by mTables, so it is cleared before the entries go.
    mpCurrent = nullptr;
    mTables.clear();
    DetachFromAgent();
    PlaybackController::UpdateAllNoTime();
}

// mpAgent is set before the callbacks run, because SetTable needs it to apply the merged
// animation. The final call delivers the values already present, so a table set earlier on the
// agent becomes current here without a further change.
void LipSync::SetAgent(Agent* agent) {
    DetachFromAgent();
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    const LipSyncKeys& k = Keys();
    props->AddKeyCallback(k.mPhoneme, NewMethod(this, &LipSync::OnKeyValue));
    props->AddKeyCallback(k.mOverride, NewMethod(this, &LipSync::OnKeyValue));
    props->AddKeyCallback(k.mTable, NewMethod(this, &LipSync::OnTableValue));
    props->AddKeyCallback(k.mEnable, NewMethod(this, &LipSync::OnPhonemeEnable));
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

Agent* LipSync::GetAgent() const { return mpAgent.Get(); }

void LipSync::DetachFromAgent() {
    // The agent is held weakly and may already be gone; then there are no properties to leave and
    // only the pointer is cleared.
    if (Agent* agent = mpAgent.Get())
        if (PropertySet* props = agent->GetAgentProps()) props->RemoveAllKeyCallbacks(this);
    mpAgent = nullptr;
}

LipSync* LipSync::Find(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<LipSync>(Symbol()) : nullptr;
}

// Calling this again for the same agent returns the module it already has. Null also means that
// the node or properties are absent, or that the node refused the attachment.
LipSync* LipSync::AttachLipSyncModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    Node* node = agent ? agent->GetNode() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!node || !props || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    if (LipSync* existing = Find(agent)) return existing;
    // The node deletes its attachments through their descriptions: make it through the same one.
    MetaClassDescription* type = TypeDescriptionOf<LipSync>();
    auto* module = static_cast<LipSync*>(type->New());
    if (!module) return nullptr;
    if (!node->AddObjData(module, type, Symbol())) {
        type->Delete(module);
        return nullptr;
    }
    // Comes after the attachment succeeded, so property callbacks are registered only for a module
    // the node holds.
    module->SetAgent(agent);
    return Find(agent);
}

void LipSync::AddModuleDefaults(PropertySet& set) {
    const LipSyncKeys& k = Keys();
    set.SetKeyValue<PhonemeKey>(k.mPhoneme, PhonemeKey::DefaultKey(), true);
    set.SetKeyValue<PhonemeKey>(k.mOverride, PhonemeKey::DefaultKey(), true);
    set.SetKeyValue<Handle<PhonemeTable>>(k.mTable, Handle<PhonemeTable>(), true);
    set.SetKeyValue<bool>(k.mEnable, true, true);
    set.SetKeyValue<AnimOrChore>(k.mMumble, AnimOrChore(), true);
    set.SetKeyValue<AnimOrChore>(k.mBase, AnimOrChore(), true);
}

bool LipSync::DefaultLipSyncProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, AgentModules::GetModuleSetName(AgentModules::eLipSyncModule), set);
}

float LipSync::PhonemeContribution(float t, float a, float h, float o, float c) { return Bell(t, a, h, o, c); }

// The key is remembered even when no table is current or the table has no shape for it. A priority
// is used up only by a phoneme that starts: the first gets 11100, the next 11200, so the newer
// mouth shape outranks the one it overlaps.
void LipSync::OnPhonemeKey(const PhonemeKey& key) {
    mLastKey = key;
    if (!mpCurrent) return;
    ActivePhoneme* p = mpCurrent->StartPhoneme(key.mPhoneme, mpAgent.Get());
    if (!p) return;
    p->mTarget = key.mTargetContribution;
    p->mTime = 0.0f;
    p->mFadeIn = key.mFadeInTime;
    p->mHold = key.mHoldTime;
    p->mFadeOut = key.mFadeOutTime;
    p->mpController->SetPriority(mNextPriority);
    mNextPriority += kPriorityStep;
}

std::unique_ptr<LipSync::TableEntry> LipSync::CreateTableEntry(const Handle<PhonemeTable>& table) {
    auto* object = static_cast<PhonemeTable*>(table.GetObject());
    if (!object) return nullptr;
    auto entry = std::make_unique<TableEntry>();
    auto* master = new PlaybackController();
    if (!master) return nullptr;
    entry->mpMaster = Ptr<PlaybackController>(master);
    master->SetName(table.GetObjectName());
    master->SetLength(1.0f);
    master->SetContribution(mbEnabled ? 1.0f : 0.0f);
    master->mFlags |= PlaybackController::eFlagLooping;
    // Name, contribution and priority are settled before the phonemes are made, since
    // CreatePhoneme copies the master's priority.
    master->SetPriority(kMasterPriority);
    entry->mhTable = HandleLock<PhonemeTable>(static_cast<const HandleBase&>(table));
    std::set<Symbol> phonemes;
    object->CollectPhonemes(phonemes);
    // A phoneme whose shape cannot be played is simply left out; StartPhoneme tries again when it
    // is keyed.
    for (const Symbol& phoneme : phonemes) entry->CreatePhoneme(phoneme, mpAgent.Get());
    return entry;
}

// Switching never stops the old table: its entry stays in mTables and its active phonemes fade out
// under their own master. Setting the table that is already current, judged by name, returns early
// and leaves its phonemes alone.
void LipSync::SetTable(const Handle<PhonemeTable>& table) {
    const Symbol name = table.GetObjectName();
    if (mpCurrent && mpCurrent->mhTable.GetObjectName() == name) return;
    if (!table.GetObject()) {
        mpCurrent = nullptr;
        return;
    }
    auto found = mTables.find(name);
    if (found != mTables.end()) {
        mpCurrent = found->second.get();
        return;
    }
    std::unique_ptr<TableEntry> entry = CreateTableEntry(table);
    if (!entry) {
        mpCurrent = nullptr;
        return;
    }
    mpCurrent = entry.get();
    Ptr<PlaybackController> master = entry->mpMaster;
    // The entry is on the heap, so moving its owner into the map leaves mpCurrent and the address
    // of mMerged valid.
    mTables[name] = std::move(entry);
    if (Agent* agent = mpAgent.Get())
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true)) {
            manager->mpAgent = agent;
            manager->ApplyAnimation(master, &mpCurrent->mMerged, AnimationManager::eRouteAll);
        }
    master->Play();
}

void LipSync::Update(float dt) {
    // One pass: an entry's phonemes move, then it goes when neither current nor playing.
    int32_t active = 0;
    for (auto it = mTables.begin(); it != mTables.end();) {
        TableEntry& entry = *it->second;
        entry.UpdateActive(dt);
        const int32_t playing = entry.CountActive();
        active += playing;
        // The current entry is kept even when silent, ready for the next key. An older one goes in
        // the same pass that retires its last phoneme, and its destructor kills its controllers.
        if (playing == 0 && &entry != mpCurrent)
            it = mTables.erase(it);
        else
            ++it;
    }
    // Counts phonemes of all tables, not just the current one; restarting earlier would rank a new
    // phoneme below one still fading. After three overlapping keys the counter stands at 11400 and
    // returns to 11100 once all have ended.
    if (active == 0) mNextPriority = kFirstPhonemePriority;
}

void LipSync::Update() { Update(FrameClock::Get().GetFrameTime()); }

// The agent and the current table are pointer slots, as counted pointers are described.
void MetaTypeSetUp<LipSync>::Describe(MetaTypeBuilder<LipSync>& b) {
    b.Member("mAgent", MetaFieldOffset(&LipSync::mpAgent), MetaCountedPtrDescription());
    b.Member("mCurrentTable", MetaFieldOffset(&LipSync::mpCurrent), MetaCountedPtrDescription());
    b.Member("mCurrentKey", &LipSync::mLastKey);
}
