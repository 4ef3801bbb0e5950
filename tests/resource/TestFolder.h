#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Host/os/OsDirectory.h"

// A real folder under the system temporary folder, removed with everything in it when the test ends.
class TestFolder {
public:
    TestFolder() {
        std::string pattern = OsDirectory::TemporaryFolder() + "engine-test-XXXXXX";
        if (::mkdtemp(pattern.data())) mPath = pattern + "/";
    }
    ~TestFolder() {
        std::error_code error;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, error);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool Ok() const { return !mPath.empty(); }
    // Ends with '/'.
    const std::string& Path() const { return mPath; }
    std::string Join(const std::string& name) const { return mPath + name; }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Join(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Join(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(Join(name)); }
    void MakeFolder(const std::string& name) const { std::filesystem::create_directories(Join(name)); }
    // Every entry name of the folder (or of a folder below it), sorted.
    std::vector<std::string> Entries(const std::string& below = std::string()) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Join(below)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string mPath;
};
