// ".ptable.json" -> ".ptable": a phoneme table of mouth shapes; ".lipsync.json" -> ".anm": a spoken line's
// "Phoneme" track, its keys from the phonemes espeak-ng hears in the line.
#include "SampleBuildRules.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStream.h"

#include <yajl/yajl_tree.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds two kinds of animation resource from JSON descriptions, a table from phonemes to
// mouth-shape animations and an animation that moves the mouth along with one spoken line. Both
// builders read the source with ReadObject, fill an engine object in memory, turn it into bytes
// with StoredBytes and hand those to ReplaceOutput with a check that reads the result back. For a
// spoken line, espeak-ng supplies first the phoneme mnemonics, which MouthShapes reduces to shape
// names, and then the audio, from which only the duration is taken. When it yields nothing usable,
// a fixed mouth movement is built and a warning printed.
extern char** environ;

namespace {

// Compared with strlen, so it counts bytes: an accented letter in UTF-8 uses up two.
constexpr size_t kMaxLineText = 2000;

// The source's JSON object; null with the error set.
SampleJsonTree ReadObject(const std::string& source, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return nullptr;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // A null tree falls through to the final return, leaving the error to ParseSampleJson.
    SampleJsonTree tree = ParseSampleJson(buffer.str(), error);
    if (tree && !YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object";
        return nullptr;
    }
    return tree;
}

// Reads width bytes, at most 4, with the lowest first: 0x22 0x56 gives 0x5622 = 22050. The caller
// must make sure that at + width lies within the string. The cast to uint8_t keeps bytes of 0x80
// and above from being sign-extended.
uint32_t LE(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Seconds of the 16-bit WAV espeak-ng writes: its header, then samples to the end (a stream's header may not
// know its own size).
float SpokenSeconds(const std::string& wav) {
    // More than 44 bytes are needed both for the fixed header offsets read below and for at least
    // one byte of sound. Zero is the answer for anything unusable, and the caller takes it as "not
    // spoken".
    if (wav.size() <= 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return 0.0f;
    const uint32_t channels = LE(wav, 22, 2), rate = LE(wav, 24, 4), bits = LE(wav, 34, 2);
    if (channels == 0 || rate == 0 || bits == 0) return 0.0f;
    // The data size comes from the string's length, not from the header. 44144 bytes of 16-bit
    // mono at 22050 Hz are 44100 / (22050 * 2) = 1 second.
    return float(double(wav.size() - 44) / (double(rate) * channels * (bits / 8)));
}

// The mouth shape of one phoneme of espeak-ng's mnemonics; null for a sound the mouth does not show.
const char* MouthShape(const std::string& text, size_t& at) {
    struct Shape {
        const char* mnemonic;
        const char* shape;
    };
    // Longest first: "tS" is one sound.
    static const Shape kShapes[] = {
        {"tS", "SH"}, {"dZ", "SH"}, {"aa", "AA"}, {"a", "AA"}, {"A", "AA"}, {"V", "AA"}, {"@", "AA"}, {"3", "AA"},
        {"E", "EE"},  {"e", "EE"},  {"i", "I"},   {"I", "I"},  {"o", "O"},  {"O", "O"},  {"0", "O"},  {"u", "U"},
        {"U", "U"},   {"w", "U"},   {"m", "MM"},  {"b", "MM"}, {"p", "MM"}, {"f", "FV"}, {"v", "FV"}, {"T", "TH"},
        {"D", "TH"},  {"l", "LL"},  {"r", "LL"},  {"n", "NN"}, {"N", "NN"}, {"S", "SH"}, {"Z", "SH"},
    };
    // The first match wins, so a longer mnemonic has to stand before any shorter one that begins
    // it, as "aa" does before "a". A "d" or "t" alone is not listed and gives null.
    for (const Shape& shape : kShapes) {
        const size_t length = std::strlen(shape.mnemonic);
        if (text.compare(at, length, shape.mnemonic) == 0) {
            at += length;
            return shape.shape;
        }
    }
    ++at;
    return nullptr;
}

// The line's mouth shapes in order, the same shape twice in a row kept once.
std::vector<const char*> MouthShapes(const std::string& mnemonics) {
    std::vector<const char*> shapes;
    for (size_t at = 0; at < mnemonics.size();) {
        if (mnemonics[at] == ' ' || mnemonics[at] == '\n') {
            // Between words the mouth rests.
            if (!shapes.empty() && std::strcmp(shapes.back(), "Default") != 0) shapes.push_back("Default");
            ++at;
            continue;
        }
        const char* shape = MouthShape(mnemonics, at);
        if (shape && (shapes.empty() || std::strcmp(shapes.back(), shape) != 0)) shapes.push_back(shape);
    }
    while (!shapes.empty() && std::strcmp(shapes.back(), "Default") == 0) shapes.pop_back();
    return shapes;
}

} // namespace

// Every entry must name an animation; the first bad one stops the build before anything is
// written.
bool BuildPhonemeTableFile(const std::string& source, const std::string& output, std::string& error) {
    // The mouth shapes keep their names only with a table up.
    HandleTableScope handles;
    if (!handles.Ok()) {
        error = "out of memory";
        return false;
    }
    SampleJsonTree tree = ReadObject(source, error);
    if (!tree) return false;
    yajl_val shapes = SampleJsonMember(tree.get(), "shapes");
    if (!shapes || !YAJL_IS_OBJECT(shapes)) {
        error = "\"shapes\" must be an object of phoneme: \"<mouth shape>.anm\"";
        return false;
    }
    PhonemeTable table;
    for (size_t i = 0; i < shapes->u.object.len; ++i) {
        const char* phoneme = shapes->u.object.keys[i];
        yajl_val animation = shapes->u.object.values[i];
        if (!YAJL_IS_STRING(animation) || !*YAJL_GET_STRING(animation)) {
            error = std::string("shape \"") + phoneme + "\": an animation's name was expected";
            return false;
        }
        // Only the name is needed to make the handle; this function does not open the animation's
        // file.
        const Handle<Animation> shape{ResourceAddress(Symbol(YAJL_GET_STRING(animation)))};
        if (!shape.GetHandleObjectInfo()) {
            error = std::string("shape \"") + phoneme + "\": the animation could not be named";
            return false;
        }
        table.SetPhonemeAnimation(Symbol(phoneme), shape);
    }
    // Optional: without it the table keeps the scaler it was constructed with.
    if (yajl_val contribution = SampleJsonMember(tree.get(), "contribution")) {
        if (!YAJL_IS_NUMBER(contribution)) {
            error = "\"contribution\" must be a number";
            return false;
        }
        table.mContributionScaler = float(YAJL_GET_DOUBLE(contribution));
    }
    table.mName = String(std::filesystem::path(output).filename().string().c_str());
    // Counted in the table rather than in the JSON object, so the read-back is compared with what
    // was really stored.
    const size_t count = table.mAnimations.size();
    const std::vector<char> bytes = StoredBytes(&table, TypeDescriptionOf<PhonemeTable>(), output);
    if (bytes.empty()) {
        error = "the phoneme table could not be written";
        return false;
    }
    // The check reads the written file into a fresh table, so a file that cannot be loaded or has
    // lost entries counts as a failure.
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the phoneme table",
        [&](const std::string& fresh) {
            PhonemeTable read;
            return ReadStoredFile(fresh, &read, TypeDescriptionOf<PhonemeTable>()) && read.mAnimations.size() == count;
        },
        "the written phoneme table does not read back", error);
}

// The keys cover the line without gaps. Mouth shapes are stored by name only, as symbols in the
// keys, so no phoneme table is needed here.
bool BuildLipSyncAnimationFile(const std::string& source, const std::string& output, std::string& error) {
    SampleJsonTree tree = ReadObject(source, error);
    if (!tree) return false;
    yajl_val text = SampleJsonMember(tree.get(), "text");
    if (!text || !YAJL_IS_STRING(text) || !*YAJL_GET_STRING(text) || std::strlen(YAJL_GET_STRING(text)) > kMaxLineText) {
        error = "\"text\" must be the spoken line (at most 2000 characters)";
        return false;
    }
    std::string voice = "en";
    if (yajl_val v = SampleJsonMember(tree.get(), "voice")) {
        // A voice that is not a string becomes empty and is refused by the same test as a bad
        // name. The empty test must come first, before the first character is looked at.
        voice = YAJL_IS_STRING(v) ? YAJL_GET_STRING(v) : "";
        // The voice is passed as an argument of its own, and a leading dash could be taken for an
        // option.
        if (voice.empty() || voice.size() > 64 || voice[0] == '-' ||
            voice.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-+_") != std::string::npos) {
            error = "\"voice\" must name an espeak-ng voice, such as \"en\" or \"de\"";
            return false;
        }
    }
    // A line that begins with a dash must not read as an option.
    const std::string line = std::string(YAJL_GET_STRING(text)[0] == '-' ? " " : "") + YAJL_GET_STRING(text);

    // The phonemes in order, spread evenly over the spoken line: espeak-ng gives no timings without an
    // MBROLA voice. Without espeak-ng the mouth opens and closes over the 1.5 s that stand in for speech.
    std::vector<const char*> shapes = MouthShapes(RunEspeak({"-q", "-x", "-v", voice, line}));
    // The second run is made only if the first gave shapes. It speaks the same line with the same
    // voice, so the duration fits the phonemes.
    float seconds = shapes.empty() ? 0.0f : SpokenSeconds(RunEspeak({"--stdout", "-v", voice, line}));
    if (shapes.empty() || seconds <= 0.0f) {
        std::fprintf(SampleBuildWarnings(),
                     "SampleBuild: warning: espeak-ng did not speak \"%s\"; the mouth opens and closes instead\n",
                     line.c_str());
        // Shapes may be present here when only the duration failed, so they are dropped before the
        // fixed pattern is filled in.
        shapes.clear();
        for (int i = 0; i < 10; ++i) shapes.push_back(i % 2 ? "MM" : "AA");
        seconds = 1.5f;
    }
    // Until AddValue succeeds the track belongs to this function, so the failure paths up to there
    // delete it. Afterwards it must not be deleted here.
    auto* track = new KeyframedValue<PhonemeKey>();
    if (!track) {
        error = "out of memory";
        return false;
    }
    track->mName = Symbol("Phoneme");
    // The keys go to the speaker's "Phoneme" property, which his lip sync hears.
    track->SetValueKind(AnimationManager::kValueKindProperty);
    // The shape list is never empty at this point, since the fallback fills it, so the division is
    // sound.
    const float step = seconds / float(shapes.size());
    // Fade in, hold and fade out add up to one step. The fallback has steps of 1.5 / 10 = 0.15 s:
    // fade 0.06, hold 0.03, fade 0.06. A step of 0.1 s shortens the fades to 0.05 and leaves no
    // hold.
    const float fade = std::min(0.06f, step * 0.5f);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const PhonemeKey key(Symbol(shapes[i]), fade, std::max(0.0f, step - 2.0f * fade), fade, 1.0f);
        // Times rise from 0 in equal steps, and the last key starts one step before the end, so it
        // finishes with the animation.
        if (!track->AddSample(float(i) * step, key, eTangentStepped)) {
            delete track;
            error = "out of memory";
            return false;
        }
    }
    Animation animation;
    animation.mLength = seconds;
    if (!animation.AddValue(track)) {
        delete track;
        error = "out of memory";
        return false;
    }
    animation.mName = Symbol(std::filesystem::path(output).filename().string().c_str());
    const std::vector<char> bytes = StoredBytes(&animation, TypeDescriptionOf<Animation>(), output);
    if (bytes.empty()) {
        error = "the lip-sync animation could not be written";
        return false;
    }
    // The length is compared exactly: it is stored as the same float, so any difference means that
    // the file does not hold what was built.
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the lip-sync animation",
        [&](const std::string& fresh) {
            Animation read;
            return ReadStoredFile(fresh, &read, TypeDescriptionOf<Animation>()) && read.mValues.GetSize() == 1 &&
                   read.mLength == seconds;
        },
        "the written lip-sync animation does not read back", error);
}
