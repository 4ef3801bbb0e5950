#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderContainers.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <new>
#include <type_traits>

int32_t EngineLevel = 4;

namespace {

MemoryPool& MeshObjectPool() {
    static PersistentMemoryPool pool(TypePoolSettings("RenderObject_Mesh", sizeof(RenderObject_Mesh)));
    return pool.Get();
}

void DeleteMeshObject(void* object) {
    if (!object) return;
    static_cast<RenderObject_Mesh*>(object)->~RenderObject_Mesh();
    MeshObjectPool().Free(object);
}

constexpr MetaLifetimeTable kMeshObjectLifetime{nullptr, &DeleteMeshObject, nullptr, nullptr, nullptr, nullptr};

const Symbol kDefaultGroup("default");

using M = RenderObject_Mesh;

} // namespace

void MetaTypeSetUp<CameraFacingTypes>::Describe(MetaTypeBuilder<CameraFacingTypes>& b) {
    b.Member("mCameraFacingType", &CameraFacingTypes::mCameraFacingType);
}

void MetaTypeSetUp<ZTestFunction>::Describe(MetaTypeBuilder<ZTestFunction>& b) {
    b.Member("mZTestType", &ZTestFunction::mZTestType);
}

void MetaTypeSetUp<RenderObject_Mesh>::Describe(MetaTypeBuilder<RenderObject_Mesh>& b) {
    b.Lifetime(&kMeshObjectLifetime);
}

RenderObject_Mesh::~RenderObject_Mesh() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    ClearLightGroupInstances();
    if (mpScene) mpScene->SetMeshRenderObjectRegistered(this, false);
}

// ---- Module ---------------------------------------------------------------------------------------------------

