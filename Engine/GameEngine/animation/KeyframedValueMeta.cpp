/*
 * Bounds a stored key count before readers allocate: by bytes left in a binary stream, by elements
 * present in a JSON document.
 */
#include "GameEngine/animation/KeyframedValueMeta.h"

#include "GameEngine/meta/MetaStream_JSON.h"

#include <cinttypes>

uint64_t KeyframedMetaDetail::BytesLeftInBlock(MetaStream& stream) {
    MetaStream::Section* section = stream.CurrentSection();
    if (!section) return 0;
    uint64_t end = section->mSize;
    // The nearer end wins: a 100-byte section with its last mark at 80 leaves 20 at position 60.
    if (!section->mBlockMarks.empty() && section->mBlockMarks.back() < end) end = section->mBlockMarks.back();
    const uint64_t position = stream.StreamPosition();
    // Past the end the unsigned subtraction would wrap to a huge size, so 0 is answered.
    return end > position ? end - position : 0;
}

bool KeyframedMetaDetail::StoredKeysFit(MetaStream& stream, int32_t count, uint64_t keyBytes,
                                        const MetaClassDescription* arrayType) {
    if (stream.StreamKind() != 1) return ContainerMetaDetail::CountFits(stream, count, keyBytes, arrayType);
    const JSONNode* array = static_cast<MetaStream_JSON&>(stream).Document().mpCurrent;
    const int32_t present = array ? array->mChildCount : 0;
    // Without a current node present is 0, so every positive count is refused.
    if (count <= present) return true;
    stream.AddError(0, String::Format("A stored %s of %" PRId32 " keys holds only %" PRId32 " elements",
                                      arrayType && arrayType->mTypeName ? arrayType->mTypeName : "key array", count,
                                      present));
    return false;
}
