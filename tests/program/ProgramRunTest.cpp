// The whole road: the engine program built by this build, run as its own process on the sample game built by
// the project tool.

#include "program/ProcessRun.h"
#include "program/SharedRun.h"

#include <cstdio>

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/ProgramEntry.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "Host/gfx/GfxPng.h"
#include "Host/os/OsInstanceLock.h"
#include "resource/TestFolder.h"
#include "support/BulkResourceService.h"
#include "support/CloudSyncService.h"
#include "support/SyncFsService.h"
#include "support/HttpsTestServer.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <openssl/hmac.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

using programtest::ProcessResult;
using programtest::RunProcess;

namespace {

std::string SampleFolder() {
    char* resolved = ::realpath(SAMPLE_DATA_DIR, nullptr);
    std::string path = resolved ? resolved : SAMPLE_DATA_DIR;
    std::free(resolved);
    return path + "/";
}

// Each run gets a runtime folder of its own, so that no other run of the program (another test, another
// build on this machine) holds its instance lock, and a home of its own for the user's files and settings.
// No display is named: these runs are headless on a desktop too.
class ProgramRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mFolder.Ok()); }

    std::map<std::string, std::string> Environment(const std::map<std::string, std::string>& changes = {}) const {
        const std::string home = mFolder.Join("home");
        std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", mFolder.Path()},
                                                       {"HOME", home},
                                                       {"XDG_CONFIG_HOME", home + "/.config"},
                                                       {"XDG_DATA_HOME", home + "/.local/share"},
                                                       {"XDG_CACHE_HOME", home + "/.cache"},
                                                       {"LC_ALL", "de_DE.UTF-8"},
                                                       {"DISPLAY", ""},
                                                       {"WAYLAND_DISPLAY", ""}};
        for (const auto& [name, value] : changes) environment[name] = value;
        return environment;
    }

    ProcessResult Run(const std::vector<std::string>& arguments, const std::string& workingFolder = std::string()) {
        return RunProcess(ENGINE_PROGRAM_PATH, arguments, mFolder.Path(), Environment(), workingFolder);
    }
    // For cases that read only the console and the exit code: one run of these arguments serves every case
    // of the test run that asks for it (SharedRun.h).
    // A shared run is a first start in a home of its own: what a case of this fixture ran before it (a save,
    // the preferences it wrote) must not decide what every other case sharing the run reads.
    ProcessResult RunShared(const std::vector<std::string>& arguments) {
        return programtest::SharedRun(arguments, [&] { return RunWith(arguments, FreshHome()); });
    }
    std::map<std::string, std::string> FreshHome() {
        const std::string home = mFolder.Join("home-" + std::to_string(++mFreshHomes));
        return {{"HOME", home},
                {"XDG_CONFIG_HOME", home + "/.config"},
                {"XDG_DATA_HOME", home + "/.local/share"},
                {"XDG_CACHE_HOME", home + "/.cache"}};
    }
    // A run whose arguments also name a file it writes (`option` before the data folder): one run serves every
    // case of the test run that asks for it (SharedRun.h), and the file, named by `suffix`, lies beside the
    // kept run.
    ProcessResult RunSharedWithFile(const std::vector<std::string>& arguments, const char* option, const char* suffix,
                                    std::string& file) {
        file = programtest::SharedRunPath(arguments) + suffix;
        std::vector<std::string> withFile = arguments;
        withFile.insert(withFile.end() - 1, {option, file});
        return programtest::SharedRun(withFile, [&] {
            // A file of an earlier test run must not stand in for one this run failed to write.
            std::error_code error;
            std::filesystem::remove(file, error);
            return RunWith(withFile, FreshHome());
        });
    }
    // The hill on OpenGL, stepped, for `frames` frames, with frame `frame` written as a picture.
    ProcessResult RunSharedHillPicture(int frames, int frame, std::string& picture) {
        return RunSharedWithFile({"--headless", "--verbose", "--frame-step", "1/30", "--frames", std::to_string(frames), "--gfx", "gl",
                                  "--screenshot-frame", std::to_string(frame), SAMPLE_DATA_DIR},
                                 "--screenshot", ".png", picture);
    }
    // The sample's whole night watch, stepped, 400 frames, with its mix written to `wav`.
    ProcessResult RunSharedNightWatch(std::string& wav) {
        return RunSharedWithFile({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "400", SAMPLE_DATA_DIR},
                                 "--audio-wav", ".wav", wav);
    }
    void CaptureHillFrames30And50(const char* line, GfxImage (&frames)[2]);

    // A run with changes to its environment. A run that never ends is not waited out with a clock of our own
    // (a loaded machine would trip one): ctest's time limit for the test ends the test and its children.
    ProcessResult RunWith(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& changes) {
        return RunProcess(ENGINE_PROGRAM_PATH, arguments, mFolder.Path(), Environment(changes));
    }

    TestFolder mFolder;
    int mFreshHomes = 0;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Frames 15 and 30 of the hill, as the cases that compare them read them: frame 15 from the run of 32 frames that
// also shows the hill drawn, frame 30 from the run of 52 frames that also gives frame 50, so that these runs
// serve them all.
const struct {
    int frames;
    int frame;
} kHillPictureRuns[2] = {{32, 15}, {52, 30}};

// No resource named by its number in a console: "#" and the digits of a 64-bit CRC.
void ExpectNoNameAsANumber(const std::string& console) {
    for (size_t at = console.find('#'); at != std::string::npos; at = console.find('#', at + 1)) {
        size_t digits = 0;
        while (at + 1 + digits < console.size() && std::isdigit(static_cast<unsigned char>(console[at + 1 + digits])))
            ++digits;
        EXPECT_LT(digits, 6u) << console.substr(at, 40);
    }
}

} // namespace

