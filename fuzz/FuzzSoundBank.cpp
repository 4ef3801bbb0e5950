// Target of the sound bank (".bank") reader. A bank that reads is loaded into the studio layer beside one that
// reads too, the GUID tables are built from both and every entry looked up; it is written again and must read
// back the same. A bank that does not read must leave the loaded banks as they were.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/sound/audiothread/EventGuidTables.h"

#include "Host/audio/AudioEventSystem.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "soundbank fuzz target: %s\n", what);
    std::abort();
}

} // namespace

int FuzzSoundBank(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    using SoundSystemInternal::AudioThread::EventGuidTables;
    using SoundSystemInternal::AudioThread::GuidKey;

    AudioBankData base;
    base.mEvents.resize(1);
    base.mEvents[0].mPath = "event:/Base";
    base.mEvents[0].mGuid.mData1 = 1;
    const std::vector<uint8_t> baseBytes = base.Write();
    AudioEventSystem system;
    if (system.LoadBankMemory("base", baseBytes.data(), baseBytes.size(), nullptr) != eAudioOk)
        Broken("the base bank does not load");

    AudioBank* bank = nullptr;
    std::string error;
    if (system.LoadBankMemory("fuzz", data, size, &bank, &error) != eAudioOk) {
        if (system.GetBanks().size() != 1 || !system.GetEventByID(base.mEvents[0].mGuid).IsValid())
            Broken("a bank that did not read changed the loaded banks");
        if (error.empty()) Broken("a refused bank without a reason");
        return 0;
    }
    EventGuidTables tables;
    tables.BuildPathTables(system);
    for (const AudioFlatEvent& e : bank->GetTables().mEvents) {
        tables.FindEventGuid(GuidKey(e.mGuid));
        tables.EventLength(GuidKey(e.mGuid), system);
        if (!system.GetEventByID(e.mGuid).IsValid()) Broken("a loaded event has no description");
    }
    for (const AudioBankBus& b : bank->GetTables().mBuses) tables.FindBusGuid(GuidKey(b.mGuid));
    tables.FindKeyByPath(Symbol("/Base"));
    AudioSoundInfo info;
    for (const AudioBankSample& s : bank->GetTables().mSamples)
        if (!system.GetSoundInfo(s.mKey, &info) || uint64_t(info.mOffset) + info.mSize > info.mpBank->GetTables().mDataSize)
            Broken("a sample outside its bank");

    // The loaded tables and the tool's form read the same bytes alike.
    AudioBankData read;
    if (!read.Read(data, size, &error) || read.mEvents.size() != bank->GetTables().mEvents.size())
        Broken("a loaded bank does not read as the tool's form");
    const std::vector<uint8_t> written = read.Write();
    AudioBankData again;
    if (!again.Read(written.data(), written.size(), &error)) Broken("a bank that read does not read again");
    if (again.Write() != written) Broken("a bank written twice differs");
    system.UnloadBank(bank);
    return 0;
}
