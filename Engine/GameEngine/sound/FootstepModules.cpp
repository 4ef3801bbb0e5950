/*
 * Watches the feet of an agent and plays a sound when one lands, in an older module (FootSteps)
 * and a newer one (Footsteps2). AttachFootstepModule hangs either on the agent's node; SetAgent
 * then binds the setters to the agent's property keys and fires them once, which fills in heights,
 * banks and feet. After that Update judges the followed feet through FootHeight, and a landing
 * goes by way of PlayFootstep to PlayFootstepFromBank, which picks a sound by bank and floor
 * material and falls back when one is missing. Both modules share the height and material helpers
 * of Footsteps2.
 */
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundSystem.h"

namespace {

using Material = SoundFootsteps::EnumMaterial;

// AddModuleDefaults and SetAgent both go by these keys; a key changed in only one of them would
// leave its setter without the default.
const char* const kF2MinHeight = "Footsteps2 - Min Height";
const char* const kF2MaxHeight = "Footsteps2 - Max Height";
const char* const kF2Volume = "Footsteps2 - Volume";
const char* const kF2Selected = "Footsteps2 - Selected Footstep Bank";
const char* const kF2FootNodes = "Footsteps2 - Foot Nodes";
const char* const kF2DefaultBank = "Footsteps2 - Default Footstep Bank";
const char* const kF2Banks = "Footsteps2 - Footstep Banks";

const char* const kFootNodes = "Footsteps - Foot Nodes";
const char* const kSoundFiles = "Footsteps - Sound files";
const char* const kMaterialFiles = "Footsteps - Material Sound files";
const char* const kVolumeAdjust = "Footsteps - Volume Adjust";
const char* const kMinHeight = "Footsteps - Min Height";
const char* const kMaxHeight = "Footsteps - Max Height";
const char* const kUseWalkAnimator = "Footsteps - Use Walk Animator";
const char* const kPreload = "Footsteps - Preload";
const char* const kBus = "Footsteps - Bus";
const char* const kSelected = "Footsteps - Selected Footstep Bank";
const char* const kBanks = "Footsteps - Footstep Banks";

// Below this much scaled time a frame moves no foot.
constexpr float kMinFrameTime = 0.000001f;

// Arg is deduced from the setter, so floats, lists and maps all go through this one helper. When
// no callback can be made, the key is left unbound.
template <class T, class Arg>
void BindKey(PropertySet* props, const char* key, T* module, void (T::*method)(Arg)) {
    if (FunctionBase* callback = NewMethod(module, method)) props->AddKeyCallback(Symbol(key), callback);
}

// Made through its type description and hung at the head of the agent's node; null when it cannot.
template <class T>
T* AttachFootstepModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // All refusals come before anything is allocated: no properties, no node, an empty set handle,
    // or properties that do not inherit the module set.
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    auto* module = static_cast<T*>(TypeDescriptionOf<T>()->New());
    if (!module) return nullptr;
    // The node takes the module over only when this succeeds; on failure it still belongs to this
    // function and is deleted here.
    if (!node->AddObjData(module, TypeDescriptionOf<T>(), Symbol())) {
        TypeDescriptionOf<T>()->Delete(module);
        return nullptr;
    }
    // Done last, so a failed attachment never has property callbacks to undo.
    module->SetAgent(agent);
    return module;
}

// Steps play only through a live, enabled sound system: with sound off or gone there is nothing to play on.
SoundSystem* PlayingSoundSystem() {
    SoundSystem* system = GetSoundSystem();
    return system && !system->IsDisabled() ? system : nullptr;
}

} // namespace

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<FootSteps>::Describe(MetaTypeBuilder<FootSteps>&) {}
void MetaTypeSetUp<Footsteps2>::Describe(MetaTypeBuilder<Footsteps2>&) {}

// ---- Shared: the foot's height and the floor material ------------------------------------------------------

