#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"

#include <cstdint>

class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;

// The agent module that moves an agent's node from its animated transforms. Playing animations hand it
// their node values ("absoluteNode" and "pathDistanceNode" place the node, with the layer bit on top of the
// rest; "relativeNode" moves it as a velocity in its own frame); once a frame it mixes them and writes the
// result into the node's local transform.
//
// Life of a mover:
//   made       on first use, hung on the agent's node under the empty name (animation manager,
//              AgentEnableMover); appended to the global list that UpdateAll walks;
//   fed        TrackController and AddValue, by the animation manager; a controller's stop takes its values
//              back (OnControllerStopped);
//   updated    Update, once a frame from UpdateAll (and by the navigation camera for its agent);
//   destroyed  with the node's attachment: it lets every controller go and leaves the list.
// Main thread only.
class Mover : public ListNode<Mover, 0> {
public:
    enum : uint32_t { eDisabled = 0x4 };

    Mover();
    // Copies the agent, the switches and the transforms; the copy holds no values and is on no list.
    Mover(const Mover& other);
    Mover& operator=(const Mover&) = delete;
    ~Mover();

    static void UpdateAll(float frameTime);
    static LinkedList<Mover, 0>& List();
    void Update(float frameTime);

    void SetAgent(Agent* agent) {
        if (mpAgent.Get() != agent) mpAgent = agent;
    }
    bool IsEnabled() const { return (mFlags & eDisabled) == 0; }

    // Listens for the controller's stop once, however many of its values come.
    void TrackController(PlaybackController* controller);
    // Takes a Transform value by its name into the matching mixer; any other value is ignored. Answers 1.
    int32_t AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void OnControllerStopped(PlaybackController*& controller);
    void RemoveAllControllers();

    // The entries of the three mixers.
    int32_t GetAnimatedValueCount() const;
    // What a saved game records for the agent: the base transform once this mover has placed the node.
    bool GetSavedTransform(Transform& out) const;

    Ptr<Agent> mpAgent;
    uint32_t mFlags = 0;
    Transform mLastApplied;
    // The base right after this frame's absolute blend, before its additive part: path-blocking values
    // smooth their turn from its rotation.
    Transform mBlendedBaseTransform;
    // The lasting result of the absolute values, carried from frame to frame.
    Transform mBaseTransform;
    AnimationMixerBase* mpAbsoluteMixer = nullptr;
    AnimationMixerBase* mpLayerMixer = nullptr;
    AnimationMixerBase* mpRelativeMixer = nullptr;
    Set<Ptr<PlaybackController>> mpControllers;

private:
    void RemoveControllerValues(PlaybackController* controller);

    bool mbOnList = false;
    bool mbHasBase = false;
};

template <>
struct MetaTypeName<Mover> {
    static constexpr auto kName = MetaName("Mover");
};
template <>
struct MetaTypeSetUp<Mover> {
    static void Describe(MetaTypeBuilder<Mover>& b);
};
