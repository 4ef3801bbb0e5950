#pragma once

#include <gtest/gtest.h>

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/platform/ProgramServices.h"

// What engine start-up installs for the code below the program: its version, path, data folder and restart.
// Programs whose tests use the platform without starting the engine add it as an environment.
class ProgramServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ProgramServices::Install(&GameEngine::GetProgramServices()); }
    void TearDown() override { ProgramServices::Install(nullptr); }
};
