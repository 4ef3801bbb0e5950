// Event-mode banks: loading a bank of 1,000 events through the engine's reader against reading the same bytes
// from the file alone, and the GUID-table look-up of an event over 10,000 against a plain std::map of 64-bit keys.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "Host/audio/AudioEventSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Builds synthetic banks in memory and times two pairs of benchmarks over them. The load pair
// shares one temporary file, written on first use and removed at process exit, and both sides read
// it through the same callbacks, so the gap between them is what the event system adds to the file
// work. The look-up pair shares one fixture whose tables and map hold the same GUIDs and are asked
// for them in the same shuffled order. Engine set-up is guarded by a once flag, so whichever
// benchmark runs first triggers it and later calls cost nothing.
void InitEngineOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
    });
}

// Distinct indexes give distinct GUIDs, because the last eight bytes hold the whole of i twice,
// low byte first. For i = 70000 (0x11170), mData2 is 0x1170, mData3 is 0x5001 and mData4 is 70 11
// 01 00 70 11 01 00 in hex.
AudioGuid MakeGuid(uint32_t i) {
    AudioGuid guid;
    guid.mData1 = i * 2654435761u;
    guid.mData2 = static_cast<uint16_t>(i);
    guid.mData3 = static_cast<uint16_t>(0x5000 | (i >> 16));
    for (int b = 0; b < 8; ++b) guid.mData4[b] = static_cast<uint8_t>(i >> (b % 4 * 8));
    return guid;
}

// Events as the tool writes them: a path, a user property, a parameter and two entries each.
AudioBankData MakeBank(int events) {
    AudioBankData bank;
    bank.mSamples.push_back({"tone.ogg", 0, 4096});
    // The length agrees with the 4096 in the sample entry above, so change the two together. The
    // bytes are a constant fill, not encoded audio.
    bank.mData.assign(4096, 7);
    for (int i = 0; i < events; ++i) {
        AudioBankEvent e;
        e.mGuid = MakeGuid(static_cast<uint32_t>(i));
        // Fifty events share a group, so event 120 becomes event:/SFX/Group2/Event120. The event
        // number alone keeps paths unique.
        e.mPath = "event:/SFX/Group" + std::to_string(i / 50) + "/Event" + std::to_string(i);
        e.mLengthMs = 1000 + static_cast<uint32_t>(i);
        e.mUserProperties.push_back({"IgnorePlayerOrigin", AudioUserPropertyType::eBoolean, 1, 0.0f, ""});
        e.mParameters.push_back({"Wind", 0.0f, 1.0f, true});
        e.mEntries.push_back({0, -3.0f, 1.0f, false, 1.0f, 0});
        e.mEntries.push_back({-1, 0.0f, 1.0f, true, 2.0f, -1});
        bank.mEvents.push_back(std::move(e));
    }
    return bank;
}

// Owns the temporary file: the constructor writes it and the destructor deletes it, so a copy
// would delete it a second time. The process id in the name keeps concurrent runs from overwriting
// each other's bank.
struct BankFile {
    std::string mPath;
    size_t mSize = 0;
    BankFile() {
        std::vector<uint8_t> bytes = MakeBank(1000).Write();
        mPath = (std::filesystem::temp_directory_path() / ("bench_sound_banks_" + std::to_string(::getpid()) + ".bank")).string();
        FILE* f = std::fopen(mPath.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        mSize = bytes.size();
    }
    ~BankFile() { std::remove(mPath.c_str()); }
};

// Both load benchmarks call this before their timed loops, so building and writing the bank is not
// measured.
const BankFile& TheFile() {
    static BankFile file;
    return file;
}

AudioFileCallbacks StdioFiles() {
    AudioFileCallbacks files;
    files.mOpen = [](const char* name, uint64_t* size, void** handle, void*) {
        FILE* f = std::fopen(name, "rb");
        if (!f) return eAudioFileNotFound;
        std::fseek(f, 0, SEEK_END);
        *size = static_cast<uint64_t>(std::ftell(f));
        std::fseek(f, 0, SEEK_SET);
        *handle = f;
        return eAudioOk;
    };
    files.mClose = [](void* handle, void*) { std::fclose(static_cast<FILE*>(handle)); };
    // The offset is absolute and each read seeks first, so reads may come in any order. The count
    // is stored even on a short read: asking for 100 bytes with 40 left stores 40 and returns
    // eAudioFileEnd, while a read that stops exactly at the end returns eAudioOk.
    files.mRead = [](void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read, void*) {
        FILE* f = static_cast<FILE*>(handle);
        std::fseek(f, static_cast<long>(offset), SEEK_SET);
        *read = static_cast<uint32_t>(std::fread(buffer, 1, bytes, f));
        return *read == bytes ? eAudioOk : eAudioFileEnd;
    };
    return files;
}

void BM_LoadBankOf1000Events(benchmark::State& state) {
    InitEngineOnce();
    const BankFile& file = TheFile();
    const AudioFileCallbacks files = StdioFiles();
    for (auto _ : state) {
        // Made anew in each iteration so that no bank is left over from the one before; its
        // construction and destruction are therefore part of the measured time.
        AudioEventSystem system;
        AudioBank* bank = nullptr;
        if (system.LoadBankFile(file.mPath, files, &bank) != eAudioOk) state.SkipWithError("bank did not load");
        benchmark::DoNotOptimize(bank);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.mSize));
}
BENCHMARK(BM_LoadBankOf1000Events);

