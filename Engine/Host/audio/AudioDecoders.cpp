/*
 * Turns Ogg Vorbis and the formats libsndfile reads into interleaved float frames. Both libraries
 * pull their bytes from an AudioFileReader through a cursor on the decoding function's stack,
 * whose address their callbacks receive, so the library handle is closed before the function
 * returns. A decode opens the stream, refuses anything but 1 or 2 channels at 1000 to 192000 Hz,
 * sets the output's format and markers, then appends chunks until the data ends. A probe stops
 * after the markers and records the frame count instead.
 */
#include "Host/audio/AudioDecoders.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// A read cursor over an AudioFileReader for the libraries' callback tables.
struct Cursor {
    AudioFileReader* mpFile;
    int64_t mPosition = 0;
    // A failed read and the end of the data both give the library 0 bytes; this flag lets
    // DecodeSndfile tell them apart afterwards.
    bool mbFailed = false;

    int64_t Read(void* buffer, int64_t bytes) {
        if (bytes <= 0 || mPosition < 0 || uint64_t(mPosition) >= mpFile->GetSize()) return 0;
        // At most 1 GiB is asked for at once, so the count fits the reader's 32-bit parameter; a
        // larger request comes back short.
        int64_t got = mpFile->Read(uint64_t(mPosition), buffer, uint32_t(std::min<int64_t>(bytes, 1 << 30)));
        if (got < 0) {
            mbFailed = true;
            return 0;
        }
        mPosition += got;
        return got;
    }
    // Only a target before the start is refused. One past the end is kept, and a Read from there
    // gives 0 bytes.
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

// Follows fread in counting whole items: with a size of 4, 10 bytes read count as 2. A zero size
// leaves early, as the division needs it above zero.
size_t OvRead(void* buffer, size_t size, size_t count, void* user) {
    if (size == 0) return 0;
    return size_t(static_cast<Cursor*>(user)->Read(buffer, int64_t(size * count))) / size;
}
int OvSeek(void* user, ogg_int64_t offset, int whence) {
    return static_cast<Cursor*>(user)->Seek(offset, whence) < 0 ? -1 : 0;
}
long OvTell(void* user) { return long(static_cast<Cursor*>(user)->mPosition); }

constexpr int kChunkFrames = 4096;

// Loop region and sync points of a WAV: the first instrument loop, every cue point.
void ReadSndfileMarkers(SNDFILE* sound, AudioSampleBuffer& output) {
    SF_INSTRUMENT instrument{};
    if (sf_command(sound, SFC_GET_INSTRUMENT, &instrument, sizeof(instrument)) == SF_TRUE &&
        instrument.loop_count > 0 && instrument.loops[0].end > instrument.loops[0].start) {
        // libsndfile's loop end is one past the last frame, while SetLoop takes the last frame
        // itself: 100 to 200 becomes 100 to 199.
        output.SetLoop(instrument.loops[0].start, int64_t(instrument.loops[0].end) - 1);
    }
    SF_CUES cues{};
    if (sf_command(sound, SFC_GET_CUE, &cues, sizeof(cues)) == SF_TRUE) {
        // The array in SF_CUES holds 100 points, so the index stops there whatever cue_count says.
        for (uint32_t i = 0; i < cues.cue_count && i < 100; ++i) output.AddSyncPoint(cues.cue_points[i].sample_offset);
    }
}

// A decimal count of frames after "NAME=", case as the comment has it; false for any other comment.
bool ReadCommentFrames(const char* comment, const char* name, int64_t* frames) {
    size_t length = std::strlen(name);
    // The '=' must follow at once, so a longer name that merely begins with this one does not
    // match.
    if (strncasecmp(comment, name, length) != 0 || comment[length] != '=') return false;
    const char* digits = comment + length + 1;
    if (*digits < '0' || *digits > '9') return false;
    int64_t value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        // Tested before the multiplication: the value stays below about 1.1e13 and cannot overflow
        // 64 bits.
        if (value > (int64_t(1) << 40)) return false;
        value = value * 10 + (*digits - '0');
    }
    if (*digits != 0) return false;
    *frames = value;
    return true;
}

