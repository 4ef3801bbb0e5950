// Every file the sample's sources name is in its built data: a name that leads nowhere plays silent, shows
// nothing or fails a load at run time, and only a console line would tell.

#include "program/ProgramPaths.h"

#include "SampleBuild/SampleBuildRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Two walks feed one comparison. The data folder gives the names of its files, and the sources
// give the names they mention: JSON trees through Collect and CollectLines, Lua text through a
// search for quoted strings. All of these gather in one NamedFiles. Each mentioned name must then
// be a built file, a language line, a wave map key or a file the game writes. Both sides go
// through Lower, so letter case does not decide a match.
std::string Lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string ReadText(const fs::path& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A plain file name with the extension of a kind of game data.
const std::regex& FileNamePattern() {
    // The whole text must match, and a slash is not among the allowed characters: "bell.ogg" and
    // "Bell.OGG" are names, "sounds/bell.ogg" is not.
    static const std::regex pattern(
        R"(^[A-Za-z0-9_ .\-]+\.(wav|vox|ogg|anm|chore|lang|prop|scene|font|dlog|dlg|look|skl|style|wbox|imap|rules|)"
        R"(landb|langdb|bank|ambience|particle|sprite|probe|ptable|audiobus|amap|aam|dss|lua|d3dtx|d3dmesh|rxfxb)$)",
        std::regex::icase);
    return pattern;
}

// mNamedBy holds what is asked for; the two sets hold names that are answered without a file of
// their own.
struct NamedFiles {
    std::map<std::string, std::set<std::string>> mNamedBy; // lower-case name -> the sources naming it
    std::set<std::string> mLines;                           // line records the language databases make
    std::set<std::string> mWaveMapNames;                    // names a bank's wave map leads to its samples
};

void Collect(yajl_val value, const std::string& source, NamedFiles& named) {
    if (YAJL_IS_STRING(value)) {
        const std::string text = YAJL_GET_STRING(value);
        if (std::regex_match(text, FileNamePattern())) named.mNamedBy[Lower(text)].insert(source);
    } else if (YAJL_IS_ARRAY(value)) {
        for (size_t i = 0; i < value->u.array.len; ++i) Collect(value->u.array.values[i], source, named);
    } else if (YAJL_IS_OBJECT(value)) {
        for (size_t i = 0; i < value->u.object.len; ++i) {
            const std::string key = value->u.object.keys[i];
            yajl_val member = value->u.object.values[i];
            // A wave map's keys answer names and its values ask for files. With {"Ring.wav":
            // "bell.ogg"}, "ring.wav" goes to mWaveMapNames, and the Collect call below puts
            // "bell.ogg" in mNamedBy.
            if (key == "waveMap" && YAJL_IS_OBJECT(member))
                for (size_t j = 0; j < member->u.object.len; ++j) named.mWaveMapNames.insert(Lower(member->u.object.keys[j]));
            Collect(member, source, named);
        }
    }
}

// The line records of a language database source: {"lines": [{"name": "line.lang", ...}, ...]}.
void CollectLines(yajl_val database, NamedFiles& named) {
    yajl_val lines = SampleJsonMember(database, "lines");
    // The yajl type macros are false for null too, so a database with no such member ends here.
    if (!YAJL_IS_ARRAY(lines)) return;
    for (size_t i = 0; i < lines->u.array.len; ++i)
        if (yajl_val name = SampleJsonMember(lines->u.array.values[i], "name"); YAJL_IS_STRING(name))
            named.mLines.insert(Lower(YAJL_GET_STRING(name)));
}

TEST(SampleDataNamesTest, EveryFileTheSampleNamesIsInItsData) {
    const fs::path sources(SAMPLE_SOURCE_DIR);
    const fs::path data(SAMPLE_DATA_DIR);
    std::set<std::string> built;
    // Only the last part of the path is kept, so a file counts as built whichever folder of the
    // data holds it.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
        if (entry.is_regular_file()) built.insert(Lower(entry.path().filename().string()));
    ASSERT_FALSE(built.empty()) << data;

    NamedFiles named;
    const std::regex quoted(R"re("([A-Za-z0-9_ .\-]+)")re");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sources)) {
        if (!entry.is_regular_file()) continue;
        const fs::path& path = entry.path();
        const std::string source = path.lexically_relative(sources).generic_string();
        const std::string text = ReadText(path);
        if (path.extension() == ".json") {
            std::string error;
            SampleJsonTree tree = ParseSampleJson(text, error);
            ASSERT_TRUE(tree) << source << ": " << error;
            Collect(tree.get(), source, named);
            if (source.ends_with(".landb.json")) CollectLines(tree.get(), named);
        } else if (path.extension() == ".lua") {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                // The line is cut before the search, so a name in a Lua comment is not asked for:
                // Play("bell.ogg") -- "old.wav" gives only bell.ogg.
                const size_t comment = line.find("--");
                if (comment != std::string::npos) line.resize(comment);
                for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it)
                    if (std::regex_match((*it)[1].str(), FileNamePattern()))
                        named.mNamedBy[Lower((*it)[1].str())].insert(source);
            }
        }
    }
    // Without this, a search that found no names would pass the test.
    ASSERT_FALSE(named.mNamedBy.empty());

    // What the game writes itself, not what it ships.
    const std::set<std::string> written = {"sample_save.prop"};
    for (const auto& [name, namedBy] : named.mNamedBy) {
        if (built.count(name) || named.mLines.count(name) || named.mWaveMapNames.count(name) || written.count(name))
            continue;
        std::string by;
        for (const std::string& source : namedBy) by += " " + source;
        // ADD_FAILURE lets the loop go on, so one run lists all the missing names.
        ADD_FAILURE() << name << " is named by" << by << " but is not in " << data;
    }
}

} // namespace
