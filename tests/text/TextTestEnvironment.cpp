/*
 * Static initialization registers both environments with GoogleTest, which sets them up in this
 * order and tears them down in reverse.
 */
#include "support/EngineTestEnvironment.h"
#include "support/SceneSubsystemsEnvironment.h"

namespace {

const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

const ::testing::Environment* const gpSceneSubsystems =
    ::testing::AddGlobalTestEnvironment(new SceneSubsystemsEnvironment);

} // namespace
