#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Host/os/OsDirectory.h"

// A real folder under the system temporary folder, removed with everything in it when the test ends, or,
// when the process ends through exit() before that (a death test's child, which runs the test's set-up
// anew and never its tear-down), when the process ends. A forked child that ends through exit() leaves
// the folders its parent made to the parent.
class TestFolder {
public:
    TestFolder() {
        std::string pattern = OsDirectory::TemporaryFolder() + "engine-test-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            mPath = pattern + "/";
            Live().Add(mPath);
        }
    }
    ~TestFolder() {
        if (mPath.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
        Live().Remove(mPath);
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
    // The folders this process made and has not removed yet; what is left goes when the process exits.
    class LiveFolders {
    public:
        ~LiveFolders() {
            std::lock_guard<std::mutex> guard(mLock);
            for (const auto& [path, owner] : mFolders) {
                std::error_code error;
                if (owner == ::getpid()) std::filesystem::remove_all(path, error);
            }
        }
        void Add(const std::string& path) {
            std::lock_guard<std::mutex> guard(mLock);
            mFolders.emplace_back(path, ::getpid());
        }
        void Remove(const std::string& path) {
            std::lock_guard<std::mutex> guard(mLock);
            mFolders.erase(std::remove_if(mFolders.begin(), mFolders.end(),
                                          [&](const auto& folder) { return folder.first == path; }),
                           mFolders.end());
        }

    private:
        std::mutex mLock;
        std::vector<std::pair<std::string, pid_t>> mFolders;
    };
    static LiveFolders& Live() {
        static LiveFolders sLive;
        return sLive;
    }

    std::string mPath;
};
