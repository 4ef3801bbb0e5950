#pragma once

#include <cstdint>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/stream/DataStream.h"

// A stream and a position: sequential reads and writes of headers over a stream that keeps no position.
// Transfers use priority class 1 and priority 0.0 and advance the position by the bytes moved.
class DataStreamCursor {
public:
    DataStreamCursor() = default;
    DataStreamCursor(const Ptr<DataStream>& stream, uint64_t position) : mpStream(stream), mPosition(position) {}

    // The stream's answer; transferred (when given) receives the bytes moved. No stream: false, 0 bytes.
    bool Read(void* buffer, uint32_t size, uint32_t* transferred = nullptr);
    bool Write(const void* buffer, uint32_t size, uint32_t* transferred = nullptr);

    // Little-endian fields: true only when every byte of the field was moved.
    bool ReadUint32(uint32_t& value);
    bool ReadUint64(uint64_t& value);
    bool WriteUint32(uint32_t value);
    bool WriteUint64(uint64_t value);

    Ptr<DataStream> mpStream;
    uint64_t mPosition = 0;
};
