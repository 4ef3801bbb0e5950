#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <vector>

class Agent;
class ResourceConcreteLocation;
class Scene;
class ScriptObject;
class Selectable;

// The agent module that turns an agent's selection box into a trigger volume: once a frame every enabled
// trigger tests its box against the boxes of the selectable agents of its scene (or of one named target)
// and calls a script function when one starts or stops overlapping it.
//
// Life of a trigger (main thread only):
//   made       SetupAgent, for an agent whose own set inherits "module_trigger.prop" (whose parent is the
//              selectable module's set, so the agent carries a Selectable too): the constructor appends it
//              to the global trigger list, SetAgent binds the four trigger keys and applies them, and the
//              agent's node takes it as an attachment under the empty name;
//   tested     by UpdateAll, once a frame, after the cameras and movers;
//   forgets    ForgetAgent (an agent being destroyed), ClearAll (every scene closed): entries leave the
//              inside lists without any call;
//   destroyed  with the node's attachments: its key callbacks go, it leaves the list.
//
// The functions a trigger calls may do anything a script can: destroy or create agents, triggers and
// selectables, hide or move agents, disable triggers, close scenes. UpdateAll keeps going over what is still
// alive and calls nothing for what was destroyed meanwhile.
class Trigger : private ListNode<Trigger> {
    friend class LinkedList<Trigger>;

public:
    static constexpr const char* kModuleFile = "module_trigger.prop";

    Trigger();
    Trigger(const Trigger&) = delete;
    Trigger& operator=(const Trigger&) = delete;
    ~Trigger();

    // ---- Module --------------------------------------------------------------------------------------------
    // The module's keys with their defaults, and the selectable module's set as the parent.
    static void AddModuleDefaults(PropertySet& set);
    // Writes "module_trigger.prop" with the defaults into the location.
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // Attaches a trigger to the agent when its own set inherits the module set; null otherwise.
    static Trigger* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The trigger attached to the agent's node under the empty name; null when none.
    static Trigger* GetAgentTrigger(Agent* agent);

    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    void SetEnteredCallback(const String& name) { mEnteredCallback = name; }
    void SetExitedCallback(const String& name) { mExitedCallback = name; }
    void SetTargetName(const String& name) { mTargetName = name; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsEnabled() const { return mbEnabled; }
    // The selectables overlapping the trigger, in the order they entered.
    const std::vector<Selectable*>& GetInside() const { return mInside; }

    // ---- Every trigger -------------------------------------------------------------------------------------
    // The per-frame test of every trigger, in creation order.
    static void UpdateAll();
    // The agent is being destroyed: its selectables leave every trigger, without calls.
    static void ForgetAgent(Agent* agent);
    // Every trigger forgets what is inside it, without calls (every scene was closed).
    static void ClearAll();
    static Trigger* GetHead() { return sList.GetHead(); }
    Trigger* GetNext() const { return mpNext; }

    // Reflected members (described in this order).
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;

private:
    enum class Event : uint8_t { eNone, eEntered, eExited };

    // A selectable as the tests of one frame read it.
    struct Entry {
        Selectable* mpSelectable;
        Agent* mpAgent;
        Scene* mpScene;
        bool mbHidden;
        float mReach; // of the box, found once a frame rather than at every test
        BoundingBox mBox;
        Transform mTransform;
    };
    static std::vector<Entry>& FrameEntries();
    static void CopySelectables(std::vector<Entry>& entries);

    void Update(const std::vector<Entry>& entries);
    // The trigger's box where it stands now.
    struct Volume {
        Volume(const BoundingBox& box, const Transform& transform);
        BoundingBox mBox;
        Transform mTransform;
        float mReach;
    };
    // Compares the selectable with the trigger's volume and the inside list; updates the list and answers
    // the event to fire. Calls no script.
    Event Test(const Volume& volume, Selectable* other);
    // The same with what the test reads already at hand: the entry and whether it is on the inside list.
    Event Decide(const Volume& volume, const Entry& other, bool inside);
    // The script function an event calls, with its arguments.
    struct Call {
        String mFunction;
        Ptr<ScriptObject> mFirst;
        Ptr<ScriptObject> mSecond;
    };
    // Fills the call for the event with the other agent; false when the event calls nothing (no event, or
    // no global function of the name).
    bool PrepareCall(Event event, Agent* other, Call& call);
    static void MakeCall(Call& call);
    bool RemoveInside(const Selectable* selectable);

    static inline LinkedList<Trigger> sList;
    // The walk of UpdateAll: the trigger to visit next, and the one being tested; a trigger destroyed while
    // either names it moves the first on and clears the second.
    static inline Trigger* spWalkNext = nullptr;
    static inline Trigger* spWalkCurrent = nullptr;
    // The copy of the selectable list no longer matches the list (a script was called).
    static inline bool sbEntriesStale = true;

    Ptr<Agent> mpAgent; // holds no count: the agent's node owns this module
    PropertySet* mpBoundProps = nullptr; // the agent set our key callbacks sit on
    std::vector<Selectable*> mInside;
};

template <>
struct MetaTypeName<Trigger> {
    static constexpr auto kName = MetaName("Trigger");
};
template <>
struct MetaTypeSetUp<Trigger> {
    static void Describe(MetaTypeBuilder<Trigger>& b);
};