void RenderObject_Mesh::AddModuleDefaults(PropertySet& set) {
    auto b = [&](const char* key, bool value) { set.SetKeyValue<bool>(Symbol(key), value, true); };
    auto f = [&](const char* key, float value) { set.SetKeyValue<float>(Symbol(key), value, true); };
    auto c = [&](const char* key, const Color& value) { set.SetKeyValue<Color>(Symbol(key), value, true); };
    auto s = [&](const char* key) { set.SetKeyValue<String>(Symbol(key), String(), true); };
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    set.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(), true);
    set.SetKeyValue<DCArray<Handle<D3DMesh>>>(Symbol("D3D Mesh List"), DCArray<Handle<D3DMesh>>(), true);
    b("Camera Facing", false);
    set.SetKeyValue<CameraFacingTypes>(Symbol("Camera Facing Type"), CameraFacingTypes(), true);
    f("Render Global Scale", 1.0f);
    set.SetKeyValue<Vector3>(Symbol("Render Axis Scale"), Vector3(1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<int32_t>(Symbol("Render Layer"), 0, true);
    b("Render Depth Test", true);
    b("Render Depth Write", true);
    b("Render Depth Write Alpha", false);
    b("Render 3D Alpha", false);
    s("Render Vertex Shader");
    s("Render Pixel Shader");
    set.SetKeyValue<Map<String, String>>(Symbol("Render Texture Overrides"), Map<String, String>(), true);
    set.SetKeyValue<Map<String, String>>(Symbol("Render LightMap Overrides"), Map<String, String>(), true);
    set.SetKeyValue<Map<Symbol, Symbol>>(Symbol("Render Lighting Groups"), Map<Symbol, Symbol>(), true);
    set.SetKeyValue<Symbol>(Symbol("Render Shadow Cast Group"), Symbol(), true);
    set.SetKeyValue<Symbol>(Symbol("Render Shadow Receive Group"), Symbol(), true);
    f("Render Constant Alpha", -1.0f);
    b("Render Color Write", true);
    b("Render Force As Alpha", false);
    b("Render Receive Shadows Intensity", false);
    set.SetKeyValue<ZTestFunction>(Symbol("Render Depth Test Function"), ZTestFunction(), true);
    s("Render Share Skeleton With Agent");
    b("Render Cull", true);
    b("Cast Shadow", false);
    b("Receive Shadows", true);
    f("Receive Shadow Intensity", 1.0f);
    b("High Quality Shadow", false);
    if (EngineLevel >= 2) {
        b("Receive Shadows Decal", false);
        b("Receive Shadows Doublesided", false);
    }
    b("Fog Override settings", false);
    b("Fog Mesh Enabled", false);
    c("Fog Mesh Color", white);
    f("Fog Mesh Near Plane", 1.0f);
    f("Fog Mesh Far Plane", 20.0f);
    b("Motion Blur Enabled", true);
    f("Render Sorted Alpha Ref", 0.5f);
    b("Render FX Color Enabled", true);
    c("Render Emission Color", Color(0.0f, 0.0f, 0.0f, 0.0f));
    f("Render Color Correction", 0.0f);
    f("Render Constant Alpha Multiply", 1.0f);
    f("Render Ambient Occlusion", 1.0f);
    f("Render Ambient Occlusion Falloff", 1.0f);
    f("Render Ambient Occlusion Lightmap", 0.5f);
    c("Render Diffuse Color", white);
    c("Render Specular Color", white);
    f("Render Specular Intensity", 1.0f);
    f("Render Rim Bump Scale", 1.0f);
    b("Render Static", false);
    EnumRenderMaskWrite write;
    write.mVal = 1;
    set.SetKeyValue<EnumRenderMaskWrite>(Symbol("Render Mask Write"), write, true);
    EnumRenderMaskTest test;
    test.mVal = 1;
    set.SetKeyValue<EnumRenderMaskTest>(Symbol("Render Mask Test"), test, true);
    b("Render Disable Light Bake", false);
    f("Render Brush Scale", 1.0f);
    f("Render Brush Near Detail Bias", 0.0f);
    f("Render Brush Far Detail Bias", 0.0f);
    b("Render Brush Scale By Vertex", false);
    b("Render Brush Force Enable", false);
    b("Render LightEnv Reflection Enable", false);
    b("Render LightEnv Enable", false);
    f("Render LightEnv Intensity", 1.0f);
    f("Render LightEnv Reflection Intensity", 1.0f);
    set.SetKeyValue<Symbol>(Symbol("Render LightEnv Node"), Symbol("Head"), true);
    b("Render Auto Focus Enable", false);
}

bool RenderObject_Mesh::CreateMeshModulePropertySet(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

RenderObject_Mesh* RenderObject_Mesh::CreateMeshModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    void* block = MeshObjectPool().Alloc(sizeof(RenderObject_Mesh), "RenderObject_Mesh");
    if (!block) return nullptr;
    auto* mesh = new (block) RenderObject_Mesh(agent->GetScene(), eRegisterMiddle);
    mesh->SetAgent(agent);
    if (!node->AddObjData(mesh, TypeDescriptionOf<RenderObject_Mesh>(), Symbol())) {
        DeleteMeshObject(mesh);
        return nullptr;
    }
    return mesh;
}

RenderObject_Mesh* RenderObject_Mesh::GetAgentMesh(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<RenderObject_Mesh>(Symbol()) : nullptr;
}

void RenderObject_Mesh::SetAgent(Agent* agent) {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    mpAgent = agent;
    mName = agent ? agent->mNameSymbol : Symbol();
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    if (Node* node = agent->GetNode()) node->AddListener(this);
    auto add = [&](const char* key, FunctionBase* callback) { props->AddKeyCallback(Symbol(key), callback); };
    add("Runtime: Visible", NewMethod(this, &M::SetVisible));
    add("D3D Mesh", NewMethod(this, &M::SetMesh));
    add("D3D Mesh List", NewMethod(this, &M::SetMeshList));
    add("Camera Facing", NewMethod(this, &M::Store<bool, &M::mbCameraFacing>));
    add("Camera Facing Type", NewMethod(this, &M::Store<CameraFacingTypes, &M::mCamFacingType>));
    add("Render Global Scale", NewMethod(this, &M::SetGlobalScale));
    add("Render Axis Scale", NewMethod(this, &M::SetAxisScale));
    add("Render Layer", NewMethod(static_cast<RenderObjectInterface*>(this), &RenderObjectInterface::SetRenderLayer));
    add("Render Depth Test", NewMethod(this, &M::Compare<bool, &M::mbZTest, 0x10>));
    add("Render Depth Write", NewMethod(this, &M::Compare<bool, &M::mbZWrite, 0x10>));
    add("Render Depth Write Alpha", NewMethod(this, &M::Store<bool, &M::mbZWriteAlpha>));
    add("Render 3D Alpha", NewMethod(this, &M::Store<bool, &M::mbZ3DAlpha>));
    add("Render Texture Overrides", NewMethod(this, &M::SetTextureOverrides));
    add("Render LightMap Overrides", NewMethod(this, &M::SetLightmapOverrides));
    add("Render Lighting Groups", NewMethod(this, &M::SetLightingGroups));
    add("Render Shadow Cast Group", NewMethod(this, &M::SetShadowCastGroup));
    add("Render Shadow Receive Group", NewMethod(this, &M::SetShadowReceiveGroup));
    add("Render Constant Alpha", NewMethod(this, &M::SetConstantAlpha));
    add("Render Constant Alpha Multiply", NewMethod(this, &M::Compare<float, &M::mAlphaMultiply, 0x12>));
    add("Render Color Write", NewMethod(this, &M::Compare<bool, &M::mbColorWrite, 0x10>));
    add("Render Force As Alpha", NewMethod(this, &M::Store<bool, &M::mbForceAsAlpha>));
    add("Render Depth Test Function", NewMethod(this, &M::Compare<ZTestFunction, &M::mZFunc, 0x10>));
    add("Render Share Skeleton With Agent", NewMethod(this, &M::SetShareSkeletonWithAgent));
    add("Render Cull", NewMethod(this, &M::Store<bool, &M::mbCulling>));
    add("Cast Shadow", NewMethod(this, &M::Store<bool, &M::mbCastShadows>));
    add("Receive Shadows", NewMethod(this, &M::SetReceiveShadows));
    add("Receive Shadow Intensity", NewMethod(this, &M::Compare<float, &M::mRecShadowsIntensity, 0x2>));
    add("Motion Blur Enabled", NewMethod(this, &M::Store<bool, &M::motionBlurEnabled>));
    if (EngineLevel >= 2) {
        add("Receive Shadows Decal", NewMethod(this, &M::Compare<bool, &M::mbRecieveShadowsDecal, 0x8>));
        add("Receive Shadows Doublesided", NewMethod(this, &M::Compare<bool, &M::mbRecieveShadowsDoublesided, 0x1>));
    }
    add("Fog Override settings", NewMethod(this, &M::Compare<bool, &M::fogOverride, 0x2>));
    add("Fog Mesh Enabled", NewMethod(this, &M::Compare<bool, &M::fogEnabled, 0x2>));
    add("Fog Mesh Color", NewMethod(this, &M::Compare<Color, &M::fogColor, 0x2>));
    add("Fog Mesh Near Plane", NewMethod(this, &M::Compare<float, &M::fogNear, 0x2>));
    add("Fog Mesh Far Plane", NewMethod(this, &M::Compare<float, &M::fogFar, 0x2>));
    add("Render Sorted Alpha Ref", NewMethod(this, &M::Compare<float, &M::sortedAlphaRef, 0x12>));
    add("Render FX Color Enabled", NewMethod(this, &M::Compare<bool, &M::mbFXColorActive, 0x20>));
    add("Render Emission Color", NewMethod(this, &M::SetEmissionColor));
    add("Render Color Correction", NewMethod(this, &M::SetColorCorrection));
    add("Render Ambient Occlusion", NewMethod(this, &M::Compare<float, &M::ambientOcclusion, 0x2>));
    add("Render Ambient Occlusion Lightmap", NewMethod(this, &M::Compare<float, &M::ambientOcclusionLightmap, 0x2>));
    add("Render Ambient Occlusion Falloff", NewMethod(this, &M::Compare<float, &M::ambientOcclusionFalloff, 0x2>));
    add("Render Diffuse Color", NewMethod(this, &M::Compare<Color, &M::mDiffuseColor, 0x2>));
    add("Render Specular Color", NewMethod(this, &M::Compare<Color, &M::mSpecularColor, 0x2>));
    add("Render Specular Intensity", NewMethod(this, &M::Compare<float, &M::specularIntensity, 0x2>));
    add("Render Rim Bump Scale", NewMethod(this, &M::Compare<float, &M::rimBumpScale, 0x2>));
    add("Render Static", NewMethod(this, &M::SetStatic));
    add("Render Mask Write", NewMethod(this, &M::Compare<EnumRenderMaskWrite, &M::maskWrite, 0x10>));
    add("Render Mask Test", NewMethod(this, &M::Compare<EnumRenderMaskTest, &M::maskTest, 0x10>));
    add("Render Disable Light Bake", NewMethod(this, &M::SetLightBakeDisabled));
    add("Render Brush Scale", NewMethod(this, &M::Compare<float, &M::brushScale, 0x1>));
    add("Render Brush Near Detail Bias", NewMethod(this, &M::Compare<float, &M::brushNearDetailBias, 0x1>));
    add("Render Brush Far Detail Bias", NewMethod(this, &M::Compare<float, &M::brushFarDetailBias, 0x1>));
    add("Render Brush Scale By Vertex", NewMethod(this, &M::Compare<bool, &M::brushScaleByVertex, 0x1>));
    add("Render Brush Force Enable", NewMethod(this, &M::Compare<bool, &M::brushForceEnable, 0x1>));
    add("Render LightEnv Enable", NewMethod(this, &M::Compare<bool, &M::lightEnvEnabled, 0x88>));
    add("Render LightEnv Reflection Enable", NewMethod(this, &M::Compare<bool, &M::lightEnvReflectionEnabled, 0x20>));
    add("Render LightEnv Node", NewMethod(this, &M::SetLightEnvNode));
    add("Render LightEnv Intensity", NewMethod(this, &M::Compare<float, &M::lightEnvIntensity, 0x8>));
    add("Render LightEnv Reflection Intensity",
        NewMethod(this, &M::Compare<float, &M::lightEnvReflectionIntensity, 0x8>));
    add("Render Auto Focus Enable", NewMethod(this, &M::SetAutoFocus));
    // "Render Layer" is bound to the interface part, which starts the object: one call reaches every callback.
    static_assert(std::is_base_of_v<RenderObjectInterface, RenderObject_Mesh>);
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

// ---- Key callbacks --------------------------------------------------------------------------------------------

void RenderObject_Mesh::SetMesh(const Handle<D3DMesh>& mesh) {
    if (mhD3DMesh == mesh) return;
    mhD3DMesh = mesh;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetMeshList(const DCArray<Handle<D3DMesh>>& meshes) {
    bool same = meshes.GetSize() == mMeshList.GetSize();
    for (int32_t i = 0; same && i < meshes.GetSize(); ++i) same = meshes[i] == mMeshList[i];
    if (same) return;
    mMeshList.Clear();
    if (mMeshList.Reserve(meshes.GetSize()))
        for (const Handle<D3DMesh>& mesh : meshes) mMeshList.Push(mesh);
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::RecomputeScale() {
    combinedScale = mAxisScale * mObjectScale;
    maxScale = std::max({combinedScale.x, combinedScale.y, combinedScale.z});
    scaledUp = maxScale > 1.0f;
}

void RenderObject_Mesh::SetGlobalScale(float value) {
    if (mObjectScale == value) return;
    mObjectScale = value;
    RecomputeScale();
    AddChangeFlags(0x12);
}

void RenderObject_Mesh::SetAxisScale(const Vector3& value) {
    if ((value - mAxisScale).LengthSquared() < 1e-8f) return;
    mAxisScale = value;
    RecomputeScale();
    AddChangeFlags(0x12);
}

void RenderObject_Mesh::SetConstantAlpha(float value) {
    if (value < 0.0f) value = -1.0f;
    if (mAlphaStreamValue == value) return;
    mAlphaStreamValue = value;
    mbConstantAlpha = value >= 0.0f;
    AddChangeFlags(0x12);
}

void RenderObject_Mesh::SetEmissionColor(const Color& value) {
    if (mConstantEmission.r == value.r && mConstantEmission.g == value.g && mConstantEmission.b == value.b) return;
    mConstantEmission.r = value.r;
    mConstantEmission.g = value.g;
    mConstantEmission.b = value.b;
    AddChangeFlags(0x2);
}

void RenderObject_Mesh::SetColorCorrection(float value) {
    if (mConstantEmission.a == value) return;
    mConstantEmission.a = value;
    AddChangeFlags(0x2);
}

void RenderObject_Mesh::SetLightingGroups(const Map<Symbol, Symbol>& groups) {
    if (groups.size() == mLightGroups.size() && std::equal(groups.begin(), groups.end(), mLightGroups.begin()))
        return;
    mLightGroups = groups;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetShadowCastGroup(const Symbol& name) {
    if (shadowCastGroupName == name) return;
    shadowCastGroupName = name;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetShadowReceiveGroup(const Symbol& name) {
    if (shadowReceiveGroupName == name) return;
    shadowReceiveGroupName = name;
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetReceiveShadows(bool value) {
    if (mbReceiveShadowsNew == value) return;
    mbReceiveShadowsNew = value;
    AddChangeFlags(0x8);
    if (mpScene) mpScene->MarkRenderListsChanged();
}

void RenderObject_Mesh::SetLightBakeDisabled(bool value) {
    if (lightBakeDisabled == value) return;
    if (value)
        for (const auto& instance : mLightGroupInstances) {
            for (LightSlot& slot : instance->slots) slot.baked = false;
            for (auto& entry : instance->pointShEntries) entry.baked = false;
            for (auto& entry : instance->directionalShEntries) entry.baked = false;
            instance->needsSelection = true;
        }
    lightBakeDisabled = value;
    AddChangeFlags(0x8);
}

void RenderObject_Mesh::SetLightEnvNode(const Symbol& name) {
    if (lightEnvNodeName == name) return;
    lightEnvNodeName = name;
    lightEnvNode = nullptr;
}

void RenderObject_Mesh::SetAutoFocus(bool) {
    // The scene's auto-focus set comes with depth of field; the key is bound so that the value is heard.
}

// ---- Lights ---------------------------------------------------------------------------------------------------

void RenderObject_Mesh::ClearLightGroupInstances() {
    for (const auto& instance : mLightGroupInstances)
        if (LightGroup* group = instance->group) group->RemoveMesh(LightGroup::eMembershipLit, this);
    if (LightGroup* group = shadowReceiveLightGroup.Get()) group->RemoveMesh(LightGroup::eMembershipReceiver, this);
    if (LightGroup* group = shadowCastLightGroup.Get()) group->RemoveMesh(LightGroup::eMembershipCaster, this);
    shadowReceiveLightGroup = nullptr;
    shadowCastLightGroup = nullptr;
    mLightGroupInstances.clear();
}

void RenderObject_Mesh::BuildLightGroupInstances() {
    ClearLightGroupInstances();
    if (!mpScene) return;
    if (!shadowReceiveGroupName.IsEmpty())
        if (LightGroup* group = mpScene->GetLightGroup(shadowReceiveGroupName, false)) {
            shadowReceiveLightGroup = group;
            group->AddMesh(LightGroup::eMembershipReceiver, this);
        }
    if (!shadowCastGroupName.IsEmpty())
        if (LightGroup* group = mpScene->GetLightGroup(shadowCastGroupName, false)) {
            shadowCastLightGroup = group;
            group->AddMesh(LightGroup::eMembershipCaster, this);
        }
    // The vote: the group most named by the lighting map, the earliest in map order on a tie.
    Symbol chosen = kDefaultGroup;
    int32_t best = 0;
    for (const auto& [texture, group] : mLightGroups) {
        int32_t count = 0;
        for (const auto& entry : mLightGroups) count += entry.second == group ? 1 : 0;
        if (count > best) {
            best = count;
            chosen = group;
        }
    }
    LightGroup* group = mpScene->GetLightGroup(chosen, true);
    if (!group) return;
    try {
        auto instance = std::make_unique<LightGroupInstance>();
        instance->groupName = chosen;
        instance->boundingSphere.mRadius = mWorldBoundingSphere.mRadius;
        instance->SetGroup(group);
        mLightGroupInstances.push_back(std::move(instance));
    } catch (const std::bad_alloc&) {
        return;
    }
    group->AddMesh(LightGroup::eMembershipLit, this);
    ClearChangeBits(0x40);
    mbPreparedToDraw = true;
}

void RenderObject_Mesh::SelectLights() {
    if (!mbPreparedToDraw) BuildLightGroupInstances();
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    const Transform world = node ? node->GetGlobalTransform() : Transform();
    for (const auto& instance : mLightGroupInstances) {
        // An instance whose group went looks it up again, without making it.
        if (!instance->group && mpScene) instance->SetGroup(mpScene->GetLightGroup(instance->groupName, false));
        if (!instance->needsSelection) continue;
        instance->SelectLights(instance->group, world, 1.0f);
        instance->needsSelection = false;
    }
}

bool RenderObject_Mesh::CastsShadowsFromLight(LightInstance* light) {
    if (LightGroup* group = shadowCastLightGroup.Get()) return group->HasLight(light);
    if (!shadowCastGroupName.IsEmpty()) return false;
    for (const auto& instance : mLightGroupInstances)
        if (instance->group && instance->group->HasLight(light)) return true;
    return false;
}

bool RenderObject_Mesh::ReceivesShadowsFromLight(LightInstance* light) {
    if (LightGroup* group = shadowReceiveLightGroup.Get()) return group->HasLight(light);
    if (!shadowReceiveGroupName.IsEmpty()) return false;
    for (const auto& instance : mLightGroupInstances)
        if (instance->group && instance->group->HasLight(light)) return true;
    return false;
}
