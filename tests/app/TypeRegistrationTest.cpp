// Start-up type registration: the master table of registered names, restarts that rebuild every description
// alike, refused installations, getters raced on many threads, and what the described types construct.

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/props/NamedValueSets.h"

#include "support/DescriptionExpect.h"
#include "support/ReferenceVersionCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// The registered names of the master table, in their order.
const char* const kMasterNames[] = {
    "ActingOverridablePropOwner", "CameraFacingTypes", "Chore::EnumExtentsMode", "Color", "ColorHDR",
    "CompressedPhonemeKeys", "CompressedQuaternionKeys2", "CompressedSkeletonPoseKeys", "CompressedTransformKeys",
    "CompressedVector3Keys2", "CompressedVertexNormalKeys", "CompressedVertexPositionKeys",
    "CompressedPathBlockingValue", "DateStamp", "DialogItem::EnumPlaybackMode", "DlgChoice", "DlgChoicesChildPre",
    "DlgChoicesChildPost", "DlgConditionalCase", "DlgConditionInput", "DlgConditionRule", "DlgConditionTime",
    "DlgFolderChild", "DlgNodeChoices", "DlgNodeConditional", "DlgNodeChore", "DlgNodeExchange", "DlgNodeExit",
    "DlgNodeIdle", "DlgNodeJump", "DlgNodeLogic", "DlgNodeNotes", "DlgObjectProps", "DlgNodeScript",
    "DlgNodeSequence", "DlgNodeSequence::Element", "DlgNodeParallel", "DlgNodeParallel::PElement", "DlgNodeStart",
    "DlgNodeText", "DlgNodeWait", "DlgNodeMarker", "DlgNodeStoryBoard", "DlgNodeCancelChoices", "DlgObjID",
    "LanguageRes", "LanguageResProxy", "LanguageLookupMap", "DlgNodeInstanceSequence::ElemInstanceData",
    "DlgNodeInstanceParallel::ElemInstanceData", "EnumDepthOfFieldType", "EnumEmitterSpawnShape",
    "EnumeTangentModes", "EnumParticleAffectorType", "EnumPlatformType", "EnumRenderMaskTest",
    "EnumRenderMaskWrite", "EnumHTextAlignmentType", "EnumVTextAlignmentType", "EnumTextOrientationType",
    "EnumTonemapType", "EventStorage", "FileName<SoundEventBankDummy>", "FilterArea", "FootSteps::FootstepBank",
    "Footsteps2::FootstepBank", "HermiteCurvePathSegment", "IdleSlotDefaults", "InputMapper::EventMapping",
    "InverseKinematics", "InverseKinematicsAttach",
    "KeyframedValue<RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>>", "KeyframedValue<Handle<Chore>>",
    "LightType", "LogicGroup", "Matrix4", "MovieCaptureInfo", "NavCam::EnumMode", "PathSegment", "PhonemeKey",
    "PhonemeTable", "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", "Polar", "PreloadPackage::ResourceKey",
    "PreloadPackage::ResourceSeenTimes", "PreloadPackage::RuntimeDataDialog", "PreloadPackage::RuntimeDataScene",
    "PreloadPackage::RuntimeDataDialog::DialogResourceInfo", "Procedural_LookAt", "Procedural_LookAt::Constraint",
    "DCArray<Procedural_LookAt::Constraint>", "Procedural_LookAt_Value", "ProceduralEyes", "Rect",
    "Map<Symbol,Symbol,less<Symbol>>", "ResourceGroups", "SingleQuaternionValue", "SingleVector3Value",
    "SkeletonPoseValue", "SoundAmbience::AmbienceDefinition", "SoundReverbPreset", "SoundBusSystem::BusDescription",
    "SoundBusSystem::BusHolder", "SoundReverbDefinition", "SoundBusSnapshot::Snapshot",
    "SoundBusSnapshot::SnapshotSuite", "SoundBankWaveMap", "SoundEventBankMap", "SoundEventName<2>", "StringFilter",
    "Symbol", "Scene::AgentInfo", "TRange<float>", "UID::Generator", "UID::Owner", "Vector2", "Vector3", "WalkPath",
    "RxRenderStateBlock", "RxSamplerStateBlock", "RxToonGradientRegion", "TextAlignmentType", "ZTestFunction",
    "RxEffectBinaryDataHlsl_D3D",
};

