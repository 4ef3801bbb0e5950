/*
 * Turns an agent's property keys into a drawable mesh object and keeps what is derived from them:
 * mesh, texture and light group instances, bounds and mixed animation values. SetAgent binds the
 * keys, and their callbacks store values, raise change bits or clear mbPreparedToDraw.
 * UpdateInstances later rebuilds in a fixed order: meshes, textures, bounds, key values,
 * overrides, light groups. Animation values come in through the route given to AnimationManager,
 * wait in mixers, and are evaluated into texture fields or into vertex buffers of the mesh
 * instances. Callbacks and group memberships are withdrawn before the records they point at are
 * freed.
 */
#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/OwnedArrayMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/MeshPropertyKeys.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderContainers.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectDescription.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

// From level 2 on, the decal and double-sided shadow keys exist. AddModuleDefaults and SetAgent
// both test the level, so a change of it between the two would leave defaults without callbacks or
// callbacks without defaults.
int32_t EngineLevel = 4;

namespace {

MemoryPool& MeshObjectPool() {
    static PersistentMemoryPool pool(TypePoolSettings("RenderObject_Mesh", sizeof(RenderObject_Mesh)));
    return pool.Get();
}

// Counterpart of the placement new in CreateMeshModule: the destructor is called by hand and the
// block goes back to the pool it was taken from. A plain delete would give pool memory to another
// heap.
void DeleteMeshObject(void* object) {
    if (!object) return;
    static_cast<RenderObject_Mesh*>(object)->~RenderObject_Mesh();
    MeshObjectPool().Free(object);
}

// Ends the object but leaves its memory to the caller, unlike DeleteMeshObject.
void DestroyMeshObject(void* object) {
    if (object) static_cast<RenderObject_Mesh*>(object)->~RenderObject_Mesh();
}

// Through the render-object part the mesh embeds.
MetaClassDescription* ResolveMeshObject(void** object, MetaClassDescription** type) {
    if (!object || !*object || !type) return type ? *type : nullptr;
    // The cast goes through the mesh type first, because the raw address is that of a
    // RenderObject_Mesh. Type and object are then replaced together, so the caller ends up with a
    // matching pair.
    RenderObjectInterface* base = static_cast<RenderObject_Mesh*>(*object);
    *type = base->GetTypeDescription();
    *object = base->GetObject();
    return *type;
}

// The null entries offer no operation; a mesh is made by CreateMeshModule and not through this
// table.
constexpr MetaLifetimeTable kMeshObjectLifetime{nullptr,           &DeleteMeshObject, nullptr, nullptr,
                                                &DestroyMeshObject, &ResolveMeshObject};

// The vote in BuildLightGroupInstances starts from this name, so an empty lighting map puts the
// whole object into this group.
const Symbol kDefaultGroup("default");

// The mesh keys come from the one table.
namespace mk = MeshPropertyKeys;
const Symbol& MeshKey(mk::Key key) { return mk::Get(key); }

using M = RenderObject_Mesh;

} // namespace

void MetaTypeSetUp<CameraFacingTypes>::Describe(MetaTypeBuilder<CameraFacingTypes>& b) {
    b.Member("mCameraFacingType", &CameraFacingTypes::mCameraFacingType);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<ZTestFunction>::Describe(MetaTypeBuilder<ZTestFunction>& b) {
    b.Member("mZTestType", &ZTestFunction::mZTestType);
    // Installed but never looked up by the engine; answering success keeps generic walks going.
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(MetaOpId(34), &MetaOpSucceed);
}

namespace {

bool ApplyMeshValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) {
    RenderObject_Mesh* mesh = RenderObject_Mesh::GetAgentMesh(agent);
    if (!mesh || !value) return false;
    const int32_t kind = static_cast<uint8_t>(value->GetValueKind());
    // Kinds 65 and 66 are the vertex streams, positions and normals. Whatever else arrives is
    // offered to the textures, where TextureMixerSlot turns down the kinds it does not know.
    if (kind == 65 || kind == 66) return mesh->ApplyVertexAnimation(1.0f, value, controller);
    return mesh->ApplyTextureAnimation(1.0f, value, controller);
}

void EvaluateMeshValues(Agent* agent) {
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::GetAgentMesh(agent)) mesh->EvaluateTextureAnimation();
}

void StopMeshValues(Agent* agent, PlaybackController* controller) {
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::GetAgentMesh(agent)) mesh->StopAnimations(controller);
}

constexpr AnimationManager::MeshRoute kMeshRoute{&ApplyMeshValue, &EvaluateMeshValues, &StopMeshValues};

} // namespace

MetaClassDescription* RenderObject_Mesh::GetTypeDescription() { return TypeDescriptionOf<RenderObject_Mesh>(); }

// The object's own arrays (further meshes, texture and light group instances) hold records by address: their
// descriptions walk the records where they are. The light group instances are listed twice, as stored.
void MetaTypeSetUp<RenderObject_Mesh>::Describe(MetaTypeBuilder<RenderObject_Mesh>& b) {
    b.Lifetime(&kMeshObjectLifetime);
    b.Base<RenderObjectInterface>();
    b.Member("mBaseMeshInstance", &M::mBaseMeshInstance);
    b.Member("mMeshInstanceList", &M::mMeshInstanceList);
    b.Member("mTextureInstances", &M::mTextureInstances);
    b.Member("mLightGroupInstances", &M::mLightGroupInstances);
    b.Member("mbDraw", &M::mbDraw);
    b.Member("mbCameraFacing", &M::mbCameraFacing);
    b.Member("mCamFacingType", &M::mCamFacingType);
    b.Member("mbZTest", &M::mbZTest);
    b.Member("mbZWrite", &M::mbZWrite);
    b.Member("mbZWriteAlpha", &M::mbZWriteAlpha);
    b.Member("mbZ3DAlpha", &M::mbZ3DAlpha);
    b.Member("mZFunc", &M::mZFunc);
    b.Member("mbColorWrite", &M::mbColorWrite);
    b.Member("mbCulling", &M::mbCulling);
    b.Member("mbShowNormals", &M::mbShowNormals);
    b.Member("mbShowTangents", &M::mbShowTangents);
    b.Member("mbShowBitangents", &M::mbShowBitangents);
    b.Member("mbShowBounds", &M::mbShowBounds);
    b.Member("mObjectScale", &M::mObjectScale);
    b.Member("mAxisScale", &M::mAxisScale);
    b.Member("mSharedSkeletonAgentName", &M::mSharedSkeletonAgentName);
    b.Member("mbPreparedToDraw", &M::mbPreparedToDraw);
    b.Member("mbCastShadows", &M::mbCastShadows);
    b.Member("mbReceiveShadowsNew", &M::mbReceiveShadowsNew);
    b.Member("mbRecieveShadowsDecal", &M::mbRecieveShadowsDecal);
    b.Member("mbRecieveShadowsDoublesided", &M::mbRecieveShadowsDoublesided);
    b.Member("mRecShadowsIntensity", &M::mRecShadowsIntensity);
    b.Member("mbConstantAlpha", &M::mbConstantAlpha);
    b.Member("mAlphaStreamValue", &M::mAlphaStreamValue);
    b.Member("mAlphaMultiply", &M::mAlphaMultiply);
    b.Member("mbForceAsAlpha", &M::mbForceAsAlpha);
    b.Member("mbHasGlow", &M::mbHasGlow);
    b.Member("mbHasAlpha", &M::mbHasAlpha);
    b.Member("mbFXColorActive", &M::mbFXColorActive);
    b.Member("mConstantEmission", &M::mConstantEmission);
    b.Member("mDiffuseColor", &M::mDiffuseColor);
    b.Member("mSpecularColor", &M::mSpecularColor);
    b.Member("mLightGroupInstances", &M::mLightGroupInstances);
    b.Member("mLightGroups", &M::mLightGroups);
    b.Member("mDebugRender", &M::mDebugRender);
    b.Member("mbDebugRenderBoneBounds", &M::mbDebugRenderBoneBounds);
    b.Operation(MetaOpId::MetaOperation_VisitHandles, &M::MetaOperation_VisitHandles);
    b.Operation(kMetaOperation_CollectUsedResources, &M::MetaOperation_CollectUsedResources);
    // Setting up the description also hands the animation manager its way to the mesh functions.
    // The table has static storage, so the address stays valid after this call.
    AnimationManager::SetMeshRoute(&kMeshRoute);
}

// The triangle sets' and vertex animations' records are the instance's own, like the object's further meshes:
// their descriptions walk them where they lie.
void MetaTypeSetUp<RenderObject_Mesh::MeshInstance>::Describe(MetaTypeBuilder<RenderObject_Mesh::MeshInstance>& b) {
    using I = RenderObject_Mesh::MeshInstance;
    b.Member("mhD3DMesh", &I::mhD3DMesh);
    // The described name differs from the field's name, so renaming the field must not carry over
    // into the string.
    b.Member("mhSceneProperties", &I::meshProperties);
    b.Member("mBoundingSphere", &I::mBoundingSphere);
    b.Member("mBoundingBox", &I::mBoundingBox);
    b.Member("mTriangleSets", &I::mTriangleSets);
    b.Member("mVertexAnimationInstances", &I::mVertexAnimationInstances);
    b.Member("mbDeformable", &I::mbDeformable);
    b.Member("mbVisible", &I::mbVisible);
}

void MetaTypeSetUp<RenderObject_Mesh::BonePaletteInstance>::Describe(
    MetaTypeBuilder<RenderObject_Mesh::BonePaletteInstance>& b) {
    b.Member("boneIndices", &RenderObject_Mesh::BonePaletteInstance::boneIndices);
}

// Walks what exists at the moment and does not prepare the object first, in contrast to
// MetaOperation_CollectUsedResources. Empty handles are passed over, and a null object is reported
// as a failure.
int32_t RenderObject_Mesh::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    if (!object) return eMetaOp_Fail;
    auto& mesh = *static_cast<RenderObject_Mesh*>(object);
    MetaClassDescription* meshHandle = TypeDescriptionOf<Handle<D3DMesh>>();
    MetaClassDescription* effectHandle = TypeDescriptionOf<Handle<RxEffectBinary>>();
    for (int32_t i = 0; i < mesh.GetMeshInstanceCount(); ++i) {
        MeshInstance& instance = mesh.GetMeshInstance(i);
        if (!instance.mhD3DMesh.IsEmpty())
            MetaPerformOperation(&instance.mhD3DMesh, meshHandle, nullptr, MetaOpId::MetaOperation_VisitHandles, userData);
        for (const auto& set : instance.mTriangleSets)
            for (Handle<RxEffectBinary>& handle : set->effectHandles)
                if (!handle.IsEmpty())
                    MetaPerformOperation(&handle, effectHandle, nullptr, MetaOpId::MetaOperation_VisitHandles, userData);
    }
    return eMetaOp_Succeed;
}

int32_t RenderObject_Mesh::MetaOperation_CollectUsedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                              void* userData) {
    auto* collector = static_cast<UsedResourceCollector*>(userData);
    if (!object || !collector) return eMetaOp_Fail;
    auto& mesh = *static_cast<RenderObject_Mesh*>(object);
    // Texture instances exist only after preparation, so without this call an object that was
    // never drawn would report no textures. The current texture is collected and not the mesh's
    // own, so a replacement counts and the texture it replaced does not.
    mesh.UpdateInstances();
    for (int32_t i = 0; i < mesh.GetMeshInstanceCount(); ++i)
        if (HandleObjectInfo* record = mesh.GetMeshInstance(i).mhD3DMesh.GetHandleObjectInfo())
            collector->mResources.insert(record);
    for (const auto& slot : mesh.mTextureInstances)
        for (const auto& texture : slot)
            if (HandleObjectInfo* record = texture->currentTexture.GetHandleObjectInfo())
                collector->mResources.insert(record);
    return eMetaOp_Succeed;
}

