// The project tool that turns the sample game's readable sources into its data folder.

#include "program/ProcessRun.h"
#include "program/SampleBuildHere.h"

#include "Host/audio/AudioBank.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/props/NamedValueSets.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/LightType.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundContainers.h"
#include "GameEngine/sound/SoundEventName.h"
#include "Host/gfx/GfxPng.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/audio/AudioSystem.h"
#include "Host/window/HeadlessWindow.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "support/StreamBytes.h"
#include "resource/TestFolder.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/stream/Blowfish.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using programtest::ProcessResult;
using programtest::RunProcess;
using programtest::RunSampleBuildHere;

namespace {

// Runs the sample game's build tool on small sources and reads the results back through the
// engine's own loaders. A case writes readable sources into mSource, calls Build, then loads the
// written file from mOutput or looks for a reason in the result's error text; other cases load
// SAMPLE_DATA_DIR, which was built before the test started. SetUp registers the engine's types,
// which both the in-process build and the loaders depend on. Files whose objects hold named
// handles also need a handle table, which such a case creates itself and destroys only after those
// objects are gone. Refusal cases put a known file in the output first, so that a refused source
// can be seen to leave it alone.
class SampleBuildTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the case body, so no case runs against a folder that
    // could not be made.
    void SetUp() override {
        ASSERT_TRUE(mSource.Ok());
        ASSERT_TRUE(mOutput.Ok());
        ASSERT_TRUE(mLogs.Ok());
        // As the engine starts: a stored set finds its value types by their name hashes.
        InstallProgramTypeRegistration();
        // The order matters to the teardown, which runs the same two pairs backwards: registration
        // hooks go in first and out last, types are registered second and freed first.
        // RunSampleBuildHere registers no types of its own, so Build works only between these two
        // points.
        MetaRegistration::RegisterAllTypes();
    }
    // Runs after the case body has returned, so sets, scenes and meshes held in a case's local
    // variables are already destroyed when their type descriptions are freed. An object kept in a
    // fixture member would outlive its types unless a derived TearDown let it go before calling
    // this one.
    void TearDown() override {
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
    }

    // Builds mSource into mOutput inside this process and returns the exit code with both captured
    // streams. The call sets the shared script cipher's key and releases it again on the way out,
    // so a case that wants to decipher something afterwards has to set the key itself.
    ProcessResult Build() { return RunSampleBuildHere({mSource.Path(), mOutput.Path()}); }

    // Wraps the raw pointer from the engine's loader at once, so the caller owns the set and it is
    // deleted on an early return from a failed assertion. Callers assert on the result before they
    // use it, since a file that cannot be loaded comes back as null.
    static std::unique_ptr<PropertySet> Load(const std::string& path) {
        return std::unique_ptr<PropertySet>(PropertySet::LoadFromFile(String(path)));
    }

    // gtest makes a new fixture object for each case, so these folders start out fresh and a file
    // left by one case cannot satisfy another. Within one case they persist: a second Build sees
    // the sources written before it, and a loop over bad sources has to overwrite or neutralise
    // the previous one.
    TestFolder mSource;
    TestFolder mOutput;
    // Handed to RunProcess by the cases that start a real program. It is separate from mSource, so
    // nothing that a run leaves there can be picked up as a source by a later build, and separate
    // from mOutput, which some cases search for leftovers.
    TestFolder mLogs;
};

// Walk boxes read from a file as a resource load reads them; null when they do not load.
std::unique_ptr<WalkBoxes> LoadWalkBoxes(const std::string& path) {
    // Opening in binary keeps the bytes as they are stored. A path that cannot be opened is not
    // checked here: the iterators then yield no bytes, and the emptiness test below covers it.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One test answers for a missing file and for an empty one, so both reach the caller as null
    // rather than as a default-constructed floor with no triangles.
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    // The bytes are read from memory under a fixed name, whatever the path was, so the name seen
    // by the stream says nothing about which file a case asked for.
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "floor.wbox"), eMetaStream_Read, nullptr)) return nullptr;
    auto boxes = std::make_unique<WalkBoxes>();
    // The result is kept in a variable instead of being returned directly, so that the stream is
    // closed on the failing path as well as on the good one.
    const int32_t result =
        MetaPerformOperation(boxes.get(), TypeDescriptionOf<WalkBoxes>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    // The move is required: without it the conditional expression would try to copy a unique_ptr.
    // On failure the half-read object is destroyed here, so a caller sees either a complete floor
    // or null.
    return result == eMetaOp_Succeed ? std::move(boxes) : nullptr;
}

// Reads one key that must exist in the set itself and returns a copy. The check is an EXPECT, so a
// missing key is reported by name and the case carries on with a default value; the comparison
// that follows then usually reports a second failure for the same cause. The first message is the
// one to read.
template <class T>
T KeyOf(PropertySet& set, const char* key) {
    // Value initialisation makes a number 0, a bool false and a pointer null, so the caller's next
    // comparison is well defined even when the key was not found.
    T value{};
    EXPECT_TRUE(set.GetKeyValue<T>(Symbol(key), value, PropertySet::eOwnKeysOnly)) << key;
    return value;
}

// Voice data read from a file as a resource load reads it; null when it does not load.
std::unique_ptr<VoiceData> LoadVoice(const std::string& path) {
    // Follows the same road as the walk boxes: the whole file into memory, a stream over it, then
    // the streaming operation that belongs to the type. The voice keeps its encoded packets;
    // nothing is decoded until DecodedLevel asks for it.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A voice that was never written gives no bytes and so null, which the callers' ASSERT_TRUE
    // turns into a readable failure before anything is dereferenced.
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "voice.vox"), eMetaStream_Read, nullptr)) return nullptr;
    auto voice = std::make_unique<VoiceData>();
    const int32_t result =
        MetaPerformOperation(voice.get(), TypeDescriptionOf<VoiceData>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(voice) : nullptr;
}

// Decodes a voice whole and checks that its samples cover its stored length; answers their RMS.
double DecodedLevel(VoiceData& voice) {
    // The buffer is sized for 320 samples in each packet, which at 16000 samples a second is 20
    // milliseconds. For the 1.5 second tone that means 75 packets and 24000 samples.
    std::vector<int16_t> samples(size_t(voice.GetPacketCount()) * 320);
    // The second argument is a size in bytes, hence the factor of 2 for 16-bit samples: 24000
    // samples are passed as 48000.
    EXPECT_TRUE(voice.DecodeAll(samples.data(), uint32_t(samples.size() * 2)));
    EXPECT_EQ(voice.mPacketSamples, 320) << "wideband";
    EXPECT_EQ(voice.mSampleRate, 16000);
    const double stored = double(voice.mLength) * 16000.0;
    // The two checks together say that the packet count is the smallest one covering the stored
    // length. With 1.5 seconds, 24000 samples reach the stored 24000, and one packet fewer, 23680,
    // falls short. With 1.51 seconds, 24160 samples are needed, so 76 packets (24320) are right
    // and 75 (24000) are too few.
    EXPECT_GE(double(samples.size()), stored);
    EXPECT_LT(double(samples.size()) - 320.0, stored);
    double sum = 0.0;
    // The sum is held in double because the squares add up fast: a single full-scale sample
    // squared is about 1.07 thousand million, so an int would overflow after two of them.
    for (int16_t s : samples) sum += double(s) * s;
    // With no samples the level is 0 instead of a division by zero, and a level of 0 then fails
    // the callers' check against 100.
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

// Checks voices that the sample's own build wrote, in two languages, so no Build call is needed.
// DecodedLevel carries the checks of rate, packet size and length; the case adds that each is
// longer than a second and is not silent. The level of 100 is low against a 16-bit full scale of
// 32767, so it tells sound from silence and does not judge loudness.
TEST_F(SampleBuildTest, TheSampleGreetingsDecodeToTheirLength) {
    for (const char* file : {"/greeting.vox", "/german/greeting.vox"}) {
        std::unique_ptr<VoiceData> greeting = LoadVoice(std::string(SAMPLE_DATA_DIR) + file);
        ASSERT_TRUE(greeting) << file;
        EXPECT_GT(greeting->mLength, 1.0f) << file;
        EXPECT_GT(DecodedLevel(*greeting), 100.0) << file << ": speech, not silence";
    }
}

// Covers a machine that lacks the speech program, and voice sources that must not be accepted. The
// first half counts as success with a warning, the second as failure.
TEST_F(SampleBuildTest, VoicesWithoutTheSpeakerAreAToneAndBadVoiceSourcesAreRefused) {
    // This build runs as a program of its own because it needs a changed environment: with PATH
    // pointing to a folder that does not exist, espeak-ng cannot be found by name. An in-process
    // Build would use the test's own PATH and might really speak.
    mSource.Write("line.voice.json", R"({"text": "Hello there", "voice": "en"})");
    const ProcessResult toned = RunProcess(SAMPLE_BUILD_PATH, {mSource.Path(), mOutput.Path()}, mLogs.Path(),
                                           {{"PATH", "/nonexistent"}});
    // A missing speaker does not fail the build. The warning goes to the error stream while the
    // exit code stays 0, so a script that looks only at the exit code will not notice that it got
    // tones.
    EXPECT_EQ(toned.mExitCode, 0) << toned.mErr;
    EXPECT_NE(toned.mErr.find("warning: espeak-ng did not speak"), std::string::npos) << toned.mErr;
    std::unique_ptr<VoiceData> tone = LoadVoice(mOutput.Join("line.vox"));
    ASSERT_TRUE(tone);
    EXPECT_FLOAT_EQ(tone->mLength, 1.5f);
    EXPECT_GT(DecodedLevel(*tone), 100.0);

    // In order: a text that is empty, no text at all, a voice name starting with a dash, a voice
    // name with a semicolon and a space, an array at the top level, and broken JSON. The two voice
    // names matter because a voice is something the speaker is told to use, so only plain names
    // may pass.
    for (const char* source : {R"({"text": ""})", R"({"voice": "en"})", R"({"text": "Hi", "voice": "-x"})",
                               R"({"text": "Hi", "voice": "en; rm"})", "[1]", "{"}) {
        mSource.Write("line.voice.json", source);
        // The planted file makes the refusal visible in the output folder. If the tool opened or
        // truncated the output before it had checked the source, the comparison below would find
        // something other than this text. It is written again in each round so that every source
        // meets the same starting state.
        mOutput.Write("line.vox", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << source;
        EXPECT_EQ(mOutput.Read("line.vox"), "the old file") << source;
        // A refused source must also leave no half-finished neighbour with the \".new\" suffix,
        // which would otherwise pile up in the data folder.
        EXPECT_FALSE(mOutput.Has("line.vox.new")) << source;
    }
}

// Compares values in the built project file with what the sample's source is meant to say, one or
// more for each of several value types. Numbers such as 0.8 and 0.075 have no exact binary form,
// so they are compared with EXPECT_FLOAT_EQ, which allows a few units in the last place; 800 and
// 450 are exact and are compared directly.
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
    EXPECT_FLOAT_EQ(background.b, 0.5f);
    EXPECT_FLOAT_EQ(background.a, 1.0f);
    // The \".built\" file is looked for beside the data itself, so its presence shows that the
    // build of the sample folder got as far as leaving that mark.
    EXPECT_TRUE(std::filesystem::exists(std::string(SAMPLE_DATA_DIR) + "/.built"));
}

// Described enums are written from their value names and resource groups from their weights, each as its
// own type; a name that is no value of its enum is refused, naming the file, and the old output stays.
TEST_F(SampleBuildTest, EnumsAndResourceGroupsAreWrittenAsTheirTypes) {
    std::unique_ptr<PropertySet> lantern = Load(std::string(SAMPLE_DATA_DIR) + "/lantern.prop");
    ASSERT_TRUE(lantern);
    // Type descriptions are compared by address. The check would fail if the key had been stored
    // as a plain int holding the right number, which reading the value alone might not reveal.
    EXPECT_EQ(lantern->GetKeyType(Symbol("Blending")), TypeDescriptionOf<EnumeTangentModes>());
    EXPECT_EQ(KeyOf<EnumeTangentModes>(*lantern, "Blending").mVal, eTangentSmooth);
    EXPECT_EQ(KeyOf<EnumRenderMaskWrite>(*lantern, "Render Mask").mVal, EnumRenderMaskWrite::eRenderMaskWrite_Set);
    ResourceGroups groups = KeyOf<ResourceGroups>(*lantern, "Resource Groups");
    ASSERT_EQ(groups.mGroups.size(), 1u);
    // The size is asserted first because indexing a map can add an entry; a missing group would
    // then look like a weight of 0 instead of a missing group.
    EXPECT_EQ(groups.mGroups[String("AG_Head")], 0.5f);

    // Covers enums that the sample's own files may not use, along with an empty group object. The
    // empty object is legal and has to come back as a set of groups with no entries, not as a
    // missing key.
    mSource.Write("project.prop.json", R"({"mask": {"EnumRenderMaskTest": "eRenderMaskTest_Clear"},
        "shape": {"EnumEmitterSpawnShape": "eEmitterSpawn_Sphere"}, "none": {"ResourceGroups": {}}})");
    ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    std::unique_ptr<PropertySet> built = Load(mOutput.Join("project.prop"));
    ASSERT_TRUE(built);
    // The source gave names, and the file has to hold numbers: \"eRenderMaskTest_Clear\" comes
    // back as 3 and \"eEmitterSpawn_Sphere\" as 2. Reordering either enum would break files that
    // were built earlier, and this check would show it.
    EXPECT_EQ(KeyOf<EnumRenderMaskTest>(*built, "mask").mVal, 3);
    EXPECT_EQ(KeyOf<EnumEmitterSpawnShape>(*built, "shape").mVal, 2);
    EXPECT_TRUE(KeyOf<ResourceGroups>(*built, "none").mGroups.empty());

    // Pairs each source with a piece of its message. Value names and type names are both matched
    // with their case, so \"erendermaskwrite_set\" and \"enumetangentmodes\" are refused though
    // they differ from the real names only in capitals. A number is no substitute for a value name
    // either.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"a": {"EnumRenderMaskWrite": "erendermaskwrite_set"}})",
         "key \"a\": \"erendermaskwrite_set\" is not a value of EnumRenderMaskWrite"},
        {R"({"a": {"EnumeTangentModes": 3}})", "key \"a\": the name of a value of EnumeTangentModes was expected"},
        {R"({"a": {"enumetangentmodes": "eTangentKnot"}})", "unknown type \"enumetangentmodes\""},
        {R"({"a": {"ResourceGroups": {"AG_Head": "half"}}})", "group \"AG_Head\": a number was expected"},
        {R"({"a": {"ResourceGroups": [0.5]}})", "key \"a\": an object of group weights was expected"},
    };
    for (const auto& c : cases) {
        mSource.Write("project.prop.json", c.source);
        mOutput.Write("project.prop", "the old file");
        result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        // The message has to begin its complaint with the full path of the source followed by a
        // colon and a space, so that a person building many files can tell which one to open.
        EXPECT_NE(result.mErr.find(mSource.Join("project.prop.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("project.prop"), "the old file") << c.error;
    }
}

// Handles, light kinds, name sets and the two kinds of map are each written from a wrapper object
// that names the type. A good source covers them together, then single-fault sources check that
// each kind of value has its own complaint.
TEST_F(SampleBuildTest, LightAndMeshKeysAreWrittenAsTheirTypes) {
    mSource.Write("project.prop.json", R"({"mesh": {"Handle<D3DMesh>": "hill.d3dmesh"},
        "kind": {"LightType": "point light"}, "groups": {"Set<Symbol>": ["default", "Lantern"]},
        "lighting": {"Map<Symbol,Symbol>": {"grass": "Lantern"}}, "overrides": {"Map<String,String>": {"a": ""}}})");
    ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    std::unique_ptr<PropertySet> built = Load(mOutput.Join("project.prop"));
    ASSERT_TRUE(built);
    // Only the key's type is compared here, not the resource it names: \"hill.d3dmesh\" does not
    // exist in this case's folders, and the build accepts the name all the same.
    EXPECT_EQ(built->GetKeyType(Symbol("mesh")), TypeDescriptionOf<Handle<D3DMesh>>());
    EXPECT_EQ(KeyOf<LightType>(*built, "kind").mLightType, LightType::ePoint);
    EXPECT_EQ(KeyOf<Set<Symbol>>(*built, "groups").size(), 2u);
    using SymbolMap = Map<Symbol, Symbol>;
    using TextMap = Map<String, String>;
    // KeyOf returns a temporary copy, so indexing it cannot change the stored set. If \"grass\"
    // were missing, the index would give an empty name, which differs from \"Lantern\" and fails
    // the comparison.
    EXPECT_EQ(KeyOf<SymbolMap>(*built, "lighting")[Symbol("grass")], Symbol("Lantern"));
    EXPECT_EQ(KeyOf<TextMap>(*built, "overrides").size(), 1u);

    // The faults are mostly of shape: an array where an object is needed, a number among names, a
    // number where a text is needed. \"Handle<Nothing>\" differs, as its shape is right but the
    // type inside the brackets is not known.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"a": {"LightType": "Directional shadows"}})", "the name of a kind of light"},
        {R"({"a": {"Set<Symbol>": ["x", 1]}})", "an array of names was expected"},
        {R"({"a": {"Map<Symbol,Symbol>": ["x"]}})", "an object of names was expected"},
        {R"({"a": {"Map<String,String>": {"x": 1}}})", "an object of texts was expected"},
        {R"({"a": {"Handle<Nothing>": "x.nothing"}})", "unknown type \"Handle<Nothing>\""},
        {R"({"a": {"Handle<D3DMesh>": 3}})", "the name of a D3DMesh resource was expected"},
    };
    for (const auto& c : cases) {
        mSource.Write("project.prop.json", c.source);
        // The good build above left a valid project.prop here, so it is replaced by the marker
        // text before each refusal. Otherwise an untouched file and a freshly written one would be
        // harder to tell apart.
        mOutput.Write("project.prop", "the old file");
        result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("project.prop.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("project.prop"), "the old file") << c.error;
    }
}

// A scene key of another type than its hook takes is passed over when the scene agent is made: every scene
// key the sample's scene module writes has the type the scene reads.
TEST_F(SampleBuildTest, TheSceneModuleWritesEachSceneKeyWithTheTypeTheSceneReads) {
    // Loads the scene module from the sample's data and checks it against the table the scene
    // itself reads its keys by, so a key added to the module with a wrong type is caught here
    // instead of being silently ignored in the game.
    std::unique_ptr<PropertySet> module = Load(std::string(SAMPLE_DATA_DIR) + "/module_scene.prop");
    ASSERT_TRUE(module);
    Set<Symbol> keys;
    module->GetKeys(keys, false);
    // Guards the loop below. With an empty or nearly empty key list the loop would pass without
    // checking anything.
    EXPECT_GT(keys.size(), 10u);
    for (const Symbol& key : keys) {
        // A key is only a hash by now, so an unknown one is reported by its decimal number; there
        // may be no text to show for it.
        const ScenePropertyKey* row = ScenePropertyKeys::Find(key);
        ASSERT_NE(row, nullptr) << key.ToDecimalText() << " is no scene key";
        // The table row holds a function that returns the type description rather than the
        // description itself, hence the call. The two addresses must be equal, the same test the
        // type check of a set's key uses elsewhere.
        EXPECT_EQ(module->GetKeyType(key), row->mType()) << row->mKey;
    }
    for (const char* file : {"module_walk_animator.prop", "module_sound_listener_interface.prop"})
        EXPECT_TRUE(Load(std::string(SAMPLE_DATA_DIR) + "/" + file)) << file;
}

// Builds one set with a key for each way of writing a value and reads the keys back with their
// exact types. It also covers a source in a subfolder and a file that is no source at all.
TEST_F(SampleBuildTest, EveryTypeOfValueIsWrittenAsItsType) {
    // The source lies one folder deep, and the result is looked for under the same relative path,
    // so the output tree mirrors the source tree. The folder has to exist in the source before the
    // file is written into it; in the output nobody makes it but the build.
    std::filesystem::create_directories(mSource.Join("Properties"));
    // Bare values choose their type by how they are written: a text is a String, true and false
    // are bools, -7 is an int and 2.5 a float. The wrapper object overrides that choice, which is
    // why {\"float\": 3} comes back as 3.0 and not as an int. 2147483647 is the largest value an
    // int32_t can hold, so it must still pass.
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
    // A file with an extension the tool does not build is passed over without an error: the exit
    // code above is 0 and no copy appears in the output.
    EXPECT_FALSE(mOutput.Has("README.md"));
    EXPECT_FALSE(mOutput.Has("Properties/values.prop.new"));
    std::unique_ptr<PropertySet> set = Load(mOutput.Join("Properties/values.prop"));
    ASSERT_TRUE(set);
    // Fourteen are the top-level keys: five bare values, float, int, bool, String, Symbol, the two
    // vectors, the colour and the nested set. The keys inside the nested set are not counted, so a
    // build that flattened it would give a different number.
    EXPECT_EQ(set->GetNumKeys(false), 14);
    EXPECT_EQ(KeyOf<String>(*set, "text"), "a \"quoted\" line");
    EXPECT_TRUE(KeyOf<bool>(*set, "yes"));
    EXPECT_FALSE(KeyOf<bool>(*set, "no"));
    EXPECT_EQ(KeyOf<int32_t>(*set, "whole"), -7);
    EXPECT_EQ(KeyOf<float>(*set, "fraction"), 2.5f);
    EXPECT_EQ(KeyOf<float>(*set, "float"), 3.0f);
    EXPECT_EQ(KeyOf<int32_t>(*set, "int"), 2147483647);
    EXPECT_EQ(KeyOf<String>(*set, "String"), "s");
    // The source says \"Walk\" and the check says \"walk\": a Symbol is a hash that ignores case,
    // so both are the same name.
    EXPECT_EQ(KeyOf<Symbol>(*set, "Symbol"), Symbol("walk"));
    EXPECT_EQ(KeyOf<Vector3>(*set, "Vector3").z, -3.0f);
    EXPECT_EQ(KeyOf<Color>(*set, "Color").a, 0.25f);
    // The inner set belongs to the outer one, so it is held as a plain pointer and not deleted
    // here. It must not be used after set is gone; the same holds for the deeper set inside it.
    PropertySet* inner = set->GetEmbeddedPropertySet(Symbol("set"), false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(KeyOf<int32_t>(*inner, "inner"), 4);
    PropertySet* deeper = inner->GetEmbeddedPropertySet(Symbol("deeper"), false);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(KeyOf<String>(*deeper, "x"), "y");
}

// A long list of faults, each the only fault of its source, so that the message can be tied to it.
// The case also repeats one refusal through the real program, since the in-process runs never pass
// through that program's own start and exit.
TEST_F(SampleBuildTest, ABadSourceIsRefusedAndLeavesTheOldOutput) {
    std::string deep = "{\"v\": 1}";
    // The innermost set is one level and each of the 70 rounds wraps one more around it, giving 71
    // levels against a limit of 64. Without such a limit a hostile depth of nesting would be
    // bounded only by the stack.
    for (int i = 0; i < 70; ++i) deep = "{\"k\": {\"PropertySet\": " + deep + "}}";
    // The source is a std::string and not a plain pointer because the deeply nested one is put
    // together at run time; the raw literals convert to it.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({ "a": )", "not JSON"},
        {"", "not JSON"},
        {"[1, 2]", "the top level must be an object of keys"},
        {R"({"a": {"Vector2": [1]}})", "key \"a\": an array of 2 numbers was expected"},
        {R"({"a": {"Vector2": [1, "2"]}})", "key \"a\": a number was expected"},
        {R"({"a": {"Matrix4": [1, 0, 0, 0]}})", "unknown type \"Matrix4\""},
        {R"({"a": {"Quaternion": [0, 1, 0]}})", "key \"a\": an array of 4 numbers was expected"},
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
    // The numeric cases sit just past a type's range: 3000000000 is above the int limit of
    // 2147483647, and 1e39 is above the largest float, about 3.4e38. \"a\" together with \"A\"
    // counts as the same key twice, because keys are looked up by a hash that ignores case;
    // writing both would lose one.
    for (const Case& c : cases) {
        mSource.Write("project.prop.json", c.source);
        mOutput.Write("project.prop", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        // The path and the reason are searched for separately, so the text between them, such as
        // the name of the key at fault, is free to change without breaking this check.
        EXPECT_NE(result.mErr.find(mSource.Join("project.prop.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("project.prop"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("project.prop.new")) << c.error;
    }

    // The same refusal from the tool's own program.
    mSource.Write("project.prop.json", "[1, 2]");
    // Planted again because the comparison after the program's run must not depend on what the
    // loop left behind.
    mOutput.Write("project.prop", "the old file");
    const ProcessResult program = RunProcess(SAMPLE_BUILD_PATH, {mSource.Path(), mOutput.Path()}, mLogs.Path());
    EXPECT_EQ(program.mExitCode, 1);
    EXPECT_NE(program.mErr.find(mSource.Join("project.prop.json") + ": the top level must be an object of keys"),
              std::string::npos)
        << program.mErr;
    EXPECT_EQ(mOutput.Read("project.prop"), "the old file");
}

// Wrong arguments give exit code 2, while a bad source gives 1, so a calling script can tell a
// wrong call from a wrong file. The program itself is started here, as the usage text belongs to
// its command line.
TEST_F(SampleBuildTest, BadArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{}, "Usage: SampleBuild SOURCE_FOLDER OUTPUT_FOLDER"},
        {{"only-one"}, "Usage: SampleBuild SOURCE_FOLDER OUTPUT_FOLDER"},
        {{"/no/such/folder", "out"}, "\"/no/such/folder\" is not a folder"},
    };
    // The loop needs nothing in mSource or mOutput: the first two calls have too few arguments,
    // and the third names a folder that does not exist, so the tool has to stop before it builds.
    for (const Case& c : cases) {
        const ProcessResult result = RunProcess(SAMPLE_BUILD_PATH, c.arguments, mLogs.Path());
        EXPECT_EQ(result.mExitCode, 2);
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
    }
}

// Uses the sample's built floor for what it is for, finding a way. The case would fail if the
// pillar's squares were filled in, and also if the triangles around it were not joined into one
// walkable surface.
TEST_F(SampleBuildTest, APathAcrossTheSampleFloorGoesAroundThePillar) {
    std::unique_ptr<WalkBoxes> floor = LoadWalkBoxes(std::string(SAMPLE_DATA_DIR) + "/floor.wbox");
    ASSERT_TRUE(floor);
    // The floor is a grid of 8 by 6 squares with 4 left out for the pillar, which leaves 44
    // squares of two triangles each, 88 in all.
    EXPECT_EQ(floor->mTris.GetSize(), 2 * (8 * 6 - 4));
    EXPECT_EQ(floor->FindTriangle(Vector3(4, 1, 3)), -1) << "the pillar stands where there is no floor";
    // From the left of the pillar to its right: the straight line runs through it.
    WalkPath path;
    // Start and goal lie at the same z, 6 units apart, with the pillar between them. A path that
    // bends must have at least two segments and be longer than the straight 6, which is what the
    // next checks ask for.
    ASSERT_TRUE(floor->FindPath(Vector3(1, 0, 3), Vector3(7, 0, 3), 0.0f, path, false));
    EXPECT_TRUE(path.ReachesDestination());
    EXPECT_GE(path.GetNumSegments(), 2);
    EXPECT_GT(path.GetLength(), 6.0f);
    // The segments form a linked list owned by the path, so the loop follows mpNext and the path
    // has to stay alive and unchanged while it runs.
    for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) {
        // Each segment is sampled at steps of a twentieth of its length. Because the float step is
        // added up again and again, the last sample may fall just short of the end, but that point
        // is the start of the next segment where there is one.
        for (float t = 0; t <= 1.0f; t += 0.05f) {
            const Vector3 p = segment->GetStart() + (segment->GetEnd() - segment->GetStart()) * t;
            // The pillar fills x from 3 to 5 and z from 2 to 4. The margin of 0.001 lets a path
            // touch its sides and corners, which the shortest way round does, while a point such
            // as (4, 3) inside it fails.
            EXPECT_FALSE(p.x > 3.001f && p.x < 4.999f && p.z > 2.001f && p.z < 3.999f)
                << "through the pillar at " << p.x << ", " << p.z;
        }
    }
}

// Checks each rule of a walk box source: the members it needs, the length of each array, whole
// numbers for vertex numbers, and vertex numbers that exist.
TEST_F(SampleBuildTest, ABadWalkBoxSourceIsRefusedAndLeavesTheOldOutput) {
    // Vertices, triangles and quads are counted from 0 in the messages. With three vertices the
    // numbers 0 to 2 are valid, so a triangle using 3 is reported as \"vertex 3 of 3\"; a negative
    // number is refused in the same way, since either would index outside the vertex array.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"verts": [[0, 0, 0]], )", "not JSON"},
        {R"([])", "the top level must be an object"},
        {R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]]})", "walk boxes need"},
        {R"({"quads": [[0, 1, 2, 3]]})", "walk boxes need"},
        {R"({"verts": [[0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 2]]})", "vertex 0: an array of 3 numbers"},
        {R"({"verts": [[0, 0, 0], [1, 0, "x"], [0, 0, 1]], "tris": [[0, 1, 2]]})", "vertex 1: a number was expected"},
        {R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 3]]})", "triangle 0 names vertex 3 of 3"},
        {R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1], [1, 0, 1]], "quads": [[1, 0, -1, 2]]})",
         "quad 0 names vertex -1 of 4"},
        {R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1]]})", "triangle 0: an array of 3 vertex numbers"},
        {R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 2.5]]})", "a whole number was expected"},
        {R"({"verts": [[0, 0, 1e39], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 2]]})", "is not a float"},
        {R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 2]], "extra": 1})", "unknown member \"extra\""},
    };
    for (const Case& c : cases) {
        mSource.Write("floor.wbox.json", c.source);
        // A floor is planted as plain text, which is not a loadable floor. That does not matter,
        // as the case compares only bytes and never loads it.
        mOutput.Write("floor.wbox", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("floor.wbox.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("floor.wbox"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("floor.wbox.new")) << c.error;
    }
}

// An animation read from a file as a resource load reads it; null when it does not load.
std::unique_ptr<Animation> LoadAnimation(const std::string& path) {
    // Reads the file in one go before the stream is opened, as the other loaders do. The tracks
    // hang off the animation as objects of their own, so everything a caller reaches through them
    // lives only as long as the returned animation.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    // When the stream cannot be opened there is nothing to close, so this return is the one
    // failure path that skips Close.
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "glide.anm"), eMetaStream_Read, nullptr)) return nullptr;
    auto animation = std::make_unique<Animation>();
    const int32_t result = MetaPerformOperation(animation.get(), TypeDescriptionOf<Animation>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(animation) : nullptr;
}