bool Footsteps2::FootHeight(Agent& agent, Node& foot, float& height) {
    Scene* scene = agent.GetScene();
    const float timeScale = scene ? scene->mTimeScale : 1.0f;
    // A frame time of 0.016 at time scale 0 gives 0, so the foot is not judged and its monitor
    // keeps its state; at scale 0.5 it gives 0.008 and the foot is judged.
    if (FrameClock::Get().GetFrameTime() * timeScale < kMinFrameTime) return false;
    // A foot under the agent's node: its place in the agent's frame is made of the local transforms between
    // them, which is what taking its world position back through the agent's gives, without bringing either
    // world transform up to date every frame.
    const Node* agentNode = agent.GetNode();
    Vector3 local = foot.mLocalXform.mTrans;
    // The climb starts at the foot's parent, so a foot that is itself the agent's node could never
    // meet that node on the way up; it goes straight to the world path below.
    for (const Node* node = foot.mpParent; node && &foot != agentNode; node = node->mpParent) {
        if (node == agentNode) {
            height = local.y;
            return true;
        }
        // Rotation comes before translation at each node, and the loop ends before the agent's own
        // transform is applied. A foot at y 0.1 under an unrotated bone at y 0.4, itself a child
        // of the agent's node, comes out at 0.5.
        Vector3 rotated;
        Quaternion::RotateVector(rotated, local, node->mLocalXform.mRot);
        local = node->mLocalXform.mTrans + rotated;
    }
    // Reached when the parents ran out without meeting the agent's node. The world offset is
    // turned back by the conjugate, which undoes a unit rotation, so the height is again along the
    // agent's own up axis.
    const Vector3 footPosition = foot.GetGlobalTransform().mTrans;
    const Transform& at = agent.GetWorldTransform();
    Quaternion::RotateVector(local, footPosition - at.mTrans, at.mRot.Conjugate());
    height = local.y;
    return true;
}

Material Footsteps2::FindFootstepMaterial(Agent& agent) {
    // Every early return below hands back this default, so a missing scene, missing walk boxes or
    // no close point still give a usable material.
    Material material(Material::eDefault);
    Scene* scene = agent.GetScene();
    WalkBoxes* boxes = scene ? scene->mhFootstepWalkBoxes.GetObject() : nullptr;
    if (!boxes) return material;
    Vector3 point(0.0f, 0.0f, 0.0f);
    // The floor is looked up at the agent's position, not at the foot's, so both feet get the same
    // material even when they stand on either side of a border.
    if (!boxes->ClosestPoint(agent.GetWorldPosition(), 0.1f, &point, false, -1.0f)) return material;
    const int tri = boxes->FindTriangle(point);
    // The range check also covers a negative index, in which case the default stays.
    if (tri >= 0 && tri < boxes->mTris.GetSize()) material = boxes->mTris[tri].mFootstepMaterial;
    return material;
}

// ---- Footsteps2 ---------------------------------------------------------------------------------------------

Footsteps2::~Footsteps2() {
    // The callbacks call methods of this object; one left on the property set would reach a
    // destroyed module.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mFootMonitors.clear();
    mpAgent = nullptr;
}

// The value types must match the arguments of the setters that SetAgent binds. The foot nodes show
// the difference between the modules: a list of Symbol here, a list of String in FootSteps.
void Footsteps2::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<float>(Symbol(kF2MinHeight), 0.05f, true);
    set.SetKeyValue<float>(Symbol(kF2MaxHeight), 0.075f, true);
    set.SetKeyValue<float>(Symbol(kF2Volume), 1.0f, true);
    set.SetKeyValue<Symbol>(Symbol(kF2Selected), Symbol(), true);
    set.SetKeyValue<DCArray<Symbol>>(Symbol(kF2FootNodes), DCArray<Symbol>(), true);
    set.SetKeyValue<FootstepBank>(Symbol(kF2DefaultBank), FootstepBank(), true);
    set.SetKeyValue<Map<Symbol, FootstepBank>>(Symbol(kF2Banks), Map<Symbol, FootstepBank>(), true);
}

bool Footsteps2::RegisterModuleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

Footsteps2* Footsteps2::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachFootstepModule<Footsteps2>(agent, moduleSet);
}

