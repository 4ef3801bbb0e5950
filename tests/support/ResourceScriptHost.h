#pragma once

#include <gtest/gtest.h>

#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/script/ScriptManager.h"

// What engine start-up does for the resource framer: its configuration scripts run in the script manager's
// state. Programs whose tests inject locations add it as an environment.
class ResourceScriptHostEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ResourceFramer::SetScriptHost(&ScriptManager::GetResourceScriptHost()); }
    void TearDown() override { ResourceFramer::SetScriptHost(nullptr); }
};
