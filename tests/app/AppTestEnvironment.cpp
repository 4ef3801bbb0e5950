#include "support/EngineTestEnvironment.h"

namespace {

// Preferences and project files travel through resource locations and memory streams.
const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

} // namespace
