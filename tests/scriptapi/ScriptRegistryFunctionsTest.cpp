// Script settings through the platform's settings store: what each kind of value reads back as.

#include "script/ScriptTestSupport.h"

#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "support/ScopedEnvironment.h"

using scripttest::ScriptTest;

namespace {

class ScriptRegistryFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(mUser.Ok());
        Platform_PC::Create();
        ASSERT_NE(OxPlatform::Get(), nullptr);
    }
    void TearDown() override {
        ResourceFramer::Destroy();
        OxPlatform::Shutdown();
        ScriptTest::TearDown();
    }

    testsupport::ScopedUserFolders mUser;
};

TEST_F(ScriptRegistryFunctionsTest, ValuesReadBackAsTheirKind) {
    struct Case {
        const char* written; // Lua value
        const char* type;
        const char* read;
    } cases[] = {
        {"true", "boolean", "true"},
        {"false", "boolean", "false"},
        {"12", "number", "12"},
        {"1.5", "number", "1.5"},
        {"-7", "number", "-7"},
        {"'1-2'", "number", "1"},
        {"'12abc'", "string", "12abc"},
        {"'True'", "string", "True"},
        {"''", "number", "0"},
        {"{}", "number", "0"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run((std::string("RegistrySetValue('Options', 'value', ") + c.written + ")").c_str())) << mLastError;
        EXPECT_EQ(Eval("type(RegistryGetValue('Options', 'value'))"), c.type) << c.written;
        EXPECT_EQ(Eval("RegistryGetValue('Options', 'value')"), c.read) << c.written;
    }
    // A value that was never written reads as 0, not nil.
    EXPECT_EQ(Eval("RegistryGetValue('Options', 'missing')"), "0");
    EXPECT_EQ(Eval("RegistryGetValue('Nowhere', 'value')"), "0");
    EXPECT_EQ(Eval("RegistryGetValue()"), "0");
    // Each key name is a section of the store of its own.
    EXPECT_TRUE(mUser.Folder().Has("home/.config/Oakhollow Games/Options.cfg"));
}

TEST_F(ScriptRegistryFunctionsTest, AValueTheStoreRefusesLeavesTheOldOne) {
    ASSERT_TRUE(Run("RegistrySetValue('Options', 'name', 'kept')"));
    ASSERT_TRUE(Run("RegistrySetValue('Options', 'name', string.rep('x', 300))"));
    EXPECT_EQ(Eval("RegistryGetValue('Options', 'name')"), "kept");
    ASSERT_TRUE(Run("RegistrySetValue('Options', '', 'nameless') RegistrySetValue('', 'name', 'keyless')"));
    EXPECT_EQ(Eval("RegistryGetValue('Options', 'name')"), "kept");
}

TEST_F(ScriptRegistryFunctionsTest, InstallPathsAndKeysAreNotKnownOnThisHost) {
    EXPECT_EQ(Eval("GetInstallPath('game.exe')"), "nil");
    ASSERT_TRUE(Run("RegistrySetValue('Options', 'x', 1)"));
    EXPECT_EQ(Eval("RegistryKeyExists('Options')"), "false");
}

} // namespace