// The order matters: ClearTextureInstances and the base instance's Clear still need mpBoundProps
// to take their callbacks off the set, so the pointer is nulled only after them. The light groups
// are left while the object is still whole.
RenderObject_Mesh::~RenderObject_Mesh() {
    ClearTextureInstances();
    ClearLightGroupInstances();
    mBaseMeshInstance.Clear();
    mMeshInstanceList.clear();
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    if (mpScene) {
        // These two registrations belong to the mesh class. The base destructor, which runs
        // afterwards, takes the object off the scene's render list.
        mpScene->SetMeshRenderObjectRegistered(this, false);
        mpScene->SetAutoFocusObject(this, false);
    }
}

// ---- Module ---------------------------------------------------------------------------------------------------

void RenderObject_Mesh::AddModuleDefaults(PropertySet& set) {
    // Each helper spells out the stored type, so a literal cannot select a different one by
    // deduction.
    auto b = [&](const Symbol& key, bool value) { set.SetKeyValue<bool>(key, value, true); };
    auto f = [&](const Symbol& key, float value) { set.SetKeyValue<float>(key, value, true); };
    auto c = [&](const Symbol& key, const Color& value) { set.SetKeyValue<Color>(key, value, true); };
    auto s = [&](const Symbol& key) { set.SetKeyValue<String>(key, String(), true); };
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    set.SetKeyValue<Handle<D3DMesh>>(MeshKey(mk::eD3DMesh), Handle<D3DMesh>(), true);
    set.SetKeyValue<DCArray<Handle<D3DMesh>>>(MeshKey(mk::eD3DMeshList), DCArray<Handle<D3DMesh>>(), true);
    b(MeshKey(mk::eCameraFacing), false);
    set.SetKeyValue<CameraFacingTypes>(MeshKey(mk::eCameraFacingType), CameraFacingTypes(), true);
    f(MeshKey(mk::eRenderGlobalScale), 1.0f);
    set.SetKeyValue<Vector3>(MeshKey(mk::eRenderAxisScale), Vector3(1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<int32_t>(MeshKey(mk::eRenderLayer), 0, true);
    b(MeshKey(mk::eRenderDepthTest), true);
    b(MeshKey(mk::eRenderDepthWrite), true);
    b(MeshKey(mk::eRenderDepthWriteAlpha), false);
    b(MeshKey(mk::eRender3DAlpha), false);
    s(MeshKey(mk::eRenderVertexShader));
    s(Symbol("Render Pixel Shader"));
    set.SetKeyValue<Map<String, String>>(MeshKey(mk::eRenderTextureOverrides), Map<String, String>(), true);
    set.SetKeyValue<Map<String, String>>(MeshKey(mk::eRenderLightMapOverrides), Map<String, String>(), true);
    set.SetKeyValue<Map<Symbol, Symbol>>(MeshKey(mk::eRenderLightingGroups), Map<Symbol, Symbol>(), true);
    set.SetKeyValue<Symbol>(MeshKey(mk::eRenderShadowCastGroup), Symbol(), true);
    set.SetKeyValue<Symbol>(MeshKey(mk::eRenderShadowReceiveGroup), Symbol(), true);
    // Minus one stands for no constant alpha, as SetConstantAlpha reads it; zero would mean fully
    // constant at 0.
    f(MeshKey(mk::eRenderConstantAlpha), -1.0f);
    b(MeshKey(mk::eRenderColorWrite), true);
    b(MeshKey(mk::eRenderForceAsAlpha), false);
    b(Symbol("Render Receive Shadows Intensity"), false);
    set.SetKeyValue<ZTestFunction>(MeshKey(mk::eRenderDepthTestFunction), ZTestFunction(), true);
    s(MeshKey(mk::eRenderShareSkeletonWithAgent));
    b(MeshKey(mk::eRenderCull), true);
    b(MeshKey(mk::eCastShadow), false);
    b(MeshKey(mk::eReceiveShadows), true);
    f(MeshKey(mk::eReceiveShadowIntensity), 1.0f);
    b(MeshKey(mk::eHighQualityShadow), false);
    if (EngineLevel >= 2) {
        b(MeshKey(mk::eReceiveShadowsDecal), false);
        b(MeshKey(mk::eReceiveShadowsDoublesided), false);
    }
    b(MeshKey(mk::eFogOverrideSettings), false);
    b(MeshKey(mk::eFogMeshEnabled), false);
    c(MeshKey(mk::eFogMeshColor), white);
    f(MeshKey(mk::eFogMeshNearPlane), 1.0f);
    f(MeshKey(mk::eFogMeshFarPlane), 20.0f);
    b(MeshKey(mk::eMotionBlurEnabled), true);
    f(MeshKey(mk::eRenderSortedAlphaRef), 0.5f);
    b(MeshKey(mk::eRenderFXColorEnabled), true);
    // Only red, green and blue of this colour are used. SetEmissionColor ignores the alpha, whose
    // place in mConstantEmission belongs to the colour correction key that follows.
    c(MeshKey(mk::eRenderEmissionColor), Color(0.0f, 0.0f, 0.0f, 0.0f));
    f(MeshKey(mk::eRenderColorCorrection), 0.0f);
    f(MeshKey(mk::eRenderConstantAlphaMultiply), 1.0f);
    f(MeshKey(mk::eRenderAmbientOcclusion), 1.0f);
    f(MeshKey(mk::eRenderAmbientOcclusionFalloff), 1.0f);
    f(MeshKey(mk::eRenderAmbientOcclusionLightmap), 0.5f);
    c(MeshKey(mk::eRenderDiffuseColor), white);
    c(MeshKey(mk::eRenderSpecularColor), white);
    f(MeshKey(mk::eRenderSpecularIntensity), 1.0f);
    f(MeshKey(mk::eRenderRimBumpScale), 1.0f);
    b(MeshKey(mk::eRenderStatic), false);
    EnumRenderMaskWrite write;
    write.mVal = 1;
    set.SetKeyValue<EnumRenderMaskWrite>(MeshKey(mk::eRenderMaskWrite), write, true);
    EnumRenderMaskTest test;
    test.mVal = 1;
    set.SetKeyValue<EnumRenderMaskTest>(MeshKey(mk::eRenderMaskTest), test, true);
    b(MeshKey(mk::eRenderDisableLightBake), false);
    f(MeshKey(mk::eRenderBrushScale), 1.0f);
    f(MeshKey(mk::eRenderBrushNearDetailBias), 0.0f);
    f(MeshKey(mk::eRenderBrushFarDetailBias), 0.0f);
    b(MeshKey(mk::eRenderBrushScaleByVertex), false);
    b(MeshKey(mk::eRenderBrushForceEnable), false);
    b(MeshKey(mk::eRenderLightEnvReflectionEnable), false);
    b(MeshKey(mk::eRenderLightEnvEnable), false);
    f(MeshKey(mk::eRenderLightEnvIntensity), 1.0f);
    f(MeshKey(mk::eRenderLightEnvReflectionIntensity), 1.0f);
    set.SetKeyValue<Symbol>(MeshKey(mk::eRenderLightEnvNode), Symbol("Head"), true);
    b(MeshKey(mk::eRenderAutoFocusEnable), false);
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
    // Having no mesh is an ordinary answer here: the agent must have properties and a node, and
    // its set must inherit the module's set.
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    void* block = MeshObjectPool().Alloc(sizeof(RenderObject_Mesh), "RenderObject_Mesh");
    if (!block) return nullptr;
    // The object lives in a raw pool block, so from here on it has to be released through
    // DeleteMeshObject or the lifetime table, never with delete.
    auto* mesh = new (block) RenderObject_Mesh(agent->GetScene(), eRegisterAppend);
    mesh->SetAgent(agent);
    // The agent is bound before the node takes the mesh over. If the node refuses, the mesh still
    // belongs to this method, and its destructor removes the callbacks that SetAgent has just
    // added.
    if (!node->AddObjData(mesh, TypeDescriptionOf<RenderObject_Mesh>(), Symbol())) {
        DeleteMeshObject(mesh);
        return nullptr;
    }
    return mesh;
}

// Answers null for a null agent, an agent without a node and a node without a mesh, so the
// animation route functions can pass on whatever agent they get.
RenderObject_Mesh* RenderObject_Mesh::GetAgentMesh(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<RenderObject_Mesh>(Symbol()) : nullptr;
}

void RenderObject_Mesh::SetAgent(Agent* agent) {
    // The callbacks leave the old set while its address is still known. After that the object may
    // stay unbound: with a null agent, or one without properties, it keeps its last values and
    // hears no more changes.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    mpBoundProps = nullptr;
    mpAgent = agent;
    mName = agent ? agent->mNameSymbol : Symbol();
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    // Listening to the node brings NodeChanged, which marks the world bounding sphere as stale.
    // Without it the sphere would stay where it was last placed.
    if (Node* node = agent->GetNode()) node->AddListener(this);
    auto add = [&](const Symbol& key, FunctionBase* callback) { props->AddKeyCallback(key, callback); };
    add(Symbol("Runtime: Visible"), NewMethod(this, &M::SetVisible));
    add(MeshKey(mk::eD3DMesh), NewMethod(this, &M::SetMesh));
    add(MeshKey(mk::eD3DMeshList), NewMethod(this, &M::SetMeshList));
    add(MeshKey(mk::eCameraFacing), NewMethod(this, &M::Store<bool, &M::mbCameraFacing>));
    add(MeshKey(mk::eCameraFacingType), NewMethod(this, &M::Store<CameraFacingTypes, &M::mCamFacingType>));
    add(MeshKey(mk::eRenderGlobalScale), NewMethod(this, &M::SetGlobalScale));
    add(MeshKey(mk::eRenderAxisScale), NewMethod(this, &M::SetAxisScale));
    // The setter is a member of the base, so the target is cast to the base as well. The callback
    // is then stored under the base's address, which has to equal the address used for removal and
    // for the call below.
    add(MeshKey(mk::eRenderLayer), NewMethod(static_cast<RenderObjectInterface*>(this), &RenderObjectInterface::SetRenderLayer));
    add(MeshKey(mk::eRenderDepthTest), NewMethod(this, &M::Compare<bool, &M::mbZTest, 0x10>));
    add(MeshKey(mk::eRenderDepthWrite), NewMethod(this, &M::Compare<bool, &M::mbZWrite, 0x10>));
    add(MeshKey(mk::eRenderDepthWriteAlpha), NewMethod(this, &M::Store<bool, &M::mbZWriteAlpha>));
    add(MeshKey(mk::eRender3DAlpha), NewMethod(this, &M::Store<bool, &M::mbZ3DAlpha>));
    add(MeshKey(mk::eRenderTextureOverrides), NewMethod(this, &M::SetTextureOverrides));
    add(MeshKey(mk::eRenderLightMapOverrides), NewMethod(this, &M::SetLightmapOverrides));
    add(MeshKey(mk::eRenderLightingGroups), NewMethod(this, &M::SetLightingGroups));
    add(MeshKey(mk::eRenderShadowCastGroup), NewMethod(this, &M::SetShadowCastGroup));
    add(MeshKey(mk::eRenderShadowReceiveGroup), NewMethod(this, &M::SetShadowReceiveGroup));
    add(MeshKey(mk::eRenderConstantAlpha), NewMethod(this, &M::SetConstantAlpha));
    add(MeshKey(mk::eRenderConstantAlphaMultiply), NewMethod(this, &M::Compare<float, &M::mAlphaMultiply, 0x12>));
    add(MeshKey(mk::eRenderColorWrite), NewMethod(this, &M::Compare<bool, &M::mbColorWrite, 0x10>));
    add(MeshKey(mk::eRenderForceAsAlpha), NewMethod(this, &M::Store<bool, &M::mbForceAsAlpha>));
    add(MeshKey(mk::eRenderDepthTestFunction), NewMethod(this, &M::Compare<ZTestFunction, &M::mZFunc, 0x10>));
    add(MeshKey(mk::eRenderShareSkeletonWithAgent), NewMethod(this, &M::SetShareSkeletonWithAgent));
    add(MeshKey(mk::eRenderCull), NewMethod(this, &M::Store<bool, &M::mbCulling>));
    add(MeshKey(mk::eCastShadow), NewMethod(this, &M::Store<bool, &M::mbCastShadows>));
    add(MeshKey(mk::eReceiveShadows), NewMethod(this, &M::SetReceiveShadows));
    add(MeshKey(mk::eReceiveShadowIntensity), NewMethod(this, &M::Compare<float, &M::mRecShadowsIntensity, 0x2>));
    add(MeshKey(mk::eMotionBlurEnabled), NewMethod(this, &M::Store<bool, &M::motionBlurEnabled>));
    // The same test as in AddModuleDefaults, so that keys and defaults appear together.
    if (EngineLevel >= 2) {
        add(MeshKey(mk::eReceiveShadowsDecal), NewMethod(this, &M::Compare<bool, &M::mbRecieveShadowsDecal, 0x8>));
        add(MeshKey(mk::eReceiveShadowsDoublesided), NewMethod(this, &M::Compare<bool, &M::mbRecieveShadowsDoublesided, 0x1>));
    }
    add(MeshKey(mk::eFogOverrideSettings), NewMethod(this, &M::Compare<bool, &M::fogOverride, 0x2>));
    add(MeshKey(mk::eFogMeshEnabled), NewMethod(this, &M::Compare<bool, &M::fogEnabled, 0x2>));
    add(MeshKey(mk::eFogMeshColor), NewMethod(this, &M::Compare<Color, &M::fogColor, 0x2>));
    add(MeshKey(mk::eFogMeshNearPlane), NewMethod(this, &M::Compare<float, &M::fogNear, 0x2>));
    add(MeshKey(mk::eFogMeshFarPlane), NewMethod(this, &M::Compare<float, &M::fogFar, 0x2>));
    add(MeshKey(mk::eRenderSortedAlphaRef), NewMethod(this, &M::Compare<float, &M::sortedAlphaRef, 0x12>));
    add(MeshKey(mk::eRenderFXColorEnabled), NewMethod(this, &M::Compare<bool, &M::mbFXColorActive, 0x20>));
    add(MeshKey(mk::eRenderEmissionColor), NewMethod(this, &M::SetEmissionColor));
    add(MeshKey(mk::eRenderColorCorrection), NewMethod(this, &M::SetColorCorrection));
    add(MeshKey(mk::eRenderAmbientOcclusion), NewMethod(this, &M::Compare<float, &M::ambientOcclusion, 0x2>));
    add(MeshKey(mk::eRenderAmbientOcclusionLightmap), NewMethod(this, &M::Compare<float, &M::ambientOcclusionLightmap, 0x2>));
    add(MeshKey(mk::eRenderAmbientOcclusionFalloff), NewMethod(this, &M::Compare<float, &M::ambientOcclusionFalloff, 0x2>));
    add(MeshKey(mk::eRenderDiffuseColor), NewMethod(this, &M::Compare<Color, &M::mDiffuseColor, 0x2>));
    add(MeshKey(mk::eRenderSpecularColor), NewMethod(this, &M::Compare<Color, &M::mSpecularColor, 0x2>));
    add(MeshKey(mk::eRenderSpecularIntensity), NewMethod(this, &M::Compare<float, &M::specularIntensity, 0x2>));
    add(MeshKey(mk::eRenderRimBumpScale), NewMethod(this, &M::Compare<float, &M::rimBumpScale, 0x2>));
    add(MeshKey(mk::eRenderStatic), NewMethod(this, &M::SetStatic));
    add(MeshKey(mk::eRenderMaskWrite), NewMethod(this, &M::Compare<EnumRenderMaskWrite, &M::maskWrite, 0x10>));
    add(MeshKey(mk::eRenderMaskTest), NewMethod(this, &M::Compare<EnumRenderMaskTest, &M::maskTest, 0x10>));
    add(MeshKey(mk::eRenderDisableLightBake), NewMethod(this, &M::SetLightBakeDisabled));
    add(MeshKey(mk::eRenderBrushScale), NewMethod(this, &M::Compare<float, &M::brushScale, 0x1>));
    add(MeshKey(mk::eRenderBrushNearDetailBias), NewMethod(this, &M::Compare<float, &M::brushNearDetailBias, 0x1>));
    add(MeshKey(mk::eRenderBrushFarDetailBias), NewMethod(this, &M::Compare<float, &M::brushFarDetailBias, 0x1>));
    add(MeshKey(mk::eRenderBrushScaleByVertex), NewMethod(this, &M::Compare<bool, &M::brushScaleByVertex, 0x1>));
    add(MeshKey(mk::eRenderBrushForceEnable), NewMethod(this, &M::Compare<bool, &M::brushForceEnable, 0x1>));
    add(MeshKey(mk::eRenderLightEnvEnable), NewMethod(this, &M::Compare<bool, &M::lightEnvEnabled, 0x88>));
    add(MeshKey(mk::eRenderLightEnvReflectionEnable), NewMethod(this, &M::Compare<bool, &M::lightEnvReflectionEnabled, 0x20>));
    add(MeshKey(mk::eRenderLightEnvNode), NewMethod(this, &M::SetLightEnvNode));
    add(MeshKey(mk::eRenderLightEnvIntensity), NewMethod(this, &M::Compare<float, &M::lightEnvIntensity, 0x8>));
    add(MeshKey(mk::eRenderLightEnvReflectionIntensity),
        NewMethod(this, &M::Compare<float, &M::lightEnvReflectionIntensity, 0x8>));
    add(MeshKey(mk::eRenderAutoFocusEnable), NewMethod(this, &M::SetAutoFocus));
    // "Render Layer" is bound to the interface part, which starts the object: one call reaches every callback.
    static_assert(std::is_base_of_v<RenderObjectInterface, RenderObject_Mesh>);
    // Called once, after the last key is bound, so the fields take over the agent's present
    // values. Nothing heavy is built here: SetMesh and SetMeshList store handles and clear
    // mbPreparedToDraw, and the work waits for UpdateInstances.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
    // Skinned objects go ahead of the ordinary ones.
    if (mpScene && GetSkeletonInstance()) {
        // An object's zone in the scene's list is chosen when it is registered, so moving from the
        // appended zone to the middle one takes a removal and a new registration.
        mpScene->RemoveRenderObject(this);
        mpScene->AddRenderObject(this, eRegisterMiddle);
    }
}

// ---- Key callbacks --------------------------------------------------------------------------------------------

void RenderObject_Mesh::SetMesh(const Handle<D3DMesh>& mesh) {
    if (mBaseMeshInstance.mhD3DMesh == mesh) return;
    // Clear releases what was built from the old mesh but leaves the handle alone, hence the
    // assignment after it. Instances, textures and bounds follow in the next UpdateInstances.
    mBaseMeshInstance.Clear();
    mBaseMeshInstance.mhD3DMesh = mesh;
    mbPreparedToDraw = false;
    // Needed even if the new handle is empty: then nothing gets built, and without this flag the
    // old mesh's textures and bounds would remain.
    mbMeshesChanged = true;
}

void RenderObject_Mesh::SetMeshList(const DCArray<Handle<D3DMesh>>& meshes) {
    // The lists are equal only with the same handles in the same order; going from A, B to B, A
    // rebuilds both. The size is compared first, so the loop does not index past the shorter list.
    bool same = meshes.GetSize() == static_cast<int32_t>(mMeshInstanceList.size());
    for (int32_t i = 0; same && i < meshes.GetSize(); ++i) same = meshes[i] == mMeshInstanceList[size_t(i)]->mhD3DMesh;
    if (same) return;
    mMeshInstanceList.clear();
    try {
        mMeshInstanceList.reserve(size_t(meshes.GetSize()));
        for (const Handle<D3DMesh>& mesh : meshes) {
            mMeshInstanceList.push_back(std::make_unique<MeshInstance>());
            mMeshInstanceList.back()->mhD3DMesh = mesh;
        }
    } catch (const std::bad_alloc&) {
        // The entries made before the failure stay, and the flags below are still set, so the
        // object is prepared with the shorter list.
        ConsoleMessage(1, "Render", "%s: no memory for its mesh list", mName.ToNameText());
    }
    mbPreparedToDraw = false;
    mbMeshesChanged = true;
}

void RenderObject_Mesh::RecomputeScale() {
    // An object scale of 0.5 with axis scales 1, 2 and -3 gives 0.5, 1 and -1.5. The absolute
    // values are compared, so maxScale is 1.5 and scaledUp is true; a mirrored axis counts by its
    // size.
    combinedScale = mAxisScale * mObjectScale;
    maxScale = std::max({std::fabs(combinedScale.x), std::fabs(combinedScale.y), std::fabs(combinedScale.z)});
    scaledUp = maxScale > 1.0f;
}

void RenderObject_Mesh::SetGlobalScale(float value) {
    if (mObjectScale == value) return;
    mObjectScale = value;
    RecomputeScale();
    AddChangeFlags(0x12);
}

void RenderObject_Mesh::SetAxisScale(const Vector3& value) {
    // The squared distance of 1e-8 means steps shorter than 0.0001 are ignored. Moving x by
    // 0.00005 gives 2.5e-9 and changes nothing. The stored value stays the reference, so small
    // steps in one direction add up until they pass the limit.
    if ((value - mAxisScale).LengthSquared() < 1e-8f) return;
    mAxisScale = value;
    RecomputeScale();
    AddChangeFlags(0x12);
}

void RenderObject_Mesh::SetConstantAlpha(float value) {
    // Negative inputs become one value, so -0.5 followed by -2 compares as equal and raises no
    // change. Zero is a real constant alpha and switches mbConstantAlpha on.
    if (value < 0.0f) value = -1.0f;
    if (mAlphaStreamValue == value) return;
    mAlphaStreamValue = value;
    mbConstantAlpha = value >= 0.0f;
    AddChangeFlags(0x12);
}

void RenderObject_Mesh::SetEmissionColor(const Color& value) {
    // Alpha is left out of the comparison and of the copy, because that component is written by
    // SetColorCorrection. Copying the whole colour would wipe the correction.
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
    // The sizes are compared first because std::equal takes the length from the first range and
    // would otherwise read past the end of a shorter second one.
    if (groups.size() == mLightGroups.size() && std::equal(groups.begin(), groups.end(), mLightGroups.begin()))
        return;
    mLightGroups = groups;
    // Only the prepared flag goes, not mbMeshesChanged: the next UpdateInstances regroups the
    // lights and keeps the built meshes and textures.
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetShadowCastGroup(const Symbol& name) {
    if (shadowCastGroupName == name) return;
    shadowCastGroupName = name;
    // Group membership is made in BuildLightGroupInstances, so the name takes effect with the next
    // preparation. Until then the object remains a caster of the old group.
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
    // Whether an object receives shadows bears on the shadow layers, which are rebuilt after the
    // lists have changed; GetShadowReceiveChannel relies on that.
    if (mpScene) mpScene->MarkRenderListsChanged();
}

void RenderObject_Mesh::SetLightBakeDisabled(bool value) {
    if (lightBakeDisabled == value) return;
    // Switching baking off drops the baked marks and asks for a new selection, so lights that had
    // been left to the bake are considered again. Switching it back on changes only the flag and
    // the change bit.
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
    AddChangeFlags(eMeshChange_LightProbe);
}

void RenderObject_Mesh::SetAutoFocus(bool value) {
    // The mesh keeps no copy of this value. The scene holds it, which is why the destructor
    // withdraws it there.
    if (mpScene) mpScene->SetAutoFocusObject(this, value);
}

// ---- Instances ------------------------------------------------------------------------------------------------

void RenderObject_Mesh::MixerDeleter::operator()(AnimationMixerBase* mixer) const { delete mixer; }

RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance() = default;
RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance(VertexAnimationInstance&&) noexcept = default;
RenderObject_Mesh::VertexAnimationInstance::~VertexAnimationInstance() = default;

void RenderObject_Mesh::MeshInstance::ReleaseVertexArrays() {
    for (int32_t kind = 0; kind < kVertexArrayCount; ++kind) {
        // Shared arrays belong to someone else, so they are forgotten here and not released. The
        // shared mark is reset only after the loop, which still reads it.
        if (vertexArrays[kind] && !vertexArraysShared) RxRenderResource::Release(vertexArrays[kind]);
        vertexArrays[kind] = nullptr;
        vertexArrayIds[kind] = 0;
    }
    vertexArraysShared = false;
    // Marks the arrays for a new build. With the pointers already null, a draw in between cannot
    // use the released ones.
    vertexArraysDirty = true;
}

// Keeps at most one callback per instance: the old mesh's goes before the new one is added.
// watchedMesh is set only if the mesh took the callback, so a non-null value means there is one to
// remove.
void RenderObject_Mesh::MeshInstance::WatchMesh(D3DMesh* mesh) {
    if (mesh == watchedMesh) return;
    if (watchedMesh) watchedMesh->destroyCallbacks.RemoveByTarget(this);
    watchedMesh = nullptr;
    if (mesh && mesh->destroyCallbacks.Add(NewMethod(this, &MeshInstance::OnMeshChanged))) watchedMesh = mesh;
}

void RenderObject_Mesh::MeshInstance::OnMeshChanged(D3DMesh& mesh) {
    // The mesh's buffers are about to change or go: arrays naming them must not be drawn again. The callback
    // goes too; the next build puts it back.
    if (&mesh != watchedMesh) return;
    WatchMesh(nullptr);
    ReleaseVertexArrays();
}

// Returns the instance to its state before BuildMeshInstance. The mesh handle is not touched, so
// the caller may replace it or let the same mesh be built again.
void RenderObject_Mesh::MeshInstance::Clear() {
    // Removal goes by target, so it takes the visibility callback of this instance and leaves the
    // owner's own callbacks in the same set.
    if (owner && owner->mpBoundProps) owner->mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(this));
    WatchMesh(nullptr);
    // The arrays go first: they name the buffers.
    ReleaseVertexArrays();
    for (RxVertexBuffer** buffer : {&deformedPositions, &deformedNormals, &bakedLightBuffer}) {
        if (*buffer) RxRenderResource::Release(*buffer);
        *buffer = nullptr;
    }
    mTriangleSets.clear();
    mVertexAnimationInstances.clear();
    for (auto& map : textureIndexMaps) map.clear();
    meshProperties = HandleLock<PropertySet>();
    positionResult = nullptr;
    normalResult = nullptr;
    visibilityKey = Symbol();
    mbDeformable = false;
    positionsAnimated = false;
    normalsAnimated = false;
    // UpdateInstances builds only instances without this mark, so resetting it is what brings the
    // instance back.
    built = false;
    bonePalettes.clear();
    boneIndices.clear();
    boundSkeleton = nullptr;
}

RenderObject_Mesh::TextureInstance::~TextureInstance() {
    // The player and the texture's callback list both hold this address. Each is told before the
    // memory goes, or they would call into a dead object.
    if (moviePlayer) moviePlayer->ForgetTextureInstance(this);
    DropCachedTexture();
}

RxTexture* RenderObject_Mesh::TextureInstance::GetTexture() {
    if (cachedTexture) return cachedTexture;
    RxTexture* texture = currentTexture.GetObject();
    if (!texture) return nullptr;
    // The pointer is cached only if the texture will announce its deletion. If the callback cannot
    // be added the answer is null, as a cached pointer nobody clears could outlive the texture.
    if (!texture->mDeletedCallbacks.Add(NewMethod(this, &TextureInstance::OnTextureDeleted))) return nullptr;
    cachedTexture = texture;
    return texture;
}

void RenderObject_Mesh::TextureInstance::DropCachedTexture() {
    if (cachedTexture) cachedTexture->mDeletedCallbacks.RemoveByTarget(this);
    cachedTexture = nullptr;
}

void RenderObject_Mesh::TextureInstance::OnTextureDeleted(RxTexture&) {
    // The texture clears its list itself once every callback ran.
    cachedTexture = nullptr;
    owner->AddChangeFlags(0x4);
}

void RenderObject_Mesh::TextureInstance::SetTexture(const Handle<RxTexture>& texture) {
    if (texture == currentTexture) return;
    // The callback comes off the old texture before the handle is replaced, so cachedTexture
    // cannot go on naming a texture that the handle has left.
    DropCachedTexture();
    currentTexture = texture;
    owner->AddChangeFlags(0x1c);
}

void RenderObject_Mesh::TextureInstance::SetTextureKey(const Handle<RxTexture>& texture) {
    // The checks run from cheap to dear: a record, then a name, then the load itself. If one fails
    // the mesh's own texture returns and the instance no longer counts as overridden, so the
    // override maps may change it again.
    const bool loadable = texture.GetHandleObjectInfo() && !texture.GetObjectName().IsEmpty() && texture.EnsureLoaded();
    textureOverridden = loadable;
    SetTexture(loadable ? texture : meshTexture);
}

void RenderObject_Mesh::TextureInstance::SetLightEnableRim(bool value) {
    if (lightEnableRim == value) return;
    lightEnableRim = value;
    owner->AddChangeFlags(0x2);
}

void RenderObject_Mesh::TextureInstance::SetAlphaMode(const BlendMode& mode) {
    if (alphaMode == mode.mVal) return;
    alphaMode = mode.mVal;
    owner->AddChangeFlags(0x70);
}

RenderTexture* RenderObject_Mesh::TextureInstance::RenderToTexture() {
    if (!renderToTexture) {
        // Made on first need, since only a few textures show a scene. The non-throwing new gives
        // null without memory, and the setters that call this test for it.
        renderToTexture.reset(new (std::nothrow) RenderTexture(owner ? owner->mpScene : nullptr));
        // The draws bind the record's target in place of the texture from now on.
        if (renderToTexture && owner) owner->AddChangeFlags(0x4);
    }
    return renderToTexture.get();
}

void RenderObject_Mesh::TextureInstance::SetRenderScene(const Symbol& name) {
    if (!renderToTexture && name == Symbol()) return;
    if (RenderTexture* record = RenderToTexture()) record->SetSceneName(name);
}

void RenderObject_Mesh::TextureInstance::SetRenderCamera(const Symbol& name) {
    if (!renderToTexture && name == Symbol()) return;
    if (RenderTexture* record = RenderToTexture()) record->SetCameraName(name);
}

void RenderObject_Mesh::TextureInstance::SetRenderSize(int32_t size) {
    // A default value arriving at a texture without a record makes none. CallAllKeyCallbacks
    // delivers values to new instances, and without this test a size of 512 would already create a
    // render texture. The scene, camera and clear colour setters follow the same rule.
    if (!renderToTexture && size == RenderTexture::kDefaultSize) return;
    if (RenderTexture* record = RenderToTexture()) record->SetSize(size);
}

void RenderObject_Mesh::TextureInstance::SetRenderClearColor(const Color& color) {
    if (!renderToTexture && MeshKeyDetail::Same(color, RenderTexture::DefaultClearColor())) return;
    if (RenderTexture* record = RenderToTexture()) record->SetClearColor(color);
}

void RenderObject_Mesh::TextureInstance::SetDiffuseColor(const Color& value) {
    if (MeshKeyDetail::Same(lightColorDiffuse, value)) return;
    lightColorDiffuse = value;
    owner->AddChangeFlags(0x2);
}

void RenderObject_Mesh::TextureInstance::SetSpecularColor(const Color& value) {
    if (MeshKeyDetail::Same(lightColorSpecular, value)) return;
    lightColorSpecular = value;
    owner->AddChangeFlags(0x2);
}

void RenderObject_Mesh::UpdateInstances() {
    if (mbPreparedToDraw) return;
    // Set before the work and not after it, so that a lookup which calls UpdateInstances from
    // within the build returns at once and does not start over.
    mbPreparedToDraw = true;
    // A mesh that went takes its textures with it, even when nothing new is built.
    bool anyBuilt = mbMeshesChanged;
    mbMeshesChanged = false;
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) {
        MeshInstance& instance = GetMeshInstance(m);
        // The |= does not short-circuit, so each unbuilt instance gets its attempt even after
        // another one succeeded. A mesh that cannot be had yet stays unbuilt and is tried again at
        // the next preparation.
        if (!instance.built) anyBuilt |= BuildMeshInstance(instance);
    }
    if (anyBuilt) {
        BuildTextureInstances();
        RecomputeBounds();
        if (mpBoundProps) {
            // The new instances hear their keys' values now, then the overrides apply over them.
            for (const auto& slot : mTextureInstances)
                for (const auto& texture : slot) mpBoundProps->CallAllKeyCallbacks(static_cast<const void*>(texture.get()));
            // Calling by target delivers the values to this one instance, here its visibility, and
            // spares the object's other callbacks a second run.
            for (int32_t m = 0; m < GetMeshInstanceCount(); ++m)
                mpBoundProps->CallAllKeyCallbacks(static_cast<const void*>(&GetMeshInstance(m)));
            // The map is read from the set again, since the value may have arrived before there
            // were textures to apply it to. A null answer leaves the map that SetTextureOverrides
            // stored.
            if (const Map<String, String>* map =
                    mpBoundProps->GetKeyValuePtr<Map<String, String>>(MeshKey(mk::eRenderTextureOverrides), true))
                mTextureOverrides = *map;
            if (const Map<String, String>* map =
                    mpBoundProps->GetKeyValuePtr<Map<String, String>>(MeshKey(mk::eRenderLightMapOverrides), true))
                mLightmapOverrides = *map;
        }
        // Applied after the keys: by now SetTextureKey has marked the textures that a key set, and
        // ApplyOverrides does not reset those.
        ApplyOverrides(eTextureSlot_Diffuse, mTextureOverrides);
        ApplyOverrides(eTextureSlot_LightMap, mLightmapOverrides);
    }
    // Runs even when nothing was built, because a new lighting map or shadow group name clears the
    // prepared flag without touching a mesh.
    BuildLightGroupInstances();
}

// Copies from the mesh resource what the object needs by itself and makes the per-instance
// records. False means nothing was built, either because the mesh cannot be had or because there
// was no memory.
bool RenderObject_Mesh::BuildMeshInstance(MeshInstance& instance) {
    instance.owner = this;
    instance.mbVisible = true;
    // The record is checked first, so an empty handle is not asked for its object.
    D3DMesh* mesh = instance.mhD3DMesh.GetHandleObjectInfo() ? instance.mhD3DMesh.GetObject() : nullptr;
    if (!mesh) return false;
    instance.mbDeformable = (mesh->mFlags.Bits() & D3DMesh::eDeformable) != 0;
    instance.mBoundingSphere = mesh->mBoundingSphere;
    instance.mBoundingBox = mesh->mBoundingBox;
    instance.meshProperties = mesh->meshProperties;
    instance.mTriangleSets.clear();
    instance.mVertexAnimationInstances.clear();
    // Both arrays run parallel to the mesh's: record i belongs to triangle set i or to vertex
    // animation i. If either cannot be sized, Clear drops both, so no half-built instance is left.
    if (!instance.mTriangleSets.Resize(mesh->mTriangleSets.GetSize()) ||
        !instance.mVertexAnimationInstances.Resize(mesh->mVertexAnimations.GetSize())) {
        instance.Clear();
        return false;
    }
    if (mpBoundProps) {
        // The key is derived from the mesh, so one property set can hide single meshes of an
        // object. The callback's target is the instance, which lets Clear find and remove it.
        instance.visibilityKey = mesh->MakePropertyKey("Visible");
        mpBoundProps->AddKeyCallback(instance.visibilityKey, NewMethod(&instance, &MeshInstance::SetVisibleKey));
    }
    instance.built = true;
    return true;
}

void RenderObject_Mesh::ClearTextureInstances() {
    for (auto& slot : mTextureInstances) {
        for (const auto& texture : slot)
            if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(static_cast<const void*>(texture.get()));
        slot.clear();
    }
    mTextureSlotsInUse = 0;
}

void RenderObject_Mesh::NoteTextureSlotsInUse() {
    static_assert(kTextureSlots <= 32, "a bit for each slot");
    mTextureSlotsInUse = 0;
    // Bit i stands for slot i: with textures in slots 0 and 2 only, the mask is 1 | 4 = 5. It has
    // to be refreshed whenever the arrays change.
    for (int32_t slot = 0; slot < kTextureSlots; ++slot)
        if (!mTextureInstances[slot].empty()) mTextureSlotsInUse |= 1u << uint32_t(slot);
}

// Gathers the textures of the object's meshes so that each texture has one instance per slot,
// shared between meshes. If mesh 0 uses A and B and mesh 1 uses B and C, the slot holds A, B, C
// and the index maps are 0, 1 and 1, 2. A key set on B then changes it on both meshes.
void RenderObject_Mesh::BuildTextureInstances() {
    ClearTextureInstances();
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) {
        MeshInstance& instance = GetMeshInstance(m);
        for (auto& map : instance.textureIndexMaps) map.clear();
        D3DMesh* mesh = instance.built ? instance.mhD3DMesh.GetObject() : nullptr;
        if (!mesh) continue;
        for (int32_t slot = 0; slot < kTextureSlots; ++slot) {
            auto& instances = mTextureInstances[slot];
            for (const D3DMesh::Texture& stored : mesh->mTextures[slot]) {
                // A file's handle may come back without its record; the entry's name still says the texture.
                D3DMesh::Texture named;
                const bool renamed = stored.mName.IsEmpty() && !stored.mNameSymbol.IsEmpty();
                if (renamed) {
                    named = stored;
                    // The replacement is made on a local copy, so the mesh resource, which other
                    // objects may share, stays as it is.
                    named.mName = Handle<RxTexture>(stored.mNameSymbol);
                }
                const D3DMesh::Texture& entry = renamed ? named : stored;
                int32_t index = -1;
                // Instances are compared by the mesh's own texture and not by the current one, so
                // a replaced texture does not split or join them.
                for (size_t i = 0; i < instances.size() && index < 0; ++i)
                    if (instances[i]->meshTexture == entry.mName) index = int32_t(i);
                try {
                    if (index < 0) {
                        auto texture = std::make_unique<TextureInstance>(this);
                        texture->slot = slot;
                        texture->meshTexture = entry.mName;
                        texture->currentTexture = entry.mName;
                        texture->textureName = entry.mName.GetObjectName();
                        texture->keyPrefix = entry.mNameSymbol;
                        // Bounds, flags and key prefix come from the first entry that names the
                        // texture; later entries with the same texture only refer to it.
                        texture->mBoundingBox = entry.mBoundingBox;
                        texture->mBoundingSphere = entry.mBoundingSphere;
                        texture->mMaxObjAreaPerUVArea = entry.mMaxObjAreaPerUVArea;
                        const uint32_t flags = entry.mFlags.Bits();
                        texture->hasLightmap = (flags & 0x1) != 0;
                        texture->hasNonLightmap = (flags & 0x2) != 0;
                        texture->flag3 = (flags & 0x8) != 0;
                        texture->hasSpecular = (flags & 0x4) != 0;
                        texture->flag4 = (flags & 0x10) != 0;
                        texture->flag5 = (flags & 0x20) != 0;
                        instances.push_back(std::move(texture));
                        index = int32_t(instances.size() - 1);
                        // Registered after the array owns the instance. The array stores pointers,
                        // so the address given to the callbacks stays the same when the array
                        // grows.
                        RegisterTextureInstanceKeys(*instances.back());
                    }
                    // Added for repeated textures too: the map needs one entry for each texture of
                    // the mesh, because triangle sets index it by the mesh's own numbering.
                    instance.textureIndexMaps[slot].push_back(index);
                } catch (const std::bad_alloc&) {
                    ConsoleMessage(1, "Render", "%s: no memory for its textures", mName.ToNameText());
                    // What was gathered so far remains usable. The slot mask is brought up to
                    // date, and the index maps may now be shorter than the mesh's lists, which is
                    // why their readers check the size.
                    NoteTextureSlotsInUse();
                    return;
                }
            }
        }
    }
    NoteTextureSlotsInUse();
}