// One good animation with four tracks of different types is built and checked member by member,
// then a list of single faults is refused. The tracks come back in source order, which the checks
// below rely on when they index mValues by position.
TEST_F(SampleBuildTest, AnimationsAreWrittenByTheAnimationsWriterAndBadOnesRefused) {
    // A key is written as time, value and an optional tangent, given by name or by number. A
    // transform may be three numbers for a position alone, or a position with a four-number
    // rotation, and both forms are mixed within one track here. A pose key holds one transform for
    // each name in \"bones\".
    mSource.Write("glide.anm.json", R"({"length": 2, "values": [
        {"name": "Flame Height", "type": "float", "kind": 5, "keys": [[0, 0.5, "smooth"], [1, 0.75], [2, 0.5, 3]]},
        {"name": "absoluteNode", "type": "Transform", "kind": 4, "flags": 1048576,
         "keys": [[0, [3, 0, -2]], [2, [[0, 0, 1], [0, 0, 0, 2]]]]},
        {"name": "idle", "type": "SkeletonPose", "kind": 8, "bones": ["root", "arm"],
         "keys": [[0, [[0, 1, 0], [1, 0, 0]], "stepped"], [1, [[0, 2, 0], [[1, 0, 0], [0, 0, 0, 1]]]]]},
        {"name": "bow", "type": "SkeletonPose", "kind": 8, "flags": 512, "bones": ["root", "arm"],
         "keys": [[0, [[0, 1, 0], [1, 0, 0]]]]}]})");
    const ProcessResult built = Build();
    ASSERT_EQ(built.mExitCode, 0) << built.mErr;
    std::unique_ptr<Animation> animation = LoadAnimation(mOutput.Join("glide.anm"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->mLength, 2.0f);
    EXPECT_EQ(animation->mName, Symbol("glide.anm"));
    ASSERT_EQ(animation->mValues.GetSize(), 4);
    // The cast does double duty: a null result means the track was written as another class than
    // its \"type\" asked for, even if its numbers were right.
    auto* idle = dynamic_cast<SkeletonPoseValue*>(animation->mValues[2].Get());
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetValueKind(), 8);
    ASSERT_EQ(idle->mBones.GetSize(), 2);
    EXPECT_EQ(idle->mBones[1].mName, Symbol("arm"));
    ASSERT_EQ(idle->mSamples.GetSize(), 2);
    // The second key, first bone: its transform was given as position [0, 2, 0], so y is 2.
    // Samples are indexed by key and then by bone, in the order of the \"bones\" list.
    EXPECT_EQ(idle->mSamples[1].mValues[0].mTrans.y, 2.0f);
    // The key has a single tangent, \"stepped\", yet it is checked at the second bone, which shows
    // that it was spread over the key's bones and not stored for the first one only.
    EXPECT_EQ(idle->mSamples[0].mTangents[1], int(eTangentStepped));
    // The stored factor is one over the time to the next key. The keys are at 0 and 1, so it is 1
    // / (1 - 0) = 1; keys half a second apart would give 2.
    EXPECT_EQ(idle->mSamples[0].mRecipTimeToNextSample, 1.0f);
    // A pose's bones claim the skeleton's scaled space unless the pose is homogeneous: then none is collected,
    // as the single-bone tracks a chore plays are not.
    auto* bow = dynamic_cast<SkeletonPoseValue*>(animation->mValues[3].Get());
    ASSERT_NE(bow, nullptr);
    // Both poses name the same two bones and differ in the source only by the flags value 512. The
    // expected count is therefore 2 for the one without it and 0 for the one with it.
    for (SkeletonPoseValue* pose : {idle, bow}) {
        Set<Symbol> names;
        pose->CollectNames(names);
        EXPECT_EQ(names.size(), pose == bow ? 0u : 2u) << pose->mName.ToNameText();
    }
    auto* flame = dynamic_cast<KeyframedValue<float>*>(animation->mValues[0].Get());
    ASSERT_NE(flame, nullptr);
    EXPECT_EQ(flame->mName, Symbol("Flame Height"));
    EXPECT_EQ(flame->GetValueKind(), 5);
    ASSERT_EQ(flame->mSamples.GetSize(), 3);
    EXPECT_EQ(flame->mSamples[1].mValue, 0.75f);
    // This key's tangent was written as the number 3, and it has to mean the same as the name
    // \"smooth\" used on the first key.
    EXPECT_EQ(flame->mSamples[2].mTangentMode, eTangentSmooth);
    auto* glide = dynamic_cast<KeyframedValue<Transform>*>(animation->mValues[1].Get());
    ASSERT_NE(glide, nullptr);
    EXPECT_EQ(glide->GetValueKind(), 4);
    // The source's flags number 1048576 must arrive on the track as this named bit. A writer that
    // dropped the flags would still pass the value checks around it.
    EXPECT_TRUE(glide->HasFlags(AnimationValueInterfaceBase::eValueBehaviour2));
    ASSERT_EQ(glide->mSamples.GetSize(), 2);
    EXPECT_EQ(glide->mSamples[0].mValue.mTrans.x, 3.0f);
    EXPECT_EQ(glide->mSamples[1].mValue.mTrans.z, 1.0f);
    // The source rotation was [0, 0, 0, 2], of length 2. Dividing by the length gives w = 1, so a
    // sloppy source still yields a usable rotation; only a rotation of length 0 is refused, as
    // there is nothing to divide by.
    EXPECT_EQ(glide->mSamples[1].mValue.mRot.w, 1.0f) << "the rotation is made unit";

    // Among the faults, \"kind\" has to fit one byte, so 256 is the first value refused. Keys must
    // not go back in time: 1 followed by 0.5 is reported at key 1, the later of the two. \"bones\"
    // goes with SkeletonPose tracks only, is required there, and each key needs as many transforms
    // as it has names.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"length": 1, "values": [)", "not JSON"},
        {R"({"values": []})", "needs a \"length\""},
        {R"({"length": -1, "values": []})", "less than nothing"},
        {R"({"length": 1})", "needs \"values\""},
        {R"({"length": 1, "values": [{"name": "x", "type": "Colour", "keys": [[0, 1]]}]})",
         "the type \"Colour\" is none of"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "keys": [[1, 0], [0.5, 1]]}]})",
         "key 1: the keys are not in time order"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "keys": [[0, 1e39]]}]})", "is not a float"},
        {R"({"length": 1e39, "values": []})", "is not a float"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "keys": []}]})", "non-empty array"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "kind": 256, "keys": [[0, 1]]}]})",
         "the kind must be from 0 to 255"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "keys": [[0, 1, "wobbly"]]}]})",
         "the tangent \"wobbly\""},
        {R"({"length": 1, "values": [{"name": "x", "type": "Transform", "keys": [[0, [[0, 0, 0], [0, 0, 0, 0]]]]}]})",
         "the rotation has no length"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "keys": [[0, 1]], "extra": 1}]})",
         "unknown member \"extra\""},
        {R"({"length": 1, "values": [{"name": "x", "type": "SkeletonPose", "keys": [[0, [[0, 0, 0]]]]}]})",
         "\"bones\" must be a non-empty array"},
        {R"({"length": 1, "values": [{"name": "x", "type": "SkeletonPose", "bones": ["a", "b"], "keys": [[0, [[0, 0, 0]]]]}]})",
         "one transform per bone"},
        {R"({"length": 1, "values": [{"name": "x", "type": "float", "bones": ["a"], "keys": [[0, 1]]}]})",
         "only a SkeletonPose track names"},
    };
    // The loop replaces the good source with each bad one, so the animation built above is gone
    // from the output too; the pointers taken from it stay valid, since they refer to the loaded
    // copy in memory.
    for (const Case& c : cases) {
        mSource.Write("glide.anm.json", c.source);
        mOutput.Write("glide.anm", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("glide.anm.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("glide.anm"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("glide.anm.new")) << c.error;
    }
}

// Builds one rule with a condition and an action, reads it back, then refuses sources with one
// fault each. The checks follow the translation from the source's plain words to the engine's
// flags and enums.
TEST_F(SampleBuildTest, RuleSetsAreBuiltAndBadOnesRefused) {
    mSource.Write("bell.rules.json", R"({"ring": {"once": true, "if": {"items": {"Game Logic": {"keys": {"Dusk": true}}}},
        "then": {"items": {"Game Logic": {"keys": {"Bell": 1}, "act": {"Bell": "add"}}}}}})");
    ASSERT_EQ(Build().mExitCode, 0);
    const std::string built = mOutput.Read("bell.rules");
    // Declared in the case and filled by the stream; the rule and action pointers taken below
    // point into it and are not to be deleted.
    Rules read;
    MetaStream stream;
    // The output was read as a std::string, so its characters are copied into the byte container
    // that the memory stream takes. The copy goes by begin and end, so zero bytes in the file are
    // kept.
    ASSERT_TRUE(stream.Open(testsupport::MemoryStreamOf(testsupport::Bytes(built.begin(), built.end()), "bell.rules"),
                            eMetaStream_Read, nullptr));
    ASSERT_EQ(MetaPerformOperation(&read, TypeDescriptionOf<Rules>(), nullptr, MetaOperation_StreamMembers, &stream), 1);
    Rule* ring = read.FindRule("ring");
    ASSERT_NE(ring, nullptr);
    // The source says \"once\": true, and the engine knows this as a flag that switches the rule
    // off after it has fired.
    EXPECT_TRUE(ring->mFlags.Test(Rule::eDeactivateAfterFiring));
    // The source never gives this name. It is made from the rule's own, so \"ring\" becomes
    // \"rule_ring.prop\", and renaming a rule changes the name of its runtime set as well.
    EXPECT_EQ(ring->mRuntimePropName, String("rule_ring.prop"));
    ASSERT_NE(ring->mActions.FindItem("Game Logic"), nullptr);
    // The item is checked for null one line earlier, so that a missing action fails cleanly. The
    // word \"add\" has to become the enum value; a wrong word such as \"multiply\" is among the
    // refusals below.
    EXPECT_EQ(ring->mActions.FindItem("Game Logic")->mKeyActionList[Symbol("Bell")], LogicGroup::eAdd);

    // The comparison and action words are fixed lists, so \"about\" and \"multiply\" are refused
    // rather than given a default meaning. An item with an empty \"keys\" object is refused too,
    // since it would test or change nothing.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"ring": )", "not JSON"},
        {R"({})", "the top level must be an object of rules"},
        {R"({"ring": {"when": {}}})", "unknown member \"when\""},
        {R"({"ring": {"if": {"items": {"Game Logic": {"keys": {}}}}}})", "at least one key"},
        {R"({"ring": {"if": {"items": {"Game Logic": {"keys": {"A": 1}, "compare": {"A": "about"}}}}}})",
         "a comparison is"},
        {R"({"ring": {"then": {"items": {"Game Logic": {"keys": {"A": 1}, "act": {"A": "multiply"}}}}}})",
         "an action is"},
        {R"({"ring": {"if": {"items": {"Game Logic": {"keys": {"A": null}}}}}})", "null and arrays"},
    };
    for (const Case& c : cases) {
        mSource.Write("bell.rules.json", c.source);
        mOutput.Write("bell.rules", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("bell.rules"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("bell.rules.new")) << c.error;
    }
}