// Stored layouts of the master rows built with this table, written from their formats.
RefLayout EnumLayout(const char* name) { return RefLayout{name, false, {{"mVal", &kRefInt32}}}; }
// An enum is stored as a single int32 member called mVal, so these layouts differ in nothing but
// the name.
const RefLayout kRefRenderMaskWrite = EnumLayout("EnumRenderMaskWrite");
const RefLayout kRefRenderMaskTest = EnumLayout("EnumRenderMaskTest");
const RefLayout kRefTextOrientation = EnumLayout("EnumTextOrientationType");
const RefLayout kRefDepthOfField = EnumLayout("EnumDepthOfFieldType");
const RefLayout kRefParticleAffector = EnumLayout("EnumParticleAffectorType");
const RefLayout kRefEmitterSpawnShape = EnumLayout("EnumEmitterSpawnShape");
const RefLayout kRefTangentModes = EnumLayout("EnumeTangentModes");
// Has no entry of its own in MasterLayouts; it serves as the type of the mCType member below.
const RefLayout kRefCompressor = EnumLayout("MovieCaptureInfo::EnumCompressorType");
const RefLayout kRefMovieCapture{"MovieCaptureInfo", false, {{"mFPS", &kRefInt32}, {"mCType", &kRefCompressor}}};
const RefLayout kRefFilterArea{"FilterArea", false, {{"mText", &kRefString}}};
// Like kRefGroupMap below, this container is here only because a listed type has it as a member.
const RefLayout kRefStringSet = RefNodeContainer("Set<String,less<String>>");
const RefLayout kRefStringFilter{"StringFilter", false, {{"mFilterStrings", &kRefStringSet}}};
const RefLayout kRefGroupMap = RefNodeContainer("Map<String,float,less<String>>");
const RefLayout kRefResourceGroups{"ResourceGroups", false, {{"mGroups", &kRefGroupMap}}};

const RefLayout kRefVector3{"Vector3", true, {{"x", &kRefFloat}, {"y", &kRefFloat}, {"z", &kRefFloat}}};
const RefLayout kRefFloatRange{"TRange<float>", true, {{"min", &kRefFloat}, {"max", &kRefFloat}}};
const RefLayout kRefMatrix4{"Matrix4", true};
// The members run left, right, top, bottom. Keep that order, as the list stands for the stored
// one.
const RefLayout kRefRect{"Rect",
                         true,
                         {{"left", &kRefInt32}, {"right", &kRefInt32}, {"top", &kRefInt32}, {"bottom", &kRefInt32}}};
// mYday is the one 16-bit member. A day of the year, counted as in the C library's struct tm,
// reaches 365 and would not fit in 8 bits.
const RefLayout kRefDateStamp{"DateStamp",
                              false,
                              {{"mSec", &kRefUInt8},
                               {"mMin", &kRefUInt8},
                               {"mHour", &kRefUInt8},
                               {"mMday", &kRefUInt8},
                               {"mMon", &kRefUInt8},
                               {"mYear", &kRefUInt8},
                               {"mWday", &kRefUInt8},
                               {"mYday", &kRefUInt16},
                               {"mIsdst", &kRefUInt8}}};
const RefLayout kRefTonemap = EnumLayout("EnumTonemapType");
const RefLayout kRefHAlignment = EnumLayout("EnumHTextAlignmentType");
const RefLayout kRefVAlignment = EnumLayout("EnumVTextAlignmentType");