void Footsteps2::SetAgent(Agent* agent) {
    // Set before the callbacks are fired, because OnFootNodesChanged searches the agent's skeleton
    // and FindFootNodes gives up without an agent.
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    // Kept for the destructor. It stays null when the agent has no properties, and then there is
    // nothing to take off.
    mpBoundProps = props;
    BindKey(props, kF2MinHeight, this, &Footsteps2::SetMinHeight);
    BindKey(props, kF2MaxHeight, this, &Footsteps2::SetMaxHeight);
    BindKey(props, kF2Volume, this, &Footsteps2::SetVolume);
    BindKey(props, kF2Selected, this, &Footsteps2::SetSelectedBank);
    BindKey(props, kF2FootNodes, this, &Footsteps2::OnFootNodesChanged);
    BindKey(props, kF2DefaultBank, this, &Footsteps2::SetDefaultBank);
    BindKey(props, kF2Banks, this, &Footsteps2::SetBanks);
    // Runs the setters just bound, so the module starts from the agent's current property values
    // instead of its member defaults.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

void Footsteps2::OnFootNodesChanged(const DCArray<Symbol>& names) {
    if (&names != &mFootNodeNames) mFootNodeNames = names;
    // Emptied before the search, so FindFootNodes finds no earlier state to carry over and every
    // foot of a new list starts as down.
    mFootMonitors.clear();
    FindFootNodes();
}

void Footsteps2::FindFootNodes() {
    // Set again below by any name that is still not found, which makes Update repeat the search
    // each frame until all feet are there. Without an agent it stays false and no search is
    // repeated.
    mbFeetMissing = false;
    if (!mpAgent) return;
    std::vector<FootMonitor> monitors;
    for (int32_t i = 0; i < mFootNodeNames.GetSize(); ++i) {
        Ptr<Node> node;
        Agent::FindSkeletonNode(node, mpAgent.Get(), mFootNodeNames[i]);
        if (!node) {
            mbFeetMissing = true;
            continue;
        }
        // A foot followed already keeps where it is in its step.
        bool down = true;
        // Without this, a foot in mid-air would be put back to down whenever the search is
        // repeated. If it were already below the max height by then, its landing would go unheard.
        for (const FootMonitor& old : mFootMonitors)
            if (old.mpFootNode == node) down = old.mbDown;
        monitors.push_back({node, down});
    }
    // The new list is built on the side because the loop above still reads the old monitors.
    mFootMonitors = std::move(monitors);
}

void Footsteps2::Update() {
    // A foot can come after the module: a skeleton made later, a foot agent attached after the agent's modules.
    if (mbFeetMissing) FindFootNodes();
    // Each foot plays its own step here, so two feet landing in one frame make two sounds.
    for (FootMonitor& monitor : mFootMonitors) monitor.Update(*this);
}

void Footsteps2::FootMonitor::Update(Footsteps2& module) {
    float height = 0.0f;
    if (!mpFootNode || !module.mpAgent || !FootHeight(*module.mpAgent, *mpFootNode, height)) return;
    // The two heights keep a foot that trembles around one of them from stepping again and again.
    // With 0.05 and 0.075, the heights 0.02, 0.08, 0.06, 0.04 lift the foot at 0.08, change
    // nothing at 0.06 and land it at 0.04: one step. A foot that only reaches 0.07 never counts as
    // lifted.
    if (mbDown) {
        if (height > module.mMaxHeight) mbDown = false;
        return;
    }
    if (module.mMinHeight > height) {
        mbDown = true;
        // The height was judged in the agent's frame, but the sound needs the foot's place in the
        // world.
        module.PlayFootstep(mpFootNode->GetGlobalTransform().mTrans);
    }
}

void Footsteps2::PlayFootstep(const Vector3& position) {
    if (!mpAgent) return;
    // The floor is looked up only when a foot lands, not every frame.
    PlayFootstepFromBank(position, mSelectedBank, FindFootstepMaterial(*mpAgent));
}

void Footsteps2::PlayFootstepFromBank(const Vector3& position, const Symbol& bankName, Material material) {
    // A copy, since the fallbacks change it. The longest way takes all four passes: an unknown
    // bank empties the name, the default bank lacks the material, so the selected bank is tried
    // with the default material, and when that bank is unknown too, the default bank's own event
    // is played.
    Symbol name = bankName;
    // Each restart empties the bank name or falls back to "Default": three at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const FootstepBank* bank = &mDefaultBank;
        if (!name.IsEmpty()) {
            auto found = mBanks.find(name);
            if (found == mBanks.end()) {
                // The empty name stands for mDefaultBank, so the next pass cannot fail at this
                // lookup.
                name = Symbol();
                continue;
            }
            bank = &found->second;
        }
        const SoundEventName<0>* event = &bank->mEventName;
        // The default material is never looked up in the map; it means the bank's own event.
        if (material.mVal != Material::eDefault) {
            auto mapped = bank->mMaterialMap.find(material);
            if (mapped == bank->mMaterialMap.end()) {
                // The fallback goes to the selected bank, which may differ from the bank the
                // caller named. The material becomes the default at the same time, so this branch
                // is taken at most once per call.
                name = mSelectedBank;
                material = Material(Material::eDefault);
                continue;
            }
            event = &mapped->second;
        }
        // An event that is not set ends the step without a fallback, so a material mapped to an
        // empty event stays silent.
        if (!event->IsSet()) return;
        HandleBase data = SoundEventData::HandleForEvent(event->mEventGuid);
        if (!data.EnsureLoaded()) {
            // An event that cannot be loaded falls back only when it was chosen for a material;
            // after the default event there is nothing further to try.
            if (material.mVal == Material::eDefault) return;
            name = mSelectedBank;
            material = Material(Material::eDefault);
            continue;
        }
        SoundSystem* system = PlayingSoundSystem();
        if (!system) return;
        SoundPlayParams params;
        params.mContribution = mVolume;
        params.mpScene = mpAgent ? mpAgent->GetScene() : nullptr;
        params.mPosition[0] = position.x;
        params.mPosition[1] = position.y;
        params.mPosition[2] = position.z;
        // The sound stays where the foot came down, even when the agent walks on.
        params.mbFixedPosition = 1;
        SoundPlayRequest request;
        request.mhResource = data;
        request.mKind = SoundPlayRequest::eSoundEventData;
        // A step plays out on its own: nothing of it is kept.
        system->Play(request, params);
        return;
    }
}

