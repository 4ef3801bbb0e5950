/*
 * Times hashing, manifest parsing and folder digests, with engine code and a library baseline fed
 * the same input. The inputs are made on first use and kept: one byte buffer for the hashes, one
 * manifest text for both parsers, and one folder on disk for both digest runs. The engine starts
 * once, on the first call that needs it, and stays up for the process. The folder has to be given
 * up before the process ends, since its destructor also shuts down the manager and the resource
 * directories, so main drops it after the benchmarks.
 */
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/online/Sha2.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/TestFolder.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <yajl/yajl_parse.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// In the same run, each against its plain baseline:
//   - SHA-256 and HMAC-SHA-256 of 1 MB and of 64 bytes through the engine's one-shot calls, against OpenSSL's own
//     one-shot calls (EVP_Digest, HMAC). Goal: within 1.1x (1 MB) and 2x (64 bytes).
//   - A manifest of 50,000 objects (about 10 MB) parsed from a memory stream in the parser's pieces, against yajl
//     fed the same pieces with callbacks that do nothing. Goal: within 3x.
//   - The digests of a folder of 1,000 files (100 MB), against EVP MD5 of each file read whole. Goal: within 1.5x.

namespace {

struct Engine {
    // The thread table comes first, then the scratch stack, then the heap. There is no matching
    // teardown.
    Engine() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
    }
};

// The local static makes repeated calls harmless: the first one builds the Engine, later ones do
// nothing.
void StartEngine() { static Engine engine; }

// One buffer serves all sizes and is refilled when the size changes, so a reference from an
// earlier call sees the new contents. Each benchmark asks for it once, before its loop, which
// keeps the filling out of the timing.
const std::string& Bytes(size_t size) {
    static std::string bytes;
    if (bytes.size() != size) {
        bytes.resize(size);
        // The multiplication binds before the shift, and the cast keeps the low eight bits of what
        // is left, bits 24 to 31 of the product. Byte 1 is 0x9E and byte 2 is 0x3C (0x13C6EF362 >>
        // 24 is 0x13C).
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 2654435761u >> 24);
    }
    return bytes;
}

// Used as 64 characters of text, without the terminator. That is exactly one SHA-256 block, so
// HMAC takes the key as it is and does not hash it first; a longer key would add that work to both
// sides.
const char kKey[] = "6c616e7465726e2068696c6c2064656d6f206b65792c206e6f74206120736563";