// Baseline: the same bytes read from the same file through the same calls, into a buffer.
void BM_ReadSameBytesFromFile(benchmark::State& state) {
    InitEngineOnce();
    const BankFile& file = TheFile();
    const AudioFileCallbacks files = StdioFiles();
    for (auto _ : state) {
        uint64_t size = 0;
        void* handle = nullptr;
        files.mOpen(file.mPath.c_str(), &size, &handle, nullptr);
        // Allocated and zero-filled inside the loop, so the baseline pays for a fresh buffer each
        // time as well as for the read.
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        uint32_t read = 0;
        files.mRead(handle, 0, bytes.data(), static_cast<uint32_t>(size), &read, nullptr);
        files.mClose(handle, nullptr);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.mSize));
}
BENCHMARK(BM_ReadSameBytesFromFile);

constexpr int kTableEvents = 10000;

struct LookupFixture {
    AudioEventSystem mSystem;
    SoundSystemInternal::AudioThread::EventGuidTables mTables;
    std::map<uint64_t, AudioGuid> mPlain;
    std::vector<Symbol> mKeys; // shuffled
    LookupFixture() {
        InitEngineOnce();
        AudioBankData bank = MakeBank(kTableEvents);
        std::vector<uint8_t> bytes = bank.Write();
        mSystem.LoadBankMemory("bench", bytes.data(), bytes.size(), nullptr);
        // Must follow the load, since the tables are built from what the system holds at this
        // point.
        mTables.BuildPathTables(mSystem);
        for (const AudioBankEvent& e : bank.mEvents) {
            Symbol key = SoundSystemInternal::AudioThread::GuidKey(e.mGuid);
            mPlain[key.GetCRC()] = e.mGuid;
            mKeys.push_back(key);
        }
        // The fixed seed gives the same order on each run with the same library, and shuffling
        // keeps the look-ups from following the order in which the events were inserted.
        std::shuffle(mKeys.begin(), mKeys.end(), std::mt19937(7));
    }
};

LookupFixture& Lookups() {
    static LookupFixture fixture;
    return fixture;
}

void BM_FindEventGuidOf10000(benchmark::State& state) {
    LookupFixture& f = Lookups();
    size_t i = 0;
    for (auto _ : state) {
        const AudioGuid* guid = f.mTables.FindEventGuid(f.mKeys[i]);
        benchmark::DoNotOptimize(guid);
        // Wraps with a compare instead of a remainder, which keeps a division out of the timed
        // loop. The baseline steps the same way.
        if (++i == f.mKeys.size()) i = 0;
    }
}
BENCHMARK(BM_FindEventGuidOf10000);

// Baseline: the same keys in the same order through a std::map of 64-bit keys.
void BM_PlainMapLookupOf10000(benchmark::State& state) {
    LookupFixture& f = Lookups();
    size_t i = 0;
    for (auto _ : state) {
        auto found = f.mPlain.find(f.mKeys[i].GetCRC());
        // Yields a pointer into the map without copying the GUID, to match the pointer result of
        // the table look-up. Each key was inserted by the fixture, so only hits are timed.
        const AudioGuid* guid = found == f.mPlain.end() ? nullptr : &found->second;
        benchmark::DoNotOptimize(guid);
        if (++i == f.mKeys.size()) i = 0;
    }
}
BENCHMARK(BM_PlainMapLookupOf10000);

} // namespace
