/*
 * Supports the container read and write operations by choosing the function that handles an
 * element and by checking stored counts before storage is sized from them. A read takes its count
 * through TransferCount, passes it to CountFits and only then allocates, calling ReportNoRoom if
 * that fails. Failures are recorded on the stream, with the container's name and an offset.
 */
#include "GameEngine/containers/ContainerMeta.h"

#include "GameEngine/meta/MetaStream_JSON.h"

#include <algorithm>
#include <cinttypes>

namespace {

const char* ContainerName(const MetaClassDescription* type) {
    return type && type->mTypeName ? type->mTypeName : "container";
}

} // namespace

MetaOperationFn ContainerMetaDetail::ElementOperation(const MetaClassDescription* elementType, int32_t id) {
    // A described type that lacks the operation falls through to the same defaults as a null type.
    if (elementType)
        if (MetaOperationFn fn = elementType->GetOperation(id)) return fn;
    switch (id) {
    case MetaOperation_StreamMembers:
        return &MetaDefaultStreamMembers;
    case MetaOperation_StreamFinish:
        return &MetaDefaultStreamFinish;
    case MetaOperation_StateChecksum:
        return &MetaDefaultStateChecksum;
    case MetaOperation_Equals:
        return &MetaDefaultEquals;
    default:
        return &MetaOpNotApplicable;
    }
}

bool ContainerMetaDetail::TransferCount(MetaStream& stream, int32_t& count, const MetaClassDescription* containerType) {
    // Works on a copy so that a failed transfer or a rejected value leaves the caller's count
    // untouched.
    int32_t value = count;
    if (!stream.Value32(&value)) return false;
    if (value < 0 && !Writing(stream)) {
        // No writer stores one: read as empty, the bytes after it would be taken for the members that follow.
        stream.ReadError("A stored %s has a count of %" PRId32 " at offset %" PRIu64 ": counts are never negative",
                         ContainerName(containerType), value, stream.StreamPosition() - 4);
        return false;
    }
    count = value;
    return true;
}

bool ContainerMetaDetail::CountFits(MetaStream& stream, int32_t count, uint64_t elementBytes,
                                    const MetaClassDescription* containerType) {
    const uint64_t position = stream.StreamPosition();
    uint64_t room = 0;
    const char* what = "bytes left";
    if (stream.StreamKind() == 1) {
        // The kind test must come first, as it is what makes this cast valid.
        room = std::min<uint64_t>(static_cast<MetaStream_JSON&>(stream).TextSize(), kMaxEmptyElements);
        what = "characters of the document";
    } else if (elementBytes == 0) {
        room = kMaxEmptyElements;
        what = "elements that store nothing";
    } else {
        const uint64_t size = stream.StreamSize();
        // Dividing avoids overflow in count times size: 10 bytes left at 4 bytes each give room
        // for 2, so a count of 3 is refused. A position past the end gives 0 instead of wrapping.
        room = (size > position ? size - position : 0) / elementBytes;
    }
    if (count >= 0 && uint64_t(count) <= room) return true;
    stream.ReadError("A stored %s of %" PRId32 " elements at offset %" PRIu64 " does not fit: at most %" PRIu64
                     " can follow (%s)",
                     ContainerName(containerType), count, position, room, what);
    return false;
}

// The total is 64-bit because array readers pass present capacity plus count, which can exceed
// INT32_MAX. Callers still return their own failure code.
void ContainerMetaDetail::ReportNoRoom(MetaStream& stream, int64_t elements,
                                       const MetaClassDescription* containerType) {
    stream.ReadError("No memory for %" PRId64 " elements of a stored %s at offset %" PRIu64, elements,
                     ContainerName(containerType), stream.StreamPosition());
}
