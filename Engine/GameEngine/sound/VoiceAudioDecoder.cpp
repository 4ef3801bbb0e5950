#include "GameEngine/sound/VoiceAudioDecoder.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool VoiceAudioDecoder::Accepts(const uint8_t* head, size_t bytes) const {
    if (bytes < 4) return false;
    for (const char* magic : {"5VSM", "4VSM", "ERTM", "MOCM", "NIBM", "SEBM"}) {
        if (std::memcmp(head, magic, 4) == 0) return true;
    }
    return false;
}

AudioResult VoiceAudioDecoder::Decode(AudioFileReader& file, AudioSampleBuffer& output) const {
    if (file.GetSize() > kMaxFileBytes) return eAudioFormat;
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    if (!bytes.empty() && file.Read(0, bytes.data(), uint32_t(bytes.size())) != int64_t(bytes.size()))
        return eAudioFileBad;
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("voice.vox"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream) return eAudioMemory;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (!bytes.empty() && !stream->Write(op)) return eAudioMemory;
    VoiceData voice;
    {
        MetaStream meta;
        if (!meta.Open(stream, eMetaStream_Read, nullptr)) return eAudioFormat;
        const int32_t result =
            MetaPerformOperation(&voice, TypeDescriptionOf<VoiceData>(), nullptr, MetaOperation_StreamMembers, &meta);
        meta.Close();
        if (result != eMetaOp_Succeed) return eAudioFormat;
    }
    // Each packet is one frame of the mode: 160, 320 or 640 samples.
    const int64_t samples = int64_t(voice.GetPacketCount()) * (int64_t(160) << voice.mMode);
    // Empty packets cost nothing in the file: the count is bounded before anything that large is made.
    if (samples > kMaxSamples) return eAudioFormat;
    std::vector<int16_t> decoded(static_cast<size_t>(samples));
    if (!voice.DecodeAll(decoded.data(), uint32_t(decoded.size() * sizeof(int16_t)))) return eAudioFormat;
    // The stored length ends the voice; the last frame's padding is not played. A length past the packets is
    // cut to them before it becomes an integer.
    const double stored = double(voice.mLength) * voice.mSampleRate + 0.5;
    const int64_t length = stored < double(samples) ? int64_t(stored) : samples;
    output.SetFormat(1, voice.mSampleRate);
    float* room = output.Append(length);
    if (!room) return eAudioMemory;
    for (int64_t i = 0; i < length; ++i) room[i] = float(decoded[size_t(i)]) / 32768.0f;
    return eAudioOk;
}
