#include "GameEngine/scene/PhysicsMove.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<Physics::State>::Describe(MetaTypeBuilder<Physics::State>&) {}

namespace Physics {
namespace {

constexpr const char* kChannel = "Physics";
// Targets this close (squared distance) count as reached.
constexpr float kReachedDistanceSq = 1e-8f;
// A stop-at-rest move ends once a frame moves it by at most this much.
constexpr float kRestDistance = 0.01f;
// Ground contacts closer than this are the current one, not the next.
constexpr float kMinRoot = 0.000001f;
// Bounces this close together keep their height from then on.
constexpr float kShortBounce = 0.1f;

// A moving agent beside its state, so that the frame's pass reads the state without searching the node.
// The state is the one on the agent's node: it takes its entry off the list when it dies.
struct MovingAgent {
    Ptr<Agent> mpAgent;
    State* mpState = nullptr;
};

std::vector<MovingAgent>& MovingAgents() {
    static std::vector<MovingAgent> agents;
    return agents;
}

// Set when a move finishes; the manager's pass looks for finished moves only then.
bool gMoveFinished = false;

std::vector<MovingAgent>::iterator FindMoving(Agent* agent) {
    std::vector<MovingAgent>& agents = MovingAgents();
    return std::find_if(agents.begin(), agents.end(), [agent](const MovingAgent& m) { return m.mpAgent == agent; });
}

TimeSource& CurrentTimeSource() {
    static TimeSource source = nullptr;
    return source;
}


bool Refuse(const Agent* agent, const char* what) {
    ConsoleMessage(1, kChannel, "No move started for agent %s: %s", agent ? agent->GetName().c_str() : "(none)",
                   what);
    return false;
}

// Checks what every start needs; false (with a console message) when the move is refused.
bool CheckStart(const Agent* agent, const Vector3& a, const Vector3& b, float time, int32_t stopMode,
                float bounceFactor, bool timeMustBePositive) {
    if (!agent) return false;
    if (!IsFinite(a) || !IsFinite(b) || !std::isfinite(time) || !std::isfinite(bounceFactor))
        return Refuse(agent, "an argument is not a finite number");
    if (timeMustBePositive && !(time > 0.0f)) return Refuse(agent, "the time is zero or below");
    if (stopMode != eStopAtTime && stopMode != eStopAtRest) return Refuse(agent, "unknown stop mode");
    return true;
}

void RemoveFromList(Agent* agent) {
    auto it = FindMoving(agent);
    if (it != MovingAgents().end()) MovingAgents().erase(it);
}

bool InList(Agent* agent) { return FindMoving(agent) != MovingAgents().end(); }

// Removes and destroys the state; its destructor takes the agent off the list.
void DestroyState(Agent* agent, State* state) {
    Node* node = agent->GetNode();
    if (!node || !node->RemoveObjData(state)) RemoveFromList(agent);
}

void CallDone(const String& name) { DoneMovingCallbacks().Call(&name, TypeDescriptionOf<String>()); }

// The agent's state, made when it has none, with the start values every move shares.
State* BeginState(Agent* agent) {
    Manager::Get();
    Node* node = agent->GetNode();
    if (!node) return nullptr;
    State* state = node->FindObjData<State>(Symbol());
    if (!state) {
        state = static_cast<State*>(TypeDescriptionOf<State>()->New());
        if (!state) return nullptr;
        if (!node->AddObjData(Symbol(), state)) {
            TypeDescriptionOf<State>()->Delete(state);
            return nullptr;
        }
    }
    if (auto it = FindMoving(agent); it != MovingAgents().end())
        it->mpState = state;
    else
        MovingAgents().push_back(MovingAgent{Ptr<Agent>(agent), state});
    state->mpAgent = agent;
    state->mbListed = true;
    state->mStartPosition = node->mLocalXform.mTrans;
    state->mPosition = state->mStartPosition;
    state->mLastUpdateTime = Now();
    state->mElapsed = 0.0f;
    state->mSegmentTime = 0.0f;
    state->mTimeToGround = -1.0f;
    state->mbDone = false;
    state->mBounceFactor = 0.0f;
    return state;
}

// The shared body of the by-time moves.
bool StartByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity, int32_t stopMode,
                 bool bounce, float bounceFactor) {
    if (!CheckStart(agent, target, Vector3(), time, stopMode, bounceFactor, true)) return false;
    StopMovingAgent(agent, false);
    Node* node = agent->GetNode();
    if (!node) return false;
    const Vector3 start = node->mLocalXform.mTrans;
    if ((target - start).LengthSquared() < kReachedDistanceSq) return false;
    State* state = BeginState(agent);
    if (!state) return false;
    state->mStopMode = stopMode;
    state->mStopTime = time;
    state->mbApplyToNode = apply;
    state->mAcceleration = gravity ? Vector3(0.0f, -kGravity, 0.0f) : Vector3();
    state->mVelocity = (target - start) / time;
    // At the target after `time` despite the pull.
    if (gravity) state->mVelocity.y = (target.y - start.y) / time + 0.5f * kGravity * time;
    state->mbBouncing = bounce;
    state->mBounceFactor = bounceFactor;
    state->Bounce(false);
    return true;
}

bool StartBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity, int32_t stopMode,
                  bool bounce, float bounceFactor) {
    if (!agent) return false;
    if (!IsFinite(target) || !std::isfinite(speed)) return Refuse(agent, "an argument is not a finite number");
    if (!(speed > 0.0f)) return Refuse(agent, "the speed is zero or below");
    Node* node = agent->GetNode();
    if (!node) return false;
    const float distance = (target - node->mLocalXform.mTrans).Length();
    // Already there: the move in progress, if any, goes on.
    if (!(distance > 0.0f)) return false;
    return StartByTime(agent, target, distance / speed, apply, gravity, stopMode, bounce, bounceFactor);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// State

State::State(const State& other)
    : Periodic(), mpAgent(other.mpAgent), mStartPosition(other.mStartPosition), mPosition(other.mPosition),
      mVelocity(other.mVelocity), mAcceleration(other.mAcceleration), mStopMode(other.mStopMode),
      mBounceFactor(other.mBounceFactor), mStopTime(other.mStopTime), mLastUpdateTime(other.mLastUpdateTime),
      mElapsed(other.mElapsed), mTimeToGround(other.mTimeToGround), mSegmentTime(other.mSegmentTime),
      mbApplyToNode(other.mbApplyToNode), mbBouncing(other.mbBouncing), mbDone(other.mbDone) {}

State::~State() {
    if (Agent* agent = mpAgent.Get(); agent && mbListed) RemoveFromList(agent);
}

void State::Bounce(bool impact) {
    if (!mbBouncing) {
        mTimeToGround = -1.0f;
        mSegmentTime = 0.0f;
        return;
    }
    if (impact) {
        const float s = mSegmentTime + mTimeToGround;
        Vector3 contact = mStartPosition + mVelocity * s + mAcceleration * (0.5f * s * s);
        // The contact is on the ground by definition; rounding must not leave it a hair below.
        contact.y = 0.0f;
        // Both copies written from the computed value: reading the first back whole, just after its narrow
        // stores, would wait for them to retire.
        mStartPosition = contact;
        mPosition = contact;
        mVelocity.x += mAcceleration.x * s;
        mVelocity.z += mAcceleration.z * s;
        mVelocity.y = -mBounceFactor * (mVelocity.y + mAcceleration.y * s);
        mSegmentTime = -mTimeToGround;
    }
    // The next contact: p0.y + v.y*tau + h*tau^2 = 0.
    const float h = 0.5f * mAcceleration.y;
    float tau = -1.0f;
    auto consider = [&](float root) {
        if (std::isfinite(root) && root > kMinRoot && (tau < 0.0f || root < tau)) tau = root;
    };
    if (h != 0.0f) {
        const float discriminant = mVelocity.y * mVelocity.y - 4.0f * h * mStartPosition.y;
        if (discriminant >= 0.0f) {
            const float r = std::sqrt(discriminant);
            consider((r - mVelocity.y) / (2.0f * h));
            consider((-mVelocity.y - r) / (2.0f * h));
        }
    } else if (mVelocity.y != 0.0f) {
        // No vertical pull: a straight line meets the ground once, if at all.
        consider(-mStartPosition.y / mVelocity.y);
    }
    if (tau < 0.0f) {
        mbBouncing = false;
        return;
    }
    if (impact) {
        mTimeToGround = tau - mSegmentTime;
    } else {
        mSegmentTime = 0.0f;
        mTimeToGround = tau;
    }
    if (tau < kShortBounce) mBounceFactor = 1.0f;
}

void State::Update() {
    // A finished move waits for the manager; its callbacks were called when it finished.
    if (mbDone) return;
    Agent* agent = mpAgent.Get();
    if (!agent) return;
    const float now = Now();
    Scene* scene = agent->GetScene();
    float dt = (now - mLastUpdateTime) * (scene ? scene->mTimeScale : 1.0f);
    mLastUpdateTime = now;
    if (!(dt > 0.0f)) dt = 0.0f;
    // The update that reaches the stop time moves exactly to it.
    if (mStopMode == eStopAtTime && mElapsed + dt >= mStopTime) {
        dt = std::max(mStopTime - mElapsed, 0.0f);
        mbDone = true;
    }
    mSegmentTime += dt;
    mElapsed += dt;
    if (mbBouncing) {
        mTimeToGround -= dt;
        if (mTimeToGround <= 0.0f) Bounce(true);
    }
    const Vector3 before = mPosition;
    const float t = mSegmentTime;
    // The node is written from the computed value, not from the member just stored.
    const Vector3 position = mStartPosition + mVelocity * t + mAcceleration * (0.5f * t * t);
    mPosition = position;
    if (mbApplyToNode) {
        if (Node* node = agent->GetNode()) {
            node->mLocalXform.mTrans = position;
            node->Invalidate();
        }
    }
    // A frame in which no time passed (a paused game or scene) moves nothing and says nothing of rest.
    if (mStopMode == eStopAtRest && dt > 0.0f && (position - before).Length() <= kRestDistance) mbDone = true;
    if (!mbDone) return;
    gMoveFinished = true;
    // The callbacks may end this state, its agent or the scene: nothing of them is touched afterwards.
    const String name = agent->GetName();
    CallDone(name);
}

// ---------------------------------------------------------------------------------------------------------
// Manager

Manager& Manager::Get() {
    static Manager manager;
    return manager;
}

void Manager::Update() {
    if (!gMoveFinished) return;
    gMoveFinished = false;
    std::vector<MovingAgent>& agents = MovingAgents();
    for (size_t i = agents.size(); i-- > 0;) {
        if (i >= agents.size()) continue;
        Agent* agent = agents[i].mpAgent.Get();
        State* state = agents[i].mpState;
        if (!state) {
            agents.erase(agents.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (state->mbDone) {
            DestroyState(agent, state);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Operations

bool MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity) {
    return StartByTime(agent, target, time, apply, gravity, eStopAtTime, false, 0.0f);
}

bool MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity) {
    return StartBySpeed(agent, target, speed, apply, gravity, eStopAtTime, false, 0.0f);
}

bool MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool apply, bool gravity,
                            int32_t stopMode, bool bounce, float bounceFactor) {
    return StartByTime(agent, target, time, apply, gravity, stopMode, bounce, bounceFactor);
}

bool MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool apply, bool gravity,
                             int32_t stopMode, bool bounce, float bounceFactor) {
    return StartBySpeed(agent, target, speed, apply, gravity, stopMode, bounce, bounceFactor);
}

bool MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool apply, int32_t stopMode,
               float stopTime, bool bounce, float bounceFactor) {
    if (!CheckStart(agent, velocity, acceleration, stopTime, stopMode, bounceFactor, stopMode == eStopAtTime))
        return false;
    StopMovingAgent(agent, false);
    State* state = BeginState(agent);
    if (!state) return false;
    state->mVelocity = velocity;
    state->mAcceleration = acceleration;
    state->mbApplyToNode = apply;
    state->mStopMode = stopMode;
    state->mStopTime = stopMode == eStopAtTime ? stopTime : 0.0f;
    state->mbBouncing = bounce;
    state->mBounceFactor = bounceFactor;
    state->Bounce(false);
    return true;
}

void StopMovingAgent(Agent* agent, bool callCallbacks) {
    if (!agent || !InList(agent)) return;
    State* state = GetState(agent);
    // A finished move has had its callbacks.
    if (state && callCallbacks && !state->mbDone) {
        WeakPtr<Agent> alive(agent);
        const String name = agent->GetName();
        CallDone(name);
        if (!alive) return;
        if (!InList(agent)) return;
        state = GetState(agent);
    }
    if (state)
        DestroyState(agent, state);
    else
        RemoveFromList(agent);
}

void StopAllMovingAgents(bool callCallbacks) {
    std::vector<MovingAgent>& agents = MovingAgents();
    if (callCallbacks) {
        // The callbacks may change the list: each agent that was moving hears of it once, while it lives.
        std::vector<WeakPtr<Agent>> moving;
        for (size_t i = agents.size(); i-- > 0;) {
            State* state = GetState(agents[i].mpAgent.Get());
            if (state && !state->mbDone) moving.emplace_back(agents[i].mpAgent.Get());
        }
        for (WeakPtr<Agent>& weak : moving) {
            Agent* agent = weak.Get();
            if (!agent) continue;
            State* state = GetState(agent);
            if (!state || state->mbDone) continue;
            const String name = agent->GetName();
            CallDone(name);
        }
    }
    while (!agents.empty()) {
        Agent* agent = agents.back().mpAgent.Get();
        if (State* state = GetState(agent)) DestroyState(agent, state);
        if (!agents.empty() && agents.back().mpAgent.Get() == agent) agents.pop_back();
    }
}

State* GetState(Agent* agent) {
    if (!agent || !agent->GetNode()) return nullptr;
    return agent->GetNode()->FindObjData<State>(Symbol());
}

bool IsMoving(Agent* agent) { return agent && InList(agent) && GetState(agent); }

int32_t GetMovingAgentCount() { return static_cast<int32_t>(MovingAgents().size()); }

Vector3 GetMovingAgentPos(Agent* agent) {
    State* state = GetState(agent);
    return state ? state->mPosition : Vector3();
}

Callbacks& DoneMovingCallbacks() {
    // Kept for the life of the program: its script entries must not outlive the scripting core's lists at exit.
    static Callbacks* const callbacks = new Callbacks();
    return *callbacks;
}

void SetTimeSource(TimeSource source) { CurrentTimeSource() = source; }

float Now() {
    if (TimeSource source = CurrentTimeSource()) return source();
    return FrameClock::Get().GetGameTime();
}

} // namespace Physics
