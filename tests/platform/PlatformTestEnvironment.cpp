#include "support/EngineTestEnvironment.h"

namespace {

// The thread pools need no streams: only the thread context and the locked heap.
const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eNoStreams));

} // namespace
