/*
 * Turns the command line into one run of the engine and returns the exit code. ProgramMain parses
 * the arguments, resolves the data folder, takes a lock named after the program and that folder,
 * copies the settings into the host options and starts GameEngine::RunLoop. The order matters: the
 * lock's name needs the resolved folder, and the engine gets its options and console sink before
 * the loop starts. The parser prints nothing; it returns a result and an error text, which
 * ProgramMain writes out.
 */
#include "GameEngine/app/ProgramEntry.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "Host/gfx/GfxDevice.h"
#include "Host/window/Window.h"
#include "Host/os/OsInstanceLock.h"
#include "Host/os/OsMessageBox.h"
#include "Host/os/OsProcess.h"
#include "Host/os/OsSystemInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Lines of a level above this are routine (the engine's loads, unloads and memory, a script's PrintVerbose):
// shown with --verbose only.
constexpr int32_t kPlainLevel = 1;
// Kept at file level because the console sink is a plain function that receives nothing but the
// line. ProgramMain sets it before installing the sink, so the setting holds from the first line
// on.
bool gbVerbose = false;

// Every completed console line a player is meant to read, as "[channel] text" (or the text alone).
void PrintConsoleLine(const ConsoleLineBuffer::Line& line) {
    // Level 1 is still printed; level 2 and up needs --verbose.
    if (line.mLevel > kPlainLevel && !gbVerbose) return;
    if (line.mChannel)
        std::printf("[%s] %s\n", line.mChannel, line.Text());
    else
        std::printf("%s\n", line.Text());
}

// The part after the last '/': "/opt/game" gives "game". Both "game" and "opt/" give an empty
// text, so callers fall back to the whole path when nothing comes back.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// The absolute form of an existing folder, with a trailing '/'; empty when it is not a folder.
std::string ResolveFolder(const std::string& folder) {
    // No folder on the command line means the working folder.
    const std::string path = folder.empty() ? std::string(".") : folder;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::string();
    // Given a null buffer, realpath allocates the result with malloc, so it is copied and then
    // released with free. Symbolic links and ".." are gone from the result, so different spellings
    // of one folder end up as the same text.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string absolute(resolved);
    std::free(resolved);
    // The root folder already ends in '/' and must not get a second one.
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
    return absolute;
}

// Engine commands split their line at blanks and take a word in quotes as one: a word that would split, or
// that starts with a quote, goes in quotes of a kind it does not hold.
bool AppendCommandWord(std::string& line, const std::string& word) {
    // An empty word is not plain: written bare it would vanish from the line, so it is passed as a
    // pair of quotes. A quote inside a word without blanks, as in a"b, stays as it is.
    const bool plain = !word.empty() && word.find_first_of(" \t\r\n") == std::string::npos && word[0] != '"' &&
                       word[0] != '\'';
    if (plain) {
        line += word;
        return true;
    }
    // Double quotes are tried first: two words becomes "two words", while say "hi" holds that kind
    // and goes into single quotes. A word holding both kinds fits neither, and the line is then
    // left unchanged.
    for (const char quote : {'"', '\''}) {
        if (word.find(quote) != std::string::npos) continue;
        line += quote;
        line += word;
        line += quote;
        return true;
    }
    return false;
}

// "--name value" or "--name=value": true when the argument is the option (value null when it is missing).
bool OptionValue(int argc, const char* const* argv, int& i, const char* name, const char*& value) {
    const char* arg = argv[i] ? argv[i] : "";
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    // "--frames=" gives an empty value, not a null one, so the error text can quote what was
    // written.
    if (arg[length] == '=') {
        value = arg + length + 1;
        return true;
    }
    // The name must end here. For "--screenshot-frame", a test for "--screenshot" finds '-' at
    // this place and says no, so the order in which the two options are tested does not matter.
    if (arg[length] != '\0') return false;
    value = i + 1 < argc ? argv[++i] : nullptr;
    return true;
}

// A whole number from 1 to the frame bound.
bool ParseCount(const char* value, uint32_t& count) {
    if (!value) return false;
    const char* end = value + std::strlen(value);
    uint32_t parsed = 0;
    const std::from_chars_result r = std::from_chars(value, end, parsed);
    // The whole text has to be used up: "12x" stops before the end, "-5" is no unsigned number,
    // and one too large for 32 bits reports an error. Zero is refused because the options use 0
    // for "not given". The caller's count changes only on success.
    if (r.ec != std::errc() || r.ptr != end || parsed == 0 || parsed > ProgramOptions::kMaxFrames) return false;
    count = parsed;
    return true;
}

