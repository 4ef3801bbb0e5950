/*
 * Holds the parts of reading key tracks that do not depend on the value type: a size check before
 * memory is taken, the decoding of a truth byte, and the separation of interleaved value and time
 * words.
 */
#include "GameEngine/animation/CompressedKeys.h"

#include "GameEngine/animation/KeyframedValueMeta.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool CompressedKeysDetail::KeysFit(MetaStream& stream, uint32_t n, uint32_t keyBytes, const char* typeName) {
    // Computed in 64 bits so that a large count cannot wrap. Five keys of 8 bytes need 40 bytes
    // plus 2 for their tangent codes, four codes to a byte.
    const uint64_t needed = uint64_t(n) * keyBytes + (uint64_t(n) + 3) / 4;
    const uint64_t left = KeyframedMetaDetail::BytesLeftInBlock(stream);
    if (needed <= left) return true;
    stream.AddError(0, String::Format("A stored %s of %u keys needs at least %llu bytes; %llu are left", typeName,
                                      unsigned(n), (unsigned long long)needed, (unsigned long long)left));
    return false;
}

// On a failed read the value is left as it was.
bool CompressedKeysDetail::ReadTruthByte(MetaStream& stream, bool& value) {
    uint8_t byte = 0;
    if (!stream.ValueU8(&byte)) return false;
    value = byte != 0 && byte != '0';
    return true;
}

void CompressedKeysDetail::SplitPairs(const void* pairs, uint32_t count, void* first, float* second) {
    const uint8_t* from = static_cast<const uint8_t*>(pairs);
    uint8_t* out = static_cast<uint8_t*>(first);
    uint32_t k = 0;
#if defined(__SSE2__)
    // Shuffles move bits only: integer values pass through unchanged.
    float* firsts = reinterpret_cast<float*>(out);
    // Each round takes eight pairs: the even words are values, the odd ones times. With 11 pairs
    // the loop below handles the last three.
    for (; k + 8 <= count; k += 8) {
        const float* in = reinterpret_cast<const float*>(from + 8 * k);
        const __m128 a = _mm_loadu_ps(in);
        const __m128 b = _mm_loadu_ps(in + 4);
        const __m128 c = _mm_loadu_ps(in + 8);
        const __m128 d = _mm_loadu_ps(in + 12);
        _mm_storeu_ps(firsts + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(firsts + k + 4, _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(second + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(second + k + 4, _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; k < count; ++k) {
        // Copied as bytes because the source may be unaligned and the first word need not be a
        // float.
        std::memcpy(out + 4 * k, from + 8 * k, 4);
        std::memcpy(second + k, from + 8 * k + 4, 4);
    }
}
