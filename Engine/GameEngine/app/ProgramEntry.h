#pragma once

#include "GameEngine/app/GameEngine.h"

#include <string>

// The program: its options, and the entry that runs the engine.
//
//     GameEngineApp [--headless] [--frames N] [--gfx gl|recording] [--screenshot FILE.png [--screenshot-frame N]]
//                   [--help] [DATA_FOLDER] [-- ENGINE COMMANDS...]
//
// DATA_FOLDER is the game's data folder (the working folder when absent); the words after "--" are the
// engine's command line.
struct ProgramOptions {
    static constexpr uint32_t kDefaultHeadlessFrames = EngineHostOptions::kDefaultHeadlessFrames;
    static constexpr uint32_t kMaxFrames = 1000000000;

    std::string mDataFolder; // as given; empty: the working folder
    std::string mCommandLine;
    bool mbHeadless = false;
    uint32_t mFrames = 0; // 0: not given
    int32_t mGfxBackend = 1; // eGfxBackend: OpenGL unless "--gfx recording"
    std::string mScreenshotPath;
    uint32_t mScreenshotFrame = 0; // 0: the last frame presented
};

enum eProgramParse {
    eProgramParse_Run,
    eProgramParse_Help,
    eProgramParse_Error, // error holds what was wrong
};

eProgramParse ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error);
std::string ProgramUsage(const char* programName);

// The process entry: one instance per program file, the render check, then the engine's outer loop.
// Answers the process exit code (2 for bad options).
int ProgramMain(int argc, char** argv);