// Maps a registered name to the layout its version CRC is computed from. It covers only part of
// the master table, and a row without an entry is tested without the CRC. The map holds pointers
// to constants that live as long as the program, and it is built on the first call.
const std::map<std::string, const RefLayout*>& MasterLayouts() {
    static const std::map<std::string, const RefLayout*> layouts = {
        {"Color", &kRefColor},
        {"Symbol", &kRefSymbol},
        {"Vector3", &kRefVector3},
        {"TRange<float>", &kRefFloatRange},
        {"Matrix4", &kRefMatrix4},
        {"Rect", &kRefRect},
        {"DateStamp", &kRefDateStamp},
        {"EnumTonemapType", &kRefTonemap},
        {"EnumHTextAlignmentType", &kRefHAlignment},
        {"EnumVTextAlignmentType", &kRefVAlignment},
        {"EnumRenderMaskWrite", &kRefRenderMaskWrite},
        {"EnumRenderMaskTest", &kRefRenderMaskTest},
        {"EnumTextOrientationType", &kRefTextOrientation},
        {"EnumDepthOfFieldType", &kRefDepthOfField},
        {"EnumParticleAffectorType", &kRefParticleAffector},
        {"EnumEmitterSpawnShape", &kRefEmitterSpawnShape},
        {"EnumeTangentModes", &kRefTangentModes},
        {"MovieCaptureInfo", &kRefMovieCapture},
        {"FilterArea", &kRefFilterArea},
        {"StringFilter", &kRefStringFilter},
        {"ResourceGroups", &kRefResourceGroups},
    };
    return layouts;
}

// A start of the engine's type registration from nothing, as each engine start does; everything is freed
// at the end, as engine shutdown does.
class TypeRegistrationTest : public ::testing::Test {
protected:
    // The program's getters have to be installed before RegisterAllTypes can use them. The free in
    // between drops descriptions that an earlier test in the same process may have built, so each
    // test begins with a fresh registration.
    void SetUp() override {
        InstallProgramTypeRegistration();
        MetaRegistration::FreeAllTypes();
        MetaRegistration::RegisterAllTypes();
    }
    // Undoes SetUp in reverse: the descriptions go first, while the program's registration is
    // still installed.
    void TearDown() override {
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
    }

    // Leaves the program's installation in place and rebuilds only the descriptions.
    static void Restart() {
        MetaRegistration::FreeAllTypes();
        MetaRegistration::RegisterAllTypes();
    }

    // Every published description as one line: name, extension, flags, size, members (name, type, flags,
    // offset, named values) and operation ids, head of the list first.
    static std::vector<std::string> Snapshot() {
        std::vector<std::string> lines;
        // The callback gets its context through the user pointer, so the lambda captures nothing
        // and the vector travels as void*.
        MetaForEachDescription(
            [](MetaClassDescription* d, void* user) {
                // A null name or extension is replaced first, because building a std::string from
                // a null pointer is undefined. RestartsRebuildEveryDescriptionAlike cuts these
                // lines apart again: the name ends at the first bar and the operation ids start
                // after the last one, so a new field has to go between them.
                std::string line = std::string(d->mTypeName ? d->mTypeName : "?") + "|" +
                                   (d->mExtension ? d->mExtension : "") + "|" + std::to_string(d->mFlags.load()) +
                                   "|" + std::to_string(d->mSize) + "|";
                for (const MetaMemberEntry* m = d->mpFirstMember; m; m = m->mpNextMember) {
                    line += std::string(m->mName) + ":" + (m->mpType ? m->mpType->mTypeName : "?") + ":" +
                            std::to_string(m->mFlags) + ":" + std::to_string(m->mOffset);
                    // Named values are added before the member's closing comma, so they stay with
                    // their member. A member with two of them reads
                    // name:type:flags:offset=A/0=B/1, in the line.
                    for (const MetaEnumValueEntry* v = m->FirstEnumValue(); v; v = v->mpNext)
                        line += std::string("=") + v->mName + "/" + std::to_string(v->mValue);
                    line += ",";
                }
                // Written even when there are no members, so the operation ids have their own
                // field in any case.
                line += "|";
                // Ids 3 and 7 give "3,7,". The comma after the last id matters, because the
                // duplicate check finds an id by the comma that ends it.
                for (const MetaOperationEntry* op = d->mpFirstOperation.load(); op; op = op->mpNext)
                    line += std::to_string(op->mId) + ",";
                static_cast<std::vector<std::string>*>(user)->push_back(line);
            },
            &lines);
        return lines;
    }
};