TEST_F(ProgramRunTest, RunsTheSampleHeadlessAndPrintsTheEngineConsole) {
    // Each frame holds a thirtieth of a second of game time, however fast this machine draws it: the hill's
    // animations take the same frames on every run.
    const ProcessResult result = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", "--verbose", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string version = GameEngine::GetVersionString().c_str();
    EXPECT_TRUE(Contains(result.mOut, "[GameEngine] Engine " + version + " started (headless); game data in \"" +
                                          SampleFolder() + "\"\n"))
        << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "[GameEngine] Engine shutting down after 90 frames (game time 3.00 s)"))
        << result.mOut;
    EXPECT_EQ(result.mErr, "");

    // The sample's scripts, built from their source into enciphered compiled chunks, run in order: the project
    // script at start-up, the boot script at the first frame, each line printed through the console.
    const std::string lines[] = {
        "Project: Lantern Hill\n",
        "Resources: mounted sets Project, Project Game Data, Patch, Patch Game Data\n",
        "Resources: the notice says the lamps are lit at dusk\n",
        "Project: the dialog-tree system is on\n",
        "Boot: the sample game's scripts are running\n",
        "Boot: Lua 5.2, restored from a saved game: false\n",
        "Boot: engine, scripts, console are up\n",
        "Input: the input map is active\n",
        "Input: the gamepad map is active\n",
        "mesh hill.d3dmesh: 81 vertices\n",
        "Texture: hill_grass.d3dtx has mip levels: true\n",
        // The walk boxes of the room's floor, snapped onto, tested and switched.
        "Floor: (3.8, 0, 3) in the pillar snaps to (2.75, 0.00, 3.00)\n",
        "Floor: (9, 0, 3) past the wall snaps to (7.75, 0.00, 3.00)\n",
        "Floor: standing in the pillar: false, in the corner: true\n",
        "Floor: the corner's triangle switched off, standing there: false\n",
        "Floor: switched on again, standing there: true\n",
        // The lamplighter: property sets, containers, maths, and threads that sleep and wake across frames.
        "Props: the hill lantern burns 2 wicks\n",
        "Types: the lantern blends 3 and masks 2\n",
        "Containers: the round has 3 stops: gate, well, hilltop\n",
        "Maths: the hook is 2.8 from the door, the lamplighter turns 90 degrees\n",
        "Thread: the lamplighter waits for dusk\n",
        "Shell: on the PC: true, started with engine commands: false\n",
        "Shell: the settings remember this launch: true\n",
        "Shell: the tour is here: true, its notes would be tour.txt\n",
        "Shell: 42 is the answer\n",
        // The watchman's rule set decides from the game-logic set.
        "Rules: after 3 rounds the watchman lit 2 lanterns, rang the bell 1 time(s) and waits for oil\n",
        "Scene: the hill opens at the next frame\n",
        // The hill's lines by id, in English and then in German (a resource set "german" exists), with the
        // remarks in brackets stripped; the silent line lasts the estimate while acting commands are not read.
        "Language: the game speaks english\n",
        "Language: BEARER says \"Good evening traveller, mind the steps.\"\n",
        "Language: the signpost reads \"Lantern Hill, one mile uphill\"\n",
        "Language: the game speaks german\n",
        "Language: TR\xc3\x84GER says \"Guten Abend Reisender, Achtung Stufen.\"\n",
        "Language: the signpost reads \"Laternenh\xc3\xbcgel, eine Meile bergauf\"\n",
        "Language: the bearer's pause lasts 2.5 seconds\n",
        "Language: the older database in use is none\n",
        "Language: WATCHMAN calls \"The lanterns are lit, all is well.\"\n",
        // The watchman's dialog tree loads, and the actor map names the agents who speak it.
        "Dialog: watchman.dlog is loaded\n",
        "Dialog: watchman.dlog is spoken by Lantern Bearer, Watchman\n",
        // Read without running it: its first nodes, the greeting with its inherited mood, the choices shown now
        // (one is hidden until the game logic holds the gate key).
        "Dialog: Evening begins with a Start node, then a Text node\n",
        "Dialog: the watchman says: Evening, lamplighter. (mood: tired)\n",
        "Dialog: Ask offers 3 choices, 2 of them now\n",
        // The older dialogs' resource is read without a run; its greeting runs only where dialog trees are off.
        "Dialog: lantern.dlg holds greeting, Guard, Crow, Welcome\n",
        "Dialog: the greeting stays off while the dialog-tree system is on\n",
        // The boot script saves into a slot of the user's folder, changes the game and asks to load the slot.
        "Save: 2 lanterns lit; saved as slot1.bundle\n",
        "Save: now 5 lanterns are lit; the slot is loaded at the next frame\n",
        // The key callback of the lamplighter's change runs when the frame hands out property changes.
        "Props: the lantern now burns 3 wicks\n",
        // The help the boot script queues, dispatched through the sample's input map at the next input step.
        "Input: arrow keys walk, Space raises the lantern, Escape or Q leaves, H shows this again\n",
        "Input: on a gamepad the D-pad walks, A raises the lantern, Back leaves, Y shows this again\n",
        // The scene step of the second frame opens the hill from its file, with the lantern hanging from its
        // bearer; the open's callback makes, moves, turns and attaches a crow, and sets the hill's animations
        // going.
        "Scene: on the hill stand Crow Camera, Fireflies, Firefly Bounds, Firefly Lure, Hill, Hill Ambient, Hill Camera, Hill Lamp, Hill Music, Hill Probe, Hill Viewport, Hill Wind, Lantern, Lantern Bearer, Lantern Flame, Left Foot, Moon, Moonlight, Notice Board, Right Foot, Signpost, Signpost Label, Signpost Notice, Sparks, Subtitle Display, audio_buses, hill.scene\n",
        "Scene: the Lantern hangs from the Lantern Bearer\n",
        "Scene: a crow lands by the Signpost\n",
        "Scene: the crow flies up and turns to face (1, 0, 0)\n",
        "Scene: the crow perches on the Signpost; its ancestor is the Signpost\n",
        // The hill's camera agent, pushed by its record, is the scene's camera; stepping it back moves the
        // Signpost towards the middle of the screen.
        "Camera: the hill is seen through the Hill Camera; the Signpost stands at (0.16, 0.80)\n",
        "Camera: stepped back, the Signpost stands at (0.33, 0.65)\n",
        // The lamp's kind and groups from its keys; the lantern and the signpost, both in reach of the lamp,
        // each select it as a per-pixel light and the moonlight as a directional entry (the moon itself, their
        // shadow light, is no light to select).
        "light Hill Lamp: Point Light in Lantern, default\n",
        "light: the Lantern is lit by Hill Lamp, Moonlight\n",
        "light: the Signpost is lit by Hill Lamp, Moonlight\n",
        // Picking on the hill: a cart between the camera and a crate.
        "Selection: at the Crate's place on the screen the player points at the Cart\n",
        "Selection: the Crate is hidden behind the Cart: true, the Cart is hidden: false\n",
        "Selection: with the Cart hidden, the player points at the Crate\n",
        "Floor: the Crate closes the floor under it: standing there: false, beside it: true\n",
        "Floor: the Crate's floor opened again, standing there: true\n",
        // The bearer and the Signpost carry path settings from the module file the build's defaults pass wrote:
        // the bearer turns about its vertical axis towards the sign and finds the spot one radius each in
        // front of it.
        "Path: the Lantern Bearer turns towards the Signpost, facing (0.8, 0, -0.6)\n",
        "Path: to read the sign the bearer stands at (3.00, 0.00, -1.00)\n",
        "Scene: hill.scene is open with 31 agents\n",
        // The settings script, once the hill has opened: the scene agent's keys keep what was set (the scene
        // itself clamps what it cannot use), then an agent's own key, turn and visibility.
        "Settings: hill.scene Scene Time Scale = 0.5\n",
        "Settings: hill.scene FX Tonemap Intensity = -2\n",
        "Settings: hill.scene Scene Audio: Music = -1\n",
        "Settings: open scenes by priority: hill\n",
        "Settings: Lantern Bearer Walk Speed = 2.5\n",
        "Settings: Lantern Bearer turns to 90 degrees\n",
        "Settings: Lantern Bearer hidden: true\n",
        // "Hill Wind" plays the hill's ambience.
        "Ambience: the wind blows over the hill, and now and then a bird sings\n",
        // The load, after the second frame's scene step, replaces the game: the boot script runs again with the
        // saved runtime sets, and the story goes on as from the start.
        "Boot: Lua 5.2, restored from a saved game: true\n",
        "Save: restored from the slot, 2 lanterns are lit\n",
        "Thread: dusk falls after 2 frames; the lamplighter was a Sleeping Thread\n",
        "Thread: the lamplighter lights the lantern (Executing Thread)\n",
        // On the restored hill a crow glides from the Signpost to the bearer's feet while a script thread
        // waits; the Lantern's flame flickers until the thread holds it at its brightest second, and finds
        // the flicker again by its name. Then the bearer goes down to the cellar.
        "Anim: the crow lands by the Lantern Bearer at (0.00, 0.00, 1.00)\n",
        // Meanwhile the bearer walks over the hill's walk boxes to the spot where he reads the sign, his walk
        // cycle timed by its root motion.
        "Walk: the Lantern Bearer reached the Signpost at (3.00, 0.00, -1.00)\n",
        "Walk: the walk cycle moves 1.50 units a second\n",
        "Walk: the bearer is no longer walking\n",
        // The hill's camera is a navigation camera looking at the bearer: settling turns it to him at once.
        "Walk: the Hill Camera turns to the bearer, facing (0.26, 0.00, 0.97), settled: true\n",
        "Anim: the flame stands 0.75 high\n",
        "Anim: the flicker found by its name is paused at 1 s of 2\n",
        // His feet, lifted by his strides, came down three times on the way (grass, then gravel).
        "Footsteps: the Lantern Bearer set his feet down 3 times\n",
        // The cellar asks for the hill's theme, which drifts across the change.
        "Music: the hill theme drifts into the cellar\n",
        "Scene: the bearer goes down to the cellar\n",
        // The next scene step closes the hill (its agents go) and opens the cellar.
        "Scene: in the cellar stand Barrel, Candle, Candle Flame, Candle Light, Cellar Bearer, Cellar Camera, Cellar Door, "
        "Cellar Gloom, Cellar Walls, cellar.scene\n",
        "Scene: the hill is closed, the crow is gone\n",
        "Scene: the Candle stands on the barrel\n",
        // The barrel flies; when it comes to rest depends on the frames' real times, so its done-moving line is
        // not waited for here.
        "Physics: the Barrel is thrown up and bounces\n",
        "Scene: cellar.scene is open with 10 agents\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // The restored game runs the watchman's talk: its Script nodes speak (the second blocks for two frames), the
    // talk waits at the Gate until a thread opens it, offers two of its three choices and, no key pressed, takes
    // the first: its chain, a Conditional on the game logic and the post-choice chain speak, and the retire
    // script speaks before the waiting thread.
    const std::string talkLines[] = {
        "Boot: Lua 5.2, restored from a saved game: true\n",
        "Watchman: Evening, lamplighter. The gate is shut.\n",
        "Watchman: let me find the key.\n",
        "Dialog: the talk waits at Gate\n",
        "Dialog: choice 1: Any oil left?\n",
        "Dialog: choice 2: Good night\n",
        "Dialog: Any oil left? leads to unheard lines: true\n",
        "Dialog: the lamplighter chooses Any oil left?\n",
        "Watchman: two flasks, by the door.\n",
        "Watchman: the oil will last the night.\n",
        "Dialog: the lamplighter nods\n",
        "Dialog: the watchman goes back to his post\n",
        "Dialog: the talk has ended\n",
    };
    at = 0;
    for (const std::string& line : talkLines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_EQ(result.mOut.find("Watchman: let me find the key.\n"), result.mOut.rfind("Watchman: let me find the key.\n"))
        << "the talk runs once";
    EXPECT_EQ(result.mOut.find("Ring the bell"), std::string::npos) << "the bell's choice is hidden";
    // The acting script: the agent map both ways, the bearer's models, and a mood's idle set by class and group.
    const std::string actingLines[] = {
        "Acting: Lantern Bearer is played by Lamplighter\n",
        "Acting: Lamplighter plays Lantern Bearer\n",
        "Acting: models bearer_body, bearer_head\n",
        "Acting: the calm shaky idle is set: true\n",
        "Acting: the angry idle is set: false\n",
    };
    at = 0;
    for (const std::string& line : actingLines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // The signpost's texts on the restored hill: the label's two lines on one page of the baked DejaVu Sans, and
    // the notice's "Welcome" text of lantern.dlg found in the older language database.
    const std::string signpostLines[] = {
        "Boot: Lua 5.2, restored from a saved game: true\n",
        "Signpost label lines: 2\n",
        "Signpost label line 1: Cellar\n",
        "Signpost label line 2: Down the path\n",
        "Signpost label pages: 1\n",
        "Signpost says: Welcome to Lantern Hill.\n",
        // Hidden once read, while the hill is still open.
        "Signpost label hidden, 20 frames after it was read\n",
        "Scene: the bearer goes down to the cellar\n",
    };
    at = 0;
    for (const std::string& line : signpostLines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // The subtitle hooks are set at boot; the older dialogs that would call them stay off in this project.
    EXPECT_TRUE(Contains(result.mOut, "Subtitle callbacks set\n")) << result.mOut;
    EXPECT_LT(result.mOut.find("Project: "), result.mOut.find("started (headless)")) << "the project script runs "
                                                                                       "during start-up";
    EXPECT_LT(result.mOut.find("Project: the dialog-tree system is on"), result.mOut.find("started (headless)"))
        << "the project asks for the dialog system before start-up registers its kinds";
    EXPECT_FALSE(Contains(result.mOut, "did not run")) << result.mOut;
    // The bearer stands on his skeleton's 12 bones; his right hand hangs by his side in the idle pose and is
    // level with his shoulder when the raised arm of the wave is laid over it at half strength.
    const std::string skeletonLines[] = {
        "Skeleton: the Lantern Bearer stands on 12 bones\n",
        "Skeleton: idle, the right hand is at (-0.20, 1.02, 0.00)\n",
        "Skeleton: waving at half strength, the right hand is at (-0.75, 1.57, 0.00)\n",
    };
    at = 0;
    for (const std::string& line : skeletonLines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // The chores: the lantern walk read from its file, then played from a thread that waits for its end: a new
    // Raven perches on the Signpost while it plays, its nested bow ends with it and the Raven is let go.
    const std::string choreLines[] = {
        "Chore: lantern_walk.chore, 2 agents, length 2.00, 2 blocking keys\n",
        "Chore: the Raven perches on the Signpost\n",
        "Chore: bowed\n",
        "Chore: the Raven flew off\n",
    };
    at = 0;
    for (const std::string& line : choreLines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // The bearer's style idles: his calm mood at the base priority, then its shaky group one above it.
    const std::string styleLines[] = {
        "Acting: the Lantern Bearer idles Calm at -600\n",
        "Acting: Calm(Shaky) fades in at -599\n",
    };
    at = 0;
    for (const std::string& line : styleLines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // A chore's look-at turns the bearer's head towards the Signpost as far as its limit allows; the angle
    // itself depends on where his walk has taken him.
    EXPECT_TRUE(Contains(result.mOut, "Look: the Lantern Bearer's head turns ")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Look: the head follows the Signpost within its limit: true\n")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Reach: the bearer's hand holds the Lantern: true\n")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Eyes: the camera lies ")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Eyes: the Lantern Bearer's eyes follow the Hill Camera: true\n")) << result.mOut;
    EXPECT_LT(result.mOut.rfind("Skeleton: waving at half strength"), result.mOut.find("Chore: bowed\n"));
    EXPECT_EQ(result.mOut.find("Chore: bowed\n"), result.mOut.rfind("Chore: bowed\n")) << "the bow plays once";
    EXPECT_LT(result.mOut.find("Chore: bowed\n"), result.mOut.find("Scene: the bearer goes down to the cellar"))
        << "the walk ends on the hill";
    // The idle pose, the wave and the bow's wave share their bones' pose space: no bone refuses a value.
    EXPECT_FALSE(Contains(result.mOut, "[Skeleton] Bone")) << result.mOut;
    EXPECT_EQ(result.mOut.find("Anim: the crow lands"), result.mOut.rfind("Anim: the crow lands"))
        << "the glide the load cut short lands nowhere\n" << result.mOut;
    // The sample asks for a window of 800 x 450; without a screen the window is a headless one of that size.
    EXPECT_TRUE(Contains(result.mOut, "[Display] Windowed, 800 x 450\n")) << result.mOut;
    // The boot script tells the size the game draws at and the device's quality levels, and turns glow off.
    EXPECT_TRUE(Contains(result.mOut, "render: 800 x 450, 6 quality levels\n") ||
                Contains(result.mOut, "render: 800 x 450, 9 quality levels\n"))
        << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
}

// The watchman's night watch in the cellar, which stays open to the end: a Chore node plays while a thread sees
// its controller, an Idle node sets the watchman's idle, and the choices' pre-chain Sequence says its round at
// each visit. The lamplighter picks the choices in turn: the oil's chain adds a lantern to the game logic through
// a Logic node and jumps back, which shows the bell's choice; the bell rings in a Parallel of two chains and dies
// off, and "Good night" ends in an Exit.
TEST_F(ProgramRunTest, TheNightWatchInTheCellarRunsEveryFlowNodeKind) {
    std::string wav;
    const ProcessResult result = RunSharedNightWatch(wav);
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string lines[] = {
        "Scene: cellar.scene is open with 10 agents\n",
        "Dialog: the Raise chore is playing\n",
        // The pre-choice chain runs while the offer stands, so each round is told after the pick it came with.
        "Dialog: the watchman offers Any oil left?, Good night\n",
        "Dialog: the lamplighter picks Any oil left?\n",
        "Dialog: round 1 of the watch\n",
        "Dialog: the lamplighter lights one more lantern, 3 are lit\n",
        "Dialog: the watchman offers Any oil left?, Ring the bell, Good night\n",
        "Dialog: the lamplighter picks Ring the bell\n",
        "Dialog: round 2 of the watch\n",
        "Dialog: the watchman offers Any oil left?, Good night\n",
        "Dialog: the lamplighter picks Good night\n",
        "Dialog: round 3 of the watch\n",
        "Dialog: the night watch has ended\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    // Both chains of the Parallel run between the bell's pick and the next offer, in either order, once.
    const size_t picked = result.mOut.find("Dialog: the lamplighter picks Ring the bell\n");
    const size_t nextRound = result.mOut.find("Dialog: the watchman offers", picked);
    for (const char* line : {"Watchman: the bell rings\n", "Lamplighter: one, two, three\n"}) {
        const size_t found = result.mOut.find(line, picked);
        EXPECT_LT(found, nextRound) << line << "\n" << result.mOut;
        EXPECT_EQ(result.mOut.find(line), result.mOut.rfind(line)) << line << " once";
    }
    EXPECT_EQ(result.mOut.find("Dialog: the Raise chore is playing"), result.mOut.rfind("Dialog: the Raise chore is playing"));
    EXPECT_FALSE(Contains(result.mOut, "round 4 of the watch")) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "is not offered")) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
    // An exchange without a chore of its own is routine: no dialog and node number, no unnamed controller.
    EXPECT_FALSE(std::regex_search(result.mOut, std::regex(R"(\[Dlg System\] \S+ [0-9]+\n)"))) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "Controller  is")) << result.mOut;
}

// The older dialogs run where the project leaves the dialog-tree system off: on a copy of the sample's data whose
// "dialog_system_info.prop" says version 1, the boot script lists lantern.dlg, runs its greeting from a script
// thread, prints the choices offered, takes the second, follows the branches, and the greeting's timed texts
// raise the subtitle hooks before the wait returns.
TEST_F(ProgramRunTest, TheGreetingOfTheOlderDialogsRunsWhereTheDialogTreeSystemIsOff) {
    const std::string data = mFolder.Join("older_dialogs");
    std::error_code error;
    std::filesystem::copy(SampleFolder(), data, std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    {
        PropertySet settings;
        settings.SetKeyValue<int32_t>(Symbol("Dialog System Version"), 1, true);
        ASSERT_TRUE(settings.SaveToFile(String((data + "/dialog_system_info.prop").c_str())));
    }
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();

    const ProcessResult result = RunWith({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "300", data}, {});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    // The watchman's voice is there, and every resource is named by its text.
    EXPECT_FALSE(Contains(result.mOut, "Could not load")) << result.mOut;
    ExpectNoNameAsANumber(result.mOut);
    const std::string lines[] = {
        "Project: the dialog-tree system is off\n",
        "Dialog: the watchman's talk stays off while the dialog-tree system is off\n",
        // The restored game runs the greeting (the load resets the first game's dialogs).
        "Boot: Lua 5.2, restored from a saved game: true\n",
        "Dialog: lantern.dlg holds greeting, Guard, Crow, Welcome\n",
        "Dialog: a branch of the greeting begins\n",
        "Subtitle shown: WATCHMAN: Who goes there?\n",
        "Dialog: the watchman offers all well, ask the way\n",
        "Dialog: the bearer chooses ask the way\n",
        "Subtitle shown: Welcome to Lantern Hill.\n",
        "Dialog: a branch of the greeting ends\n",
        "Dialog: the greeting is over\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_FALSE(Contains(result.mOut, "the greeting stays off")) << result.mOut;
    EXPECT_EQ(result.mOut.find("Dialog: the greeting is over"), result.mOut.rfind("Dialog: the greeting is over"));
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;

    // The command line chooses the older dialogs on the sample's own data, in place of its project file.
    const ProcessResult chosen = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "3", "--dialog-system", "1", SAMPLE_DATA_DIR});
    EXPECT_EQ(chosen.mExitCode, 0) << chosen.mErr;
    EXPECT_TRUE(Contains(chosen.mOut, "Project: the dialog-tree system is off\n")) << chosen.mOut;
    EXPECT_FALSE(Contains(chosen.mOut, "the greeting stays off")) << chosen.mOut;
}

// Sound starts with the engine: without a screen on OpenAL Soft's loopback device, whose mix can go to a WAV
// file that appears whole when the run ends.
TEST_F(ProgramRunTest, AHeadlessRunStartsSoundOnTheLoopbackDeviceAndWritesItsMix) {
    TestFolder out;
    const std::string wav = out.Path() + "mix.wav";
    const ProcessResult result = Run({"--headless", "--frame-step", "1/30", "--frames", "20", "--audio-wav", wav.c_str(), SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    // The sample's data holds "Master Bank.bank" and "Master Bank.strings.bank": sound starts in event mode.
    EXPECT_TRUE(Contains(result.mOut, "Sound: event mode on the loopback device, 48000 Hz\n")) << result.mOut;
    // In event mode the buses are the banks' own.
    EXPECT_TRUE(Contains(result.mOut, "Sound: buses bus:/, bus:/Ambience, bus:/Music, bus:/SFX, bus:/Voice (defaults)\n"))
        << result.mOut;
    EXPECT_EQ(result.mErr, "");
    std::ifstream file(wav, std::ios::binary);
    ASSERT_TRUE(file.good()) << wav;
    char header[12] = {};
    file.read(header, sizeof(header));
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 4), "WAVE");
    EXPECT_FALSE(std::filesystem::exists(wav + ".~tmp"));
}

// The loudest tenth of a second of a 32-bit float stereo mix at 48 kHz; 0 for a file without a mix.
double LoudestTenth(const std::string& wav) {
    std::ifstream file(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    if (data == std::string::npos || bytes.size() < data + 8) return 0.0;
    double loudest = 0.0;
    const size_t window = 4800 * 2;
    std::vector<float> samples((bytes.size() - data - 8) / 4);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i) sum += double(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / window));
    }
    return loudest;
}

// The watchman's bell and the bearer's greeting play through the sound system: the script hears the bell's
// position, waits for the greeting to end, then for the German greeting from the "german" set, and the
// loopback mix holds sound where they play. The sample runs in event mode: the bell is the master bank's event,
// the hill's and the bearer's banks join the two master banks, and the greeting's length is the one the
// dialog bank's wave map gives. Without the master banks the same game runs in low-level mode and the bell
// still rings, from its sound file.
TEST_F(ProgramRunTest, TheBellAndTheGreetingAreHeardInTheMix) {
    TestFolder out;
    std::string wav;
    const ProcessResult result = RunSharedNightWatch(wav);
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    for (const char* line : {"Sound: event mode on the loopback device, 48000 Hz\n", "Sound: event mode, 4 banks\n",
                             "Sound: the watchman's bell rings (the event /SFX/Bell)\n",
                             "Sound: the bell has sounded for ", "Voice: the greeting has ended\n"})
        EXPECT_TRUE(Contains(result.mOut, line)) << line << "\n" << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "Sound: the bell has sounded for 0.00 s")) << result.mOut;
    // Before the hill opens no bank knows the greeting: its length is the estimate from the line's text. On the
    // hill the bearer holds "dialog.bank", and the length is the spoken greeting's, from its wave map.
    const std::string greeting = "Language: the bearer's greeting lasts ";
    const size_t estimateAt = result.mOut.find(greeting);
    ASSERT_NE(estimateAt, std::string::npos) << result.mOut;
    const size_t spokenAt = result.mOut.find(greeting, estimateAt + 1);
    ASSERT_NE(spokenAt, std::string::npos) << result.mOut;
    const double estimate = std::atof(result.mOut.c_str() + estimateAt + greeting.size());
    const double spoken = std::atof(result.mOut.c_str() + spokenAt + greeting.size());
    EXPECT_GT(spoken, 1.0) << result.mOut;
    EXPECT_NE(spoken, estimate) << result.mOut;

    TestFolder lowLevel;
    ASSERT_TRUE(lowLevel.Ok());
    const std::string data = lowLevel.Path() + "sample";
    std::filesystem::copy(SAMPLE_DATA_DIR, data, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(std::filesystem::remove(data + "/Master Bank.bank"));
    ASSERT_TRUE(std::filesystem::remove(data + "/Master Bank.strings.bank"));
    const std::string lowWav = out.Path() + "low.wav";
    const ProcessResult low =
        Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "120", "--audio-wav", lowWav.c_str(), data.c_str()});
    EXPECT_EQ(low.mExitCode, 0) << low.mErr;
    for (const char* line : {"Sound: low-level mode on the loopback device, 48000 Hz\n",
                             "Sound: buses ambient, master, music, sfx, voice (master.audiobus)\n",
                             "Sound: the watchman's bell rings (bell.ogg)\n", "Sound: the bell has sounded for "})
        EXPECT_TRUE(Contains(low.mOut, line)) << line << "\n" << low.mOut;
    EXPECT_FALSE(Contains(low.mOut, "Sound: event mode")) << low.mOut;
    EXPECT_FALSE(Contains(low.mOut, "ScriptError")) << low.mOut;
    EXPECT_GT(LoudestTenth(lowWav), 0.01) << "the bell is heard in low-level mode";
    // The German voice is its own file: it is waited for as long as it speaks, not answered from the English one.
    const std::string german = "Voice: the German greeting has ended after ";
    const size_t germanAt = result.mOut.find(german);
    ASSERT_NE(germanAt, std::string::npos) << result.mOut;
    EXPECT_GT(result.mOut.find(german), result.mOut.find("Voice: the greeting has ended\n"));
    EXPECT_GT(std::atoi(result.mOut.c_str() + germanAt + german.size()), 60) << "it spoke for over two seconds";
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
    // The mix is 32-bit float; somewhere it is louder than a whisper.
    EXPECT_GT(LoudestTenth(wav), 0.01) << "the bell and the greeting are heard";
}

