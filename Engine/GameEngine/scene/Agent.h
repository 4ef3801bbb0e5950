#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Node.h"

#include <boost/intrusive/set.hpp>

#include <bit>
#include <cstdint>
#include <cstddef>

class Camera;
class ResourceConcreteLocation;
class Scene;
struct TagAgentSet;
class AgentNameIndex;

// The record keys that place an agent when it is created, and its run-time visibility.
struct AgentSceneKeys {
    static const Symbol& StartPosition();   // Vector3
    static const Symbol& StartRotation();   // Quaternion ("Scene: Start Quaterion")
    static const Symbol& StartVisibility(); // bool
    static const Symbol& Transient();       // bool
    static const Symbol& Attached();        // bool
    static const Symbol& AttachAgent();     // String
    static const Symbol& AttachNode();      // Symbol
    static const Symbol& RuntimeVisible();  // bool, in the runtime set
};

using AgentSetHook =
    boost::intrusive::set_base_hook<boost::intrusive::tag<TagAgentSet>,
                                    boost::intrusive::link_mode<boost::intrusive::auto_unlink>,
                                    boost::intrusive::optimize_size<true>>;

// One live object of an open scene: a name, a transform node that carries its attachments (modules,
// skeleton, render objects), four layered property sets and the scene that owns it.
//
// Life of an agent (main thread only):
//   created    Scene::CreateAgentFromInfo -> Agent::Create (on AgentList, PendingAgentList and, when its name
//              is free, AgentNameSet), then its property sets are built and its start transform read;
//   set up     Agent::SetupPendingAgents, once its scene is active: Agent::Setup (visibility callback,
//              modules, the scripts' set-up callbacks), then the start attachment; it leaves PendingAgentList;
//   destroyed  Agent::Destroy (queued deletions, scene close, scripts): other agents hanging on its node keep
//              their world place, the on-destroy callbacks run (a Destroy they reach for the same agent
//              does nothing), attachments and the own set go, and the agent is deleted; weak pointers to it
//              read null from then on.
// The scene record outlives the agent; deleting the record is the caller's business.
// The agent's name as a Symbol, the key of the name index. It lies right after the index's tree links
// (AgentSetHook), so that a walk down the index reads one span of each agent it passes: a scene's agents are
// inserted by the thousand, each walk passing agents the cache has let go. The weak-pointer slot and the
// pending-list links, which the set-up pass reads of every agent, come first, in the same span.
struct AgentNameKey {
    Symbol mNameSymbol;
};

