// ScriptCompiler: turns Lua source files into the engine's enciphered compiled script files.
//
//   ScriptCompiler [--key KEY] [--name NAME] SOURCE OUTPUT
//
// The compiled functions report NAME (default: SOURCE's file name) as their source. The output is written
// to a temporary file beside OUTPUT and renamed over it, so a failed run never leaves a partial file.

#include "GameEngine/script/ScriptChunkWriter.h"
#include "GameEngine/stream/Blowfish.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Returns the exit status 2, so main can report a bad command line and leave in one statement. A
// null message prints the usage line alone; --help does that and replaces the status with 0
// through the comma operator.
int Usage(const char* message) {
    if (message) std::fprintf(stderr, "ScriptCompiler: %s\n", message);
    std::fprintf(stderr, "usage: ScriptCompiler [--key KEY] [--name NAME] SOURCE OUTPUT\n");
    return 2;
}

bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    {
        // The inner block ends the stream's life, so the file is closed before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Without the flush, a write error could surface only when the stream is destroyed, after
        // the check that decides whether to rename.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string key;
    std::string name;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return Usage(nullptr), 0;
        if (std::strcmp(argv[i], "--key") == 0 || std::strcmp(argv[i], "--name") == 0) {
            // The third character tells the two accepted options apart: 'k' in "--key", 'n' in
            // "--name". The extra step of i below keeps the value from being parsed as an option
            // or a path.
            if (i + 1 >= argc) return Usage("an option lacks its value");
            (argv[i][2] == 'k' ? key : name) = argv[i + 1];
            ++i;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return Usage("unknown option");
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) return Usage("a source and an output are needed");
    // The key has to be set before SetDefaultBlowfishKey below. An empty value counts as no --key
    // at all.
    if (!key.empty() && !GetBlowfishSettings().SetDefaultKey(key.c_str()))
        return Usage("the key must have 1 to 72 characters");

    std::ifstream in(paths[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ScriptCompiler: cannot read %s\n", paths[0].c_str());
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (name.empty()) name = std::filesystem::path(paths[0]).filename().string();

    if (!SetDefaultBlowfishKey()) {
        std::fprintf(stderr, "ScriptCompiler: no cipher\n");
        return 1;
    }
    std::vector<uint8_t> chunk;
    String error;
    // The leading "@" is Lua's mark for a chunk name that is a file name, so messages show it as
    // such.
    const bool ok = ScriptChunkWriter::Compile(source.data(), source.size(), String("@") + name.c_str(), chunk, error);
    // Released before the result is looked at, so success and failure both give the cipher back.
    ReleaseDefaultBlowfish();
    if (!ok) {
        std::fprintf(stderr, "ScriptCompiler: %s: %s\n", paths[0].c_str(), error.c_str());
        return 1;
    }
    if (!WriteAtomically(paths[1], chunk)) {
        std::fprintf(stderr, "ScriptCompiler: cannot write %s\n", paths[1].c_str());
        return 1;
    }
    return 0;
}