// The player's master volume is a linear gain on the master bus: the night watch's first frames at a master
// volume of 0.5 are about 6 dB quieter in the mix than at 1.0 (each run in a home whose preferences say so).
TEST_F(ProgramRunTest, ThePlayersMasterVolumeIsALinearGainInTheMix) {
    const float volumes[2] = {1.0f, 0.5f};
    double loudest[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::map<std::string, std::string> home = FreshHome();
        const std::string root = home.at("HOME");
        std::filesystem::create_directories(root + "/.config/Oakhollow Games/");
        std::ofstream(root + "/.config/Oakhollow Games/GameEngineApp.cfg") << "SaveGameFolderName=Lantern Hill\n";
        const std::string user = root + "/Documents/Oakhollow Games/Lantern Hill/";
        std::filesystem::create_directories(user);
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        {
            PropertySet preferences;
            preferences.SetKeyValue<float>(Symbol("Volume Master"), volumes[i], true);
            EXPECT_TRUE(preferences.SaveToFile(String((user + "prefs.prop").c_str())));
        }
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
        const std::string wav = root + "/mix.wav";
        const ProcessResult run = RunWith(
            {"--headless", "--frame-step", "1/30", "--frames", "120", "--audio-wav", wav.c_str(), SAMPLE_DATA_DIR}, home);
        EXPECT_EQ(run.mExitCode, 0) << run.mErr;
        loudest[i] = LoudestTenth(wav);
    }
    ASSERT_GT(loudest[0], 0.01) << "the sample is heard at full volume";
    EXPECT_NEAR(20.0 * std::log10(loudest[1] / loudest[0]), -6.02, 0.3);
}

// The lantern carries its crackle as a Sound3d module (looping, heard from 1 to 12 units) and the hill hears
// through its camera; the cellar's scene agent asks for the "Cave" reverb, which the script names by its
// preset once the cellar is open.
TEST_F(ProgramRunTest, TheLanternCracklesOnTheHillAndTheCellarSoundsLikeACave) {
    const ProcessResult result = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", "--verbose", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string lines[] = {
        "Scene: hill.scene is open with 31 agents\n",
        "Sound: the lantern crackles (crackle.ogg, looping, heard from 1 to 12 units)\n",
        "Scene: cellar.scene is open with 10 agents\n",
        "Reverb: the cellar sounds like Cave\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
}

// The mean square of each side of a 32-bit float stereo mix; zeros for a file without one.
std::pair<double, double> SideEnergies(const std::string& wav) {
    std::ifstream file(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    if (data == std::string::npos || bytes.size() < data + 16) return {0.0, 0.0};
    std::vector<float> samples((bytes.size() - data - 8) / 8 * 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
    double left = 0.0, right = 0.0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        left += double(samples[i]) * samples[i];
        right += double(samples[i + 1]) * samples[i + 1];
    }
    const double frames = double(samples.size() / 2);
    return {left / frames, right / frames};
}

// A Sound3d source on the listener's left is louder left in the mix. A game of one scene, built from its own
// source and laid over the sample's data (its module sets, sounds and banks): a still camera, which looks along
// +z and so has +x on its left, is the scene's listener, and the lantern's crackle loops six units along +x of
// it. Nothing else sounds, and neither moves, so however long the loopback mix runs the sides keep their ratio.
TEST_F(ProgramRunTest, ASound3dSourceOnTheListenersLeftIsLouderLeftInTheMix) {
    TestFolder source, built, out;
    ASSERT_TRUE(source.Ok() && built.Ok() && out.Ok());
    source.Write("_boot.lua", R"(
function EarsOpened()
    local at = AgentGetWorldPos("Crackle")
    Print(string.format("Sound: the crackle plays at (%g, %g, %g), heard by %s", at.x, at.y, at.z,
                        AgentGetProperty("ears.scene", "Sound Listener - Listener Agent")))
end
SceneOpen("ears", "EarsOpened")
)");
    source.Write("ears.scene.json", R"({"agents": [
    {"name": "ears.scene", "parents": ["module_scene.prop", "module_sound_listener_interface.prop"],
     "props": {"Scene: Start Visibility": true, "Sound Listener - Listener Agent": "Ears"}},
    {"name": "Ears", "parents": ["module_camera.prop"], "props": {"Scene: Start Position": {"Vector3": [0, 1, 0]}}},
    {"name": "Crackle", "parents": ["module_sound_3d.prop"],
     "props": {"Scene: Start Position": {"Vector3": [6, 1, 0]}, "Scene: Start Visibility": true,
               "Sound3d: Filename": {"Handle": "crackle.ogg"}, "Sound3d: Loop": true, "Sound3d: Play": true,
               "Sound3d: Min distance": {"float": 1}, "Sound3d: Max distance": {"float": 20}}}]})");
    const ProcessResult build = RunProcess(SAMPLE_BUILD_PATH, {source.Path(), built.Path()}, out.Path());
    ASSERT_EQ(build.mExitCode, 0) << build.mOut << build.mErr;
    const std::string data = out.Path() + "game";
    std::filesystem::copy(SAMPLE_DATA_DIR, data, std::filesystem::copy_options::recursive);
    std::filesystem::copy(built.Path(), data,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);

    const std::string wav = out.Path() + "mix.wav";
    const ProcessResult result = Run({"--headless", "--gfx", "recording", "--frame-step", "1/30", "--frames", "60",
                                      "--audio-wav", wav.c_str(), data.c_str()});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mOut, "Sound: the crackle plays at (6, 1, 0), heard by Ears\n")) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
    const auto [left, right] = SideEnergies(wav);
    ASSERT_GT(left + right, 1e-6) << "the crackle is heard";
    EXPECT_GT(10.0 * std::log10(left / std::max(right, 1e-12)), 6.0) << "left " << left << " right " << right;
}

// The console of a plain run is what a player reads: the game's lines, one display line, warnings and errors
// (the sample has none), every file by its name and every path with '/'. The engine's routine lines come with
// --verbose.
TEST_F(ProgramRunTest, APlainRunPrintsWhatAPlayerReadsAndVerboseAddsTheRoutine) {
    // The console of the sample's shared run, which goes on into the cellar.
    const ProcessResult plain = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", SAMPLE_DATA_DIR});
    EXPECT_EQ(plain.mExitCode, 0) << plain.mErr;
    const ProcessResult verbose = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", "--verbose", SAMPLE_DATA_DIR});
    EXPECT_EQ(verbose.mExitCode, 0) << verbose.mErr;
    for (const char* routine : {"Unloaded ", "[Cache] Loaded ", "Discarding ", "Script memory:", "Registering the mice"})
        EXPECT_FALSE(Contains(plain.mOut, routine)) << routine << "\n" << plain.mOut;
    for (const char* failure : {"Could not read", "Could not load", "preloadpackagerts", "did not run", "\\"})
        EXPECT_FALSE(Contains(plain.mOut, failure)) << failure << "\n" << plain.mOut;
    ExpectNoNameAsANumber(plain.mOut);
    ExpectNoNameAsANumber(verbose.mOut);
    // The window's mode once, as it is shown: no first set-up that the preferences replace before that.
    size_t displayLines = 0;
    for (size_t at = plain.mOut.find("[Display] "); at != std::string::npos; at = plain.mOut.find("[Display] ", at + 1))
        ++displayLines;
    EXPECT_EQ(displayLines, 1u) << plain.mOut;
    EXPECT_TRUE(Contains(plain.mOut, "[Display] Windowed, 800 x 450\n")) << plain.mOut;

    // The story, in the order it happens, told once: the first start, which its saved game replaces at the
    // next frame, tells it only to --verbose runs.
    const std::string story[] = {
        "Project: Lantern Hill\n",
        "Scene: the hill opens at the next frame\n",
        "Input: arrow keys walk, Space raises the lantern, Escape or Q leaves, H shows this again\n",
        "Thread: the lamplighter lights the lantern",
        "Subtitle shown: BEARER: Good evening traveller, mind the steps.\n",
        "Watchman: Evening, lamplighter. The gate is shut.\n",
        "Dialog: the lamplighter chooses Any oil left?\n",
        "Dialog: the talk has ended\n",
        "Scene: the bearer goes down to the cellar\n",
        "Physics: the Barrel has come to rest\n",
    };
    size_t told = 0;
    for (const std::string& line : story) {
        const size_t found = plain.mOut.find(line, told);
        ASSERT_NE(found, std::string::npos) << line << " after position " << told << " in\n" << plain.mOut;
        EXPECT_EQ(plain.mOut.find(line), plain.mOut.rfind(line)) << line << " once\n" << plain.mOut;
        told = found + line.size();
    }
    // The walk to the Signpost goes on beside the talk and ends on the hill.
    const size_t walked = plain.mOut.find("Walk: the Lantern Bearer reached the Signpost at ");
    EXPECT_LT(walked, plain.mOut.find("Scene: the bearer goes down to the cellar\n")) << plain.mOut;
    EXPECT_EQ(walked, plain.mOut.rfind("Walk: the Lantern Bearer reached the Signpost at ")) << plain.mOut;
    // What the sample checks of the engine is not the story: it comes with --verbose.
    for (const char* check : {"Boot: ", "Maths: ", "Shell: ", "Hash: ", "Floor: ", "Save: ", "Title card shown",
                              "Subtitle hidden", "Effects: ", "Scene: on the hill stand"}) {
        EXPECT_FALSE(Contains(plain.mOut, check)) << check << "\n" << plain.mOut;
        EXPECT_TRUE(Contains(verbose.mOut, check)) << check << "\n" << verbose.mOut;
    }
    // A screenful, no line twice, no thing named by a long number, no empty name.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = plain.mOut.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(plain.mOut.substr(at, end - at));
    EXPECT_LE(lines.size(), 60u) << plain.mOut;
    std::map<std::string, int> seen;
    for (const std::string& line : lines) {
        EXPECT_EQ(++seen[line], 1) << "twice: " << line << "\n" << plain.mOut;
        size_t digits = 0, longest = 0;
        for (const char c : line) longest = std::max(longest, digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0);
        EXPECT_LT(longest, 8u) << line;
        EXPECT_FALSE(Contains(line, "\"\"")) << line;
    }

    EXPECT_TRUE(Contains(verbose.mOut, "[Cache] Loaded sample.imap\n")) << verbose.mOut;
    EXPECT_TRUE(Contains(verbose.mOut, "Unloaded hill.scene\n")) << verbose.mOut;
    EXPECT_GT(verbose.mOut.size(), plain.mOut.size());

    // The sample's source folder is no data folder: its scripts are source text. What it says names them by
    // paths as the host writes them.
    const ProcessResult source = Run({"--headless", "--frame-step", "1/30", SAMPLE_SOURCE_DIR});
    EXPECT_EQ(source.mExitCode, 1) << source.mErr;
    EXPECT_TRUE(Contains(source.mOut, "Script " + std::string(SAMPLE_SOURCE_DIR) + "/_resdesc_50_lanternhill.lua did not run"))
        << source.mOut;
    EXPECT_FALSE(Contains(source.mOut, "\\")) << source.mOut;
}

// The gatehouse comes beside the cellar: its Door is a trigger whose default-named functions print as a
// physics move carries the Guard out of the doorway, and the cursor rolls onto its Bell Rope.
TEST_F(ProgramRunTest, TheSamplesDoorTriggerCallsTheBootScriptAsTheGuardIsCarriedThrough) {
    const ProcessResult result = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", "--verbose", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string lines[] = {
        "Scene: cellar.scene is open with 10 agents\n",
        "Gatehouse: the Guard stands in the doorway; the Bell Rope reads \"Ring for the gatekeeper\"\n",
        "Gatehouse: the Guard is in the Door\n",
        // The script put the pointer on the Bell Rope: the cursor's check of the frame rolls onto it.
        "Gatehouse: the cursor is on the Bell Rope: Ring for the gatekeeper\n",
        "Gatehouse: the Guard stops at (0, 0.5, 3)\n",
        "Gatehouse: the Guard has gone out through the Door\n",
        // His feet stamp on the boards four times, each landing the next of his two wooden steps.
        "Footsteps: the Guard set his feet down 4 times\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_EQ(result.mOut.find("Gatehouse: the Guard is in the Door", at), std::string::npos) << "one entry";
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
}

// The lantern's particles: the sparks' one burst of 12 is counted once the script lights them at frame 20,
// and the flame and fireflies report their live particles.
TEST_F(ProgramRunTest, TheLanternsSparksBurstOnceWhenTheScriptLightsThem) {
    const ProcessResult result = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", "--verbose", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mOut, "Sparks spawned: 12\n")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Particles: the flame has ")) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
}

// The restored game keeps what its runtime sets held when it was saved: the watchman's bell rang once before
// the save, and does not ring again.
TEST_F(ProgramRunTest, TheSampleSavesItsGameAndLoadsItBack) {
    const ProcessResult result = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "6", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string lines[] = {
        "Rules: after 3 rounds the watchman lit 2 lanterns, rang the bell 1 time(s) and waits for oil\n",
        "Save: 2 lanterns lit; saved as slot1.bundle\n",
        "Boot: Lua 5.2, restored from a saved game: true\n",
        "Rules: after 3 rounds the watchman lit 2 lanterns, rang the bell 0 time(s) and waits for oil\n",
        "Save: restored from the slot, 2 lanterns are lit\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
}

TEST_F(ProgramRunTest, TheSampleKeepsOnlyScriptSourceAndItsDataOnlyEncipheredChunks) {
    EXPECT_TRUE(std::filesystem::exists(SampleFolder() + "sample.imap")) << "the input map is built from its source";
    for (const char* name : {"_boot.lua", "_project.lua"}) {
        const std::string source = std::string(SAMPLE_SOURCE_DIR) + "/" + name;
        const std::string built = SampleFolder() + name;
        std::ifstream in(source, std::ios::binary);
        std::ifstream out(built, std::ios::binary);
        ASSERT_TRUE(in && out) << name;
        char head[4] = {};
        in.read(head, 4);
        EXPECT_NE(std::string(head, 4), std::string("\x1BLua", 4)) << name << " in samples/ is source text";
        out.read(head, 4);
        EXPECT_EQ(std::string(head, 4), std::string("\x1B\x4C\x45\x6E", 4)) << name << " in the data is enciphered";
    }
}

// The sample's "Background Color" fills the frames the device draws; without a screen OpenGL runs on the
// software rasteriser, and either backend writes the frame asked for as a picture: the run's frame of that
// number (as --frames counts them), or the last one.
TEST_F(ProgramRunTest, TheDeviceDrawsTheSamplesBackgroundAndWritesAFrameAsAPicture) {
    struct Case {
        const char* backend;
        const char* frames;
        const char* frame;
        const char* line;
        const char* written;
    } cases[] = {
        {"gl", "6", nullptr, "[Render] Render device: OpenGL, ", "[Render] Frame 6 written to"},
        // Past the boot script's title card, which is presented as a picture of its own in the first frames;
        // the last frame of the run, though fewer pictures were presented.
        {"gl", "6", "6", "[Render] Render device: OpenGL, ", "[Render] Frame 6 written to"},
        {"recording", "6", nullptr, "[Render] Render device: recording, recording\n", "[Render] Frame 6 written to"},
    };
    for (const Case& c : cases) {
        const std::string picture = mFolder.Join(std::string("frame-") + c.backend + ".png");
        std::vector<std::string> arguments{"--headless", "--frame-step", "1/30", "--frames", c.frames,
                                           "--gfx",      c.backend,      "--screenshot", picture};
        if (c.frame) arguments.insert(arguments.end(), {"--screenshot-frame", c.frame});
        arguments.push_back(SAMPLE_DATA_DIR);
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.mExitCode, 0) << result.mErr;
        if (std::string(c.backend) == "gl" && Contains(result.mOut, "No graphics device could be started")) {
            // A machine without EGL's surfaceless platform says so and records.
            EXPECT_TRUE(Contains(result.mOut, "[Render] Render device: recording, recording")) << result.mOut;
        } else {
            EXPECT_TRUE(Contains(result.mOut, c.line)) << result.mOut;
        }
        EXPECT_TRUE(Contains(result.mOut, std::string(c.written) + " \"" + picture + "\"")) << result.mOut;
        GfxImage image;
        std::string error;
        ASSERT_TRUE(GfxReadPng(picture, image, &error)) << error;
        EXPECT_EQ(image.mWidth, 800u);
        EXPECT_EQ(image.mHeight, 450u);
        // The sample's colour (0.2, 0.3, 0.5) as bytes, allowing for rounding in the rasteriser; right of the
        // bearer and his lantern, which stand in the hill's sky once it opens.
        double mean[3] = {};
        for (uint32_t y = 200; y < 250; ++y)
            for (uint32_t x = 450; x < 550; ++x)
                for (int channel = 0; channel < 3; ++channel) mean[channel] += image.Pixel(x, y)[channel] / 5000.0;
        EXPECT_NEAR(mean[0], 51.0, 3.0) << c.backend;
        EXPECT_NEAR(mean[1], 76.5, 3.0) << c.backend;
        EXPECT_NEAR(mean[2], 127.5, 3.0) << c.backend;
    }
}