TEST_F(TypeRegistrationTest, TheMasterTableNamesTheRegisteredTypesInOrder) {
    const auto table = MetaRegistration::MasterTypeTable();
    // Must stop the test on a mismatch, since the loop uses the table's index on kMasterNames as
    // well.
    ASSERT_EQ(table.size(), std::size(kMasterNames));
    size_t withGetter = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const MetaRegistration::MasterTypeRow& row = table[i];
        SCOPED_TRACE(kMasterNames[i]);
        EXPECT_STREQ(row.mName, kMasterNames[i]) << "row " << i;
        // A row has either a getter or a reason to wait. The first kind must be published, the
        // second must not be.
        if (!row.mGetter) {
            // A waiting row names the subsystem it waits for, and nothing has published its name.
            ASSERT_NE(row.mWaitsFor, nullptr);
            EXPECT_GT(std::strlen(row.mWaitsFor), 0u);
            EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash(row.mName)), nullptr);
            continue;
        }
        ++withGetter;
        EXPECT_EQ(row.mWaitsFor, nullptr);
        // Published by start-up: found by the hash of its registered name before the getter is asked.
        MetaClassDescription* found = MetaClassDescription::FindByHash(ReferenceNameHash(row.mName));
        // The lookup has to come before the getter call. A getter builds its description on
        // demand, so asking it first would hide a type that start-up had left out.
        ASSERT_NE(found, nullptr);
        MetaClassDescription* type = row.mGetter();
        EXPECT_EQ(type, found);
        EXPECT_TRUE(type->IsInitialized());
        EXPECT_STREQ(type->mTypeName, row.mName);
        EXPECT_EQ(type->mHash, ReferenceNameHash(row.mName));
        const SerializedVersionInfo* info = MetaGetVersionInfo(type);
        // Stops here on null, as the CRC check below reads through the pointer.
        ASSERT_NE(info, nullptr);
        const auto layout = MasterLayouts().find(row.mName);
        if (layout != MasterLayouts().end()) {
            EXPECT_EQ(info->mVersionCrc, ReferenceVersionCrc(*layout->second)) << "version CRC";
        }
    }
    // A lower bound: further rows may gain a getter without an edit here, but losing getters below
    // this number fails.
    EXPECT_GE(withGetter, 67u);
    // The loop above skips names it finds no layout for, so a misspelled key in MasterLayouts
    // would go unnoticed. This pass goes the other way and requires a row with a getter for each
    // key.
    for (const auto& [name, layout] : MasterLayouts()) {
        // The capture gives name a new variable because C++17 does not let a lambda capture a
        // structured binding directly.
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&name = name](const MetaRegistration::MasterTypeRow& r) { return name == r.mName; });
        ASSERT_NE(row, table.end()) << name;
        EXPECT_NE(row->mGetter, nullptr) << name;
    }
}

TEST_F(TypeRegistrationTest, ResourceTypesAreFoundByExtensionAfterStartUp) {
    // The two dialog extensions are easily swapped: dlg belongs to DialogResource, while dlog
    // belongs to Dlg.
    const struct {
        const char* extension;
        const char* type;
    } cases[] = {
        {"ambience", "SoundAmbience::AmbienceDefinition"},
        {"dlg", "DialogResource"},
        {"dlog", "Dlg"},
    };
    for (const auto& c : cases) {
        MetaClassDescription* type = MetaClassDescription::FindByExtension(c.extension);
        ASSERT_NE(type, nullptr) << c.extension;
        EXPECT_STREQ(type->mTypeName, c.type);
    }
    // The older dialogs' records, and the manager's waiting starts, are published without a dialog run.
    for (const char* name : {"DialogLine", "DialogExchange::ExchangeElem", "DialogInstance::InstanceID",
                             "Map<int,DialogManager::Pending,less<int>>"})
        EXPECT_NE(MetaClassDescription::FindByHash(ReferenceNameHash(name)), nullptr) << name;
    // Element types start-up builds on the way, with the containers that hold them.
    for (const char* name : {"SoundAmbience::EventContext", "RxEffectBinaryDataCg::Pass",
                             "RxEffectBinaryDataCg::SamplerState", "Map<DlgObjID,int,DlgObjIDLess>",
                             "List<RxToonGradientRegion>", "DCArray<DlgNodeInstanceSequence::ElemInstanceData>",
                             "DCArray<DlgNodeInstanceParallel::ElemInstanceData>"})
        EXPECT_NE(MetaClassDescription::FindByHash(ReferenceNameHash(name)), nullptr) << name;
}

