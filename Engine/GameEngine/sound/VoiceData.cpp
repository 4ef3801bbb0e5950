/*
 * Stores, checks, decodes and encodes Speex voice data. On reading, the described members come
 * first, CheckStoredData tests them against the bytes left, and those bytes become the packet
 * stream. Decoding opens a decoder, feeds it packets located through mPacketPositions and closes
 * it; DecodeAll runs that whole sequence. Encode goes the other way and fills the same fields,
 * which the stream operation can then write out. Encode and DecodePacket share one rule for which
 * packets are enciphered, so the two must change together.
 */
#include "GameEngine/sound/VoiceData.h"

#include <cmath>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// With encryption on, packets 0, 64, 128 and so on are enciphered and those between stay plain.
// Voices already stored depend on this spacing.
constexpr int32_t kEncryptedEvery = 64;
// A multiple of 8, because it is compared with a size rounded up to 8: a packet of 241 to 248
// bytes fits the stack buffer, while 249 rounds to 256 and goes to the heap.
constexpr uint32_t kStackPacketBytes = 248;
constexpr uint32_t kCopyChunk = 4096;
// Samples of the ultra-wideband frame, the largest Speex decodes.
constexpr uint32_t kStackFrameSamples = 640;

// The packets follow the members in the file: copies them from the voice's stream into the writer.
bool WritePackets(const VoiceData& voice, MetaStream& stream) {
    // A voice without packets is written successfully even when it has no stream.
    if (voice.mAllPacketsSize <= 0) return true;
    if (!voice.mpPacketStream) return false;
    uint8_t chunk[kCopyChunk];
    for (uint32_t done = 0; done < uint32_t(voice.mAllPacketsSize);) {
        DataStreamOp op;
        op.mpBuffer = chunk;
        // The last chunk is cut to what is left: 10,000 bytes go as 4,096, 4,096 and 1,808.
        op.mSize = std::min<uint32_t>(kCopyChunk, uint32_t(voice.mAllPacketsSize) - done);
        op.mOffset = done;
        // A short read fails the write, since the members already written promise mAllPacketsSize
        // bytes.
        if (!voice.mpPacketStream->Read(op) || op.mTransferred != op.mSize) return false;
        if (stream.WriteBytes(chunk, op.mSize) != op.mSize) return false;
        done += op.mSize;
    }
    return true;
}

} // namespace

// mpHeapBlock is left null in the copy: the destructor frees it, so sharing the pointer would free
// the block twice. The packet stream is shared between both voices, not duplicated.
VoiceData::VoiceData(const VoiceData& other)
    : mbEncrypted(other.mbEncrypted),
      mLength(other.mLength),
      mAllPacketsSize(other.mAllPacketsSize),
      mPacketSamples(other.mPacketSamples),
      mSampleRate(other.mSampleRate),
      mMode(other.mMode),
      mPacketPositions(other.mPacketPositions),
      mpHandleObjectInfo(other.mpHandleObjectInfo),
      mpPacketStream(other.mpPacketStream),
      mExtraString(other.mExtraString),
      mExtraValue(other.mExtraValue) {}

VoiceData::~VoiceData() {
    if (mpHeapBlock) EngineHeap::Free(mpHeapBlock);
}

const char* VoiceData::CheckStoredData(uint64_t packetBytes) const {
    if (mMode < 0 || mMode > 2) return "its Speex mode is not 0, 1 or 2";
    if (mSampleRate < kMinSampleRate || mSampleRate > kMaxSampleRate) return "its sample rate is not 8 to 48 kHz";
    // The finite test is needed besides the sign test, because NaN compares false with 0 and would
    // slip through.
    if (!std::isfinite(mLength) || mLength < 0.0f) return "its length is not a finite number of seconds, 0 or more";
    if (mAllPacketsSize < 0 || uint64_t(mAllPacketsSize) > packetBytes) return "its packets reach past the file";
    int32_t previous = 0;
    for (int32_t i = 0; i < mPacketPositions.GetSize(); ++i) {
        const int32_t position = mPacketPositions[i];
        // Equal neighbours are allowed and mean an empty packet; starting from 0 also refuses a
        // negative first position.
        if (position < previous || position > mAllPacketsSize) return "its packet positions do not ascend within the packets";
        previous = position;
        if (PacketSize(i) > kMaxPacketBytes) return "a packet is larger than 2,048 bytes";
    }
    return nullptr;
}