// A picture that was asked for and is not written fails the run, which says why: a frame past the run's last
// is refused before it starts; a frame that draws nothing (the sample restores its saved game at its second frame
// and draws nothing while the game loads) or a picture that cannot be written fails it at its end.
TEST_F(ProgramRunTest, APictureAskedForAndNotWrittenFailsTheRun) {
    const std::string picture = mFolder.Join("missing.png");
    const std::string unwritable = mFolder.Join("no-such-folder/frame.png");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
        bool toErr;
    } cases[] = {
        {{"--frames", "2", "--screenshot", picture, "--screenshot-frame", "50"},
         2,
         "--screenshot-frame 50 is past the run's last frame (--frames 2)",
         true},
        {{"--frames", "4", "--screenshot", picture, "--screenshot-frame", "3"},
         1,
         "[Render] Frame 3 drew nothing (the game asked for frames without drawing); \"" + picture + "\" is not written",
         false},
        {{"--frames", "4", "--screenshot", unwritable, "--screenshot-frame", "2"},
         1,
         "[Render] Frame 2 is not written to \"" + unwritable + "\": ",
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--headless", "--frame-step", "1/30", "--gfx", "recording"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(SAMPLE_DATA_DIR);
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.mExitCode, c.exitCode) << c.message << "\n" << result.mOut << result.mErr;
        EXPECT_TRUE(Contains(c.toErr ? result.mErr : result.mOut, c.message)) << result.mOut << result.mErr;
        EXPECT_FALSE(std::filesystem::exists(picture));
    }
    // Without --frames a run without a screen lasts until the frame it was asked to write.
    const ProcessResult late = Run({"--headless", "--frame-step", "1/30", "--gfx", "recording", "--screenshot", picture,
                                    "--screenshot-frame", "64", SAMPLE_DATA_DIR});
    EXPECT_EQ(late.mExitCode, 0) << late.mOut << late.mErr;
    EXPECT_TRUE(Contains(late.mOut, "[Render] Frame 64 written to \"" + picture + "\"")) << late.mOut;
    EXPECT_TRUE(Contains(late.mOut, "Engine shutting down after 64 frames")) << late.mOut;
}

// The boot script shows the lantern cursor and says where; the frame draws its picture there, over the
// background, through the sample's own textured effect. Only OpenGL rasterises.
TEST_F(ProgramRunTest, TheLanternCursorIsDrawnWhereTheBootScriptPutsIt) {
    const std::string picture = mFolder.Join("cursor.png");
    // Stepped: under load the first frames can all be stalls of time 0, in which the boot script never runs.
    const ProcessResult result =
        Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "6", "--gfx", "gl", "--screenshot", picture,
             SAMPLE_DATA_DIR});
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_EQ(result.mErr, "");
    if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
    const std::string tag = "cursor: cursor_lantern.d3dtx at ";
    const size_t at = result.mOut.find(tag);
    ASSERT_NE(at, std::string::npos) << result.mOut;
    int x = -1, y = -1;
    ASSERT_EQ(std::sscanf(result.mOut.c_str() + at + tag.size(), "%d, %d", &x, &y), 2) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "does not compile")) << result.mOut;

    GfxImage cursor;
    ASSERT_TRUE(GfxReadPng(std::string(SAMPLE_SOURCE_DIR) + "/cursor_lantern.png", cursor, nullptr));
    // The lantern's body: opaque texels in the middle of the 32 x 32 picture.
    const uint8_t* body = cursor.Pixel(16, 16);
    ASSERT_EQ(body[3], 255);
    GfxImage image;
    std::string error;
    ASSERT_TRUE(GfxReadPng(picture, image, &error)) << error;
    ASSERT_GT(x, 20);
    ASSERT_LT(uint32_t(x + 40), image.mWidth);
    ASSERT_GT(y, 20);
    ASSERT_LT(uint32_t(y + 40), image.mHeight);
    // The 24-pixel cursor's top-left corner is one pixel right of and one above its place: the body's middle
    // is 12 pixels in. The place itself and the pixels left of and below the picture keep the background.
    struct Spot {
        int dx, dy;
        bool cursor;
    } spots[] = {{13, 12, true}, {12, 10, true}, {14, 14, true}, {-10, 12, false}, {13, 40, false}, {40, 12, false}};
    const uint8_t background[3] = {51, 76, 127};
    for (const Spot& spot : spots) {
        const uint8_t* pixel = image.Pixel(uint32_t(x + spot.dx), uint32_t(y + spot.dy));
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixel[channel], spot.cursor ? body[channel] : background[channel], 6)
                << "at (" << x + spot.dx << ", " << y + spot.dy << ") channel " << channel;
    }
}

TEST_F(ProgramRunTest, TheWorkingFolderIsTheDefaultDataFolderAndRunsAreBounded) {
    const ProcessResult result = Run({"--frame-step", "1/30"}, SAMPLE_DATA_DIR);
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mOut, "game data in \"" + SampleFolder() + "\"")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "shutting down after 60 frames")) << result.mOut;
}

TEST_F(ProgramRunTest, BadOptionsGetAClearErrorAndTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
        bool usage;
    } cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\"", true},
        {{"-x", SAMPLE_DATA_DIR}, "unknown option \"-x\"", true},
        {{"--frames"}, "--frames needs a whole number from 1 to 1000000000", true},
        {{"--frames", "0"}, "not \"0\"", true},
        {{"--frames", "12x"}, "not \"12x\"", true},
        {{"--frames=-3"}, "not \"-3\"", true},
        {{"--frames", "1000000001"}, "not \"1000000001\"", true},
        {{"a", "b"}, "more than one data folder (\"a\", \"b\")", true},
        {{"--gfx", "vulkan"}, "--gfx needs \"gl\" or \"recording\", not \"vulkan\"", true},
        {{"--gfx"}, "--gfx needs \"gl\" or \"recording\"", true},
        {{"--dialog-system", "3"}, "--dialog-system needs 1 (the older dialogs) or 2 (dialog trees), not \"3\"", true},
        {{"--dialog-system"}, "--dialog-system needs 1 (the older dialogs) or 2 (dialog trees)", true},
        {{"--frame-step"}, "--frame-step needs seconds above 0 and at most 1", true},
        {{"--frame-step", "0"}, "not \"0\"", true},
        {{"--frame-step", "1.5"}, "not \"1.5\"", true},
        {{"--frame-step", "1/0"}, "not \"1/0\"", true},
        {{"--frame-step", "-1/30"}, "not \"-1/30\"", true},
        {{"--frame-step", "1/30s"}, "not \"1/30s\"", true},
        {{"--frame-step", "nan"}, "not \"nan\"", true},
        {{"--screenshot"}, "--screenshot needs the name of a PNG file", true},
        {{"--screenshot-frame", "2", SAMPLE_DATA_DIR}, "--screenshot-frame needs --screenshot", true},
        {{"--screenshot", "x.png", "--screenshot-frame", "0"}, "--screenshot-frame needs a whole number", true},
        {{"/no/such/folder"}, "\"/no/such/folder\" is not a folder of game data", false},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.mExitCode, 2) << c.error;
        EXPECT_TRUE(Contains(result.mErr, c.error)) << result.mErr;
        EXPECT_EQ(Contains(result.mErr, "Usage: GameEngineApp"), c.usage) << result.mErr;
        EXPECT_EQ(result.mOut, "") << c.error;
    }
}

TEST_F(ProgramRunTest, HelpPrintsTheUsageAndRunsNothing) {
    const ProcessResult result = Run({"--help", "--bogus"});
    EXPECT_EQ(result.mExitCode, 0);
    EXPECT_EQ(result.mOut.rfind("Usage: GameEngineApp [options] [DATA_FOLDER]", 0), 0u) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "[GameEngine]"));
    EXPECT_EQ(result.mErr, "");
}

// The command line's language database is current before the boot script runs, so the first frame reads the
// German lines; a name that would close the script text's quotes is a name and runs nothing.
TEST_F(ProgramRunTest, TheCommandLinesLanguageDatabaseIsCurrentFromTheFirstFrame) {
    const ProcessResult result = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR, "--", "SetLanguageDatabase",
                                      "german.langdb"});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mOut, "Language: the older database in use is german\n")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Language: W\xc3\x84"
                                      "CHTER calls \"Die Laternen brennen, alles ist gut.\"\n"))
        << result.mOut;
    const size_t current = result.mOut.find("Language: the older database in use is german");
    EXPECT_LT(result.mOut.find("Boot: the sample game's scripts are running"), current);

    const ProcessResult quoted = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR, "--", "SetLanguageDatabase",
                                      "x\")Print(\"injected"});
    EXPECT_EQ(quoted.mExitCode, 0) << quoted.mErr;
    EXPECT_FALSE(Contains(quoted.mOut, "\ninjected\n")) << quoted.mOut;
    // The name loads no database, so the first run's choice, kept in the player's preferences, stays.
    EXPECT_TRUE(Contains(quoted.mOut, "Language: the older database in use is german\n")) << quoted.mOut;
}

