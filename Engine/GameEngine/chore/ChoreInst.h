#pragma once

// Running chore instances.
//
// Not built yet: none runs.
class Animation;
class Symbol;

class ChoreInst {
public:
    static void UpdateAll() {}
    // The combined animation the instance plays for the named agent; null until chores play.
    Animation* FindAgentInstByName(const Symbol& agentName) const;
};