int32_t VoiceData::PacketSize(int32_t index) const {
    if (index < 0 || index >= mPacketPositions.GetSize()) return -1;
    // Sizes are not stored but taken from neighbouring positions, with the total closing the last
    // packet: positions 0, 40, 40 and a total of 100 give sizes 40, 0 and 60.
    const int32_t end = index + 1 < mPacketPositions.GetSize() ? mPacketPositions[index + 1] : mAllPacketsSize;
    return end - mPacketPositions[index];
}

int32_t VoiceData::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    VoiceData& voice = *static_cast<VoiceData*>(object);
    // The members must go first: on reading they supply the settings checked below, and on writing
    // they precede the packets.
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    const Symbol* name = stream->StreamName();
    const String text = name ? name->AsString() : String();
    if (stream->mMode != eMetaStream_Read) {
        if (WritePackets(voice, *stream)) return eMetaOp_Succeed;
        ConsoleMessage(1, "Sound", "The packets of voice data %s could not be written", text.c_str());
        return eMetaOp_Fail;
    }
    const uint64_t size = stream->StreamSize();
    const uint64_t position = stream->StreamPosition();
    // Without this guard, a position past the end would wrap the unsigned difference to a huge
    // count and let any packet size pass the check.
    const uint64_t left = size > position ? size - position : 0;
    if (const char* fault = voice.CheckStoredData(left)) {
        ConsoleMessage(1, "Sound", "Voice data %s is refused: %s", text.c_str(), fault);
        return eMetaOp_Fail;
    }
    // The sub-stream starts at the first packet, so packet positions serve directly as offsets
    // into it.
    stream->ReadSubStream(&voice.mpPacketStream, left);
    if (!voice.mpPacketStream) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

int32_t VoiceData::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<VoiceData*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

bool VoiceData::OpenDecoder(SpeexBits* bits, void** state) {
    *state = nullptr;
    // A missing stream counts as 0 bytes, so a voice that claims packets is refused here, while
    // one with none can still open.
    const uint64_t bytes = mpPacketStream ? mpPacketStream->GetSize() : 0;
    if (CheckStoredData(bytes)) return false;
    const SpeexMode* mode = speex_lib_get_mode(mMode);
    if (!mode) return false;
    *state = speex_decoder_init(mode);
    if (!*state) return false;
    // The bits are set up after the last failure exit, so a false return leaves the caller nothing
    // to destroy.
    speex_bits_init(bits);
    int enhance = 1;
    speex_decoder_ctl(*state, SPEEX_SET_ENH, &enhance);
    int frameSize = 0;
    speex_decoder_ctl(*state, SPEEX_GET_FRAME_SIZE, &frameSize);
    // The decoder's own frame size replaces the value read from the file: 160, 320 or 640 samples
    // for modes 0, 1 and 2. DecodePacket and DecodeAll size their output by it.
    mPacketSamples = frameSize;
    int rate = mSampleRate;
    speex_decoder_ctl(*state, SPEEX_SET_SAMPLING_RATE, &rate);
    return true;
}

