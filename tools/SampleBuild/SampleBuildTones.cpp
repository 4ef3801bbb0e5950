// ".tone.json" -> ".ogg": a small additive synthesizer whose sounds are written as Ogg Vorbis.
#include "SampleBuildRules.h"

#include <vorbis/vorbisenc.h>
#include <yajl/yajl_tree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a JSON description of notes and noises into a mono Ogg Vorbis file. BuildToneFile parses
// the source, checks the rate and length, and allocates one float buffer for the whole sound;
// AddNote and AddNoise then mix into that buffer by addition, so parts may overlap freely. Once
// all parts are in, the peak is limited and the loop and sync points become Vorbis comments in
// frames. Encode comes last, so a bad description is reported before the output path is touched.
// Failures return false with the reason in the error string.
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSeconds = 120;
constexpr int kMaxParts = 256;

// A missing member and one of another type both give the fallback: "rate": "44100" is a string, so
// the default rate is used without an error. Integers work too, since yajl keeps a double for
// every number that fits one.
double Number(yajl_val object, const char* name, double fallback) {
    const char* path[] = {name, nullptr};
    yajl_val value = yajl_tree_get(object, path, yajl_t_number);
    return value ? YAJL_GET_DOUBLE(value) : fallback;
}

// Null when the member is missing or is not an array; callers treat both as an empty list. The
// result points into the parsed tree and is valid only as long as that tree.
yajl_val Array(yajl_val object, const char* name) {
    const char* path[] = {name, nullptr};
    return yajl_tree_get(object, path, yajl_t_array);
}

// Attack rises linearly, then the level falls away with the decay time (0: it holds), and the release fades
// linearly to silence at the end of the part.
double Envelope(double t, double length, double attack, double decay, double release) {
    // With length 1, attack 0.1, decay 0.5 and release 0.2, t = 0.05 gives 0.5, and t = 0.9 gives
    // exp(-1.6) * 0.5, about 0.10. A release longer than the part also lowers its start: length
    // 0.01 with release 0.02 begins with a factor of 0.5.
    if (t < 0.0 || t >= length) return 0.0;
    double level = attack > 0.0 && t < attack ? t / attack : 1.0;
    if (decay > 0.0 && t > attack) level *= std::exp(-(t - attack) / decay);
    if (release > 0.0 && t > length - release) level *= (length - t) / release;
    return level;
}

// A small deterministic noise source (the same file on every machine).
struct Noise {
    // The unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same sequence
    // everywhere. Zero is a usable seed because of the added constant.
    uint32_t mState;
    double Next() {
        mState = mState * 1664525u + 1013904223u;
        // Only the upper 24 bits are used, as the low bits of such a generator repeat quickly. The
        // result lies in [-1, 1); from seed 0 the first value is about -0.528.
        return double(mState >> 8) / double(1u << 23) - 1.0;
    }
};

bool AddNote(yajl_val note, int rate, std::vector<float>& samples, std::string& error) {
    const double frequency = Number(note, "frequency", 0.0);
    const double start = Number(note, "start", 0.0), length = Number(note, "length", 0.0);
    // The comparisons are written negated so that a NaN fails them as well.
    if (!(frequency > 0.0 && frequency < rate / 2.0) || !(start >= 0.0) || !(length > 0.0)) {
        error = "a note needs a \"frequency\" below half the rate, a \"start\" of 0 or more and a \"length\"";
        return false;
    }
    const double amplitude = Number(note, "amplitude", 0.5);
    const double attack = Number(note, "attack", 0.005), decay = Number(note, "decay", 0.0);
    const double release = Number(note, "release", 0.02);
    // Entry h is the level of the multiple h + 1 of the frequency: 440 Hz with [1, 0, 0.5] sounds
    // 440 Hz and, at half level, 1320 Hz. Without a list the note is a plain sine.
    std::vector<double> harmonics{1.0};
    if (yajl_val list = Array(note, "harmonics")) {
        harmonics.clear();
        for (size_t i = 0; i < YAJL_GET_ARRAY(list)->len && i < 32; ++i) {
            yajl_val h = YAJL_GET_ARRAY(list)->values[i];
            // An entry that is not a number becomes a silent harmonic instead of being skipped,
            // which keeps the later ones on their own multiples.
            harmonics.push_back(YAJL_IS_NUMBER(h) ? YAJL_GET_DOUBLE(h) : 0.0);
        }
    }
    const size_t first = size_t(start * rate);
    // A part that runs past the end of the sound is cut there without an error, and one that
    // starts after the end adds nothing.
    for (size_t i = first; i < samples.size() && double(i - first) / rate < length; ++i) {
        const double t = double(i - first) / rate;
        double value = 0.0;
        for (size_t h = 0; h < harmonics.size(); ++h) {
            const double f = frequency * double(h + 1);
            // Harmonics at or above half the rate would fold back as false lower tones. At rate
            // 8000 a 1500 Hz note keeps 1500 and 3000 but drops 4500.
            if (f < rate / 2.0) value += harmonics[h] * std::sin(2.0 * kPi * f * t);
        }
        samples[i] += float(amplitude * Envelope(t, length, attack, decay, release) * value);
    }
    return true;
}

