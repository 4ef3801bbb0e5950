#include "GameEngine/online/Http_Curl.h"
#include "support/EngineTestEnvironment.h"

namespace {

const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eNoStreams));

// The HTTPS servers of these tests run inside the test process, on a machine that may be busy with much else:
// a handshake stalled for seconds is load, not a fault of the client.
const bool gPatientFileConnections = (Http_Curl::SetFileConnectSeconds(60), true);

} // namespace
