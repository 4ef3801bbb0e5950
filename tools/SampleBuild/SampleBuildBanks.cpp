// ".bank.json" -> ".bank": sound banks through the bank tool; samples that are tone or voice sources are made
// first. A bank with a "waveMap" also gets its dialog wave map ("<bank>wavemap").

#include "SampleBuildRules.h"

#include "SoundBankBuild/SoundBankBuild.h"

#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <yajl/yajl_tree.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// The text must be longer than the suffix, so a file called just ".tone.json" does not match. The
// size test comes first because the subtraction after it would wrap round for a shorter text.
bool EndsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Replaces what the vector held. An empty file succeeds with no bytes; false means that it could
// not be opened or that reading broke off.
bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "waveMap": {"<line>.wav": "<sample key>"}: each line's length is its sample's, measured when it was made.
bool MakeWaveMap(yajl_val lines, const std::map<std::string, float>& lengthsByKey, SoundBankWaveMap& waveMap,
                 std::string& error) {
    if (!YAJL_IS_OBJECT(lines)) {
        error = "\"waveMap\" must be an object of line names and sample keys";
        return false;
    }
    for (size_t i = 0; i < lines->u.object.len; ++i) {
        yajl_val key = lines->u.object.values[i];
        // A value that is not text is turned into the same end iterator as an unknown key, so one
        // test below refuses both.
        const auto length = YAJL_IS_STRING(key) ? lengthsByKey.find(YAJL_GET_STRING(key)) : lengthsByKey.end();
        if (length == lengthsByKey.end()) {
            error = std::string("wave map line ") + lines->u.object.keys[i] + " names no voice sample of the bank";
            return false;
        }
        // With "hello.wav": "greet" and a greet sample of 1.5 seconds, the entry is stored under
        // the symbol of "hello.wav" and holds 1.5 and "greet".
        SoundBankWaveMapEntry entry;
        entry.fLengthSeconds = length->second;
        entry.strFileName = String(length->first.c_str());
        waveMap.mWaveMap[Symbol(lines->u.object.keys[i])] = entry;
    }
    return true;
}

bool WriteWaveMap(SoundBankWaveMap& waveMap, const std::string& output, std::string& error) {
    // The suffix is added to the whole output name: "town.bank" gives "town.bankwavemap".
    const std::string path = output + "wavemap";
    const Ptr<DataStream> stored = SerializeResourceToMemory(
        &waveMap, TypeDescriptionOf<SoundBankWaveMap>(),
        ResourceAddress(Symbol(std::filesystem::path(path).filename().string().c_str()), eResourceScheme_Memory),
        false);
    // No stream, an empty stream and a short read all end as an empty vector, which is the one
    // failure tested below.
    std::vector<char> bytes(stored ? size_t(stored->GetSize()) : 0);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        op.mOffset = 0;
        if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    }
    if (bytes.empty()) {
        error = "the wave map could not be written";
        return false;
    }
    // Loads into a new map, so the result depends on the stored file alone and not on the map
    // still in memory.
    auto readsBack = [](const std::string& fresh) {
        SoundBankWaveMap read;
        return ReadStoredFile(fresh, &read, TypeDescriptionOf<SoundBankWaveMap>());
    };
    return ReplaceOutput(path, bytes.data(), bytes.size(), "the wave map", readsBack,
                         "the written wave map does not read back", error);
}

} // namespace

// Builds the bank in memory first, calling the reader below for the bytes of its samples, which
// also fills voiceLengths. The source is then parsed again to match those lengths to sample keys
// and to check the wave map. Only after that is the bank written, followed by its wave map.
bool BuildSoundBankFile(const std::string& source, const std::string& output, std::string& error) {
    std::vector<uint8_t> text;
    if (!ReadBytes(source, text)) {
        error = "cannot be read";
        return false;
    }
    // A tone source becomes its Ogg Vorbis bytes, a voice source its voice data, through a file beside the
    // output, removed at once. A voice's length is kept for the wave map.
    const std::string scratch = output + ".~tone" + std::to_string(::getpid()) + ".ogg";
    // Lives outside the reader, which can only answer true or false; the reason for a failed tone
    // or voice is added to the bank's error below.
    std::string toneError;
    std::map<std::string, float> voiceLengths; // by source path
    auto reader = [&](const std::string& path, std::vector<uint8_t>& bytes) {
        const bool tone = EndsWith(path, ".tone.json");
        const bool voice = EndsWith(path, ".voice.json");
        if (!tone && !voice) return ReadBytes(path, bytes);
        bool made = tone ? BuildToneFile(path, scratch, toneError) : BuildVoiceFile(path, scratch, toneError);
        made = made && ReadBytes(scratch, bytes);
        // The length is taken from the finished voice file, so that file must load as voice data
        // or the sample fails.
        if (made && voice) {
            VoiceData read;
            made = ReadStoredFile(scratch, &read, TypeDescriptionOf<VoiceData>());
            if (made) voiceLengths[path] = read.mLength;
        }
        // Reached after a failure too. The error code form does not throw, and a file that was
        // never made is no problem.
        std::error_code ignored;
        std::filesystem::remove(scratch, ignored);
        return made;
    };
    AudioBankData bank;
    if (!BuildSoundBankFromText(std::string(text.begin(), text.end()),
                                std::filesystem::path(source).parent_path().string(), bank, error, reader)) {
        if (!toneError.empty()) error += " (" + toneError + ")";
        return false;
    }
    // Warnings are printed and do not stop the build.
    for (const std::string& warning : SoundBankUserControlWarnings(bank))
        std::fprintf(SampleBuildWarnings(), "%s: warning: %s\n", source.c_str(), warning.c_str());
    char message[256] = {};
    const std::string json(text.begin(), text.end());
    SampleJsonTree tree(yajl_tree_parse(json.c_str(), message, sizeof message));
    std::map<std::string, float> lengthsByKey;
    if (yajl_val samples = SampleJsonMember(tree.get(), "samples"); YAJL_IS_OBJECT(samples)) {
        const std::string folder = std::filesystem::path(source).parent_path().string();
        for (size_t i = 0; i < samples->u.object.len; ++i) {
            if (!YAJL_IS_STRING(samples->u.object.values[i])) continue;
            // This must spell the path as the reader received it. In "snd/a.bank.json", the sample
            // "hi": "hi.voice.json" is looked up as "snd/hi.voice.json". Two keys that name one
            // file both get its length.
            auto found = voiceLengths.find((std::filesystem::path(folder) /
                                            YAJL_GET_STRING(samples->u.object.values[i])).string());
            if (found != voiceLengths.end()) lengthsByKey[samples->u.object.keys[i]] = found->second;
        }
    }
    // A bad wave map refuses the bank before anything is written.
    SoundBankWaveMap waveMap;
    // Points into the tree, which therefore has to stay alive until the wave map is made.
    yajl_val lines = SampleJsonMember(tree.get(), "waveMap");
    if (lines && !MakeWaveMap(lines, lengthsByKey, waveMap, error)) return false;
    const std::vector<uint8_t> bytes = bank.Write();
    // Written beside the output and renamed over it, so that a failed write leaves the old file.
    const std::string temporary = output + ".~tmp";
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot be written";
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, output, failed);
    if (failed) {
        std::filesystem::remove(temporary, failed);
        error = "cannot be written";
        return false;
    }
    // The bank is in place by now; without a "waveMap" member nothing is left to do.
    return !lines || WriteWaveMap(waveMap, output, error);
}
