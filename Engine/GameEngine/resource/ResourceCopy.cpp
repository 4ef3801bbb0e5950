/*
 * Copies or moves single resources by streaming them from one location to another, and computes
 * checksums of streams. A copy opens the source, creates the destination, compares the bytes
 * copied with the source size and only then deletes the source of a move. The checksum reads a
 * stream whole when one buffer can hold it and falls back to fixed-size pieces otherwise.
 */
#include "GameEngine/resource/ResourceCopy.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <utility>

bool CopyResourceBetweenLocations(Ptr<ResourceConcreteLocation> source, const Symbol& sourceName,
                                  Ptr<ResourceConcreteLocation> destination, const String& destinationName,
                                  bool move) {
    if (!source || !destination) return false;
    const Symbol destinationSymbol(destinationName);
    // Opening the destination would empty the source before it is read, and a move would then delete it.
    if (source == destination && destinationSymbol == sourceName) return true;

    // The source is opened first, so a missing one fails before anything is created or replaced in
    // the destination.
    Ptr<DataStream> input = source->OpenResource(sourceName, eResourceAccess_Read, 0);
    if (!input) return false;
    Ptr<DataStream> output =
        ResourceConcreteLocation::OpenResourceStream(destination.Get(), destinationName, eResourceAccess_Write);
    if (!output) return false;

    const uint64_t size = input->GetSize();
    // An empty source skips Copy and counts as complete, since 0 bytes copied equals its size of
    // 0.
    const uint64_t copied = size != 0 ? input->Copy(output, 0, 0, 0) : 0;
    if (copied != size) {
        // A replacing file is dropped when its stream goes; any other partial destination is deleted.
        const bool abandoned = DataStreamFile_Win::Abandon(output);
        output = nullptr;
        if (!abandoned) destination->DeleteResource(destinationSymbol);
        return false;
    }
    output = nullptr;

    if (move) {
        input = nullptr;
        source->DeleteResource(sourceName);
    }
    return true;
}

bool CopyResourceWithinLocation(Ptr<ResourceConcreteLocation> location, const Symbol& sourceName,
                                const String& destinationName, bool move) {
    // The second pointer is made before the first is moved from; moving one pointer into both
    // parameters would leave one of them null.
    Ptr<ResourceConcreteLocation> destination = location;
    return CopyResourceBetweenLocations(std::move(location), sourceName, std::move(destination), destinationName,
                                        move);
}

namespace {

// One read request at an offset; answers the bytes delivered, 0 when the read failed.
uint32_t ReadAt(DataStream& stream, void* buffer, uint32_t size, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = offset;
    if (!stream.Read(op)) return 0;
    // Capped at the request, so callers never sum past their buffer.
    return op.mTransferred < size ? op.mTransferred : size;
}

} // namespace

uint32_t DataStreamCRC32(const Ptr<DataStream>& stream) {
    if (!stream) return 0;
    const uint64_t size = stream->GetSize();
    if (size == 0) return 0;
    // One request carries at most 2^31 - 1 bytes; larger streams are summed in pieces, which gives the same.
    if (size > uint64_t(INT32_MAX)) return DataStreamCRC32Chunked(stream);
    TempBuffer buffer;
    if (!buffer.Allocate(static_cast<uint32_t>(size), 4)) return DataStreamCRC32Chunked(stream);
    const uint32_t got = ReadAt(*stream, buffer.Data(), buffer.Size(), 0);
    return CRC32(0, buffer.Data(), got);
}

uint32_t DataStreamCRC32Chunked(const Ptr<DataStream>& stream) {
    if (!stream) return 0;
    TempBuffer buffer;
    if (!buffer.Allocate(kDataStreamCRC32ChunkSize, 4)) return 0;
    uint32_t crc = 0;
    uint64_t offset = 0;
    for (;;) {
        const uint32_t got = ReadAt(*stream, buffer.Data(), kDataStreamCRC32ChunkSize, offset);
        // The running value is the seed of the next piece, which makes the pieces add up to the
        // sum of the whole.
        crc = CRC32(crc, buffer.Data(), got);
        offset += got;
        // A short piece marks the end. A stream of 1,200,000 bytes gives 524,288, 524,288 and
        // 151,424; one of exactly 1,048,576 needs a third read that delivers 0 and leaves the sum
        // as it was.
        if (got != kDataStreamCRC32ChunkSize) break;
    }
    return crc;
}

void WrapInWholeSubStream(Ptr<DataStream>& stream) {
    if (!stream) return;
    DataStreamSubStreamRequest request;
    request.mAddress = stream->GetResourceAddress();
    request.mOffset = 0;
    // Size 0 asks for the whole stream, not for an empty piece.
    request.mSize = 0;
    Ptr<DataStream> whole = stream->CreateSubStream(request);
    stream = std::move(whole);
}
