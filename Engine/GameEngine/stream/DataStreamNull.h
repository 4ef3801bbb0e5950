#pragma once

#include "GameEngine/stream/DataStream.h"

// An empty sink: reads and writes move nothing and succeed.
class DataStreamNull final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamNull)

    explicit DataStreamNull(const ResourceAddress& address) : DataStream(address) {}

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
};

Ptr<DataStream> CreateNullStream(const ResourceAddress& address);
// Addressed with the scheme "memory".
Ptr<DataStream> CreateNullStream(const Symbol& name);
