// ".bank.json" -> ".bank": sound banks through the bank tool; samples that are tone sources are synthesized first.

#include "SampleBuildRules.h"

#include "SoundBankBuild/SoundBankBuild.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool BuildSoundBankFile(const std::string& source, const std::string& output, std::string& error) {
    std::vector<uint8_t> text;
    if (!ReadBytes(source, text)) {
        error = "cannot be read";
        return false;
    }
    // A tone source becomes its Ogg Vorbis bytes through a file beside the output, removed at once.
    const std::string scratch = output + ".~tone" + std::to_string(::getpid()) + ".ogg";
    std::string toneError;
    auto reader = [&](const std::string& path, std::vector<uint8_t>& bytes) {
        if (!EndsWith(path, ".tone.json")) return ReadBytes(path, bytes);
        const bool made = BuildToneFile(path, scratch, toneError) && ReadBytes(scratch, bytes);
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
    const std::vector<uint8_t> bytes = bank.Write();
    // Written beside the output and renamed over it, so that a failed write leaves the old file.
    const std::string temporary = output + ".~tmp";
    {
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
    return true;
}
