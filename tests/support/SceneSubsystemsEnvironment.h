#pragma once

#include <gtest/gtest.h>

#include "GameEngine/app/SceneSubsystems.h"

// What engine start-up adds to scenes before any agent is set up: the subsystems' agent modules and what the
// scene settings, opens and closes do in them. Test programs whose agents get such modules install them too.
class SceneSubsystemsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallSceneSubsystems(); }
    void TearDown() override { RemoveSceneSubsystems(); }
};