bool AddNoise(yajl_val noise, int rate, std::vector<float>& samples, std::string& error) {
    const double start = Number(noise, "start", 0.0), length = Number(noise, "length", 0.0);
    if (!(start >= 0.0) || !(length > 0.0)) {
        error = "noise needs a \"start\" of 0 or more and a \"length\"";
        return false;
    }
    const double amplitude = Number(noise, "amplitude", 0.2);
    const double lowPass = Number(noise, "lowpass", rate / 2.0), highPass = Number(noise, "highpass", 0.0);
    const double pops = Number(noise, "pops", 0.0); // short bursts a second, as of burning wood
    const double attack = Number(noise, "attack", 0.01), release = Number(noise, "release", 0.05);
    // Each noise has its own generator, so parts with equal seeds and settings repeat the same
    // sequence whatever their order in the file.
    Noise source{uint32_t(Number(noise, "seed", 1.0))};
    // One-pole filters: enough to colour wind and crackle.
    const double lowCoefficient = 1.0 - std::exp(-2.0 * kPi * std::min(lowPass, rate / 2.0) / rate);
    const double highCoefficient = std::exp(-2.0 * kPi * std::max(highPass, 0.0) / rate);
    double low = 0.0, highIn = 0.0, highOut = 0.0, burst = 0.0;
    const size_t first = size_t(start * rate);
    for (size_t i = first; i < samples.size() && double(i - first) / rate < length; ++i) {
        const double t = double(i - first) / rate;
        double value = source.Next();
        if (pops > 0.0) {
            // The draw is mapped to [0, 1), so 10 pops at rate 48000 start with a chance of 1/4800
            // per sample, ten a second on average. This second draw also shifts the sequence, so
            // turning pops on changes the noise itself.
            if ((source.Next() + 1.0) * 0.5 < pops / rate) burst = 1.0;
            value *= burst;
            // The fall is per sample, not per second: a burst halves in about 138 samples, so it
            // lasts longer at lower rates.
            burst *= 0.995;
        }
        // The low-pass runs first and the high-pass works on its output. highIn must be updated
        // after highOut, since it holds the previous low-passed sample.
        low += lowCoefficient * (value - low);
        highOut = highCoefficient * (highOut + low - highIn);
        highIn = low;
        const double filtered = highPass > 0.0 ? highOut : low;
        samples[i] += float(amplitude * Envelope(t, length, attack, 0.0, release) * filtered);
    }
    return true;
}

