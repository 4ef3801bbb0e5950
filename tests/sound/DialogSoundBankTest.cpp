/*
 * Checks how the sound system tracks dialog banks per owner and takes line lengths from the wave
 * maps stored beside them. The fixture writes small bank files and serialized wave maps to a
 * folder, mounts it as a resource location and starts the sound system on a scripted backend.
 * Loads and unloads are judged by the bytes they add to the frame queue, lengths by asking the
 * sound system or a language line. Steps within the first test build on each other, so their order
 * matters.
 */
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/stream/DataStream.h"
#include "meta/MetaStreamTestSupport.h"
#include "resource/TestFolder.h"

#include "Host/audio/AudioBackend.h"

#include <gtest/gtest.h>

using metatest::MetaRegistered;

namespace {

// Dialog banks and their wave maps in a folder below the root, with the sound system on a scripted mixer.
class DialogSoundBanks : public MetaRegistered {
protected:
    // The files are written first, then the resource system and its location are set up, and the
    // sound system starts last, with its settings in place before Initialize.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        WriteBank("dialog.bank", {{"greeting.wav", 2.5f}, {"7.wav", 1.0f}});
        // Lists greeting.wav with a different length than dialog.bank does, so a length tells
        // which bank answered.
        WriteBank("other.bank", {{"greeting.wav", 9.0f}});
        mFolder.Write("lonely.bank", "SBNK"); // no wave map beside it
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Dialog>/"),
                                                                     String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<Dialog>"), 10, mLocation.Get()));
        SoundStartSettings settings;
        settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
        settings.mPoolBytes = 4 << 20;
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
        ASSERT_NE(GetSoundSystem(), nullptr);
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        // The start settings are held statically and outlive the fixture, so defaults are put back
        // for whatever test runs next.
        SoundSystem::SetStartSettings(SoundStartSettings());
        // The location reference is dropped before the resource system it belongs to shuts down.
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }
    // Writes a bank and its map as a pair. The bank itself is just four bytes; the lengths come
    // from the map.
    void WriteBank(const std::string& bank, const std::vector<std::pair<const char*, float>>& lines) {
        mFolder.Write(bank, "SBNK");
        SoundBankWaveMap map;
        for (const auto& [name, seconds] : lines) map.mWaveMap[Symbol(name)] = {seconds, String(name)};
        Ptr<DataStream> stored = SerializeResourceToMemory(&map, TypeDescriptionOf<SoundBankWaveMap>(),
                                                           ResourceAddress(Symbol("stored.bankwavemap")), false);
        ASSERT_TRUE(stored);
        // Sized from the stream before the read, since the read writes straight into the string's
        // storage.
        std::string bytes(size_t(stored->GetSize()), '\0');
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(stored->Read(op));
        // The map's name is the bank's with a suffix: "dialog.bank" gives "dialog.bankwavemap".
        mFolder.Write(bank + "wavemap", bytes);
    }
    // Bytes posted on the frame queue by the call (each bank message: a 16-byte header and three Symbols).
    template <class Fn>
    int Posts(Fn call) {
        SoundSystem& sound = *GetSoundSystem();
        // Earlier messages may still be in the queue, so only the growth during the call counts.
        // With 8-byte Symbols a message takes 16 + 3 * 8 = 40 bytes, hence the divisor.
        const uint32_t before = sound.GetAudioContext().mFrameQueue.GetWriteLength();
        call(sound);
        return int(sound.GetAudioContext().mFrameQueue.GetWriteLength() - before) / 40;
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

} // namespace

TEST_F(DialogSoundBanks, OwnersShareWaveMapsAndEachBankIsPostedOncePerOwner) {
    const Symbol a("Bearer"), b("Watchman"), dialog("dialog.bank"), other("other.bank");
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.LoadDialogSoundBank(a, dialog); }), 1);
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.LoadDialogSoundBank(a, dialog); }), 0) << "the same bank twice";
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.LoadDialogSoundBank(b, dialog); }), 1) << "a second owner";
    SoundSystem& sound = *GetSoundSystem();
    ASSERT_EQ(sound.GetWaveMaps().size(), 2u);
    // Both owners hold the same bank, and equal keys show that they refer to one wave map instead
    // of a copy each.
    EXPECT_EQ(sound.GetWaveMaps().at(a).begin()->first, sound.GetWaveMaps().at(b).begin()->first) << "one map";
    // The id is turned into a file name, so 7 finds the entry "7.wav". A name that no map lists
    // gives 0 and no error.
    EXPECT_FLOAT_EQ(sound.GetWaveLengthById(7), 1.0f);
    EXPECT_FLOAT_EQ(sound.GetWaveLengthByName(Symbol("missing.wav")), 0.0f);

    // A line two banks list answers from the first owner in key order.
    const Symbol first = std::min(a, b), second = std::max(a, b);
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.UnloadDialogSoundBank(first, dialog); }), 1);
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.LoadDialogSoundBank(first, other); }), 1);
    // The first owner now holds only other.bank and answers 9.0, although the second still has
    // dialog.bank with 2.5 for the same line.
    EXPECT_FLOAT_EQ(sound.GetWaveLengthByName(Symbol("greeting.wav")), 9.0f);

    EXPECT_EQ(Posts([&](SoundSystem& s) { s.UnloadDialogSoundBank(second, other); }), 0) << "never loaded";
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.UnloadDialogSoundBank(Symbol("Nobody"), dialog); }), 0);
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.LoadDialogSoundBank(Symbol("Lonely"), Symbol("nowhere.bank")); }), 0) << "no file";
    // This bank file exists, unlike the one above, but without a wave map the load is turned down
    // and nothing is posted.
    EXPECT_EQ(Posts([&](SoundSystem& s) { s.LoadDialogSoundBank(Symbol("Lonely"), Symbol("lonely.bank")); }), 0) << "no wave map";

    EXPECT_EQ(Posts([&](SoundSystem& s) { s.UnloadDialogSoundBank(first, other); }), 1);
    EXPECT_EQ(sound.GetWaveMaps().count(first), 0u) << "its last bank went";
    EXPECT_EQ(sound.GetDialogBanks().count(first), 0u);
    // With the first owner gone the search reaches the second, whose dialog.bank gives 2.5 again.
    EXPECT_FLOAT_EQ(sound.GetWaveLengthByName(Symbol("greeting.wav")), 2.5f);
}

// A line's length, when no text says it, is the one the speakers' wave maps give: by the name of its voice file
// when it has one, else by its id ("<id>.wav").
TEST_F(DialogSoundBanks, ALinesLengthIsItsVoiceFilesInTheWaveMapsElseItsIds) {
    GetSoundSystem()->LoadDialogSoundBank(Symbol("Bearer"), Symbol("dialog.bank"));
    const struct {
        const char* voice;
        uint32_t id;
        float seconds;
    } cases[] = {{"greeting.wav", 7, 2.5f}, {nullptr, 7, 1.0f}};
    for (const auto& c : cases) {
        LanguageRes line;
        line.mID = c.id;
        // No greeting.wav is written to the folder, so the length has to come from the handle's
        // name and not from a loaded sound.
        if (c.voice) line.mhVoiceData = Handle<SoundData>(Symbol(c.voice));
        LanguageResLocal entry;
        entry.mText = String("0123456789");
        line.mLocalData.Push(entry);
        LocalizeInfo lang;
        lang.SetLanguage(1);
        EXPECT_FLOAT_EQ(line.GetLength(lang), c.seconds) << (c.voice ? c.voice : "by id");
    }
}