void BM_EvpSha256(benchmark::State& state) {
    const std::string& bytes = Bytes(size_t(state.range(0)));
    // Sized for the largest digest OpenSSL can give; SHA-256 fills the first 32 bytes and sets
    // length to 32.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EvpSha256)->Arg(64)->Arg(1 << 20);

void BM_Sha256(benchmark::State& state) {
    const std::string& bytes = Bytes(size_t(state.range(0)));
    uint8_t digest[32];
    for (auto _ : state) {
        // The engine's call takes a 32-bit length; the largest size registered below, 1 << 20,
        // fits easily.
        Sha256(bytes.data(), uint32_t(bytes.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1 << 20);

void BM_EvpHmacSha256(benchmark::State& state) {
    const std::string& bytes = Bytes(size_t(state.range(0)));
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        HMAC(EVP_sha256(), kKey, 64, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), tag, &length);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EvpHmacSha256)->Arg(64)->Arg(1 << 20);

void BM_HmacSha256(benchmark::State& state) {
    const std::string& bytes = Bytes(size_t(state.range(0)));
    uint8_t tag[32];
    for (auto _ : state) {
        HmacSha256(kKey, 64, bytes.data(), uint32_t(bytes.size()), tag, 32);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HmacSha256)->Arg(64)->Arg(1 << 20);

// 50,000 entries of about 200 bytes each.
const std::string& TheManifest() {
    // Built on the first call and then reused, so both parsers read identical text and neither
    // pays for making it inside its loop.
    static std::string text;
    if (!text.empty()) return text;
    text = "{\"fsk\":\"lanternfs\",\"objects\":[";
    char entry[512];
    for (int i = 0; i < 50000; ++i) {
        // The comma goes before an entry and is left out for the first, which keeps the array
        // valid JSON. The last md5 word is i + 1, so no two entries share a digest. Lengths run
        // from 1000 to 50999.
        std::snprintf(entry, sizeof(entry),
                      "%s{\"name\":\"lantern-file-%05d.bin\",\"url\":\"https://content.invalid/objects/lanternfs/"
                      "%05d/%032x\",\"md5\":\"%08x%08x%08x%08x\",\"content-length\":%d}",
                      i ? "," : "", i, i, i * 7919u, i * 2654435761u, i * 40503u, i * 69069u, i + 1, 1000 + i);
        text += entry;
    }
    text += "]}";
    return text;
}

constexpr size_t kPiece = 1024;

// A callback that returns 0 makes yajl cancel the parse, so these return 1.
int Ignore(void*) { return 1; }
int IgnoreBoolean(void*, int) { return 1; }
int IgnoreInteger(void*, long long) { return 1; }
int IgnoreDouble(void*, double) { return 1; }
int IgnoreText(void*, const unsigned char*, size_t) { return 1; }
// Numbers arrive converted, as the manifest parser takes them.
const yajl_callbacks kIgnoreAll = {&Ignore, &IgnoreBoolean, &IgnoreInteger, &IgnoreDouble, nullptr, &IgnoreText,
                                   &Ignore, &IgnoreText,    &Ignore,        &Ignore,       &Ignore};

void BM_YajlEmptyCallbacks(benchmark::State& state) {
    const std::string& text = TheManifest();
    for (auto _ : state) {
        // A yajl handle carries the state of one document, so each pass allocates its own and
        // frees it whether or not the parse succeeded.
        yajl_handle handle = yajl_alloc(&kIgnoreAll, nullptr, nullptr);
        bool ok = true;
        // The last piece is cut to what remains of the text. A refused piece ends the loop through
        // ok.
        for (size_t offset = 0; ok && offset < text.size(); offset += kPiece)
            ok = yajl_parse(handle, reinterpret_cast<const unsigned char*>(text.data()) + offset,
                            std::min(kPiece, text.size() - offset)) == yajl_status_ok;
        // Only this call tells yajl that the input has ended; without it a text cut short could
        // pass as good.
        ok = ok && yajl_complete_parse(handle) == yajl_status_ok;
        yajl_free(handle);
        if (!ok) state.SkipWithError("yajl refused the manifest");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_YajlEmptyCallbacks)->Unit(benchmark::kMillisecond);

void BM_ManifestParse(benchmark::State& state) {
    StartEngine();
    const std::string& text = TheManifest();
    // The stream is made and filled before the loop, so the timing covers the parse and the
    // building of a fresh Manifest, not the copy into the stream.
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bench.json"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(text.data());
    op.mSize = uint32_t(text.size());
    op.mOffset = 0;
    if (!stream || !stream->Write(op)) {
        state.SkipWithError("no memory stream");
        return;
    }
    for (auto _ : state) {
        SyncFs::Manifest manifest;
        // The entry count is checked as well, so that a parse which stopped early cannot pass for
        // a fast one.
        if (!manifest.Parse(stream.Get()) || manifest.mEntries.size() != 50000)
            state.SkipWithError("the manifest was refused");
        benchmark::DoNotOptimize(manifest.mTotalLength);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ManifestParse)->Unit(benchmark::kMillisecond);

// 1,000 files of 100 KB in "Data/bench/" of a SyncFs root.
struct DigestFolder {
    DigestFolder() {
        StartEngine();
        ResourceLocations::Initialize();
        const std::string data = mFolder.Join("SyncFs/Data/bench/");
        std::filesystem::create_directories(data);
        std::string bytes(100 * 1024, '\0');
        for (int i = 0; i < 1000; ++i) {
            // Each file starts 131 bytes further into the same pattern, so byte 0 of file 1 equals
            // byte 131 of file 0 and neighbouring files differ in content.
            for (size_t j = 0; j < bytes.size(); ++j) bytes[j] = char((j + size_t(i) * 131) * 2654435761u >> 24);
            const std::string path = data + "file" + std::to_string(i) + ".bin";
            FILE* file = std::fopen(path.c_str(), "wb");
            // A file that can't be opened is left out of mPaths, and the byte counts and the check
            // on the number of digests go by mPaths.
            if (!file) continue;
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            mPaths.push_back(path);
        }
    }
    // The manager goes first, then the locations, then the directories. mFolder is a member, so it
    // is destroyed after this body and outlasts all three.
    ~DigestFolder() {
        SyncFs::Manager::Destroy();
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }
    TestFolder mFolder;
    std::vector<std::string> mPaths;
};

std::unique_ptr<DigestFolder> gFolder;

// Writing about 100 MB is put off until a digest benchmark asks for it, so a run filtered to the
// others doesn't pay for it.
DigestFolder& TheFolder() {
    if (!gFolder) gFolder = std::make_unique<DigestFolder>();
    return *gFolder;
}

void BM_EvpMd5WholeFiles(benchmark::State& state) {
    DigestFolder& folder = TheFolder();
    // Kept across files and passes: once it has grown to the file size, resizing allocates nothing
    // more.
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        for (const std::string& path : folder.mPaths) {
            FILE* file = std::fopen(path.c_str(), "rb");
            if (!file) continue;
            std::fseek(file, 0, SEEK_END);
            buffer.resize(size_t(std::ftell(file)));
            std::fseek(file, 0, SEEK_SET);
            const size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
            std::fclose(file);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest(buffer.data(), read, digest, &length, EVP_md5(), nullptr);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.mPaths.size()) * 100 * 1024);
}
BENCHMARK(BM_EvpMd5WholeFiles)->Unit(benchmark::kMillisecond);

void BM_ComputeDigests(benchmark::State& state) {
    DigestFolder& folder = TheFolder();
    for (auto _ : state) {
        // Digests are computed once per file system: each pass starts the manager afresh.
        state.PauseTiming();
        SyncFs::Manager::Destroy();
        SyncFs::Manager* manager = SyncFs::Manager::Get();
        // The root is the "SyncFs/" above the "Data/bench/" that DigestFolder filled, and "bench"
        // below names that folder.
        manager->InitializeAt(String(folder.mFolder.Join("SyncFs/").c_str()));
        SyncFs::FileSystem* fileSystem = manager->GetFileSystem("bench");
        state.ResumeTiming();
        if (!fileSystem) {
            state.SkipWithError("no file system");
            // SkipWithError does not leave a range-based loop by itself; without the break the
            // null pointer would be used below.
            break;
        }
        fileSystem->ComputeDigests();
        if (fileSystem->GetDigests().size() != folder.mPaths.size()) state.SkipWithError("files were missed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.mPaths.size()) * 100 * 1024);
}
BENCHMARK(BM_ComputeDigests)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Resetting an empty gFolder does nothing, so this also holds when no digest benchmark ran.
    return RunBenchmarksThen(argc, argv, [] { gFolder.reset(); });
}