class Agent : public WeakPointerID,
              public ListNode<Agent, 1>,
              public AgentSetHook,
              public AgentNameKey,
              public ListNode<Agent, 0> {
public:
    // Agents by the unsigned 64-bit value of their name; one agent per name (AgentNameIndex).
    struct NameKey {
        using type = uint64_t;
        uint64_t operator()(const Agent& agent) const { return agent.mNameSymbol.GetCRC(); }
    };
    using NameTree = boost::intrusive::set<Agent, boost::intrusive::base_hook<AgentSetHook>,
                                           boost::intrusive::key_of_value<NameKey>,
                                           boost::intrusive::constant_time_size<false>>;
    using NameSet = AgentNameIndex;

    Agent();
    // A named agent outside any scene and outside the name set (tests, tools).
    explicit Agent(const String& name);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent() override;

    // Agents come from the "Agent" pool.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* agent) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // ---- Global state -------------------------------------------------------------------------------------
    static LinkedList<Agent, 0>& AgentList();        // every live agent, in creation order
    static LinkedList<Agent, 1>& PendingAgentList(); // created, not yet set up
    static NameSet& AgentNameSet();

    // ---- Lifetime ------------------------------------------------------------------------------------------
    // Allocation and naming only: a node named after the agent, and the name set. False (out empty) when the
    // pool or the node pool is exhausted.
    static bool Create(Ptr<Agent>& out, const String& name, Scene* scene);
    // The same with the name's Symbol made already (a scene's record keeps it).
    static bool Create(Ptr<Agent>& out, const String& name, const Symbol& nameSymbol, Scene* scene);
    static void Setup(Agent* agent);
    static void SetupPendingAgents();
    // Destroys the agent p holds and clears p. A destroy of an agent whose destroy is already under way (a
    // destroy callback reaching its own agent again) does nothing: the running one finishes the job.
    static void Destroy(Ptr<Agent>& p);
    bool IsBeingDestroyed() const { return mbBeingDestroyed; }
    // Other agents hanging on this agent's node move to its parent (or become roots), keeping their world
    // place; then the node leaves its parent, keeping its world place.
    void DetachNodeForDestroy();

    // ---- Names ---------------------------------------------------------------------------------------------
    static Agent* FindAgent(const Symbol& name);
    static void FindAgent(Agent*& out, const Symbol& name) { out = FindAgent(name); }
    // The script-facing rename: the scene agent renames its scene, others rename their record.
    void SetName(const String& name);
    // The agent's own rename: name set, node name, and the attach keys of agents hanging on it.
    void Rename(const String& name);
    const String& GetName() const { return mName; }

    // ---- Visibility ----------------------------------------------------------------------------------------
    void SetVisible(bool visible);
    void SetHidden(bool hidden) { SetVisible(!hidden); }
    bool IsHidden() const { return mbHidden; }
    // Gives the hidden state to the agents attached below `start` (null: the agent's own node).
    void PropagateHidden(bool hidden, Node* start);

    // ---- Placement -----------------------------------------------------------------------------------------
    const Vector3& GetWorldPosition();
    const Quaternion& GetWorldRotation();
    const Transform& GetWorldTransform();
    Node* GetNode() const { return mpNode.Get(); }
    Scene* GetScene() const { return mpScene.Get(); }
    Camera* GetCamera() const;
    // The skeleton's node of that name when the agent has a skeleton, else the node of that name in the
    // agent's node tree; null when none.
    static void FindSkeletonNode(Ptr<Node>& out, Agent* agent, const Symbol& name);

    // ---- Property sets -------------------------------------------------------------------------------------
    // The own set, found or made under the agent's name, always emptied.
    static void CreateAgentPropertySet(Handle<PropertySet>& out, const String& agentName);
    static String AgentPropsName(const String& agentName);
    // Symbol(AgentPropsName(agentName)), without the text made when its name is known already.
    static Symbol AgentPropsSymbol(const String& agentName);
    void SetPropertySets(const Handle<PropertySet>& own, const Handle<PropertySet>& runtime);
    static void InitVisibleKey(Agent* agent);
    static void ReleaseAgentPropertySet(Handle<PropertySet>& own);
    // The agent's scene record set (the runtime set's one parent); empty when none.
    void GetScenePropsHandle(Handle<PropertySet>& out) const;
    // The classes of the agent: direct parents of its record set that are not generated sets.
    void GetClassPropertySets(Set<Handle<PropertySet>>& out) const;
    // The record set of the farthest source record along the runtime set's chains; empty when none.
    void FindScenePropertySet(Handle<PropertySet>& out) const;
    PropertySet* GetAgentProps() const { return mhAgentProps.GetObject(); }
    PropertySet* GetRuntimeProps() const { return mhRuntimeProps.GetObject(); }

    // Modules from the module property sets the own set inherits.
    static void AttachModules(Agent* agent);
    // The module-defaults pass: writes the empty "module_null.prop", then runs every module's defaults
    // builder in order, each publishing its module's property file in the location. A project tool runs it
    // (never the game's start-up). False when a file could not be written; the others are written still.
    static bool CreateModuleProps(ResourceConcreteLocation* location);

    // ---- Description ---------------------------------------------------------------------------------------
    static int32_t MetaScriptRefAdd(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                    void* userData);
    static int32_t MetaScriptRefRelease(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);
    static int32_t MetaQueryName(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    Callbacks mOnDestroyCallbacks;
    String mName;
    // mNameSymbol (AgentNameKey): the Symbol of mName.
    Ptr<Node> mpNode;
    Ptr<Scene> mpScene; // holds nothing: the scene owns the agent
    HandleLock<PropertySet> mhAgentProps;
    PropertySet mAgentTransientProps;
    HandleLock<PropertySet> mhRuntimeProps;
    bool mbHidden = false;
    bool mbReferenced = false;
    int32_t mScriptLockCount = 0;

private:
    void OnRuntimeVisibleChanged(bool visible) { SetVisible(visible); }
    void ApplyStartAttachment();

    bool mbBeingDestroyed = false;
};

// Orders agents by the distance of their nodes from a reference agent's node, nearest first: true when the
// first is strictly nearer. Agents at equal distance compare false both ways, so a sort keeps them
// unordered rather than breaking the strict weak order.
// The agents that hold their name, in trees over consecutive ranges of names (by the top bits), so that a
// look-up walks a few agents instead of a tree of every agent. An agent leaves by itself when it unlinks.
// A scene opens by inserting its agents by the thousand, each walk reading agents the cache has let go: with
// a tree for each of 1024 ranges a walk passes about one agent.
class AgentNameIndex {
public:
    Agent* find(uint64_t name) {
        Agent::NameTree& tree = mTrees[TreeOf(name)];
        const auto found = tree.find(name);
        return found == tree.end() ? nullptr : &*found;
    }
    // A name already held leaves the index as it is.
    bool insert_unique(Agent& agent) {
        const uint32_t which = TreeOf(Agent::NameKey()(agent));
        mUsedTrees[which / 64] |= uint64_t(1) << (which % 64);
        return mTrees[which].insert_unique(agent).second;
    }
    // Asked once per parsed acting command, mostly with no agent at all: only the trees
    // ever given an agent are looked at. Asking changes nothing, so any thread may ask.
    bool empty() const {
        for (uint32_t word = 0; word < kMaskWords; ++word)
            for (uint64_t used = mUsedTrees[word]; used != 0; used &= used - 1)
                if (!mTrees[word * 64 + uint32_t(std::countr_zero(used))].empty()) return false;
        return true;
    }

private:
    static constexpr uint32_t kTreeBits = 10;
    static constexpr uint32_t kMaskWords = (1u << kTreeBits) / 64;
    static uint32_t TreeOf(uint64_t name) { return uint32_t(name >> (64 - kTreeBits)); }
    Agent::NameTree mTrees[1u << kTreeBits];
    // A set bit for every tree that may hold an agent (agents unlink by themselves, so a bit may outlive them).
    uint64_t mUsedTrees[kMaskWords] = {};
};

struct AgentDistanceOrder {
    Agent* mpReference = nullptr;
    bool operator()(Agent* first, Agent* second) const;
};

template <>
struct MetaTypeName<Agent> {
    static constexpr auto kName = MetaName("Agent");
};
template <>
struct MetaTypeSetUp<Agent> {
    static void Describe(MetaTypeBuilder<Agent>& b);
};

// The description of a weak agent reference held by a described type (a navigation camera's target). Streams
// skip it: what it refers to lives in the scene, not in the object that refers to it. Destroying one through
// the description drops its share of the weak slot.
template <>
struct MetaTypeName<WeakPtr<Agent>> {
    static constexpr auto kName = MetaName("WeakPtr<Agent>");
};
template <>
struct MetaTypeSetUp<WeakPtr<Agent>> {
    static void Describe(MetaTypeBuilder<WeakPtr<Agent>>& b);
};
extern template MetaClassDescription* TypeDescriptionOf<WeakPtr<Agent>>();
