#include "GameEngine/animation/KeyframedValueMeta.h"

uint64_t KeyframedMetaDetail::BytesLeftInBlock(MetaStream& stream) {
    MetaStream::Section* section = stream.CurrentSection();
    if (!section) return 0;
    uint64_t end = section->mSize;
    if (!section->mBlockMarks.empty() && section->mBlockMarks.back() < end) end = section->mBlockMarks.back();
    const uint64_t position = stream.StreamPosition();
    return end > position ? end - position : 0;
}