// The first operation installed under an id stays; start-up installs each id once, so it refuses none.
TEST_F(TypeRegistrationTest, StartUpRefusesNoInstallation) {
    // The refusals are joined into one string so that a failure prints the types and ids
    // concerned. This has to be checked before the test causes a refusal of its own below.
    std::string refused;
    for (const MetaRefusedInstallation& r : MetaRefusedInstallations()) {
        const MetaClassDescription* type = MetaClassDescription::FindByHash(r.mTypeHash);
        refused += std::string(type && type->mTypeName ? type->mTypeName : "?") + " id " + std::to_string(r.mId) + "; ";
    }
    EXPECT_EQ(refused, "");

    // A second installation under an id is recorded, not linked.
    MetaClassDescription* type = TypeDescriptionOf<FilterArea>();
    // The entry lives on this test's stack while the description links to it. FreeAllTypes
    // therefore has to run before the test body ends; leaving it to TearDown would be too late.
    MetaOperationEntry first;
    // An id that start-up leaves free for this type, as the successful first installation shows.
    first.mId = MetaOperation_Reserved4;
    first.mFn = [](void*, MetaClassDescription*, MetaMemberEntry*, void*) -> int32_t { return 1; };
    // Copied before the first entry is installed, so the copy carries no link into the
    // description's list.
    MetaOperationEntry second = first;
    EXPECT_TRUE(type->InstallOperation(&first));
    EXPECT_FALSE(type->InstallOperation(&second));
    // Exactly one record is expected, which also shows that the successful installation was not
    // recorded.
    const std::vector<MetaRefusedInstallation> after = MetaRefusedInstallations();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].mTypeHash, type->mHash);
    EXPECT_EQ(after[0].mId, MetaOperation_Reserved4);
    MetaRegistration::FreeAllTypes();
    // Freeing the types also empties the list of refusals, so the next start begins without any.
    EXPECT_TRUE(MetaRefusedInstallations().empty());
}

// Every restart rebuilds the same descriptions in the same order: the same members and values in the same
// order and one operation per id, nothing doubled.
TEST_F(TypeRegistrationTest, RestartsRebuildEveryDescriptionAlike) {
    const std::vector<std::string> first = Snapshot();
    // Keeps an empty or badly shortened registry from passing simply because it is the same after
    // each restart.
    ASSERT_GT(first.size(), 124u);
    std::set<std::string> names;
    for (const std::string& line : first) {
        // insert reports false in second when the name is already in the set, which means two
        // descriptions share it.
        EXPECT_TRUE(names.insert(line.substr(0, line.find('|'))).second) << "published twice: " << line;
        std::set<std::string> ids;
        const std::string operations = line.substr(line.rfind('|') + 1);
        // For "3,7," the first pass finds the comma at 1 and takes "3", the second starts at 2 and
        // takes "7", and the search from 4 finds nothing and ends the loop. A type without
        // operations never enters the body.
        for (size_t at = 0, comma; (comma = operations.find(',', at)) != std::string::npos; at = comma + 1)
            EXPECT_TRUE(ids.insert(operations.substr(at, comma - at)).second) << "operation twice: " << line;
    }
    // Each restart is compared with the first snapshot and not with the one before it, so small
    // changes cannot creep in from one restart to the next.
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        Restart();
        const std::vector<std::string> again = Snapshot();
        EXPECT_EQ(again.size(), first.size());
        // Compared as a bool so that a failure does not print both registries; the loop below
        // shows the first line that differs.
        EXPECT_TRUE(again == first);
        // The shorter length bounds the loop, because a failed size check above does not stop the
        // test.
        for (size_t i = 0; i < std::min(again.size(), first.size()); ++i) {
            if (again[i] != first[i]) {
                ADD_FAILURE() << "first difference:\n" << first[i] << "\n" << again[i];
                break;
            }
        }
        EXPECT_TRUE(MetaRefusedInstallations().empty());
    }
}

