/*
 * Keeps the current services pointer, unowned and never null: installing null brings back the null
 * services.
 */
#include "GameEngine/script/ScriptServices.h"

namespace {

NullScriptServices gNullScriptServices;
ScriptServices* gpScriptServices = &gNullScriptServices;

} // namespace

ScriptServices& ScriptServices::Get() { return *gpScriptServices; }

void ScriptServices::Install(ScriptServices* services) {
    gpScriptServices = services ? services : &gNullScriptServices;
}
