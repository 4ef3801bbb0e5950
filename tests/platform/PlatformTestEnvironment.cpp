#include "support/EngineTestEnvironment.h"
#include "support/ProgramServices.h"
#include "support/ResourceScriptHost.h"

namespace {

// The thread pools need only the thread context and the locked heap; the platform makes resource locations.
const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

const ::testing::Environment* const gpScriptHost =
    ::testing::AddGlobalTestEnvironment(new ResourceScriptHostEnvironment);

const ::testing::Environment* const gpProgramServices =
    ::testing::AddGlobalTestEnvironment(new ProgramServicesEnvironment);

} // namespace
