#pragma once

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/DataStream.h"

#include <speex/speex_bits.h>

#include <cstdint>

struct MetaClassDescription;
struct MetaMemberEntry;

// A voice line coded with Speex: the described settings, then the packets, back to back, to the end of the
// section. Reading checks the settings against the bytes that follow before anything trusts them.
//
// Lifecycle: made by the meta system (New/Construct/CopyConstruct) -> read (operation 74 takes a sub-stream
// over the packets) -> attached to its handle (operation 72) -> decoded (OpenDecoder, DecodePacket,
// CloseDecoder, or DecodeAll) -> destroyed (the stream's count and the positions go).
class VoiceData {
public:
    static constexpr int32_t kMaxPacketBytes = 2048;
    static constexpr int32_t kMinSampleRate = 8000;
    static constexpr int32_t kMaxSampleRate = 48000;

    VoiceData() = default;
    VoiceData(const VoiceData& other);
    VoiceData& operator=(const VoiceData&) = delete;
    ~VoiceData();

    // Id 74: the members, then the packets as a sub-stream over the rest of the section; a file whose
    // settings do not fit its packets is refused with a console line.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 72: keeps the handle record.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    // Null, with the reason, when the settings can be decoded; used on reading and by the decoder.
    const char* CheckStoredData(uint64_t packetBytes) const;
    int32_t GetPacketCount() const { return mPacketPositions.GetSize(); }
    // Bytes of packet i; -1 for an index out of range.
    int32_t PacketSize(int32_t index) const;

    // False when the settings cannot be decoded (nothing is made then).
    bool OpenDecoder(SpeexBits* bits, void** state);
    // Bytes written to output: mPacketSamples x 2, or 0 when the packet cannot be read (output untouched).
    int32_t DecodePacket(SpeexBits* bits, void* state, int32_t index, int16_t* output);
    void CloseDecoder(SpeexBits* bits, void* state);
    // Every packet in order into output, never past outputBytes; the rest is zero-filled. False when the
    // voice cannot be decoded or a packet could not be read (its samples are zero).
    bool DecodeAll(void* output, uint32_t outputBytes);

    // The engine's writer: codes 16-bit samples at a rate (8-48 kHz) in a Speex mode (0-2) into this voice's
    // settings and packets (the last frame padded with silence). False when the settings are not valid.
    bool Encode(const int16_t* samples, uint32_t count, int32_t sampleRate, int32_t mode, bool encrypted);

    bool mbEncrypted = false;
    float mLength = 0.0f;
    void* mpHeapBlock = nullptr; // owned; nothing sets it
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 0;
    int32_t mSampleRate = 0;
    int32_t mMode = 0;
    DArray<int32_t> mPacketPositions;
    HandleObjectInfo* mpHandleObjectInfo = nullptr; // not counted
    Ptr<DataStream> mpPacketStream;
    String mExtraString;
    uint32_t mExtraValue = 0;
};

template <>
struct MetaTypeName<VoiceData> {
    static constexpr auto kName = MetaName("VoiceData");
};
template <>
struct MetaTypeSetUp<VoiceData> {
    static void Describe(MetaTypeBuilder<VoiceData>& b);
};
