#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/MetaTypeName.h"

#include <cstdint>
#include <map>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class FunctionBase;
class Node;
class ObjOwner;
class PlaybackController;
class PropertySet;
struct PropertySetKeyInfo;

// A key record of one set's own map, found once and trusted while the set's layout stamp holds: the stamp
// changes whenever a record is made or dropped or a value moves, and no two sets ever show the same stamp.
// Stamps start at 1, so 0 is "nothing found yet".
struct AnimatedKeyCache {
    uint64_t mStamp = 0;
    PropertySetKeyInfo* mpKey = nullptr; // null: the set does not hold the key itself
};

// One animated key of an agent's property set: the mixer that blends every value animating it, and the
// setter that writes the blend into the set (firing the key's change callbacks).
struct AnimatedPropertyValue {
    Symbol mKey;
    AnimationMixerBase* mpMixer = nullptr;
    FunctionBase* mpSetter = nullptr;
    // The set the setter writes; a key it holds itself is written straight into its record, as the setter
    // would.
    PropertySet* mpDestination = nullptr;
    // The key where it is read (the runtime set), compared (the set written for the agent) and written.
    AnimatedKeyCache mReadKey;
    AnimatedKeyCache mHeldKey;
    AnimatedKeyCache mWriteKey;
    // The key's type as last seen, with the operations the frame's write takes from it.
    MetaClassDescription* mpKeyType = nullptr;
    MetaOperationFn mNewComputedValue = nullptr;
    MetaOperationFn mEquals = nullptr; // the type's own; null: the default comparison
};

// The per-agent switchboard of free-standing animations: it hands every value of an animation to the target
// its kind names (the agent's mover, or a key of one of its property sets), remembers the controllers it
// serves, takes their values back when they stop, and once a frame writes the animated keys.
//
// A manager hangs on the agent's node under the empty name; every manager (but copies) stands on one global
// list in creation order, which UpdateAll walks. Key callbacks fired by a write may stop controllers (which
// empties records) or destroy the agent (which deletes the manager): the walks survive both. Main thread
// only.
class AnimationManager : public ListNode<AnimationManager, 0> {
public:
    // Route bits of ApplyAnimation and Update.
    static constexpr uint32_t eRouteSkeleton = 0x1;
    static constexpr uint32_t eRouteMover = 0x2;
    static constexpr uint32_t eRouteMesh = 0x4;
    static constexpr uint32_t eRouteProperties = 0x8;
    static constexpr uint32_t eRouteAll = 0xFFFFFFFF;
    // Set on a property mixer that changed since its key was last written: the next write happens even when
    // the value looks the same.
    static constexpr uint32_t eMixerChanged = 0x2000;
    static constexpr int32_t kValueKindMover = 4;
    static constexpr int32_t kValueKindProperty = 5;

    // How texture and vertex values reach an agent's mesh object, which lives above this layer: the mesh side
    // installs it when its type is described. Without it the mesh route carries nothing.
    struct MeshRoute {
        bool (*mpApply)(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value);
        void (*mpEvaluate)(Agent* agent);
        void (*mpStop)(Agent* agent, PlaybackController* controller);
    };
    static void SetMeshRoute(const MeshRoute* route);
    static const MeshRoute* GetMeshRoute();
    // Texture values (17 to 31) and vertex positions and normals (65, 66).
    static bool IsMeshValueKind(int32_t kind) { return (kind >= 17 && kind <= 31) || kind == 65 || kind == 66; }
    // Told of every animated key applied to an agent: the movie player above this layer keeps the controller
    // of its keys. Installed with the first movie player.
    static inline void (*spMovieKeyRoute)(Agent* agent, PlaybackController* controller, const Symbol& key) = nullptr;

    AnimationManager();
    // Copies the agent, the name set, the controllers and the log switch; the copy animates no key and is
    // on no list.
    AnimationManager(const AnimationManager& other);
    AnimationManager& operator=(const AnimationManager&) = delete;
    ~AnimationManager();

    // The manager hung on the owner under the name; made and hung there when none is and create is set.
    static AnimationManager* GetForAgent(ObjOwner* owner, const Symbol& name, bool create);

    // Hands the animation's values to the targets the route bits allow, for the controller.
    void ApplyAnimation(const Ptr<PlaybackController>& controller, Animation* animation, uint32_t routes);
    // A controller of this manager with that name; null when none.
    Ptr<PlaybackController> FindController(const Symbol& name) const;
    // The stopped callback ApplyAnimation puts on each controller: its values leave every target.
    void OnControllerStopped(PlaybackController*& controller);
    // Stops and kills every controller of the manager.
    void StopAll();

    void Update(uint32_t routes);
    static void UpdateAll(uint32_t routes);

    // The agent's style module, which lives in a group above this one: values flagged eValueRouted reach it
    // besides their own target, and it hears when a controller's values go. Installed by the acting runtime.
    struct StyleRoute {
        bool (*mAttach)(Node* node, const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value);
        void (*mDetach)(Node* node, PlaybackController* controller);
    };
    static inline StyleRoute sStyleRoute{nullptr, nullptr};
    static LinkedList<AnimationManager, 0>& List();

    int32_t GetPropertyValueCount() const { return int32_t(mRuntimeValues.size() + mTransientValues.size()); }

    Ptr<Agent> mpAgent;
    Set<String> mNames;
    Set<Ptr<PlaybackController>> mpControllers;
    // Each property write goes inside an event frame naming the agent and the controllers behind it.
    bool mbLogsEvents = false;

private:
    // Ordered by the key's 64-bit CRC.
    using ValueMap = std::map<uint64_t, AnimatedPropertyValue*>;

    static void DestroyValue(AnimatedPropertyValue* value);
    // False when the style module's callbacks ended the agent or this manager.
    bool ApplyStyleValues(const Ptr<PlaybackController>& controller, Animation* animation);
    void ApplyPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void ApplyPropertyValues(bool transient);
    // Drops the controller's entries of every mixer of the map; emptied records go.
    void RemoveControllerValues(ValueMap& values, PlaybackController* controller, bool transient);

    ValueMap mRuntimeValues;
    ValueMap mTransientValues;
    bool mbOnList = false;
    bool mbDestroying = false;
    // Set while Update runs: cleared by the destructor when a key callback deletes this manager.
    bool* mpAliveFlag = nullptr;
};

template <>
struct MetaTypeName<AnimationManager> {
    static constexpr auto kName = MetaName("AnimationManager");
};
template <>
struct MetaTypeSetUp<AnimationManager> {
    static void Describe(MetaTypeBuilder<AnimationManager>& b);
};