// Sync points go out as they are met, but the loop waits for the last comment, since its two tags
// may come in either order. A repeated tag replaces the earlier one.
void ReadVorbisMarkers(OggVorbis_File& vorbis, AudioSampleBuffer& output) {
    vorbis_comment* comments = ov_comment(&vorbis, -1);
    if (!comments) return;
    int64_t start = -1, end = -1, frame = 0;
    for (int i = 0; i < comments->comments; ++i) {
        const char* comment = comments->user_comments[i];
        if (!comment) continue;
        if (ReadCommentFrames(comment, "LOOPSTART", &frame)) start = frame;
        else if (ReadCommentFrames(comment, "LOOPEND", &frame)) end = frame;
        else if (ReadCommentFrames(comment, "SYNCPOINT", &frame)) output.AddSyncPoint(frame);
    }
    // A missing tag leaves -1, which fails one of these tests. The end goes on unchanged because
    // the tag already names the last frame.
    if (start >= 0 && end > start) output.SetLoop(start, end);
}

AudioResult DecodeSndfile(AudioFileReader& file, AudioSampleBuffer& output, bool headerOnly) {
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
    ReadSndfileMarkers(sound, output);
    AudioResult result = eAudioOk;
    if (headerOnly) {
        output.SetProbedFrames(info.frames);
        sf_close(sound);
        return eAudioOk;
    }
    for (;;) {
        // Room for a whole chunk is taken first and the unused tail given back: 10000 frames take
        // three chunks, 12288 frames, and the last read of 1808 trims 2288.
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
    // libsndfile takes a failed read for the end of the data, so without this test a cut-off sound
    // would pass for a complete one.
    if (result == eAudioOk && cursor.mbFailed) result = eAudioFileBad;
    return result;
}

} // namespace

bool SndfileAudioDecoder::Accepts(const uint8_t* head, size_t bytes) const {
    if (bytes < 4) return false;
    return std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "FORM", 4) == 0 ||
           std::memcmp(head, "fLaC", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0;
}

AudioResult SndfileAudioDecoder::Decode(AudioFileReader& file, AudioSampleBuffer& output) const {
    return DecodeSndfile(file, output, false);
}

AudioResult SndfileAudioDecoder::Probe(AudioFileReader& file, AudioSampleBuffer& output) const {
    return DecodeSndfile(file, output, true);
}

bool VorbisAudioDecoder::Accepts(const uint8_t* head, size_t bytes) const {
    return bytes >= 4 && std::memcmp(head, "OggS", 4) == 0;
}

AudioResult VorbisAudioDecoder::Decode(AudioFileReader& file, AudioSampleBuffer& output) const {
    Cursor cursor{&file};
    // There is no close callback: ov_clear frees the library's state and leaves the reader to the
    // caller.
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
    ReadVorbisMarkers(vorbis, output);
    AudioResult result = eAudioOk;
    int section = 0;
    for (;;) {
        float** planes = nullptr;
        long got = ov_read_float(&vorbis, &planes, kChunkFrames, &section);
        // A hole is an interruption in the data that decoding can go on from; the other negative
        // codes end it.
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
        // Vorbisfile gives one array per channel, the output is interleaved: in stereo, frame 5
        // goes to places 10 and 11.
        for (long i = 0; i < got; ++i) {
            for (int c = 0; c < channels; ++c) room[i * channels + c] = planes[c][i];
        }
    }
    ov_clear(&vorbis);
    return result;
}

AudioResult VorbisAudioDecoder::Probe(AudioFileReader& file, AudioSampleBuffer& output) const {
    Cursor cursor{&file};
    ov_callbacks callbacks{OvRead, OvSeek, nullptr, OvTell};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&cursor, &vorbis, nullptr, 0, callbacks) != 0) return eAudioFormat;
    vorbis_info* info = ov_info(&vorbis, -1);
    // The total covers every chained section and needs no decoding of the audio. It is negative
    // for a stream that cannot seek, and the probe then fails.
    ogg_int64_t frames = ov_pcm_total(&vorbis, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1000 || info->rate > 192000 || frames < 0) {
        ov_clear(&vorbis);
        return eAudioFormat;
    }
    output.SetFormat(info->channels, int(info->rate));
    ReadVorbisMarkers(vorbis, output);
    output.SetProbedFrames(frames);
    ov_clear(&vorbis);
    return eAudioOk;
}