// Speex carries state from one frame to the next, so packets should be passed in order with the
// same state. The output needs room for mPacketSamples samples.
int32_t VoiceData::DecodePacket(SpeexBits* bits, void* state, int32_t index, int16_t* output) {
    const int32_t size = PacketSize(index);
    if (size < 0 || size > kMaxPacketBytes || !mpPacketStream || !state) return 0;
    const bool enciphered = mbEncrypted && index % kEncryptedEvery == 0 && size > 8;
    // Enciphered packets skip the lent bytes because they are deciphered in place, which would
    // alter the stream's own memory.
    if (!enciphered && size > 0) {
        // A packet the stream holds in memory in one piece is read where it lies: the decoder's bits copy it
        // anyway, so a copy of our own would only add a buffer to the packet's way.
        uint64_t lent = uint64_t(size);
        const void* held = mpPacketStream->LendBytes(uint64_t(mPacketPositions[index]), lent);
        if (held && lent == uint64_t(size)) {
            speex_bits_read_from(bits, static_cast<const char*>(held), size);
            speex_decode_int(state, bits, output);
            return mPacketSamples * 2;
        }
    }
    const uint32_t rounded = (uint32_t(size) + 7u) & ~7u;
    alignas(8) uint8_t local[kStackPacketBytes];
    uint8_t* buffer = rounded <= kStackPacketBytes ? local : static_cast<uint8_t*>(EngineHeap::Alloc(rounded, 8));
    if (!buffer) return 0;
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = uint32_t(size);
    op.mOffset = uint64_t(mPacketPositions[index]);
    bool read = size == 0 || (mpPacketStream->Read(op) && op.mTransferred == uint32_t(size));
    if (read && enciphered) {
        // Without the engine's key an enciphered packet cannot be read.
        Ptr<Blowfish> cipher = GetDefaultBlowfish();
        read = cipher && cipher->IsKeyed();
        // Blowfish works on blocks of 8 bytes, so a tail stays plain: of 45 bytes, 40 are
        // deciphered and 5 are left as read, matching Encode.
        if (read) cipher->DecryptBlocks(buffer, uint64_t(size - size % 8));
    }
    if (read) {
        speex_bits_read_from(bits, reinterpret_cast<char*>(buffer), size);
        speex_decode_int(state, bits, output);
    }
    if (buffer != local) EngineHeap::Free(buffer);
    return read ? mPacketSamples * 2 : 0;
}

void VoiceData::CloseDecoder(SpeexBits* bits, void* state) {
    // A null state means OpenDecoder failed, and then the bits were never initialised and must not
    // be destroyed.
    if (!state) return;
    speex_bits_destroy(bits);
    speex_decoder_destroy(state);
}

bool VoiceData::DecodeAll(void* output, uint32_t outputBytes) {
    auto* out = static_cast<uint8_t*>(output);
    SpeexBits bits;
    void* state = nullptr;
    bool whole = OpenDecoder(&bits, &state);
    uint32_t written = 0;
    if (whole) {
        const uint32_t packetBytes = uint32_t(mPacketSamples) * 2;
        // A packet that would not fit whole is decoded aside and cut to the room left; the widest mode's
        // frame fits on the stack.
        alignas(16) int16_t local[kStackFrameSamples];
        int16_t* aside = packetBytes <= sizeof(local) ? local
                                                      : static_cast<int16_t*>(EngineHeap::Alloc(packetBytes, 16));
        for (int32_t i = 0; i < GetPacketCount() && written < outputBytes && aside; ++i) {
            const uint32_t room = outputBytes - written;
            // The output may start at an odd address, so a packet with enough room is still
            // decoded aside when the target is not aligned for 16-bit samples.
            const bool direct = room >= packetBytes && (uintptr_t(out + written) % alignof(int16_t)) == 0;
            int16_t* target = direct ? reinterpret_cast<int16_t*>(out + written) : aside;
            const int32_t got = DecodePacket(&bits, state, i, target);
            if (got == 0) {
                whole = false;
                // A failed packet becomes silence of the same length, so the packets after it keep
                // their place in time.
                std::memset(out + written, 0, std::min(room, packetBytes));
            } else if (!direct) {
                std::memcpy(out + written, aside, std::min(room, packetBytes));
            }
            // With 1,000 output bytes and 640-byte frames, the first frame fills 640, the second
            // is cut to 360, and the loop ends. Running out of room this way does not make the
            // result false.
            written += std::min(room, packetBytes);
        }
        if (!aside) whole = false;
        if (aside != local) EngineHeap::Free(aside);
        CloseDecoder(&bits, state);
    }
    // This also silences the whole output when the decoder could not be opened, since written is
    // still 0.
    if (written < outputBytes) std::memset(out + written, 0, outputBytes - written);
    return whole;
}