// ---- FootSteps ----------------------------------------------------------------------------------------------

void FootSteps::FootstepBank::SetMaterialFootsteps(const Map<Material, DCArray<Handle<SoundData>>>& lists) {
    if (&lists != &mMaterialFootsteps) mMaterialFootsteps = lists;
    // Rebuilt from the lists, so both maps have the same materials. PlayFootstepFromBank treats a
    // list without a position as missing.
    mNextMaterialSound.clear();
    for (const auto& [material, files] : mMaterialFootsteps) mNextMaterialSound[material] = 0;
}

namespace {

// Handles that yield no object are passed over. A file that stands in several lists gets the
// action once for each place.
template <class Action>
void ForEachLoadingFile(const FootSteps::FootstepBank& bank, Action action) {
    const auto visit = [&action](const DCArray<Handle<SoundData>>& files) {
        for (int32_t i = 0; i < files.GetSize(); ++i)
            if (SoundData* data = files[i].GetObject()) action(*data);
    };
    visit(bank.mSounds);
    for (const auto& [material, files] : bank.mMaterialFootsteps) visit(files);
}

} // namespace

void FootSteps::FootstepBank::Preload() {
    // With sound off the function returns before any handle is asked for its object.
    if (!PlayingSoundSystem()) return;
    ForEachLoadingFile(*this, [](SoundData& data) { data.Preload(false); });
}

void FootSteps::FootstepBank::Unload() {
    if (!PlayingSoundSystem()) return;
    ForEachLoadingFile(*this, [](SoundData& data) { data.Unload(); });
}

