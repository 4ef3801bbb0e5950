#pragma once

#include <mutex>
#include <string>

// A small store of named text values grouped in sections, in place of a registry: one file per section in
// the store's folder, each line "name=value" with '\\', '=' and control bytes escaped. A change rewrites
// the section's file through a temporary file in the same folder that replaces it in one step, so a file
// on disk is always a whole old or a whole new one. Names are compared without regard to ASCII case.
//
// Section names become file names: letters, digits, ' ', '-' and '_' stay, every other byte (a '/', a '.',
// a 0) is written as "%HH", so no section name reaches outside the folder or makes a hidden file.
class OsSettingsStore {
public:
    // Values are limited as a registry text of 255 UTF-16 units is; reads accept up to 511 units.
    static constexpr size_t kMaxWrittenUnits = 255;
    static constexpr size_t kMaxReadUnits = 511;
    static constexpr size_t kMaxSectionLength = 128;
    static constexpr size_t kMaxNameLength = 255;
    // A section file larger than this is not one of ours: it is neither read nor rewritten.
    static constexpr size_t kMaxFileSize = 1024 * 1024;

    // The folder ('/' at the end or not) is made when a value is first written.
    explicit OsSettingsStore(std::string folder);

    // False, changing nothing, for an empty or over-long section or name, a value that is not UTF-8 text or
    // is longer than kMaxWrittenUnits, a section file that cannot be read, or a failed write.
    bool SetValue(const std::string& section, const std::string& name, const std::string& value);
    // True with the value when the section holds the name. A stored value that is not UTF-8 text, or that
    // cannot be decoded, answers true and empty; one longer than kMaxReadUnits answers false. False, with
    // value untouched, when the section or the name is missing.
    bool GetValue(const std::string& section, const std::string& name, std::string& value) const;

    const std::string& Folder() const { return mFolder; }
    // The reading and writing rules over a section file's text: FindValue answers as GetValue does;
    // ReplaceValue sets the value of the name (adding a line when it has none) and keeps every other line.
    static bool FindValue(const std::string& fileText, const std::string& name, std::string& value);
    static void ReplaceValue(std::string& fileText, const std::string& name, const std::string& value);
    // The file name of a section; empty for a section that is empty or too long.
    static std::string SectionFileName(const std::string& section);
    // UTF-16 units of UTF-8 text; false for text that is not valid UTF-8 or holds a 0 byte.
    static bool CountUtf16Units(const std::string& text, size_t& units);

private:
    std::string mFolder;
    static std::mutex& Lock();
};
