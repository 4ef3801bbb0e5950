/*
 * Implements a stream of length zero: each read or write sets the transferred count to zero and
 * succeeds without looking at the buffer, so a reader sees the end of the data at once.
 */
#include "GameEngine/stream/DataStreamNull.h"

bool DataStreamNull::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    return true;
}

bool DataStreamNull::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    return true;
}

bool DataStreamNull::GetInfo(DataStreamInfo& info) {
    info.mSize = 0;
    info.mDeviceClass = eDataStreamDevice_Memory;
    return true;
}

Ptr<DataStream> CreateNullStream(const ResourceAddress& address) { return Ptr<DataStream>(new DataStreamNull(address)); }

Ptr<DataStream> CreateNullStream(const Symbol& name) {
    return CreateNullStream(ResourceAddress(name, eResourceScheme_Memory));
}
