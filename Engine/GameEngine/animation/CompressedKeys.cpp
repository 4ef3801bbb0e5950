#include "GameEngine/animation/CompressedKeys.h"

#include "GameEngine/animation/KeyframedValueMeta.h"

bool CompressedKeysDetail::KeysFit(MetaStream& stream, uint32_t n, uint32_t keyBytes, const char* typeName) {
    const uint64_t needed = uint64_t(n) * keyBytes + (uint64_t(n) + 3) / 4;
    const uint64_t left = KeyframedMetaDetail::BytesLeftInBlock(stream);
    if (needed <= left) return true;
    stream.AddError(0, String::Format("A stored %s of %u keys needs at least %llu bytes; %llu are left", typeName,
                                      unsigned(n), (unsigned long long)needed, (unsigned long long)left));
    return false;
}

bool CompressedKeysDetail::ReadTruthByte(MetaStream& stream, bool& value) {
    uint8_t byte = 0;
    if (!stream.ValueU8(&byte)) return false;
    value = byte != 0 && byte != '0';
    return true;
}
