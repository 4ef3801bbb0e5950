#pragma once

// The agent modules of render: lights, meshes, movie players and viewports, attached through the
// scene's module steps (AgentModules), which keep their order.
// The program installs them at start-up, before any agent is set up, and removes them at shutdown.
struct RenderAgentModules {
    static void Install();
    static void Remove();
};
