#include "support/EngineTestEnvironment.h"
#include "support/ResourceScriptHost.h"

namespace {

const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

const ::testing::Environment* const gpScriptHost =
    ::testing::AddGlobalTestEnvironment(new ResourceScriptHostEnvironment);

} // namespace
