#pragma once

// The agent modules of particles: emitters and affectors, attached through the scene's module steps
// (AgentModules), which keep their order.
// The program installs them at start-up, before any agent is set up, and removes them at shutdown.
struct ParticleAgentModules {
    static void Install();
    static void Remove();
};
