// Deciphering container pages: the engine's block cipher against OpenSSL's Blowfish ECB on the same bytes.
#include "GameEngine/stream/Blowfish.h"

#include <benchmark/benchmark.h>

// OpenSSL 3 keeps Blowfish only as a deprecated low-level interface; it is the reference here, nothing more.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint64_t kBytes = 64ull << 20;
const char kKey[] = "an engine benchmark key";

std::vector<uint8_t> Data() {
    std::vector<uint8_t> data(kBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    return data;
}

void BM_EngineDecryptBlocks(benchmark::State& state) {
    Blowfish cipher;
    cipher.SetKey(kKey);
    std::vector<uint8_t> data = Data();
    for (auto _ : state) {
        cipher.DecryptBlocks(data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_EngineDecryptBlocks)->Unit(benchmark::kMillisecond);

void BM_OpenSslBlowfishEcbDecrypt(benchmark::State& state) {
    BF_KEY key;
    BF_set_key(&key, sizeof(kKey) - 1, reinterpret_cast<const unsigned char*>(kKey));
    std::vector<uint8_t> data = Data();
    for (auto _ : state) {
        for (size_t i = 0; i + 8 <= data.size(); i += 8) BF_ecb_encrypt(&data[i], &data[i], &key, BF_DECRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_OpenSslBlowfishEcbDecrypt)->Unit(benchmark::kMillisecond);

} // namespace
#pragma GCC diagnostic pop
