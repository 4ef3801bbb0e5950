#pragma once

// The scripting core reaches agents through ScriptAgentLink; this installs the link to the engine's agents
// (start-up, before the script manager) and takes it away again (shutdown, after it).
void InstallAgentScriptLink();
void RemoveAgentScriptLink();
