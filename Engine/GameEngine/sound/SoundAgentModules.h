#pragma once

// The agent modules of sound: footsteps, the playback modules, the sound-interface modules (which name
// their agent in one of the scene's sound-agent slots) and voice speakers, attached through the scene's
// module steps (AgentModules), which keep their order.
// The program installs them at start-up, before any agent is set up, and removes them at shutdown.
struct SoundAgentModules {
    static void Install();
    static void Remove();
};