void RenderObject_Mesh::RegisterTextureInstanceKeys(TextureInstance& texture) {
    // Lightmap textures take no keys at all; they change through the lightmap override map.
    if (!mpBoundProps || texture.slot == eTextureSlot_LightMap) return;
    using T = TextureInstance;
    PropertySet* props = mpBoundProps;
    auto add = [&](const char* suffix, FunctionBase* callback) {
        // A key is the texture's prefix, a separator and the suffix: the prefix wall gives "wall -
        // Move U". The prefix comes from the mesh's texture entry, so textures with the same
        // prefix answer to the same key.
        Symbol key = texture.keyPrefix;
        key.Concat(" - ");
        key.Concat(suffix);
        props->AddKeyCallback(key, callback);
    };
    add("Texture", NewMethod(&texture, &T::SetTextureKey));
    const int32_t slot = texture.slot;
    // The placement keys exist for the diffuse and detail slots only. EvaluateTextureAnimation
    // writes the same fields, but just for the diffuse slot.
    if (slot == eTextureSlot_Diffuse || slot == eTextureSlot_Detail) {
        add("Alpha", NewMethod(&texture, &T::SetFloat<&T::alpha, 0x2>));
        add("Move U", NewMethod(&texture, &T::SetFloat<&T::moveU, 0x4>));
        add("Move V", NewMethod(&texture, &T::SetFloat<&T::moveV, 0x4>));
        add("Scale U", NewMethod(&texture, &T::SetFloat<&T::scaleU, 0x4>));
        add("Scale V", NewMethod(&texture, &T::SetFloat<&T::scaleV, 0x4>));
        add("Scale Origin U", NewMethod(&texture, &T::SetFloat<&T::scaleOriginU, 0x4>));
        add("Scale Origin V", NewMethod(&texture, &T::SetFloat<&T::scaleOriginV, 0x4>));
        add("Shear U", NewMethod(&texture, &T::SetFloat<&T::shearU, 0x4>));
        add("Shear V", NewMethod(&texture, &T::SetFloat<&T::shearV, 0x4>));
        add("Shear Origin U", NewMethod(&texture, &T::SetFloat<&T::shearOriginU, 0x4>));
        add("Shear Origin V", NewMethod(&texture, &T::SetFloat<&T::shearOriginV, 0x4>));
        add("Rotate Origin U", NewMethod(&texture, &T::SetFloat<&T::rotateOriginU, 0x4>));
        add("Rotate Origin V", NewMethod(&texture, &T::SetFloat<&T::rotateOriginV, 0x4>));
        add("Rotate", NewMethod(&texture, &T::SetFloat<&T::rotate, 0x4>));
    }
    if (slot == eTextureSlot_NormalMap || slot == eTextureSlot_DetailNormalMap)
        add("Bump Scale", NewMethod(&texture, &T::SetFloat<&T::bumpScale, 0x2>));
    if (slot == eTextureSlot_Emissive)
        add("Light Intensity Emissive", NewMethod(&texture, &T::SetFloat<&T::lightIntensityEmissive, 0x2>));
    // The remaining keys are for diffuse textures. A normal map, for example, ends up with
    // "Texture" and "Bump Scale" and nothing more.
    if (slot != eTextureSlot_Diffuse) return;
    add("Alpha Mode", NewMethod(&texture, &T::SetAlphaMode));
    add("Alpha Ref", NewMethod(&texture, &T::SetFloat<&T::alphaRef, 0x12>));
    add("Glow Intensity", NewMethod(&texture, &T::SetFloat<&T::glowIntensity, 0x2>));
    add("Light Intensity", NewMethod(&texture, &T::SetFloat<&T::lightIntensity, 0x2>));
    add("Light Intensity Diffuse", NewMethod(&texture, &T::SetFloat<&T::lightIntensityDiffuse, 0x2>));
    add("Light Intensity Specular", NewMethod(&texture, &T::SetFloat<&T::lightIntensitySpecular, 0x2>));
    add("Light Enable Rim", NewMethod(&texture, &T::SetLightEnableRim));
    add("Light Color Diffuse", NewMethod(&texture, &T::SetDiffuseColor));
    add("Light Color Specular", NewMethod(&texture, &T::SetSpecularColor));
    add("Visible", NewMethod(&texture, &T::SetVisibleKey));
    add("Render Scene", NewMethod(&texture, &T::SetRenderScene));
    add("Render Camera", NewMethod(&texture, &T::SetRenderCamera));
    add("Render Size", NewMethod(&texture, &T::SetRenderSize));
    add("Render Clear Color", NewMethod(&texture, &T::SetRenderClearColor));
    add("Gloss", NewMethod(&texture, &T::SetFloat<&T::gloss, 0x2>));
}

