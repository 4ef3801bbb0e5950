#pragma once

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Periodic.h"

#include <cstdint>
#include <vector>

class Agent;

// Ballistic moves of agents: a start position, a constant velocity and a constant acceleration, optionally
// bouncing on the plane y = 0 of the node's parent space, ending at a stop time or when the agent comes to
// rest. Each moving agent carries one State, attached to its node under the empty name; the done-moving
// callbacks hear the agent's name when a move ends.
//
// Refused (console message on the "Physics" channel, nothing changed): a time or speed of zero or below, or
// any argument that is not finite.
//
// Main thread only. A done-moving callback may start or stop moves, destroy agents or close scenes.
namespace Physics {

enum StopMode : int32_t {
    eStopAtTime = 0, // at the stop time
    eStopAtRest = 1, // once a frame moves the agent by 0.01 or less
};

constexpr float kGravity = 9.8f;
constexpr float kDefaultBounceFactor = 0.5f;

class State : public Periodic {
public:
    State() = default;
    // A copy takes its own place in the periodic list; it does not join the moving-agent list.
    State(const State& other);
    State& operator=(const State&) = delete;
    // Takes the agent off the moving-agent list, without callbacks.
    ~State() override;

    void Update() override;
    // The bounce step: at a ground contact (impact) or when a bouncing move starts.
    void Bounce(bool impact);

    Ptr<Agent> mpAgent;
    Vector3 mStartPosition;
    Vector3 mPosition;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int32_t mStopMode = eStopAtTime;
    float mBounceFactor = 0.0f;
    float mStopTime = 0.0f;
    float mLastUpdateTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToGround = -1.0f;
    float mSegmentTime = 0.0f;
    bool mbApplyToNode = false;
    bool mbBouncing = false;
    bool mbDone = false;
    // This state stands for its agent on the moving-agent list (copies do not).
    bool mbListed = false;
};

// Removes finished moves once a frame.
class Manager : public Periodic {
public:
    void Update() override;
    // The one manager, made on the first move.
    static Manager& Get();
};

// Start operations. Each first stops the agent's move without callbacks; false when nothing was started
// (refused arguments, a null agent, a target already reached, no room for the state).
bool MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity);
bool MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity);
bool MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity,
                            int32_t stopMode, bool bounce, float bounceFactor);
bool MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity,
                             int32_t stopMode, bool bounce, float bounceFactor);
bool MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool apply, int32_t stopMode,
               float stopTime, bool bounce, float bounceFactor);

void StopMovingAgent(Agent* agent, bool callCallbacks);
void StopAllMovingAgents(bool callCallbacks);

// The move's current position; zero when the agent has no move.
Vector3 GetMovingAgentPos(Agent* agent);
State* GetState(Agent* agent);
bool IsMoving(Agent* agent);
int32_t GetMovingAgentCount();

// Called with the agent's name (a String) when a move ends.
Callbacks& DoneMovingCallbacks();

// The game time the moves read, in seconds; the frame clock's unless replaced (null puts it back).
using TimeSource = float (*)();
void SetTimeSource(TimeSource source);
float Now();

} // namespace Physics

template <>
struct MetaTypeName<Physics::State> {
    static constexpr auto kName = MetaName("Physics::State");
};
template <>
struct MetaTypeSetUp<Physics::State> {
    static void Describe(MetaTypeBuilder<Physics::State>& b);
};
