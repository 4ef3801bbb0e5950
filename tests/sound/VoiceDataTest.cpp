/*
 * Checks encoded voices from the codec up to playback: a tone is encoded into Speex packets,
 * stored through a MetaStream, read back and decoded, and the result is compared in level or
 * sample for sample. The helpers split that path so that a test can enter it anywhere: Store and
 * Read cover the file, VoiceOver builds a voice from raw packet bytes, CopyingStream changes how
 * packets are delivered, and PlainDecode gives a reference that bypasses the voice's own decoding.
 * The default Blowfish key is process-wide state that the fixture sets before each test, because
 * encrypted voices depend on it. The last test takes the same bytes through real files and the
 * audio layer's loader thread.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/sound/VoiceAudioDecoder.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "support/StreamBytes.h"

#include <gtest/gtest.h>
#include <speex/speex.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace voicedatatest {

class VoiceDataTest : public metatest::MetaRegistered {
protected:
    // The base registers the meta types that Store and Read look up, so it runs first. A fatal
    // failure here keeps the test body from running, so no test goes on without the key.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(SetDefaultBlowfishKey());
    }
};

namespace {

std::vector<int16_t> Tone(int32_t rate, float seconds, float hertz = 440.0f) {
    // The count is cut down to whole samples: 16000 Hz for 0.75 s gives 12000, which is 37.5
    // frames of 320 and so 38 packets. Tests that rely on a packet count depend on this product.
    std::vector<int16_t> samples(size_t(float(rate) * seconds));
    // The peak of 8000 is about a quarter of the 16-bit range, which leaves the codec room to
    // overshoot without clipping.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000.0f * std::sin(2.0f * 3.14159265f * hertz * float(i) / float(rate)));
    return samples;
}

// The voice's own settings are written without being checked here, so a test can store a voice it
// has spoilt and see the refusal on reading.
Ptr<DataStream> Store(VoiceData& voice) {
    MetaStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("line.vox"), eResourceScheme_Memory), nullptr));
    EXPECT_EQ(MetaPerformOperation(&voice, TypeDescriptionOf<VoiceData>(), nullptr, MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> out;
    // The finished file is handed over when the stream closes, so the members have to be streamed
    // before this.
    stream.CloseToStream(&out);
    return out;
}

// False covers both a container that does not open and a voice that refuses its data. In the
// second case the voice may still hold a packet stream.
bool Read(const Ptr<DataStream>& file, VoiceData& voice) {
    MetaStream stream;
    if (!stream.Open(file, eMetaStream_Read, nullptr)) return false;
    const int32_t result =
        MetaPerformOperation(&voice, TypeDescriptionOf<VoiceData>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    return result == eMetaOp_Succeed;
}

double Rms(const int16_t* samples, size_t count) {
    double sum = 0.0;
    // Squares are summed as double because they outgrow an int: 8000 squared is 64 million, and a
    // three-second tone has 48000 samples.
    for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// A voice over hand-made packet bytes.
VoiceData VoiceOver(const Bytes& packets, std::vector<int32_t> positions, int32_t mode = 1, int32_t rate = 16000) {
    // Each position is the byte where a packet starts, and the last packet runs to
    // mAllPacketsSize. Positions {0, 50} over 100 bytes therefore make two packets of 50 bytes.
    // Length and encryption stay at their defaults.
    VoiceData voice;
    voice.mMode = mode;
    voice.mSampleRate = rate;
    voice.mAllPacketsSize = int32_t(packets.size());
    for (int32_t p : positions) voice.mPacketPositions.Push(p);
    voice.mpPacketStream = MemoryStreamOf(packets, "packets");
    return voice;
}

// A stream over bytes that holds nothing it could lend: every read is copied out.
class CopyingStream final : public DataStream {
public:
    explicit CopyingStream(Bytes bytes) : DataStream(ResourceAddress()), mBytes(std::move(bytes)) {}
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        // Reading at or past the end succeeds with nothing transferred, so callers have to look at
        // mTransferred and not just at the result.
        if (op.mOffset >= mBytes.size()) return true;
        // A read across the end is shortened: with 10 bytes held, offset 8 and size 4 transfer 2.
        const uint64_t n = std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset);
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, n);
        op.mTransferred = static_cast<uint32_t>(n);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mBytes.size();
        return true;
    }

private:
    Bytes mBytes;
};

// The packets decoded by libspeex alone, as the voice's settings ask.
std::vector<int16_t> PlainDecode(const Bytes& packets, const VoiceData& voice, int32_t frame) {
    std::vector<int16_t> out(size_t(voice.GetPacketCount()) * size_t(frame));
    SpeexBits bits;
    speex_bits_init(&bits);
    // One decoder serves the whole voice, since Speex carries its filter state from frame to
    // frame. A new decoder per packet would give different samples.
    void* decoder = speex_decoder_init(speex_lib_get_mode(voice.mMode));
    int enhance = 1;
    // The perceptual enhancer changes the decoded samples, so it has to match the voice's decoder
    // for an exact comparison.
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
    for (int32_t i = 0; i < voice.GetPacketCount(); ++i) {
        // Reading replaces what the bit buffer held, so bits left over from one packet do not leak
        // into the next.
        speex_bits_read_from(&bits, reinterpret_cast<const char*>(packets.data()) + voice.mPacketPositions[i],
                             voice.PacketSize(i));
        speex_decode_int(decoder, &bits, out.data() + size_t(i) * size_t(frame));
    }
    speex_decoder_destroy(decoder);
    speex_bits_destroy(&bits);
    return out;
}

} // namespace

// Packets are read in place where the stream lends them whole, copied where it lends none or only part (a
// packet across a page of a memory stream): every way decodes what libspeex decodes from the plain bytes.
TEST_F(VoiceDataTest, DecodeAllDecodesWhatPlainSpeexDecodesWhereverThePacketsLie) {
    std::vector<int16_t> tone = Tone(16000, 3.0f);
    VoiceData encoded;
    ASSERT_TRUE(encoded.Encode(tone.data(), uint32_t(tone.size()), 16000, 1, false));
    const Bytes packets = ReadAll(encoded.mpPacketStream);
    ASSERT_GT(packets.size(), 2u * 0x1000) << "the packets must cross pages of 4 KiB";
    const std::vector<int16_t> expected = PlainDecode(packets, encoded, 320);
    ASSERT_GT(Rms(expected.data(), expected.size()), 100.0);

    // A page of 64 KiB is meant to hold all packets, so that none lies across a page boundary, in
    // contrast to the 4 KiB case.
    Ptr<DataStream> onePage = CreateMemoryStream(Symbol("one page"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(packets.data());
    op.mSize = uint32_t(packets.size());
    ASSERT_TRUE(onePage->Write(op));
    struct Case {
        const char* name;
        Ptr<DataStream> stream;
    };
    // The window starts 7 bytes into its parent. This shifts the packets against the parent's
    // pages, and a read that ignored the window's start would pick up the 0xEE filler.
    for (const Case& c : {Case{"4 KiB pages", MemoryStreamOf(packets, "pages")}, Case{"one page", onePage},
                          Case{"a window", MemoryStreamOf(Bytes(7, 0xEE) + packets, "window")->CreateSubStream(7, packets.size())},
                          Case{"no lending", Ptr<DataStream>(new CopyingStream(packets))}}) {
        // The copy keeps the settings and positions of the encoded voice, so the stream is the one
        // thing that differs between cases.
        VoiceData voice(encoded);
        voice.mpPacketStream = c.stream;
        // The buffer starts with a non-zero pattern, so samples that were left unwritten show up
        // as a mismatch. DecodeAll takes its size in bytes, two per sample.
        std::vector<int16_t> decoded(expected.size(), int16_t(0x5555));
        EXPECT_TRUE(voice.DecodeAll(decoded.data(), uint32_t(decoded.size() * 2))) << c.name;
        EXPECT_EQ(decoded, expected) << c.name;
    }
}

TEST_F(VoiceDataTest, RoundTripsThroughItsFileInEveryModeAndTakesTheDecodersFrameSize) {
    struct Case {
        int32_t mode, rate, frame;
        bool encrypted;
    };
    // Each frame is 20 ms, such as 160 samples at 8000 Hz, so half a second makes 25 packets in
    // each mode. The middle case also takes encryption through the file.
    for (Case c : {Case{0, 8000, 160, false}, Case{1, 16000, 320, true}, Case{2, 32000, 640, false}}) {
        std::vector<int16_t> tone = Tone(c.rate, 0.5f);
        VoiceData written;
        ASSERT_TRUE(written.Encode(tone.data(), uint32_t(tone.size()), c.rate, c.mode, c.encrypted));
        EXPECT_NEAR(written.mLength, 0.5f, 1e-6);
        VoiceData voice;
        ASSERT_TRUE(Read(Store(written), voice)) << "mode " << c.mode;
        EXPECT_EQ(voice.mAllPacketsSize, written.mAllPacketsSize);
        // A partial last frame still takes a packet, hence the rounding up.
        EXPECT_EQ(voice.GetPacketCount(), int32_t((tone.size() + size_t(c.frame) - 1) / size_t(c.frame)));
        // The last packet ends at the end of all packets.
        const int32_t last = voice.GetPacketCount() - 1;
        EXPECT_EQ(voice.PacketSize(last), voice.mAllPacketsSize - voice.mPacketPositions[last]);
        voice.mPacketSamples = 123; // replaced by the decoder's frame size
        std::vector<int16_t> decoded(size_t(voice.GetPacketCount()) * size_t(c.frame));
        ASSERT_TRUE(voice.DecodeAll(decoded.data(), uint32_t(decoded.size() * 2)));
        EXPECT_EQ(voice.mPacketSamples, c.frame);
        // The codec keeps the tone's level (it delays and colours it a little).
        const double in = Rms(tone.data(), tone.size()), out = Rms(decoded.data() + c.frame, tone.size() - size_t(c.frame));
        EXPECT_NEAR(out / in, 1.0, 0.3) << "mode " << c.mode;
    }
}

TEST_F(VoiceDataTest, FilesWhoseSettingsDoNotFitTheirPacketsAreRefused) {
    std::vector<int16_t> tone = Tone(16000, 0.2f);
    struct Case {
        const char* what;
        // Applied between encoding and storing, so the file itself is well formed and the voice's
        // values are what is wrong.
        std::function<void(VoiceData&)> spoil;
        size_t cut; // bytes taken off the end of the file
    };
    std::vector<Case> cases = {
        {"mode 3", [](VoiceData& v) { v.mMode = 3; }, 0},
        {"mode -1", [](VoiceData& v) { v.mMode = -1; }, 0},
        {"rate 7999", [](VoiceData& v) { v.mSampleRate = 7999; }, 0},
        {"rate 48001", [](VoiceData& v) { v.mSampleRate = 48001; }, 0},
        {"descending", [](VoiceData& v) { std::swap(v.mPacketPositions[1], v.mPacketPositions[2]); }, 0},
        {"negative position", [](VoiceData& v) { v.mPacketPositions[0] = -4; }, 0},
        {"position past the packets", [](VoiceData& v) { v.mPacketPositions[1] = v.mAllPacketsSize + 1; }, 0},
        {"a cut file", [](VoiceData&) {}, 1},
        {"length NaN", [](VoiceData& v) { v.mLength = std::nanf(""); }, 0},
        {"length +infinity", [](VoiceData& v) { v.mLength = INFINITY; }, 0},
        {"length -infinity", [](VoiceData& v) { v.mLength = -INFINITY; }, 0},
        {"negative length", [](VoiceData& v) { v.mLength = -0.25f; }, 0},
    };
    // The tone makes 10 packets, so the positions 1 and 2 that some cases change do exist.
    for (const Case& c : cases) {
        VoiceData written;
        ASSERT_TRUE(written.Encode(tone.data(), uint32_t(tone.size()), 16000, 1, false));
        c.spoil(written);
        Bytes file = ReadAll(Store(written));
        ASSERT_GT(file.size(), c.cut);
        file.resize(file.size() - c.cut);
        VoiceData voice;
        EXPECT_FALSE(Read(MemoryStreamOf(file, "spoilt.vox"), voice)) << c.what;
        // Nothing that cannot be decoded is decoded.
        std::vector<int16_t> out(64, 7);
        // A refused read may or may not have left a stream behind. If it did, decoding still has
        // to fail.
        if (voice.mpPacketStream) {
            EXPECT_FALSE(voice.DecodeAll(out.data(), 128)) << c.what;
        }
    }
    // Packets that need more bytes than the section has left.
    VoiceData longer = VoiceOver(Bytes(100, 0), {0, 50});
    // A null result means the data fits; otherwise a non-null value reports the problem. The same
    // 100 packet bytes pass with 100 bytes left and fail with 99.
    EXPECT_EQ(longer.CheckStoredData(100), nullptr);
    EXPECT_NE(longer.CheckStoredData(99), nullptr);
    // A packet over 2,048 bytes.
    VoiceData big = VoiceOver(Bytes(2049, 0), {0});
    EXPECT_NE(big.CheckStoredData(2049), nullptr);
    VoiceData fits = VoiceOver(Bytes(2048, 0), {0});
    EXPECT_EQ(fits.CheckStoredData(2048), nullptr);
}

TEST_F(VoiceDataTest, EveryPacketAtAMultipleOf64IsDecipheredInWholeBlocks) {
    struct Case {
        int32_t size;
        int32_t deciphered;
    };
    // Blowfish works on blocks of 8 bytes. A packet of 13 has one whole block and 5 bytes left in
    // clear, and 24 is three blocks. A packet of exactly 8 is expected to stay in clear
    // altogether.
    for (Case c : {Case{13, 8}, Case{8, 0}, Case{24, 24}}) {
        // 65 packets of bytes that decode to something; packets 0 and 64 are the enciphered ones.
        std::vector<Bytes> plain;
        // 65 is the smallest count that reaches a second enciphered packet, number 64. A different
        // seed per packet makes mixed-up packets visible.
        for (int i = 0; i < 65; ++i) plain.push_back(SeededBytes(size_t(c.size), uint32_t(i + 1)));
        Bytes plainBytes, storedBytes;
        std::vector<int32_t> positions;
        for (int i = 0; i < 65; ++i) {
            positions.push_back(int32_t(plainBytes.size()));
            Bytes stored = plain[size_t(i)];
            // Only the leading whole blocks are enciphered, which leaves the tail as it is. The
            // sizes do not change, so one list of positions serves both voices.
            if (i % 64 == 0) GetDefaultBlowfish()->EncryptBlocks(stored.data(), uint64_t(c.deciphered));
            plainBytes = plainBytes + plain[size_t(i)];
            storedBytes = storedBytes + stored;
        }
        VoiceData clear = VoiceOver(plainBytes, positions);
        VoiceData enciphered = VoiceOver(storedBytes, positions);
        enciphered.mbEncrypted = true;
        std::vector<int16_t> a(65 * 320), b(65 * 320);
        // The two outputs are compared, not the return values: the bytes are arbitrary, and what
        // matters is that both voices decode alike.
        clear.DecodeAll(a.data(), uint32_t(a.size() * 2));
        enciphered.DecodeAll(b.data(), uint32_t(b.size() * 2));
        EXPECT_EQ(a, b) << "packets of " << c.size << " bytes";
    }
}

TEST_F(VoiceDataTest, DecodeAllZeroFillsAndNeverWritesPastItsOutput) {
    std::vector<int16_t> tone = Tone(16000, 0.1f); // 5 packets of 320 samples
    VoiceData voice;
    ASSERT_TRUE(voice.Encode(tone.data(), uint32_t(tone.size()), 16000, 1, false));
    // The whole voice is 1600 samples, or 3200 bytes. 641 ends one byte into the second packet's
    // output, 3200 fits exactly, and 5000 leaves 1800 bytes to be zeroed.
    for (uint32_t bytes : {0u, 1u, 641u, 3200u, 5000u}) {
        // Exactly the asked size on the heap: a write past it is a sanitizer report.
        std::unique_ptr<uint8_t[]> out(new uint8_t[bytes ? bytes : 1]);
        // The non-zero fill makes a missing zero fill visible in the check below.
        std::memset(out.get(), 0xAB, bytes);
        voice.DecodeAll(out.get(), bytes);
        for (uint32_t i = 3200; i < bytes; ++i) ASSERT_EQ(out[i], 0) << bytes;
        if (bytes >= 3200) {
            EXPECT_GT(Rms(reinterpret_cast<int16_t*>(out.get()), 1600), 100.0);
        }
    }
}

TEST_F(VoiceDataTest, ACopySharesThePacketsAndOwnsItsPositions) {
    std::vector<int16_t> tone = Tone(16000, 0.05f);
    VoiceData voice;
    ASSERT_TRUE(voice.Encode(tone.data(), uint32_t(tone.size()), 16000, 1, false));
    VoiceData copy(voice);
    // The same stream pointer shows that the packets are shared, while different array addresses
    // show that changing one voice's positions cannot reach the other's.
    EXPECT_EQ(copy.mpPacketStream.Get(), voice.mpPacketStream.Get());
    EXPECT_NE(copy.mPacketPositions.begin(), voice.mPacketPositions.begin());
    EXPECT_EQ(copy.GetPacketCount(), voice.GetPacketCount());
    EXPECT_EQ(copy.mpHeapBlock, nullptr);
    VoiceData fresh;
    EXPECT_FALSE(fresh.mbEncrypted);
    EXPECT_EQ(fresh.GetPacketCount(), 0);
    EXPECT_EQ(fresh.mpPacketStream.Get(), nullptr);
}

// A ".vox" file plays through the decoder the engine registers with the audio layer, on its loader thread.
TEST_F(VoiceDataTest, AVoiceFilePlaysThroughTheRegisteredDecoder) {
    std::vector<int16_t> tone = Tone(16000, 0.75f);
    VoiceData voice;
    ASSERT_TRUE(voice.Encode(tone.data(), uint32_t(tone.size()), 16000, 1, true));
    const Bytes file = ReadAll(Store(voice));
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal pointer.
    char folder[] = "/tmp/voice-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/greeting.vox";
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    std::string broken = std::string(folder) + "/broken.vox";
    out = std::fopen(broken.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size() / 2, out);
    std::fclose(out);
    // A stored length far past the packets: the voice is as long as its packets, 38 of 320 samples.
    VoiceData endless;
    ASSERT_TRUE(endless.Encode(tone.data(), uint32_t(tone.size()), 16000, 1, true));
    endless.mLength = 1e30f;
    const Bytes endlessFile = ReadAll(Store(endless));
    const std::string longer = std::string(folder) + "/endless.vox";
    out = std::fopen(longer.c_str(), "wb");
    std::fwrite(endlessFile.data(), 1, endlessFile.size(), out);
    std::fclose(out);

    AudioSystemSettings settings;
    // The decoder runs on the loader thread, so the scratch stack is set up by that thread itself
    // and freed when it ends.
    settings.mLoaderThreadStart = [] { ScratchStack::Init(ScratchStack::kThreadDefaultSize); };
    settings.mLoaderThreadEnd = [] { ScratchStack::Free(); };
    {
        // The inner scope destroys the system, and with it the sounds, before the folder with
        // their files is removed.
        AudioSystem system(std::make_unique<ScriptedAudioBackend>(), settings);
        system.RegisterDecoder(std::make_unique<VoiceAudioDecoder>());
        AudioSound *sound = nullptr, *bad = nullptr, *endlessSound = nullptr;
        system.OpenSound(path.c_str(), 0, &sound);
        system.OpenSound(broken.c_str(), 0, &bad);
        system.OpenSound(longer.c_str(), 0, &endlessSound);
        AudioOpenState state = AudioOpenState::eLoading, badState = AudioOpenState::eLoading;
        AudioOpenState endlessState = AudioOpenState::eLoading;
        // The three states start as loading so that the loop is entered. The bound gives up after
        // at least 60 seconds of sleeping, 600000 times 100 microseconds, so a stuck load fails
        // the checks below and does not hang.
        for (int i = 0; i < 600000 && (state == AudioOpenState::eLoading || badState == AudioOpenState::eLoading ||
                                       endlessState == AudioOpenState::eLoading);
             ++i) {
            system.Update();
            sound->GetOpenState(&state);
            bad->GetOpenState(&badState);
            endlessSound->GetOpenState(&endlessState);
            usleep(100);
        }
        EXPECT_EQ(state, AudioOpenState::eReady);
        EXPECT_EQ(badState, AudioOpenState::eError);
        ASSERT_EQ(endlessState, AudioOpenState::eReady);
        uint32_t endlessFrames = 0;
        ASSERT_EQ(endlessSound->GetLengthFrames(&endlessFrames), eAudioOk);
        EXPECT_EQ(endlessFrames, 38u * 320u);
        uint32_t length = 0;
        ASSERT_EQ(sound->GetLength(&length), eAudioOk);
        // The stored length sets this: 12000 samples at 16000 Hz are 750 ms, whereas the 38
        // packets, padded to whole frames, would last 760.
        EXPECT_EQ(length, 750u);
        int rate = 0;
        sound->GetFormat(nullptr, &rate);
        EXPECT_EQ(rate, 16000);
    }
    std::filesystem::remove_all(folder);
}

} // namespace voicedatatest
