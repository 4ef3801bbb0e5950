#include "Host/audio/AudioDecoders.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace {

// A read cursor over an AudioFileReader for the libraries' callback tables.
struct Cursor {
    AudioFileReader* mpFile;
    int64_t mPosition = 0;
    bool mbFailed = false;

    int64_t Read(void* buffer, int64_t bytes) {
        if (bytes <= 0 || mPosition < 0 || uint64_t(mPosition) >= mpFile->GetSize()) return 0;
        int64_t got = mpFile->Read(uint64_t(mPosition), buffer, uint32_t(std::min<int64_t>(bytes, 1 << 30)));
        if (got < 0) {
            mbFailed = true;
            return 0;
        }
        mPosition += got;
        return got;
    }
    int64_t Seek(int64_t offset, int whence) {
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? mPosition : int64_t(mpFile->GetSize());
        int64_t target = base + offset;
        if (target < 0) return -1;
        mPosition = target;
        return mPosition;
    }
};

sf_count_t SfLength(void* user) { return sf_count_t(static_cast<Cursor*>(user)->mpFile->GetSize()); }
sf_count_t SfSeek(sf_count_t offset, int whence, void* user) { return static_cast<Cursor*>(user)->Seek(offset, whence); }
sf_count_t SfRead(void* buffer, sf_count_t bytes, void* user) { return static_cast<Cursor*>(user)->Read(buffer, bytes); }
sf_count_t SfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SfTell(void* user) { return static_cast<Cursor*>(user)->mPosition; }

size_t OvRead(void* buffer, size_t size, size_t count, void* user) {
    if (size == 0) return 0;
    return size_t(static_cast<Cursor*>(user)->Read(buffer, int64_t(size * count))) / size;
}
int OvSeek(void* user, ogg_int64_t offset, int whence) {
    return static_cast<Cursor*>(user)->Seek(offset, whence) < 0 ? -1 : 0;
}
long OvTell(void* user) { return long(static_cast<Cursor*>(user)->mPosition); }

constexpr int kChunkFrames = 4096;

} // namespace

bool SndfileAudioDecoder::Accepts(const uint8_t* head, size_t bytes) const {
    if (bytes < 4) return false;
    return std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "FORM", 4) == 0 ||
           std::memcmp(head, "fLaC", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0;
}

AudioResult SndfileAudioDecoder::Decode(AudioFileReader& file, AudioSampleBuffer& output) const {
    Cursor cursor{&file};
    SF_VIRTUAL_IO io{SfLength, SfSeek, SfRead, SfWrite, SfTell};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &cursor);
    if (!sound) return eAudioFormat;
    if (info.channels < 1 || info.channels > 2 || info.samplerate < 1000 || info.samplerate > 192000) {
        sf_close(sound);
        return eAudioFormat;
    }
    output.SetFormat(info.channels, info.samplerate);
    AudioResult result = eAudioOk;
    for (;;) {
        float* room = output.Append(kChunkFrames);
        if (!room) {
            result = eAudioMemory;
            break;
        }
        sf_count_t got = sf_readf_float(sound, room, kChunkFrames);
        if (got < kChunkFrames) {
            output.Trim(output.GetFrames() - (kChunkFrames - (got > 0 ? got : 0)));
            break;
        }
    }
    sf_close(sound);
    if (result == eAudioOk && cursor.mbFailed) result = eAudioFileBad;
    return result;
}

bool VorbisAudioDecoder::Accepts(const uint8_t* head, size_t bytes) const {
    return bytes >= 4 && std::memcmp(head, "OggS", 4) == 0;
}

AudioResult VorbisAudioDecoder::Decode(AudioFileReader& file, AudioSampleBuffer& output) const {
    Cursor cursor{&file};
    ov_callbacks callbacks{OvRead, OvSeek, nullptr, OvTell};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&cursor, &vorbis, nullptr, 0, callbacks) != 0) return eAudioFormat;
    vorbis_info* info = ov_info(&vorbis, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1000 || info->rate > 192000) {
        ov_clear(&vorbis);
        return eAudioFormat;
    }
    const int channels = info->channels;
    output.SetFormat(channels, int(info->rate));
    AudioResult result = eAudioOk;
    int section = 0;
    for (;;) {
        float** planes = nullptr;
        long got = ov_read_float(&vorbis, &planes, kChunkFrames, &section);
        if (got == OV_HOLE) continue;
        if (got < 0) {
            result = eAudioFileBad;
            break;
        }
        if (got == 0) break;
        // A chained stream may change its channel count; such a file is not one of ours.
        vorbis_info* now = ov_info(&vorbis, -1);
        if (!now || now->channels != channels) {
            result = eAudioFormat;
            break;
        }
        float* room = output.Append(got);
        if (!room) {
            result = eAudioMemory;
            break;
        }
        for (long i = 0; i < got; ++i) {
            for (int c = 0; c < channels; ++c) room[i * channels + c] = planes[c][i];
        }
    }
    ov_clear(&vorbis);
    return result;
}