// A file as a resource load reads it into the object; false when it does not read whole.
template <class T>
bool LoadInto(const std::string& path, T& object) {
    // Works like the other loaders but fills an object the caller already owns, which suits types
    // that are placed in a block and must end before the handle table does. After a false return
    // the object may be partly filled and should not be used.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MetaStream stream;
    // The emptiness test comes first, and short-circuiting then keeps the stream from being opened
    // over no bytes at all.
    if (bytes.empty() || !stream.Open(testsupport::MemoryStreamOf(bytes, "language"), eMetaStream_Read, nullptr))
        return false;
    // Two conditions are needed: the operation has to report success, and the stream must not have
    // run into a failed read. Both are asked before Close.
    const bool read =
        MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream) == 1 &&
        !stream.ReadFailed();
    stream.Close();
    return read;
}

// Builds both kinds of language database side by side from one source folder, reads each back, and
// then refuses bad sources of either kind. The newer kind keeps several languages in one line, the
// older a single text.
TEST_F(SampleBuildTest, LanguageDatabasesAreBuiltAndBadOnesRefused) {
    // The newer database's lines name their voices through handles, and a handle needs this table
    // to keep a name. The empty record is created after the table and released before it.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    // Record numbers are free to leave gaps, and \"alias\" is given as a record number of the same
    // database. Both are turned into full ids when the file is written.
    mSource.Write("hill.landb.json", R"({"id": 3, "project": 2, "lines": [
        {"record": 1, "name": "hello.lang", "voice": "hello.wav", "flags": ["Is Voiced"], "entries": [
            {"language": "english", "prefix": "BEARER", "text": "Hello"}, {"language": "German", "text": "Hallo"}]},
        {"record": 7, "alias": 1, "flags": ["Is Silent", "No Anim"], "entries": [{"language": "english", "text": "{silent 2}"}]}]})");
    mSource.Write("old.langdb.json", R"({"lines": [{"id": -5, "prefix": " WATCHMAN ", "text": "a\r\nb", "flags": ["Is Voiced"]}]})");
    const ProcessResult built = Build();
    ASSERT_EQ(built.mExitCode, 0) << built.mErr;
    {
        // Kept in a block of its own so that the database and its handles are destroyed before the
        // table is taken down further on.
        LanguageDB db;
        ASSERT_TRUE(LoadInto(mOutput.Join("hill.landb"), db));
        EXPECT_EQ(db.miUniqueID, 3);
        // The next free number is one above the highest record used: the records are 1 and 7, so
        // it is 8, not 3 as a plain count would suggest. A line added later thus cannot take an
        // existing number.
        EXPECT_EQ(db.miNextUniqueID, 8);
        EXPECT_EQ(db.mProjectID, 2u);
        // A full id is put together from project 2, database 3 and record 1, which is why the same
        // record number can occur in several databases without a clash.
        LanguageRes* hello = db.FindByID(MakeLanguageResID(2, 3, 1));
        ASSERT_NE(hello, nullptr);
        EXPECT_EQ(hello->mResName, Symbol("hello.lang"));
        EXPECT_EQ(hello->mhVoiceData.GetObjectName(), Symbol("hello.wav"));
        EXPECT_EQ(hello->mFlags.Bits(), uint32_t(LanguageRes::eIsVoiced));
        LocalizeInfo german;
        // Language 2 is the one the source calls \"German\". Its entry has the text \"Hallo\" but
        // no prefix, and the empty prefix below shows that the English \"BEARER\" is not lent to
        // it by this call.
        german.SetLanguage(2);
        EXPECT_EQ(hello->GetText(german, true), "Hallo");
        EXPECT_EQ(hello->GetPrefix(german, false), "");
        LanguageRes* silent = db.FindByID(MakeLanguageResID(2, 3, 7));
        ASSERT_NE(silent, nullptr);
        // The source's alias was just 1; stored, it is the full id of record 1 in the same project
        // and database, so it can be looked up with FindByID directly.
        EXPECT_EQ(silent->mIDAlias, MakeLanguageResID(2, 3, 1));
        EXPECT_EQ(silent->mFlags.Bits(), uint32_t(LanguageRes::eIsSilent | LanguageRes::eNoAnim));
    }
    {
        LanguageDatabase older;
        ASSERT_TRUE(LoadInto(mOutput.Join("old.langdb"), older));
        EXPECT_EQ(older.mName, "old.langdb");
        LanguageResource* line = older.FindResource(-5);
        ASSERT_NE(line, nullptr);
        // The older format's text is cleaned on the way in: \" WATCHMAN \" loses its outer spaces,
        // and the line break \\r\\n inside the text becomes a single \\n.
        EXPECT_EQ(line->mPrefix, "WATCHMAN");
        EXPECT_EQ(line->mText, "a\nb");
        // An older line has no name of its own in the source, so one is made from its id. Ids may
        // be negative here, and the minus sign is kept in the name.
        EXPECT_EQ(line->GetResName(), Symbol("-5.langres"));
    }
    // The reverse of the creation order above. The block that held both databases has ended, so no
    // handle is left to refer to the table.
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();

    // The ranges are narrow: a database id runs from 1 to 511 and a record from 1 to 4095, so 600
    // and 0 are refused. Languages are compared without regard to case, which makes \"english\"
    // and \"ENGLISH\" two entries for one language. \"No Anim\" is a good flag in the newer format
    // and refused in the older one.
    struct Case {
        const char* file;
        std::string source;
        const char* error;
    } cases[] = {
        {"hill.landb.json", R"({"id": 3, "lines": )", "not JSON"},
        {"hill.landb.json", R"({"lines": []})", "the database id is missing"},
        {"hill.landb.json", R"({"id": 600, "lines": []})", "the database id lies in 1 .. 511"},
        {"hill.landb.json", R"({"id": 3, "lines": [{"record": 0, "entries": [{"language": "english"}]}]})", "1 .. 4095"},
        {"hill.landb.json", R"({"id": 3, "lines": [{"record": 1, "entries": [{"language": "elvish"}]}]})",
         "no language of the engine"},
        {"hill.landb.json", R"({"id": 3, "lines": [{"record": 1, "entries": [{"language": "english"}, {"language": "ENGLISH"}]}]})",
         "one entry per language"},
        {"hill.landb.json", R"({"id": 3, "lines": [{"record": 1, "flags": ["Loud"], "entries": [{"language": "english"}]}]})",
         "is no flag of a line"},
        {"hill.landb.json", R"({"id": 3, "lines": [{"record": 1, "entries": [{"language": "english"}]}, {"record": 1, "entries": [{"language": "english"}]}]})",
         "is given twice"},
        {"old.langdb.json", R"({"lines": [{"id": 1}, {"id": 1}]})", "is given twice"},
        {"old.langdb.json", R"({"lines": [{"text": "no id"}]})", "\"id\" is missing"},
        {"old.langdb.json", R"({"lines": [{"id": 1, "flags": ["No Anim"]}]})", "is no flag of a line"},
    };
    for (const Case& c : cases) {
        // The output's name is the source's without its last five characters, the length of
        // \".json\": \"hill.landb.json\" gives \"hill.landb\".
        const std::string output = std::string(c.file).substr(0, std::string(c.file).size() - 5);
        mSource.Write(c.file, c.source);
        mOutput.Write(output, "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read(output), "the old file") << c.error;
        // Two different file names take turns in this list, so a bad source left behind would go
        // on failing builds after its turn and hide whether the next one is refused for its own
        // fault. It is therefore replaced by the smallest valid source of its kind, told apart by
        // the first letter of the name.
        mSource.Write(c.file, c.file[0] == 'h' ? R"({"id": 3, "lines": []})" : R"({"lines": []})");
    }
}

// Dialog settings read from a file as a resource load reads them; null when they do not load. Their groups
// name sets through handles, so the caller keeps a handle table up.
std::unique_ptr<DlgSystemSettings> LoadDialogSettings(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Null for a missing or empty file, before anything that depends on the handle table is made.
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "settings.dss"), eMetaStream_Read, nullptr)) return nullptr;
    // The groups inside hold handles, so the caller has to destroy the returned settings before it
    // releases the empty record and the table.
    auto settings = std::make_unique<DlgSystemSettings>();
    const int32_t result = MetaPerformOperation(settings.get(), TypeDescriptionOf<DlgSystemSettings>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(settings) : nullptr;
}

// Looks at the sample's finished data folder, where the work of two tools meets: the settings
// written from sources, and the dialog module files completed by the module-defaults pass. No
// build is run here.
TEST_F(SampleBuildTest, TheSampleTurnsTheDialogSystemOnAndNamesItsDefaults) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        const std::string data(SAMPLE_DATA_DIR);
        std::unique_ptr<PropertySet> info = Load(data + "/dialog_system_info.prop");
        ASSERT_TRUE(info);
        // The dialog system looks at this version key, and the case pins it to 2 for the sample.
        EXPECT_EQ(KeyOf<int32_t>(*info, "Dialog System Version"), 2);
        std::unique_ptr<PropertySet> text = Load(data + "/dlg_text_defaults.prop");
        ASSERT_TRUE(text);
        EXPECT_EQ(KeyOf<String>(*text, "Mood"), "tired");

        // Read back equal to the source: children inherit the choice presentation, Text nodes the text defaults.
        std::unique_ptr<DlgSystemSettings> settings = LoadDialogSettings(data + "/dialog_system_settings.dss");
        ASSERT_TRUE(settings);
        DlgObjectPropsMap& user = settings->mPropsMapUser;
        // The number is asserted, because the loop and the comparison below index and pair the
        // groups by position.
        ASSERT_EQ(user.GetNumGroups(), 2);
        std::vector<std::pair<Symbol, int32_t>> groups;
        for (int32_t i = 0; i < user.GetNumGroups(); ++i)
            groups.emplace_back(user.GetGroup(i)->mhProps.GetObjectName(), user.GetGroup(i)->mGroupCat);
        // Each group is a property set and the category of dialog objects that inherit from it:
        // 1002 for the choice presentation and 12 for the text defaults. Written this way the list
        // shows the meaning, not yet the order.
        std::vector<std::pair<Symbol, int32_t>> expected = {{Symbol("module_dlg_choice_presentation.prop"), 1002},
                                                            {Symbol("dlg_text_defaults.prop"), 12}};
        // The stored order follows the hash of each set's name, not the order of the source.
        // Sorting the expected list by the same hash avoids writing down an order that nobody
        // could check by eye.
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return a.first.GetCRC() < b.first.GetCRC(); });
        EXPECT_EQ(groups, expected);
        // The sample fills only the user map, so the production map has to be present and empty.
        EXPECT_EQ(settings->mPropsMapProduction.GetNumGroups(), 0);

        // The module-defaults pass wrote the dialog module files.
        for (const char* name : gDlgModulePropFiles)
            EXPECT_TRUE(std::filesystem::exists(data + "/" + name)) << name;
        std::unique_ptr<PropertySet> index = Load(data + "/" + kDlgOutputIndexFile);
        ASSERT_TRUE(index);
        // The output index file must start from this number in a freshly built folder; nothing in
        // the sample has used an index yet.
        EXPECT_EQ(KeyOf<int32_t>(*index, "Output Index"), 10000);
        EXPECT_TRUE(std::filesystem::exists(data + "/" + kDlgChoicePresentationFile));
    }
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
}

// Shows first that a good source is accepted, so that the refusals after it cannot be explained by
// a build that refuses everything.
TEST_F(SampleBuildTest, ABadDialogSettingsSourceIsRefusedAndLeavesTheOldOutput) {
    // The category may be given as a number or as the name of a class of dialog objects; the two
    // groups use one form each, and both have to arrive.
    mSource.Write("dialog_system_settings.dss.json",
                  R"({"user": [{"category": 12, "props": "b.prop"}, {"category": "All Nodes", "props": "a.prop"}]})");
    ASSERT_EQ(Build().mExitCode, 0);
    {
        // The table is needed for reading back only. The build before it and the refusals after it
        // run without one, so it is up just for this block.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        std::unique_ptr<DlgSystemSettings> settings = LoadDialogSettings(mOutput.Join("dialog_system_settings.dss"));
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->mPropsMapUser.GetNumGroups(), 2);
        // The settings are let go by hand because the table is destroyed within the same block;
        // waiting for the end of the scope would release their handles after the table had gone.
        settings.reset();
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
    }
    // Not each number is a category: 19 is refused, while 1000 passes and its case fails for the
    // missing \"props\" instead. Unknown members are refused at the top level and inside a group,
    // so a misspelt \"user\" cannot silently lose its groups.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"user": )", "not JSON"},
        {R"([])", "the top level must be an object"},
        {R"({"users": []})", "unknown member \"users\""},
        {R"({"user": {}})", "\"user\": an array of groups was expected"},
        {R"({"user": [{"category": 19, "props": "a.prop"}]})", "\"category\" must name a class of dialog objects"},
        {R"({"user": [{"category": "everything", "props": "a.prop"}]})", "must name a class"},
        {R"({"production": [{"category": 1000}]})", "\"props\" must name a property set"},
        {R"({"user": [{"category": 1000, "props": "a.prop", "mood": 1}]})", "unknown member \"mood\""},
    };
    for (const Case& c : cases) {
        mSource.Write("dialog_system_settings.dss.json", c.source);
        // Replaces the good file from the first build with marker text, so an accidental rewrite
        // is seen whatever it contains.
        mOutput.Write("dialog_system_settings.dss", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("dialog_system_settings.dss.json") + ": "), std::string::npos)
            << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("dialog_system_settings.dss"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("dialog_system_settings.dss.new")) << c.error;
    }
}

// A bus tree read from a file as a resource load reads it; null when it does not load.
std::unique_ptr<SoundBusSystem::BusHolder> LoadBusTree(const std::string& path) {
    // The whole file is taken into memory first; the returned holder contains both the bus tree
    // and the map from sound files to buses.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "master.audiobus"), eMetaStream_Read, nullptr)) return nullptr;
    // The tree's nodes are values inside the holder, so a reference to any bus, such as the one
    // the case below takes, is good only as long as the holder lives.
    auto holder = std::make_unique<SoundBusSystem::BusHolder>();
    const int32_t result = MetaPerformOperation(holder.get(), TypeDescriptionOf<SoundBusSystem::BusHolder>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(holder) : nullptr;
}

// Reads the sample's tree back and then checks the rules a tree has to keep: unique names,
// sensible cutoffs, assets that point to existing buses, and a limit on depth.
TEST_F(SampleBuildTest, TheSampleBusTreeReadsBackAndBadOnesAreRefused) {
    std::unique_ptr<SoundBusSystem::BusHolder> sample = LoadBusTree(std::string(SAMPLE_DATA_DIR) + "/master.audiobus");
    ASSERT_TRUE(sample);
    std::vector<std::string> names;
    // The names are compared as a list, so this checks the exact set of direct children as well as
    // the order in which the map yields them, which here is alphabetical.
    for (const auto& [name, child] : sample->masterBus.children) names.emplace_back(name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"ambient", "music", "sfx", "voice"}));
    const SoundBusSystem::BusDescription& ambient = sample->masterBus.children[String("ambient")];
    EXPECT_TRUE(ambient.bEnableLowPass);
    EXPECT_FALSE(ambient.bEnableHighPass);
    // An asset is sent to a bus by name alone. That is why a bus name may occur only once in the
    // whole tree and not just once under each parent.
    EXPECT_EQ(sample->assetMap[Symbol("wind.ogg")], Symbol("ambient"));

    // In the first duplicate case \"b\" is a child of \"a\" and also a sibling of \"a\"; different
    // parents do not excuse it. The root takes part too, so a child may not be called \"master\".
    // The long name has 33 characters against a limit of 31.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"master": )", "not JSON"},
        {R"({"assets": {}})", "the master bus is missing"},
        {R"({"master": {"volume": 1}})", "unknown member \"volume\""},
        {R"({"master": {"children": {"a": {"children": {"b": {}}}, "b": {}}}})", "\"b\" is named twice"},
        {R"({"master": {"children": {"master": {}}}})", "\"master\" is named twice"},
        {R"({"master": {"low pass": -5}})", "cutoffs lie in 0 .. 96000 Hz"},
        {R"({"master": {"children": {"a": {}}}, "assets": {"x.ogg": "b"}})", "no bus is named \"b\""},
        {R"({"master": {"children": {"abcdefghijklmnopqrstuvwxyz0123456": {}}}})", "1 to 31 characters"},
        {R"({"master": {"include": "x"}})", "an array of texts was expected"},
    };
    // Opens 64 nested buses, b0 to b63, below the master. Each round adds one object for the bus
    // and one for its \"children\", which is why each closing round needs two braces. With the
    // master that makes 65 levels, one over the limit, and the names differ so that the duplicate
    // rule cannot fire first.
    std::string deep = R"({"master": )";
    for (int i = 0; i < 64; ++i) deep += R"({"children": {"b)" + std::to_string(i) + R"(": )";
    deep += "{}";
    for (int i = 0; i < 64; ++i) deep += "}}";
    deep += "}";
    for (const Case& c : cases) {
        mSource.Write("master.audiobus.json", c.source);
        mOutput.Write("master.audiobus", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("master.audiobus"), "the old file") << c.error;
    }
    // Kept out of the list because the nested text is built at run time and its check is shorter:
    // only the exit code and the reason are looked at.
    mSource.Write("master.audiobus.json", deep);
    const ProcessResult tooDeep = Build();
    EXPECT_EQ(tooDeep.mExitCode, 1);
    EXPECT_NE(tooDeep.mErr.find("deeper than 64 levels"), std::string::npos) << tooDeep.mErr;
}

// A scene read from a file as a resource load reads it; null when it does not load. Scenes name other
// resources through handles, so the caller keeps a handle table up.
std::unique_ptr<Scene> LoadScene(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A scene that was not built ends here as null. The case then reports the missing scene under
    // its trace name.
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "sample.scene"), eMetaStream_Read, nullptr)) return nullptr;
    // The agents and their property sets belong to the scene, so the AgentInfo pointers a case
    // takes from it are not deleted and die with it.
    auto scene = std::make_unique<Scene>();
    const int32_t result =
        MetaPerformOperation(scene.get(), TypeDescriptionOf<Scene>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(scene) : nullptr;
}

