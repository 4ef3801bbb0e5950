#include "GameEngine/core/ScriptServices.h"

#include <atomic>

namespace {

// Never destroyed: containers that static objects own are destroyed at exit, after other statics are gone,
// and still ask for the services.
NullScriptServices& NullServices() {
    static NullScriptServices* const spServices = new NullScriptServices();
    return *spServices;
}

// Null: the one without scripts.
constinit std::atomic<ScriptServices*> gpScriptServices{nullptr};

} // namespace

ScriptServices& ScriptServices::Get() {
    ScriptServices* services = gpScriptServices.load(std::memory_order_acquire);
    return services ? *services : NullServices();
}

void ScriptServices::Install(ScriptServices* services) {
    gpScriptServices.store(services, std::memory_order_release);
}