void RenderObject_Mesh::RecomputeBounds() {
    localBoundingSphere = Sphere();
    localBoundingBox = BoundingBox();
    anyDeformable = false;
    // The first built mesh is copied and not merged. Merging it into default bounds could stretch
    // the result towards values that belong to no mesh.
    bool first = true;
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) {
        MeshInstance& instance = GetMeshInstance(m);
        if (!instance.built) continue;
        anyDeformable |= instance.mbDeformable;
        if (first) {
            localBoundingSphere = instance.mBoundingSphere;
            localBoundingBox = instance.mBoundingBox;
            first = false;
            continue;
        }
        localBoundingSphere.Merge(instance.mBoundingSphere);
        localBoundingBox.Merge(instance.mBoundingBox);
    }
    // Until a skeleton poses it, the box is the meshes' own.
    currentBoundingBox = localBoundingBox;
    rootOffsetFrame = -1;
    // False when no mesh was built. GetWorldBoundingSphere then stops placing the sphere anew and
    // answers the one placed below.
    mbHasMeshBounds = !first;
    PlaceWorldBoundingSphere();
}

void RenderObject_Mesh::PlaceWorldBoundingSphere() {
    // Places the sphere by rotating its centre and adding the node's translation: a centre of 0,
    // 1, 0 under an unrotated node at 5, 0, 0 lands at 5, 1, 0. The radius is taken over as it is.
    // Without an agent or a node the local sphere is the answer.
    mbWorldSphereStale = false;
    mWorldBoundingSphere = localBoundingSphere;
    if (Agent* agent = mpAgent.Get())
        if (Node* node = agent->GetNode()) {
            const Transform world = node->GetGlobalTransform();
            mWorldBoundingSphere.mCenter = world.mRot.Rotate(localBoundingSphere.mCenter) + world.mTrans;
        }
}