TEST_F(ProgramRunTest, EngineCommandsFollowTheDoubleDash) {
    const ProcessResult result = Run({"--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR, "--", "LoadScript", "tour.lua"});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_EQ(result.mErr, "");
    // The command runs the game with the tour in place of the boot script; when its window closes, the
    // application loop after the command sees no window and ends after one more frame.
    EXPECT_TRUE(Contains(result.mOut, "Tour: started by the command line instead of the boot script\n")) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "Boot: ")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "shutting down after 4 frames")) << result.mOut;

    const ProcessResult bad = Run({"--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR, "--", "LoadScript"});
    EXPECT_EQ(bad.mExitCode, 1) << "a refused line ran nothing\n" << bad.mErr;
    EXPECT_TRUE(Contains(bad.mErr, "Command Line Error: LoadScript\n")) << bad.mErr;
    // The game window is not shown for a command line: the first frame ends the run.
    EXPECT_TRUE(Contains(bad.mOut, "shutting down after 1 frames")) << bad.mOut;
}

TEST_F(ProgramRunTest, ASecondInstanceOfTheSameGameSaysWhyAndStopsAndAnotherGameRuns) {
    TestFolder otherGame;
    ASSERT_TRUE(otherGame.Ok());
    char* program = ::realpath(ENGINE_PROGRAM_PATH, nullptr);
    ASSERT_NE(program, nullptr);
    const std::string programPath = program;
    std::free(program);
    const std::string name = ProgramInstanceName(programPath, SampleFolder());
    EXPECT_EQ(name.rfind("GameEngineApp-", 0), 0u) << name;
    EXPECT_NE(name, ProgramInstanceName(programPath, otherGame.Path())) << "another game";
    EXPECT_NE(name, ProgramInstanceName(programPath + "-other-build", SampleFolder())) << "another build";

    // The lock of this process goes where the child looks for it.
    testsupport::ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", mFolder.Path());
    {
        OsInstanceLock running;
        ASSERT_EQ(running.Acquire(name), OsInstanceLock::eAcquired);
        const ProcessResult second = Run({"--frame-step", "1/30", "--frames", "2", SAMPLE_DATA_DIR});
        EXPECT_EQ(second.mExitCode, 0);
        EXPECT_EQ(second.mOut, "");
        EXPECT_TRUE(Contains(second.mErr, "GameEngineApp: the game in \"" + SampleFolder() +
                                              "\" is already running from this program (it holds the lock " +
                                              OsInstanceLock::PathFor(name) + "); this one stops\n"))
            << second.mErr;

        // A picture asked for cannot be written while the other run holds the game: that run is a failure.
        const std::string picture = mFolder.Join("second.png");
        const ProcessResult pictured = Run({"--frame-step", "1/30", "--frames", "2", "--screenshot", picture,
                                            "--screenshot-frame", "2", SAMPLE_DATA_DIR});
        EXPECT_EQ(pictured.mExitCode, 1) << pictured.mErr;
        EXPECT_TRUE(Contains(pictured.mErr, "GameEngineApp: the picture \"" + picture +
                                                "\" is not written: another run holds the lock " +
                                                OsInstanceLock::PathFor(name) + "\n"))
            << pictured.mErr;
        EXPECT_FALSE(std::filesystem::exists(picture));

        // Another game's folder is not refused: it runs (and, being no game, ends on its own error).
        const ProcessResult other = Run({"--frame-step", "1/30", "--frames", "2", otherGame.Path()});
        EXPECT_FALSE(Contains(other.mErr, "already running")) << other.mErr;
        EXPECT_TRUE(Contains(other.mOut, "started (headless)")) << other.mOut;
    }
    const ProcessResult alone = Run({"--frame-step", "1/30", "--frames", "2", SAMPLE_DATA_DIR});
    EXPECT_EQ(alone.mExitCode, 0);
    EXPECT_TRUE(Contains(alone.mOut, "shutting down after 2 frames")) << alone.mOut;
}

// A display that is named but does not answer: the program says so and runs without a screen, bounded as
// any headless run is, instead of waiting for a window that never takes the focus.
TEST_F(ProgramRunTest, ADisplayThatDoesNotAnswerIsToldAndTheRunGoesOnWithoutAScreen) {
    // A display number no X server here uses (no socket, no lock file).
    int number = 99;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string display = ":" + std::to_string(number);
    struct Case {
        std::map<std::string, std::string> environment;
        std::string told;
    } cases[] = {
        {{{"DISPLAY", display}}, "DISPLAY=\"" + display + "\" does not answer"},
        {{{"WAYLAND_DISPLAY", "no-compositor-here"}}, "WAYLAND_DISPLAY=\"no-compositor-here\" does not answer"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunWith({"--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR}, c.environment);
        EXPECT_EQ(result.mExitCode, 0) << c.told << "\n" << result.mOut << result.mErr;
        EXPECT_TRUE(Contains(result.mOut, "[GameEngine] No window can be shown: " + c.told)) << result.mOut;
        EXPECT_TRUE(Contains(result.mOut, "Running without a screen for 3 frames\n")) << result.mOut;
        EXPECT_TRUE(Contains(result.mOut, "started (headless)")) << result.mOut;
        EXPECT_TRUE(Contains(result.mOut, "Engine shutting down after 3 frames")) << result.mOut;
    }
}

// Nothing to run: a folder that is no game, a start script that does not load, a command that names a
// missing script or no command at all. Each says what is missing and ends the run with a failure.
TEST_F(ProgramRunTest, WithNothingToRunTheProgramSaysWhatIsMissingAndFails) {
    TestFolder empty, noBoot, sourceBoot, damagedBoot;
    ASSERT_TRUE(empty.Ok() && noBoot.Ok() && sourceBoot.Ok() && damagedBoot.Ok());
    noBoot.Write("readme.txt", "not a game");
    // Lua source where the engine takes compiled, enciphered chunks only.
    sourceBoot.Write("_boot.lua", "Print('never')\n");
    // A compiled chunk cut short.
    {
        std::ifstream in(SampleFolder() + "_boot.lua", std::ios::binary);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(chunk.size(), 64u);
        damagedBoot.Write("_boot.lua", chunk.substr(0, chunk.size() / 2));
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string told;
    } cases[] = {
        {{empty.Path()}, "Nothing to run: \"_boot.lua\" is not in the game's data (\"" + empty.Path() + "\")"},
        {{noBoot.Path()}, "Nothing to run: \"_boot.lua\" is not in the game's data (\"" + noBoot.Path() + "\")"},
        {{sourceBoot.Path()}, "Nothing to run: \"_boot.lua\" does not load"},
        {{damagedBoot.Path()}, "Nothing to run: \"_boot.lua\" does not load"},
        {{SAMPLE_DATA_DIR, "--", "LoadScript", "nosuch.lua"},
         "Nothing to run: \"nosuch.lua\" is not in the game's data (\"" + SampleFolder() + "\")"},
        {{SAMPLE_DATA_DIR, "--", "Bogus", "words"},
         "Unknown engine command \"Bogus\" (the commands are Run, LoadScript, SetLanguageDatabase)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--frame-step", "1/30"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = RunWith(arguments, {});
        EXPECT_EQ(result.mExitCode, 1) << c.told << "\n" << result.mOut << result.mErr;
        EXPECT_TRUE(Contains(result.mOut, "[GameEngine] " + c.told)) << result.mOut;
        EXPECT_FALSE(Contains(result.mOut, "shutting down after 60 frames")) << "it ends at once\n" << result.mOut;
    }
    // What does not load says why just before.
    const ProcessResult source = Run({"--frame-step", "1/30", sourceBoot.Path()});
    EXPECT_TRUE(Contains(source.mOut, "Script _boot.lua did not run: Unencrypted: _boot.lua\n")) << source.mOut;
}

// What writes that a kill interrupted left in the user's and the settings folders goes at the next start;
// everything else there stays.
TEST_F(ProgramRunTest, StaleTemporaryFilesOfInterruptedWritesAreRemovedAtStartUp) {
    const std::string settings = mFolder.Join("home/.config/Oakhollow Games/");
    const std::string user = mFolder.Join("home/Documents/Oakhollow Games/Lantern Hill/");
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(user + "Temp");
    {
        std::ofstream out(settings + "GameEngineApp.cfg");
        out << "SaveGameFolderName=Lantern Hill\n";
    }
    const std::vector<std::string> stale = {settings + ".~00000000000000c1.tmp", user + ".~00000000000000c2.tmp",
                                            user + "Temp/.~00000000000000c3.tmp"};
    const std::vector<std::string> kept = {user + "notes.tmp", user + "slot9.bundle"};
    for (const std::string& path : stale) std::ofstream(path) << "half a file";
    for (const std::string& path : kept) std::ofstream(path) << "whole";
    // Written an hour ago: no writer is still at them.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& path : stale) std::filesystem::last_write_time(path, old);

    const ProcessResult result = Run({"--frame-step", "1/30", "--frames", "2", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    for (const std::string& path : stale) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// The sample's credentials: kept in "oxcd.prop" of the user's folder, readable by the player alone, and the
// launcher's password (a marker planted in the settings section "Launcher") appears nowhere but there.
TEST_F(ProgramRunTest, TheSampleKeepsItsCredentialsPrivately) {
    const std::string marker = "m4rk3r-launcher-pw";
    const std::string settings = mFolder.Join("home/.config/Oakhollow Games/");
    std::filesystem::create_directories(settings);
    std::ofstream(settings + "GameEngineApp.cfg") << "SaveGameFolderName=Lantern Hill\n";
    std::ofstream(settings + "Launcher.cfg") << "login=lamp\npwd=" << marker << "\n";
    const ProcessResult result = Run({"--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mOut, "Credentials: stored for sample\n")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Cloud: no service configured; saves stay local\n")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "Hash: the round sums to -873187034\n")) << result.mOut;
    {
        // The tag is OpenSSL's HMAC-SHA-256 under the project's 64 key characters.
        const std::string key = "6c616e7465726e2068696c6c2064656d6f206b65792c206e6f74206120736563";
        const std::string notice = "the lanterns are lit at dusk";
        unsigned char tag[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(notice.data()),
             notice.size(), tag, &length);
        std::string hex;
        static const char kHex[] = "0123456789abcdef";
        for (unsigned int i = 0; i < length; ++i) hex += std::string{kHex[tag[i] >> 4], kHex[tag[i] & 15]};
        EXPECT_TRUE(Contains(result.mOut, "Hash: the notice's tag is " + hex + "\n")) << result.mOut;
    }
    EXPECT_FALSE(Contains(result.mOut + result.mErr, marker));
    const std::string credentials = mFolder.Join("home/Documents/Oakhollow Games/Lantern Hill/oxcd.prop");
    struct stat status {};
    ASSERT_EQ(::stat(credentials.c_str(), &status), 0) << credentials;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path())) {
        if (!entry.is_regular_file() || entry.path() == credentials || entry.path().filename() == "Launcher.cfg")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find(marker), std::string::npos) << entry.path();
    }
    std::ifstream in(credentials, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find(marker), std::string::npos) << "the launcher's account is kept as the launcher stored it";
}

// The services the sample reaches when its preferences name one: the notice, the document store, the cloud and
// the synchronised file system on a local HTTPS server, with the address and authority in the user's
// preferences. A delay holds every answer back on the server's side.
struct SampleServices {
    httpstest::HttpsTestServer mServer;
    httpstest::BulkResourceService mDocuments{mServer};
    httpstest::CloudSyncService mCloud{mServer};
    httpstest::SyncFsService mSyncFs{mServer};
    std::atomic<int> mFetched{0};
    int mDelayMs = 0;
    const std::vector<std::pair<std::string, std::string>> mLanternFiles = {
        {"wicks.txt", std::string(40000, 'w')}, {"oil.txt", "two measures of oil"}, {"spare.txt", "two measures of oil"}};

    void Start(TestFolder& folder) {
        mServer.Server().Get("/sample/notice.json", [this](const httplib::Request&, httplib::Response& response) {
            ++mFetched;
            response.set_content("{\"notice\":\"the gate opens at dusk\"}", "application/json");
        });
        mServer.Server().set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            if (mDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(mDelayMs));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        mDocuments.SetDocument("notice", "{\"notice\":\"the lanterns are lit at dusk\"}");
        mServer.Start();
        {
            // Entries name the server's address, known once it listens.
            std::vector<std::string> entries;
            for (const auto& [name, bytes] : mLanternFiles) entries.push_back(mSyncFs.Entry(name, bytes));
            mSyncFs.Publish("lanternfs", entries);
        }
        mCloud.SetAnswer("saves", "{\"location\":\"saves\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,"
                                  "\"numfiles\":1,\"type\":\"userdatastore\",\"files\":[{\"filename\":\"slot1.bundle\","
                                  "\"action\":\"upload\",\"uploadurl\":\"" + mCloud.FileUrl("slot1.bundle") + "\"}]}");
        const std::string settings = folder.Join("home/.config/Oakhollow Games/");
        std::filesystem::create_directories(settings);
        std::ofstream(settings + "GameEngineApp.cfg") << "SaveGameFolderName=Lantern Hill\n";
        const std::string user = UserFolder(folder);
        std::filesystem::create_directories(user);
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        {
            PropertySet preferences;
            preferences.SetKeyValue<String>(Symbol("Oakhollow API URL"), String(mServer.Url("").c_str()), true);
            preferences.SetKeyValue<String>(Symbol("Online Certificate Authority File"),
                                            String(mServer.Certificates().AuthorityFile().c_str()), true);
            ASSERT_TRUE(preferences.SaveToFile(String((user + "prefs.prop").c_str())));
        }
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
    }
    static std::string UserFolder(TestFolder& folder) {
        return folder.Join("home/Documents/Oakhollow Games/Lantern Hill/");
    }

    // The notice twice, the documents both ways, the saved game in the cloud and the synchronised files.
    void ExpectEveryAnswer(const ProcessResult& online, TestFolder& folder) {
        EXPECT_EQ(online.mExitCode, 0) << online.mErr;
        EXPECT_TRUE(Contains(online.mOut, "Online: the service's notice says the gate opens at dusk\n")) << online.mOut;
        EXPECT_TRUE(Contains(online.mOut, "Online: by callback, the notice says the gate opens at dusk\n")) << online.mOut;
        EXPECT_FALSE(Contains(online.mOut, "stays offline")) << online.mOut;
        EXPECT_EQ(mFetched.load(), 2);
        EXPECT_TRUE(Contains(online.mOut, "Events: the notice document says the lanterns are lit at dusk\n")) << online.mOut;
        EXPECT_EQ(mDocuments.IncludeOnly(), std::vector<std::string>{"notice"});
        bool lanternLog = false;
        for (const std::string& body : mDocuments.Posted())
            for (const std::string& key : httpstest::BulkResourceService::TopLevelKeys(body))
                if (key == "elog_lantern") lanternLog = true;
        EXPECT_TRUE(lanternLog) << "no POST carried the lantern log";
        // The saved game went to the cloud whole.
        const std::string user = UserFolder(folder);
        EXPECT_TRUE(Contains(online.mOut, "Cloud: saves synchronised: true\n")) << online.mOut;
        std::ifstream slot(user + "slot1.bundle", std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(slot)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(mCloud.UploadDigest("slot1.bundle"), httpstest::Md5Text(saved));
        // The synchronised file system holds the manifest's files, each with its digest.
        EXPECT_TRUE(Contains(online.mOut, "SyncFs: lanternfs is ready: true\n")) << online.mOut;
        EXPECT_TRUE(Contains(online.mOut, "SyncFs: lanternfs holds 40038 bytes\n")) << online.mOut;
        EXPECT_TRUE(Contains(online.mOut, " of 40038 bytes)\n")) << "progress in fractions of the manifest: " << online.mOut;
        for (const auto& [name, bytes] : mLanternFiles) {
            std::ifstream file(user + "SyncFs/Data/lanternfs/" + name, std::ios::binary);
            const std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(httpstest::Md5Text(held), httpstest::Md5Text(bytes)) << name;
        }
    }
};

// The sample's online part: without a service it only converts JSON and says it stays offline; with the
// service and its authority in the preferences it fetches the notice by a wait and by a callback.
TEST_F(ProgramRunTest, TheSampleFetchesFromAConfiguredServiceAndStaysQuietWithoutOne) {
    const ProcessResult offline = Run({"--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR});
    EXPECT_EQ(offline.mExitCode, 0) << offline.mErr;
    EXPECT_TRUE(Contains(offline.mOut, "Online: the lantern as JSON: [\"the hill lantern\",3,true]\n")) << offline.mOut;
    EXPECT_TRUE(Contains(offline.mOut, "Online: read back, the hill lantern burns 3 wicks\n")) << offline.mOut;
    EXPECT_TRUE(Contains(offline.mOut, "Online: no service configured; the game stays offline\n")) << offline.mOut;
    EXPECT_TRUE(Contains(offline.mOut, "Events: the lantern log holds 2 events\n")) << offline.mOut;
    EXPECT_TRUE(Contains(offline.mOut, "Events: this run logs into session_")) << offline.mOut;
    EXPECT_TRUE(Contains(offline.mOut, "Events: no service configured; the lantern log stays on this machine\n"))
        << offline.mOut;
    EXPECT_TRUE(Contains(offline.mOut, "SyncFs: no service configured; lanternfs stays as it is\n")) << offline.mOut;
    // The run's session log is a store file of the user's folder.
    bool sessionFile = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path()))
        if (entry.path().filename().string().rfind("session_", 0) == 0 && entry.path().extension() == ".estore")
            sessionFile = true;
    EXPECT_TRUE(sessionFile) << "no session_<start time>.estore";

    SampleServices services;
    services.Start(mFolder);
    // Frames enough for every answer many times over; a stepped run waits for its answers, so it would end the
    // same in five.
    const ProcessResult online = Run({"--verbose", "--frame-step", "1/30", "--frames", "600", SAMPLE_DATA_DIR});
    services.ExpectEveryAnswer(online, mFolder);
}

// A stepped run without a screen waits for its online answers: on a server that takes its time over each of
// them, every answer still arrives in the frame it arrives in on a fast one, so five frames take the sample
// from its first request to the cloud's word on the saved game (which needs the sync request, the upload and
// the report, a frame each after the restored game asks).
TEST_F(ProgramRunTest, ASteppedOnlineRunGetsItsAnswersInTheSameFramesFromASlowServer) {
    SampleServices services;
    services.mDelayMs = 100;
    services.Start(mFolder);
    const ProcessResult online = Run({"--verbose", "--frame-step", "1/30", "--frames", "5", SAMPLE_DATA_DIR});
    services.ExpectEveryAnswer(online, mFolder);
}

// The user's files across runs: the first run makes "prefs.prop" in the folder the settings name, layers the
// sample's project files under the preferences and saves them at its quit; the second reads them back.
TEST_F(ProgramRunTest, PreferencesAreMadeReadAndSavedAcrossRuns) {
    const std::string settings = mFolder.Join("home/.config/Oakhollow Games/");
    std::filesystem::create_directories(settings);
    {
        std::ofstream out(settings + "GameEngineApp.cfg");
        out << "SaveGameFolderName=Lantern Hill\n";
    }
    const std::string prefs = mFolder.Join("home/Documents/Oakhollow Games/Lantern Hill/prefs.prop");

    const ProcessResult first = Run({"--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR});
    EXPECT_EQ(first.mExitCode, 0) << first.mErr;
    EXPECT_TRUE(Contains(first.mOut, "[Preferences] Made an empty prefs.prop in the user folder\n")) << first.mOut;
    EXPECT_TRUE(Contains(first.mOut, "[Preferences] Project files: project.prop (")) << first.mOut;
    // The project files: "project_general.prop", "project_gamewindow.prop", the acting, the idle and the
    // lip-sync defaults.
    EXPECT_TRUE(Contains(first.mOut, ") with 5 more\n")) << first.mOut;
    EXPECT_TRUE(Contains(first.mOut, "[Preferences] Saved prefs.prop (")) << first.mOut;
    ASSERT_TRUE(std::filesystem::exists(prefs));

    const ProcessResult second = Run({"--verbose", "--frame-step", "1/30", "--frames", "2", SAMPLE_DATA_DIR});
    EXPECT_EQ(second.mExitCode, 0) << second.mErr;
    EXPECT_TRUE(Contains(second.mOut, "[Preferences] Read prefs.prop from the user folder (")) << second.mOut;
    EXPECT_FALSE(Contains(second.mOut, "Made an empty prefs.prop")) << second.mOut;

    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    {
        std::unique_ptr<PropertySet> saved(PropertySet::LoadFromFile(String(prefs)));
        ASSERT_TRUE(saved);
        int32_t launches = 0, shutdowns = 0;
        String language, project, system;
        EXPECT_TRUE(saved->GetKeyValue<int32_t>(Symbol("Usage Launch Count"), launches, PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(saved->GetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), shutdowns, PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(saved->GetKeyValue<String>(Symbol("System Language"), system, PropertySet::eOwnKeysOnly));
        // Imported from the sample's "project.prop".
        EXPECT_TRUE(saved->GetKeyValue<String>(Symbol("Project Name"), project, PropertySet::eOwnKeysOnly));
        EXPECT_EQ(launches, 2);
        EXPECT_EQ(shutdowns, 2);
        EXPECT_EQ(system, "german") << "the language of the message locale";
        EXPECT_EQ(project, "Lantern Hill");
    }
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();
}

// The sample's platform part: a kept setting, the reset code, a die roll, no achievements without a store
// client, no install record and the mail interface's answer.
TEST_F(ProgramRunTest, TheSampleShowsItsPlatformAnswers) {
    const ProcessResult result = Run({"--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    for (const char* line : {"Platform: the lamp count kept as 7\n", "Platform: reset code 1\n",
                             "Platform: 0 achievements, no store client\n", "Platform: install path not recorded\n",
                             "Platform: the mail answer for a console app is 0\n",
                             "Platform: the checks took under a second\n"})
        EXPECT_TRUE(Contains(result.mOut, line)) << line << result.mOut;
    const size_t die = result.mOut.find("Platform: the die shows ");
    ASSERT_NE(die, std::string::npos) << result.mOut;
    const char face = result.mOut[die + std::strlen("Platform: the die shows ")];
    EXPECT_TRUE(face >= '1' && face <= '6') << face;
}

// The title card shows at every start; the first start records the effects it needs into a package of the
// user's folder, and the next start finds that package there and replays it.
TEST_F(ProgramRunTest, TheFirstStartRecordsAnEffectPackageThatTheNextStartReplays) {
    const std::vector<std::string> arguments = {"--headless", "--verbose", "--frame-step", "1/30", "--frames", "90", SAMPLE_DATA_DIR};
    const ProcessResult first = Run(arguments);
    EXPECT_EQ(first.mExitCode, 0) << first.mErr;
    EXPECT_TRUE(Contains(first.mOut, "Title card shown: ")) << first.mOut;
    EXPECT_TRUE(Contains(first.mOut, "Effects: recording a preload package: true\n")) << first.mOut;
    EXPECT_FALSE(Contains(first.mOut, "Preloading the effects of")) << first.mOut;

    // The replay is told at start-up; the second start runs until the hill is drawn from the replayed effects.
    const ProcessResult second = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "16", SAMPLE_DATA_DIR});
    EXPECT_EQ(second.mExitCode, 0) << second.mErr;
    EXPECT_TRUE(Contains(second.mOut, "Effects: replaying the preload package of an earlier start\n")) << second.mOut;
    EXPECT_FALSE(Contains(second.mOut, "Effects: recording")) << second.mOut;
    // The hill's draws were recorded before it closed: the package holds effects, not an empty list.
    const size_t at = second.mOut.find("[Render] Preloading the effects of effects.rxfxbpreloadpack: ");
    ASSERT_NE(at, std::string::npos) << second.mOut;
    EXPECT_FALSE(Contains(second.mOut.substr(at, second.mOut.find('\n', at) - at), ": 0 effects")) << second.mOut;
    // Every effect the meshes asked for, drawn or not (the velocity pass), is in the sample's data.
    EXPECT_FALSE(Contains(second.mOut, "in the background")) << second.mOut;
}

// A first start that ends before the script ends its recording (a short run, a player who quits on the hill)
// still leaves the effects it saw: the next start replays them, not the empty package the recording began with.
TEST_F(ProgramRunTest, AFirstStartEndedEarlyStillLeavesTheEffectsItRecorded) {
    const ProcessResult first = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "20", SAMPLE_DATA_DIR});
    EXPECT_EQ(first.mExitCode, 0) << first.mErr;
    EXPECT_TRUE(Contains(first.mOut, "Effects: recording a preload package: true\n")) << first.mOut;

    const ProcessResult second = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "3", SAMPLE_DATA_DIR});
    EXPECT_EQ(second.mExitCode, 0) << second.mErr;
    const size_t at = second.mOut.find("[Render] Preloading the effects of effects.rxfxbpreloadpack: ");
    ASSERT_NE(at, std::string::npos) << second.mOut;
    EXPECT_FALSE(Contains(second.mOut.substr(at, second.mOut.find('\n', at) - at), ": 0 effects")) << second.mOut;
}

// The hill's meshes are drawn with the Mesh effect: the boot lines name them, the sky above stays the
// background, the grass below is green-dominant and brighter on the lantern's side (the crest, where the
// bearer stands) than on the far slope to the right. Regions, not pixels: llvmpipe varies slightly between processors.
TEST_F(ProgramRunTest, TheHillIsDrawnGreenAndLitByTheLantern) {
    std::string picture;
    const ProcessResult result = RunSharedHillPicture(32, 15, picture);
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
    for (const char* line : {"[Render] Hill drawn: hill.d3dmesh with the Mesh effect\n",
                             "[Render] Signpost drawn: signpost.d3dmesh with the Mesh effect\n",
                             "[Render] Lantern drawn: lantern.d3dmesh with the Mesh effect\n",
                             "[Render] Lantern Bearer drawn: bearer.d3dmesh with the Mesh effect\n"})
        EXPECT_TRUE(Contains(result.mOut, line)) << line << result.mOut;
    GfxImage frame;
    std::string error;
    ASSERT_TRUE(GfxReadPng(picture, frame, &error)) << error;
    ASSERT_EQ(frame.mWidth, 800u);
    ASSERT_EQ(frame.mHeight, 450u);
    // The mean colour of a rectangle.
    auto mean = [&](uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        std::array<double, 3> sum{};
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x)
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += frame.Pixel(x, y)[c];
        const double n = double((xb - xa) * (yb - ya));
        for (double& v : sum) v /= n;
        return sum;
    };
    const auto sky = mean(400, 10, 700, 60);
    const double background[3] = {51, 76, 127};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sky[size_t(c)], background[c], 4.0) << "sky channel " << c;
    const auto near = mean(390, 335, 450, 375);
    EXPECT_GT(near[1], near[0] + 10.0) << "green over red";
    EXPECT_GT(near[1], near[2] + 10.0) << "green over blue";
    const auto far = mean(600, 355, 660, 375);
    EXPECT_GT(near[1], far[1] + 20.0) << "the lantern's side is the brighter";
    // The skinned bearer stands right of the signpost: his violet coat, warmed by the lantern, is redder than
    // blue and less green than blue, unlike the sky around him. The lantern he holds hides part of the coat
    // behind its cage, an untextured brown material (red over green over blue, not bright).
    int coat = 0, cage = 0;
    for (uint32_t y = 210; y < 295; ++y)
        for (uint32_t x = 340; x < 400; ++x) {
            const uint8_t* p = frame.Pixel(x, y);
            coat += p[0] > p[2] + 15 && p[1] + 10 < p[2];
            cage += p[0] >= 80 && p[0] <= 180 && p[0] > p[1] && p[0] > p[2] + 30 && p[1] > p[2] + 10;
        }
    EXPECT_GT(coat, 90) << "the bearer's pixels";
    EXPECT_GT(cage, 50) << "the lantern's cage";
}

// The cellar that takes the hill's place is drawn, not left as the empty background: its camera sees the
// walls, the barrel with the candle, the door and the bearer, and the candle lights the floor beside the
// barrel warm and bright while the far wall stays in the gloom.
TEST_F(ProgramRunTest, TheCellarIsDrawnAndTheCandleLightsItsFloor) {
    std::string picture;
    const ProcessResult result = RunSharedHillPicture(200, 190, picture);
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
    for (const char* line : {"[Render] Cellar Walls drawn: cellar.d3dmesh with the Mesh effect\n",
                             "[Render] Barrel drawn: barrel.d3dmesh with the Mesh effect\n",
                             "[Render] Candle drawn: candle.d3dmesh with the Mesh effect\n",
                             "[Render] Cellar Door drawn: cellar_door.d3dmesh with the Mesh effect\n",
                             "[Render] Cellar Bearer drawn: bearer.d3dmesh with the Mesh effect\n"})
        EXPECT_TRUE(Contains(result.mOut, line)) << line << result.mOut;
    GfxImage frame;
    std::string error;
    ASSERT_TRUE(GfxReadPng(picture, frame, &error)) << error;
    ASSERT_EQ(frame.mWidth, 800u);
    ASSERT_EQ(frame.mHeight, 450u);
    uint32_t background = 0;
    const int sky[3] = {51, 76, 127};
    for (uint32_t y = 0; y < frame.mHeight; ++y)
        for (uint32_t x = 0; x < frame.mWidth; ++x) {
            const uint8_t* p = frame.Pixel(x, y);
            background += std::abs(p[0] - sky[0]) <= 6 && std::abs(p[1] - sky[1]) <= 6 && std::abs(p[2] - sky[2]) <= 6;
        }
    EXPECT_LT(background, frame.mWidth * frame.mHeight / 20) << "most of the frame is the empty background";
    auto mean = [&](uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        std::array<double, 3> sum{};
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x)
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += frame.Pixel(x, y)[c];
        for (double& v : sum) v /= double((xb - xa) * (yb - ya));
        return sum;
    };
    const auto lit = mean(650, 330, 790, 440);
    const auto gloom = mean(20, 100, 200, 200);
    EXPECT_GT(lit[0], lit[2] + 60.0) << "the candle's light is warm";
    EXPECT_GT(lit[0], gloom[0] + 60.0) << "the floor by the candle is brighter than the far wall";
}

