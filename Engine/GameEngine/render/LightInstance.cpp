/*
 * Turns the light properties of an agent into live light state, and keeps groups of lights from
 * which lit objects choose the ones that affect them. A property change runs a bound setter, which
 * stores the value and goes through NotifyGroups to each group the light names; the group then
 * tells its attached selections to mark the light and select again. Later a selection calls
 * LightGroup::SelectLights, which ranks the lights for one bounding sphere into candidate sets.
 * Positions and light kinds are worked out lazily behind stale marks, so a change costs little
 * until somebody reads the result. Lights and groups live in memory pools and must be destroyed
 * through the matching functions here.
 */
#include "GameEngine/render/LightInstance.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <bit>
#include <new>

namespace {

// The pool is a function static, so it is built on first use and is ready even for a caller that
// runs during static initialisation.
MemoryPool& LightInstancePool() {
    static PersistentMemoryPool pool(TypePoolSettings("LightInstance", sizeof(LightInstance)));
    return pool.Get();
}

MemoryPool& LightGroupPool() {
    static PersistentMemoryPool pool(TypePoolSettings("LightGroup", sizeof(LightGroup)));
    return pool.Get();
}

// The light module's keys.
const Symbol kColorKey("Light Color");
const Symbol kDarkColorKey("Light Color Dark");
const Symbol kIntensityKey("Light Intensity");
const Symbol kDiffuseKey("Light Intensity Diffuse");
const Symbol kSpecularKey("Light Intensity Specular");
const Symbol kMaxDistanceKey("Light Max Distance");
const Symbol kMinDistanceKey("Light Min Distance");
const Symbol kShadowMaxDistanceKey("Light Shadow Max Distance");
const Symbol kShadowFalloffKey("Light Shadow Distance Falloff");
const Symbol kShadowCascadesKey("Light Shadow Cascades");
const Symbol kShadowBiasKey("Light Shadow Bias");
const Symbol kDimmerKey("Light Dimmer");
const Symbol kColorCorrectionKey("Light Color Correction");
const Symbol kToonPriorityKey("Light Toon Priority");
const Symbol kToonOpacityKey("Light Toon Opacity");
const Symbol kTypeKey("Light Type");
const Symbol kKeyLightKey("Light Key Light");
const Symbol kGroupsKey("Light Groups");
const Symbol kDynamicKey("Dynamic on LightMap");
const Symbol kTurnedOnKey("Light Turned On");
const Symbol kWrapKey("Light Wrap Around");
const Symbol kSpotInnerKey("Light Spot Inner Radius");
const Symbol kSpotOuterKey("Light Spot Outer Radius");
const Symbol kSpotTextureKey("Light Spot Texture");
const Symbol kSpotTranslateKey("Light Spot Texture Translate");
const Symbol kSpotScaleKey("Light Spot Texture Scale");
const Symbol kSpotShearKey("Light Spot Texture Shear");
const Symbol kSpotShearOriginKey("Light Spot Texture Shear Origin");
const Symbol kSpotRotateKey("Light Spot Texture Rotate");
const Symbol kSpotRotateOriginKey("Light Spot Texture Rotate Origin");
const Symbol kAmbientOcclusionKey("Light Ambient Occlusion");
const Symbol kRimIntensityKey("Light Rim Intensity");
const Symbol kRimWrapKey("Light Rim Wrap Around");
const Symbol kRimOcclusionKey("Light Rim Occlusion");
const Symbol kStaticKey("Light Static");

// The lowest wrap value: -0.999999 as a 32-bit float.
const float kMinWrapAround = std::bit_cast<float>(0xBF7FFFEFu);

// Written as negated equality so that a NaN component counts as a difference: a colour holding one
// is stored and announced each time it is set.
bool ColorDiffers(const Color& a, const Color& b) { return !(a.r == b.r) || !(a.g == b.g) || !(a.b == b.b) || !(a.a == b.a); }

// Undoes the placement new of CreateLightModule: the destructor runs first, while the memory is
// still the light's, then the block goes back to the pool. It must only be given lights whose
// block came from LightInstancePool.
void DeleteLight(void* object) {
    if (!object) return;
    static_cast<LightInstance*>(object)->~LightInstance();
    LightInstancePool().Free(object);
}

// Only the delete entry is filled. Describe attaches this table to the type, so a light destroyed
// through its type description ends in DeleteLight and its block returns to the right pool.
constexpr MetaLifetimeTable kLightLifetime{nullptr, &DeleteLight, nullptr, nullptr, nullptr, nullptr};

} // namespace