// Seconds in (0, 1], written as a number ("0.05") or a fraction of two numbers ("1/30"), read in the "C"
// form whatever the locale.
bool ParseStep(const char* value, float& step) {
    if (!value || !*value) return false;
    const char* end = value + std::strlen(value);
    // Without a slash this is the end of the text, so the numerator takes everything and the
    // denominator stays 1.
    const char* slash = std::find(value, end, '/');
    double numerator = 0.0, denominator = 1.0;
    std::from_chars_result r = std::from_chars(value, slash, numerator);
    if (r.ec != std::errc() || r.ptr != slash) return false;
    if (slash != end) {
        // "1/" leaves an empty range here, which from_chars reports as an error.
        r = std::from_chars(slash + 1, end, denominator);
        if (r.ec != std::errc() || r.ptr != end) return false;
    }
    // from_chars also reads "inf" and "nan", so both numbers are tested before the division; a
    // denominator above 0 rules out dividing by zero.
    if (!std::isfinite(numerator) || !std::isfinite(denominator) || denominator <= 0.0) return false;
    const double seconds = numerator / denominator;
    // "1/30" gives about 0.0333 and passes, "2/2" gives exactly 1 and passes, "3/2" and "0/5" are
    // refused.
    if (!(seconds > 0.0 && seconds <= 1.0)) return false;
    step = float(seconds);
    return true;
}

} // namespace

// Reads the arguments from left to right and stops at the first error or at --help, so a mistake
// after --help goes unreported. The options start from their defaults on each call, and an option
// given twice keeps its last value. Error is written only when eProgramParse_Error is returned.
eProgramParse ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error) {
    options = ProgramOptions{};
    bool folderGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        // Everything after "--" belongs to the engine, even words that look like options here. The
        // words are joined again with one blank between them, quoted where needed so that the
        // engine splits them at the same places.
        if (std::strcmp(arg, "--") == 0) {
            for (int j = i + 1; j < argc; ++j) {
                if (!options.mCommandLine.empty()) options.mCommandLine += ' ';
                if (!AppendCommandWord(options.mCommandLine, argv[j] ? argv[j] : "")) {
                    // argv[j] cannot be null here: a null entry is passed on as the empty word,
                    // which always fits in quotes.
                    error = std::string("the engine command word \"") + argv[j] +
                            "\" holds blanks and both kinds of quote, so it cannot be passed as one word";
                    return eProgramParse_Error;
                }
            }
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return eProgramParse_Help;
        if (std::strcmp(arg, "--headless") == 0) {
            options.mbHeadless = true;
            continue;
        }
        if (std::strcmp(arg, "--verbose") == 0) {
            options.mbVerbose = true;
            continue;
        }
        // The null start value is replaced by OptionValue on a match; if it is still null then,
        // the option was the last argument, and the error text leaves out the "not" part.
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--frames", value)) {
            if (!ParseCount(value, options.mFrames)) {
                error = std::string("--frames needs a whole number from 1 to ") +
                        std::to_string(ProgramOptions::kMaxFrames) + (value ? std::string(", not \"") + value + "\"" : "");
                return eProgramParse_Error;
            }
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--frame-step", value)) {
            if (!ParseStep(value, options.mFrameStep)) {
                error = std::string("--frame-step needs seconds above 0 and at most 1, as a number or a fraction "
                                    "such as 1/30") +
                        (value ? std::string(", not \"") + value + "\"" : "");
                return eProgramParse_Error;
            }
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--screenshot-frame", value)) {
            if (!ParseCount(value, options.mScreenshotFrame)) {
                error = std::string("--screenshot-frame needs a whole number from 1 to ") +
                        std::to_string(ProgramOptions::kMaxFrames) + (value ? std::string(", not \"") + value + "\"" : "");
                return eProgramParse_Error;
            }
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--screenshot", value)) {
            if (!value || !*value) {
                error = "--screenshot needs the name of a PNG file";
                return eProgramParse_Error;
            }
            options.mScreenshotPath = value;
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--audio-wav", value)) {
            if (!value || !*value) {
                error = "--audio-wav needs the name of a WAV file";
                return eProgramParse_Error;
            }
            options.mAudioWavPath = value;
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--dialog-system", value)) {
            if (value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "2") == 0)) {
                // The value is known to be "1" or "2" here, so subtracting '0' gives 1 or 2; 0
                // remains free to mean that the option was not given.
                options.mDlgSystemVersion = value[0] - '0';
            } else {
                error = std::string("--dialog-system needs 1 (the older dialogs) or 2 (dialog trees)") +
                        (value ? std::string(", not \"") + value + "\"" : "");
                return eProgramParse_Error;
            }
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--render-thread", value)) {
            if (value && (std::strcmp(value, "on") == 0 || std::strcmp(value, "off") == 0)) {
                // After the two comparisons the second letter is enough: 'n' in "on", 'f' in
                // "off".
                options.mbRenderThread = value[1] == 'n';
                // Recorded apart from the value, so that an explicit "off" differs from no option
                // at all, where the number of processors decides.
                options.mbRenderThreadGiven = true;
            } else {
                error = std::string("--render-thread needs \"on\" or \"off\"") +
                        (value ? std::string(", not \"") + value + "\"" : "");
                return eProgramParse_Error;
            }
            continue;
        }
        if (const char* value = nullptr; OptionValue(argc, argv, i, "--gfx", value)) {
            if (value && std::strcmp(value, "gl") == 0) {
                options.mGfxBackend = eGfxBackend_OpenGL;
            } else if (value && std::strcmp(value, "recording") == 0) {
                options.mGfxBackend = eGfxBackend_Recording;
            } else {
                error = std::string("--gfx needs \"gl\" or \"recording\"") + (value ? std::string(", not \"") + value + "\"" : "");
                return eProgramParse_Error;
            }
            continue;
        }
        // A lone "-" is not an option and is taken as the name of a folder.
        if (arg[0] == '-' && arg[1] != '\0') {
            error = std::string("unknown option \"") + arg + "\"";
            return eProgramParse_Error;
        }
        // A flag, because the folder's text cannot tell: an empty argument also counts as a folder
        // and leaves mDataFolder empty.
        if (folderGiven) {
            error = std::string("more than one data folder (\"") + options.mDataFolder + "\", \"" + arg + "\")";
            return eProgramParse_Error;
        }
        options.mDataFolder = arg;
        folderGiven = true;
    }
    // Tested after the loop, so the two options may come in either order.
    if (options.mScreenshotFrame != 0 && options.mScreenshotPath.empty()) {
        error = "--screenshot-frame needs --screenshot";
        return eProgramParse_Error;
    }
    // A run asked for a picture does not end before the frame of the picture.
    if (options.mScreenshotFrame != 0 && options.mFrames != 0 && options.mScreenshotFrame > options.mFrames) {
        // With --frames 10, picture frame 10 is accepted and 11 is refused. Without --frames there
        // is no bound here, and ProgramMain makes a headless run long enough instead.
        error = "--screenshot-frame " + std::to_string(options.mScreenshotFrame) + " is past the run's last frame (--frames " +
                std::to_string(options.mFrames) + ")";
        return eProgramParse_Error;
    }
    return eProgramParse_Run;
}