// Compares the two sample scenes with the full list of their agents, and follows one attached
// agent in each. A new agent in a scene source has to be added to the list here as well, at the
// same place.
TEST_F(SampleBuildTest, TheSampleScenesHoldTheirAgentsClassesAndAttachments) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    // One row for each scene. Only the one attachment named in the row is followed; other attached
    // agents in the scene are covered by the name list alone.
    struct Case {
        const char* mFile;
        std::vector<std::string> mAgents; // in file order, the scene's own first
        const char* mAttached;
        const char* mCarrier;
        const char* mClass;
        size_t mParents; // the class first; the hill's lantern also has the mesh and 3D sound modules, the candle the mesh's
    };
    const Case cases[] = {
        {"hill.scene", {"hill.scene", "Lantern Bearer", "Left Foot", "Right Foot", "Lantern", "Signpost", "Hill Camera", "audio_buses", "Hill Music", "Hill Probe", "Hill Lamp", "Moon", "Subtitle Display", "Signpost Label", "Hill", "Signpost Notice", "Lantern Flame", "Fireflies", "Firefly Lure", "Firefly Bounds", "Sparks", "Notice Board", "Hill Wind", "Hill Ambient", "Crow Camera", "Hill Viewport", "Moonlight"}, "Lantern",
         "Lantern Bearer", "agent_lantern.prop", 3},
        {"cellar.scene", {"cellar.scene", "Barrel", "Candle", "Cellar Door", "Cellar Walls", "Cellar Camera",
                          "Candle Flame", "Candle Light", "Cellar Gloom", "Cellar Bearer"}, "Candle", "Barrel",
         "agent_lantern.prop", 2},
    };
    // The scene is a local of the loop body, so each one is destroyed with its handles at the end
    // of its round, before the table is released after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFile);
        std::unique_ptr<Scene> scene = LoadScene(std::string(SAMPLE_DATA_DIR) + "/" + c.mFile);
        ASSERT_NE(scene, nullptr);
        EXPECT_STREQ(scene->mName.c_str(), c.mFile);
        std::vector<std::string> names;
        // The agents are visited in the list's own order, which is the file's, and comparing whole
        // vectors makes gtest print both lists when an agent is missing or moved. The first name
        // is that of the scene file, as the scene has an agent for itself.
        scene->mAgentList.ForEach([&](Scene::AgentInfo* info) { names.push_back(info->mAgentName.c_str()); });
        EXPECT_EQ(names, c.mAgents);
        Scene::AgentInfo* attached = scene->FindAgentInfo(Symbol(c.mAttached));
        ASSERT_NE(attached, nullptr);
        // Both keys matter. The flag switches the attachment on and the other key names the
        // carrier; a carrier without the flag attaches nothing, as the last check of the refusal
        // case below shows.
        EXPECT_TRUE(KeyOf<bool>(attached->mAgentSceneProps, "Scene: Attached"));
        EXPECT_STREQ(KeyOf<String>(attached->mAgentSceneProps, "Scene: Attach Agent").c_str(), c.mCarrier);
        ASSERT_EQ(attached->mAgentSceneProps.GetParentList().size(), c.mParents);
        // The class has to be the first parent, and the parent list keeps the source's order. The
        // length was asserted just before, so front() is never called on an empty list.
        EXPECT_EQ(attached->mAgentSceneProps.GetParentList().front().GetObjectName(), Symbol(c.mClass));
        EXPECT_TRUE(std::filesystem::exists(std::string(SAMPLE_DATA_DIR) + "/" + c.mClass)) << "the class is built";
    }
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
}

// Goes through faults of shape first, then faults that can be found only by looking at the agents
// together: names given twice, a carrier that does not exist, and attachments that lead back to
// themselves.
TEST_F(SampleBuildTest, ABadSceneSourceIsRefusedAndLeavesTheOldOutput) {
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"agents": [)", "not JSON"},
        {R"([])", "the top level must be an object"},
        {R"({"hidden": true})", "\"agents\": an array of agents was expected"},
        {R"({"agents": [], "extra": 1})", "unknown member \"extra\""},
        {R"({"agents": [], "hidden": 1})", "\"hidden\": true or false was expected"},
        {R"({"agents": [], "references": [""]})", "reference 0: a name was expected"},
        {R"({"agents": [{"name": ""}]})", "agent 0: \"name\" must be a text that is not empty"},
        {R"({"agents": [{"name": "a"}, {"name": "a"}]})", "agent 1: the agent \"a\" is given twice"},
        {R"({"agents": [{"name": "a", "colour": 1}]})", "unknown member \"colour\""},
        {R"({"agents": [{"name": "a", "parents": "x.prop"}]})", "an array of names was expected"},
        {R"({"agents": [{"name": "a", "props": {"Scene: Start Position": {"Vector3": [1, 2]}}}]})",
         "an array of 3 numbers was expected"},
        {R"({"agents": [{"name": "a", "props": {"Scene: Attached": true, "Scene: Attach Agent": "b"}}]})",
         "\"a\" is attached to \"b\", which is no agent of the scene"},
        {R"({"agents": [{"name": "a", "props": {"Scene: Attached": true, "Scene: Attach Agent": "b"}},
                        {"name": "b", "props": {"Scene: Attached": true, "Scene: Attach Agent": "a"}}]})",
         "go round in a ring"},
        {R"({"agents": [{"name": "a", "props": {"Scene: Attached": true, "Scene: Attach Agent": "a"}}]})",
         "go round in a ring"},
    };
    // In the ring cases \"a\" hangs on \"b\" and \"b\" on \"a\", or \"a\" hangs on itself.
    // Following such a chain upwards would never reach an agent that stands on its own, so the
    // source is refused even though every name in it exists.
    for (const Case& c : cases) {
        mSource.Write("yard.scene.json", c.source);
        mOutput.Write("yard.scene", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("yard.scene.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("yard.scene"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("yard.scene.new")) << c.error;
    }
    // An attachment that is not asked for names nothing that must exist.
    mSource.Write("yard.scene.json",
                  R"({"agents": [{"name": "a", "props": {"Scene: Attached": false, "Scene: Attach Agent": "b"}}]})");
    // The same missing carrier \"b\" that was refused above passes here, since the flag is false.
    // The build checks the attachments that are in force and not each name that is written down.
    EXPECT_EQ(Build().mExitCode, 0);
}

// Follows a script through compiling, enciphering, deciphering and running, and then checks that
// scripts which do not compile are refused. Source and output have the same relative path, so only
// the folder tells the readable file from the built one.
TEST_F(SampleBuildTest, ScriptsAreCompiledAndEncipheredAndBadOnesRefused) {
    std::filesystem::create_directories(mSource.Join("Scripts"));
    // The script is written to report on itself: its first result proves that an argument gets
    // through, its second is the source name that the compiled chunk carries.
    mSource.Write("Scripts/menu.lua", "local n = ... ; return 'menu ' .. tostring(n), debug.getinfo(1, 'S').source");
    ASSERT_EQ(Build().mExitCode, 0);
    std::string chunk = mOutput.Read("Scripts/menu.lua");
    ASSERT_GT(chunk.size(), 4u);
    // The mark is compared with an explicit length of 4, so the check covers exactly the head of
    // the file, before anything has been deciphered.
    EXPECT_EQ(chunk.substr(0, 4), std::string("\x1B\x4C\x45\x6E", 4));
    EXPECT_FALSE(mOutput.Has("Scripts/menu.lua.new"));

    // The engine's reading of it: deciphered, a chunk that runs and names the file as its source.
    ASSERT_TRUE(SetDefaultBlowfishKey());
    // Deciphers in place, within the string's own buffer, which is why chunk is not const. From
    // here on it holds what Lua can load, and the check of the stored mark could no longer be
    // made.
    ScriptManager::DecipherChunk(reinterpret_cast<uint8_t*>(chunk.data()), chunk.size(), *GetDefaultBlowfish());
    ReleaseDefaultBlowfish();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The mode \"b\" makes Lua accept only a precompiled chunk, so a script stored as plain text
    // would fail here. In Lua 5.2 a binary chunk brings its own source name, so the \"@menu.lua\"
    // checked below comes from the built file and not from the name passed in this call.
    ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "@menu.lua", "b"), LUA_OK) << lua_tostring(L, -1);
    lua_pushinteger(L, 3);
    // One argument goes in and two results are asked for. They are left in order on the stack, the
    // text at -2 and the source name at -1.
    ASSERT_EQ(lua_pcall(L, 1, 2, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -2), "menu 3");
    // The stored name is just the file's, without the \"Scripts\" folder, so messages from a
    // running script show \"menu.lua\" as the compile errors below do.
    EXPECT_STREQ(lua_tostring(L, -1), "@menu.lua");
    // The texts from lua_tostring belong to the Lua state, so they have to be compared before it
    // is closed.
    lua_close(L);

    // The third source is itself the beginning of a precompiled chunk, which the tool must not
    // take for a script. It contains a zero byte, so its length of 6 is given explicitly; as a
    // plain literal it would end one byte early.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {"x = ", "does not compile: menu.lua:1: unexpected symbol near <eof>"},
        {"function f( end", "does not compile: menu.lua:1:"},
        {std::string("\x1BLua\x52\x00", 6), "does not compile:"},
    };
    for (const Case& c : cases) {
        mSource.Write("Scripts/menu.lua", c.source);
        // The marker has the same name as the source but lies in the output folder. It replaces
        // the compiled script from the good build, whose bytes were already copied into chunk.
        mOutput.Write("Scripts/menu.lua", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("Scripts/menu.lua"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("Scripts/menu.lua.new"));
    }
}

// Checks each of an input mapping's members in its different spellings and that the order of the
// mappings is kept.
TEST_F(SampleBuildTest, InputMapsAreWrittenByTheMappersWriterInTheirOrder) {
    // The raw string has the delimiter j because the text \"Stick(e)\" contains a closing bracket
    // followed by a quote, which would end a raw string without one. The mappings mix names and
    // numbers for both the input and the event, and an empty function name is allowed.
    mSource.Write("keys.imap.json", R"j({
        "name": "keys",
        "mappings": [
            {"input": "Escape", "event": "begin", "function": "Quit"},
            {"input": "Mouse Left Button", "event": "end", "function": "Click_<AGENT>", "controller": 2},
            {"input": 1024, "event": 0, "function": "Stick(e)"},
            {"input": "Space Bar", "event": 1, "function": ""}
        ]
    })j");
    ASSERT_EQ(Build().mExitCode, 0);
    EXPECT_FALSE(mOutput.Has("keys.imap.new"));
    // Read with the engine's own loader for input maps and not with a helper of this test, so
    // writer and reader are checked against each other.
    std::unique_ptr<InputMapper> mapper = InputMapper::LoadFromFile(String(mOutput.Join("keys.imap").c_str()));
    ASSERT_TRUE(mapper);
    EXPECT_EQ(mapper->GetName(), "keys");
    // The names turn into codes: \"Escape\" is 27, \"Mouse Left Button\" 768 and \"Space Bar\" 32,
    // while the number 1024 is taken as it is. \"begin\" is 0 and \"end\" is 1. A mapping without
    // a \"controller\" gets -1, so -1 stands for no override and 2 for the one that was given.
    struct Expected {
        int32_t code, type;
        const char* function;
        int32_t controller;
    } expected[] = {{27, 0, "Quit", -1}, {768, 1, "Click_<AGENT>", 2}, {1024, 0, "Stick(e)", -1}, {32, 1, "", -1}};
    // Asserted, as the loop below indexes the mapper's events by these four positions.
    ASSERT_EQ(mapper->GetEventCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        const InputMapper::EventMapping& m = mapper->GetEvents()[i];
        EXPECT_EQ(m.mInputCode, expected[i].code) << i;
        EXPECT_EQ(m.mEvent, expected[i].type) << i;
        EXPECT_EQ(m.mScriptFunction, expected[i].function) << i;
        EXPECT_EQ(m.mControllerIndexOverride, expected[i].controller) << i;
    }
}

