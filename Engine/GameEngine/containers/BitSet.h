#pragma once

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// N flags named by the values 0 .. N-1 of the enumeration E, kept in 32-bit words: bit n is bit n % 32 of
// word n / 32. A new set has every flag clear; the bits above N in the last word are never set.
//
// Described with one member, "mWords" (an SArray of the words), no flags and no operations: it streams as
// its words.
template <class E, int N>
class BitSet {
    static_assert(N > 0, "a BitSet holds at least one flag");

public:
    static constexpr int32_t kWordCount = (N + 31) / 32;
    static constexpr int32_t kBitCount = N;

    // Flags outside 0 .. N-1 are never set: Set and Clear ignore them and Test answers false.
    bool Test(E flag) const {
        const int64_t n = static_cast<int64_t>(flag);
        return InRange(n) && (mWords[int32_t(n / 32)] & Bit(n)) != 0;
    }
    void Set(E flag, bool on = true) {
        const int64_t n = static_cast<int64_t>(flag);
        if (!InRange(n)) return;
        if (on)
            mWords[int32_t(n / 32)] |= Bit(n);
        else
            mWords[int32_t(n / 32)] &= ~Bit(n);
    }
    void Clear(E flag) { Set(flag, false); }
    void ClearAll() { mWords = SArray<uint32_t, kWordCount>(); }
    bool Any() const {
        for (uint32_t word : mWords)
            if (word) return true;
        return false;
    }
    int32_t Count() const {
        int32_t count = 0;
        for (uint32_t word : mWords) count += __builtin_popcount(word);
        return count;
    }

    bool operator==(const BitSet&) const = default;

    SArray<uint32_t, kWordCount> mWords;

private:
    static bool InRange(int64_t n) { return n >= 0 && n < N; }
    static uint32_t Bit(int64_t n) { return uint32_t(1) << (n % 32); }
};

template <class E, int N>
    requires MetaHasTypeName<E>
struct MetaTypeName<BitSet<E, N>> {
    static constexpr auto kName = MetaTemplateName("BitSet", MetaTypeName<E>::kName, MetaNumberName<N>());
};

// The words' description is an SArray of unsigned ints: those of 2 and 3 words are built once with the
// other described containers; a set of another word count needs ContainerMeta.h where it is described.
template <class E, int N>
    requires MetaHasTypeName<E>
struct MetaTypeSetUp<BitSet<E, N>> {
    static void Describe(MetaTypeBuilder<BitSet<E, N>>& b) { b.Member("mWords", &BitSet<E, N>::mWords); }
};
