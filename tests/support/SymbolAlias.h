#pragma once

// Another name with the Symbol of a given one, as a hostile server would make it: a Symbol is a CRC, affine in
// the bits of its text, so a run of digits '0' to '7' (the low three bits of each free) between a prefix and a
// suffix is chosen by solving the linear system over GF(2). Digits are unchanged by letter-case folding.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "GameEngine/core/Symbol.h"

namespace symbolalias {

inline uint64_t CrcOf(const std::string& text) { return Symbol(text.c_str()).GetCRC(); }

// prefix + digits + suffix with the Symbol of target; none when the digits cannot reach it. 32 digits make
// a text that reads as an MD5 digest.
inline std::optional<std::string> SymbolAlias(const std::string& target, const std::string& prefix,
                                              const std::string& suffix, size_t digits = 64) {
    constexpr size_t kMaxBits = 3 * 64;
    const size_t kDigits = digits < 64 ? digits : 64;
    const size_t kBits = 3 * kDigits;
    std::string name = prefix + std::string(kDigits, '0') + suffix;
    const uint64_t base = CrcOf(name);
    struct Row {
        uint64_t mEffect = 0;
        std::bitset<kMaxBits> mFlips;
    };
    std::array<std::optional<Row>, 64> basis;
    for (size_t i = 0; i < kBits; ++i) {
        std::string flipped = name;
        flipped[prefix.size() + i / 3] = char('0' ^ (1 << (i % 3)));
        Row row{CrcOf(flipped) ^ base, {}};
        row.mFlips.set(i);
        for (int bit = 63; bit >= 0 && row.mEffect != 0; --bit) {
            if (!((row.mEffect >> bit) & 1)) continue;
            if (!basis[bit]) {
                basis[bit] = row;
                break;
            }
            row.mEffect ^= basis[bit]->mEffect;
            row.mFlips ^= basis[bit]->mFlips;
        }
    }
    uint64_t wanted = CrcOf(target) ^ base;
    std::bitset<kMaxBits> flips;
    for (int bit = 63; bit >= 0; --bit) {
        if (!((wanted >> bit) & 1)) continue;
        if (!basis[bit]) return std::nullopt;
        wanted ^= basis[bit]->mEffect;
        flips ^= basis[bit]->mFlips;
    }
    for (size_t i = 0; i < kBits; ++i)
        if (flips[i]) name[prefix.size() + i / 3] = char(name[prefix.size() + i / 3] ^ (1 << (i % 3)));
    return name;
}

} // namespace symbolalias
