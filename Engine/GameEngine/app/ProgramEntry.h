#pragma once

#include "GameEngine/app/GameEngine.h"

#include <string>

// The program: its options, and the entry that runs the engine.
//
//     GameEngineApp [--headless] [--frames N] [--verbose] [--gfx gl|recording]
//                   [--screenshot FILE.png [--screenshot-frame N]] [--audio-wav FILE.wav] [--dialog-system 1|2]
//                   [--help] [DATA_FOLDER]
//                   [-- ENGINE COMMANDS...]
//
// DATA_FOLDER is the game's data folder (the working folder when absent); the words after "--" are the
// engine's command line. The console's lines go to standard output: those of levels 0 and 1, and with
// --verbose every level.
struct ProgramOptions {
    static constexpr uint32_t kDefaultHeadlessFrames = EngineHostOptions::kDefaultHeadlessFrames;
    static constexpr uint32_t kMaxFrames = 1000000000;

    std::string mDataFolder; // as given; empty: the working folder
    std::string mCommandLine;
    bool mbHeadless = false;
    bool mbVerbose = false;
    uint32_t mFrames = 0; // 0: not given
    float mFrameStep = 0.0f; // seconds of game time per frame; 0: measured
    int32_t mGfxBackend = 1; // eGfxBackend: OpenGL unless "--gfx recording"
    std::string mScreenshotPath;
    uint32_t mScreenshotFrame = 0; // 0: the last frame presented
    std::string mAudioWavPath;
    int32_t mDlgSystemVersion = 0; // 1 or 2 in place of the project's "dialog_system_info.prop"; 0: the project's
    // Frames drawn on "RenderThread" unless "--render-thread off"; without the option, only where the host has
    // more than one processor.
    bool mbRenderThread = true;
    bool mbRenderThreadGiven = false;
};

enum eProgramParse {
    eProgramParse_Run,
    eProgramParse_Help,
    eProgramParse_Error, // error holds what was wrong
};

eProgramParse ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error);
// Whether frames go to "RenderThread": as the options say, else when there is more than one processor.
bool ProgramDrawsOnRenderThread(const ProgramOptions& options, uint32_t processors);
std::string ProgramUsage(const char* programName);

// The name of the instance lock of a program file (its full path) running the game of a data folder (its
// absolute path): the file's name and a CRC-64 of both paths, so that the lock file says whose it is.
std::string ProgramInstanceName(const std::string& executable, const std::string& dataFolder);

// The process entry: one instance per program file and data folder, the render check, then the engine's
// outer loop.
// Answers the process exit code (2 for bad options).
int ProgramMain(int argc, char** argv);
