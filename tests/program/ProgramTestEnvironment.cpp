#include "support/EngineTestEnvironment.h"

namespace {

// The tests read the files the project tool wrote.
const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

} // namespace