bool Encode(const std::vector<float>& samples, int rate, const std::vector<std::string>& comments,
            const std::string& output, std::string& error) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        error = "the Vorbis encoder refused the rate";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "SampleBuild tone");
    // These lines must already have the form NAME=value, as they are added whole.
    for (const auto& line : comments) vorbis_comment_add(&comment, line.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The fixed serial number keeps the output independent of the time or machine of the build.
    ogg_stream_init(&stream, 0x746f6e65);
    std::string bytes;
    // A page points into memory of the Ogg stream that later calls reuse, so its bytes are copied
    // at once.
    auto take = [&](ogg_page& page) {
        bytes.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        bytes.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    ogg_packet header, commentPacket, codebooks;
    // Vorbis wants these three packets first and in this order. The flush after them closes their
    // last page, so that audio begins on a new one.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) take(page);
    const size_t chunk = 1024;
    // 2500 samples go in as 1024, 1024, 452 and then 0. By then at is 3072, and the inner min
    // keeps the unsigned subtraction from wrapping.
    for (size_t at = 0;; at += chunk) {
        // The last pass writes nothing: that ends the stream, so the encoder gives out what it holds.
        const size_t count = std::min(chunk, samples.size() - std::min(at, samples.size()));
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0); // the end
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            std::memcpy(buffer[0], samples.data() + at, count * sizeof(float));
            vorbis_analysis_wrote(&dsp, int(count));
        }
        // Each write may complete several blocks or none, so both loops drain whatever is ready
        // before more samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) take(page);
            }
        }
        if (count == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) take(page);
    // The block and the analysis state are cleared before the info they were set up from.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // Written beside the output and renamed over it, so that a failed write leaves the old file.
    const std::string temporary = output + ".~tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            error = "cannot be written";
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, output, failed);
    if (failed) {
        error = "cannot be written";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool BuildToneFile(const std::string& source, const std::string& output, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that opens but is empty passes this test and is turned away as not being an object.
    if (!in) {
        error = "cannot be read";
        return false;
    }
    char message[512] = {};
    SampleJsonTree tree(yajl_tree_parse(text.str().c_str(), message, sizeof message));
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        error = "not a JSON object with \"length\" and \"notes\" or \"noise\"";
        return false;
    }
    const int rate = int(Number(tree.get(), "rate", 48000));
    const double length = Number(tree.get(), "length", 0.0);
    // Checked before allocating: the largest accepted sound is 120 * 96000 = 11520000 samples.
    if (rate < 8000 || rate > 96000 || !(length > 0.0) || length > kMaxSeconds) {
        error = "\"rate\" must be 8000 to 96000 and \"length\" more than 0 and at most 120 seconds";
        return false;
    }
    std::vector<float> samples(static_cast<size_t>(length * rate));
    size_t parts = 0;
    for (const char* kind : {"notes", "noise"}) {
        yajl_val list = Array(tree.get(), kind);
        if (!list) continue;
        for (size_t i = 0; i < YAJL_GET_ARRAY(list)->len; ++i) {
            yajl_val part = YAJL_GET_ARRAY(list)->values[i];
            // The limit covers both lists together: 200 notes and 57 noises are refused at the
            // last noise.
            if (++parts > kMaxParts || !YAJL_IS_OBJECT(part)) {
                error = "at most 256 notes and noises, each an object";
                return false;
            }
            const bool ok = std::strcmp(kind, "notes") == 0 ? AddNote(part, rate, samples, error)
                                                            : AddNoise(part, rate, samples, error);
            if (!ok) return false;
        }
    }
    // Never past full scale: the loudest sample is at most 0.9.
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    // A peak of 1.8 halves every sample. Quieter sounds are left as they are, not raised.
    if (peak > 0.9f)
        for (float& v : samples) v *= 0.9f / peak;
    std::vector<std::string> comments;
    const int64_t frames = int64_t(samples.size());
    const char* loopPath[] = {"loop", nullptr};
    if (yajl_val loop = yajl_tree_get(tree.get(), loopPath, yajl_t_object)) {
        const int64_t start = int64_t(Number(loop, "start", 0.0) * rate);
        // LOOPEND is inclusive. For 2 seconds at 48000 the default end is frame 95999, the last of
        // 96000.
        const int64_t end = int64_t(Number(loop, "end", length) * rate) - 1; // the loop's last frame
        if (start < 0 || end <= start || end >= frames) {
            error = "\"loop\" needs 0 <= start < end <= length (seconds)";
            return false;
        }
        comments.push_back("LOOPSTART=" + std::to_string(start));
        comments.push_back("LOOPEND=" + std::to_string(end));
    }
    if (yajl_val syncs = Array(tree.get(), "syncpoints")) {
        // Entries after the first 64 are ignored.
        for (size_t i = 0; i < YAJL_GET_ARRAY(syncs)->len && i < 64; ++i) {
            yajl_val at = YAJL_GET_ARRAY(syncs)->values[i];
            // A value that is not a number becomes -1 and fails the range test below.
            const int64_t frame = YAJL_IS_NUMBER(at) ? int64_t(YAJL_GET_DOUBLE(at) * rate) : -1;
            if (frame < 0 || frame >= frames) {
                error = "a sync point lies outside the sound";
                return false;
            }
            comments.push_back("SYNCPOINT=" + std::to_string(frame));
        }
    }
    return Encode(samples, rate, comments, output, error);
}
