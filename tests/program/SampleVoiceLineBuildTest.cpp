/*
 * Checks the voice lines of the sample from two sides: one case loads a mouth animation and a
 * phoneme table that already lie in the sample data folder, the other runs the build program on
 * small JSON sources in temporary folders. Both load built files through ReadBuilt, which relies
 * on the types and the handle table that the fixture sets up, and then judge the keys that
 * PhonemeKeys takes out of the animation. The build runs as a process of its own, so the second
 * case sees it through its exit code, its error output and the files it leaves.
 */
#include "program/ProcessRun.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "resource/TestFolder.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using programtest::ProcessResult;
using programtest::RunProcess;

namespace {

class SampleVoiceLineBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mSource.Ok());
        ASSERT_TRUE(mOutput.Ok());
        ASSERT_TRUE(mLogs.Ok());
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        // The empty record is created once the table stands. TearDown undoes the four steps from
        // the type registration onwards in exactly the opposite order.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so it can follow a set-up that
    // got only partway.
    void TearDown() override {
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
    }

    // A built file read as a resource load reads it; false when it does not read whole.
    static bool ReadBuilt(const std::string& path, void* object, MetaClassDescription* type) {
        std::ifstream in(path, std::ios::binary);
        const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that is missing or cannot be opened also yields no bytes, so it ends here and not
        // in the stream's own checks.
        if (bytes.empty()) return false;
        MetaStream stream;
        if (!stream.Open(testsupport::MemoryStreamOf(bytes, "built.bin"), eMetaStream_Read, nullptr)) return false;
        // Fills the caller's object in place; after a failure it may hold some members already
        // read, so use it only when the answer is true.
        const int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
        stream.Close();
        return result == eMetaOp_Succeed;
    }

    // The phoneme keys of the animation's "Phoneme" track, with their times; fails the test when it has none.
    static std::vector<std::pair<float, PhonemeKey>> PhonemeKeys(Animation& animation) {
        std::vector<std::pair<float, PhonemeKey>> keys;
        // GoogleTest's ASSERT macros need a function returning void, so a missing track is
        // reported with EXPECT and left by an explicit return of the empty list.
        AnimationValueInterfaceBase* track = animation.FindAnimatedValue(Symbol("Phoneme"), TypeDescriptionOf<PhonemeKey>());
        EXPECT_NE(track, nullptr) << "a \"Phoneme\" track";
        if (!track) return keys;
        EXPECT_EQ(track->GetValueKind(), AnimationManager::kValueKindProperty) << "the speaker's property";
        // With null arrays the call only serves to give the count; the second call fills arrays of
        // that size.
        const int32_t count = track->GetKeys(nullptr, nullptr, nullptr);
        // A negative count becomes zero here, since converting it straight to size_t would ask for
        // an enormous vector.
        std::vector<float> times(size_t(count > 0 ? count : 0));
        std::vector<PhonemeKey> values(times.size());
        track->GetKeys(times.data(), nullptr, values.data());
        for (size_t i = 0; i < times.size(); ++i) keys.emplace_back(times[i], values[i]);
        return keys;
    }

    TestFolder mSource;
    TestFolder mOutput;
    TestFolder mLogs;
};

const std::set<Symbol>& MouthShapes() {
    // Built on the first call, when a test asks for it, and shared by later calls, so no Symbol is
    // made during static initialization.
    static const std::set<Symbol> shapes = [] {
        std::set<Symbol> s;
        for (const char* name : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"})
            s.insert(Symbol(name));
        return s;
    }();
    return shapes;
}

} // namespace