Sphere RenderObject_Mesh::GetWorldBoundingSphere() {
    // Reading the sphere is what places it, so several node changes between two reads cost one
    // transform.
    if (mbWorldSphereStale && mbHasMeshBounds) PlaceWorldBoundingSphere();
    return mWorldBoundingSphere;
}

void RenderObject_Mesh::NodeChanged(Node* node) {
    RenderObjectInterface::NodeChanged(node);
    // The node is stale while it tells: the sphere is placed on the next read.
    mbWorldSphereStale = true;
}

void RenderObject_Mesh::SetTextureOverrides(const Map<String, String>& overrides) {
    mTextureOverrides = overrides;
    // Before the first preparation there are no instances to change. The map is just stored, and
    // UpdateInstances applies it.
    if (mbPreparedToDraw) ApplyOverrides(eTextureSlot_Diffuse, mTextureOverrides);
}

void RenderObject_Mesh::SetLightmapOverrides(const Map<String, String>& overrides) {
    mLightmapOverrides = overrides;
    if (mbPreparedToDraw) ApplyOverrides(eTextureSlot_LightMap, mLightmapOverrides);
}

// Makes the slot match the map in two passes: first back to the mesh's textures, then the
// replacements. An entry missing from the new map is undone that way, without the old map being
// needed.
void RenderObject_Mesh::ApplyOverrides(int32_t slot, const Map<String, String>& overrides) {
    auto& instances = mTextureInstances[slot];
    // What a key or a script set stays; the rest starts from the mesh's own texture.
    for (const auto& texture : instances) {
        if (texture->textureOverridden) continue;
        texture->SetTexture(texture->meshTexture);
        texture->hidden = false;
    }
    for (const auto& [from, to] : overrides) {
        const Symbol name(from);
        for (const auto& texture : instances) {
            // Compared with the name the mesh gave, not the current texture's, so an entry still
            // finds its instance after an earlier replacement.
            if (texture->textureName != name) continue;
            // An entry without a target hides the texture. One whose target cannot be loaded
            // changes nothing. Both a hiding and a replacing entry clear textureOverridden, so the
            // next call is free to reset them.
            if (to.empty()) {
                texture->hidden = true;
                texture->textureOverridden = false;
            } else {
                Handle<RxTexture> replacement(to);
                if (replacement.EnsureLoaded()) {
                    texture->SetTexture(replacement);
                    texture->textureOverridden = false;
                }
            }
            break;
        }
    }
}

