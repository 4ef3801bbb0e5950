#pragma once

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/script/ScriptChunkWriter.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/stream/Blowfish.h"
#include "resource/TestFolder.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace scripttest {

// A shell whose clock and frame time the test sets; every reading of the clock may advance it.
class SteppedShell final : public NullShellServices {
public:
    uint64_t Ticks() const override {
        const uint64_t now = mTicks;
        mTicks += mAdvancePerReading;
        return now;
    }
    uint64_t TicksPerSecond() const override { return 1000000; }
    float FrameDeltaTime() const override { return mFrameTime; }

    void AdvanceSeconds(double seconds) { mTicks += uint64_t(seconds * 1e6); }

    mutable uint64_t mTicks = 1000000000;
    uint64_t mAdvancePerReading = 0;
    float mFrameTime = 0.0f;
};

struct ConsoleLine {
    std::string mText;
    std::string mChannel; // "-" for none
    int32_t mLevel;
};

// The script core over a real folder of script files, a console that records its lines and a stepped clock.
// The state is built afresh for every test and shut down after it.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        testsupport::InstallMetaCore();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ScriptTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        ShellServices::Install(&mShell);
        ASSERT_TRUE(ResourceSystem::Initialize());
        ASSERT_TRUE(SetDefaultBlowfishKey());
        ScriptManager::Initialize(false, false);
        ASSERT_TRUE(ScriptManager::IsRunning());
        L = ScriptManager::GetState();
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        while (!mSets.empty()) DeleteSet(mSets.back());
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(ScriptObject::CountOnProxyList(), 0);
        EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
        EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
        EXPECT_EQ(ScriptObject::CountMapped(), 0);
        ScriptManager::SetPendingScript(String(), false);
        ScriptManager::SetPreferencesSource(nullptr);
        ScriptManager::SetCallsAsThreads(true);
        ReleaseDefaultBlowfish();
        ResourceSystem::Shutdown();
        ShellServices::Install(nullptr);
        ConsoleBase::SetInstance(mpPreviousConsole);
        testsupport::UninstallMetaCore();
    }

    void OnLine(const ConsoleLineBuffer::Line& line) {
        mLines.push_back({line.Text(), line.mChannel ? line.mChannel : "-", line.mLevel});
    }
    int CountLines(const char* channel) const {
        int count = 0;
        for (const ConsoleLine& line : mLines)
            if (line.mChannel == channel) ++count;
        return count;
    }
    bool Logged(const char* channel, const std::string& text = std::string()) const {
        for (const ConsoleLine& line : mLines)
            if (line.mChannel == channel && line.mText.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Texts(const char* channel) const {
        std::vector<std::string> texts;
        for (const ConsoleLine& line : mLines)
            if (line.mChannel == channel) texts.push_back(line.mText);
        return texts;
    }

    // ---- Script files -------------------------------------------------------------------------------------

    // The engine's script file of the source, as the build tool writes it.
    static std::string CompiledScript(const std::string& source, const std::string& name) {
        std::vector<uint8_t> chunk;
        String error;
        EXPECT_TRUE(ScriptChunkWriter::Compile(source.data(), source.size(), String("@") + name.c_str(), chunk,
                                               error))
            << error.c_str();
        return std::string(chunk.begin(), chunk.end());
    }
    void WriteScript(const std::string& name, const std::string& source) {
        mFolder.Write(name, CompiledScript(source, name));
    }
    // Hangs the folder below the root location; call after writing the files it should list.
    void MountFolder() {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(
            Symbol("ScriptFiles"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(location);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("ScriptFiles"), 10, location.Get()));
        mpLocation = location.Get();
    }
    void RefreshFolder() {
        auto* directory = static_cast<ResourceConcreteLocation_Directory*>(mpLocation);
        if (directory && directory->GetDirectory()) directory->GetDirectory()->Refresh();
    }

    // ---- Property sets ------------------------------------------------------------------------------------

    // A set owned by the test under a resource name of its own (an in-memory record that is kept), so that
    // scripts reach it by that name.
    PropertySet* NewNamedSet(const char* name) {
        PropertySet* set = new PropertySet();
        mSets.push_back(set);
        HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name));
        return set;
    }
    // Deletes a set made by NewNamedSet before the end of the test; its record stays, without an object.
    void DeleteSet(PropertySet* set) {
        for (auto it = mSets.begin(); it != mSets.end(); ++it)
            if (*it == set) {
                mSets.erase(it);
                break;
            }
        HandleObjectInfo* record = set->GetHandleObjectInfo();
        if (record && !set->HasFlags(PropertySet::eGeneratedRecord) && record->GetObject() == set)
            record->mpObject.store(nullptr);
        delete set;
    }

    // ---- Running Lua directly -----------------------------------------------------------------------------

    // Runs the text on the main state in a protected call and answers whether it ran; its results stay on
    // the stack above the old top.
    bool Run(const char* text, int results = 0) {
        if (luaL_loadstring(L, text) != LUA_OK) {
            ADD_FAILURE() << "does not compile: " << lua_tostring(L, -1);
            lua_pop(L, 1);
            return false;
        }
        if (lua_pcall(L, 0, results, 0) != LUA_OK) {
            mLastError = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
            return false;
        }
        return true;
    }
    // The one value the expression gives, as text (nil gives "nil").
    std::string Eval(const std::string& expression) {
        const int top = lua_gettop(L);
        std::string text = "<error>";
        if (Run(("return " + expression).c_str(), 1)) text = ScriptManager::ValueToString(L, -1).c_str();
        if (text.empty() && lua_isnil(L, -1)) text = "nil";
        lua_settop(L, top);
        return text;
    }
    bool True(const std::string& expression) { return Eval(expression) == "true"; }

    TestFolder mFolder;
    ResourceConcreteLocation* mpLocation = nullptr;
    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<ConsoleLine> mLines;
    SteppedShell mShell;
    lua_State* L = nullptr;
    std::string mLastError;
    std::vector<PropertySet*> mSets;
};

} // namespace scripttest
