#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"

struct BoundingBox;
struct MetaClassDescription;

// What the scripting core and the rules need of agents: their type, the live agent of a name and an agent's
// property set. The agents' code installs its implementation at start-up; without it there are no agents,
// and every agent argument reads as none.
//
// Main thread only.
class ScriptAgentLink {
public:
    virtual ~ScriptAgentLink() = default;

    // The description proxies of agents carry.
    virtual MetaClassDescription* GetAgentType() = 0;
    // The live agent of that name, or null.
    virtual void* FindAgent(const Symbol& name) = 0;
    // The handle of the agent's property set (empty when it has none).
    virtual HandleBase GetAgentProperties(void* agent) = 0;
    // The scene the agent belongs to (a Scene), or null.
    virtual void* GetAgentScene(void* agent) {
        (void)agent;
        return nullptr;
    }
    // The selection box of the agent's selectable module, as stored; false when it has none.
    virtual bool GetSelectionBox(void* agent, BoundingBox& box) {
        (void)agent;
        (void)box;
        return false;
    }

    // The installed link, or null.
    static ScriptAgentLink* Get();
    // Null takes it away.
    static void Install(ScriptAgentLink* link);
};
