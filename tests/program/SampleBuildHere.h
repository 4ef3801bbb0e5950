#pragma once

// The project tool's build run inside the test's own process: the same rules its command line runs, without
// starting a sanitized program for each of the several hundred sources the cases build. The test program has
// made what the tool makes at start (thread contexts, heap, address set; the case registers the types).

#include "program/ProcessRun.h"

#include "GameEngine/stream/Blowfish.h"
#include "SampleBuild/SampleBuildRules.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace programtest {

// What the tool's streams took in, kept as text when the holder goes.
class CapturedStream {
public:
    CapturedStream() : mpFile(open_memstream(&mpText, &mSize)) {}
    ~CapturedStream() {
        Close();
        std::free(mpText);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* File() const { return mpFile; }
    std::string Text() {
        Close();
        return mpText ? std::string(mpText, mSize) : std::string();
    }

private:
    void Close() {
        if (mpFile) std::fclose(mpFile);
        mpFile = nullptr;
    }

    char* mpText = nullptr;
    size_t mSize = 0;
    std::FILE* mpFile;
};

// As RunProcess(SAMPLE_BUILD_PATH, arguments, ...) reports it: the exit code and what was printed.
inline ProcessResult RunSampleBuildHere(const std::vector<std::string>& arguments) {
    CapturedStream out;
    CapturedStream err;
    ProcessResult result;
    if (!out.File() || !err.File()) return result;
    // The tool keys the shared cipher at start, as the engine does: scripts are enciphered with it.
    if (!SetDefaultBlowfishKey()) return result;
    result.mExitCode = RunSampleBuild(arguments, out.File(), err.File());
    ReleaseDefaultBlowfish();
    result.mOut = out.Text();
    result.mErr = err.Text();
    return result;
}

} // namespace programtest