// A new monitor starts as down, so a foot has to rise above the max height before its first
// landing counts. The heights are copies, which SetMinHeight and SetMaxHeight have to keep up to
// date.
void FootSteps::FootStepMonitor::Init(Node* node, float minHeight, float maxHeight) {
    mpFootNode = node;
    mMinHeight = minHeight;
    mMaxHeight = maxHeight;
    mbDown = true;
}

// mpBoundProps is left null as well: the callbacks on the property set belong to the source
// module, and the copy's destructor has none to remove.
FootSteps::FootSteps(const FootSteps& other)
    : Periodic(), mpAgent(other.mpAgent), mbUseWalkAnimator(other.mbUseWalkAnimator), mbPreload(other.mbPreload),
      mBus(other.mBus), mVolumeAdjust(other.mVolumeAdjust), mMinHeight(other.mMinHeight),
      mMaxHeight(other.mMaxHeight), mFootNodeNames(other.mFootNodeNames), mDefaultBank(other.mDefaultBank),
      mSelectedBank(other.mSelectedBank), mBanks(other.mBanks), mFootMonitors(other.mFootMonitors),
      mbFeetMissing(other.mbFeetMissing) {}

FootSteps::~FootSteps() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    if (mbPreloaded) {
        mDefaultBank.Unload();
        for (auto& [name, bank] : mBanks) bank.Unload();
    }
    mFootMonitors.Clear();
    mpAgent = nullptr;
}

// The default bank has no key of its own here, unlike in Footsteps2; its two lists come from the
// sound file key and the material file key.
void FootSteps::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<DCArray<String>>(Symbol(kFootNodes), DCArray<String>(), true);
    set.SetKeyValue<DCArray<Handle<SoundData>>>(Symbol(kSoundFiles), DCArray<Handle<SoundData>>(), true);
    set.SetKeyValue<Map<Material, DCArray<Handle<SoundData>>>>(Symbol(kMaterialFiles),
                                                               Map<Material, DCArray<Handle<SoundData>>>(), true);
    set.SetKeyValue<float>(Symbol(kVolumeAdjust), 0.9f, true);
    set.SetKeyValue<float>(Symbol(kMinHeight), 0.05f, true);
    set.SetKeyValue<float>(Symbol(kMaxHeight), 0.075f, true);
    set.SetKeyValue<bool>(Symbol(kUseWalkAnimator), true, true);
    set.SetKeyValue<bool>(Symbol(kPreload), false, true);
    set.SetKeyValue<Symbol>(Symbol(kBus), Symbol(), true);
    set.SetKeyValue<Symbol>(Symbol(kSelected), Symbol(), true);
    set.SetKeyValue<Map<Symbol, FootstepBank>>(Symbol(kBanks), Map<Symbol, FootstepBank>(), true);
}

bool FootSteps::RegisterModuleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

FootSteps* FootSteps::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachFootstepModule<FootSteps>(agent, moduleSet);
}

void FootSteps::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    BindKey(props, kSoundFiles, this, &FootSteps::SetSoundFiles);
    BindKey(props, kMaterialFiles, this, &FootSteps::SetMaterialSoundFiles);
    BindKey(props, kVolumeAdjust, this, &FootSteps::SetVolumeAdjust);
    BindKey(props, kMinHeight, this, &FootSteps::SetMinHeight);
    BindKey(props, kMaxHeight, this, &FootSteps::SetMaxHeight);
    BindKey(props, kUseWalkAnimator, this, &FootSteps::SetUseWalkAnimator);
    BindKey(props, kPreload, this, &FootSteps::SetPreload);
    BindKey(props, kFootNodes, this, &FootSteps::OnFootNodesChanged);
    BindKey(props, kBus, this, &FootSteps::SetBus);
    BindKey(props, kSelected, this, &FootSteps::SetSelectedBank);
    BindKey(props, kBanks, this, &FootSteps::SetBanks);
    // The setters may run in any order: a height that comes after the feet is passed on to the
    // monitors, and feet that come after the heights are set up with them.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