// Looks in the diffuse slot only and goes by the mesh's own texture name. The result is valid
// until the texture instances are built again, so it should not be kept across a mesh change.
RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstanceByName(const Symbol& name) {
    UpdateInstances();
    for (const auto& texture : mTextureInstances[eTextureSlot_Diffuse])
        if (texture->textureName == name) return texture.get();
    return nullptr;
}

// Goes by the texture shown now, so a replaced texture is found under its replacement and no
// longer under its original.
RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstanceByTexture(const HandleBase& texture) {
    UpdateInstances();
    for (const auto& instance : mTextureInstances[eTextureSlot_Diffuse])
        if (instance->currentTexture == texture) return instance.get();
    return nullptr;
}

// Collects in one record what decides how a triangle set is drawn, from the set, its diffuse
// texture and the object. The output is written only after the checks have passed, so false leaves
// the caller's record as it was.
bool RenderObject_Mesh::GetTriangleSetDrawInputs(MeshInstance& instance, int32_t set, TriangleSetDrawInputs& out) {
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize()) return false;
    const D3DMesh::TriangleSet& s = mesh->mTriangleSets[set];
    const std::vector<int32_t>& map = instance.textureIndexMaps[eTextureSlot_Diffuse];
    const int32_t entry = s.mTxIndex[eTextureSlot_Diffuse];
    // A set whose material has no texture draws with the values of a texture instance left at its defaults.
    TextureInstance* t0 = &UntexturedInstance();
    if (entry >= 0) {
        // An index past the map means the texture list was cut short or does not fit the mesh. The
        // set is refused, while a negative index is the ordinary case of a set without a texture.
        if (size_t(entry) >= map.size()) return false;
        t0 = GetTextureInstance(eTextureSlot_Diffuse, map[size_t(entry)]);
        if (!t0) return false;
    }
    out = TriangleSetDrawInputs();
    out.mSetFlags = s.mFlags.Bits();
    out.mSetAlphaMode = s.mAlphaMode;
    out.mSetGlow = s.mGlowIntensity;
    out.mTextureAlphaMode = t0->alphaMode;
    out.mTextureAlphaRef = t0->alphaRef;
    out.mTextureGlow = t0->glowIntensity;
    out.mTextureRenderScale = t0->renderScale.x * t0->renderScale.y * t0->renderScale.z;
    // GetTexture can fail while the handle is valid, so the file's alpha mode is filled in only
    // together with mbTextureLoaded; readers must look at that flag first.
    if (RxTexture* texture = t0->GetTexture()) {
        out.mbTextureLoaded = true;
        out.mTextureFileAlphaMode = texture->mAlphaMode;
    }
    out.mAlphaMultiply = mAlphaMultiply;
    out.mAlphaStreamValue = mAlphaStreamValue;
    out.mbConstantAlpha = mbConstantAlpha;
    out.mbForceAsAlpha = mbForceAsAlpha;
    out.mbZ3DAlpha = mbZ3DAlpha;
    out.mbZWrite = mbZWrite;
    out.mbZWriteAlpha = mbZWriteAlpha;
    out.mbZTest = mbZTest;
    out.mZFunc = mZFunc.mZTestType;
    out.mCombinedScale = combinedScale;
    out.mSortedAlphaRef = sortedAlphaRef;
    out.mMaskWrite = maskWrite.mVal;
    out.mMaskTest = maskTest.mVal;
    return true;
}

RenderObject_Mesh::TextureInstance& RenderObject_Mesh::UntexturedInstance() {
    // One instance serves all mesh objects, so it is for reading only: a value written here would
    // show up in every untextured set.
    static TextureInstance sDefaults;
    return sDefaults;
}

int32_t RenderObject_Mesh::GetTextureInstanceCount(int32_t slot) {
    UpdateInstances();
    return slot >= 0 && slot < kTextureSlots ? int32_t(mTextureInstances[slot].size()) : 0;
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::GetTextureInstance(int32_t slot, int32_t index) {
    // Preparation comes before the range check, because it may change the number of instances. It
    // also means that asking for one instance after a mesh change frees those fetched earlier.
    UpdateInstances();
    if (slot < 0 || slot >= kTextureSlots || index < 0 || size_t(index) >= mTextureInstances[slot].size()) return nullptr;
    return mTextureInstances[slot][size_t(index)].get();
}

float RenderObject_Mesh::GetAverageVertexAlpha() {
    UpdateInstances();
    // Weighted by vertex count, so a large mesh speaks for more of the object.
    double sum = 0.0;
    double vertices = 0.0;
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) {
        D3DMesh* mesh = GetMeshInstance(m).built ? GetMeshInstance(m).mhD3DMesh.GetObject() : nullptr;
        if (!mesh) continue;
        // With 100 vertices of average alpha 1.0 and 300 of 0.5 the sum is 100 + 150 = 250, and
        // 250 / 400 gives 0.625. A negative count is treated as 0, and an object without vertices
        // answers 0.
        const double count = std::max(mesh->GetVertexCount(), 0);
        sum += double(mesh->GetAverageVertexAlpha()) * count;
        vertices += count;
    }
    return vertices > 0.0 ? float(sum / vertices) : 0.0f;
}

// ---- Vertex animation -----------------------------------------------------------------------------------------

namespace {

using PositionSample = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;
using NormalSample = RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>;

// Mixes the animations' mixers (positions or normals) into `result`: a lone full-weight animation's block is
// taken as it is; anything else is summed, scaled by contribution, into a block of the result's own.
template <class Sample>
bool MixVertexAnimations(OwnedArray<RenderObject_Mesh::VertexAnimationInstance>& animations,
                         RenderObject_Mesh::MixerPtr RenderObject_Mesh::VertexAnimationInstance::*mixerOf,
                         Ptr<RxVertexSampleDataBase>& result) {
    // The old result is dropped first, so false leaves it null and no block from an earlier frame
    // can be copied again.
    result = nullptr;
    bool mixed = false;
    bool shared = false;
    for (const auto& animation : animations) {
        AnimationMixerBase* mixer = ((*animation).*mixerOf).get();
        // A mixer takes on the type of its first value, so the type is compared before it is
        // evaluated as this kind of sample.
        if (!mixer || mixer->GetValueType() != TypeDescriptionOf<Sample>()) continue;
        ComputedValue<Sample> evaluated;
        float one = 1.0f;
        mixer->ComputeValue(&evaluated, nullptr, 0.0f, &one);
        const float contribution = evaluated.mContribution;
        // Written as a negated comparison so that a contribution that is not a number is skipped
        // as well.
        if (!(contribution > 0.000001f) || !evaluated.mValue.mpData) continue;
        // Taking the block as it is saves a copy in the usual case of one animation at full
        // weight. It applies only to the first contributor; a later one is added even at full
        // weight.
        if (!mixed && contribution > 0.999999f) {
            result = evaluated.mValue.mpData;
            shared = true;
        } else {
            // If A comes first at full weight and B follows at 0.25, the result so far is A's own
            // block. It is copied before 0.25 of B is added, otherwise A itself would be altered.
            if (shared || !result) {
                // The shared block is another's: the sum goes into a copy.
                Ptr<RxVertexSampleDataBase> own;
                if (!RxVertexSampleData::CopySamples(own, result.Get())) continue;
                result = own;
                shared = false;
            }
            result->AddScaled(*evaluated.mValue.mpData, contribution);
        }
        mixed = true;
    }
    return mixed;
}

// Copies the samples into the buffer, never past its end: a longer result is cut and said so.
void CopySamplesInto(RxVertexBuffer* buffer, const Ptr<RxVertexSampleDataBase>& samples, const Symbol& object) {
    if (!buffer || !buffer->Lock(false)) return;
    uint8_t* target = buffer->GetLockedData();
    // Widened to 64 bits before multiplying, with negative counts taken as 0. A buffer of 100
    // vertices at 12 bytes has room for 1200; 120 samples would need 1440 and are cut to 1200.
    const uint64_t room = uint64_t(std::max(buffer->mNumVerts, 0)) * uint64_t(std::max(buffer->mVertSize, 0));
    uint64_t bytes = 0;
    if (samples && samples->mpSamples)
        bytes = uint64_t(std::max(samples->mNumVerts, 0)) * uint64_t(std::max(samples->mVertSize, 0));
    if (bytes > room) {
        ConsoleMessage(1, "Render", "%s: vertex animation of %lld bytes cut to its buffer of %lld",
                       object.ToNameText(), static_cast<long long>(bytes), static_cast<long long>(room));
        bytes = room;
    }
    // Missing samples leave the byte count at 0, so the buffer keeps its contents and is merely
    // unlocked again.
    if (target && bytes > 0) std::memcpy(target, samples->mpSamples, size_t(bytes));
    buffer->Unlock();
}

// A float3 buffer of `count` vertices in main memory for one component, holding what the mesh's own buffer
// of that component holds (zero where it cannot be read); null without memory.
RxVertexBuffer* NewAnimatedBuffer(const RxVertexBuffer& source, int32_t slot) {
    const int32_t count = std::max(source.mNumVerts, 0);
    auto* buffer = EngineNew<RxVertexBuffer>();
    if (!buffer) return nullptr;
    buffer->mNumVerts = count;
    // Three floats of four bytes each, which is also the stride used in the copies below and in
    // the restore step of PrepareVertexAnimationBuffer.
    buffer->mVertSize = 12;
    // Rewritten while animations play.
    buffer->mUsage = RxVertexBuffer::eUsage_Dynamic;
    buffer->SetComponent(slot, 0, 3, eVTypeFloat);
    // The buffer was made here and nobody else knows it, so it is released before null is
    // returned.
    if (!buffer->AllocateKeptData(count, 12)) {
        RxRenderResource::Release(buffer);
        return nullptr;
    }
    if (buffer->Lock(false)) {
        if (uint8_t* data = buffer->GetLockedData()) {
            // Zeroed first, so vertices that ReadComponent does not deliver hold a defined value
            // and not leftover memory.
            std::memset(data, 0, size_t(count) * 12u);
            const_cast<RxVertexBuffer&>(source).ReadComponent(reinterpret_cast<float*>(data), 12, count, slot, 0);
        }
        buffer->Unlock();
    }
    return buffer;
}

} // namespace

