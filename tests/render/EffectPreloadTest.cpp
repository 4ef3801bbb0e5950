// The effect preload manager: recording uses into a package written through the resource layer, and playing
// a package back a few programs per frame.

#include "meta/MetaStreamTestSupport.h"
#include "render/RenderDeviceTestSupport.h"
#include "resource/TestFolder.h"
#include "support/HandleTableSupport.h"

#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectPreloadManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace preloadtest {

// Tests both halves of effect preloading against a clock set by hand. Recording runs on a real
// temporary folder mounted as the user location, so what was written can be read back from disk.
// Playback runs on a recording device with packages and binaries built in memory and placed behind
// handle records; its progress shows in the binary's key count and the manager's queue size. Both
// fixtures point the manager's static clock at the same variable and clear it again, and both
// destroy the manager before the systems it uses.
float gNow = 0.0f;
// The manager takes its clock as a plain function pointer, which cannot carry state; that is why
// the time is a global and each SetUp sets it back to 0.
float Now() { return gNow; }

class EffectPreloadRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
        const Ptr<ResourceConcreteLocation> user =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(user);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<User>/"), 10, user.Get()));
        gNow = 0.0f;
        RxEffectPreloadManager::spEngineTime = &Now;
    }
    void TearDown() override {
        // The manager goes first, because it can still hold a lock on its recording package, which
        // belongs to the resource system shut down below.
        mManager.reset();
        RxEffectPreloadManager::spEngineTime = nullptr;
        ResourceSystem::Shutdown();
    }

    // The package as the file on disk holds it.
    RxEffectPreloadPackage ReadBack(const std::string& file) {
        // Reads through the folder and not through the resource system, which could answer with
        // the package it still has in memory.
        const std::string text = mFolder.Read(file);
        RxEffectPreloadPackage package;
        EXPECT_EQ(metatest::ReadObject(testsupport::Bytes(text.begin(), text.end()), &package,
                                       TypeDescriptionOf<RxEffectPreloadPackage>()),
                  eMetaOp_Succeed);
        return package;
    }

    // Declared before the manager, so the folder exists earlier and is removed later.
    TestFolder mFolder;
    std::unique_ptr<RxEffectPreloadManager> mManager = std::make_unique<RxEffectPreloadManager>();
};

// A PC entry of one pass that the recording device accepts.
RxEffectBinaryDataHlsl_D3D* PreloadEntry(uint32_t variance) {
    static const char* const kVertex = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    static const char* const kPixel = "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(1.0); }\n";
    // A program is a 32-bit little-endian version token followed directly by the text, without a
    // closing zero: strlen leaves it out.
    auto program = [](BinaryBuffer& buffer, uint32_t token, const char* text) {
        testsupport::Bytes bytes = testsupport::LE32(token);
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        buffer.SetData(int32_t(bytes.size()), bytes.data());
    };
    auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
    entry->mVariance = variance;
    RxEffectBinaryDataCg::Pass pass;
    program(pass.mVertexProgram, kVertexProgramVersion, kVertex);
    program(pass.mFragmentProgram, kPixelProgramVersion, kPixel);
    pass.mVertexDecl.mStreamFlags = 0x1;
    entry->mPasses.Push(pass);
    return entry;
}

class EffectPreloadPlaybackTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        // The order matters: handle records need the type descriptions and the table, and the
        // effect manager needs both. TearDown takes them apart in the opposite direction.
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        ASSERT_TRUE(Initialize());
        SetEffectQualityLevel(0);
        gNow = 0.0f;
        RxEffectPreloadManager::spEngineTime = &Now;
    }
    void TearDown() override {
        // A package that is still queued is locked by the manager, so the manager has to let go
        // before the package is taken from its record.
        mManager.reset();
        DropPackage();
        for (HandleBase& handle : mBinaries)
            if (auto* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
                // The record is emptied before the release, so that it never points at a freed
                // binary. Records without an object are skipped, which happens after a test that
                // has already shut the effects down.
                handle.GetHandleObjectInfo()->SetObject(nullptr);
                RxRenderResource::Release(binary);
            }
        // The handles must be gone before the handle table they refer to is destroyed below.
        mBinaries.clear();
        RxEffectPreloadManager::spEngineTime = nullptr;
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    // The loaded binary of (type, 0): every variance the package names reduces to its one entry, so each key
    // asked shows in the key count.
    RxEffectBinary* ProvideBinary(int32_t type) {
        // The name comes from the manager's own function, so playback looking for this type
        // arrives at the same record.
        const ResourceAddress address(RxEffectPreloadManager::GetEffectBinaryName(type, 0, 0));
        HandleBase& handle = mBinaries.emplace_back(HandleObjectInfoTable::FindOrCreate(address, TypeDescriptionOf<RxEffectBinary>()));
        auto* binary = EngineNew<RxEffectBinary>(type, 0u, 0);
        binary->AddEntry(PreloadEntry(0));
        // The record now refers to the binary. The returned pointer is only for looking at it;
        // TearDown releases the binary through the handle.
        handle.GetHandleObjectInfo()->SetObject(binary);
        return binary;
    }

    // A package in memory of variances 0 .. times.size() - 1 of type 3, due at those times.
    void MakePackage(std::initializer_list<float> times) {
        // The address below is the same every time, so a second call reuses the record and has to
        // detach the earlier package first.
        DropPackage();
        auto* package = mPackages.emplace_back(std::make_unique<RxEffectPreloadPackage>()).get();
        package->mEffectEntries.Push(RxEffectPreloadPackage::EffectEntry{3, 0, 0.0f});
        // Each entry gets its own variance number, so ten times give ten different keys and none
        // merges with another. The -1 means no blend mode.
        uint32_t variance = 0;
        for (float t : times)
            package->mVarianceEntries.Push(RxEffectPreloadPackage::VarianceEntry{3, 0, variance++, -1, t});
        mPackage = Handle<RxEffectPreloadPackage>(HandleObjectInfoTable::FindOrCreate(
            ResourceAddress(Symbol("play.rxfxbpreloadpack")), TypeDescriptionOf<RxEffectPreloadPackage>()));
        mPackage.GetHandleObjectInfo()->SetObject(package);
    }

    // The fixture owns the packages; records only point at them.
    void DropPackage() {
        // A test that never made a package has an empty handle without a record.
        if (HandleObjectInfo* record = mPackage.GetHandleObjectInfo()) record->SetObject(nullptr);
        mPackage.Clear();
    }

    std::unique_ptr<RxEffectPreloadManager> mManager = std::make_unique<RxEffectPreloadManager>();
    // Earlier packages are kept until the fixture ends, and growing the vector moves only the
    // pointers, so a package's address stays valid.
    std::vector<std::unique_ptr<RxEffectPreloadPackage>> mPackages;
    Handle<RxEffectPreloadPackage> mPackage;
    std::vector<HandleBase> mBinaries;
};

} // namespace preloadtest

using namespace preloadtest;

TEST_F(EffectPreloadRecordingTest, BeginningNeedsPermissionAndAPlaceForTheFile) {
    // Without permission nothing may happen at all, not even an empty file. The next attempt has
    // permission but names a location that does not exist.
    EXPECT_FALSE(mManager->BeginRecording("<User>/fx.rxfxbpreloadpack"));
    EXPECT_FALSE(mFolder.Has("fx.rxfxbpreloadpack"));
    mManager->SetRecordingEnabled(true);
    EXPECT_FALSE(mManager->BeginRecording("<Nowhere>/fx.rxfxbpreloadpack"));
    EXPECT_FALSE(mManager->IsRecording());
    ASSERT_TRUE(mManager->BeginRecording("<User>/fx.rxfxbpreloadpack"));
    EXPECT_TRUE(mManager->IsRecording());
    // The new package is on disk at once, empty.
    EXPECT_EQ(ReadBack("fx.rxfxbpreloadpack").mEffectEntries.GetSize(), 0);
    // The lock keeps the package from being unloaded while it is being recorded into.
    EXPECT_GT(mManager->GetRecordingPackage().GetHandleObjectInfo()->GetLockCount(), 0);
}