// The lantern's flame is drawn once the script lights it at frame 20, before the hill closes: around the
// lantern (above the crest, right of the signpost) frame 30 has many warm pixels (more red than blue, added
// over the sky) where frame 15, with only the drifting fireflies, has few. Only OpenGL rasterises.
TEST_F(ProgramRunTest, TheLanternsFlameIsDrawnOnceTheScriptLightsIt) {
    int warm[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        std::string picture;
        const ProcessResult result = RunSharedHillPicture(kHillPictureRuns[i].frames, kHillPictureRuns[i].frame, picture);
        ASSERT_EQ(result.mExitCode, 0) << result.mErr;
        if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
        GfxImage frame;
        std::string error;
        ASSERT_TRUE(GfxReadPng(picture, frame, &error)) << error;
        ASSERT_EQ(frame.mWidth, 800u);
        ASSERT_EQ(frame.mHeight, 450u);
        for (uint32_t y = 205; y < 250; ++y)
            for (uint32_t x = 340; x < 430; ++x) {
                const uint8_t* p = frame.Pixel(x, y);
                // Bright yellow-warm: the bearer's violet coat below the flame is red over blue too, but not green;
                // the lantern's brown cage is red over green over blue too, but never this bright.
                warm[i] += p[0] > 180 && p[0] > p[2] + 20 && p[1] > p[2];
            }
    }
    EXPECT_GT(warm[1], 20) << "the flame's pixels in frame 30";
    EXPECT_GT(warm[1], 3 * warm[0] + 10) << "frame 15 had " << warm[0];
}

// The notice board's rich text stands in the world right of the signpost, below the label's band: in frame 15
// its first word is dark red (red well above green and blue) and the lantern icon shows in warm pixels, both
// in the band the board crosses as the camera follows the bearer; the script prints its extents, and from
// frame 22 reveals only the first 30 percent of its quads, so frame 30 has far fewer text pixels there. Only
// OpenGL rasterises.
TEST_F(ProgramRunTest, TheNoticeBoardShowsItsRichTextAndThenOnlyItsStart) {
    GfxImage frames[2];
    for (int i = 0; i < 2; ++i) {
        std::string picture;
        const ProcessResult result = RunSharedHillPicture(kHillPictureRuns[i].frames, kHillPictureRuns[i].frame, picture);
        ASSERT_EQ(result.mExitCode, 0) << result.mErr;
        // 3.23 units: the text's 388 pixels at 120 pixels a unit, its line 36 pixels high about the baseline.
        EXPECT_TRUE(Contains(result.mOut, "Notice extents: (0.00, -0.15) to (3.23, 0.15)\n")) << result.mOut;
        if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
        std::string error;
        ASSERT_TRUE(GfxReadPng(picture, frames[i], &error)) << error;
        ASSERT_EQ(frames[i].mWidth, 800u);
        ASSERT_EQ(frames[i].mHeight, 450u);
    }
    const uint8_t sky[3] = {51, 76, 127};
    int red = 0, warm = 0, text[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        for (uint32_t y = 245; y < 285; ++y)
            for (uint32_t x = 450; x < 760; ++x) {
                const uint8_t* p = frames[i].Pixel(x, y);
                int apart = 0;
                for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(int(p[c]) - int(sky[c])));
                text[i] += apart > 40;
                if (i == 1) continue;
                red += p[0] > p[1] + 40 && p[0] > p[2] + 40 && p[2] < 60;
                warm += p[0] > 200 && p[1] > 120 && p[2] < 110;
            }
    EXPECT_GT(red, 30) << "the dark-red first word in frame 15";
    EXPECT_GT(warm, 8) << "the lantern icon in frame 15";
    EXPECT_GT(text[0], 300) << "the whole text in frame 15";
    EXPECT_LT(2 * text[1], text[0]) << "frame 30 has " << text[1] << " text pixels, frame 15 " << text[0];
    EXPECT_GT(text[1], 30) << "the revealed start in frame 30";
}

// The signpost's label is drawn into the window while the bearer reads it and gone once it is hidden, with the
// hill still open: between frames 15 and 30 its rectangle changes by far more than the rasteriser's tolerance,
// and nothing else above the notice does (the notice below moves with the camera). Only OpenGL rasterises.
TEST_F(ProgramRunTest, TheSignpostLabelIsDrawnUntilTheScriptHidesIt) {
    GfxImage frames[2];
    for (int i = 0; i < 2; ++i) {
        std::string picture;
        const ProcessResult result = RunSharedHillPicture(kHillPictureRuns[i].frames, kHillPictureRuns[i].frame, picture);
        ASSERT_EQ(result.mExitCode, 0) << result.mErr;
        if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
        EXPECT_TRUE(Contains(result.mOut, "Signpost label hidden, 20 frames after it was read\n")) << result.mOut;
        std::string error;
        ASSERT_TRUE(GfxReadPng(picture, frames[i], &error)) << error;
        ASSERT_EQ(frames[i].mWidth, 800u);
        ASSERT_EQ(frames[i].mHeight, 450u);
    }
    constexpr int kTolerance = 6;
    constexpr uint32_t kBand = 240;  // above the notice
    const uint8_t background[3] = {51, 76, 127};
    auto differs = [&](const uint8_t* a, const uint8_t* b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > kTolerance) return true;
        return false;
    };
    // The drawn meshes (the signpost's wood, the grass) hold little blue; the sky, the label's plate and its
    // white letters hold much. The meshes move with the camera and are left out.
    auto mesh = [](const uint8_t* p) { return p[2] < 100; };
    // In frame 30 the label is gone and the lantern's flame burns in its rectangle, and fireflies drift in both:
    // light added to the sky's red is theirs, left out with the meshes.
    auto lit = [&](const uint8_t* p) { return p[0] > background[0] + kTolerance; };
    // The label's rectangle: what the first frame draws in the band far bluer than the sky (the plate and its
    // white letters), the cursor left out; the soft edges where meshes meet the sky are not bluer than the sky.
    auto plate = [&](const uint8_t* p) { return p[2] > background[2] + 40; };
    uint32_t x0 = 800, y0 = kBand, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < kBand; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const bool cursor = x >= 110 && x < 160 && y >= 80 && y < 125;
            const bool viewport = x >= 558 && x < 762 && y >= 20 && y < 138;
            if (cursor || viewport || !plate(frames[0].Pixel(x, y))) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    ASSERT_LT(x0, x1) << "no label drawn in frame 15";
    // The plate's own soft edge belongs to it.
    x0 = x0 > 0 ? x0 - 1 : 0, y0 = y0 > 0 ? y0 - 1 : 0, x1 = std::min(x1 + 1, 800u), y1 = std::min(y1 + 1, kBand);
    EXPECT_GT(x1 - x0, 60u);
    EXPECT_GT(y1 - y0, 20u);
    int changed = 0, elsewhere = 0, compared = 0;
    std::string firstElsewhere;
    for (uint32_t y = 0; y < kBand; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            if (mesh(frames[0].Pixel(x, y)) || mesh(frames[1].Pixel(x, y)) || (lit(frames[0].Pixel(x, y)) && !plate(frames[0].Pixel(x, y))) ||
                lit(frames[1].Pixel(x, y)))
                continue;
            // The hill's viewport in the top right corner shows the label too.
            if (x >= 558 && x < 762 && y >= 20 && y < 138) continue;
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            const bool different = differs(frames[0].Pixel(x, y), frames[1].Pixel(x, y));
            if (inside) {
                ++compared;
                changed += different;
                EXPECT_FALSE(differs(frames[1].Pixel(x, y), background)) << "label left at (" << x << ", " << y << ")";
                if (differs(frames[1].Pixel(x, y), background)) return;
            } else if (different && elsewhere++ == 0) {
                firstElsewhere = std::to_string(x) + ", " + std::to_string(y) + ": " +
                                 std::to_string(frames[0].Pixel(x, y)[2]) + " then " +
                                 std::to_string(frames[1].Pixel(x, y)[2]) + " blue";
            }
        }
    // The plate fills most of what is compared of its rectangle.
    EXPECT_GT(changed, compared / 2);
    EXPECT_EQ(elsewhere, 0) << "first at (" << firstElsewhere << ")";
}

