// Builds the runnable data folder of a game from its readable sources: every source file whose name ends
// in a rule's suffix is turned, through the engine's own writers, into the file the engine reads, at the
// same relative place in the output folder. Files that no rule names are not part of the game's data.
//
//     SampleBuild SOURCE_FOLDER OUTPUT_FOLDER
//
// Exits 0 when every file was built, 1 when one could not be (its output is left as it was), 2 for bad
// arguments. Each output is written to a temporary file that replaces it only when complete. When all is
// built, OUTPUT_FOLDER/.built records it (the build system's stamp).

#include "SampleBuildRules.h"

#include "GameEngine/core/ConsoleBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const SampleRule* FindRule(const std::string& name) {
    for (const SampleRule& rule : SampleRules())
        if (EndsWith(name, rule.mSourceSuffix)) return &rule;
    return nullptr;
}

// A kind's name for a count of its files: "1 mesh", "8 meshes", "4 walk boxes".
std::string Counted(const std::string& kind, int count) {
    if (count == 1 || kind.empty() || kind.back() == 's') return kind;
    if (EndsWith(kind, "sh") || EndsWith(kind, "ch") || kind.back() == 'x') return kind + "es";
    return kind + "s";
}

std::FILE* gpWarnings = nullptr;

// Sends the warnings of the rules to the run's own error stream while it lasts.
class WarningsTo {
public:
    explicit WarningsTo(std::FILE* err) : mpPrevious(std::exchange(gpWarnings, err)) {}
    ~WarningsTo() { gpWarnings = mpPrevious; }
    WarningsTo(const WarningsTo&) = delete;
    WarningsTo& operator=(const WarningsTo&) = delete;

private:
    std::FILE* mpPrevious;
};

} // namespace

std::FILE* SampleBuildWarnings() { return gpWarnings ? gpWarnings : stderr; }

int RunSampleBuild(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    if (arguments.size() != 2) {
        std::fprintf(err, "Usage: SampleBuild SOURCE_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const WarningsTo warnings(err);
    const fs::path source(arguments[0]);
    const fs::path output(arguments[1]);
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        std::fprintf(err, "SampleBuild: \"%s\" is not a folder\n", arguments[0].c_str());
        return 2;
    }
    fs::create_directories(output, ec);
    if (ec) {
        std::fprintf(err, "SampleBuild: cannot make the folder \"%s\": %s\n", arguments[1].c_str(),
                     ec.message().c_str());
        return 1;
    }

    // In name order, so that messages come out the same way every time.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (ec) {
        std::fprintf(err, "SampleBuild: cannot list \"%s\": %s\n", arguments[0].c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());

    // The engine's routine lines (what its writers load, that a module file is not made yet) are no news in a
    // build: its warnings and errors still show.
    const ConsoleBase::VerbosityScope quiet(0);
    // How many files of each kind were built, in the order of the rules.
    std::vector<int> counts(SampleRules().size(), 0);
    int built = 0;
    for (const fs::path& file : files) {
        const fs::path relative = file.lexically_relative(source);
        const std::string name = relative.generic_string();
        const SampleRule* rule = FindRule(name);
        if (!rule) continue;
        const std::string outputName =
            name.substr(0, name.size() - std::char_traits<char>::length(rule->mSourceSuffix)) + rule->mOutputSuffix;
        const fs::path target = output / outputName;
        fs::create_directories(target.parent_path(), ec);
        std::string error;
        if (ec || !rule->mBuild(file.string(), target.string(), error)) {
            std::fprintf(err, "SampleBuild: %s: %s\n", file.string().c_str(),
                         ec ? ec.message().c_str() : error.c_str());
            return 1;
        }
        // Rules of one kind count together: the first of them holds the count.
        size_t kind = size_t(rule - SampleRules().data());
        for (size_t i = 0; i < kind; ++i)
            if (std::strcmp(SampleRules()[i].mDescription, rule->mDescription) == 0) kind = i;
        ++counts[kind];
        ++built;
    }
    std::string kinds;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0)
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(counts[i]) + " " +
                     Counted(SampleRules()[i].mDescription, counts[i]);
    std::fprintf(out, "SampleBuild: %d files into %s (%s)\n", built, output.string().c_str(), kinds.c_str());

    std::ofstream stamp(output / ".built", std::ios::trunc);
    stamp << built << " files built\n";
    if (!stamp) {
        std::fprintf(err, "SampleBuild: cannot write the stamp in \"%s\"\n", arguments[1].c_str());
        return 1;
    }
    return 0;
}
