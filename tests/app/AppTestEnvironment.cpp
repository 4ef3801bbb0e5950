#include "support/ProgramServices.h"
#include "support/SceneSubsystemsEnvironment.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The engine runs of these tests make the user's folders and settings: they go to a home of the program's
// own, never to the real user's.
class UserFoldersEnvironment : public ::testing::Environment {
public:
    void SetUp() override { mpFolders = std::make_unique<testsupport::ScopedUserFolders>(); }
    void TearDown() override { mpFolders.reset(); }

private:
    std::unique_ptr<testsupport::ScopedUserFolders> mpFolders;
};

const ::testing::Environment* const gpEnvironment = ::testing::AddGlobalTestEnvironment(new UserFoldersEnvironment);

const ::testing::Environment* const gpProgramServices =
    ::testing::AddGlobalTestEnvironment(new ProgramServicesEnvironment);

const ::testing::Environment* const gpSceneSubsystems =
    ::testing::AddGlobalTestEnvironment(new SceneSubsystemsEnvironment);

} // namespace
