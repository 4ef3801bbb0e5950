/*
 * Turns one script argument into a scene by testing its form step by step: absent or nil, a
 * string, then a script object sorted by its type. Strings and handle objects go through the
 * handle reader, a scene object is cast directly, and an agent leads to its scene through the
 * agent link.
 */
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.h>

Scene* GetSceneArgument(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return nullptr;
    // GetObject marks the record used this frame and loads the scene where the record allows it.
    if (ScriptManager::IsStringArgument(L, index))
        return ScriptManager::GetHandleArgument<Scene>(L, index).GetObject();
    Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, index, false);
    // An object-kind wrapper whose native object is gone counts as no scene and raises no argument
    // error.
    if (!object || (object->GetKind() == ScriptObject::eKind_Object && !object->GetObject())) return nullptr;
    if (object->GetObjectType() == TypeDescriptionOf<HandleObjectInfo>())
        return ScriptManager::GetHandleArgument<Scene>(L, index).GetObject();
    if (object->GetObjectType() == TypeDescriptionOf<Scene>()) return static_cast<Scene*>(object->GetObject());
    ScriptAgentLink* link = ScriptAgentLink::Get();
    if (link && object->GetObjectType() == link->GetAgentType())
        return static_cast<Scene*>(link->GetAgentScene(object->GetObject()));
    ScriptManager::ReportArgumentError("an object that is no scene or agent was given", index);
    return nullptr;
}
