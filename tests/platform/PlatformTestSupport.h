#pragma once

// Shared by the platform tests: a resource system with a real folder hung below the root, a console that
// records its lines, and a user home of the test's own.

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "resource/TestFolder.h"
#include "support/MetaRegistration.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platformtest {

class PlatformRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mData.Ok());
        ASSERT_TRUE(mUser.Ok());
        testsupport::InstallMetaCore();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &PlatformRoadTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        ASSERT_TRUE(ResourceSystem::Initialize());
    }
    void TearDown() override {
        OxPlatform::Shutdown();
        PropertySet::FlushPendingCallbacks();
        ResourceSystem::Shutdown();
        ConsoleBase::SetInstance(mpPreviousConsole);
        testsupport::UninstallMetaCore();
    }

    // The data folder below the root, as the game's data would be.
    void MountData() {
        const Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("Data"), String(mData.Path().c_str()), false);
        ASSERT_TRUE(location);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("Data"), 10, location.Get()));
    }
    void Store(const char* name, PropertySet& set) { ASSERT_TRUE(set.SaveToFile(String(mData.Join(name).c_str()))); }

    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.emplace_back(line.Text()); }
    bool Logged(const std::string& text) const {
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TestFolder mData;
    testsupport::ScopedUserFolders mUser;
    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<std::string> mLines;
};

} // namespace platformtest
