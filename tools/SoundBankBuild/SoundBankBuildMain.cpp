/*
 * Command-line front end of the bank builder: it builds the bank from the source, prints any
 * warnings and writes the bytes to the output. It exits with 2 for wrong usage and 1 for a failed
 * build or write.
 */
#include "SoundBankBuild/SoundBankBuild.h"

#include <cstdio>
#include <fstream>

// SoundBankBuild <source.bank.json> <out.bank>
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: SoundBankBuild <source.bank.json> <out.bank>\n");
        return 2;
    }
    AudioBankData bank;
    std::string error;
    if (!BuildSoundBank(argv[1], bank, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Warnings don't stop the run or change the exit status.
    for (const std::string& warning : SoundBankUserControlWarnings(bank))
        std::fprintf(stderr, "%s: warning: %s\n", argv[1], warning.c_str());
    std::vector<uint8_t> bytes = bank.Write();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