// ---- LightInstance ------------------------------------------------------------------------------------------

LightInstance::LightInstance(Scene* scene) : mpScene(scene) {
    // A light made this way has no agent and binds no properties: its values change only by direct
    // use of the setters and fields, and its transform stays as given because there is no node to
    // read.
    if (mpScene) mpScene->AddLightInstance(this);
}

// The order matters. The scene is set first because SetGroups can join groups only through it; the
// setters are bound and run next; only then is the light handed to the scene and made a listener
// of its node.
LightInstance::LightInstance(Agent* agent) {
    mpAgent = agent;
    mpScene = agent ? agent->GetScene() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props) {
        // Remembered so that the destructor unbinds from this very set without having to go
        // through the agent, which may no longer be reachable by then.
        mpBoundProps = props;
        props->AddKeyCallback(kColorKey, NewMethod(this, &LightInstance::SetColor));
        props->AddKeyCallback(kDarkColorKey, NewMethod(this, &LightInstance::SetDarkColor));
        props->AddKeyCallback(kKeyLightKey, NewMethod(this, &LightInstance::SetKeyLight));
        props->AddKeyCallback(kIntensityKey, NewMethod(this, &LightInstance::SetIntensity));
        props->AddKeyCallback(kDiffuseKey, NewMethod(this, &LightInstance::SetDiffuseIntensity));
        props->AddKeyCallback(kSpecularKey, NewMethod(this, &LightInstance::SetSpecularIntensity));
        props->AddKeyCallback(kMaxDistanceKey, NewMethod(this, &LightInstance::SetMaxDistance));
        props->AddKeyCallback(kMinDistanceKey, NewMethod(this, &LightInstance::SetMinDistance));
        props->AddKeyCallback(kShadowMaxDistanceKey, NewMethod(this, &LightInstance::SetShadowMaxDistance));
        props->AddKeyCallback(kShadowFalloffKey, NewMethod(this, &LightInstance::SetShadowDistanceFalloff));
        props->AddKeyCallback(kShadowCascadesKey, NewMethod(this, &LightInstance::SetShadowCascades));
        props->AddKeyCallback(kShadowBiasKey, NewMethod(this, &LightInstance::SetShadowBias));
        props->AddKeyCallback(kDimmerKey, NewMethod(this, &LightInstance::SetDimmer));
        props->AddKeyCallback(kColorCorrectionKey, NewMethod(this, &LightInstance::SetColorCorrection));
        props->AddKeyCallback(kToonPriorityKey, NewMethod(this, &LightInstance::SetToonPriority));
        props->AddKeyCallback(kToonOpacityKey, NewMethod(this, &LightInstance::SetToonOpacity));
        props->AddKeyCallback(kTypeKey, NewMethod(this, &LightInstance::SetLightType));
        props->AddKeyCallback(kGroupsKey, NewMethod(this, &LightInstance::SetGroups));
        props->AddKeyCallback(kTurnedOnKey, NewMethod(this, &LightInstance::SetTurnedOn));
        props->AddKeyCallback(kWrapKey, NewMethod(this, &LightInstance::SetWrapAround));
        props->AddKeyCallback(kDynamicKey, NewMethod(this, &LightInstance::SetDynamicOnLightMap));
        props->AddKeyCallback(kSpotInnerKey, NewMethod(this, &LightInstance::SetSpotInnerRadius));
        props->AddKeyCallback(kSpotOuterKey, NewMethod(this, &LightInstance::SetSpotOuterRadius));
        props->AddKeyCallback(kAmbientOcclusionKey, NewMethod(this, &LightInstance::SetAmbientOcclusion));
        props->AddKeyCallback(kRimIntensityKey, NewMethod(this, &LightInstance::SetRimIntensity));
        props->AddKeyCallback(kRimWrapKey, NewMethod(this, &LightInstance::SetRimWrapAround));
        props->AddKeyCallback(kRimOcclusionKey, NewMethod(this, &LightInstance::SetRimOcclusion));
        props->AddKeyCallback(kSpotTextureKey, NewMethod(this, &LightInstance::SetSpotTexture));
        props->AddKeyCallback(kSpotTranslateKey, NewMethod(this, &LightInstance::SetSpotTextureTranslate));
        props->AddKeyCallback(kSpotScaleKey, NewMethod(this, &LightInstance::SetSpotTextureScale));
        props->AddKeyCallback(kSpotShearKey, NewMethod(this, &LightInstance::SetSpotTextureShear));
        props->AddKeyCallback(kSpotShearOriginKey, NewMethod(this, &LightInstance::SetSpotTextureShearOrigin));
        props->AddKeyCallback(kSpotRotateKey, NewMethod(this, &LightInstance::SetSpotTextureRotate));
        props->AddKeyCallback(kSpotRotateOriginKey, NewMethod(this, &LightInstance::SetSpotTextureRotateOrigin));
        props->AddKeyCallback(kStaticKey, NewMethod(this, &LightInstance::SetStatic));
        // Runs the setters just bound, so the light takes its values from the set now instead of
        // waiting for the first change. The address of the light picks out its own callbacks, as
        // it does in the destructor.
        props->CallAllKeyCallbacks(static_cast<const void*>(this));
    }
    if (mpScene) mpScene->AddLightInstance(this);
    if (Node* node = agent ? agent->GetNode() : nullptr) node->AddListener(this);
}