// Builds the lock's name as the program's file name, a '-' and 16 hex digits of a checksum. The
// checksum covers the full path and the folder, so two builds with the same file name, or one
// build on two folders, get different names.
std::string ProgramInstanceName(const std::string& executable, const std::string& dataFolder) {
    std::string name = FileNameOf(executable);
    if (name.empty()) name = executable.empty() ? std::string("GameEngineApp") : executable;
    // The line break keeps the two parts apart: "/a" with "b/" would otherwise join to the same
    // text as "/ab" with "/".
    const std::string both = executable + '\n' + dataFolder;
    // Sixteen digits, padded with zeros, and the closing null.
    char crc[17];
    std::snprintf(crc, sizeof crc, "%016llx", static_cast<unsigned long long>(CRC64(0, both.data(), both.size())));
    return name + "-" + crc;
}

bool ProgramDrawsOnRenderThread(const ProgramOptions& options, uint32_t processors) {
    // One processor gains nothing from a second thread that only waits its turn.
    return options.mbRenderThreadGiven ? options.mbRenderThread : processors > 1;
}

std::string ProgramUsage(const char* programName) {
    std::string name = programName && *programName ? FileNameOf(programName) : std::string();
    if (name.empty()) name = programName && *programName ? programName : "GameEngineApp";
    return "Usage: " + name +
           " [options] [DATA_FOLDER] [-- ENGINE COMMANDS...]\n"
           "Runs the game whose data is in DATA_FOLDER (default: the working folder).\n"
           "\n"
           "Options:\n"
           "  --headless     run without a window, also when a display is present\n"
           "  --verbose      also print the routine lines: what the engine loads and unloads, memory, and what\n"
           "                 the game's scripts check of it\n"
           "  --frames N     quit after N frames (without a screen the default is " +
           std::to_string(ProgramOptions::kDefaultHeadlessFrames) +
           "; with one, the game runs until the player quits)\n"
           "  --frame-step S every frame holds S seconds of game time (a number or a fraction such as 1/30),\n"
           "                 however long it took\n"
           "  --gfx gl|recording\n"
           "                 draw with OpenGL (the default; without a screen on the software rasteriser), or only\n"
           "                 record the frames\n"
           "  --render-thread on|off\n"
           "                 draw the frames on their own thread (the default with more than one\n"
           "                 processor), or on the game's thread as each is finished\n"
           "  --screenshot FILE.png\n"
           "                 write the last frame presented to FILE.png; a picture that is not written\n"
           "                 fails the run (exit code 1)\n"
           "  --screenshot-frame N\n"
           "                 write the run's frame N instead (from 1, as --frames counts them)\n"
           "  --audio-wav FILE.wav\n"
           "                 also write the sound of a run without a sound device to FILE.wav\n"
           "  --dialog-system 1|2\n"
           "                 run the older dialogs (1) or dialog trees (2), whatever the game's\n"
           "                 dialog_system_info.prop says\n"
           "  --help         show this text\n"
           "\n"
           "The words after \"--\" are run as engine commands instead of showing the game.\n";
}

