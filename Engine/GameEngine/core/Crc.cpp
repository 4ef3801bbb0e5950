#include "GameEngine/core/Crc.h"

#include "GameEngine/core/String.h"

#include <array>
#include <bit>
#include <cstring>

// Both CRCs are table-driven and read eight bytes per round (slicing by eight): table k holds the CRC of a
// byte followed by k zero bytes, so eight look-ups replace eight dependent byte steps. The results are
// those of the byte-at-a-time definition.

namespace {

static_assert(std::endian::native == std::endian::little, "the sliced loops read little-endian words");

constexpr uint64_t kPoly64 = 0x42F0E1EBA9EA3693ull;
constexpr uint32_t kPoly32 = 0xEDB88320u;

using Table64 = std::array<std::array<uint64_t, 256>, 8>;
using Table32 = std::array<std::array<uint32_t, 256>, 8>;

constexpr Table64 MakeTable64() {
    Table64 t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint64_t c = uint64_t(i) << 56;
        for (int bit = 0; bit < 8; ++bit) c = (c & (1ull << 63)) ? (c << 1) ^ kPoly64 : c << 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr Table32 MakeTable32() {
    Table32 t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPoly32 : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Table64 kCrc64 = MakeTable64();
constexpr Table32 kCrc32 = MakeTable32();

static_assert(kCrc32[0][1] == 0x77073096u && kCrc32[0][2] == 0xEE0E612Cu && kCrc32[0][3] == 0x990951BAu);
static_assert(kCrc64[0][1] == kPoly64);

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Step64(uint64_t crc, uint8_t b) { return (crc << 8) ^ kCrc64[0][(crc >> 56) ^ b]; }

// Eight bytes, given as a little-endian load (first byte lowest).
inline uint64_t Round64(uint64_t crc, uint64_t word) {
    const uint64_t x = crc ^ __builtin_bswap64(word); // first byte into the top of the register
    return kCrc64[7][x >> 56] ^ kCrc64[6][(x >> 48) & 0xFF] ^ kCrc64[5][(x >> 40) & 0xFF] ^
           kCrc64[4][(x >> 32) & 0xFF] ^ kCrc64[3][(x >> 24) & 0xFF] ^ kCrc64[2][(x >> 16) & 0xFF] ^
           kCrc64[1][(x >> 8) & 0xFF] ^ kCrc64[0][x & 0xFF];
}

// A-Z to a-z in all eight bytes at once; bytes with the top bit set are left alone.
inline uint64_t LowerAscii8(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low7 = x & (0x7F * kOnes);
    const uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes; // top bit set where byte > 'Z'
    const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes; // top bit set where byte >= 'A'
    const uint64_t upper = (atLeastA ^ aboveZ) & ~x & (0x80 * kOnes);
    return x ^ (upper >> 2);
}

} // namespace

uint64_t CRC64Bytewise(uint64_t crc, const void* bytes, uint64_t length) {
    if (!bytes) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint64_t i = 0; i < length; ++i) crc = Step64(crc, p[i]);
    return crc;
}

uint64_t CRC64(uint64_t crc, const void* bytes, uint64_t length) {
    if (!bytes) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (; length >= 8; p += 8, length -= 8) crc = Round64(crc, Load64(p));
    for (; length; --length) crc = Step64(crc, *p++);
    return crc;
}

uint64_t CRC64String(uint64_t crc, const char* text) {
    if (!text) return crc;
    return CRC64(crc, text, std::strlen(text));
}

uint64_t CRC64StringNoCase(uint64_t crc, const char* text) {
    if (!text) return crc;
    return CRC64NoCase(crc, text, std::strlen(text));
}

uint64_t CRC64NoCase(uint64_t crc, const void* bytes, uint64_t length) {
    if (!bytes) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (; length >= 8; p += 8, length -= 8) crc = Round64(crc, LowerAscii8(Load64(p)));
    for (; length; --length) crc = Step64(crc, kLowerCaseTable[*p++]);
    return crc;
}

uint32_t CRC32Bytewise(uint32_t previous, const void* bytes, uint64_t length) {
    if (!bytes) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~previous;
    for (uint64_t i = 0; i < length; ++i) c = (c >> 8) ^ kCrc32[0][(c ^ p[i]) & 0xFF];
    return ~c;
}

uint32_t CRC32(uint32_t previous, const void* bytes, uint64_t length) {
    if (!bytes) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~previous;
    for (; length >= 8; p += 8, length -= 8) {
        const uint32_t lo = Load32(p) ^ c;
        const uint32_t hi = Load32(p + 4);
        c = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^ kCrc32[4][lo >> 24] ^
            kCrc32[3][hi & 0xFF] ^ kCrc32[2][(hi >> 8) & 0xFF] ^ kCrc32[1][(hi >> 16) & 0xFF] ^ kCrc32[0][hi >> 24];
    }
    for (; length; --length) c = (c >> 8) ^ kCrc32[0][(c ^ *p++) & 0xFF];
    return ~c;
}

uint32_t CRC32Words(uint32_t value, const uint32_t* words, uint64_t count) {
    if (!words) return value;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        value = (value << 8) ^ kCrc32[0][(value + w) >> 24] ^ w;
    }
    return value;
}