// Getters raced on eight threads from unbuilt descriptions: each type is built once and every caller gets
// the same complete description.
TEST_F(TypeRegistrationTest, GettersRacedOnEightThreadsBuildEachTypeOnce) {
    using Getter = MetaClassDescription* (*)();
    const Getter getters[] = {
        &TypeDescriptionOf<EnumRenderMaskWrite>,     &TypeDescriptionOf<EnumRenderMaskTest>,
        &TypeDescriptionOf<EnumTextOrientationType>, &TypeDescriptionOf<EnumDepthOfFieldType>,
        &TypeDescriptionOf<EnumParticleAffectorType>, &TypeDescriptionOf<EnumEmitterSpawnShape>,
        &TypeDescriptionOf<EnumeTangentModes>,       &TypeDescriptionOf<MovieCaptureInfo>,
        &TypeDescriptionOf<FilterArea>,              &TypeDescriptionOf<StringFilter>,
        &TypeDescriptionOf<ResourceGroups>,
    };
    constexpr size_t kGetters = std::size(getters);
    constexpr int kThreads = 8;
    for (int round = 0; round < 4; ++round) {
        // Nothing is registered again after this, so the threads' own calls have to build the
        // descriptions.
        MetaRegistration::FreeAllTypes();
        std::atomic<int> ready{0};
        std::vector<std::vector<MetaClassDescription*>> seen(kThreads, std::vector<MetaClassDescription*>(kGetters));
        // Each thread gets its own inner vector. vector<bool> packs several flags into one word,
        // so threads writing different flags of a single vector would race.
        std::vector<std::vector<bool>> complete(kThreads, std::vector<bool>(kGetters));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Each thread counts itself in and waits for the other seven, so that the first
                // getter calls fall as close together as possible.
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                // Each thread asks in its own order.
                for (size_t k = 0; k < kGetters; ++k) {
                    // Odd threads walk the list upwards and even ones downwards, each from its own
                    // start. With 11 getters, thread 1 visits 1, 2, 3 and so on, while thread 2
                    // multiplies by 10 and visits 2, 1, 0, 10. Both factors share no divisor with
                    // the count, whatever it is, so a thread reaches each getter exactly once.
                    const size_t i = (k * (t % 2 ? 1 : kGetters - 1) + size_t(t)) % kGetters;
                    MetaClassDescription* type = getters[i]();
                    seen[t][i] = type;
                    // Recorded the moment the getter returns. A description handed out half built
                    // would look complete by the time the main thread checks it.
                    complete[t][i] = type->IsInitialized() && type->mpFirstMember != nullptr;
                }
            });
        // The main thread may read seen and complete only after the joins.
        for (std::thread& thread : threads) thread.join();
        for (size_t i = 0; i < kGetters; ++i) {
            MetaClassDescription* type = getters[i]();
            int published = 0;
            // The callback takes a single user pointer, so the type looked for and the counter
            // travel together in a pair.
            std::pair<MetaClassDescription*, int*> probe{type, &published};
            MetaForEachDescription(
                [](MetaClassDescription* d, void* user) {
                    auto* p = static_cast<std::pair<MetaClassDescription*, int*>*>(user);
                    // Counting by hash finds a twin: two threads that both built and published the
                    // type would make this 2, even if the callers had received the same pointer.
                    if (d->mHash == p->first->mHash) ++*p->second;
                },
                &probe);
            EXPECT_EQ(published, 1) << type->mTypeName;
            for (int t = 0; t < kThreads; ++t) {
                EXPECT_EQ(seen[t][i], type) << type->mTypeName;
                EXPECT_TRUE(complete[t][i]) << type->mTypeName;
            }
        }
    }
}

} // namespace