TEST_F(EffectPreloadRecordingTest, UsesKeepTheirEarliestTimeAndVariancesNeedTheirEffect) {
    mManager->SetRecordingEnabled(true);
    // Not recording yet: nothing counts.
    mManager->TrackEffectUse(3, 0);
    ASSERT_TRUE(mManager->BeginRecording("<User>/fx.rxfxbpreloadpack"));
    EXPECT_TRUE(mManager->GetRecordedEffects().empty());
    // Times count from the first recorded use and not from BeginRecording: the effect first used
    // at 10 gets 0, and the one used at 12 gets 2.
    gNow = 10.0f;
    // Effect 4 has not been seen yet, so its variance is dropped and not kept for later.
    mManager->TrackVarianceUse(4, 0x80, 0x1, -1);
    EXPECT_EQ(mManager->GetRecordedVarianceCount(), 0);
    mManager->TrackEffectUse(4, 0x80);
    gNow = 12.0f;
    mManager->TrackEffectUse(3, 0);
    mManager->TrackVarianceUse(4, 0x80, 0x181, 2);
    // Everything from here on is later than the first uses. The repeated effect and the repeated
    // variance must keep their earlier times, 0 and 2.
    gNow = 13.0f;
    mManager->TrackEffectUse(4, 0x80);
    mManager->TrackVarianceUse(4, 0x80, 0x1, 2);
    mManager->TrackVarianceUse(4, 0x80, 0x181, -1);
    const auto& effects = mManager->GetRecordedEffects();
    ASSERT_EQ(effects.size(), 2u);
    // The key has the effect type in the upper 32 bits and the features in the lower. Variances
    // are keyed the same way by blend mode and variance, where a mode of -1 becomes 0xFFFFFFFF.
    const RxEffectPreloadManager::EffectEntry& simple = effects.at((uint64_t(4) << 32) | 0x80);
    EXPECT_FLOAT_EQ(simple.mTimeNeeded, 0.0f);
    EXPECT_FLOAT_EQ(effects.at(uint64_t(3) << 32).mTimeNeeded, 2.0f);
    // 0x181 with blend mode 2 is stored as 0x1; the same again is no new entry; without a mode it stays.
    ASSERT_EQ(simple.mVariances.size(), 2u);
    EXPECT_EQ(simple.mVariances.at((uint64_t(2) << 32) | 0x1).mVariance, 0x1u);
    EXPECT_FLOAT_EQ(simple.mVariances.at((uint64_t(2) << 32) | 0x1).mTimeNeeded, 2.0f);
    EXPECT_EQ(simple.mVariances.at((uint64_t(0xFFFFFFFF) << 32) | 0x181).mBlendMode, -1);
    EXPECT_EQ(mManager->GetRecordedVarianceCount(), 2);

    mManager->EndRecording();
    EXPECT_FALSE(mManager->IsRecording());
    EXPECT_TRUE(mManager->GetRecordedEffects().empty());
    const RxEffectPreloadPackage written = ReadBack("fx.rxfxbpreloadpack");
    ASSERT_EQ(written.mEffectEntries.GetSize(), 2);
    // Type 4 is written before type 3: the order agrees with the time needed, not with the type
    // number.
    EXPECT_EQ(written.mEffectEntries[0].mEffectType, 4);
    EXPECT_FLOAT_EQ(written.mEffectEntries[1].mTimeNeeded, 2.0f);
    ASSERT_EQ(written.mVarianceEntries.GetSize(), 2);
    EXPECT_EQ(written.mVarianceEntries[0].mVariance, 0x1u);
    EXPECT_EQ(written.mVarianceEntries[1].mVariance, 0x181u);
    // Ending twice does nothing more.
    mFolder.Write("fx.rxfxbpreloadpack", "kept");
    mManager->EndRecording();
    EXPECT_EQ(mFolder.Read("fx.rxfxbpreloadpack"), "kept");
}

TEST_F(EffectPreloadRecordingTest, BeginningAgainKeepsTheRecordsAndWritesThemIntoTheNewPackage) {
    mManager->SetRecordingEnabled(true);
    ASSERT_TRUE(mManager->BeginRecording("<User>/a.rxfxbpreloadpack"));
    gNow = 1.0f;
    mManager->TrackEffectUse(3, 0);
    ASSERT_TRUE(mManager->BeginRecording("<User>/b.rxfxbpreloadpack"));
    EXPECT_EQ(mManager->GetRecordedEffects().size(), 1u);
    // A use more than five seconds after the last write writes the package.
    gNow = 7.0f;
    mManager->TrackEffectUse(4, 0);
    EXPECT_EQ(ReadBack("b.rxfxbpreloadpack").mEffectEntries.GetSize(), 2);
    EXPECT_EQ(ReadBack("a.rxfxbpreloadpack").mEffectEntries.GetSize(), 0);
}

