#pragma once

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

class Agent;

// The module property sets that give agents their modules. Each module kind has a file "module_<name>.prop";
// an agent gets the module when its own property set inherits that file's set anywhere along its parents.
// The steps run in a fixed order when the agent is set up; a step whose module class does not exist yet
// attaches nothing (the agent still inherits the module's keys).
class AgentModules {
public:
    // The module files, in the order their handles are bound. The cursor's set is bound with the others but
    // tested by no step.
    static constexpr int32_t kModuleFileCount = 34;
    static constexpr int32_t kStepCount = 34;

    struct Step {
        int32_t mFile;        // index into the module files
        const char* mModule;  // the class attached
        // Attaches the module to the agent; null while the module waits for its subsystem.
        void (*mAttach)(Agent& agent, const Handle<PropertySet>& moduleSet);
    };

    // Binds every handle to its file (the sets load on first use). Engine start-up.
    static void LoadModuleSets();
    // Lets go of every handle. Engine shutdown.
    static void ClearModuleSets();

    static const char* GetModuleFileName(int32_t file);
    static const Handle<PropertySet>& GetModuleSet(int32_t file);
    static const Step* GetSteps();

    // Runs every step for the agent, in order. Steps never remove a module: attaching twice attaches twice.
    static void AttachModules(Agent* agent);
};