LightInstance::~LightInstance() {
    if (mpScene) mpScene->RemoveLightInstance(this);
    // The bound callbacks hold a plain pointer to this light. Left in the set, the next change of
    // a key would call a setter on a destroyed object.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    mpAgent = nullptr;
}

// The keys here are the same ones the agent constructor binds. A new light property needs a line
// in both places, with the value type its setter takes.
void LightInstance::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Color>(kColorKey, Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<Color>(kDarkColorKey, Color(0.0f, 0.0f, 0.0f, 1.0f), true);
    set.SetKeyValue<float>(kIntensityKey, 1.0f, true);
    set.SetKeyValue<float>(kDiffuseKey, 1.0f, true);
    set.SetKeyValue<float>(kSpecularKey, 1.0f, true);
    set.SetKeyValue<float>(kMaxDistanceKey, 2.0f, true);
    set.SetKeyValue<float>(kMinDistanceKey, 0.01f, true);
    set.SetKeyValue<float>(kShadowMaxDistanceKey, 100.0f, true);
    set.SetKeyValue<float>(kShadowFalloffKey, 0.05f, true);
    set.SetKeyValue<int32_t>(kShadowCascadesKey, 1, true);
    set.SetKeyValue<float>(kShadowBiasKey, 0.2f, true);
    set.SetKeyValue<float>(kDimmerKey, 1.0f, true);
    set.SetKeyValue<float>(kColorCorrectionKey, 0.0f, true);
    set.SetKeyValue<float>(kToonPriorityKey, 1.0f, true);
    set.SetKeyValue<float>(kToonOpacityKey, 1.0f, true);
    set.SetKeyValue<LightType>(kTypeKey, LightType(LightType::ePoint), true);
    set.SetKeyValue<bool>(kKeyLightKey, false, true);
    Set<Symbol> groups;
    // The same name a LightGroupInstance starts with, so a light and an object whose groups nobody
    // has set meet in one group.
    groups.insert(Symbol("default"));
    set.SetKeyValue<Set<Symbol>>(kGroupsKey, groups, true);
    set.SetKeyValue<bool>(kDynamicKey, false, true);
    set.SetKeyValue<bool>(kTurnedOnKey, true, true);
    set.SetKeyValue<float>(kWrapKey, 0.0f, true);
    set.SetKeyValue<float>(kSpotInnerKey, 0.2f, true);
    set.SetKeyValue<float>(kSpotOuterKey, 0.9f, true);
    set.SetKeyValue<Handle<RxTexture>>(kSpotTextureKey, Handle<RxTexture>(), true);
    set.SetKeyValue<Vector2>(kSpotTranslateKey, Vector2(0.0f, 0.0f), true);
    set.SetKeyValue<Vector2>(kSpotScaleKey, Vector2(1.0f, 1.0f), true);
    set.SetKeyValue<Vector2>(kSpotShearKey, Vector2(0.0f, 0.0f), true);
    set.SetKeyValue<Vector2>(kSpotShearOriginKey, Vector2(1.0f, 1.0f), true);
    set.SetKeyValue<float>(kSpotRotateKey, 0.0f, true);
    set.SetKeyValue<Vector2>(kSpotRotateOriginKey, Vector2(1.0f, 1.0f), true);
    set.SetKeyValue<float>(kAmbientOcclusionKey, 0.0f, true);
    set.SetKeyValue<float>(kRimIntensityKey, 0.0f, true);
    set.SetKeyValue<float>(kRimWrapKey, 0.0f, true);
    set.SetKeyValue<float>(kRimOcclusionKey, 0.0f, true);
    set.SetKeyValue<bool>(kStaticKey, false, true);
}

// The defaults go into a local set before it is handed on with the module's file name. Without a
// location it fails before building anything.
bool LightInstance::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

