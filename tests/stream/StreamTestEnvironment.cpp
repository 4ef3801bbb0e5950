/*
 * Registers the engine test environment, streams included, during static initialization.
 */
#include "support/EngineTestEnvironment.h"

namespace {

const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

} // namespace
