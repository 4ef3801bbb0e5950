// The script host of the resource framer: the configuration scripts run in the script manager's state.

#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/script/ScriptManager.h"

namespace {

void OpenState() { ScriptManager::Initialize(false, false); }

const ResourceScriptHost kHost{&ScriptManager::GetState, &OpenState, &ScriptManager::Shutdown,
                               &ScriptManager::LoadChunk, &ScriptManager::ValueToString,
                               ScriptManager::kMaxScriptFileSize};

} // namespace

const ResourceScriptHost& ScriptManager::GetResourceScriptHost() { return kHost; }