void FootSteps::SetSoundFiles(const DCArray<Handle<SoundData>>& files) {
    // mNextSound is not reset. If it lies beyond the end of a shorter new list,
    // PlayFootstepFromBank takes it back to 0.
    mDefaultBank.mSounds = files;
    // Passing the current flag preloads the new files when preloading is on and does nothing when
    // it is off.
    SetPreload(mbPreload);
}

void FootSteps::SetMaterialSoundFiles(const Map<Material, DCArray<Handle<SoundData>>>& files) {
    mDefaultBank.SetMaterialFootsteps(files);
    SetPreload(mbPreload);
}

void FootSteps::SetBanks(const Map<Symbol, FootstepBank>& banks) {
    // Each bank is filled list by list, so its positions start at 0. A plain copy of a bank read
    // from stored data would have no material positions, and its material lists would never be
    // played. Since mBanks is replaced only after the loop, the argument may even be mBanks
    // itself.
    Map<Symbol, FootstepBank> made;
    for (const auto& [name, bank] : banks) {
        FootstepBank& own = made[name];
        own.mSounds = bank.mSounds;
        own.SetMaterialFootsteps(bank.mMaterialFootsteps);
    }
    mBanks = std::move(made);
    SetPreload(mbPreload);
}

void FootSteps::SetMinHeight(float height) {
    mMinHeight = height;
    // The monitors judge by their own copies of the height, so feet already followed have to be
    // told.
    for (int32_t i = 0; i < mFootMonitors.GetSize(); ++i) mFootMonitors[i].mMinHeight = height;
}

void FootSteps::SetMaxHeight(float height) {
    mMaxHeight = height;
    for (int32_t i = 0; i < mFootMonitors.GetSize(); ++i) mFootMonitors[i].mMaxHeight = height;
}

void FootSteps::SetPreload(bool preload) {
    mbPreload = preload;
    // Turning preloading off lets no file go; mbPreloaded stays as it is, and the destructor does
    // the unloading.
    if (!preload) return;
    mDefaultBank.Preload();
    for (auto& [name, bank] : mBanks) bank.Preload();
    mbPreloaded = true;
}

void FootSteps::OnFootNodesChanged(const DCArray<String>& names) {
    if (&names != &mFootNodeNames) mFootNodeNames = names;
    mFootMonitors.Clear();
    FindFootNodes();
}

void FootSteps::FindFootNodes() {
    mbFeetMissing = false;
    if (!mpAgent) return;
    DCArray<FootStepMonitor> monitors;
    for (int32_t i = 0; i < mFootNodeNames.GetSize(); ++i) {
        Ptr<Node> node;
        // The names are kept as strings in this module and turned into symbols only for the
        // search.
        Agent::FindSkeletonNode(node, mpAgent.Get(), Symbol::FromString(mFootNodeNames[i]));
        if (!node) {
            mbFeetMissing = true;
            continue;
        }
        // The heights given by Init count only for a newly found foot. For one already followed
        // the whole old monitor takes their place, with heights that the setters have kept
        // current.
        FootStepMonitor monitor;
        monitor.Init(node.Get(), mMinHeight, mMaxHeight);
        // A foot followed already keeps where it is in its step.
        for (int32_t k = 0; k < mFootMonitors.GetSize(); ++k)
            if (mFootMonitors[k].mpFootNode == node) monitor = mFootMonitors[k];
        monitors.Push(monitor);
    }
    mFootMonitors = monitors;
}

void FootSteps::Update() {
    // A foot can come after the module: a skeleton made later, a foot agent attached after the agent's modules.
    if (mbFeetMissing) FindFootNodes();
    bool landed = false;
    // Every foot is followed every frame, even when one has landed already.
    for (int32_t i = 0; i < mFootMonitors.GetSize(); ++i)
        if (mFootMonitors[i].Update(*this)) landed = true;
    // Feet that land in the same frame share one sound, whereas Footsteps2 plays one for each.
    if (landed) PlayFootstep();
}

