#pragma once

#include <cstdint>

#include "GameEngine/stream/DataStream.h"

// A fixed buffer that the caller owns and keeps alive as long as the stream and its sub-streams. Writes
// never grow it; transfers at or past its end move nothing.
class DataStreamBuffer final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamBuffer)

    DataStreamBuffer(const ResourceAddress& address, void* pData, uint64_t size)
        : DataStream(address), mpData(static_cast<uint8_t*>(pData)), mSize(size) {}

    using DataStream::CreateSubStream;

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    const void* LendBytes(uint64_t offset, uint64_t& size) override;
    // A buffer stream over the part of this buffer from the request's offset; size 0 = the rest.
    Ptr<DataStream> CreateSubStream(const DataStreamSubStreamRequest& request) override;

    const void* GetData() const { return mpData; }

private:
    uint8_t* mpData;
    uint64_t mSize;
};

// A null stream with that address when the pointer is null or the size 0. The form with a name uses the
// scheme "memory".
Ptr<DataStream> CreateBufferStream(const ResourceAddress& address, void* pData, uint64_t size);
Ptr<DataStream> CreateBufferStream(const Symbol& name, void* pData, uint64_t size);
