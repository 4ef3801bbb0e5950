// The scene argument of script functions: scenes sit above script, so the script API defines this reader of
// the script manager's (script/ScriptManager.h).
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.h>

Scene* ScriptManager::GetSceneArgument(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return nullptr;
    // GetObject marks the record used this frame and loads the scene where the record allows it.
    if (IsStringArgument(L, index)) return GetHandleArgument<Scene>(L, index).GetObject();
    Ptr<ScriptObject> object = GetScriptObjectArgument(L, index, false);
    if (!object || (object->GetKind() == ScriptObject::eKind_Object && !object->GetObject())) return nullptr;
    if (object->GetObjectType() == TypeDescriptionOf<HandleObjectInfo>())
        return GetHandleArgument<Scene>(L, index).GetObject();
    if (object->GetObjectType() == TypeDescriptionOf<Scene>()) return static_cast<Scene*>(object->GetObject());
    ScriptAgentLink* link = ScriptAgentLink::Get();
    if (link && object->GetObjectType() == link->GetAgentType())
        return static_cast<Scene*>(link->GetAgentScene(object->GetObject()));
    ReportArgumentError("an object that is no scene or agent was given", index);
    return nullptr;
}