bool RenderObject_Mesh::VertexAnimationInstance::ReportsChange() const {
    // A mixer with a value counts as changing even if that value stands still; no values are
    // compared. Mixers that have become empty no longer count, and the animated flags cover the
    // one update back to rest.
    for (const MixerPtr* mixer : {&positionMixer, &normalMixer})
        if (*mixer && (!(*mixer)->mActiveValues.IsEmpty() || !(*mixer)->mPassiveValues.IsEmpty())) return true;
    return false;
}

// Brings one instance's deformed buffers up to date in a fixed order: make missing buffers, mix,
// restore streams that have stopped, queue the upload. False means there is no built mesh or no
// position buffer to start from.
bool RenderObject_Mesh::MeshInstance::PrepareVertexAnimationBuffer() {
    D3DMesh* mesh = built && mhD3DMesh.GetHandleObjectInfo() ? mhD3DMesh.GetObject() : nullptr;
    if (!mesh || !owner) return false;
    // The handle's record and the mesh are both marked as used in this frame, since the draw may
    // read only the deformed buffers.
    if (HandleObjectInfo* record = mhD3DMesh.GetHandleObjectInfo()) record->Touch();
    mesh->SetLastUsedFrame(uint64_t(FrameClock::Get().GetFrameNumber()));
    RxVertexBuffer* positions = mesh->GetVertexBufferForComponent(0);
    RxVertexBuffer* normals = mesh->GetVertexBufferForComponent(2);
    if (!positions) return false;
    bool made = false;
    // The deformed buffers are made once, on the first need, and kept until Clear. The one for
    // normals is made only if the mesh has normals.
    if (!deformedPositions) {
        deformedPositions = NewAnimatedBuffer(*positions, 0);
        made |= deformedPositions != nullptr;
    }
    if (!deformedNormals && normals) {
        deformedNormals = NewAnimatedBuffer(*normals, 2);
        made |= deformedNormals != nullptr;
    }
    // Arrays made before lack the deformed ones.
    if (made) ReleaseVertexArrays();
    // Saved before UpdateVertexAnimation overwrites the flags. The pair of old and new shows when
    // a stream has just stopped.
    const bool wasAnimated[2] = {positionsAnimated, normalsAnimated};
    owner->UpdateVertexAnimation(*this);
    // Nothing mixed any more: the rest pose again, from the mesh's own buffers.
    const struct {
        bool now, before;
        RxVertexBuffer *target, *source;
        int32_t slot;
    } restore[2] = {{positionsAnimated, wasAnimated[0], deformedPositions, positions, 0},
                    {normalsAnimated, wasAnimated[1], deformedNormals, normals, 2}};
    for (const auto& r : restore) {
        // Only the step from animated to not animated restores the rest pose. A stream that is
        // still playing was just written, and one that was already at rest holds the right
        // vertices.
        if (r.now || !r.before || !r.target || !r.source || !r.target->Lock(false)) continue;
        if (uint8_t* data = r.target->GetLockedData())
            r.source->ReadComponent(reinterpret_cast<float*>(data), 12, r.target->mNumVerts, r.slot, 0);
        r.target->Unlock();
    }
    // The kept vertices are the game thread's; the device copies follow through the frame's queue, so frames
    // queued before this one keep drawing what they were built with.
    RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
    for (RxVertexBuffer* buffer : {deformedPositions, deformedNormals})
        if (buffer) buffer->QueueKeptDataUpload(queue, nullptr);
    return true;
}

void RenderObject_Mesh::PrepareVertexAnimationBuffers() {
    bool changed = false;
    // One changing instance is enough to end the search; after that every instance is prepared,
    // not just the one found.
    for (int32_t m = 0; m < GetMeshInstanceCount() && !changed; ++m) {
        const MeshInstance& instance = GetMeshInstance(m);
        // An animation that stopped since the last draw still changes the buffers once: back to rest.
        changed = instance.positionsAnimated || instance.normalsAnimated;
        for (const auto& animation : instance.mVertexAnimationInstances) changed |= animation->ReportsChange();
    }
    if (changed)
        for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) GetMeshInstance(m).PrepareVertexAnimationBuffer();
    mbVertexAnimationChanged = changed;
    // Every draw looks at its effects again: an instance may now draw from its animated buffers or from its
    // rest pose again.
    AddChangeFlags(eMeshChange_Effects);
}

// Mixes both streams separately, because an animation may carry positions without normals. A
// stream with nothing mixed is not copied: its buffer keeps the last pose until the caller
// restores it.
void RenderObject_Mesh::UpdateVertexAnimation(MeshInstance& instance) {
    instance.positionsAnimated = MixVertexAnimations<PositionSample>(
        instance.mVertexAnimationInstances, &VertexAnimationInstance::positionMixer, instance.positionResult);
    instance.normalsAnimated = MixVertexAnimations<NormalSample>(
        instance.mVertexAnimationInstances, &VertexAnimationInstance::normalMixer, instance.normalResult);
    if (instance.positionsAnimated) CopySamplesInto(instance.deformedPositions, instance.positionResult, mName);
    if (instance.normalsAnimated) CopySamplesInto(instance.deformedNormals, instance.normalResult, mName);
}

// ---- Animation ------------------------------------------------------------------------------------------------

namespace {

// The mixer slot of a texture animation's value kind; -1 for kinds a texture does not take.
int32_t TextureMixerSlot(int32_t kind) {
    // Slots 0 to 12 must keep the order of kFloats in EvaluateTextureAnimation, because the slot
    // is the index into that table: kind 21 goes to slot 10, which is rotate. Slots 13 and 14 are
    // the two values that are not floats.
    switch (kind) {
    case 17: return 0;
    case 18: return 1;
    case 19: return 2;
    case 20: return 3;
    case 30: return 4;
    case 31: return 5;
    case 24: return 6;
    case 25: return 7;
    case 26: return 8;
    case 27: return 9;
    case 21: return 10;
    case 28: return 11;
    case 29: return 12;
    case 22: return 13;
    case 23: return 14;
    default: return -1;
    }
}

// These follow the thirteen float slots, and together they fill the array of 15 mixers that
// ApplyTextureAnimation allocates.
constexpr int32_t kNameSlot = 13;
constexpr int32_t kVisibilitySlot = 14;

bool AddToMixer(RenderObject_Mesh::MixerPtr& mixer, PlaybackController* controller,
                AnimationValueInterfaceBase* value) {
    // The first value decides the mixer's type. A later value of another type is refused, since
    // the evaluation reads the mixer as one type only. The mixer outlives its values and so keeps
    // that type.
    if (!mixer) {
        mixer.reset(NewAnimationMixer(value->GetValueType()));
        if (!mixer) return false;
        mixer->mName = value->mName;
    }
    if (mixer->GetValueType() != value->GetValueType()) return false;
    mixer->AddValue(controller, value, Handle<TransitionMap>(), nullptr, 0);
    return true;
}

} // namespace

bool RenderObject_Mesh::ApplyTextureAnimation(float, AnimationValueInterfaceBase* value, PlaybackController* controller) {
    if (!value || value->mName.IsEmpty()) return false;
    // The kind is checked before the texture is looked up, so a value that no texture takes does
    // not cause the object to be prepared.
    const int32_t slot = TextureMixerSlot(static_cast<uint8_t>(value->GetValueKind()));
    if (slot < 0) return false;
    TextureInstance* texture = FindTextureInstanceByName(value->mName);
    if (!texture) return false;
    if (!texture->animatedValues) {
        // Allocated only for textures that are animated. The parentheses value-initialise the
        // array, so all 15 mixers start out null.
        texture->animatedValues.reset(new (std::nothrow) std::array<MixerPtr, 15>());
        if (!texture->animatedValues) return false;
    }
    return AddToMixer((*texture->animatedValues)[size_t(slot)], controller, value);
}

// One value may reach several meshes: each mesh instance that has a vertex animation of the same
// name takes it. The result is true as soon as one mixer accepted it.
bool RenderObject_Mesh::ApplyVertexAnimation(float, AnimationValueInterfaceBase* value, PlaybackController* controller) {
    if (!value) return false;
    const int32_t kind = static_cast<uint8_t>(value->GetValueKind());
    if (kind != 65 && kind != 66) return false;
    UpdateInstances();
    bool matched = false;
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) {
        MeshInstance& instance = GetMeshInstance(m);
        D3DMesh* mesh = instance.built ? instance.mhD3DMesh.GetObject() : nullptr;
        if (!mesh) continue;
        // Bounded by the instance's records and by the mesh's list, as the mesh may have changed
        // its list since the instance was built.
        for (size_t i = 0; i < instance.mVertexAnimationInstances.size() && int32_t(i) < mesh->mVertexAnimations.GetSize(); ++i) {
            if (mesh->mVertexAnimations[int32_t(i)].mName != value->mName) continue;
            VertexAnimationInstance& animation = *instance.mVertexAnimationInstances[i];
            matched |= AddToMixer(kind == 65 ? animation.positionMixer : animation.normalMixer, controller, value);
        }
    }
    return matched;
}

