#pragma once

// What scripts reach of agents through the script core: the agent type, agents by name and their own
// property sets. Installed at engine start-up beside the module sets, taken away at shutdown.
namespace AgentScriptLink {
void Install();
void Uninstall();
} // namespace AgentScriptLink