// Returns 0 after --help, 2 for a command line or folder it cannot use, and otherwise what RunLoop
// returns, unless another run holds the lock.
int ProgramMain(int argc, char** argv) {
    ProgramOptions options;
    std::string error;
    const char* programName = argc > 0 && argv[0] ? argv[0] : "GameEngineApp";
    const std::string shownName = FileNameOf(programName).empty() ? std::string(programName) : FileNameOf(programName);
    switch (ParseProgramOptions(argc, argv, options, error)) {
    case eProgramParse_Help:
        // Help that was asked for goes to stdout; after an error the same text goes to stderr with
        // the reason above it.
        std::fputs(ProgramUsage(programName).c_str(), stdout);
        return 0;
    case eProgramParse_Error:
        std::fprintf(stderr, "%s: %s\n\n%s", shownName.c_str(), error.c_str(), ProgramUsage(programName).c_str());
        return 2;
    case eProgramParse_Run:
        break;
    }

    EngineHostOptions host;
    // Resolved before the lock is taken, because the path is part of the lock's name: "game" and
    // "./game/" must lead to the same lock.
    const std::string folder = ResolveFolder(options.mDataFolder);
    if (folder.empty()) {
        std::fprintf(stderr, "%s: \"%s\" is not a folder of game data\n", programName,
                     options.mDataFolder.empty() ? "." : options.mDataFolder.c_str());
        return 2;
    }
    host.mDataFolder = folder;
    host.mbRequireStartScript = true;
    // A window when a display is named (DISPLAY or WAYLAND_DISPLAY); without one the run is headless, and a
    // headless run always ends.
    host.mbHeadless = options.mbHeadless || !Window::IsDisplayPresent();
    // Without --frames a run without a screen lasts until the frame of its picture, at least.
    host.mFrameLimit = options.mFrames != 0 ? options.mFrames
                       : host.mbHeadless ? std::max(ProgramOptions::kDefaultHeadlessFrames, options.mScreenshotFrame)
                                         : 0;

    // One instance per program and game: a second one says why and leaves at once. Another build, or the same
    // program on another game's folder, runs beside it.
    const std::string executable = OsExecutablePath();
    const std::string instanceName = ProgramInstanceName(executable, folder);
    // A local of ProgramMain, so it lives on until RunLoop has returned.
    OsInstanceLock instance;
    // Only this result stops the program; with any other the run goes on.
    if (instance.Acquire(instanceName) == OsInstanceLock::eHeldElsewhere) {
        std::fprintf(stderr,
                     "%s: the game in \"%s\" is already running from this program (it holds the lock %s); "
                     "this one stops\n",
                     shownName.c_str(), folder.c_str(), OsInstanceLock::PathFor(instanceName).c_str());
        // Stopping is no failure, but a picture asked for and not written is.
        if (options.mScreenshotPath.empty()) return 0;
        std::fprintf(stderr, "%s: the picture \"%s\" is not written: another run holds the lock %s\n",
                     shownName.c_str(), options.mScreenshotPath.c_str(), OsInstanceLock::PathFor(instanceName).c_str());
        return 1;
    }

    // The recording backend always exists, so the program never lacks graphics; OpenGL falls back to it at
    // start-up with a console line.
    host.mGfxBackend = options.mGfxBackend;
    host.mbRenderThread = ProgramDrawsOnRenderThread(options, OsProcessorCount());
    host.mFrameStep = options.mFrameStep;
    host.mScreenshotPath = options.mScreenshotPath;
    host.mScreenshotFrame = options.mScreenshotFrame;
    host.mbSound = true;
    host.mAudioWavPath = options.mAudioWavPath;
    // Zero means no --dialog-system, and then no override is set.
    if (options.mDlgSystemVersion != 0) SetDlgSystemVersionOverride(options.mDlgSystemVersion);

    // Has to come before the first output on stdout, as the C library requires. Line buffering
    // sends each finished line out at once, also when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    GameEngine::SetExecutablePath(executable);
    GameEngine::SetHostOptions(host);
    gbVerbose = options.mbVerbose;
    GameEngine::SetConsoleLineSink(&PrintConsoleLine);
    // An empty text here means that no engine commands were given. The text belongs to options,
    // which outlives the call.
    const int32_t exitCode = GameEngine::RunLoop(options.mCommandLine.c_str());
    std::fflush(stdout);
    return exitCode;
}
