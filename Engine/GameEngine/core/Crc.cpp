#include "GameEngine/core/Crc.h"

#include "GameEngine/core/String.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ENGINE_CRC_CLMUL 1
#include <immintrin.h>
#endif

// Both CRCs are table-driven and read eight bytes per round (slicing by eight): table k holds the CRC of a
// byte followed by k zero bytes, so eight look-ups replace eight dependent byte steps. The results are
// those of the byte-at-a-time definition.
//
// On x86-64 processors with carry-less multiplication, CRC-64 texts of 16 bytes and more are folded 16 bytes
// per round instead and reduced with one Barrett step: no table is read, so the short names hashed by the
// thousand when a scene opens cost a few multiplications, not eight cache lines of slice tables.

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

uint64_t CRC64Sliced(uint64_t crc, const uint8_t* p, uint64_t length) {
    for (; length >= 8; p += 8, length -= 8) crc = Round64(crc, Load64(p));
    for (; length; --length) crc = Step64(crc, *p++);
    return crc;
}

uint64_t CRC64NoCaseSliced(uint64_t crc, const uint8_t* p, uint64_t length) {
    for (; length >= 8; p += 8, length -= 8) crc = Round64(crc, LowerAscii8(Load64(p)));
    for (; length; --length) crc = Step64(crc, kLowerCaseTable[*p++]);
    return crc;
}

#ifdef ENGINE_CRC_CLMUL

// x^n mod P.
constexpr uint64_t XPowMod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) r = (r & (1ull << 63)) ? (r << 1) ^ kPoly64 : r << 1;
    return r;
}

// The quotient of x^128 by P without its x^64 term (Barrett's constant).
constexpr uint64_t BarrettMu() {
    using U128 = unsigned __int128;
    U128 rem = U128(kPoly64) << 64; // x^128 less x^64 * P
    uint64_t q = 0;
    for (int degree = 127; degree >= 64; --degree) {
        if (!((rem >> degree) & 1)) continue;
        q |= 1ull << (degree - 64);
        rem ^= (U128(kPoly64) << (degree - 64)) ^ (U128(1) << degree);
    }
    return q;
}

constexpr uint64_t kX128 = XPowMod(128);
constexpr uint64_t kX192 = XPowMod(192);
constexpr uint64_t kMu = BarrettMu();

// pshufb controls: 16 bytes from kShift + 16 - r move a register up by r bytes, from kShift + 32 - r down by
// 16 - r bytes; 0x80 clears a byte.
alignas(64) constexpr uint8_t kShift[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

#define ENGINE_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

// 16 bytes as a polynomial: the first byte's top bit is the highest coefficient, bit 127.
template <bool kNoCase>
ENGINE_CRC_TARGET inline __m128i LoadBlock(const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (kNoCase) {
        // Bytes 0x80-0xFF are negative as signed bytes, so never within 'A'..'Z'.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                            _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
        v = _mm_xor_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    }
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// v * x^128 mod P, kept to 128 bits: high half times x^192 mod P, low half times x^128 mod P.
ENGINE_CRC_TARGET inline __m128i Fold(__m128i v, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x11), _mm_clmulepi64_si128(v, k, 0x00));
}

// length >= 16.
template <bool kNoCase>
ENGINE_CRC_TARGET uint64_t CRC64Folded(uint64_t crc, const uint8_t* p, uint64_t length) {
    const __m128i k = _mm_set_epi64x(int64_t(kX192), int64_t(kX128));
    __m128i v = _mm_xor_si128(LoadBlock<kNoCase>(p), _mm_set_epi64x(int64_t(crc), 0));
    p += 16;
    length -= 16;
    for (; length >= 16; p += 16, length -= 16) v = _mm_xor_si128(Fold(v, k), LoadBlock<kNoCase>(p));
    if (length) {
        // r bytes remain: the message so far then r bytes is its top r bytes times x^128 plus its other
        // 16 - r bytes followed by the r new ones. The last 16 bytes of the text hold the new bytes lowest.
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShift + 16 - length));
        const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShift + 32 - length));
        const __m128i last = LoadBlock<kNoCase>(p + length - 16);
        const __m128i low = _mm_blendv_epi8(_mm_shuffle_epi8(v, up), last, up);
        v = _mm_xor_si128(Fold(_mm_shuffle_epi8(v, down), k), low);
    }
    // v * x^64 mod P: the high half times x^128 mod P lands in 128 bits w; then w's high half times x^64 is
    // reduced with Barrett's quotient q = (hi * mu) / x^64 + hi, remainder low64(q * P) + low half.
    const __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x01), _mm_slli_si128(v, 8));
    const __m128i b = _mm_set_epi64x(int64_t(kMu), int64_t(kPoly64));
    const __m128i q = _mm_xor_si128(_mm_clmulepi64_si128(w, b, 0x11), w);
    const __m128i r = _mm_xor_si128(_mm_clmulepi64_si128(q, b, 0x01), w);
    return uint64_t(_mm_cvtsi128_si64(r));
}

// Set before main runs; a CRC taken earlier (by another start-up initialiser) takes the tables.
const bool kHasClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();

#endif

} // namespace

uint64_t CRC64Bytewise(uint64_t crc, const void* bytes, uint64_t length) {
    if (!bytes) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint64_t i = 0; i < length; ++i) crc = Step64(crc, p[i]);
    return crc;
}

uint64_t CRC64(uint64_t crc, const void* bytes, uint64_t length) {
    if (!bytes) return crc;
#ifdef ENGINE_CRC_CLMUL
    if (length >= 16 && kHasClmul) return CRC64Folded<false>(crc, static_cast<const uint8_t*>(bytes), length);
#endif
    return CRC64Sliced(crc, static_cast<const uint8_t*>(bytes), length);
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
#ifdef ENGINE_CRC_CLMUL
    if (length >= 16 && kHasClmul) return CRC64Folded<true>(crc, static_cast<const uint8_t*>(bytes), length);
#endif
    return CRC64NoCaseSliced(crc, static_cast<const uint8_t*>(bytes), length);
}

uint64_t CRC64TablesOnly(uint64_t crc, const void* bytes, uint64_t length) {
    return bytes ? CRC64Sliced(crc, static_cast<const uint8_t*>(bytes), length) : crc;
}

uint64_t CRC64NoCaseTablesOnly(uint64_t crc, const void* bytes, uint64_t length) {
    return bytes ? CRC64NoCaseSliced(crc, static_cast<const uint8_t*>(bytes), length) : crc;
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