// A writer killed at any moment leaves the old package or the new one, never a part.
TEST_F(EffectPreloadRecordingTest, KilledWriterLeavesTheOldOrTheNewPackage) {
    mManager->SetRecordingEnabled(true);
    ASSERT_TRUE(mManager->BeginRecording("<User>/crash.rxfxbpreloadpack"));
    for (int32_t type = 0; type < 40; ++type) mManager->TrackEffectUse(type, 0x400);
    ASSERT_TRUE(mManager->WriteRecording());
    const std::string big = mFolder.Read("crash.rxfxbpreloadpack");
    mManager->TrackEffectUse(41, 0);
    ASSERT_TRUE(mManager->WriteRecording());
    const std::string bigger = mFolder.Read("crash.rxfxbpreloadpack");
    ASSERT_NE(big, bigger);
    // The fixed seed gives the same series of delays in every run.
    std::mt19937 random(977);
    for (int round = 0; round < 20; ++round) {
        // The child inherits the records and keeps writing the same package, so old and new
        // content are equal and a single comparison covers both. Any other content would be a
        // part.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must never leave this loop, or it would run the rest of the tests a second
        // time.
        if (child == 0)
            for (;;) mManager->WriteRecording();
        ::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        ::kill(child, SIGKILL);
        // Waiting until the child is gone ensures that no write is under way when the file is
        // read.
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(mFolder.Read("crash.rxfxbpreloadpack"), bigger) << "round " << round;
    }
}

TEST_F(EffectPreloadPlaybackTest, DueEntriesAreAllMadeAndLaterOnesThreePerFrame) {
    RxEffectBinary* binary = ProvideBinary(3);
    MakePackage({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    mManager->PreloadPackage(mPackage, 0.0f, 1);
    // All ten were due at time 0, so PreloadPackage makes them itself, without an Update and
    // without the limit per frame.
    EXPECT_EQ(binary->GetKeyCount(), 10);
    EXPECT_EQ(mManager->GetQueueSize(), 0);

    // Nothing is due yet, so the limit applies: three are made by PreloadPackage and three by the
    // first Update, and the seventh waits for the second. The binary already has these keys, so
    // only the queue shows the progress.
    MakePackage({5, 5, 5, 5, 5, 5, 5});
    mManager->PreloadPackage(mPackage, 0.0f, 1);
    EXPECT_EQ(mManager->GetQueueSize(), 1);
    EXPECT_GT(mPackage.GetHandleObjectInfo()->GetLockCount(), 0);
    // Three more per frame: six of seven after the first update, all after the second.
    mManager->Update();
    EXPECT_EQ(mManager->GetQueueSize(), 1);
    mManager->Update();
    EXPECT_EQ(mManager->GetQueueSize(), 0);
    // The lock lasts exactly as long as the package is queued; one left behind would keep it from
    // ever being unloaded.
    EXPECT_EQ(mPackage.GetHandleObjectInfo()->GetLockCount(), 0);
}

TEST_F(EffectPreloadPlaybackTest, ABinaryStillLoadingPausesThePackage) {
    // No binary of type 3 exists yet. Although both entries are due, the package must wait in the
    // queue and not skip them.
    MakePackage({0, 0});
    mManager->PreloadPackage(mPackage, 0.0f, 1);
    mManager->Update();
    EXPECT_EQ(mManager->GetQueueSize(), 1);
    RxEffectBinary* binary = ProvideBinary(3);
    // Once the binary is there, one update makes both entries, since due ones are not held to
    // three per frame.
    mManager->Update();
    EXPECT_EQ(binary->GetKeyCount(), 2);
    EXPECT_EQ(mManager->GetQueueSize(), 0);
}

// Shutdown unloads the binaries nobody holds; a locked one stays with its record.
TEST_F(EffectPreloadPlaybackTest, ShutdownKeepsLockedBinaries) {
    ProvideBinary(3);
    ProvideBinary(4);
    // The lock lives until the end of the test body, so it covers the shutdown and is gone before
    // TearDown releases the binary.
    HandleLock<RxEffectBinary> locked(mBinaries[0]);
    HandleObjectInfo* lockedRecord = mBinaries[0].GetHandleObjectInfo();
    HandleObjectInfo* freeRecord = mBinaries[1].GetHandleObjectInfo();
    // Shows that the object was there before, so that its absence afterwards can only come from
    // the shutdown.
    ASSERT_NE(freeRecord->GetObjectPointerIfPresent(), nullptr);
    // TearDown calls this a second time, so shutting down effects that are already shut down has
    // to do no harm.
    ShutdownEffects();
    EXPECT_EQ(GetEffectPreloadManager(), nullptr);
    EXPECT_NE(lockedRecord->GetObjectPointerIfPresent(), nullptr);
    EXPECT_EQ(freeRecord->GetObjectPointerIfPresent(), nullptr);
}
