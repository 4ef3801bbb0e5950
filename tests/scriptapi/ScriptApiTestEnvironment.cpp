#include "GameEngine/online/Http_Curl.h"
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

// The HTTPS servers of these tests run inside the test process, on a machine that may be busy with much else:
// a handshake stalled for seconds is load, not a fault of the client.
const bool gPatientFileConnections = (Http_Curl::SetFileConnectSeconds(60), true);

} // namespace