// The messages here count mappings from 1, unlike the walk box and animation messages, which count
// from 0: the first entry is \"mapping 1\". The last case puts its fault in the second entry to
// show that the number really follows the entry.
TEST_F(SampleBuildTest, ABadInputMapIsRefusedAndLeavesTheOldOutput) {
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"j({"name": "k", "mappings": [)j", "not JSON"},
        {R"j([])j", "the top level must be an object"},
        {R"j({"mappings": []})j", "\"name\" is the text naming the input map"},
        {R"j({"name": "k"})j", "\"mappings\" is an array of mappings"},
        {R"j({"name": "k", "mappings": [], "extra": 1})j", "unknown member \"extra\""},
        {R"j({"name": "k", "mappings": [5]})j", "mapping 1: a mapping is an object"},
        {R"j({"name": "k", "mappings": [{"input": "Esc", "event": "begin", "function": "f"}]})j",
         "mapping 1: \"Esc\" names no input"},
        {R"j({"name": "k", "mappings": [{"event": "begin", "function": "f"}]})j", "mapping 1: \"input\" is missing"},
        {R"j({"name": "k", "mappings": [{"input": 1.5, "event": 0, "function": "f"}]})j", "a whole number was expected"},
        {R"j({"name": "k", "mappings": [{"input": "A", "event": "down", "function": "f"}]})j",
         "\"event\" is \"begin\" or \"end\", not \"down\""},
        {R"j({"name": "k", "mappings": [{"input": "A", "function": "f"}]})j", "\"event\" is missing"},
        {R"j({"name": "k", "mappings": [{"input": "A", "event": 0}]})j", "\"function\" is the text naming a script function"},
        {R"j({"name": "k", "mappings": [{"input": "A", "event": 0, "function": "f", "controller": "x"}]})j",
         "a whole number was expected"},
        {R"j({"name": "k", "mappings": [{"input": "A", "event": 0, "function": "f"}, {"input": "A", "event": 0, "function": "f", "key": 1}]})j",
         "mapping 2: unknown member \"key\""},
    };
    // An input has to be written with its full name, so the abbreviation \"Esc\" is refused
    // although \"Escape\" is good, and \"down\" is refused because the two event words are
    // \"begin\" and \"end\".
    for (const Case& c : cases) {
        mSource.Write("keys.imap.json", c.source);
        mOutput.Write("keys.imap", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("keys.imap.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("keys.imap"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("keys.imap.new")) << c.error;
    }
}

// Ties three things together: the built gamepad map, the codes the engine gives to a pad's
// buttons, and the functions in the sample's boot script. A function renamed in the script but not
// in the map is caught here, not by a button that does nothing.
TEST_F(SampleBuildTest, TheSamplesGamepadMapDrivesTheBootScriptsFunctions) {
    std::unique_ptr<InputMapper> mapper = InputMapper::LoadFromFile(String(std::string(SAMPLE_DATA_DIR) + "/gamepad.imap"));
    ASSERT_TRUE(mapper);
    EXPECT_EQ(mapper->GetName(), "gamepad");
    // The engine codes a pad's buttons and hat become (D-pad 524..527, A 512, Y 515, Back 518).
    const std::pair<int32_t, const char*> expected[] = {
        {527, "SampleWalkWest"}, {526, "SampleWalkEast"},     {524, "SampleWalkNorth"},
        {525, "SampleWalkSouth"}, {512, "SampleRaiseLantern"}, {512, "SampleLowerLantern"},
        {515, "SampleHelp"},     {518, "SampleQuit"},
    };
    // The table lists the mappings in the map's order, with code 512 twice because one button both
    // raises and lowers the lantern. Comparing the counts first keeps the index into the table in
    // range.
    ASSERT_EQ(mapper->GetEventCount(), int32_t(std::size(expected)));
    // Read from the source folder, since the built script is enciphered and cannot be searched as
    // text.
    std::ifstream boot(std::string(SAMPLE_SOURCE_DIR) + "/_boot.lua");
    const std::string source((std::istreambuf_iterator<char>(boot)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(source.empty());
    for (int32_t i = 0; i < mapper->GetEventCount(); ++i) {
        const InputMapper::EventMapping& m = mapper->GetEvents()[i];
        EXPECT_EQ(m.mInputCode, expected[i].first) << i;
        EXPECT_EQ(m.mScriptFunction, expected[i].second) << i;
        // A plain text search, so the definition has to be written exactly as \"function
        // SampleHelp(event)\", with that spacing and parameter name. A script that defined the
        // function in another way would work in the game and still fail here.
        EXPECT_NE(source.find(std::string("function ") + expected[i].second + "(event)"), std::string::npos)
            << expected[i].second << " is defined by the boot script";
    }
}

namespace {

// The module-defaults pass as the build runs it: over the data folder the sample tool wrote.
class ModuleDefaultsToolTest : public SampleBuildTest {
protected:
    // Starts the module-defaults program on its own, with the logs folder as for the other runs.
    // Its arguments are the data folder and, if wanted, a stamp file that is written when the pass
    // has succeeded.
    ProcessResult Complete(const std::vector<std::string>& arguments) {
        return RunProcess(MODULE_DEFAULTS_PATH, arguments, mLogs.Path());
    }
};

// The build comes first and the pass second, on the same output folder: the pass completes files
// that the game supplied and creates those that it did not. The values checked are one of the
// game's own, one added default and one key that no module knows.
TEST_F(ModuleDefaultsToolTest, TheModuleFilesGainTheirDefaultsAndKeepTheGamesValues) {
    // 60 is the game's choice for a key that the module also has a default for, and \"Walk Notes\"
    // is a key of the game's own. Both have to survive the completion.
    mSource.Write("module_camera.prop.json", "{\"Field of View\": 60.0, \"Walk Notes\": \"mine\"}");
    ASSERT_EQ(Build().mExitCode, 0);
    // The stamp lies inside the output folder here, and a later run without the second argument
    // shows that it is optional.
    const ProcessResult first = Complete({mOutput.Path(), mOutput.Join(".modules")});
    ASSERT_EQ(first.mExitCode, 0) << first.mErr;
    EXPECT_TRUE(mOutput.Has(".modules"));

    const auto camera = Load(mOutput.Join("module_camera.prop"));
    ASSERT_TRUE(camera);
    float fieldOfView = 0.0f, farClip = 0.0f;
    EXPECT_TRUE(camera->GetKeyValue(Symbol("Field of View"), fieldOfView, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(fieldOfView, 60.0f) << "the game's value stays";
    EXPECT_TRUE(camera->GetKeyValue(Symbol("Clip Plane - Far"), farClip, PropertySet::eOwnKeysOnly))
        << "a default the game's file lacked is added";
    EXPECT_TRUE(camera->ExistKey(Symbol("Walk Notes"), false));
    const auto path = Load(mOutput.Join("module_path_to.prop"));
    ASSERT_TRUE(path);
    // No source for this module was written, so the file and its six keys come from the pass
    // alone.
    EXPECT_EQ(path->GetNumKeys(false), 6);
    const auto null = Load(mOutput.Join("module_null.prop"));
    ASSERT_TRUE(null);
    // A module without defaults still gets its file, so that a set naming it as a parent finds
    // one.
    EXPECT_EQ(null->GetNumKeys(false), 0);

    // A second run finds everything complete and rewrites nothing.
    const std::string before = mOutput.Read("module_camera.prop");
    // The file's bytes are compared, not its time. A pass that rewrote the file with the same
    // content would pass this check, while one that appended the defaults again or changed the
    // order of the keys would not.
    const ProcessResult second = Complete({mOutput.Path()});
    EXPECT_EQ(second.mExitCode, 0) << second.mErr;
    EXPECT_EQ(mOutput.Read("module_camera.prop"), before);
}

// The dialog tool's settings have no source in this case; the file comes from the pass. Five of
// the six keys are flags and the sixth is the playback mode, so the count leaves no room for an
// unexpected key.
TEST_F(ModuleDefaultsToolTest, TheOlderDialogToolSettingsAreWrittenWithTheirSixDefaults) {
    ASSERT_EQ(Build().mExitCode, 0);
    const ProcessResult done = Complete({mOutput.Path()});
    ASSERT_EQ(done.mExitCode, 0) << done.mErr;
    const auto settings = Load(mOutput.Join("tool_dialog.prop"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->GetNumKeys(false), 6);
    const struct {
        const char* key;
        bool value;
    } flags[] = {{"Default Branch Background Chore Persist Across Jumps", true},
                 {"Dialog - Postfix Solo Items", true},
                 {"Dialog - Postfix Text Items", true},
                 {"Cut/Paste Between Editors Warning On", true},
                 {"Suppress post-localization edit warning", false}};
    for (const auto& f : flags) {
        // Starts as the opposite of what is expected. If the read failed and left the variable
        // alone, the comparison would fail too, which a start value of false could hide for the
        // one flag that is false.
        bool value = !f.value;
        EXPECT_TRUE(settings->GetKeyValue(Symbol(f.key), value, PropertySet::eOwnKeysOnly)) << f.key;
        EXPECT_EQ(value, f.value) << f.key;
    }
    DialogItem::EnumPlaybackMode mode;
    // The same device for the enum: 5 is not the expected value, so a final 0 must have come from
    // the file.
    mode.mVal = 5;
    EXPECT_TRUE(settings->GetKeyValue(Symbol("Default Item Playback Mode"), mode, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(mode.mVal, 0);
}

// Checks a module file that names parents. The order of the parents is part of the expectation,
// with the selectable module before the text module.
TEST_F(ModuleDefaultsToolTest, DialogChoiceTextsGetTheirModuleDefaults) {
    ASSERT_EQ(Build().mExitCode, 0);
    const ProcessResult done = Complete({mOutput.Path()});
    ASSERT_EQ(done.mExitCode, 0) << done.mErr;
    // The parents are read back as handles by name.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    // Created only now, as neither the build nor the pass, which runs as its own program, needs a
    // table in this process.
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    auto choice = Load(mOutput.Join("module_dialog_choice.prop"));
    ASSERT_TRUE(choice);
    std::vector<Symbol> parents;
    // The handles' names are copied out as Symbols, so the list no longer depends on the set or
    // the table.
    for (const Handle<PropertySet>& parent : choice->GetParentList()) parents.push_back(parent.GetObjectName());
    EXPECT_EQ(parents, (std::vector<Symbol>{Symbol("module_selectable.prop"), Symbol("module_text.prop")}));
    bool selectable = false;
    EXPECT_TRUE(choice->GetKeyValue(Symbol("Game Selectable"), selectable, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(selectable);
    String text;
    EXPECT_TRUE(choice->GetKeyValue(Symbol("Text String"), text, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(text, "Dialog Choice");
    EXPECT_TRUE(choice->ExistKey(Symbol("Text Font"), false));
    // Lets the set and its parent handles go before the record and the table are taken down;
    // choice would otherwise live to the end of the case.
    choice.reset();
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
}

// Wrong calls give 2: no argument, a folder that does not exist, and one argument too many. A file
// in the folder that cannot be read gives 1.
TEST_F(ModuleDefaultsToolTest, BadArgumentsAndUnreadableFilesAreRefused) {
    const struct {
        std::vector<std::string> mArguments;
        int mExitCode;
    } cases[] = {
        {{}, 2},
        {{mOutput.Join("missing")}, 2},
        {{mOutput.Path(), mOutput.Join(".stamp"), "extra"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Complete(c.mArguments).mExitCode, c.mExitCode);

    // No build is run in this case, so the folder holds only this one broken file. The pass has to
    // leave it untouched, name it in the error text, and still write the other modules.
    mOutput.Write("module_path_to.prop", "not a property set");
    const ProcessResult refused = Complete({mOutput.Path(), mOutput.Join(".stamp")});
    EXPECT_EQ(refused.mExitCode, 1);
    EXPECT_NE(refused.mErr.find("module_path_to.prop"), std::string::npos) << refused.mErr;
    EXPECT_EQ(mOutput.Read("module_path_to.prop"), "not a property set") << "left as it was";
    // A build system that watches the stamp will run the pass again, because the stamp is missing
    // after a failure. Writing it here would mark the folder as complete with one module unread.
    EXPECT_FALSE(mOutput.Has(".stamp")) << "no stamp for an incomplete pass";
    EXPECT_TRUE(mOutput.Has("module_camera.prop")) << "the other files are written still";
}

} // namespace

namespace {

// The render device over a recording device, for reading textures back.
class SampleTextureTest : public SampleBuildTest {
protected:
    // The order is fixed: types first, from the base class, then the layouts of the two state
    // blocks, then the window, and the device last, as it is made over the window.
    void SetUp() override {
        SampleBuildTest::SetUp();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        mWindow = std::make_unique<HeadlessWindow>(Window::Settings());
        // Replaces the maker of the graphics device with one that returns a recording device, so
        // textures can be created and locked without a screen or a graphics card. The factory has
        // to be set before Initialize, which is what calls for the device.
        RenderDevice::SetGfxFactory([](Window* window, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), window));
        });
        ASSERT_TRUE(RenderDevice::Initialize(mWindow.get()));
    }
    // Takes things down in reverse: the device goes while its window still exists, since the
    // window is a member and ends only with the fixture. The factory is put back so that later
    // cases do not get the recording device, and the types are freed last.
    void TearDown() override {
        RenderDevice::Shutdown();
        RenderDevice::SetGfxFactory(nullptr);
        SampleBuildTest::TearDown();
    }

    // A ".d3dtx" file read as a resource load reads it (its levels loaded); null when it does not read.
    static Ptr<RxTexture> LoadTexture(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MetaStream stream;
        if (bytes.empty() || !stream.Open(testsupport::MemoryStreamOf(bytes, "sample.d3dtx"), eMetaStream_Read, nullptr))
            return nullptr;
        // Held by a counting pointer, as textures are shared objects in the engine. On a failed
        // read the only reference ends here and the texture goes with it.
        Ptr<RxTexture> texture(EngineNew<RxTexture>());
        MetaClassDescription* type = TypeDescriptionOf<RxTexture>();
        // A texture is read in two steps from one stream, first its members and then the finishing
        // step that brings in its levels. The second runs only if the first succeeded, because it
        // continues from where the first stopped reading.
        const bool ok = MetaPerformOperation(texture.Get(), type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed &&
                        MetaPerformOperation(texture.Get(), type, nullptr, MetaOperation_StreamFinish, &stream) == eMetaOp_Succeed;
        stream.Close();
        return ok ? texture : nullptr;
    }

    // Owned by the fixture, while the device is given a plain pointer to it. It therefore has to
    // outlive the call to Shutdown, which being a member ensures.
    std::unique_ptr<HeadlessWindow> mWindow;
};


// A skeleton read from a file as a resource load reads it; null when it does not load.
std::unique_ptr<Skeleton> LoadSkeleton(const std::string& path) {
    // Reads the file whole, then streams it into a new skeleton. Parent links come back as indexes
    // as well as names, which the case below compares.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "arm.skl"), eMetaStream_Read, nullptr)) return nullptr;
    // The bones are entries inside the skeleton, so references to them last only as long as the
    // returned object.
    auto skeleton = std::make_unique<Skeleton>();
    const int32_t result = MetaPerformOperation(skeleton.get(), TypeDescriptionOf<Skeleton>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(skeleton) : nullptr;
}

// Builds a skeleton whose bones are deliberately out of order, together with a property set that
// names it, then refuses sources with one fault each.
TEST_F(SampleBuildTest, SkeletonsAreWrittenByTheirDescriptionAndBadOnesRefused) {
    // \"hand\" comes first though its parent \"arm\" comes last, so a parent may be named before
    // it is defined. \"root\" has no parent and a rotation that is not of unit length.
    mSource.Write("arm.skl.json", R"({"bones": [
        {"name": "hand", "parent": "arm", "pos": [0, 2, 0], "groups": {"Arms": 1}},
        {"name": "root", "rot": [0, 0, 0, 2]},
        {"name": "arm", "parent": "root", "pos": [1, 0, 0], "animScale": [1, 2, 1],
         "constraint": {"type": "hinge", "axis": [0, 0, 1], "range": [[-1, 1], [0, 0], [0, 0]]}}
    ]})");
    mSource.Write("bearer.prop.json", R"({"Skeleton File": {"Handle<Skeleton>": "arm.skl"}})");
    ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    std::unique_ptr<Skeleton> arm = LoadSkeleton(mOutput.Join("arm.skl"));
    ASSERT_TRUE(arm);
    ASSERT_EQ(arm->GetEntryCount(), 3);
    // The bones keep their order from the source, so the parent of entry 0 is entry 2. A bone
    // without a parent gets -1, as \"root\" does below.
    EXPECT_EQ(arm->mEntries[0].mParentIndex, 2);
    EXPECT_EQ(arm->mEntries[0].mParentName, Symbol("arm"));
    EXPECT_EQ(arm->mEntries[1].mParentIndex, -1);
    // The rotation [0, 0, 0, 2] is scaled to length 1, the same treatment that animation
    // transforms get; [0, 0, 0, 0] is refused below because it cannot be scaled.
    EXPECT_EQ(arm->mEntries[1].mLocalQuat.w, 1.0f);
    EXPECT_EQ(arm->mEntries[2].mAnimTranslationScale.y, 2.0f);
    EXPECT_EQ(arm->mEntries[2].mConstraints.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(arm->mEntries[0].mResourceGroupMembership.count(String("Arms")), 1u);
    std::unique_ptr<PropertySet> bearer = Load(mOutput.Join("bearer.prop"));
    ASSERT_TRUE(bearer);
    // The property set is built in the same run and refers to the skeleton by name through a typed
    // handle; only the type is checked.
    EXPECT_EQ(bearer->GetKeyType(Symbol("Skeleton File")), TypeDescriptionOf<Handle<Skeleton>>());

    // The ring cases matter most for whoever walks the bones upwards: with \"a\" under \"b\" and
    // \"b\" under \"a\" there is no root to arrive at. A bone that is its own parent is the
    // shortest such ring and has a message of its own.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "bone \"a\" is named twice"},
        {R"({"bones": [{"name": "a", "parent": "b"}]})", "no bone is named \"b\""},
        {R"({"bones": [{"name": "a", "parent": "a"}]})", "it is its own parent"},
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}]})", "make a ring"},
        {R"({"bones": [{"name": "a", "size": 1}]})", "unknown member \"size\""},
        {R"({"bones": [{"name": "a", "rot": [0, 0, 0, 0]}]})", "the rotation has no length"},
        {R"({"bones": [{"name": "a", "constraint": {"type": "slider"}}]})", "\"hinge\" or \"ball\""},
        {R"({"joints": []})", "unknown member \"joints\""},
    };
    // bearer.prop.json stays in the source folder during these rounds. It is still valid, so the
    // failures can come only from the skeleton.
    for (const Case& c : cases) {
        mSource.Write("arm.skl.json", c.source);
        mOutput.Write("arm.skl", "the old file");
        result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("arm.skl"), "the old file") << c.error;
    }
}

} // namespace

// Compares built textures with the pictures they were made from, texel by texel at the top level.
// The allowed error depends on the format, because the block formats lose detail when they
// compress.
TEST_F(SampleTextureTest, TheSampleTexturesReadBackWithTheirFormatsLevelsAndTexels) {
    // The uncompressed cursor must match its picture exactly, so its error is 0. The compressed
    // ones may be off by 40 or 48 in the worst channel of the worst texel, which allows for block
    // compression but would not let swapped channels or a flipped picture through in a picture
    // with strong contrasts.
    const struct Case {
        const char* name;
        int32_t format;
        uint32_t levels;
        int maxError; // per channel, 0..255
        uint32_t addressU;
    } cases[] = {
        {"cursor_lantern", eSurface_ARGB8, 1, 0, 0},
        {"hill_grass", eSurface_DXT1, 5, 40, 1},
        {"bark", eSurface_DXT1, 5, 40, 1},
        {"lantern_flame", eSurface_DXT5, 4, 48, 0},
        {"title_card", eSurface_DXT5, 1, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<RxTexture> texture = LoadTexture(std::string(SAMPLE_DATA_DIR) + "/" + c.name + ".d3dtx");
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->mSurfaceFormat, c.format);
        EXPECT_EQ(texture->mNumMipLevels, c.levels);
        EXPECT_EQ(texture->mVersion, 5);
        EXPECT_EQ(texture->mSamplerState.GetField(RxSamplerStateBlock::eSamplerAddressU), c.addressU);
        GfxImage image;
        ASSERT_TRUE(GfxReadPng(std::string(SAMPLE_SOURCE_DIR) + "/" + c.name + ".png", image, nullptr));
        EXPECT_EQ(texture->mWidth, image.mWidth);
        RxTextureLock lock;
        // The lock asks for the uncompressed format whatever the texture is stored in, so the loop
        // below can read four bytes a texel for the compressed ones too.
        ASSERT_TRUE(texture->Lock(lock, RxTextureLockRequest{eSurface_ARGB8, 0, 0, true, false}));
        int worst = 0;
        for (uint32_t y = 0; y < image.mHeight; ++y)
            for (uint32_t x = 0; x < image.mWidth; ++x) {
                // Rows are found by the lock's pitch, not by width times 4, since a row may be
                // longer than its texels.
                const uint8_t* texel = lock.mpData + y * lock.mPitch + x * 4;
                const uint8_t* pixel = image.Pixel(x, y);
                // The two sides order their channels differently: the texel has blue first, the
                // picture red first. Channel 0, red, is therefore compared with byte 2 of the
                // texel, and channel 2, blue, with byte 0; green is in the middle on both sides.
                for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(texel[2 - ch]) - int(pixel[ch])));
                // Alpha is left out for DXT1, which has at most one bit for it and could not
                // follow a picture's alpha within the allowed error.
                if (c.format != eSurface_DXT1) worst = std::max(worst, std::abs(int(texel[3]) - int(pixel[3])));
            }
        texture->Unlock(lock);
        // Only the worst difference is checked, once for each texture, so a bad texture gives one
        // failure and not one for each texel.
        EXPECT_LE(worst, c.maxError);
    }
}

// A picture may have a settings file beside it, and a fault in either has to be reported under the
// name of the file that is at fault.
TEST_F(SampleBuildTest, ABadPictureOrSidecarIsRefusedWithItsNameAndLeavesTheOldOutput) {
    // Read through a lambda that is called at once, so the string can be const and the stream is
    // closed again straight away. The sample's real picture is used because the sidecar cases need
    // a picture that is good.
    const std::string picture = []{
        std::ifstream in(std::string(SAMPLE_SOURCE_DIR) + "/bark.png", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    ASSERT_FALSE(picture.empty());
    // Cutting the picture in half leaves a valid beginning, so this catches a tool that looks only
    // at the head of the file. The other sidecar faults are a format that is not offered, a
    // negative number of levels, an unknown setting and an array in place of an object.
    const struct Case {
        std::string png;
        std::string sidecar; // empty: none
        const char* file;
        const char* error;
    } cases[] = {
        {"not a picture", "", "bark.png", "not a usable PNG"},
        {picture.substr(0, picture.size() / 2), "", "bark.png", "not a usable PNG"},
        {picture, "{\"format\": \"BC7\"}", "bark.texture.json", "bad value of \"format\""},
        {picture, "{\"mips\": -1}", "bark.texture.json", "bad value of \"mips\""},
        {picture, "{\"shininess\": 1}", "bark.texture.json", "unknown setting \"shininess\""},
        {picture, "[1]", "bark.texture.json", "not a JSON object"},
    };
    for (const Case& c : cases) {
        mSource.Write("bark.png", c.png);
        // Written only for the cases that have one. The picture cases have to run without a
        // sidecar, so that the message can name only the picture.
        if (!c.sidecar.empty()) mSource.Write("bark.texture.json", c.sidecar);
        mOutput.Write("bark.d3dtx", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.file), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("bark.d3dtx"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("bark.d3dtx.new")) << c.error;
        // Takes the sidecar away again so that it cannot leak into the next round. Removing a file
        // that is not there is no error, so the rounds without one need no test.
        std::filesystem::remove(mSource.Join("bark.texture.json"));
    }
    mSource.Write("bark.png", picture);
    // Ends with a sidecar that uses three settings at once and is accepted. The old file left by
    // the last refusal must now be gone, which shows that the picture was refused for its settings
    // and not for itself.
    mSource.Write("bark.texture.json", "{\"format\": \"L8\", \"mips\": 2, \"filtering\": \"point\"}");
    EXPECT_EQ(Build().mExitCode, 0);
    EXPECT_NE(mOutput.Read("bark.d3dtx"), "the old file");
}

// Synthesizes a sound from a description and opens it with the engine's audio system, which shows
// that the loop and the sync points are stored where that system finds them.
TEST_F(SampleBuildTest, TonesAreSynthesizedIntoVorbisWithTheirLoopAndSyncPointsAndBadOnesRefused) {
    mSource.Write("fire.tone.json", R"({"length": 1.0, "noise": [{"start": 0, "length": 1.0, "pops": 20}],
        "notes": [{"frequency": 440, "start": 0, "length": 0.5}],
        "loop": {"start": 0.25, "end": 0.75}, "syncpoints": [0.25, 0.5]})");
    ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    // The scripted backend takes the place of a real audio device, so the case runs on a machine
    // without sound.
    AudioSystem audio(std::make_unique<ScriptedAudioBackend>());
    AudioSound* sound = nullptr;
    // Opened blocking, so the sound is ready when the call returns and its length and points can
    // be asked for at once.
    ASSERT_EQ(audio.OpenSound(mOutput.Join("fire.ogg").c_str(), AudioSystem::kOpenBlocking, &sound), eAudioOk);
    uint32_t frames = 0, start = 0, end = 0;
    int syncs = 0;
    ASSERT_EQ(sound->GetLengthFrames(&frames), eAudioOk);
    // One second at 48000 frames a second. The loop and sync positions below use the same rate.
    EXPECT_EQ(frames, 48000u);
    ASSERT_EQ(sound->GetLoopPoints(&start, &end), eAudioOk);
    EXPECT_EQ(start, 12000u);
    // The loop in the source runs from 0.25 to 0.75 seconds, frames 12000 to 36000. The end
    // reported is the last frame that belongs to the loop, hence 35999 and a loop of exactly 24000
    // frames.
    EXPECT_EQ(end, 35999u);
    ASSERT_EQ(sound->GetSyncPointCount(&syncs), eAudioOk);
    EXPECT_EQ(syncs, 2);

    // A frequency has to stay below half the rate, 24000 Hz here, so 30000 is refused: it could
    // not be represented. The sync point at 2 seconds lies beyond a sound of 1 second, and a loop
    // has to end after it starts.
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"notes": []})", "\"length\" more than 0"},
        {R"({"length": 500})", "at most 120 seconds"},
        {R"({"length": 1, "notes": [{"frequency": 30000, "length": 1}]})", "below half the rate"},
        {R"({"length": 1, "noise": [{"start": -1, "length": 1}]})", "noise needs"},
        {R"({"length": 1, "loop": {"start": 0.8, "end": 0.2}})", "\"loop\" needs"},
        {R"({"length": 1, "syncpoints": [2]})", "outside the sound"},
        {R"([1])", "not a JSON object"},
    };
    for (const Case& c : cases) {
        mSource.Write("fire.tone.json", c.source);
        mOutput.Write("fire.ogg", "the old file");
        result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("fire.ogg"), "the old file") << c.error;
    }
}