// An agent gets a light only if it has properties and a node, and its properties have the module
// set among their parents. Null therefore means either that the agent is no light or that making
// one failed.
LightInstance* LightInstance::CreateLightModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    void* block = LightInstancePool().Alloc(sizeof(LightInstance), "LightInstance");
    if (!block) return nullptr;
    auto* light = new (block) LightInstance(agent);
    // The light is fully constructed by now, so a failed attach has to run the whole destructor,
    // which takes it out of the scene and unbinds its callbacks, and not just free the block.
    // GetAgentLight looks the light up with the same default Symbol.
    if (!node->AddObjData(light, TypeDescriptionOf<LightInstance>(), Symbol())) {
        DeleteLight(light);
        return nullptr;
    }
    return light;
}

LightInstance* LightInstance::GetAgentLight(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<LightInstance>(Symbol()) : nullptr;
}

// Returns a reference, so the case without an agent needs a symbol that outlives the call.
// LightGroupInstance orders its slots by the CRC of this name; lights without an agent tie there
// and keep the order their rank gave them.
const Symbol& LightInstance::GetAgentNameSymbol() const {
    static const Symbol none;
    Agent* agent = mpAgent.Get();
    return agent ? agent->mNameSymbol : none;
}

// Only marks the transform; it is read from the node when a position is next asked for, so several
// moves between two selections cost one read. Level 2 makes objects select again without marking
// light kinds or render lists, which a move does not alter.
void LightInstance::NodeChanged(Node*) {
    transformStale = true;
    NotifyGroups(2);
}

// The effective colour is refreshed before anything else, even without a scene, because selection
// tests it to skip dark lights. Levels 1 and 2 only reach the selections; a level above 2 also
// makes the group mark its light kinds and the render lists as changed.
void LightInstance::NotifyGroups(int32_t level) {
    UpdateEffectiveColor();
    if (!mpScene) return;
    // A group may go while we tell another: look each up again by name.
    for (const Symbol& groupName : mGroups)
        if (LightGroup* group = mpScene->GetLightGroup(groupName, false)) group->OnLightChanged(level, this);
}

void LightInstance::UpdateEffectiveColor() {
    Color dark = darkColor;
    Color color = mColor;
    if (RenderDevice::RenderPrefs::Get().mbGammaCorrect) {
        dark.GammaToLinear();
        color.GammaToLinear();
    }
    effectiveColor.r = (dark.r + mDimmer * (color.r - dark.r)) * mIntensity;
    effectiveColor.g = (dark.g + mDimmer * (color.g - dark.g)) * mIntensity;
    effectiveColor.b = (dark.b + mDimmer * (color.b - dark.b)) * mIntensity;
    // Alpha carries the colour correction, not an opacity. SelectLights skips a light only when
    // all four channels are zero, so a black light with some correction is still selected.
    effectiveColor.a = mColorCorrection;
}

void LightInstance::RefreshTransform() {
    if (!transformStale) return;
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    // A light without a node keeps the transform it was given.
    if (!node) return;
    cachedWorldTransform = node->GetGlobalTransform();
    // Cleared only after a successful read: a light whose node is missing stays stale and tries
    // again at the next call.
    transformStale = false;
}

// Turns the +Z axis by the node's present rotation. It asks the node directly, so the answer is
// current even while the cached transform is stale; the cache serves only when there is no node.
Vector3 LightInstance::GetDirection() {
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    const Quaternion& rotation = node ? node->GetGlobalTransform().mRot : cachedWorldTransform.mRot;
    Vector3 out;
    return Quaternion::RotateVector(out, Vector3(0.0f, 0.0f, 1.0f), rotation);
}

Vector3 LightInstance::GetPosition() {
    const int32_t type = mLightType.mLightType;
    if (LightType::IsDirectionalKind(type)) {
        RefreshTransform();
        // A directional light is placed 1000 units back against its direction, so that it can be
        // treated as a distant point. One at the origin facing +Z reports (0, 0, -1000).
        return cachedWorldTransform.mTrans - GetDirection() * 1000.0f;
    }
    // These types have no position here and report the origin, leaving the transform unread.
    if (type < 0 || type == 6 || type > LightType::eLightmapSpecular) return Vector3(0.0f, 0.0f, 0.0f);
    RefreshTransform();
    return cachedWorldTransform.mTrans;
}

// An equal value returns early and spares the groups a notification; NaN equals nothing, so it is
// announced every time. The field is written before NotifyGroups because the effective colour is
// computed from the fields there.
void LightInstance::SetFloat(float& field, float value, int32_t level) {
    if (field == value) return;
    field = value;
    NotifyGroups(level);
}

