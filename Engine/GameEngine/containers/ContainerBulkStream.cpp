#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <algorithm>
#include <bit>
#include <typeinfo>

bool ContainerMetaDetail::BulkStreamable(MetaStream& stream, const MetaClassDescription* elementType) {
    if constexpr (std::endian::native != std::endian::little) return false;
    // Only the binary stream itself stores values as their bytes; subclasses (the JSON stream, streams
    // watching each value) and member handlers see every element.
    if (typeid(stream) != typeid(MetaStream) || stream.StreamKind() != 0 || stream.HasMemberHandlers())
        return false;
    if (stream.mMode != eMetaStream_Read && stream.mMode != eMetaStream_Write) return false;
    if (!elementType) return false;
    return MetaIsIntrinsicNumberStream(elementType, elementType->GetOperation(MetaOpId::MetaOperation_StreamMembers));
}

bool ContainerMetaDetail::BulkTransfer(MetaStream& stream, void* data, uint64_t bytes) {
    constexpr uint64_t kPiece = uint64_t(1) << 30;
    auto* at = static_cast<unsigned char*>(data);
    while (bytes > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min(bytes, kPiece));
        if (!stream.RawBytes(at, piece)) return false;
        at += piece;
        bytes -= piece;
    }
    return true;
}
