#pragma once

// The scene argument of script functions. Scenes sit above script, so this reader lives with the script
// functions, beside the script manager's readers of the other arguments (script/ScriptManager.h).

class Scene;
struct lua_State;

// The scene of a scene resource name (loaded on demand), of a handle object of a scene, or of an agent's
// script object; null for nil and anything else (a wrong object is a script error).
Scene* GetSceneArgument(lua_State* L, int index);