void LightInstance::SetBool(bool& field, bool value, int32_t level) {
    if (field == value) return;
    field = value;
    NotifyGroups(level);
}

void LightInstance::SetColor(const Color& value) {
    if (!ColorDiffers(mColor, value)) return;
    mColor = value;
    NotifyGroups(1);
}

void LightInstance::SetDarkColor(const Color& value) {
    if (!ColorDiffers(darkColor, value)) return;
    darkColor = value;
    NotifyGroups(1);
}

// Out-of-range counts are pulled to the nearest bound: 0 becomes 1 and 25 becomes 10.
void LightInstance::SetShadowCascades(int32_t value) { shadowCascades = std::clamp(value, 1, 10); }

void LightInstance::SetLightType(const LightType& value) {
    if (mLightType == value) return;
    mLightType = value;
    // NotifyGroups reaches the render lists only through a group that holds the light. Marking the
    // scene directly covers a light that is in no group.
    if (mpScene) mpScene->MarkRenderListsChanged();
    NotifyGroups(3);
}

void LightInstance::SetTurnedOn(bool value) {
    if (turnedOn == value) return;
    turnedOn = value;
    // Level 3, because the group folds this switch into its summary of light kinds: NeedsShadows
    // would otherwise go on answering from the old state.
    NotifyGroups(3);
    if (mpScene) mpScene->MarkRenderListsChanged();
}

void LightInstance::SetWrapAround(float value) {
    // NaN stays as it comes: it is no value below the bound.
    if (value < kMinWrapAround) value = kMinWrapAround;
    // The bound applies before the comparison in SetFloat, so setting -2 twice stores about
    // -0.999999 once and notifies once.
    SetFloat(wrapAround, value, 1);
}

// Leaves every old group before joining the new ones. AddLight does not look for duplicates, so a
// light named in both sets would otherwise be listed twice. The old names are needed for leaving,
// which is why mGroups is replaced last.
void LightInstance::SetGroups(const Set<Symbol>& groups) {
    if (mpScene) {
        for (const Symbol& groupName : mGroups)
            if (LightGroup* group = mpScene->GetLightGroup(groupName, false)) group->RemoveLight(this);
        // Passing true asks for the group to be made if the scene has none by that name; leaving
        // and notifying pass false, as a missing group has nothing to be told.
        for (const Symbol& groupName : groups)
            if (LightGroup* group = mpScene->GetLightGroup(groupName, true)) group->AddLight(this);
    }
    // A caller may pass mGroups itself to join its groups again; the names are then already right.
    // Otherwise the copy is completed before the swap, so mGroups is never left half filled.
    if (&groups != &mGroups) {
        try {
            Set<Symbol> copy(groups);
            mGroups.swap(copy);
        } catch (const std::bad_alloc&) {
            // The light stays listed by the groups it joined; it names none of them until the key changes.
            mGroups.clear();
        }
    }
    if (mpScene) mpScene->MarkRenderListsChanged();
}

// ---- LightGroup ---------------------------------------------------------------------------------------------

LightGroup* LightGroup::Create(Scene* scene, const Symbol& name) {
    // Null when the pool has no block. A group made here must end in Destroy, which runs the
    // destructor and returns the block to the same pool.
    void* block = LightGroupPool().Alloc(sizeof(LightGroup), "LightGroup");
    if (!block) return nullptr;
    auto* group = new (block) LightGroup();
    group->scene = scene;
    group->name = name;
    return group;
}

void LightGroup::Destroy(LightGroup* group) {
    if (!group) return;
    group->~LightGroup();
    LightGroupPool().Free(group);
}

// ForgetGroup clears an instance's pointer and selection but leaves the list links alone, so the
// walk can go on to the next one. LeaveGroup would call back into this group and unlink the
// instance in the middle of the walk. The links are let go afterwards.
LightGroup::~LightGroup() {
    for (LightGroupInstance* instance = instances.GetHead(); instance;
         instance = LinkedList<LightGroupInstance>::Next(instance))
        instance->ForgetGroup();
    // The instances are the objects' own: the list only lets go of them.
    while (instances.PopFront()) {
    }
    lights.clear();
    scene = nullptr;
}

void LightGroup::MarkChanged() {
    // Only adds the stale bit: the old kind bits stay until UpdateLightKinds replaces the whole
    // value.
    lightKinds |= eKindsStale;
    if (scene) scene->MarkRenderListsChanged();
}

