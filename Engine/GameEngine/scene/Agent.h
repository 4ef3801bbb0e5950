#pragma once

// Agents of the open scenes.
//
// Not built yet: no agent waits for its set-up.
class Agent {
public:
    static void SetupPendingAgents() {}
};