// A resource read from a file as a resource load reads it; null when it does not load.
template <class T>
std::unique_ptr<T> LoadActingResource(const std::string& path) {
    // Serves the resource types that need nothing special after their members are read: style
    // guides, agent maps, particle properties, sprites and chores. Which type is read depends on T
    // alone; nothing checks it against the file's extension.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "acting.bin"), eMetaStream_Read, nullptr)) return nullptr;
    // For types that hold handles, the caller must have a table up before the call and let the
    // object go before the table.
    auto object = std::make_unique<T>();
    const int32_t result =
        MetaPerformOperation(object.get(), TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(object) : nullptr;
}

// Reads two kinds of acting data in one case, the style guide with its idles and mumbles and the
// map from agents to actors, then mixes refusals of both kinds in one list.
TEST_F(SampleBuildTest, TheSampleStyleGuideAndAgentMapAreBuiltAndBadOnesRefused) {
    const std::string data = SAMPLE_DATA_DIR;
    // Needed here because the idles and mumbles name their animations and chores through handles,
    // and the checks compare those names.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    {
        std::unique_ptr<StyleGuide> guide = LoadActingResource<StyleGuide>(data + "/bearer.style");
        ASSERT_NE(guide, nullptr);
        ASSERT_EQ(guide->GetNumPaletteClasses(), 2);
        EXPECT_EQ(guide->GetDefaultPaletteClass()->mName, String("Calm"));
        EXPECT_EQ(guide->FindPaletteClassByName("steady"), guide->GetPaletteClass(0));
        // The pointers lead into the guide and are not owned. An unknown class name would give the
        // second call nothing to work on, so the two names here have to match the sample's source.
        ActingPaletteGroup* startled = guide->FindPaletteClassByName("Nervous")->FindGroupByName("Startled");
        ASSERT_NE(startled, nullptr);
        EXPECT_EQ(startled->mWeight, 2.0f);
        // The groups' idles and mumbles keep the resources they name.
        EXPECT_EQ(startled->mIdle.mhChore.GetObjectName(), Symbol("bearer_breathe.chore"));
        // The same kind of entry may name a chore or an animation, each through its own handle:
        // \"Startled\" idles with a chore, while the default group idles with an animation.
        ActingPaletteGroup* nervous = guide->FindPaletteClassByName("Nervous")->GetDefaultGroup();
        EXPECT_EQ(nervous->mIdle.mhAnim.GetObjectName(), Symbol("bearer_idle.anm"));
        EXPECT_EQ(nervous->mMumbleMouth.mhAnim.GetObjectName(), Symbol("bearer_mutter.anm"));
        // A group without a mumble has an empty name there, not some default animation.
        EXPECT_EQ(guide->GetDefaultPaletteClass()->GetDefaultGroup()->mMumbleMouth.mhAnim.GetObjectName(), Symbol());
        std::unique_ptr<AgentMap> map = LoadActingResource<AgentMap>(data + "/lanternhill.amap");
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->AgentToActor("Lantern Bearer"), String("Lamplighter"));
        ASSERT_NE(map->FindEntry("watchman"), nullptr);
        EXPECT_EQ(map->FindEntry("watchman")->mazGuides.count(String("watchman-body")), 1u);
    }
    HandleObjectInfoTable::Destroy();
    // The messages give the way to the fault, such as \"class 0 group 0 idle\", counting from 0.
    // An idle or mumble is recognised by its extension, so a sound file is refused at once, while
    // \"shake.anm\" is accepted by name without having to exist.
    struct Case {
        const char* mFile;
        const char* mSource;
        const char* mError;
    } cases[] = {
        {"guide.style", R"({"classes": [{"groups": []}]})", "class 0: a name was expected"},
        {"guide.style", R"({"classes": [{"name": ""}]})", "class 0: a name was expected"},
        {"guide.style", R"({"classes": []})", "at least one class"},
        {"guide.style", R"({"classes": [{"name": "Calm", "groups": [{"name": "Shaky", "idle": "shake.wav"}]}]})",
         "class 0 group 0 idle: \"shake.wav\" names no animation (.anm) or chore (.chore)"},
        {"guide.style", R"({"classes": [{"name": "Calm", "groups": [{"idle": "shake.anm"}]}]})",
         "class 0 group 0: a name was expected"},
        {"guide.style", R"({"classes": [{"name": "Calm", "mood": 1}]})", "class 0: unknown member \"mood\""},
        {"guide.style", R"({"classes": [{"name": "Calm", "groups": [{"name": "Default", "mumble": "hm.wav"}]}]})",
         "class 0 group 0 mumble: \"hm.wav\" names no animation (.anm) or chore (.chore)"},
        {"town.amap", R"([])", "an object of agents"},
        {"town.amap", R"({"Guard": {"models": ["helmet", 3]}})", "agent \"Guard\" models 1: a name was expected"},
        {"town.amap", R"({"Guard": {"actor": 5}})", "agent \"Guard\" actor: a text was expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mError);
        const std::string file = c.mFile;
        mSource.Write(file + ".json", c.mSource);
        mOutput.Write(file, "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1);
        EXPECT_NE(result.mErr.find(mSource.Join(file + ".json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.mError), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read(file), "the old file");
        // Two source files share the folder in turns, so the bad one is replaced by a valid one
        // before the next round. Otherwise a bad guide.style.json would still be there, and would
        // still fail the build, when the town.amap cases are run.
        mSource.Write(file + ".json", file == "town.amap" ? "{}" : R"({"classes": [{"name": "Calm"}]})");
    }
}

// The flame's particle properties and sprite read back as their sources say; bad sources are refused with their
// reason and leave the old output.
TEST_F(SampleBuildTest, TheSampleFlameParticlesAreBuiltAndBadOnesRefused) {
    // The data folder is used for the good half; the bad half writes its own small sources.
    const std::string data = SAMPLE_DATA_DIR;
    {
        std::unique_ptr<ParticleProperties> properties = LoadActingResource<ParticleProperties>(data + "/flame.particle");
        ASSERT_NE(properties, nullptr);
        ASSERT_EQ(properties->mAnimations.GetSize(), 1);
        ASSERT_NE(properties->mAnimations[0].mpSamples, nullptr);
        EXPECT_EQ(properties->mAnimations[0].mpSamples->mSampleCount, 4);
        // Samples are counted from 0, so this is the last of the four, and position 1 is y. The
        // value returns below as the second number of the first property map's last texel.
        EXPECT_EQ(properties->mAnimations[0].mpSamples->samples[3].position[1], 0.3f);
        // The property maps a vertex program reads: a texel per sample, offset (with 1 in alpha), shape, colour.
        const float expected[3][4] = {{0.0f, 0.3f, 0.0f, 1.0f}, {0.3f, 0.0f, 0.0f, 0.5f}, {0.8f, 0.3f, 0.1f, 0.0f}};
        // There is one map for each of the three groups of properties. Each map is a single row
        // with four texels, one for each sample, so a sample's number is also its x position in
        // the map.
        for (int32_t slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE(slot);
            RxTexture* map = properties->GetTexture(slot);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->mSurfaceFormat, eSurface_RGBA32F);
            EXPECT_EQ(map->mWidth, 4u);
            EXPECT_EQ(map->mHeight, 1u);
            EXPECT_EQ(map->mType, eTxParticleProperties);
            ASSERT_EQ(map->GetRegions().size(), 1u);
            // Four texels of four floats at 4 bytes each are 64 bytes, with no padding.
            EXPECT_EQ(map->GetRegions()[0].mDataSize, 4 * 16);
            // The texels are stored as they are: the last sample's texel is in the file.
            std::ifstream in(data + "/flame.particle", std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The 16 bytes of the expected texel are taken just as they lie in memory and searched
            // for in the file. This needs exact float values, so it holds only while the build
            // stores the source's numbers unchanged.
            const std::string texel(reinterpret_cast<const char*>(expected[slot]), sizeof(expected[slot]));
            EXPECT_NE(bytes.find(texel), std::string::npos);
        }
        std::unique_ptr<ParticleSprite> sprite = LoadActingResource<ParticleSprite>(data + "/flame.sprite");
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->mBlendMode.mVal, 5);
        EXPECT_EQ(sprite->mSpriteSize.y, 0.3f);
        ASSERT_EQ(sprite->mAnimations.GetSize(), 1);
        // The flame's sheet has a single frame, so its one animation is one frame long.
        EXPECT_EQ(sprite->mAnimations[0].mFrameCount, 1);
    }
    // A particle sample is 12 numbers in a row. Three are refused, and the replacement source
    // further down shows a complete one: position, shape and colour values together with the rest.
    struct Case {
        const char* mFile;
        const char* mSource;
        const char* mError;
    } cases[] = {
        {"fire.particle", R"([])", "the top level must be an object"},
        {"fire.particle", R"({"animations": []})", "at least one animation"},
        {"fire.particle", R"({"animations": [{"name": "a", "samples": [[1, 2, 3]]}]})",
         "animation 0 sample 0: an array of 12 numbers"},
        {"fire.particle", R"({"animations": [{"samples": [[0,0,0,0,1,0,0,1,1,1,1,1]]}]})", "animation 0: {\"name\""},
        {"fire.sprite", R"({"grid": [1, 1], "size": [1, 1]})", "texture: the sheet's texture name"},
        {"fire.sprite", R"({"texture": "a.d3dtx", "grid": [0, 1], "size": [1, 1]})", "grid: at least one frame"},
        {"fire.sprite", R"({"texture": "a.d3dtx", "grid": [1, 1], "size": [1, 1], "animations": [{"name": "b", "start": -1, "frames": 2}]})",
         "animation 0 start: a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mError);
        const std::string file = c.mFile;
        mSource.Write(file + ".json", c.mSource);
        mOutput.Write(file, "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1);
        EXPECT_NE(result.mErr.find(mSource.Join(file + ".json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.mError), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read(file), "the old file");
        // The valid source put in place differs for each of the two kinds, so that when the list
        // moves on from the particle cases to the sprite cases, only the new file can fail.
        mSource.Write(file + ".json", file == "fire.sprite"
                                          ? R"({"texture": "a.d3dtx", "grid": [1, 1], "size": [1, 1]})"
                                          : R"({"animations": [{"name": "a", "samples": [[0,0,0,0,1,0,0,1,1,1,1,1]]}]})");
    }
}

// The lantern walk names the bearer's walk, the nested bow and his two blocking keys; the bow is for any agent.
TEST_F(SampleBuildTest, TheSampleChoresAreBuiltAndBadOnesRefused) {
    // Chores are the most connected resource here: agents own resources, resources have blocks and
    // curves, and a resource may be a file, another chore, an object of its own or a track with no
    // object. One good example of each is read back.
    const std::string data = SAMPLE_DATA_DIR;
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    // The chores let their handles go before the table goes.
    [&] {
        // These checks sit in a lambda that is called at once. A failed ASSERT returns only from
        // the lambda, so the chores it holds are destroyed and the table after it is still taken
        // down in the right order.
        std::unique_ptr<Chore> walk = LoadActingResource<Chore>(data + "/lantern_walk.chore");
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->mLength, 2.0f);
        ASSERT_EQ(walk->GetNumAgents(), 2);
        // An agent is looked up by name to get an index, and the index gives the agent. The name
        // matches without regard to case, as \"lantern bearer\" finds the agent written \"Lantern
        // Bearer\".
        const Ptr<ChoreAgent> bearer = walk->GetAgent(walk->FindAgent("lantern bearer"));
        ASSERT_TRUE(bearer);
        // The walk, the bow and the blocking track.
        ASSERT_EQ(bearer->GetNumResources(), 3);
        // Resources belong to the chore, and an agent keeps only their indexes. So the agent's
        // resource 0 has to be turned into a chore index first; using 0 directly would be right
        // only by chance.
        const Ptr<ChoreResource> cycle = walk->GetResource(bearer->GetResourceIndex(0));
        EXPECT_EQ(cycle->mResName, Symbol("bearer_walk.anm"));
        // The handle knows from the name's extension which type it refers to: \".anm\" gives an
        // animation, and \".chore\" below gives another chore that is played inside this one.
        EXPECT_EQ(cycle->mhObject.GetTypeDescription(), TypeDescriptionOf<Animation>());
        ASSERT_EQ(cycle->mBlocks.GetSize(), 1);
        EXPECT_TRUE(cycle->mBlocks[0].mbLoopingBlock);
        const Ptr<ChoreResource> bow = walk->GetResource(bearer->GetResourceIndex(1));
        EXPECT_EQ(bow->mhObject.GetTypeDescription(), TypeDescriptionOf<Chore>());
        EXPECT_EQ(bow->mPriority, 10);
        EXPECT_EQ(bow->GetStartTime(), 1.0f);
        const Ptr<ChoreResource> blocking = bearer->GetBlockingResource(false);
        ASSERT_TRUE(blocking);
        // The blocking track is an ordinary resource marked by its priority, and it is also the
        // third of the agent's three resources.
        EXPECT_EQ(blocking->mPriority, ChoreAgent::kBlockingPriority);
        ASSERT_EQ(blocking->mControlAnimation.mValues.GetSize(), 1);
        EXPECT_EQ(blocking->mControlAnimation.mValues[0]->GetValueKind(), 4);
        // The last blocking key lies at 2 seconds, the length of the chore, so the bearer is led
        // from the start to the end.
        EXPECT_EQ(blocking->mControlAnimation.mValues[0]->GetLastKeyTime(), 2.0f);
        int32_t steps = 0;
        EXPECT_TRUE(cycle->mResourceProperties.GetKeyValue<int32_t>(Symbol("Walk Cycle Steps"), steps, 0));
        EXPECT_EQ(steps, 2);
        ASSERT_EQ(bow->mControlAnimation.mValues.GetSize(), 1);
        // The nested bow has one curve of its own, which says how much the bow contributes over
        // time.
        EXPECT_EQ(bow->mControlAnimation.mValues[0]->mName, Symbol("contribution"));
        // The raven perches on the signpost while the walk plays.
        const Ptr<ChoreAgent> raven = walk->GetAgent(walk->FindAgent("Raven"));
        ASSERT_TRUE(raven);
        EXPECT_TRUE(raven->mAttachment.mbDoAttach);
        EXPECT_EQ(raven->mAttachment.mAttachTo, String("Signpost"));
        EXPECT_FLOAT_EQ(raven->mAttachment.mAttachPos.y, 1.6f);
        // The raven is let go when the walk ends, since it is not left attached. The refusal cases
        // below check that this setting accepts only true or false.
        EXPECT_FALSE(raven->mAttachment.mbLeaveAttachedWhenComplete);
        std::unique_ptr<Chore> bowChore = LoadActingResource<Chore>(data + "/bow.chore");
        ASSERT_NE(bowChore, nullptr);
        // An agent named \"default\" stands for whoever plays the chore, which is what lets the
        // bow be used by any agent; here it is the only agent and so has index 0.
        EXPECT_EQ(bowChore->FindAgent("DEFAULT"), 0);
        EXPECT_EQ(bowChore->mLength, 1.0f);
        // The reach carries its attach entry itself: an object of its own, named by no file.
        std::unique_ptr<Chore> reach = LoadActingResource<Chore>(data + "/bearer_reach.chore");
        ASSERT_NE(reach, nullptr);
        ASSERT_EQ(reach->GetNumResources(), 1);
        const Ptr<ChoreResource> entry = reach->GetResource(0);
        // An embedded object is stored inside the chore, so it has to be present at once after
        // loading, without a file being looked up. That is what the check for a non-null object
        // adds to the type check.
        EXPECT_TRUE(entry->mbEmbedded);
        EXPECT_EQ(entry->mhObject.GetTypeDescription(), TypeDescriptionOf<InverseKinematicsAttach>());
        EXPECT_NE(entry->mhObject.GetObjectIfPresent(), nullptr);
        int32_t chain = 0;
        EXPECT_TRUE(entry->mResourceProperties.GetKeyValue<int32_t>(Symbol("Chain Length"), chain, 0));
        EXPECT_EQ(chain, 4);
        // The bearer's aside names his style on his own resource, a track that plays on nothing.
        std::unique_ptr<Chore> mutter = LoadActingResource<Chore>(data + "/bearer_mutter.chore");
        ASSERT_NE(mutter, nullptr);
        const Ptr<ChoreAgent> speaker = mutter->GetAgent(mutter->FindAgent("Lantern Bearer"));
        ASSERT_TRUE(speaker);
        const Ptr<ChoreResource> own = speaker->GetAgentResource();
        ASSERT_TRUE(own);
        // The style track is found by its name on the agent's own resource and then cast to a
        // track of texts; a null result would mean that it was stored as another type.
        auto* styles = dynamic_cast<KeyframedValue<String>*>(
            own->mControlAnimation.FindAnimatedValue(Symbol("Style Idle")));
        ASSERT_NE(styles, nullptr);
        EXPECT_EQ(styles->GetValueKind(), 7);
        ASSERT_EQ(styles->mSamples.mSize, 1);
        EXPECT_EQ(styles->mSamples[0].mValue, String("Nervous"));
    }();
    HandleObjectInfoTable::Destroy();
    // Blocks must run forwards and must not overlap: [1, 0] ends before it starts, and in [0, 2],
    // [1, 3] the second begins before the first has ended, so it is reported as block 1. Agent
    // names are compared without case, so \"Al\" and \"AL\" clash. Embedded resources are unique
    // over the whole chore and not just within one agent.
    struct Case {
        const char* mSource;
        const char* mError;
    } cases[] = {
        {R"({"agents": []})", "agents: an array of at least one agent was expected"},
        {R"({"agents": [{"name": "Al"}, {"name": "AL"}]})", "agent 1: the agent \"AL\" is named twice"},
        {R"({"agents": [{"name": "Al", "mood": 1}]})", "agent 0: unknown member \"mood\""},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "walk.xyz", "blocks": [[0, 1]]}]}]})",
         "agent 0 resource 0: \"walk.xyz\" has no extension the engine knows"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "walk.anm"}]}]})",
         "agent 0 resource 0: \"blocks\" must be a non-empty array of [start, end]"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "walk.anm", "blocks": [[1, 0]]}]}]})",
         "agent 0 resource 0 block 0: blocks run forwards"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "walk.anm", "blocks": [[0, 2], [1, 3]]}]}]})",
         "agent 0 resource 0 block 1: blocks run forwards"},
        {R"({"agents": [{"name": "Al", "blocking": [[1, [0, 0, 0]], [0, [1, 0, 0]]]}]})",
         "agent 0 blocking key 1: the keys are not in time order"},
        {R"({"agents": [{"name": "Al", "style idle": [[0, 5]]}]})", "agent 0 style idle key 0: a text was expected"},
        {R"({"length": -1, "agents": [{"name": "Al"}]})", "length: a chore lasts more than nothing"},
        {R"({"agents": [{"name": "Al", "attachment": {"node": "hand"}}]})",
         "agent 0 attachment: the agent to attach to was expected"},
        {R"({"agents": [{"name": "Al", "attachment": {"to": "Bo", "rotation": [0, 0, 0, 0]}}]})",
         "agent 0 attachment rotation: a quaternion of some length was expected"},
        {R"({"agents": [{"name": "Al", "attachment": {"to": "Bo", "leave attached": 1}}]})",
         "agent 0 attachment leave attached: true or false was expected"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "walk.anm", "blocks": [[0, 1]],
                          "curves": {"time": [[1, 0], [0, 1]]}}]}]})",
         "agent 0 resource 0 curves \"time\" key 1: the keys are not in time order"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "walk.anm", "blocks": [[0, 1]], "properties": 3}]}]})",
         "agent 0 resource 0: \"properties\" must be an object of keys"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "reach", "embedded": "Nothing", "blocks": [[0, 1]]}]}]})",
         "agent 0 resource 0: \"Nothing\" is no type a chore can play"},
        {R"({"agents": [{"name": "Al", "resources": [{"name": "reach", "embedded": "InverseKinematicsAttach",
                          "blocks": [[0, 1]]}]}, {"name": "Bo", "resources": [{"name": "reach",
                          "embedded": "InverseKinematicsAttach", "blocks": [[0, 1]]}]}]})",
         "agent 1 resource 0: the embedded resource \"reach\" is named twice"},
    };
    // A single output name is used for the whole list, so each bad source overwrites the one
    // before and nothing has to be put back between rounds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mError);
        mSource.Write("dance.chore.json", c.mSource);
        mOutput.Write("dance.chore", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1);
        EXPECT_NE(result.mErr.find(mSource.Join("dance.chore.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.mError), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("dance.chore"), "the old file");
    }
    // Without a length the chore lasts as long as its blocks and keys.
    mSource.Write("dance.chore.json",
                  R"({"agents": [{"name": "Al", "resources": [{"name": "walk.anm", "blocks": [[0, 1.5]]}],
                                  "blocking": [[0, [0, 0, 0]], [2.5, [1, 0, 0]]]}]})");
    const ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    std::unique_ptr<Chore> dance = LoadActingResource<Chore>(mOutput.Join("dance.chore"));
    ASSERT_NE(dance, nullptr);
    // The block ends at 1.5 and the last blocking key is at 2.5. The later of the two is the
    // length, so a chore without a \"length\" is never cut off before its last key.
    EXPECT_EQ(dance->mLength, 2.5f);
}

