#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::GuidKey;

namespace {

// Banks in a folder location, loaded by an audio-thread context on the loopback device.
class EventMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
        SoundStartSettings settings;
        settings.mbHeadless = true;
        settings.mClock = [] { return 1.0; };
        mpContext = std::make_unique<AudioContext>(settings);
        mNotices.Build(65536);
        mpContext->mpNotificationQueue = &mNotices;
    }
    void TearDown() override {
        if (mpContext) mpContext->TearDownAudio();
        mpContext.reset();
        mLocations.clear();
        ResourceSystem::Shutdown();
    }
    // Folders are listed when mounted: mount after writing.
    void Mount() {
        mLocations.push_back(ResourceConcreteLocation_Directory::FindOrCreate(
            mLocationName, String(mFolder.Path().c_str()), false));
        ASSERT_TRUE(mLocations.back());
    }
    void WriteBank(const char* name, const char* json) {
        AudioBankData bank;
        std::string error;
        ASSERT_TRUE(BuildSoundBankFromText(json, ".", bank, error)) << error;
        WriteBytes(name, bank.Write());
    }
    void WriteBytes(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(mFolder.Join(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Bank(const Symbol& kind, const char* bank, const char* owner) {
        Symbol payload[3] = {bank ? Symbol(bank) : Symbol(), bank ? mLocationName : Symbol(), Symbol(owner)};
        mpContext->mImmediateHandlers.Dispatch(kind, reinterpret_cast<const uint8_t*>(payload), sizeof(payload));
    }

    TestFolder mFolder;
    Symbol mLocationName{"<EventTest>/"};
    std::vector<Ptr<ResourceConcreteLocation>> mLocations;
    SoundMessageQueue mNotices;
    std::unique_ptr<AudioContext> mpContext;
};

const char* kMaster = R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
                          "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}}]})";

} // namespace

TEST_F(EventMode, MasterBanksStartEventModeAndOwnedBanksJoinTheTables) {
    WriteBank("Master Bank.bank", kMaster);
    WriteBank("Master Bank.strings.bank", "{}");
    WriteBank("hill.bank", R"({"events": [{"path": "event:/SFX/Chimes", "length": 2}]})");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    EXPECT_TRUE(mpContext->mbBanksLoaded);
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    const Symbol chimes = GuidKey(SoundBankGuidFromPath("event:/SFX/Chimes"));
    EXPECT_NE(mpContext->FindEventGuid(GuidKey(SoundBankGuidFromPath("snapshot:/Cellar"))), nullptr);
    EXPECT_EQ(mpContext->FindKeyByPath(Symbol("/Music")), GuidKey(SoundBankGuidFromPath("bus:/Music")));
    EXPECT_EQ(mpContext->FindEventGuid(chimes), nullptr);

    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    Bank(kinds.LoadEventBank, "hill.bank", "Scene");
    Bank(kinds.LoadEventBank, "hill.bank", "Script");
    mpContext->RunFrameWork();
    EXPECT_NE(mpContext->FindEventGuid(chimes), nullptr);
    EXPECT_EQ(mpContext->mpEvents->GetBanks().size(), 3u);

    Bank(kinds.UnloadEventBank, nullptr, "Scene");
    mpContext->RunFrameWork();
    EXPECT_NE(mpContext->FindEventGuid(chimes), nullptr) << "still held by the script";
    Bank(kinds.UnloadEventBank, "hill.bank", "Script");
    mpContext->RunFrameWork();
    EXPECT_EQ(mpContext->FindEventGuid(chimes), nullptr);
    EXPECT_EQ(mpContext->mpEvents->GetBanks().size(), 2u);
}

TEST_F(EventMode, AMissingOrDamagedMasterBankLeavesLowLevelMode) {
    struct Case {
        const char* name;
        bool writeStrings;
        std::vector<uint8_t> master;
    };
    AudioBankData master;
    std::string error;
    ASSERT_TRUE(BuildSoundBankFromText(kMaster, ".", master, error));
    std::vector<uint8_t> good = master.Write();
    const Case cases[] = {
        {"no strings bank", false, good},
        {"cut master bank", true, std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"empty master bank", true, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        mFolder.MakeFolder(std::to_string(n));
        const std::string sub = std::to_string(n) + "/";
        WriteBytes((sub + "Master Bank.bank").c_str(), c.master);
        if (c.writeStrings) WriteBank((sub + "Master Bank.strings.bank").c_str(), "{}");
        mLocationName = Symbol(("<EventTest" + sub + ">/").c_str());
        mLocations.push_back(ResourceConcreteLocation_Directory::FindOrCreate(
            mLocationName, String(mFolder.Join(sub).c_str()), false));
        ++n;
        EXPECT_FALSE(mpContext->LoadMasterBanks(mLocationName, mLocationName)) << c.name;
        EXPECT_FALSE(mpContext->mbBanksLoaded) << c.name;
        EXPECT_EQ(mpContext->mpEvents, nullptr) << c.name;
        EXPECT_EQ(mpContext->FindKeyByPath(Symbol("/Music")), Symbol()) << c.name;
    }
}
