#include "GameEngine/core/Symbol.h"

#include "GameEngine/core/TempBuffer.h"

#include <charconv>
#include <cstring>

const Symbol Symbol::EmptySymbol;

const char* Symbol::ToDecimalText() const {
    // One buffer per thread: loader threads name resources too, and a shared buffer would be overwritten
    // under a reader.
    thread_local char tText[24];
    auto result = std::to_chars(tText, tText + sizeof(tText) - 1, mCrc64);
    *result.ptr = 0;
    return tText;
}

String Symbol::AsString() const { return String(ToDecimalText()); }

bool Symbol::RecoverName(uint32_t targetLow, uint32_t targetHigh, String& candidate) {
    static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789.:-_/\\?()";
    constexpr uint32_t kNameCharCount = sizeof(kNameChars) - 1;
    static_assert(kNameCharCount == 45);

    const uint64_t target = (uint64_t(targetHigh) << 32) | targetLow;
    if (candidate.size() >= UINT32_MAX / 4) return false;
    const uint32_t length = static_cast<uint32_t>(candidate.size());

    TempBuffer copyBuffer(length + 1, 1);
    TempBuffer positionBuffer(length ? length * 4 : 4, 4);
    char* copy = static_cast<char*>(copyBuffer.Data());
    uint32_t* positions = static_cast<uint32_t*>(positionBuffer.Data());
    if (!copy || !positions) return false;

    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i) {
        copy[i] = AsciiToLower(candidate[i]);
        if (copy[i] == 0 || !std::memchr(kNameChars, copy[i], kNameCharCount)) positions[count++] = i;
    }
    copy[length] = 0;

    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t at = positions[n];
        const char original = copy[at];
        for (uint32_t k = 0; k < kNameCharCount; ++k) {
            copy[at] = kNameChars[k];
            if (CRC64StringNoCase(0, copy) == target) {
                candidate.assign(copy, length);
                return true;
            }
        }
        copy[at] = original;
    }
    return false;
}