// Everything is built in locals and the fields are assigned at the end, so a failure leaves the
// voice as it was. A count of 0 succeeds and gives a voice without packets.
bool VoiceData::Encode(const int16_t* samples, uint32_t count, int32_t sampleRate, int32_t mode, bool encrypted) {
    if (mode < 0 || mode > 2 || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) return false;
    void* encoder = speex_encoder_init(speex_lib_get_mode(mode));
    if (!encoder) return false;
    int quality = 8;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    int rate = sampleRate;
    speex_encoder_ctl(encoder, SPEEX_SET_SAMPLING_RATE, &rate);
    int frameSize = 0;
    speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    SpeexBits bits;
    speex_bits_init(&bits);
    Ptr<DataStream> packets = CreateMemoryStream(Symbol("voice packets"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    DArray<int32_t> positions;
    std::vector<int16_t> frame(size_t(frameSize > 0 ? frameSize : 1));
    char coded[kMaxPacketBytes];
    uint32_t total = 0;
    bool ok = packets && frameSize > 0;
    for (uint32_t at = 0, index = 0; ok && at < count; at += uint32_t(frameSize), ++index) {
        const uint32_t take = std::min<uint32_t>(uint32_t(frameSize), count - at);
        std::fill(frame.begin(), frame.end(), int16_t(0));
        std::memcpy(frame.data(), samples + at, take * sizeof(int16_t));
        // Without the reset, each packet would also carry the bits of the frames before it.
        speex_bits_reset(&bits);
        speex_encode_int(encoder, frame.data(), &bits);
        const int bytes = speex_bits_write(&bits, coded, kMaxPacketBytes);
        // DecodePacket repeats this test on index and size; a packet of 8 bytes or fewer stays
        // plain in both.
        if (encrypted && index % kEncryptedEvery == 0 && bytes > 8) {
            Ptr<Blowfish> cipher = GetDefaultBlowfish();
            ok = cipher && cipher->IsKeyed();
            if (!ok) break;
            cipher->EncryptBlocks(coded, uint64_t(bytes - bytes % 8));
        }
        DataStreamOp op;
        op.mpBuffer = coded;
        op.mSize = uint32_t(bytes);
        op.mOffset = total;
        ok = positions.Push(int32_t(total)) && (bytes == 0 || (packets->Write(op) && op.mTransferred == op.mSize));
        total += uint32_t(bytes);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    if (!ok) return false;
    mbEncrypted = encrypted;
    // The length counts the real samples, not the padding: 500 samples at 8 kHz in mode 0 fill
    // four frames of 160, yet give 0.0625 seconds, from which VoiceAudioDecoder recovers 500.
    mLength = float(double(count) / sampleRate);
    mAllPacketsSize = int32_t(total);
    mPacketSamples = frameSize;
    mSampleRate = sampleRate;
    mMode = mode;
    mPacketPositions = std::move(positions);
    mpPacketStream = packets;
    return true;
}

// The packet stream is not described as a member; MetaOperation_StreamMembers carries it after the
// members listed here.
void MetaTypeSetUp<VoiceData>::Describe(MetaTypeBuilder<VoiceData>& b) {
    b.Member("mbEncrypted", &VoiceData::mbEncrypted);
    b.Member("mLength", &VoiceData::mLength);
    b.Member("mAllPacketsSize", &VoiceData::mAllPacketsSize);
    b.Member("mPacketSamples", &VoiceData::mPacketSamples);
    b.Member("mSampleRate", &VoiceData::mSampleRate);
    b.Member("mMode", &VoiceData::mMode);
    b.Member("mPacketPositions", &VoiceData::mPacketPositions);
    b.Operation(MetaOperation_StreamMembers, &VoiceData::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_OnAttachToHandle, &VoiceData::MetaOperation_OnAttachToHandle);
    b.Operation(29, &MetaOpSucceed);
}