// Frames 30 and 50 of the hill on OpenGL, each from a run of 52 frames that prints `line` and leaves the hill
// open; skips where no OpenGL device starts.
void ProgramRunTest::CaptureHillFrames30And50(const char* line, GfxImage (&frames)[2]) {
    const int frameNumbers[2] = {30, 50};
    for (int i = 0; i < 2; ++i) {
        std::string picture;
        const ProcessResult result = RunSharedHillPicture(52, frameNumbers[i], picture);
        ASSERT_EQ(result.mExitCode, 0) << result.mErr;
        EXPECT_TRUE(Contains(result.mOut, line)) << result.mOut;
        EXPECT_FALSE(Contains(result.mOut, "Scene: the bearer goes down to the cellar")) << "the hill closed early";
        if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
        std::string error;
        ASSERT_TRUE(GfxReadPng(picture, frames[i], &error)) << error;
        ASSERT_EQ(frames[i].mWidth, 800u);
        ASSERT_EQ(frames[i].mHeight, 450u);
    }
}

// The hill's viewport shows the hill a second time, from above through the Crow Camera, in the top right
// corner until the script hides it at frame 40; the hill stays open past frame 50. Between frames 30 and 50
// the viewport's rectangle changes by far more than the rasteriser's tolerance, while the sky beside it above
// the scene's meshes does not, and frame 50 is more than one flat colour. Only OpenGL rasterises.
TEST_F(ProgramRunTest, TheHillViewportShowsTheCrowCameraUntilTheScriptHidesIt) {
    GfxImage frames[2];
    CaptureHillFrames30And50("Viewport: hidden\n", frames);
    if (HasFatalFailure() || IsSkipped()) return;
    constexpr int kTolerance = 6;
    auto differs = [&](const uint8_t* a, const uint8_t* b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > kTolerance) return true;
        return false;
    };
    // Origin (0.70, 0.05), size (0.25, 0.25) of 800 x 450, less a pixel at each edge for its soft border.
    const uint32_t x0 = 561, x1 = 759, y0 = 24, y1 = 134;
    int changed = 0, compared = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            ++compared;
            changed += differs(frames[0].Pixel(x, y), frames[1].Pixel(x, y));
        }
    // The crow sees the hill's grass fill the lower part of the rectangle.
    EXPECT_GT(changed, compared / 4) << "of " << compared;
    // Above the meshes (which move as the camera follows the bearer) the sky stays, the cursor left out; a
    // firefly drifting by adds light, left out as well.
    const uint8_t sky[3] = {51, 76, 127};
    int elsewhere = 0, skyPixels = 0;
    for (uint32_t y = 0; y < 150; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const bool viewport = x + 2 >= x0 && x < x1 + 2 && y + 2 >= y0 && y < y1 + 2;
            const bool cursor = x >= 110 && x < 160 && y >= 80 && y < 125;
            if (viewport || cursor) continue;
            const uint8_t* a = frames[0].Pixel(x, y);
            const uint8_t* b = frames[1].Pixel(x, y);
            if (a[0] > sky[0] + kTolerance || b[0] > sky[0] + kTolerance) continue;
            skyPixels += !differs(a, sky);
            elsewhere += differs(a, b);
        }
    EXPECT_GT(skyPixels, 60000) << "the sky above the hill";
    EXPECT_EQ(elsewhere, 0);
    // Frame 50 still draws the hill: much of it is the grass's green.
    int green = 0;
    for (uint32_t y = 300; y < 450; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const uint8_t* p = frames[1].Pixel(x, y);
            green += p[1] > p[0] + 10 && p[1] > p[2] + 10;
        }
    EXPECT_GT(green, 5000) << "the hill in frame 50";
}

// The lantern's light goes out at frame 40 while the hill stays open (the script says so): between frames 30
// and 50 the ground beside the lantern (the crest under the bearer, within the lamp's reach in both frames)
// loses at least 15 percent of its green, while the far slope on the right, out of the lamp's reach and lit by
// the moon, the ambient light and the probes alone, keeps its colour within the rasteriser's tolerance. The
// camera follows the bearer between the frames, so the regions are wide enough to stay on that ground in both.
// Neither region may be flat white: a saturated frame would hide the change. Only OpenGL rasterises.
TEST_F(ProgramRunTest, TheGroundBesideTheLanternDarkensWhenTheLampGoesOut) {
    GfxImage frames[2];
    CaptureHillFrames30And50("Lantern light: off\n", frames);
    if (HasFatalFailure() || IsSkipped()) return;
    auto mean = [](const GfxImage& frame, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        std::array<double, 3> sum{};
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x)
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += frame.Pixel(x, y)[c];
        for (double& v : sum) v /= double((xb - xa) * (yb - ya));
        return sum;
    };
    const auto besideLit = mean(frames[0], 440, 360, 520, 400);
    const auto besideDark = mean(frames[1], 440, 360, 520, 400);
    const auto farLit = mean(frames[0], 600, 400, 700, 440);
    const auto farDark = mean(frames[1], 600, 400, 700, 440);
    for (const auto* region : {&besideLit, &besideDark, &farLit, &farDark})
        for (double channel : *region) EXPECT_LT(channel, 200.0) << "a saturated region";
    EXPECT_GT(besideLit[1], besideLit[0] + 10.0) << "the grass beside the lantern is green";
    EXPECT_LT(besideDark[1], 0.85 * besideLit[1]) << "green beside the lantern: " << besideLit[1] << " then " << besideDark[1];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(farDark[size_t(c)], farLit[size_t(c)], 5.0) << "far ground, channel " << c;
}

