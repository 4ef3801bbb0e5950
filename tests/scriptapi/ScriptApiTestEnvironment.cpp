#include "support/EngineTestEnvironment.h"
#include "support/ProgramServices.h"
#include "support/ResourceScriptHost.h"
#include "support/SceneSubsystemsEnvironment.h"

namespace {

const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

const ::testing::Environment* const gpScriptHost =
    ::testing::AddGlobalTestEnvironment(new ResourceScriptHostEnvironment);

const ::testing::Environment* const gpProgramServices =
    ::testing::AddGlobalTestEnvironment(new ProgramServicesEnvironment);

const ::testing::Environment* const gpSceneSubsystems =
    ::testing::AddGlobalTestEnvironment(new SceneSubsystemsEnvironment);

} // namespace