// The greeting's mouth: keys of the twelve shapes, in time order over the spoken line, each ending before the
// next begins; the bearer's table gives every shape a mouth-shape animation.
TEST_F(SampleVoiceLineBuildTest, TheGreetingsMouthFollowsItsPhonemesThroughTheBearersTable) {
    Animation greeting;
    ASSERT_TRUE(ReadBuilt(std::string(SAMPLE_DATA_DIR) + "/greeting.anm", &greeting, TypeDescriptionOf<Animation>()));
    EXPECT_GT(greeting.mLength, 1.0f) << "as long as the spoken greeting";
    const auto keys = PhonemeKeys(greeting);
    EXPECT_GE(keys.size(), 20u) << "one key per sound the mouth shows";
    std::set<Symbol> used;
    // Starts below zero so that a first key at time 0 passes the strict comparison, which also
    // rejects two keys at the same time.
    float previous = -1.0f;
    for (const auto& [time, key] : keys) {
        EXPECT_TRUE(MouthShapes().count(key.mPhoneme)) << key.mPhoneme.AsString().c_str();
        EXPECT_GT(time, previous);
        EXPECT_LT(time, greeting.mLength);
        // A key lasts for its fade in, hold and fade out together. The small allowance covers
        // float rounding in the sum when the last key ends right at the animation's end.
        EXPECT_LE(time + key.mFadeInTime + key.mHoldTime + key.mFadeOutTime, greeting.mLength + 1e-4f);
        used.insert(key.mPhoneme);
        previous = time;
    }
    EXPECT_GE(used.size(), 6u) << "the line moves through many shapes";

    PhonemeTable table;
    ASSERT_TRUE(ReadBuilt(std::string(SAMPLE_DATA_DIR) + "/bearer_mouth.ptable", &table, TypeDescriptionOf<PhonemeTable>()));
    EXPECT_EQ(table.mAnimations.size(), 12u);
    for (const Symbol& shape : MouthShapes()) {
        EXPECT_FALSE(table.GetAnimationName(shape).IsEmpty()) << shape.AsString().c_str();
    }
    EXPECT_EQ(table.GetAnimationName(Symbol("AA")), Symbol("bearer_mouth_open.anm"));
}

TEST_F(SampleVoiceLineBuildTest, WithoutTheSpeakerTheMouthOpensAndClosesAndBadSourcesAreRefused) {
    mSource.Write("line.lipsync.json", R"({"text": "Hello there", "voice": "en"})");
    // The PATH entry names a folder that does not exist, so the build cannot find espeak-ng there
    // and has to take its fallback, which warns but still exits with 0.
    const ProcessResult plain = RunProcess(SAMPLE_BUILD_PATH, {mSource.Path(), mOutput.Path()}, mLogs.Path(),
                                           {{"PATH", "/nonexistent"}});
    EXPECT_EQ(plain.mExitCode, 0) << plain.mErr;
    EXPECT_NE(plain.mErr.find("warning: espeak-ng did not speak"), std::string::npos) << plain.mErr;
    Animation line;
    ASSERT_TRUE(ReadBuilt(mOutput.Join("line.anm"), &line, TypeDescriptionOf<Animation>()));
    EXPECT_FLOAT_EQ(line.mLength, 1.5f);
    const auto keys = PhonemeKeys(line);
    ASSERT_EQ(keys.size(), 10u);
    // Even keys open the mouth and odd ones close it, 0.15 seconds apart: key 0 is AA at 0, key 1
    // is MM at 0.15, key 9 is MM at 1.35. Ten such steps make the length of 1.5 checked above.
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].second.mPhoneme, Symbol(i % 2 ? "MM" : "AA")) << i;
        EXPECT_NEAR(keys[i].first, 0.15f * float(i), 1e-5f) << i;
    }

    // Each row breaks one thing: empty text, no text, a voice that starts like an option, a voice
    // with a semicolon and a space, cut-off JSON, a number for an animation name, a list for the
    // shapes, and a word for the contribution.
    const struct {
        const char* file;
        const char* source;
        const char* output;
    } bad[] = {
        {"line.lipsync.json", R"({"text": ""})", "line.anm"},
        {"line.lipsync.json", R"({"voice": "en"})", "line.anm"},
        {"line.lipsync.json", R"({"text": "Hi", "voice": "-x"})", "line.anm"},
        {"line.lipsync.json", R"({"text": "Hi", "voice": "en; rm"})", "line.anm"},
        {"line.lipsync.json", "{", "line.anm"},
        {"mouth.ptable.json", R"({"shapes": {"AA": 3}})", "mouth.ptable"},
        {"mouth.ptable.json", R"({"shapes": ["AA"]})", "mouth.ptable"},
        {"mouth.ptable.json", R"({"shapes": {"AA": "a.anm"}, "contribution": "x"})", "mouth.ptable"},
    };
    for (const auto& b : bad) {
        mSource.Write(b.file, b.source);
        // Puts a known output in place first, so that finding it unchanged shows the refused build
        // neither replaced nor emptied it; the check for a ".new" file shows no half-made output
        // stays beside it.
        mOutput.Write(b.output, "the old file");
        const ProcessResult result = RunProcess(SAMPLE_BUILD_PATH, {mSource.Path(), mOutput.Path()}, mLogs.Path());
        EXPECT_EQ(result.mExitCode, 1) << b.source;
        EXPECT_EQ(mOutput.Read(b.output), "the old file") << b.source;
        EXPECT_FALSE(mOutput.Has(std::string(b.output) + ".new")) << b.source;
        // The rows share one source folder, so a bad line source left behind would make the later
        // mouth table rows fail for the wrong reason.
        std::filesystem::remove(mSource.Join(b.file));
    }
}
