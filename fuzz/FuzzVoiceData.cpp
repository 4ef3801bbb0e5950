/*
 * Reads a VoiceData from fuzz bytes, checks its settings against the packets read with it, and
 * decodes it into guarded buffers of several sizes. Input that does not open or read ends the run
 * normally, while a broken check aborts so the fuzzer reports it.
 */
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/sound/VoiceData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void RequireVoice(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "voice data fuzz target: %s\n", what);
    std::abort();
}

} // namespace

int FuzzVoiceData(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    VoiceData voice;
    {
        MetaStream stream;
        if (!stream.Open(FuzzStreamOf(data, size, "fuzz.vox"), eMetaStream_Read, nullptr)) return 0;
        const int32_t result = MetaPerformOperation(&voice, TypeDescriptionOf<VoiceData>(), nullptr,
                                                    MetaOperation_StreamMembers, &stream);
        stream.Close();
        if (result != eMetaOp_Succeed) return 0;
    }
    // CheckStoredData answers null when nothing is wrong.
    RequireVoice(voice.CheckStoredData(voice.mpPacketStream ? voice.mpPacketStream->GetSize() : 0) == nullptr,
                 "a voice read whose settings do not fit its packets");
    // The whole voice (bounded), then outputs that end inside a packet, guarded on both sides.
    const uint32_t whole = uint32_t(std::min<uint64_t>(uint64_t(voice.GetPacketCount()) * 640u * 2u, 1u << 20));
    // With 10 packets whole is 12800 bytes and the second size is 4267, which ends 427 bytes into
    // the fourth 1280-byte packet.
    for (uint32_t bytes : {whole, whole / 3 + 1, 7u, 0u}) {
        std::vector<uint8_t> out(size_t(bytes) + 32, 0xA5);
        voice.DecodeAll(out.data() + 16, bytes);
        // Bytes 0 to 15 and the last 16 must keep their 0xA5 fill.
        for (size_t i = 0; i < 16; ++i) {
            RequireVoice(out[i] == 0xA5 && out[out.size() - 1 - i] == 0xA5, "a decode that wrote outside its output");
        }
    }
    return 0;
}