namespace {

// A ".d3dmesh" file read as a resource load reads it; null when it does not read.
std::unique_ptr<D3DMesh> LoadMesh(const std::string& path) {
    // The mesh's vertex and index data are part of the same file, so the one read brings in
    // everything the checks below look at, and no graphics device is needed.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MetaStream stream;
    if (bytes.empty() || !stream.Open(testsupport::MemoryStreamOf(bytes, "sample.d3dmesh"), eMetaStream_Read, nullptr))
        return nullptr;
    // Vertex buffers and triangle sets belong to the mesh. The buffers a case takes from it are
    // plain pointers that end with it.
    auto mesh = std::make_unique<D3DMesh>();
    const int32_t result =
        MetaPerformOperation(mesh.get(), TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(mesh) : nullptr;
}

} // namespace

// Checks the counts, bounds, flags and textures of four built meshes, then looks at single
// vertices: the colours and the skinning of the bearer.
TEST_F(SampleBuildTest, TheSampleMeshesReadBackWithTheirCountsBoundsAndTextures) {
    constexpr uint32_t kStreams = D3DMesh::eHasIndexBuffer | D3DMesh::eHasPosStream | D3DMesh::eHasNormStream |
                                  D3DMesh::eHasUV1Stream | D3DMesh::eHasColorStream;
    // One row for each mesh. \"sets\" and the length of \"textures\" have to agree, because the
    // loop below takes one texture name for each triangle set.
    const struct Case {
        const char* name;
        int32_t vertices, sets, triangles;
        std::vector<const char*> textures; // slot 0 of each set, "" for none
        float minY, maxY;
        int32_t alphaMode;
        uint32_t skinFlags; // the bone streams and the deformable bit of a skinned mesh
    } cases[] = {
        {"hill", 81, 1, 128, {"hill_grass.d3dtx"}, 0.0f, 2.5f, 0, 0},
        {"signpost", 40, 1, 20, {"bark.d3dtx"}, 0.0f, 2.0f, 0, 0},
        {"bearer", 32, 1, 14, {"bearer_cloth.d3dtx"}, 0.0f, 1.75f, 0,
         D3DMesh::eHasBlendWeightStream | D3DMesh::eHasBlendIdxStream | D3DMesh::eDeformable},
        {"lantern", 24, 2, 12, {"", "lantern_flame.d3dtx"}, 0.0f, 0.25f, BlendMode::eAlpha, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<D3DMesh> mesh = LoadMesh(std::string(SAMPLE_DATA_DIR) + "/" + c.name + ".d3dmesh");
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->mName, String(c.name) + ".d3dmesh");
        EXPECT_EQ(mesh->mVersion, 17);
        // Compared as a whole and not bit by bit, so a stream too many fails as surely as one that
        // is missing. Only the bearer adds the two bone streams and the deformable bit.
        EXPECT_EQ(mesh->mFlags.Bits(), kStreams | D3DMesh::eIsManualSort | c.skinFlags);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh->GetIndexBuffer()->mFormat, RxIndexBuffer::eFormat_Index16);
        EXPECT_NEAR(mesh->mBoundingBox.mMin.y, c.minY, 0.01f);
        EXPECT_NEAR(mesh->mBoundingBox.mMax.y, c.maxY, 0.01f);
        EXPECT_GT(mesh->mBoundingSphere.mRadius, 0.0f);
        ASSERT_EQ(mesh->mTriangleSets.GetSize(), c.sets);
        int32_t triangles = 0;
        // The triangles are added up over the sets and compared at the end, so the lantern's 12
        // may be shared out between its two sets in any way.
        for (int32_t s = 0; s < c.sets; ++s) {
            const D3DMesh::TriangleSet& set = mesh->mTriangleSets[s];
            triangles += set.mNumPrimitives;
            EXPECT_TRUE(set.mbDrawable);
            EXPECT_EQ(set.mAlphaMode, c.alphaMode);
            const int32_t index = set.mTxIndex[eTextureSlot_Diffuse];
            // A set without a texture carries -1 instead of an index. The continue is needed, as
            // the name check below would otherwise index the texture array with it.
            if (c.textures[size_t(s)][0] == 0) {
                EXPECT_EQ(index, -1);
                continue;
            }
            ASSERT_GE(index, 0);
            EXPECT_EQ(mesh->mTextures[eTextureSlot_Diffuse][index].mNameSymbol, Symbol(c.textures[size_t(s)]));
        }
        EXPECT_EQ(triangles, c.triangles);
    }
    // The bearer's vertex colours are his own; the others are white.
    std::unique_ptr<D3DMesh> bearer = LoadMesh(std::string(SAMPLE_DATA_DIR) + "/bearer.d3dmesh");
    ASSERT_TRUE(bearer);
    float colour[4] = {};
    // Reads one vertex as four floats into a 16-byte space. The stored order is blue, green, red,
    // alpha, so red is found at index 2 and blue at index 0. The tolerance of 0.01 leaves room for
    // colours kept as bytes, whose steps are about 0.004.
    ASSERT_TRUE(bearer->GetVertexStream(D3DMesh::eStreamColor)->ReadComponent(colour, 16, 1, 5, 0));
    EXPECT_NEAR(colour[2], 0.25f, 0.01f) << "red, stored third";
    EXPECT_NEAR(colour[0], 0.45f, 0.01f) << "blue, stored first";
    EXPECT_TRUE(bearer->mTriangleSets[0].mFlags.Bits() == 0x180u);
    // He is skinned by three of his bones: each vertex wholly by the nearest at rest (the hem by the pelvis,
    // the crown by the head).
    ASSERT_EQ(bearer->mBonePalettes.GetSize(), 1);
    // The palette lists the bones this mesh uses, in the order pelvis, spine, head. The vertices
    // refer to positions in this list and not to bones of the skeleton, so 0 means the pelvis and
    // 2 the head below.
    ASSERT_EQ(bearer->mBonePalettes[0].GetSize(), 3);
    const char* const kBones[3] = {"pelvis", "spine", "head"};
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(bearer->mBonePalettes[0][b].mBoneName, Symbol(kBones[b])) << b;
    EXPECT_EQ(bearer->mTriangleSets[0].mBonePaletteIndex, 0);
    RxVertexBuffer* positions = bearer->GetVertexStream(D3DMesh::eStreamPosition);
    RxVertexBuffer* bones = bearer->GetVertexStream(D3DMesh::eStreamBlendIndex);
    RxVertexBuffer* weights = bearer->GetVertexStream(D3DMesh::eStreamBlendWeight);
    ASSERT_TRUE(positions && bones && weights);
    const int32_t count = bearer->GetVertexCount();
    // The arrays are laid out by vertex: three floats for a position, four each for the bone
    // numbers and the weights. The byte steps passed below, 12 and 16, are these sizes times 4.
    std::vector<float> at(size_t(count) * 3), bone(size_t(count) * 4), weight(size_t(count) * 4);
    ASSERT_TRUE(positions->ReadComponent(at.data(), 12, count, 0, 0));
    ASSERT_TRUE(bones->ReadComponent(bone.data(), 16, count, 4, 0));
    ASSERT_TRUE(weights->ReadComponent(weight.data(), 16, count, 3, 0));
    int32_t hem = 0, crown = 0;
    // For each vertex the first weight has to be 1, so one bone alone moves it. The height is read
    // from position v * 3 + 1; near 0 the vertex is part of the hem, and above 1.74, with the mesh
    // 1.75 high, part of the crown.
    for (size_t v = 0; v < size_t(count); ++v) {
        EXPECT_NEAR(weight[v * 4], 1.0f, 0.01f) << v;
        // Adding a comparison counts the vertices for which it is true. A hem vertex bound to
        // another bone is not a failure in itself, but at least one must be bound to the pelvis,
        // and for the crown at least one to the head.
        if (at[v * 3 + 1] < 0.01f) hem += bone[v * 4] == 0.0f;
        if (at[v * 3 + 1] > 1.74f) crown += bone[v * 4] == 2.0f;
    }
    EXPECT_GT(hem, 0);
    EXPECT_GT(crown, 0);
    std::unique_ptr<D3DMesh> lantern = LoadMesh(std::string(SAMPLE_DATA_DIR) + "/lantern.d3dmesh");
    ASSERT_TRUE(lantern);
    EXPECT_TRUE(lantern->mTriangleSets[1].mFlags.Test(D3DMesh::TriangleSet::eFlagDoubleSided));
    EXPECT_EQ(lantern->mTriangleSets[1].mSpecularPower, 8.0f);
}

// A mesh comes from an .obj file with an optional settings file beside it, which may in turn name
// a skeleton. The message has to name the file that is at fault.
TEST_F(SampleBuildTest, ABadMeshSourceIsRefusedWithItsNameAndLeavesTheOldOutput) {
    // The smallest valid mesh. Faces in an .obj file count vertices from 1, so \"1 2 3\" uses the
    // three vertices given.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const struct Case {
        std::string obj;
        std::string sidecar; // empty: none
        const char* file;
        const char* error;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 1 2 7\n", "", "rock.obj", "a vertex that is not there"},
        {"v 0 0 0\n", "", "rock.obj", "no triangles"},
        {triangle, "{\"blend\": \"Shiny\"}", "rock.mesh.json", "bad value of \"blend\""},
        {triangle, "{\"blend\": 11}", "rock.mesh.json", "bad value of \"blend\""},
        {triangle, "{\"gloss\": 1}", "rock.mesh.json", "unknown setting \"gloss\""},
        {triangle, "[1]", "rock.mesh.json", "not a JSON object"},
        {triangle, "{\"skeleton\": \"gone.skl.json\"}", "rock.obj", "cannot read the skeleton \"gone.skl.json\""},
        {triangle, "{\"skeleton\": \"rock.skl.json\", \"bones\": [\"tail\"]}", "rock.obj", "no bone \"tail\""},
    };
    // A real skeleton with a single bone, \"root\". The last case needs it, so that the build gets
    // as far as looking for the bone \"tail\" and does not stop at a missing skeleton.
    mSource.Write("rock.skl.json", R"({"bones": [{"name": "root"}]})");
    for (const Case& c : cases) {
        mSource.Write("rock.obj", c.obj);
        // The skeleton faults are reported under rock.obj and not under the sidecar: the settings
        // themselves are well formed, and it is the mesh that cannot be skinned with them.
        if (!c.sidecar.empty()) mSource.Write("rock.mesh.json", c.sidecar);
        mOutput.Write("rock.d3dmesh", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.file), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("rock.d3dmesh"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("rock.d3dmesh.new")) << c.error;
        // Removes the sidecar so that the next round, and the good build after the loop, do not
        // inherit its settings.
        std::filesystem::remove(mSource.Join("rock.mesh.json"));
    }
    mSource.Write("rock.obj", triangle);
    // The same triangle without a sidecar is accepted, which shows that in the cases above the
    // settings were at fault and not the shape.
    ASSERT_EQ(Build().mExitCode, 0);
    std::unique_ptr<D3DMesh> rock = LoadMesh(mOutput.Join("rock.d3dmesh"));
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->GetVertexCount(), 3);
    float normal[3] = {};
    ASSERT_TRUE(rock->GetVertexStream(D3DMesh::eStreamNormal)->ReadComponent(normal, 12, 1, 2, 0));
    // The source has no normals, so one is worked out from the face: the edges (1, 0, 0) and (0,
    // 1, 0) have the cross product (0, 0, 1), which is why z is checked for 1. Turning the
    // vertices the other way round would give -1.
    EXPECT_EQ(normal[2], 1.0f) << "a face without normals gets its own";
}

namespace {

// An older dialog resource read from a file as a resource load reads it; false when it does not load.
bool LoadLegacyDialogs(const std::string& path, DialogResource& resource) {
    // Fills the caller's resource instead of returning a new one, so the caller decides when it is
    // cleared and destroyed in relation to the handle table. After a false return it may be partly
    // filled.
    std::ifstream in(path, std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "lantern.dlg"), eMetaStream_Read, nullptr)) return false;
    const int32_t result = MetaPerformOperation(&resource, TypeDescriptionOf<DialogResource>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed;
}

} // namespace

// The older dialogs are read back with their whole tree: a resource holds dialogs, solo items and
// texts, and below them branches, items and lines that are kept in tables by id.
TEST_F(SampleBuildTest, TheSampleLegacyDialogsReadBackWholeAndBadSourcesAreRefused) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        // Lives in an inner block and is cleared by hand at its end, so its elements are gone
        // before the record and the table are released.
        DialogResource lantern;
        ASSERT_TRUE(LoadLegacyDialogs(std::string(SAMPLE_DATA_DIR) + "/lantern.dlg", lantern));
        EXPECT_EQ(lantern.mDialogs.GetSize(), 1);
        EXPECT_EQ(lantern.mSoloItems.GetSize(), 2);
        EXPECT_EQ(lantern.mTexts.GetSize(), 1);
        // Nothing purged: two branches, seven items (five of the dialog's, two solo), eight lines.
        EXPECT_EQ(lantern.mResBranches.size(), 2u);
        // The tables are flat: an item is counted here whether it belongs to a branch or stands
        // alone, so five and two make seven. A reader that dropped elements nobody refers to would
        // show a smaller number.
        EXPECT_EQ(lantern.mResItems.size(), 7u);
        EXPECT_EQ(lantern.mResLines.size(), 8u);
        DialogDialog* greeting = lantern.FindDialog(String("greeting"));
        ASSERT_NE(greeting, nullptr);
        EXPECT_EQ(greeting->mUID, uint32_t(lantern.GetDialogID(greeting))) << "an element's own id is its key";
        ASSERT_NE(greeting->GetBranch(1), nullptr);
        EXPECT_EQ(greeting->GetBranch(1)->mName, "watch");
        ASSERT_NE(lantern.FindText(String("Welcome")), nullptr);
        // The text names its line in the language database by id, and it is that id and not the
        // words that the dialog file stores.
        EXPECT_EQ(lantern.FindText(String("Welcome"))->mLangResProxy.mLangID, 3);
        EXPECT_NE(lantern.FindSoloItem(String("Crow"), false), nullptr);
        // The greeting's second choice ends the whole dialog.
        ASSERT_NE(greeting->GetBranch(0)->GetItem(1), nullptr);
        EXPECT_EQ(greeting->GetBranch(0)->GetItem(1)->mName, "ask the way");
        EXPECT_EQ(greeting->GetBranch(0)->GetItem(1)->mExitTrigger, 2);
        EXPECT_EQ(greeting->GetBranch(0)->GetItem(0)->mExitTrigger, 0);
        lantern.Clear();
    }
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();

    // Names are compared without case, so \"Guard\" and \"GUARD\" are one name given twice. A
    // language line id has to be a whole number above 0, so 0 and 1.5 are both refused. An exit
    // trigger is 0, 1 or 2 written as a number, and the text \"2\" does not count.
    struct Case {
        std::string source;
        const char* error;
    } cases[] = {
        {R"({"dialogs": )", "not JSON"},
        {R"({"dialog": []})", "unknown member \"dialog\""},
        {R"({"solo items": [{"name": "Guard"}, {"name": "GUARD"}]})", "the name \"GUARD\" is given twice"},
        {R"({"dialogs": [{"name": "a", "branches": [{"name": "b", "choices": [{"name": "c", "lines": []}]}]}]})",
         "unknown member \"lines\""},
        {R"({"texts": [{"name": "t", "line": 0}]})", "a language line id"},
        {R"({"solo items": [{"name": "x", "exchanges": [{"lines": [1.5]}]}]})", "a language line id"},
        {R"({"texts": [{"line": 2}]})", "a \"name\" text was expected"},
        {R"({"solo items": [{"name": "x", "exchanges": [], "exit trigger": 3}]})", "an exit trigger of 0, 1 or 2"},
        {R"({"solo items": [{"name": "x", "exchanges": [], "exit trigger": "2"}]})", "an exit trigger of 0, 1 or 2"},
    };
    // Only talk.dlg.json is in the source folder in these rounds, so an exit code of 1 can have no
    // other cause than the source under test.
    for (const Case& c : cases) {
        mSource.Write("talk.dlg.json", c.source);
        mOutput.Write("talk.dlg", "the old file");
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("talk.dlg.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("talk.dlg"), "the old file") << c.error;
        EXPECT_FALSE(mOutput.Has("talk.dlg.new")) << c.error;
    }
}

// A bank source names its samples beside it; a tone source among them is synthesized into the bank.
TEST_F(SampleBuildTest, SoundBanksEmbedTheirSamplesSynthesizingToneSourcesAndBadOnesAreRefused) {
    // The sample's source is a description of a tone, not a sound file. It lies in the same folder
    // as the bank, which is where the bank looks for it.
    mSource.Write("chime.tone.json", R"({"length": 0.2, "notes": [{"frequency": 880, "start": 0, "length": 0.2,
                                                                   "amplitude": 0.5}]})");
    // \"samples\" gives each sample's key and the file it is made from: the event asks for
    // \"chime.ogg\", and the bank finds \"chime.tone.json\" behind that name.
    mSource.Write("hill.bank.json", R"({"events": [{"path": "event:/SFX/Chimes", "length": 0.2,
                                                     "parameters": [{"name": "Wind", "min": 0, "max": 1}],
                                                     "entries": [{"sample": "chime.ogg", "parameter": "Wind"}]}],
                                        "samples": {"chime.ogg": "chime.tone.json"}})");
    const ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string bytes = mOutput.Read("hill.bank");
    AudioBankData bank;
    std::string error;
    // The bank is parsed from memory with the audio library's own reader; on failure the reader's
    // reason is printed with the assertion.
    ASSERT_TRUE(bank.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error)) << error;
    ASSERT_EQ(bank.mEvents.size(), 1u);
    EXPECT_EQ(bank.mEvents[0].mPath, "event:/SFX/Chimes");
    ASSERT_EQ(bank.mSamples.size(), 1u);
    EXPECT_EQ(bank.mSamples[0].mKey, "chime.ogg");
    ASSERT_GE(bank.mSamples[0].mSize, 4u);
    // The sample's bytes begin at its offset in the bank's data block. The first four are the mark
    // that starts an Ogg page, which proves that a synthesized sound was embedded and not the JSON
    // text. The size was asserted to be at least 4, so the read stays inside the sample.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bank.mData.data()) + bank.mSamples[0].mOffset, 4), "OggS");
    for (const auto& entry : std::filesystem::directory_iterator(mOutput.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << entry.path() << " left behind";

    // A sample whose source is missing, an event that names a sample the bank does not have, and
    // text that is not JSON. Here the real bank built above serves as the old file, so the
    // comparison is with its full bytes.
    for (const char* source : {R"({"samples": {"x.ogg": "missing.tone.json"}})",
                               R"({"events": [{"path": "event:/A", "entries": [{"sample": "nothing"}]}]})", "{"}) {
        mSource.Write("hill.bank.json", source);
        const ProcessResult refused = Build();
        EXPECT_EQ(refused.mExitCode, 1) << source;
        EXPECT_EQ(mOutput.Read("hill.bank"), bytes) << source << ": the old bank stays";
    }
}

// The sample's dialog bank holds the spoken greeting, and its wave map gives line 4097 that voice's length,
// by the line's id and by the name of its voice file (which a chore's line is played by).
TEST_F(SampleBuildTest, TheSampleDialogBankHoldsTheGreetingAndItsWaveMapItsLength) {
    // The map and the bank are two files written together; the case reads both, and the voice file
    // too, and checks that the three agree.
    std::ifstream in(std::string(SAMPLE_DATA_DIR) + "/dialog.bankwavemap", std::ios::binary);
    const testsupport::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MetaStream stream;
    // There is no test for emptiness as in the loaders, so a missing file shows up as a failed
    // open or a failed read.
    ASSERT_TRUE(stream.Open(testsupport::MemoryStreamOf(bytes, "dialog.bankwavemap"), eMetaStream_Read, nullptr));
    SoundBankWaveMap waveMap;
    ASSERT_EQ(MetaPerformOperation(&waveMap, TypeDescriptionOf<SoundBankWaveMap>(), nullptr,
                                   MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
    stream.Close();
    // Two entries for a single voice: one under the number of the language line, one under the
    // name of the voice file.
    ASSERT_EQ(waveMap.mWaveMap.size(), 2u);
    std::unique_ptr<VoiceData> greeting = LoadVoice(std::string(SAMPLE_DATA_DIR) + "/greeting.vox");
    ASSERT_TRUE(greeting);
    for (const char* name : {"4097.wav", "bearer_greeting.wav"}) {
        ASSERT_EQ(waveMap.mWaveMap.count(Symbol(name)), 1u) << name;
        // The count was asserted on the line before, since indexing with a missing name could add
        // an empty entry and hide the real fault.
        const SoundBankWaveMapEntry& line = waveMap.mWaveMap[Symbol(name)];
        EXPECT_EQ(std::string(line.strFileName.c_str()), "greeting.vox") << name;
        // The expected length is taken from the voice file itself and not written as a number, so
        // the sample's greeting can be spoken anew without a change here.
        EXPECT_FLOAT_EQ(line.fLengthSeconds, greeting->mLength) << name;
    }

    std::ifstream bankFile(std::string(SAMPLE_DATA_DIR) + "/dialog.bank", std::ios::binary);
    const std::string bankBytes((std::istreambuf_iterator<char>(bankFile)), std::istreambuf_iterator<char>());
    AudioBankData bank;
    std::string error;
    ASSERT_TRUE(bank.Read(reinterpret_cast<const uint8_t*>(bankBytes.data()), bankBytes.size(), &error)) << error;
    ASSERT_EQ(bank.mSamples.size(), 1u);
    EXPECT_EQ(bank.mSamples[0].mKey, "greeting.vox");
}

// Property sets name sound events by their full paths and banks by their file names; the stored name is the
// GUID text the bank tool gives the same path, so the hill's emitter finds the event of "hill.bank".
TEST_F(SampleBuildTest, EventNamesAreStoredAsTheirBanksGuidsAndBadNamesAreRefused) {
    // Builds a small bank and a property set in the same run, so that the names stored in the set
    // can be compared with the GUIDs that are really in the bank.
    mSource.Write("chime.tone.json", R"({"length": 0.2, "notes": [{"frequency": 880, "start": 0, "length": 0.2,
                                                                   "amplitude": 0.5}]})");
    mSource.Write("hill.bank.json", R"({"events": [{"path": "event:/SFX/Chimes", "entries": [{"sample": "c.ogg"}]}],
                                        "snapshots": [{"path": "snapshot:/Cellar"}],
                                        "samples": {"c.ogg": "chime.tone.json"}})");
    // The number in the type tells the kind of name: 0 and 2 are given event paths and 1 a
    // snapshot path. \"a.bank\" and \"dialog.bank\" do not exist in this folder, as bank names are
    // checked for their form only.
    mSource.Write("sign.prop.json", R"({"Emitted": {"SoundEventName<0>": "event:/SFX/Chimes"},
                                        "Mix": {"SoundEventName<1>": "snapshot:/Cellar"},
                                        "Spoken": {"SoundEventName<2>": "event:/Langs/Dialog"},
                                        "Scene Banks": {"DCArray<FileName<SoundEventBankDummy>>": ["hill.bank", "a.bank"]},
                                        "Speaker Banks": {"Set<FileName<SoundEventBankDummy>>": ["dialog.bank"]}})");
    const ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string bankBytes = mOutput.Read("hill.bank");
    AudioBankData bank;
    std::string error;
    ASSERT_TRUE(bank.Read(reinterpret_cast<const uint8_t*>(bankBytes.data()), bankBytes.size(), &error)) << error;
    ASSERT_EQ(bank.mEvents.size(), 1u);
    ASSERT_EQ(bank.mSnapshots.size(), 1u);
    std::unique_ptr<PropertySet> sign = Load(mOutput.Join("sign.prop"));
    ASSERT_TRUE(sign);
    // The set is built from its path alone and never looks into the bank. That the two agree rests
    // on both sides making the GUID from the path in the same way.
    EXPECT_EQ(KeyOf<SoundEventName<0>>(*sign, "Emitted").mEventGuid, Symbol(AudioGuidText(bank.mEvents[0].mGuid).c_str()));
    EXPECT_EQ(KeyOf<SoundEventName<1>>(*sign, "Mix").mEventGuid,
              Symbol(AudioGuidText(bank.mSnapshots[0].mGuid).c_str()));
    const Symbol spoken = KeyOf<SoundEventName<2>>(*sign, "Spoken").mEventGuid;
    // No bank in this case contains the event \"event:/Langs/Dialog\", and the name is stored all
    // the same; it must not be empty, nor equal to that of another path.
    EXPECT_FALSE(spoken.IsEmpty());
    EXPECT_NE(spoken, KeyOf<SoundEventName<0>>(*sign, "Emitted").mEventGuid);
    const auto sceneBanks = KeyOf<DCArray<FileName<SoundEventBankDummy>>>(*sign, "Scene Banks");
    ASSERT_EQ(sceneBanks.GetSize(), 2);
    // An array keeps the order of the source, so both places are checked; the set below has just
    // one member, so no order comes into it.
    EXPECT_EQ(sceneBanks[0].mFileName, Symbol("hill.bank"));
    EXPECT_EQ(sceneBanks[1].mFileName, Symbol("a.bank"));
    const auto speakerBanks = KeyOf<Set<FileName<SoundEventBankDummy>>>(*sign, "Speaker Banks");
    ASSERT_EQ(speakerBanks.size(), 1u);
    EXPECT_EQ(speakerBanks.begin()->mFileName, Symbol("dialog.bank"));

    // The good set's bytes serve as the old file for the refusals below. They are read once here,
    // before the source is overwritten.
    const std::string stored = mOutput.Read("sign.prop");
    // A name must be of the right kind for its type, so an event type refuses a snapshot path and
    // the other way round. \"event:\" without a path and a number are refused too, as are a bank
    // name with another extension and a single text where an array is needed.
    for (const char* source : {R"({"E": {"SoundEventName<0>": "snapshot:/Cellar"}})", R"({"E": {"SoundEventName<1>": "event:/A"}})",
                               R"({"E": {"SoundEventName<0>": "event:"}})", R"({"E": {"SoundEventName<0>": 3}})",
                               R"({"B": {"Set<FileName<SoundEventBankDummy>>": ["hill.ogg"]}})",
                               R"({"B": {"DCArray<FileName<SoundEventBankDummy>>": "hill.bank"}})"}) {
        mSource.Write("sign.prop.json", source);
        EXPECT_EQ(Build().mExitCode, 1) << source;
        EXPECT_EQ(mOutput.Read("sign.prop"), stored) << source << ": the old set stays";
    }
    // A wave map line naming no voice of the bank refuses the bank, and nothing is written.
    mSource.Write("hill.bank.json", R"({"samples": {"c.ogg": "chime.tone.json"}, "waveMap": {"1.wav": "c.ogg"}})");
    // The property set's source still holds the last bad text from the loop. It is replaced by an
    // empty set, which is valid, so that the exit code below can come only from the bank's wave
    // map.
    mSource.Write("sign.prop.json", "{}");
    EXPECT_EQ(Build().mExitCode, 1);
    EXPECT_EQ(mOutput.Read("hill.bank"), bankBytes);
    // The wave map would be a second output of the same source. Neither file may be written when
    // the map is wrong, or a bank and a map that do not belong together could end up side by side.
    EXPECT_FALSE(mOutput.Has("hill.bankwavemap"));
}