// Appending leaves the places of the other lights as they were, so lightsVersion does not change
// and the places recorded by existing selections stay valid. If the list cannot grow, the light is
// not added and nobody is told.
void LightGroup::AddLight(LightInstance* light) {
    if (!light) return;
    try {
        lights.push_back(light);
    } catch (const std::bad_alloc&) {
        return;
    }
    MarkChanged();
    for (LightGroupInstance* instance = instances.GetHead(); instance;
         instance = LinkedList<LightGroupInstance>::Next(instance))
        instance->OnLightChanged(light);
}

void LightGroup::RemoveLight(LightInstance* light) {
    const auto end = std::remove(lights.begin(), lights.end(), light);
    if (end == lights.end()) return;
    lights.erase(end, lights.end());
    // Erasing moves later lights down: with lights A, B, C, removing A puts B at 0 while a
    // selection may have recorded it at 1. The new version makes selections stop using recorded
    // places and search instead.
    ++lightsVersion;
    MarkChanged();
    for (LightGroupInstance* instance = instances.GetHead(); instance;
         instance = LinkedList<LightGroupInstance>::Next(instance))
        instance->OnLightChanged(light);
}

bool LightGroup::HasLight(const LightInstance* light) const {
    return std::find(lights.begin(), lights.end(), light) != lights.end();
}

