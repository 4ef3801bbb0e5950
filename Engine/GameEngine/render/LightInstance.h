#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightType.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Node.h"

#include <cstdint>
#include <set>
#include <vector>

class Agent;
class PropertySet;
class RenderObject_Mesh;
class ResourceConcreteLocation;
class Scene;

// A light of a scene: the light module of an agent whose set inherits "module_light.prop". It takes every
// setting from the agent's keys through key callbacks, follows its node, and tells the light groups it names
// in "Light Groups" of each change (by name each time: a group that is gone is skipped).
//
// Lifecycle: CreateLightModule makes one from the "LightInstance" pool and attaches it to the agent's node;
// the constructor binds the keys, joins the groups and the scene's light list; the node's attachments destroy
// it with the agent, which takes it out of the scene, its groups and the shadow layers. A light made with a
// scene alone (no agent) keeps its defaults and its cached transform as they are set; tools and tests use it.
class LightInstance : public NodeListener, public ListNode<LightInstance> {
public:
    static constexpr const char* kModuleFile = "module_light.prop";

    explicit LightInstance(Agent* agent);
    explicit LightInstance(Scene* scene);
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    ~LightInstance() override;

    // ---- Module --------------------------------------------------------------------------------------------
    static void AddModuleDefaults(PropertySet& set);
    // Writes "module_light.prop" with the defaults into the location.
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // Attaches a light to the agent when its own set inherits the module set; null otherwise.
    static LightInstance* CreateLightModule(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The light attached to the agent's node under the empty name; null when none.
    static LightInstance* GetAgentLight(Agent* agent);

    void NodeChanged(Node* node) override;
    // Recomputes the effective colour and tells every named group that still exists (level 1, 2 or 3).
    void NotifyGroups(int32_t level);
    void UpdateEffectiveColor();
    Vector3 GetPosition();
    Vector3 GetDirection();
    bool IsShadowCasting() const { return LightType::IsShadowKind(mLightType.mLightType) && turnedOn; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    const Symbol& GetAgentNameSymbol() const;
    Scene* GetScene() const { return mpScene; }

    // ---- Key callbacks -------------------------------------------------------------------------------------
    void SetGroups(const Set<Symbol>& groups);
    void SetSpotTexture(const Handle<RxTexture>& texture) { spotTexture = texture; }
    void SetColor(const Color& value);
    void SetDarkColor(const Color& value);
    void SetIntensity(float value) { SetFloat(mIntensity, value, 1); }
    void SetDiffuseIntensity(float value) { SetFloat(mDiffuseIntensity, value, 1); }
    void SetSpecularIntensity(float value) { SetFloat(mSpecularIntensity, value, 1); }
    void SetMaxDistance(float value) { SetFloat(mMaxDistance, value, 2); }
    void SetMinDistance(float value) { SetFloat(minDistance, value, 2); }
    void SetShadowMaxDistance(float value) { shadowMaxDistance = value; }
    void SetShadowDistanceFalloff(float value) { shadowDistanceFalloff = value; }
    void SetShadowCascades(int32_t value);
    void SetShadowBias(float value) { shadowBias = value; }
    void SetDimmer(float value) { SetFloat(mDimmer, value, 1); }
    void SetColorCorrection(float value) { SetFloat(mColorCorrection, value, 1); }
    void SetToonPriority(float value) { SetFloat(toonPriority, value, 2); }
    void SetToonOpacity(float value) { SetFloat(toonOpacity, value, 1); }
    void SetLightType(const LightType& value);
    void SetKeyLight(bool value) { SetBool(keyLight, value, 2); }
    void SetDynamicOnLightMap(bool value) { SetBool(mbDynamicOnLightMap, value, 1); }
    void SetTurnedOn(bool value);
    void SetWrapAround(float value);
    void SetSpotInnerRadius(float value) { SetFloat(spotInnerRadius, value, 1); }
    void SetSpotOuterRadius(float value) { SetFloat(spotOuterRadius, value, 1); }
    void SetSpotTextureTranslate(const Vector2& value) { spotTextureTranslate = value; }
    void SetSpotTextureScale(const Vector2& value) { spotTextureScale = value; }
    void SetSpotTextureShear(const Vector2& value) { spotTextureShear = value; }
    void SetSpotTextureShearOrigin(const Vector2& value) { spotTextureShearOrigin = value; }
    void SetSpotTextureRotate(float value) { spotTextureRotate = value; }
    void SetSpotTextureRotateOrigin(const Vector2& value) { spotTextureRotateOrigin = value; }
    void SetAmbientOcclusion(float value) { SetFloat(lightAmbientOcclusion, value, 1); }
    void SetRimIntensity(float value) { SetFloat(rimIntensity, value, 1); }
    void SetRimWrapAround(float value) { SetFloat(rimWrapAround, value, 1); }
    void SetRimOcclusion(float value) { SetFloat(rimOcclusion, value, 1); }
    void SetStatic(bool value) { SetBool(isStatic, value, 2); }

    Transform cachedWorldTransform;
    LightType mLightType{LightType::ePoint};
    float mIntensity = 1.0f;
    float mDimmer = 0.0f;
    float toonPriority = 1.0f;
    float toonOpacity = 1.0f;
    float mColorCorrection = 0.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 1.0f;
    float rimIntensity = 0.0f;
    float lightAmbientOcclusion = 0.0f;
    float spotInnerRadius = 0.2f;
    float spotOuterRadius = 0.9f;
    Handle<RxTexture> spotTexture;
    Vector2 spotTextureTranslate;
    Vector2 spotTextureScale;
    Vector2 spotTextureShear;
    Vector2 spotTextureShearOrigin;
    float spotTextureRotate = 0.0f;
    Vector2 spotTextureRotateOrigin;
    bool turnedOn = true;
    bool mbDynamicOnLightMap = false;
    bool keyLight = false;
    bool transformStale = true;
    bool isStatic = false;
    Ptr<Agent> mpAgent; // holds no count: the agent's node owns the light
    Color mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color darkColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color effectiveColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mMaxDistance = 2.0f;
    float minDistance = 1.0f;
    float wrapAround = 0.0f;
    float rimWrapAround = 0.0f;
    float rimOcclusion = 0.0f;
    float shadowMaxDistance = 0.0f;
    float shadowDistanceFalloff = 0.0f;
    int32_t shadowCascades = 1;
    float shadowBias = 0.0f;
    Set<Symbol> mGroups;

    // The scene whose light list holds the light; cleared when the scene lets its lights go first.
    Scene* mpScene = nullptr;

private:
    void SetFloat(float& field, float value, int32_t level);
    void SetBool(bool& field, bool value, int32_t level);
    void RefreshTransform();

    PropertySet* mpBoundProps = nullptr; // the agent set our key callbacks sit on
};

template <>
struct MetaTypeName<LightInstance> {
    static constexpr auto kName = MetaName("LightInstance");
};
template <>
struct MetaTypeSetUp<LightInstance> {
    static void Describe(MetaTypeBuilder<LightInstance>& b);
};

// A named set of a scene's lights and of the objects they light. It ranks its lights for one object
// (SelectLights) and tells the selections that use it when a light changes.
//
// Lifecycle: made by the scene from the "LightGroup" pool on first request of its name (Scene::GetLightGroup)
// and destroyed only by the scene; its selections are then left without a group.
class LightGroup : public WeakPointerID, public ListNode<LightGroup> {
public:
    enum : uint32_t {
        eKindsStale = 0x1,
        eKindPoint = 0x2,
        eKindDirectional = 0x4,
        eKindAmbient = 0x8,
        eKindShadow = 0x10,
        eKindShadowOn = 0x20,
    };
    enum : int32_t { eMembershipLit = 0, eMembershipCaster = 1, eMembershipReceiver = 2 };

    static LightGroup* Create(Scene* scene, const Symbol& name);
    static void Destroy(LightGroup* group);

    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    bool HasLight(const LightInstance* light) const;
    void AddMesh(int32_t kind, RenderObject_Mesh* mesh);
    int32_t RemoveMesh(int32_t kind, RenderObject_Mesh* mesh);
    void AddInstance(LightGroupInstance* instance) {
        instances.PushBack(instance);
        OnSelectionChanged();
    }
    void RemoveInstance(LightGroupInstance* instance) { instances.Remove(instance); }
    void OnLightChanged(int32_t level, LightInstance* light);
    // A selection of the group selected again or had its marks changed: changes told before must be told again.
    void OnSelectionChanged() {
        mToldLights.clear();
        mToldAll = false;
    }
    void UpdateLightKinds();
    bool HasPointLights();
    bool NeedsShadows();

    // Ranks the lights for an object whose world sphere is (centre, radius); `preferred` scores ten times.
    void SelectLights(const Vector3& centre, float radius, LightInstance* preferred, LightCandidateSet& points,
                      LightCandidateSet& directionals, LightCandidateSet& simples, LightInstance*& nearestAmbientOut,
                      LightInstance*& nearestLightmapSpecularOut) const;
    // The score of a point light for an object at distance d of radius r, with the light's brightness L.
    static float PointScore(const LightInstance& light, float d, float r, float brightness);

    Scene* scene = nullptr;
    Symbol name;
    uint32_t lightKinds = 0;
    std::vector<LightInstance*> lights; // in the order they joined
    uint32_t lightsVersion = 0;         // counts the lights that left: places in `lights` moved
    std::set<RenderObject_Mesh*> meshes[3];
    LinkedList<LightGroupInstance> instances;
    // The shadow layer the group draws into (-1 for none) and the bits that name it; set by the scene.
    int32_t mShadowLayerIndex = -1;
    uint32_t mShadowChannelBits = 0;

private:
    LightGroup() = default;
    ~LightGroup() override;
    void MarkChanged();
    bool WasTold(const LightInstance* light) const;
    void NoteTold(const LightInstance* light);

    // The lights whose change every selection of the group holds already (each waits to select again with the
    // light marked), or all of them: telling such a change again would change nothing. A light moved by
    // several nodes in one frame then walks the selections once.
    static constexpr size_t kToldLights = 8;
    std::vector<const LightInstance*> mToldLights;
    bool mToldAll = false;
};