// Three events show three ways of writing: with explicit zeros, with all members given, and with
// nothing but the name. The checks make sure that a given 0 is kept and that only what is left out
// gets a default.
TEST_F(SampleBuildTest, AmbiencesKeepTheirEventsWithTheDefaultsAndBadOnesAreRefused) {
    mSource.Write("hill.ambience.json", R"({"events": [
        {"event": "event:/Ambience/Wind", "chance": 100, "silent": [0, 0], "play": [8, 8]},
        {"event": "event:/Ambience/Birds", "chance": 40, "silent": [2, 5], "play": [1.5, 3], "volume dB": [-9, -3],
         "fade": [0.5, 1]},
        {"event": "event:/Ambience/Crickets"}]})");
    ASSERT_EQ(Build().mExitCode, 0);
    SoundAmbience::AmbienceDefinition ambience;
    // The definition is an object of the case and is filled in place. Its events are named by GUID
    // text and not by handle, so no handle table is needed.
    ASSERT_TRUE(LoadInto(mOutput.Join("hill.ambience"), ambience));
    ASSERT_EQ(ambience.mEvents.GetSize(), 3);
    const SoundAmbience::EventContext& birds = ambience.mEvents[1];
    EXPECT_EQ(birds.mEventname.mEventGuid,
              Symbol(AudioGuidText(SoundBankGuidFromPath("event:/Ambience/Birds")).c_str()));
    EXPECT_EQ(birds.mPlayChance, 40.0f);
    EXPECT_EQ(birds.mSilentTimeRange.min, 2.0f);
    EXPECT_EQ(birds.mSilentTimeRange.max, 5.0f);
    EXPECT_EQ(birds.mPlayTimeRange.max, 3.0f);
    EXPECT_EQ(birds.mVolumeRangedB.min, -9.0f);
    EXPECT_EQ(birds.mVolumeFadeTimeRange.max, 1.0f);
    // The first event gave [0, 0], which must not be taken for \"not given\". If it were, this
    // would be 15.
    EXPECT_EQ(ambience.mEvents[0].mSilentTimeRange.max, 0.0f);
    // Left out: 100 %, 10-15 s silent, 10-15 s playing, 0 dB, no fade.
    const SoundAmbience::EventContext& crickets = ambience.mEvents[2];
    EXPECT_EQ(crickets.mPlayChance, 100.0f);
    EXPECT_EQ(crickets.mSilentTimeRange.min, 10.0f);
    EXPECT_EQ(crickets.mPlayTimeRange.max, 15.0f);
    EXPECT_EQ(crickets.mVolumeRangedB.max, 0.0f);
    EXPECT_EQ(crickets.mVolumeFadeTimeRange.max, 0.0f);

    const std::string stored = mOutput.Read("hill.ambience");
    // Messages count events from 0 and name the member, as in \"event 1 chance\". Times cannot be
    // negative, though volumes can, being in decibels; a range needs both ends with the lower one
    // first, and a chance ends at 100. An empty list of events is refused, since such an ambience
    // would never play.
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"events": [)", "not JSON"},
        {R"([])", "the top level must be an object"},
        {R"({"events": []})", "an array of one or more events"},
        {R"({"layers": []})", "unknown member \"layers\""},
        {R"({"events": [{"chance": 5}]})", "event 0: \"event\" is missing"},
        {R"({"events": [{"event": "snapshot:/Cellar"}]})", "event 0 event: an event path"},
        {R"({"events": [{"event": "event:/A"}, {"event": "event:/B", "chance": 101}]})", "event 1 chance: a percentage"},
        {R"({"events": [{"event": "event:/A", "silent": [5, 2]}]})", "event 0 silent: the range's min is above its max"},
        {R"({"events": [{"event": "event:/A", "play": [-1, 2]}]})", "event 0 play: a range of times cannot be negative"},
        {R"({"events": [{"event": "event:/A", "fade": [1]}]})", "event 0 fade: a range [min, max]"},
        {R"({"events": [{"event": "event:/A", "volume dB": [-1e39, 0]}]})", "is not a float"},
        {R"({"events": [{"event": "event:/A", "loud": true}]})", "event 0: unknown member \"loud\""},
    };
    // No marker file is planted in this loop: the output still holds the good ambience, and the
    // bytes saved above are what it is compared with.
    for (const Case& c : cases) {
        mSource.Write("hill.ambience.json", c.source);
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(mSource.Join("hill.ambience.json") + ": "), std::string::npos) << result.mErr;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("hill.ambience"), stored) << c.error;
        EXPECT_FALSE(mOutput.Has("hill.ambience.new")) << c.error;
    }
}

// One property set holds the list types and both generations of footstep banks. The newer banks
// name sound events, the older ones name sound files, and either may have its own sounds for
// single materials.
TEST_F(SampleBuildTest, FootstepBanksAndNameListsAreWrittenAsTheirTypesAndBadOnesRefused) {
    // The raw string needs its delimiter J because the material \"Concrete (Wet)\" has a closing
    // bracket directly before a quote, which would otherwise end the literal in the middle of the
    // source.
    mSource.Write("walker.prop.json", R"J({
        "Feet": {"DCArray<Symbol>": ["Left Foot", "Right Foot"]},
        "Older Feet": {"DCArray<String>": ["foot_l"]},
        "Files": {"DCArray<Handle<SoundData>>": ["a.ogg", "b.ogg"]},
        "Material Files": {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>>": {"Wood": ["w.ogg"],
                                                                                         "Concrete (Wet)": []}},
        "Default": {"Footsteps2::FootstepBank": {"event": "event:/Footsteps/Grass",
                                                  "materials": {"Gravel": "event:/Footsteps/Gravel"}}},
        "Banks": {"Map<Symbol,Footsteps2::FootstepBank>": {"Boots": {"event": "event:/Footsteps/Boots"}, "Bare": {}}},
        "Older Banks": {"Map<Symbol,FootSteps::FootstepBank>": {"Wooden": {"sounds": ["w1.ogg", "w2.ogg"],
                                                                           "materials": {"Grass": ["g.ogg"]}}}}
    })J");
    ASSERT_EQ(Build().mExitCode, 0);
    // Handles read without a table up keep no name.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    std::unique_ptr<PropertySet> set = Load(mOutput.Join("walker.prop"));
    ASSERT_TRUE(set);
    const auto feet = KeyOf<DCArray<Symbol>>(*set, "Feet");
    ASSERT_EQ(feet.GetSize(), 2);
    // Names in a list keep their order, so the right foot is the second entry; for feet the place
    // in the list is likely to matter as much as the name.
    EXPECT_EQ(feet[1], Symbol("Right Foot"));
    const auto olderFeet = KeyOf<DCArray<String>>(*set, "Older Feet");
    ASSERT_EQ(olderFeet.GetSize(), 1);
    EXPECT_EQ(olderFeet[0], "foot_l");
    const auto files = KeyOf<DCArray<Handle<SoundData>>>(*set, "Files");
    ASSERT_EQ(files.GetSize(), 2);
    EXPECT_EQ(files[1].GetObjectName(), Symbol("b.ogg"));
    using Material = SoundFootsteps::EnumMaterial;
    const auto materialFiles = KeyOf<Map<Material, DCArray<Handle<SoundData>>>>(*set, "Material Files");
    ASSERT_EQ(materialFiles.size(), 2u);
    EXPECT_EQ(materialFiles.at(Material(Material::eWood))[0].GetObjectName(), Symbol("w.ogg"));
    // A material with an empty list is still an entry of the map, which is why the size above is
    // 2. It says that the material has no sounds of its own, and it is not dropped.
    EXPECT_EQ(materialFiles.at(Material(Material::eConcreteWet)).GetSize(), 0);
    const auto bank = KeyOf<Footsteps2::FootstepBank>(*set, "Default");
    // The event was given as a path in the source and is stored as GUID text, worked out by the
    // same function that names events for the banks.
    EXPECT_EQ(bank.mEventName.mEventGuid, Symbol(AudioGuidText(SoundBankGuidFromPath("event:/Footsteps/Grass")).c_str()));
    ASSERT_EQ(bank.mMaterialMap.size(), 1u);
    EXPECT_EQ(bank.mMaterialMap.at(Material(Material::eGravel)).mEventGuid,
              Symbol(AudioGuidText(SoundBankGuidFromPath("event:/Footsteps/Gravel")).c_str()));
    const auto banks = KeyOf<Map<Symbol, Footsteps2::FootstepBank>>(*set, "Banks");
    ASSERT_EQ(banks.size(), 2u);
    // \"Bare\" was an empty object: the bank exists under its name but has no event set, which the
    // code can ask for with IsSet. Leaving the event out is allowed, while a wrong path in its
    // place is refused below.
    EXPECT_FALSE(banks.at(Symbol("Bare")).mEventName.IsSet());
    EXPECT_TRUE(banks.at(Symbol("Boots")).mEventName.IsSet());
    const auto older = KeyOf<Map<Symbol, FootSteps::FootstepBank>>(*set, "Older Banks");
    ASSERT_EQ(older.size(), 1u);
    const FootSteps::FootstepBank& wooden = older.at(Symbol("Wooden"));
    ASSERT_EQ(wooden.mSounds.GetSize(), 2);
    EXPECT_EQ(wooden.mSounds[0].GetObjectName(), Symbol("w1.ogg"));
    EXPECT_EQ(wooden.mMaterialFootsteps.at(Material(Material::eGrass))[0].GetObjectName(), Symbol("g.ogg"));
    set.reset();
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();

    const std::string stored = mOutput.Read("walker.prop");
    // The newer and the older bank types differ by a single character in the source and take
    // different members: \"event\" for the one, \"sounds\" for the other. A material has to be
    // known by name, and lists must be arrays even when they have one entry, so \"w.ogg\" alone is
    // refused.
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"F": {"DCArray<Symbol>": "Left Foot"}})", "key \"F\": an array of names was expected"},
        {R"({"F": {"DCArray<String>": [1]}})", "an array of names was expected"},
        {R"({"F": {"DCArray<Handle<SoundData>>": [""]}})", "an array of sound file names was expected"},
        {R"({"F": {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>>": {"Lava": []}}})",
         "\"Lava\" is not a footstep material"},
        {R"({"F": {"Footsteps2::FootstepBank": {"event": "snapshot:/Cellar"}}})", "event: an event path"},
        {R"({"F": {"Footsteps2::FootstepBank": {"sound": "event:/A"}}})", "unknown member \"sound\""},
        {R"({"F": {"Footsteps2::FootstepBank": {"materials": {"Grass": 3}}}})", "material \"Grass\": an event path"},
        {R"({"F": {"Map<Symbol,Footsteps2::FootstepBank>": {"": {}}}})", "a bank has no name"},
        {R"({"F": {"Map<Symbol,Footsteps2::FootstepBank>": []}})", "an object of banks was expected"},
        {R"({"F": {"Map<Symbol,FootSteps::FootstepBank>": {"W": {"sounds": "w.ogg"}}}})",
         "bank \"W\" sounds: an array of sound file names"},
        {R"({"F": {"FootSteps::FootstepBank": {"materials": {"Mud": "m.ogg"}}}})", "an array of sound file names"},
    };
    // The good set stays in the output throughout and is compared byte by byte, so a refusal that
    // wrote even an empty set would be noticed.
    for (const Case& c : cases) {
        mSource.Write("walker.prop.json", c.source);
        const ProcessResult result = Build();
        EXPECT_EQ(result.mExitCode, 1) << c.error;
        EXPECT_NE(result.mErr.find(c.error), std::string::npos) << result.mErr;
        EXPECT_EQ(mOutput.Read("walker.prop"), stored) << c.error;
    }
}

// A triangle or a quad may have a material name as an extra last member. The case builds a floor
// in three parts and asks for the material at points on it, the way a foot would find it.
TEST_F(SampleBuildTest, WalkBoxTrianglesAndQuadsCarryTheirFootstepMaterials) {
    // Three squares side by side along x: gravel triangles, a grass quad, a quad with no material.
    mSource.Write("path.wbox.json", R"({
        "verts": [[0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0], [0, 0, 1], [1, 0, 1], [2, 0, 1], [3, 0, 1]],
        "tris": [[0, 4, 1, "Gravel"], [5, 1, 4, "Gravel"]],
        "quads": [[1, 5, 2, 6, "Grass"], [2, 6, 3, 7]]})");
    const ProcessResult result = Build();
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    std::unique_ptr<WalkBoxes> boxes = LoadWalkBoxes(mOutput.Join("path.wbox"));
    ASSERT_TRUE(boxes);
    // Two triangles were given as such, and each of the two quads becomes two more, which makes
    // six.
    ASSERT_EQ(boxes->mTris.GetSize(), 6);
    using Material = SoundFootsteps::EnumMaterial;
    // The points are chosen to hit both halves of a square. At z = 0.4 the dividing line x + z = 1
    // of the first square has 0.3 on one side (0.7) and 0.7 on the other (1.1). The same is done
    // in the grass square, so both triangles of a quad are seen to carry its material.
    const struct {
        float x;
        int32_t material;
    } points[] = {{0.3f, Material::eGravel}, {0.7f, Material::eGravel}, {1.3f, Material::eGrass},
                  {1.7f, Material::eGrass}, {2.5f, Material::eDefault}};
    for (const auto& p : points) {
        // Gives the number of the triangle under the point, or a negative number if there is none;
        // that is asserted against before the number is used as an index.
        const int tri = boxes->FindTriangle(Vector3(p.x, 0, 0.4f));
        ASSERT_GE(tri, 0) << p.x;
        EXPECT_EQ(boxes->mTris[tri].mFootstepMaterial.mVal, p.material) << p.x;
    }

    const std::string stored = mOutput.Read("path.wbox");
    // An unknown material, a number in the place of the name, and a name with a space too many.
    // The last shows that names are not trimmed before they are compared.
    for (const char* source : {
             R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 2, "Lava"]]})",
             R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "tris": [[0, 1, 2, 3]]})",
             R"({"verts": [[0, 0, 0], [1, 0, 0], [0, 0, 1], [1, 0, 1]], "quads": [[0, 1, 2, 3, "grass "]]})",
         }) {
        mSource.Write("path.wbox.json", source);
        const ProcessResult bad = Build();
        EXPECT_EQ(bad.mExitCode, 1) << source;
        EXPECT_NE(bad.mErr.find("the last member must name a footstep material"), std::string::npos) << bad.mErr;
        EXPECT_EQ(mOutput.Read("path.wbox"), stored) << source;
    }
}

// Checks two small tables that are stored as textures by reading chosen texels back and comparing
// the red channel with values worked out by hand.
TEST_F(SampleTextureTest, TheAntiAliasingLookupTexturesHoldTheirTables) {
    struct Texel {
        int x, y, red;
    };
    // In the search table x is a pattern of four bits, so 16 texels cover each pattern. 7 has the
    // three lowest bits set, a run of three, and gives 3 * 64 = 192. 13 has bit 0 set and bit 1
    // clear, so the run stops after one at 64. 2 starts with a gap and gives 0, and the full run
    // of 15 is held at 255.
    const struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<Texel> texels;
    } cases[] = {
        // (before, after): no weight at an edge of one pixel, a quarter a quarter of the way in, most at the ends.
        {"smaa_area_lookup", 16, 16, {{0, 0, 0}, {3, 10, 128}, {10, 3, 128}, {0, 7, 223}, {7, 7, 0}}},
        // Bit i marks an edge i + 1 pixels on: the run stops at the first gap.
        {"smaa_search_lookup", 16, 1, {{0, 0, 0}, {1, 0, 64}, {2, 0, 0}, {7, 0, 192}, {13, 0, 64}, {15, 0, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<RxTexture> texture = LoadTexture(std::string(SAMPLE_DATA_DIR) + "/" + c.name + ".d3dtx");
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->mSurfaceFormat, eSurface_ARGB8);
        EXPECT_EQ(texture->mType, eTxLookup);
        // Filtering is off because the neighbours in a table are separate answers. A blend of
        // entry 1 (64) and entry 2 (0) would stand for no pattern at all.
        EXPECT_EQ(texture->mSamplerState.GetField(RxSamplerStateBlock::eSamplerFiltered), 0u);
        EXPECT_EQ(texture->mWidth, c.width);
        EXPECT_EQ(texture->mHeight, c.height);
        RxTextureLock lock;
        // The lock is taken after the size has been compared, and the texels in the list lie
        // inside that size. The rows are again stepped by the pitch, and the offset of 2 picks red
        // from a texel that starts with blue.
        ASSERT_TRUE(texture->Lock(lock, RxTextureLockRequest{eSurface_ARGB8, 0, 0, true, false}));
        for (const Texel& t : c.texels)
            EXPECT_EQ(int(lock.mpData[t.y * lock.mPitch + t.x * 4 + 2]), t.red) << t.x << ", " << t.y;
        texture->Unlock(lock);
    }
}
