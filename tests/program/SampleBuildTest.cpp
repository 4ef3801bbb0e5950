// The project tool that turns the sample game's readable sources into its data folder.

#include "program/ProcessRun.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "resource/TestFolder.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using programtest::ProcessResult;
using programtest::RunProcess;

namespace {

class SampleBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mSource.Ok());
        ASSERT_TRUE(mOutput.Ok());
        ASSERT_TRUE(mLogs.Ok());
        // As the engine starts: a stored set finds its value types by their name hashes.
        MetaRegistration::RegisterAllTypes();
    }
    void TearDown() override { MetaRegistration::FreeAllTypes(); }

    ProcessResult Build() { return RunProcess(SAMPLE_BUILD_PATH, {mSource.Path(), mOutput.Path()}, mLogs.Path()); }

    static std::unique_ptr<PropertySet> Load(const std::string& path) {
        return std::unique_ptr<PropertySet>(PropertySet::LoadFromFile(String(path)));
    }

    TestFolder mSource;
    TestFolder mOutput;
    TestFolder mLogs;
};

template <class T>
T KeyOf(PropertySet& set, const char* key) {
    T value{};
    EXPECT_TRUE(set.GetKeyValue<T>(Symbol(key), value, PropertySet::eOwnKeysOnly)) << key;
    return value;
}

} // namespace

TEST_F(SampleBuildTest, TheSampleProjectFileHoldsTheKeysOfItsSource) {
    std::unique_ptr<PropertySet> project = Load(std::string(SAMPLE_DATA_DIR) + "/project.prop");
    ASSERT_TRUE(project);
    EXPECT_EQ(KeyOf<String>(*project, "Project Name"), "Lantern Hill");
    EXPECT_EQ(KeyOf<String>(*project, "Game Language"), "english");
    EXPECT_TRUE(KeyOf<bool>(*project, "Enable Subtitles"));
    const Vector2 size = KeyOf<Vector2>(*project, "Window Size");
    EXPECT_EQ(size.x, 800.0f);
    EXPECT_EQ(size.y, 450.0f);
    EXPECT_FLOAT_EQ(KeyOf<float>(*project, "Volume Music"), 0.8f);
    EXPECT_FLOAT_EQ(KeyOf<float>(*project, "Timed Text Seconds Per Letter"), 0.075f);
    const Color background = KeyOf<Color>(*project, "Background Color");
    EXPECT_FLOAT_EQ(background.b, 0.1f);
    EXPECT_FLOAT_EQ(background.a, 1.0f);
    EXPECT_TRUE(std::filesystem::exists(std::string(SAMPLE_DATA_DIR) + "/.built"));
}

TEST_F(SampleBuildTest, EveryTypeOfValueIsWrittenAsItsType) {
    std::filesystem::create_directories(mSource.Join("Properties"));
    mSource.Write("Properties/values.prop.json", R"({
        "text": "a \"quoted\" line",
        "yes": true, "no": false, "whole": -7, "fraction": 2.5,
        "float": {"float": 3}, "int": {"int": 2147483647}, "bool": {"bool": false},
        "String": {"String": "s"}, "Symbol": {"Symbol": "Walk"},
        "Vector2": {"Vector2": [1, 2]}, "Vector3": {"Vector3": [1, 2.5, -3]}, "Color": {"Color": [0, 0.5, 1, 0.25]},
        "set": {"PropertySet": {"inner": 4, "deeper": {"PropertySet": {"x": "y"}}}}
    })");
    mSource.Write("README.md", "not game data");
    const ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_FALSE(mOutput.Has("README.md"));
    EXPECT_FALSE(mOutput.Has("Properties/values.prop.new"));
    std::unique_ptr<PropertySet> set = Load(mOutput.Join("Properties/values.prop"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetNumKeys(false), 14);
    EXPECT_EQ(KeyOf<String>(*set, "text"), "a \"quoted\" line");
    EXPECT_TRUE(KeyOf<bool>(*set, "yes"));
    EXPECT_FALSE(KeyOf<bool>(*set, "no"));
    EXPECT_EQ(KeyOf<int32_t>(*set, "whole"), -7);
    EXPECT_EQ(KeyOf<float>(*set, "fraction"), 2.5f);
    EXPECT_EQ(KeyOf<float>(*set, "float"), 3.0f);
    EXPECT_EQ(KeyOf<int32_t>(*set, "int"), 2147483647);
    EXPECT_EQ(KeyOf<String>(*set, "String"), "s");
    EXPECT_EQ(KeyOf<Symbol>(*set, "Symbol"), Symbol("walk"));
    EXPECT_EQ(KeyOf<Vector3>(*set, "Vector3").z, -3.0f);
    EXPECT_EQ(KeyOf<Color>(*set, "Color").a, 0.25f);
    PropertySet* inner = set->GetEmbeddedPropertySet(Symbol("set"), false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*inner, "inner"), 4);
    PropertySet* deeper = inner->GetEmbeddedPropertySet(Symbol("deeper"), false);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(KeyOf<String>(*deeper, "x"), "y");
}

TEST_F(SampleBuildTest, ABadSourceIsRefusedAndLeavesTheOldOutput) {
    std::string deep = "{\"v\": 1}";
    for (int i = 0; i < 70; ++i) deep = "{\"k\": {\"PropertySet\": " + deep + "}}";
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({ "a": )", "not JSON"},
        {"", "not JSON"},
        {"[1, 2]", "the top level must be an object of keys"},
        {R"({"a": {"Vector2": [1]}})", "key \"a\": an array of 2 numbers was expected"},
        {R"({"a": {"Vector2": [1, "2"]}})", "key \"a\": a number was expected"},
        {R"({"a": {"Quaternion": [0, 0, 0, 1]}})", "unknown type \"Quaternion\""},
        {R"({"a": 3000000000})", "\"3000000000\" does not fit an int"},
        {R"({"a": {"int": 1.5}})", "a whole number was expected"},
        {R"({"a": {"float": 1e39}})", "\"1e39\" is not a float"},
        {R"({"a": {"int": 1, "float": 2}})", "a typed value is an object with one member naming its type"},
        {R"({"a": 1, "A": 2})", "key \"A\" given twice"},
        {R"({"a": null})", "null and arrays are not values of a key"},
        {R"({"a": [1, 2]})", "null and arrays are not values of a key"},
        {R"({"": 1})", "a key has no name"},
        {R"({"a": {"bool": 1}})", "true or false was expected"},
        {deep, "sets nested deeper than 64"},
    };
    for (const Case& c : cases) {
        mSource.Write("project.prop.json", c.source);
        mOutput.Write("project.prop", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("project.prop.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("project.prop"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("project.prop.new")) << c.error;
    }
}

TEST_F(SampleBuildTest, BadArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{}, "Usage: SampleBuild SOURCE_FOLDER OUTPUT_FOLDER"},
        {{"only-one"}, "Usage: SampleBuild SOURCE_FOLDER OUTPUT_FOLDER"},
        {{"/no/such/folder", "out"}, "\"/no/such/folder\" is not a folder"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunProcess(SAMPLE_BUILD_PATH, c.arguments, mLogs.Path());
        EXPECT_EQ(result.mExitCode, 2);
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
    }
}
