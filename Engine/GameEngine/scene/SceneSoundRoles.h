#pragma once

class Agent;
class Scene;

// What a scene's listener role agent names: its listener, or with playerOrigin its player origin. The sound
// modules own that agent's keys and install the reader when the first listener module is attached; until then a
// scene has no listener from a role agent.
namespace SceneSoundRoles {

using ListenerReader = Agent* (*)(Scene& scene, Agent& roleAgent, bool playerOrigin);

void SetListenerReader(ListenerReader reader);
ListenerReader GetListenerReader();

} // namespace SceneSoundRoles