// The kind is an index into the mesh sets, hence the range check. Inserting a mesh that is already
// there leaves one entry, though the render lists are still marked.
void LightGroup::AddMesh(int32_t kind, RenderObject_Mesh* mesh) {
    if (kind < 0 || kind > 2 || !mesh) return;
    try {
        meshes[kind].insert(mesh);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (scene) scene->MarkRenderListsChanged();
}

int32_t LightGroup::RemoveMesh(int32_t kind, RenderObject_Mesh* mesh) {
    if (kind < 0 || kind > 2) return 0;
    const int32_t erased = static_cast<int32_t>(meshes[kind].erase(mesh));
    if (scene) scene->MarkRenderListsChanged();
    return erased;
}

// Asks whether the selections already carry the mark for this change. A null light stands for
// every light, so it counts as told only once everything was.
bool LightGroup::WasTold(const LightInstance* light) const {
    if (mToldAll) return true;
    return light && std::find(mToldLights.begin(), mToldLights.end(), light) != mToldLights.end();
}

void LightGroup::NoteTold(const LightInstance* light) {
    if (!light) {
        // Having told about every light covers each single one, so the separate notes can go.
        mToldLights.clear();
        mToldAll = true;
        return;
    }
    if (mToldLights.size() >= kToldLights) return; // told again in full: costs time, never a mark
    try {
        // A note that cannot be stored is simply dropped: the next change of that light walks the
        // instances again, which repeats work but loses nothing.
        mToldLights.push_back(light);
    } catch (const std::bad_alloc&) {
    }
}

void LightGroup::OnLightChanged(int32_t level, LightInstance* light) {
    // Comes before the early return on purpose. If a light moves (level 2) and is then switched
    // off (level 3) before anything selects again, the second call skips the walk but must still
    // mark the light kinds.
    if (level > 2) MarkChanged();
    // Once every selection is marked for this light, telling them again changes nothing.
    // LightGroupInstance::SelectLights calls OnSelectionChanged because a new selection ends that
    // state.
    if (WasTold(light)) return;
    // One search for the light's place here; each selection then finds it by that place.
    int32_t index = -1;
    if (light) {
        const auto found = std::find(lights.begin(), lights.end(), light);
        if (found != lights.end()) index = int32_t(found - lights.begin());
    }
    for (LightGroupInstance* instance = instances.GetHead(); instance;
         instance = LinkedList<LightGroupInstance>::Next(instance))
        instance->OnLightChanged(light, this, index);
    // Noted after the walk, when every instance really has been told.
    NoteTold(light);
}

// Sums up the list as bits, so that questions such as HasPointLights need not walk the lights each
// time. The result is gathered in a local without the stale bit, and storing it therefore also
// ends the stale state. A switched-off shadow light still counts as eKindShadow but not as
// eKindShadowOn.
void LightGroup::UpdateLightKinds() {
    if (!(lightKinds & eKindsStale)) return;
    uint32_t kinds = 0;
    for (const LightInstance* light : lights) {
        const int32_t type = light->mLightType.mLightType;
        if (type == LightType::eDirectional) {
            kinds |= eKindDirectional;
        } else if (type == LightType::eLocalAmbient) {
            kinds |= eKindAmbient;
        } else if (LightType::IsShadowKind(type)) {
            kinds |= eKindShadow;
            if (light->turnedOn) kinds |= eKindShadowOn;
        } else if (type == LightType::ePoint || type == LightType::ePointSimple ||
                   type == LightType::eLocalAmbientFalloff || type == LightType::eLightmapSpecular) {
            kinds |= eKindPoint;
        }
    }
    lightKinds = kinds;
}

bool LightGroup::HasPointLights() {
    UpdateLightKinds();
    return (lightKinds & eKindPoint) != 0;
}

// Needs both sides: a shadow light that is turned on, and a mesh to receive the shadow. The cheap
// tests come first, and the lit meshes are walked only when no mesh is listed as a receiver.
bool LightGroup::NeedsShadows() {
    UpdateLightKinds();
    if (!(lightKinds & eKindShadowOn)) return false;
    if (!meshes[eMembershipReceiver].empty()) return true;
    for (const RenderObject_Mesh* mesh : meshes[eMembershipLit])
        if (mesh->mbReceiveShadowsNew) return true;
    return false;
}

namespace {

// The body of PointScore, inlined into the selection's loop over the lights.
[[gnu::always_inline]] inline float PointScoreOf(const LightInstance& light, float d, float r, float brightness) {
    const float m = light.minDistance;
    float range = light.mMaxDistance - m;
    // Keeps the division below defined when the maximum distance is equal to or below the minimum.
    if (range <= 0.01f) range = 0.01f;
    const float h = r * 0.5f;
    // Attenuation is sampled half a radius nearer and half a radius farther than the centre, then
    // the squares are averaged. With minimum 0, maximum 10, distance 5 and radius 2 the samples
    // are 0.6 and 0.4, giving (0.36 + 0.16) / 2 = 0.26. The negated tests turn NaN into 0 as well.
    float a1 = 1.0f - std::max(d - h - m, 0.0f) / range;
    if (!(a1 > 0.0f)) a1 = 0.0f;
    float a2 = 1.0f - std::max(d + h - m, 0.0f) / range;
    if (!(a2 > 0.0f)) a2 = 0.0f;
    const float attenuation = (a1 * a1 + a2 * a2) * 0.5f;
    const float w = light.wrapAround;
    // A negative wrap nearly removes brightness from the score. With attenuation 0.26, specular 1
    // and brightness 1, wrap 0 scores (1 + 1) * 0.26 = 0.52, while any negative wrap scores (1 +
    // 0.01) * 0.26 = 0.2626.
    const float wrapped = w >= 0.0f ? w + brightness : 0.01f * brightness;
    return ((light.mSpecularIntensity + 1.0f) * 0.5f + wrapped) * attenuation;
}

} // namespace

float LightGroup::PointScore(const LightInstance& light, float d, float r, float brightness) {
    return PointScoreOf(light, d, r, brightness);
}

// Adds to the three sets without clearing them, so the caller must pass empty ones. `preferred` is
// the light in the caller's first slot; its raised score keeps two lights of similar strength from
// swapping places as things move.
void LightGroup::SelectLights(const Vector3& centre, float radius, LightInstance* preferred, LightCandidateSet& points,
                              LightCandidateSet& directionals, LightCandidateSet& simples,
                              LightInstance*& nearestAmbientOut, LightInstance*& nearestLightmapSpecularOut) const {
    LightInstance* nearestAmbient = nullptr;
    LightInstance* nearestSpecular = nullptr;
    float ambientDistance = 0.0f;
    float specularDistance = 0.0f;
    // Point lights are cut by distance in a first walk that notes the near ones without a branch on the
    // distance (which falls either way from one light to the next and defeats prediction); a second walk ranks
    // only those, in the same order. A block at a time, so the notes fit on the stack.
    constexpr size_t kBlock = 64;
    struct Near {
        int32_t index;
        float distance;
    };
    Near near[kBlock];
    for (size_t first = 0; first < lights.size(); first += kBlock) {
        const size_t last = std::min(lights.size(), first + kBlock);
        size_t nearCount = 0;
        for (size_t i = first; i < last; ++i) {
            LightInstance* light = lights[i];
            const Color& e = light->effectiveColor;
            if (!light->turnedOn || (e.r == 0.0f && e.g == 0.0f && e.b == 0.0f && e.a == 0.0f)) continue;
            const int32_t type = light->mLightType.mLightType;
            // Point lights first: most of a group, and the one kind whose position is read straight from the light.
            if (type == LightType::ePoint || type == LightType::ePointSimple || type == LightType::eLocalAmbientFalloff) {
                // A stale light goes through GetPosition, which refreshes its cache when it has a
                // node, so later selections can read the cached position directly.
                const Vector3 position = light->transformStale ? light->GetPosition() : light->cachedWorldTransform.mTrans;
                const float d = (position - centre).Length();
                // Written every time but kept only if the count moves on; otherwise the next light
                // overwrites it. With radius 3 and maximum 10, distance 12 is kept (9 is within
                // 10) and 14 is dropped (11 is not). At most one entry is added per light, so a
                // block of 64 cannot overrun the array.
                near[nearCount] = {int32_t(i), d};
                nearCount += d - radius > light->mMaxDistance ? 0u : 1u;
                continue;
            }
            const int32_t index = int32_t(i);
            switch (type) {
            case LightType::eDirectional: {
                const Color& c = light->mColor;
                // Weighted brightness of the plain colour; the dark colour and gamma play no part.
                // White at intensity 2 and dimmer 0.5 gives 1.
                const float brightness = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light->mIntensity * light->mDimmer;
                // The 0 is a placeholder for the arrival order, which Insert fills in. The index
                // lets the selection record where it put each light of this list.
                directionals.Insert({light, brightness, light->keyLight, 0, index});
                break;
            }
            case LightType::eLocalAmbient:
            case LightType::eLightmapSpecular: {
                const Vector3 offset = light->GetPosition() - centre;
                const float q = Dot(offset, offset);
                // One body serves both types by choosing which pair to update. Squared distances
                // are enough for comparing, and the strict test keeps the earlier light on a tie.
                // No range limit applies: the nearest such light wins however far away it is.
                LightInstance*& best = type == LightType::eLocalAmbient ? nearestAmbient : nearestSpecular;
                float& bestDistance = type == LightType::eLocalAmbient ? ambientDistance : specularDistance;
                if (!best || q < bestDistance) {
                    best = light;
                    bestDistance = q;
                }
                break;
            }
            // Other types enter no set and are not offered to the object by this function.
            default:
                break;
            }
        }
        for (size_t k = 0; k < nearCount; ++k) {
            const int32_t index = near[k].index;
            LightInstance* light = lights[size_t(index)];
            const Color& c = light->mColor;
            const float brightness = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light->mIntensity * light->mDimmer;
            if (light->mLightType.mLightType != LightType::ePoint) {
                // For these lights distance only decides whether they are in reach; their rank
                // comes from brightness alone.
                simples.Insert({light, brightness, light->keyLight, 0, index});
                continue;
            }
            float score = PointScoreOf(*light, near[k].distance, radius, brightness);
            // A preferred light scoring 0.2 counts as 2.0 and holds its place against a rival at
            // 1.5. A key light still ranks ahead of it if it is not one itself, since that is
            // compared before the score.
            if (light == preferred) score *= 10.0f;
            points.Insert({light, score, light->keyLight, 0, index});
        }
    }
    // Insert only appends, so the sets must be sorted before the limits below or the caller's
    // PopFront can rely on rank.
    points.Sort();
    directionals.Sort();
    simples.Sort();
    // Lights of equal rank are dropped together, so fewer than three may remain: non-key scores 5,
    // 4, 3, 3 leave two. Of the directional lights only the first in rank stays.
    if (RenderDevice::RenderPrefs::Get().mbLegacyLightLimits) {
        while (points.Size() > 3) points.EraseLastRank();
        directionals.KeepFirst();
        simples.Clear();
    }
    // Written on every call, null where no such light was found, so the caller never keeps a light
    // from an earlier selection.
    nearestAmbientOut = nearestAmbient;
    nearestLightmapSpecularOut = nearestSpecular;
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<LightInstance>::Describe(MetaTypeBuilder<LightInstance>& b) {
    // Without this table, destroying a light through its type description would not go through
    // DeleteLight and the light pool.
    b.Lifetime(&kLightLifetime);
    b.Member("mpAgent", MetaFieldOffset(&LightInstance::mpAgent), MetaCountedPtrDescription());
    b.Member("mColor", &LightInstance::mColor);
    b.Member("mIntensity", &LightInstance::mIntensity);
    b.Member("mDiffuseIntensity", &LightInstance::mDiffuseIntensity);
    b.Member("mSpecularIntensity", &LightInstance::mSpecularIntensity);
    b.Member("mMaxDistance", &LightInstance::mMaxDistance);
    b.Member("mDimmer", &LightInstance::mDimmer);
    b.Member("mColorCorrection", &LightInstance::mColorCorrection);
    b.Member("mLightType", &LightInstance::mLightType);
    b.Member("mGroups", &LightInstance::mGroups);
    b.Member("mbDynamicOnLightMap", &LightInstance::mbDynamicOnLightMap);
}