bool FootSteps::FootStepMonitor::Update(FootSteps& module) {
    if (!mpFootNode) return false;
    // With a walk animator on the agent's node, feet count only while its forward controller
    // contributes at least 0.9. At 0.5, halfway through a blend, the function returns early and
    // mbDown keeps its value. An agent without a walk animator skips this test.
    if (module.mbUseWalkAnimator && module.mpAgent) {
        Node* agentNode = module.mpAgent->GetNode();
        if (WalkAnimator* walk = agentNode ? agentNode->FindObjData<WalkAnimator>(Symbol()) : nullptr) {
            PlaybackController* forward = walk->GetForwardController();
            if (!forward || forward->mEffectiveContribution < 0.9f) return false;
        }
    }
    float height = 0.0f;
    if (!module.mpAgent || !Footsteps2::FootHeight(*module.mpAgent, *mpFootNode, height)) return false;
    if (mbDown) {
        if (height > mMaxHeight) mbDown = false;
        return false;
    }
    // The same two-height rule as in Footsteps2, but the landing is reported to the caller instead
    // of being played here.
    if (height < mMinHeight) {
        mbDown = true;
        return true;
    }
    return false;
}

void FootSteps::PlayFootstep() {
    if (!mpAgent) return;
    PlayFootstepFromBank(mSelectedBank, Footsteps2::FindFootstepMaterial(*mpAgent));
}

void FootSteps::PlayFootstepFromBank(const Symbol& bankName, Material material) {
    // The fallbacks follow the same order as in Footsteps2, with file lists in place of events,
    // and need at most four passes.
    Symbol name = bankName;
    for (int attempt = 0; attempt < 4; ++attempt) {
        FootstepBank* bank = &mDefaultBank;
        if (!name.IsEmpty()) {
            auto found = mBanks.find(name);
            if (found == mBanks.end()) {
                name = Symbol();
                continue;
            }
            bank = &found->second;
        }
        const DCArray<Handle<SoundData>>* files = &bank->mSounds;
        int32_t* next = &bank->mNextSound;
        if (material.mVal == Material::eDefault) {
            // An empty default list ends the step, while an empty material list below falls back
            // to the selected bank's default files.
            if (files->GetSize() == 0) return;
        } else {
            auto list = bank->mMaterialFootsteps.find(material);
            auto position = bank->mNextMaterialSound.find(material);
            // The list and its position are both needed, which is why a bank's material lists must
            // be set through SetMaterialFootsteps.
            if (list == bank->mMaterialFootsteps.end() || list->second.GetSize() == 0 ||
                position == bank->mNextMaterialSound.end()) {
                name = mSelectedBank;
                material = Material(Material::eDefault);
                continue;
            }
            files = &list->second;
            next = &position->second;
        }
        // The first step turns preloading on for good (the bank pointers above stay valid: no bank is made).
        if (!mbPreload) SetPreload(true);

        const Handle<SoundData>* chosen = nullptr;
        const int32_t size = files->GetSize();
        // Goes round the list from the stored position until a file loads. With three files and
        // the position at 2, the order is 2, 0, 1 and once more 2 before giving up. The list
        // cannot be empty here, since both branches above have dealt with that.
        for (int32_t tries = 0; tries <= size && !chosen; ++tries) {
            if (*next >= size) *next = 0;
            const Handle<SoundData>& file = (*files)[*next];
            // Moved on before the file is loaded, so a file that fails is passed over and the next
            // step begins after the one chosen now.
            ++*next;
            if (file.EnsureLoaded()) chosen = &file;
        }
        // None of the files could be loaded: a material's list gives way to the default files, and
        // a default list ends the step.
        if (!chosen) {
            if (material.mVal == Material::eDefault) return;
            name = mSelectedBank;
            material = Material(Material::eDefault);
            continue;
        }
        SoundSystem* system = PlayingSoundSystem();
        if (!system) return;
        SoundPlayParams params;
        params.mContribution = mVolumeAdjust;
        params.mpScene = mpAgent ? mpAgent->GetScene() : nullptr;
        params.mBusName = mBus;
        SoundPlayRequest request;
        request.mhResource = *chosen;
        request.mKind = SoundPlayRequest::eSoundData;
        // Nothing is kept of the sound, and no position is given, so it is not tied to the foot
        // that landed.
        system->Play(request, params);
        return;
    }
}
