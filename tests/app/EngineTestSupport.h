#pragma once

// What the tests of the engine shell share: a frame clock stepped by hand, and the console lines and
// message boxes of a run.

#include "GameEngine/app/GameEngine.h"
#include "Host/os/OsMessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace enginetest {

// Every reading of the engine's frame clock is this many milliseconds after the one before.
inline uint32_t gStepMs = 16;
inline uint32_t gNowMs = 0;
// A reading that jumps: the frame that reads it sees a stall of this many milliseconds (once).
inline uint32_t gStallMs = 0;
inline uint32_t SteppedMilliseconds() {
    gNowMs += gStepMs + gStallMs;
    gStallMs = 0;
    return gNowMs;
}

inline std::vector<std::string> gLines;
inline void CaptureLine(const ConsoleLineBuffer::Line& line) {
    gLines.push_back(std::string(line.mChannel ? line.mChannel : "-") + "|" + line.Text());
}

struct Box {
    std::string mTitle;
    std::string mText;
    eOsMessageBoxIcon mIcon;
};
inline std::vector<Box> gBoxes;
inline void CaptureBox(const char* title, const char* text, eOsMessageBoxIcon icon) {
    gBoxes.push_back({title, text, icon});
}

// A headless engine with the stepped clock, its console lines and boxes captured; everything is put back at
// the end.
class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLines.clear();
        gBoxes.clear();
        gStepMs = 16;
        gStallMs = 0;
        GameEngine::GetFrameClock().SetTimeSource(&SteppedMilliseconds);
        GameEngine::SetConsoleLineSink(&CaptureLine);
        OsSetMessageBoxSink(&CaptureBox);
    }
    void TearDown() override {
        GameEngine::GetFrameClock().SetTimeSource(nullptr);
        GameEngine::SetConsoleLineSink(nullptr);
        OsSetMessageBoxSink(nullptr);
        GameEngine::SetRenderSkipCount(0);
    }

    static int32_t RunEngine(uint32_t frames, const char* commandLine = nullptr) {
        EngineHostOptions options;
        options.mDataFolder = "./";
        options.mbHeadless = true;
        options.mFrameLimit = frames;
        GameEngine::SetHostOptions(options);
        return GameEngine::RunLoop(commandLine);
    }

    static int CountLines(const std::string& text) {
        int count = 0;
        for (const std::string& line : gLines)
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }
};

} // namespace enginetest