// The bearer's greeting is a chore line on the hill: its subtitle is shown through the subtitle callbacks in
// English while his mouth shapes move, then, after the switch, in German; the signpost's line that follows is cut short by
// LangAdvanceCurrentLine long before its 3 s (6 s of game time on the hill's half-speed clock) are over; then the
// bearer's aside mumbles from his style.
TEST_F(ProgramRunTest, TheBearersGreetingIsAChoreLineWithItsSubtitleInEnglishAndGerman) {
    const ProcessResult result = RunShared({"--headless", "--frame-step", "1/30", "--frames", "90", "--verbose", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string lines[] = {
        "Scene: hill.scene is open with 31 agents\n",
        "Subtitle shown: BEARER: Good evening traveller, mind the steps.\n",
        "Voice line: the greeting chore has ended; the bearer's mouth moved with it\n",
        "Subtitle shown: TR\xC3\x84GER: Guten Abend Reisender, Achtung Stufen.\n",
        "Voice line: the German greeting chore has ended\n",
        "Subtitle shown: SIGNPOST: Lantern Hill, one mile uphill\n",
        "Voice line: the signpost's line of 3 s was cut short after ",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    const int frames = std::atoi(result.mOut.c_str() + at);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 10) << "cut short, not played out";
    // His aside has no lip-sync animation: the chore's style idle names his Nervous style, whose mumble moves
    // his mouth.
    for (const std::string line : {"Subtitle shown: BEARER: Mm, the wick is short again.\n",
                                   "Voice line: the bearer's aside has ended; his mouth mumbled from his Nervous style\n"}) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
}

// The program draws its frames on "RenderThread" (the default with more than one processor), or in place when
// told "--render-thread off"; the hill's frame 15 is the same picture either way (the sky, the grass under the
// lantern, the whole frame on average).
TEST_F(ProgramRunTest, TheHillsFramesDrawnOnTheRenderThreadMatchThoseDrawnInPlace) {
    GfxImage frames[2];
    const char* const modes[2] = {"on", "off"};
    for (int i = 0; i < 2; ++i) {
        const std::string picture = mFolder.Join(std::string("hill-") + modes[i] + ".png");
        const ProcessResult result = Run({"--headless", "--verbose", "--frame-step", "1/30", "--frames", "16", "--gfx", "gl",
                                          "--render-thread", modes[i], "--screenshot", picture, "--screenshot-frame",
                                          "15", SAMPLE_DATA_DIR});
        ASSERT_EQ(result.mExitCode, 0) << result.mErr;
        if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
        EXPECT_TRUE(Contains(result.mOut, "[Render] Hill drawn: hill.d3dmesh with the Mesh effect\n")) << result.mOut;
        std::string error;
        ASSERT_TRUE(GfxReadPng(picture, frames[i], &error)) << error;
        ASSERT_EQ(frames[i].mWidth, 800u);
        ASSERT_EQ(frames[i].mHeight, 450u);
    }
    auto mean = [](const GfxImage& frame, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        std::array<double, 3> sum{};
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x)
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += frame.Pixel(x, y)[c];
        for (double& v : sum) v /= double((xb - xa) * (yb - ya));
        return sum;
    };
    const struct {
        const char* name;
        uint32_t xa, ya, xb, yb;
    } regions[] = {{"sky", 400, 10, 700, 60}, {"grass by the lantern", 390, 335, 450, 375}, {"whole frame", 0, 0, 800, 450}};
    for (const auto& r : regions) {
        const auto threaded = mean(frames[0], r.xa, r.ya, r.xb, r.yb);
        const auto inPlace = mean(frames[1], r.xa, r.ya, r.xb, r.yb);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(threaded[size_t(c)], inPlace[size_t(c)], 3.0) << r.name << " channel " << c;
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--render-thread", "maybe"}, std::vector<std::string>{"--render-thread"}}) {
        const ProcessResult bad = Run(arguments);
        EXPECT_EQ(bad.mExitCode, 2);
        EXPECT_TRUE(Contains(bad.mErr, "--render-thread needs \"on\" or \"off\"")) << bad.mErr;
    }
}

// The 220 Hz level and the loudness of each tenth of a second of a 32-bit float stereo mix at 48 kHz.
struct MixTenth {
    double mDrone = 0.0;
    double mLoudness = 0.0;
};
std::vector<MixTenth> DroneByTenths(const std::string& wav) {
    std::ifstream file(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    std::vector<MixTenth> tenths;
    if (data == std::string::npos || bytes.size() < data + 8) return tenths;
    std::vector<float> samples((bytes.size() - data - 8) / 4);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
    const size_t frames = 4800;
    const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979 * 220.0 / 48000.0);
    for (size_t start = 0; (start + frames) * 2 <= samples.size(); start += frames) {
        double s1 = 0.0, s2 = 0.0, energy = 0.0;
        for (size_t i = start; i < start + frames; ++i) {
            const double value = 0.5 * (double(samples[2 * i]) + samples[2 * i + 1]);
            energy += value * value;
            const double s0 = value + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2);
        tenths.push_back({2.0 * std::sqrt(power) / frames, std::sqrt(energy / frames)});
    }
    return tenths;
}

// The hill theme's 220 Hz drone carries on into the cellar, which asks for the same music in the frame the
// hill closes: from the time it is up for 2.5 s (across the change, a second later) it never falls away (the
// cellar's snapshot takes it 12 dB down, no further), and the mix never goes silent after it while the watch
// goes on (its first 200 frames). The stepped run's sound keeps the frames' pace, so the times hold.
TEST_F(ProgramRunTest, TheHillThemeCarriesOnIntoTheCellar) {
    std::string wav;
    const ProcessResult result = RunSharedNightWatch(wav);
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    ASSERT_TRUE(Contains(result.mOut, "Scene: cellar.scene is open with 10 agents\n")) << result.mOut;
    std::vector<MixTenth> tenths = DroneByTenths(wav);
    ASSERT_GE(tenths.size(), 66u) << "200 frames of mix";
    tenths.resize(66);
    size_t up = 0;
    while (up < tenths.size() && tenths[up].mDrone < 0.05) ++up;
    ASSERT_LT(up + 25, tenths.size()) << "the hill theme is heard";
    for (size_t i = up; i < up + 25; ++i) EXPECT_GT(tenths[i].mDrone, 0.012) << "at " << i / 10.0 << " s";
    for (size_t i = up; i < tenths.size(); ++i) EXPECT_GT(tenths[i].mLoudness, 0.005) << "at " << i / 10.0 << " s";
}

// The signpost is static and so is the hill lamp: the lamp's light is baked into the signpost's vertices,
// and when the lamp goes out at frame 40 the bake follows it (nothing baked is left). The bake draws the
// post with the Mesh effect's baked-light build.
TEST_F(ProgramRunTest, TheSignpostBakesTheHillLampAndLetsItGoWhenTheLampGoesOut) {
    // The lines come from the hill's run that also writes frame 50 (the lamp goes out at 40).
    std::string picture;
    const ProcessResult result = RunSharedHillPicture(52, 50, picture);
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    if (Contains(result.mOut, "No graphics device could be started")) GTEST_SKIP() << "no OpenGL without a screen here";
    const std::string lines[] = {
        "[Render] Signpost: its static lights are baked into its vertices\n",
        "[Render] Signpost drawn: signpost.d3dmesh with the Mesh effect\n",
        "Lantern light: off\n",
        "[Render] Signpost: no static light is baked into its vertices now\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = result.mOut.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << result.mOut;
        at = found + line.size();
    }
    EXPECT_FALSE(Contains(result.mOut, "[Render] Hill: its static lights")) << "the hill is not static";
}

// A quiet game laid over the sample's data: the bearer and the Guard in a scene of their own, where nothing
// sounds but what the script asks for. At a quarter of the game's pace the bearer speaks his greeting (the
// sample's chore line), then one foot after another comes down, two of the bearer's (Footsteps2) and two of
// the Guard's (FootSteps), well apart. The script prints the frames; the mix tells what was heard when: the
// mix's thirtieth of a second number n is the game's frame n.
class QuietGameTest : public ProgramRunTest {
protected:
    struct Heard {
        ProcessResult mResult;
        std::vector<double> mLoudness; // the mix's RMS in each frame's thirtieth of a second
    };

    Heard RunQuietGame() {
        TestFolder source, built;
        EXPECT_TRUE(source.Ok() && built.Ok() && mOut.Ok());
        source.Write("_boot.lua", R"(
local lines = Load("lanternhill.landb")
local function WaitFor(frame)
    while EngineGetFrameNumber() < frame do Yield() end
end
function OnQuietSubtitleShown(id) Print("Quiet: the subtitle is shown at frame " .. EngineGetFrameNumber()) end
function OnQuietSubtitleHidden(id) Print("Quiet: the subtitle is hidden at frame " .. EngineGetFrameNumber()) end
SubtitleSetCreateCallback("OnQuietSubtitleShown")
SubtitleSetDestroyCallback("OnQuietSubtitleHidden")
local function SetDown(foot, x, frame)
    WaitFor(frame)
    AgentSetPos(foot, Vector(x, 0.1, 0))
    Yield()
    AgentSetPos(foot, Vector(x, 0, 0))
    Print("Quiet: a foot is set down at frame " .. EngineGetFrameNumber())
end
function QuietOpened()
    ThreadStart(function()
        WaitFor(20)
        ChorePlay("greeting.chore", 100)
        Print("Quiet: the greeting is asked for at frame " .. EngineGetFrameNumber())
        SetDown("Left Foot", 0.12, 110)
        SetDown("Right Foot", -0.12, 150)
        SetDown("Guard Left Foot", 0.12, 190)
        SetDown("Guard Right Foot", -0.12, 230)
    end)
end
SceneOpen("quiet", "QuietOpened")
)");
        source.Write("quiet.scene.json", R"({"agents": [
    {"name": "quiet.scene", "parents": ["module_scene.prop", "module_sound_listener_interface.prop"],
     "props": {"Scene: Start Visibility": true, "Sound Listener - Listener Agent": "Ears",
               "Scene Time Scale": {"float": 0.25},
               "Scene Audio Event Banks": {"DCArray<FileName<SoundEventBankDummy>>": ["hill.bank"]}}},
    {"name": "Ears", "parents": ["module_camera.prop"], "props": {"Scene: Start Position": {"Vector3": [0, 1, -2]}}},
    {"name": "Lantern Bearer",
     "parents": ["agent_bearer.prop", "module_voicespeaker.prop", "module_footsteps2.prop", "module_lipsync.prop"],
     "props": {"Scene: Start Position": {"Vector3": [0, 0, 0]}, "Scene: Start Visibility": true,
               "Voice Speaker - Dialog Event": {"SoundEventName<2>": "event:/Langs/Dialog"},
               "Voice Speaker - Sound Banks": {"Set<FileName<SoundEventBankDummy>>": ["dialog.bank"]},
               "Footsteps2 - Foot Nodes": {"DCArray<Symbol>": ["Left Foot", "Right Foot"]},
               "Footsteps2 - Default Footstep Bank": {"Footsteps2::FootstepBank": {"event": "event:/Footsteps/Grass"}}}},
    {"name": "Left Foot", "props": {"Scene: Start Position": {"Vector3": [0.12, 0, 0]}, "Scene: Attached": true,
                                    "Scene: Attach Agent": "Lantern Bearer"}},
    {"name": "Right Foot", "props": {"Scene: Start Position": {"Vector3": [-0.12, 0, 0]}, "Scene: Attached": true,
                                     "Scene: Attach Agent": "Lantern Bearer"}},
    {"name": "Guard", "parents": ["module_footsteps.prop"],
     "props": {"Scene: Start Position": {"Vector3": [1, 0.5, 0]}, "Scene: Start Visibility": true,
               "Footsteps - Foot Nodes": {"DCArray<String>": ["Guard Left Foot", "Guard Right Foot"]},
               "Footsteps - Sound files": {"DCArray<Handle<SoundData>>": ["footstep_wood1.ogg", "footstep_wood2.ogg"]},
               "Footsteps - Use Walk Animator": false}},
    {"name": "Guard Left Foot", "props": {"Scene: Start Position": {"Vector3": [0.12, 0, 0]}, "Scene: Attached": true,
                                          "Scene: Attach Agent": "Guard"}},
    {"name": "Guard Right Foot", "props": {"Scene: Start Position": {"Vector3": [-0.12, 0, 0]}, "Scene: Attached": true,
                                           "Scene: Attach Agent": "Guard"}}]})");
        Heard heard;
        // One build and run serve both cases of a test run (SharedRun.h): the game and its mix lie beside
        // the kept run.
        const std::string kept = programtest::SharedRunPath({"quiet game"});
        const std::string data = kept + ".game";
        const std::string wav = kept + ".wav";
        const std::vector<std::string> arguments{"--headless", "--gfx", "recording", "--frame-step", "1/30",
                                                 "--frames", "270", "--audio-wav", wav, data};
        heard.mResult = programtest::SharedRun(arguments, [&] {
            std::error_code error;
            std::filesystem::remove_all(data, error);
            std::filesystem::remove(wav, error);
            const ProcessResult build = RunProcess(SAMPLE_BUILD_PATH, {source.Path(), built.Path()}, mOut.Path());
            EXPECT_EQ(build.mExitCode, 0) << build.mOut << build.mErr;
            if (build.mExitCode != 0) return build;
            std::filesystem::copy(SAMPLE_DATA_DIR, data, std::filesystem::copy_options::recursive);
            std::filesystem::copy(built.Path(), data,
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
            return Run(arguments);
        });
        if (heard.mResult.mExitCode != 0) return heard;
        std::ifstream file(wav, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find("data");
        if (at == std::string::npos || bytes.size() < at + 8) return heard;
        std::vector<float> samples((bytes.size() - at - 8) / 4);
        std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
        const size_t perFrame = 1600; // 48 kHz over 30 frames a second
        for (size_t start = 0; (start + perFrame) * 2 <= samples.size(); start += perFrame) {
            double sum = 0.0;
            for (size_t i = 2 * start; i < 2 * (start + perFrame); ++i) sum += double(samples[i]) * samples[i];
            heard.mLoudness.push_back(std::sqrt(sum / (2.0 * perFrame)));
        }
        return heard;
    }

    // The frame numbers printed after each occurrence of `line`.
    static std::vector<size_t> FramesAfter(const std::string& out, const std::string& line) {
        std::vector<size_t> frames;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            frames.push_back(size_t(std::atoi(out.c_str() + at + line.size())));
        return frames;
    }

    static double Loudest(const std::vector<double>& loudness, size_t from, size_t to) {
        double loudest = 0.0;
        for (size_t i = from; i < std::min(to, loudness.size()); ++i) loudest = std::max(loudest, loudness[i]);
        return loudest;
    }

    TestFolder mOut;
};

// The greeting's voice is heard while its subtitle is shown, and neither before nor after: the chore line plays
// its speaker's dialog event, which finds the recording in the bearer's dialog bank, and ends with the line.
TEST_F(QuietGameTest, TheBearersGreetingIsHeardWhileItsSubtitleIsShown) {
    const Heard heard = RunQuietGame();
    ASSERT_EQ(heard.mResult.mExitCode, 0) << heard.mResult.mErr;
    EXPECT_FALSE(Contains(heard.mResult.mOut, "ScriptError")) << heard.mResult.mOut;
    const std::vector<size_t> shown = FramesAfter(heard.mResult.mOut, "Quiet: the subtitle is shown at frame ");
    const std::vector<size_t> hidden = FramesAfter(heard.mResult.mOut, "Quiet: the subtitle is hidden at frame ");
    const std::vector<size_t> asked = FramesAfter(heard.mResult.mOut, "Quiet: the greeting is asked for at frame ");
    ASSERT_EQ(shown.size(), 1u) << heard.mResult.mOut;
    ASSERT_EQ(hidden.size(), 1u) << heard.mResult.mOut;
    ASSERT_EQ(asked.size(), 1u) << heard.mResult.mOut;
    // Heard from the frame the greeting is asked for, the frame its subtitle shows.
    EXPECT_EQ(shown[0], asked[0]);
    ASSERT_GT(heard.mLoudness.size(), asked[0]);
    EXPECT_GT(heard.mLoudness[asked[0]], 0.01) << "the voice on the frame it is asked for";
    // 0.4 s of the line at a quarter of the pace.
    EXPECT_GE(hidden[0], shown[0] + 40) << heard.mResult.mOut;
    ASSERT_GT(heard.mLoudness.size(), hidden[0] + 30);
    EXPECT_LT(Loudest(heard.mLoudness, 0, shown[0]), 1e-4) << "nothing sounds before the line";
    size_t spoken = 0;
    for (size_t i = shown[0]; i <= hidden[0] + 1; ++i)
        if (heard.mLoudness[i] > 0.01) ++spoken;
    EXPECT_GE(spoken, 8u) << "frames of the line that hold the voice";
    EXPECT_GT(Loudest(heard.mLoudness, shown[0], hidden[0] + 2), 0.05);
    EXPECT_LT(Loudest(heard.mLoudness, hidden[0] + 3, hidden[0] + 30), 1e-4) << "the voice ends with its line";
}

// Each foot that comes down sounds one step: one burst of sound after each landing, out of silence, from the
// bearer's footstep event and then the Guard's footstep files.
TEST_F(QuietGameTest, EachLandingOfAFootSoundsOneStep) {
    const Heard heard = RunQuietGame();
    ASSERT_EQ(heard.mResult.mExitCode, 0) << heard.mResult.mErr;
    const std::vector<size_t> landings = FramesAfter(heard.mResult.mOut, "Quiet: a foot is set down at frame ");
    ASSERT_EQ(landings.size(), 4u) << heard.mResult.mOut;
    ASSERT_GT(heard.mLoudness.size(), landings.back() + 30);
    // The onsets of sound after the greeting: frames that are heard after one that is not.
    std::vector<size_t> onsets;
    for (size_t i = landings.front() - 20; i < heard.mLoudness.size(); ++i)
        if (heard.mLoudness[i] > 0.01 && heard.mLoudness[i - 1] < 1e-3) onsets.push_back(i);
    ASSERT_EQ(onsets.size(), landings.size()) << "one step for each landing";
    for (size_t i = 0; i < landings.size(); ++i) {
        // Each step on the frame its foot lands, the first of each module too.
        EXPECT_EQ(onsets[i], landings[i]) << "step " << i;
        EXPECT_GT(Loudest(heard.mLoudness, onsets[i], onsets[i] + 6), 0.03) << "step " << i;
    }
}

// A shared run is made once per test run and kept for its later cases; a failed one is made again by each.
TEST(ProgramSharedRunTest, OneRunServesTheTestRunAndAFailedRunIsNotKept) {
    const std::string marker = "shared-run-test " + std::to_string(::getpid()) + " " +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    int runs = 0;
    const auto succeed = [&] {
        ++runs;
        ProcessResult result;
        result.mExitCode = 0;
        result.mOut = std::string("out\n\0with a zero", 16) + marker;
        result.mErr = "err";
        return result;
    };
    const ProcessResult first = programtest::SharedRun({marker, "ok"}, succeed);
    const ProcessResult second = programtest::SharedRun({marker, "ok"}, succeed);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(second.mExitCode, 0);
    EXPECT_EQ(second.mOut, first.mOut);
    EXPECT_EQ(second.mErr, "err");
    // Other arguments are another run.
    programtest::SharedRun({marker, "other"}, succeed);
    EXPECT_EQ(runs, 2);

    int failedRuns = 0;
    const auto fail = [&] {
        ++failedRuns;
        ProcessResult result;
        result.mExitCode = 3;
        result.mOut = "partial";
        return result;
    };
    EXPECT_EQ(programtest::SharedRun({marker, "fails"}, fail).mExitCode, 3);
    EXPECT_EQ(programtest::SharedRun({marker, "fails"}, fail).mOut, "partial");
    EXPECT_EQ(failedRuns, 2);

    std::error_code error;
    for (const char* kind : {"ok", "other", "fails"})
        for (const char* suffix : {".run", ".lock"})
            std::filesystem::remove(programtest::SharedRunPath({marker, kind}) + suffix, error);
}

// The hill's theme alone in a quiet scene of its own, then in the sample's cellar, which asks for the same music
// and turns on its snapshot (the music bus 12 dB down, fading in over a second). The theme's 220 Hz drone holds
// from 0.8 s to 4.5 s of the theme: on the hill it is measured before the change, in the cellar once the
// snapshot has faded in, both within the drone's steady part.
TEST_F(ProgramRunTest, TheCellarsSnapshotTakesTheHillThemeTwelveDecibelsDown) {
    TestFolder source, built, out;
    ASSERT_TRUE(source.Ok() && built.Ok() && out.Ok());
    source.Write("_boot.lua", R"(
function QuietCellarOpened()
    Print("Quiet: the hill is " .. (SceneIsActiveByName("quietmusic.scene") and "open" or "closed"))
end
function QuietMusicOpened()
    ThreadStart(function()
        while EngineGetFrameNumber() < 75 do Yield() end
        SoundStartMusicDriftForSceneChange("quietmusic.scene")
        SceneOpen("cellar", "QuietCellarOpened")
        Print("Quiet: the cellar opens at frame " .. EngineGetFrameNumber())
    end)
end
SceneOpen("quietmusic", "QuietMusicOpened")
)");
    source.Write("quietmusic.scene.json", R"({"agents": [
    {"name": "quietmusic.scene", "parents": ["module_scene.prop"],
     "props": {"Scene: Start Visibility": true,
               "Scene Audio Event Banks": {"DCArray<FileName<SoundEventBankDummy>>": ["hill.bank"]}}},
    {"name": "Quiet Music", "parents": ["module_sound_music_interface.prop"],
     "props": {"Sound Music - Event Name": {"SoundEventName<0>": "event:/Music/Hill"},
               "Sound Music - Event is Looping": true, "Sound Music - Fade Time": {"float": 0.1},
               "Sound Music - Play": true}}]})");
    const ProcessResult build = RunProcess(SAMPLE_BUILD_PATH, {source.Path(), built.Path()}, out.Path());
    ASSERT_EQ(build.mExitCode, 0) << build.mOut << build.mErr;
    const std::string data = out.Path() + "game";
    std::filesystem::copy(SAMPLE_DATA_DIR, data, std::filesystem::copy_options::recursive);
    std::filesystem::copy(built.Path(), data,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::string wav = out.Path() + "mix.wav";
    const ProcessResult result =
        Run({"--headless", "--gfx", "recording", "--frame-step", "1/30", "--frames", "150", "--audio-wav", wav.c_str(),
             data.c_str()});
    ASSERT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_FALSE(Contains(result.mOut, "ScriptError")) << result.mOut;
    ASSERT_TRUE(Contains(result.mOut, "Quiet: the hill is closed\n")) << result.mOut;
    const std::string opens = "Quiet: the cellar opens at frame ";
    const size_t at = result.mOut.find(opens);
    ASSERT_NE(at, std::string::npos) << result.mOut;
    const double change = std::atoi(result.mOut.c_str() + at + opens.size()) / 30.0;

    const std::vector<MixTenth> tenths = DroneByTenths(wav);
    size_t start = 0;
    while (start < tenths.size() && tenths[start].mDrone < 0.01) ++start;
    const double theme = start / 10.0; // the theme's start, to a tenth
    auto mean = [&tenths](double from, double to) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = size_t(from * 10.0 + 0.999); i + 1 <= size_t(to * 10.0) && i < tenths.size(); ++i, ++count)
            sum += tenths[i].mDrone;
        return count >= 3 ? sum / count : 0.0;
    };
    // The theme may take most of a second to start while its bank loads; the windows follow it.
    const double hill = mean(theme + 0.8, change - 0.1);
    const double cellar = mean(change + 1.2, theme + 4.3);
    ASSERT_GT(hill, 0.01) << "the theme is heard on the hill (from " << theme << " s, the change at " << change << " s)";
    ASSERT_GT(cellar, 0.0) << "the theme is heard in the cellar";
    EXPECT_NEAR(20.0 * std::log10(cellar / hill), -12.0, 1.5) << "hill " << hill << ", cellar " << cellar;
}

// The moon is the hill's directional shadow light: in frame 30 the signpost's shadow lies on the slope below
// and left of it (the darkest 8 x 8 square of that ground is at least 20 percent darker than the lit ground
// to its right), and once the script has cleared the signpost's "Cast Shadow" at frame 40 no square of that
// ground in frame 50 is that much darker than the ground beside it (the tiled grass has darker blades of its
// own, well short of a shadow). Only OpenGL rasterises.
TEST_F(ProgramRunTest, TheSignpostCastsItsShadowUntilTheScriptClearsItsCastShadow) {
    GfxImage frames[2];
    CaptureHillFrames30And50("Signpost shadow: off\n", frames);
    if (HasFatalFailure() || IsSkipped()) return;
    auto green = [](const GfxImage& frame, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        double sum = 0.0;
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x) sum += frame.Pixel(x, y)[1];
        return sum / double((xb - xa) * (yb - ya));
    };
    // The grass is lit by the lantern from the right and tiled with its pattern: the darkest square of the
    // slope without a shadow is a little darker than the ground beside it, far less than a shadow makes it.
    auto darkest = [&](const GfxImage& frame) {
        double lowest = 255.0;
        for (uint32_t y = 400; y + 8 <= 432; y += 2)
            for (uint32_t x = 260; x + 8 <= 340; x += 2) lowest = std::min(lowest, green(frame, x, y, x + 8, y + 8));
        return lowest;
    };
    const double shadowed = darkest(frames[0]), beside = green(frames[0], 340, 404, 380, 432);
    EXPECT_GT(beside, 40.0) << "the lit grass";
    EXPECT_LT(shadowed, 0.8 * beside) << "the signpost's shadow: " << shadowed << " beside " << beside;
    const double cleared = darkest(frames[1]), besideLater = green(frames[1], 340, 404, 380, 432);
    EXPECT_GT(cleared, 0.8 * besideLater) << "no shadow once the signpost casts none: " << cleared << " beside " << besideLater;
}