void RenderObject_Mesh::EvaluateTextureAnimation() {
    static float TextureInstance::* const kFloats[] = {
        &TextureInstance::moveU,        &TextureInstance::moveV,        &TextureInstance::scaleU,
        &TextureInstance::scaleV,       &TextureInstance::scaleOriginU, &TextureInstance::scaleOriginV,
        &TextureInstance::shearU,       &TextureInstance::shearV,       &TextureInstance::shearOriginU,
        &TextureInstance::shearOriginV, &TextureInstance::rotate,       &TextureInstance::rotateOriginU,
        &TextureInstance::rotateOriginV};
    bool floatsChanged = false;
    float one = 1.0f;
    for (const auto& texture : mTextureInstances[eTextureSlot_Diffuse]) {
        if (!texture->animatedValues) continue;
        auto& mixers = *texture->animatedValues;
        for (size_t slot = 0; slot < std::size(kFloats); ++slot) {
            AnimationMixerBase* mixer = mixers[slot].get();
            if (!mixer || mixer->GetValueType() != TypeDescriptionOf<float>()) continue;
            ComputedValue<float> out;
            mixer->ComputeValue(&out, nullptr, 0.0f, &one);
            float& current = (*texture).*kFloats[slot];
            // The field moves towards the mixed value by the contribution, then the additive part
            // is added. From 0.2 towards 1.0 at 0.25, plus 0.1, the result is 0.2 + 0.2 + 0.1 =
            // 0.5. With no contribution and no additive part the field keeps its value.
            current = current + (out.mValue - current) * out.mContribution + out.mAdditiveValue;
            floatsChanged = true;
        }
        if (AnimationMixerBase* mixer = mixers[kNameSlot].get(); mixer && mixer->GetValueType() == TypeDescriptionOf<String>()) {
            ComputedValue<String> out;
            mixer->ComputeValue(&out, nullptr, 0.0f, &one);
            // A name cannot be mixed part way, so it counts from half the weight on; below that
            // the texture stays as it is.
            const String name = out.mContribution >= 0.5f ? out.mValue : String();
            // Comparing the names first avoids making and loading a handle in each frame in which
            // the same texture goes on playing.
            if (!name.empty() && Symbol(name) != texture->currentTexture.GetObjectName()) {
                Handle<RxTexture> replacement(name);
                if (replacement.EnsureLoaded()) texture->SetTexture(replacement);
            }
        }
        if (AnimationMixerBase* mixer = mixers[kVisibilitySlot].get(); mixer && mixer->GetValueType() == TypeDescriptionOf<bool>()) {
            ComputedValue<bool> out;
            mixer->ComputeValue(&out, nullptr, 0.0f, &one);
            // Visibility switches at half the weight, as the name does. It is written only when it
            // differs, so a steady animation does not touch the field.
            if (out.mContribution >= 0.5f && out.mValue != texture->IsVisible()) texture->hidden = !out.mValue;
        }
    }
    if (floatsChanged) AddChangeFlags(0x4);
}

// Takes the controller's values out but keeps the mixers for the next animation. Texture fields
// stay at their last values. Vertex buffers return to rest in the next
// PrepareVertexAnimationBuffers, once their mixers are empty.
void RenderObject_Mesh::StopAnimations(PlaybackController* controller) {
    for (const auto& texture : mTextureInstances[eTextureSlot_Diffuse])
        if (texture->animatedValues)
            for (auto& mixer : *texture->animatedValues)
                if (mixer) mixer->RemoveValue(controller);
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m)
        for (const auto& animation : GetMeshInstance(m).mVertexAnimationInstances) {
            if (animation->positionMixer) animation->positionMixer->RemoveValue(controller);
            if (animation->normalMixer) animation->normalMixer->RemoveValue(controller);
        }
}

// ---- Lights ---------------------------------------------------------------------------------------------------

void RenderObject_Mesh::ClearLightGroupInstances() {
    // The groups hold this mesh's address under three kinds of membership. Each one is withdrawn
    // here, before the instances that remember the lit groups are cleared.
    for (const auto& instance : mLightGroupInstances)
        if (LightGroup* group = instance->group) group->RemoveMesh(LightGroup::eMembershipLit, this);
    if (LightGroup* group = shadowReceiveLightGroup.Get()) group->RemoveMesh(LightGroup::eMembershipReceiver, this);
    if (LightGroup* group = shadowCastLightGroup.Get()) group->RemoveMesh(LightGroup::eMembershipCaster, this);
    shadowReceiveLightGroup = nullptr;
    shadowCastLightGroup = nullptr;
    mLightGroupInstances.clear();
}

void RenderObject_Mesh::MergeIntoLightGroup(LightGroupInstance& group, const TextureInstance& texture) {
    // A merge only grows the bounds and sets flags.
    group.boundingBox.Merge(texture.mBoundingBox);
    group.boundingSphere.Merge(texture.mBoundingSphere);
    group.hasLightmap |= texture.hasLightmap;
    group.hasNonLightmap |= texture.hasNonLightmap;
    group.textureFlag3 |= texture.flag3;
    group.hasSpecular |= texture.hasSpecular;
    group.sortByToonPriority |= texture.flag4;
    const int32_t mode = texture.alphaMode;
    // Besides the texture's own flag, an alpha mode other than -1, 0, 5, 6 or 7 sets this one.
    // Mode 5 without the flag leaves it unset, mode 1 sets it. One such texture is enough for the
    // whole group.
    group.textureFlag5 |= texture.flag5 || !(mode == -1 || mode == 0 || mode == 5 || mode == 6 || mode == 7);
}

// Starts from nothing each time: leaves the old groups, joins the shadow groups, makes one
// instance for each light group used, and finally tells the triangle sets which instance lights
// them. Without a scene there are no groups, and the object ends up with no instances.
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
        // A strict comparison lets the earlier entry win a tie. For a to X, b to Y, c to Y the
        // winner is Y with 2; for a to X, b to Y it is X. An empty map keeps the default group.
        if (count > best) {
            best = count;
            chosen = group;
        }
    }
    // Every instance is made before any joins its group: growing the array never moves a joined one.
    auto instanceFor = [&](const Symbol& name) -> int32_t {
        // Textures of the same group share an instance. The answer is an index, or -1 without
        // memory, and callers must test for that before using it.
        for (size_t i = 0; i < mLightGroupInstances.size(); ++i)
            if (mLightGroupInstances[i]->groupName == name) return int32_t(i);
        try {
            auto instance = std::make_unique<LightGroupInstance>();
            instance->groupName = name;
            mLightGroupInstances.push_back(std::move(instance));
        } catch (const std::bad_alloc&) {
            return -1;
        }
        return int32_t(mLightGroupInstances.size() - 1);
    };
    auto& diffuse = mTextureInstances[eTextureSlot_Diffuse];
    if (diffuse.empty()) {
        // An object without textures still lights its bounds from the voted group.
        if (instanceFor(chosen) == 0) mLightGroupInstances[0]->boundingSphere = localBoundingSphere;
    }
    for (const auto& texture : diffuse) {
        const auto found = mLightGroups.find(texture->textureName);
        // A texture named in the lighting map goes to its own group; the voted group is for those
        // the map does not mention.
        texture->lightGroupName = found != mLightGroups.end() ? found->second : chosen;
        texture->lightGroupIndex = instanceFor(texture->lightGroupName);
        if (texture->lightGroupIndex >= 0) MergeIntoLightGroup(*mLightGroupInstances[size_t(texture->lightGroupIndex)], *texture);
    }
    for (const auto& instance : mLightGroupInstances) {
        // Here a missing group is created, in contrast to the shadow groups above, since the
        // object is to be lit by it.
        LightGroup* group = mpScene->GetLightGroup(instance->groupName, true);
        if (!group) continue;
        instance->SetGroup(group);
        group->AddMesh(LightGroup::eMembershipLit, this);
    }
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) {
        MeshInstance& mesh = GetMeshInstance(m);
        D3DMesh* resource = mesh.built ? mesh.mhD3DMesh.GetObject() : nullptr;
        if (!resource) continue;
        const auto& map = mesh.textureIndexMaps[eTextureSlot_Diffuse];
        for (size_t t = 0; t < mesh.mTriangleSets.size() && int32_t(t) < resource->mTriangleSets.GetSize(); ++t) {
            const int32_t index = resource->mTriangleSets[int32_t(t)].mTxIndex[eTextureSlot_Diffuse];
            // The chain runs from the set's texture number through the mesh's index map to the
            // shared texture instance and its group: number 1 with the map 0, 2 leads to diffuse
            // instance 2. Sets without a texture, or beyond the map, get -1.
            mesh.mTriangleSets[t]->lightGroupIndex =
                index >= 0 && size_t(index) < map.size() ? diffuse[size_t(map[size_t(index)])]->lightGroupIndex : -1;
        }
    }
    // SetAlphaMode raises this bit among others. The alpha modes have just been merged into the
    // groups, so that change is settled.
    ClearChangeBits(0x40);
}

void RenderObject_Mesh::SelectLights() {
    UpdateInstances();
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    const Transform world = node ? node->GetGlobalTransform() : Transform();
    for (const auto& instance : mLightGroupInstances) {
        // An instance whose group went looks it up again, without making it.
        if (!instance->group && mpScene) instance->SetGroup(mpScene->GetLightGroup(instance->groupName, false));
        // Selecting is skipped until something asks for it again, so instances whose lights have
        // not changed cost nothing here.
        if (!instance->needsSelection) continue;
        instance->SelectLights(instance->group, world, anyDeformable ? 1.1f : 1.0f);
        instance->needsSelection = false;
    }
}

bool RenderObject_Mesh::CastsShadowsFromLight(LightInstance* light) {
    // An existing cast group decides alone. A group that is named but does not exist casts from no
    // light. Only without a name do the groups that light the object count.
    if (LightGroup* group = shadowCastLightGroup.Get()) return group->HasLight(light);
    if (!shadowCastGroupName.IsEmpty()) return false;
    for (const auto& instance : mLightGroupInstances)
        if (instance->group && instance->group->HasLight(light)) return true;
    return false;
}

int32_t RenderObject_Mesh::GetShadowReceiveChannel() {
    // Asking for the layers first rebuilds them (and every group's bits) after a change of the lists.
    if (!mbReceiveShadowsNew || !mpScene || !mpScene->HasShadowLayers()) return 0;
    LightGroup* group = shadowReceiveLightGroup.Get();
    // The fallback to the lit groups applies only when no receive group is named, and it takes the
    // first one that has a shadow layer.
    if (!group && shadowReceiveGroupName.IsEmpty())
        for (const auto& instance : mLightGroupInstances)
            if (instance->group && instance->group->mShadowLayerIndex >= 0) {
                group = instance->group;
                break;
            }
    // Only the lowest six bits are the answer: 69, which is 64 + 5, gives 5. Zero means no shadows
    // are received, as does a group without a layer.
    return group && group->mShadowLayerIndex >= 0 ? int32_t(group->mShadowChannelBits & 63u) : 0;
}

bool RenderObject_Mesh::ReceivesShadowsFromLight(LightInstance* light) {
    // Follows the same three steps as CastsShadowsFromLight, with the receive group in place of
    // the cast group. It does not look at mbReceiveShadowsNew, which GetShadowReceiveChannel
    // checks.
    if (LightGroup* group = shadowReceiveLightGroup.Get()) return group->HasLight(light);
    if (!shadowReceiveGroupName.IsEmpty()) return false;
    for (const auto& instance : mLightGroupInstances)
        if (instance->group && instance->group->HasLight(light)) return true;
    return false;
}
