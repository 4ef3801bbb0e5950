// The whole engine frame (GameEngine::Loop, headless, stepped clock) in a scene of 100 and of 1,000 living agents,
// made for it by the engine's own writers from the sample's assets: each agent the lantern bearer's skinned mesh
// on his skeleton, idling through his walk animator and breathing through his style's chore, selectable and lit
// by the scene's light groups; a tenth of them walk paths over the walk boxes, a tenth carry a text label, a
// twentieth a looping sound emitter (on the loopback device), and the scripts call a function per agent every
// frame. On the recording device, and again on OpenGL without a screen (Mesa's software rasteriser).
//
// Counters: the heap calls of a steady frame (operator new and malloc alike, every thread: the engine heap and the
// pools take their blocks from malloc, so a frame served from them counts nothing), and the engine's heap
// bytes per agent once the scene is open. BM_WholeFrameSteps/N reports each step's share of the frame (the frame tells
// its steps to an observer; the shares are of the main thread's CPU time).

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "Host/gfx/GfxDevice.h"
#include "SampleBuild/SampleBuildRules.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <time.h>

namespace {

std::atomic<int64_t> gHeapCalls{0};

} // namespace

// Every allocation of the process counts: the standard containers' (operator new) and the engine heap's and
// pools' (malloc underneath).
void* operator new(std::size_t size) {
    gHeapCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

constexpr int kSizes[] = {100, 1000};

fs::path ProgramFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

std::string Vector3(float x, float y, float z) {
    std::ostringstream text;
    text << "{\"Vector3\": [" << x << ", " << y << ", " << z << "]}";
    return text.str();
}

// The crowd scene of the given size, as a scene source the sample build turns into "crowd<N>.scene".
std::string CrowdScene(int agents) {
    std::ostringstream scene;
    scene << R"({"agents": [
  {"name": "crowd)" << agents << R"(.scene", "parents": ["module_scene.prop", "module_sound_listener_interface.prop"],
   "props": {"Scene: Start Visibility": true, "Walk Boxes": {"Handle<WalkBoxes>": "hill.wbox"},
             "Sound Listener - Listener Agent": "Crowd Camera",
             "Scene Audio Event Banks": {"DCArray<FileName<SoundEventBankDummy>>": ["hill.bank"]}}},
  {"name": "Crowd Camera", "parents": ["module_camera.prop"], "props": {"Scene: Start Position": {"Vector3": [2, 3, -12]}}},
  {"name": "Crowd Moon", "parents": ["module_light.prop"],
   "props": {"Scene: Start Position": {"Vector3": [0, 20, 0]}, "Scene: Start Visibility": true,
             "Scene: Start Quaterion": {"Quaternion": [0.733727, 0.183432, 0, 0.654215]},
             "Light Type": {"LightType": "Directional"}, "Light Color": {"Color": [0.7, 0.75, 0.9, 1]},
             "Light Intensity": {"float": 0.6}, "Light Groups": {"Set<Symbol>": ["default"]}}},
  {"name": "Crowd Lamp", "parents": ["module_light.prop"],
   "props": {"Scene: Start Position": {"Vector3": [2, 2, -1]}, "Scene: Start Visibility": true,
             "Light Type": {"LightType": "Point Light"}, "Light Color": {"Color": [1, 0.7, 0.35, 1]},
             "Light Intensity": {"float": 1.5}, "Light Max Distance": {"float": 12},
             "Light Groups": {"Set<Symbol>": ["default"]}}})";
    for (int i = 0; i < agents; ++i) {
        // A grid over the walk boxes' area, x from -2 to 6 and z from -4 to 2.
        const int columns = 40;
        const float x = -2.0f + 8.0f * float(i % columns) / float(columns - 1);
        const float z = -4.0f + 6.0f * float(i / columns) / float((agents + columns - 1) / columns);
        scene << ",\n  {\"name\": \"Walker " << i << "\", \"parents\": [\"agent_bearer.prop\", \"module_path_to.prop\", "
              << "\"module_walk_animator.prop\", \"module_skeleton.prop\", \"module_style.prop\", \"module_renderable.prop\", "
              << "\"module_selectable.prop\"" << (i % 20 == 0 ? ", \"module_soundevent_emitter.prop\"" : "") << "], \"props\": {"
              << "\"Scene: Start Position\": " << Vector3(x, 0, z) << ", \"Scene: Start Visibility\": true, "
              << "\"D3D Mesh\": {\"Handle<D3DMesh>\": \"bearer.d3dmesh\"}, "
              << "\"Walk Animation - Idle\": {\"AnimOrChore\": \"bearer_idle.anm\"}, "
              << "\"Walk Animation - Forward\": {\"AnimOrChore\": \"bearer_walk.anm\"}, "
              << "\"Skeleton File\": {\"Handle<Skeleton>\": \"bearer.skl\"}, \"Game Selectable\": true";
        if (i % 20 == 0)
            scene << ", \"Sound Event Emitter - Event Name\": {\"SoundEventName<0>\": \"event:/SFX/Chimes\"}, "
                  << "\"Sound Event Emitter - Event is Looping\": true, \"Sound Event Emitter - Play\": true";
        scene << "}}";
        if (i % 10 == 5)
            scene << ",\n  {\"name\": \"Label " << i << "\", \"parents\": [\"module_text.prop\"], \"props\": {"
                  << "\"Scene: Start Position\": " << Vector3(x, 2.2f, z) << ", \"Scene: Start Visibility\": true, "
                  << "\"Text Font\": {\"Handle<Font>\": \"DejaVuSans_24.font\"}, \"Text String\": \"Walker " << i << "\"}}";
    }
    scene << "\n]}\n";
    return scene.str();
}

// The boot script: the crowd opens on request; every frame a script function runs for every agent, and each
// tenth agent walks between two points over the walk boxes.
constexpr const char* kBootScript = R"(
crowd = {}
walking = {}
function CrowdTick(agent)
    local position = AgentGetWorldPos(agent)
    return position.x
end
function CrowdOnOpen()
    crowd = {}
    walking = {}
    for i = 0, crowdSize - 1 do
        crowd[#crowd + 1] = "Walker " .. i
        if i % 10 == 0 then walking[#walking + 1] = { name = "Walker " .. i, side = i % 20 } end
    end
end
function CrowdOpen(size)
    crowdSize = size
    SceneOpen("crowd" .. size, "CrowdOnOpen")
end
ThreadStart(function()
    while true do
        for i = 1, #crowd do CrowdTick(crowd[i]) end
        for i = 1, #walking do
            local walker = walking[i]
            if AgentExists(walker.name) and not PathAgentIsPathing(walker.name) then
                walker.side = 1 - walker.side
                PathAgentTo(walker.name, Vector(walker.side == 0 and -1 or 5, 0, walker.side == 0 and -3 or 1))
            end
        end
        Yield()
    end
end)
)";

bool Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// The game folder: the built sample's data with the crowd scenes and the crowd's own boot script. Empty when it
// could not be made.
std::string MakeCrowdGame() {
    const fs::path sample = ProgramFolder() / "sample";
    const fs::path game = fs::temp_directory_path() / ("engine-crowd-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(game, ec);
    fs::copy(sample, game, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "bench_frame_at_scale: cannot copy %s: %s\n", sample.c_str(), ec.message().c_str());
        return {};
    }
    const fs::path sources = game / ".sources";
    fs::create_directories(sources, ec);
    std::string error;
    if (!Write(sources / "_boot.lua", kBootScript) ||
        !BuildScriptFile((sources / "_boot.lua").string(), (game / "_boot.lua").string(), error)) {
        std::fprintf(stderr, "bench_frame_at_scale: the boot script: %s\n", error.c_str());
        return {};
    }
    for (int size : kSizes) {
        const std::string name = "crowd" + std::to_string(size);
        const fs::path source = sources / (name + ".scene.json");
        if (!Write(source, CrowdScene(size)) || !BuildSceneFile(source.string(), (game / (name + ".scene")).string(), error)) {
            std::fprintf(stderr, "bench_frame_at_scale: %s: %s\n", name.c_str(), error.c_str());
            return {};
        }
    }
    return game.string() + "/";
}

// Every frame holds a thirtieth of a second, however long it took.
uint32_t gNowMs = 0;
uint32_t SteppedMilliseconds() { return gNowMs += 33; }

// What the heaps hold: the engine heap's blocks in use, and the system allocator's.
struct HeapBytes {
    int64_t mEngine = 0;
    int64_t mSystem = 0;
};
HeapBytes HeapBytesNow() {
    const struct mallinfo2 info = mallinfo2();
    return {EngineHeap::BytesInUse(), int64_t(info.uordblks + info.hblkhd)};
}
// Once each crowd has settled.
HeapBytes gOpenBytes[2];

struct Running {
    bool mbStarted = false;
    int32_t mBackend = -1;
    int mOpenSize = 0;
    std::string mGame;
};
Running gRun;

void Stop() {
    if (!gRun.mbStarted) return;
    GameEngine::Shutdown();
    gRun.mbStarted = false;
    gRun.mBackend = -1;
    gRun.mOpenSize = 0;
}

bool Start(int32_t backend) {
    if (gRun.mbStarted && gRun.mBackend == backend) return true;
    Stop();
    if (gRun.mGame.empty()) {
        {
            // The writers' own start-up, gone before the engine's.
            const SampleBuildEnvironment writers;
            gRun.mGame = MakeCrowdGame();
        }
        if (gRun.mGame.empty()) return false;
        // The player's preferences and saves go to a home of the run's own.
        const std::string home = gRun.mGame + ".home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    }
    EngineHostOptions options;
    options.mbHeadless = true;
    options.mDataFolder = gRun.mGame.c_str();
    options.mbRequireStartScript = true;
    options.mbSound = true;
    options.mGfxBackend = backend;
    options.mFrameStep = 1.0f / 30.0f;
    GameEngine::SetHostOptions(options);
    GameEngine::GetFrameClock().SetTimeSource(&SteppedMilliseconds);
    // The engine's routine lines stay out of the figures; its warnings and errors show.
    ConsoleBase::SetThreadVerbosity(0);
    if (!GameEngine::Initialize(nullptr)) return false;
    // As the program's outer loop does: the boot script runs at the first frame.
    ScriptManager::SetPendingScript("_boot.lua", false);
    Application::Initialize();
    GameEngine::GetGameWindow()->Show(1);
    Application::PumpMessages();
    gRun.mbStarted = true;
    gRun.mBackend = backend;
    // The boot script starts at the first frames.
    for (int i = 0; i < 30; ++i) GameEngine::Loop();
    return true;
}

// Opens the crowd of this size and lets it settle: agents set up, walkers under way, resources loaded.
bool OpenCrowd(int size) {
    if (gRun.mOpenSize == size) return true;
    ScriptManager::ExecuteString(String::Format("CrowdOpen(%d)", size));
    for (int i = 0; i < 120; ++i) GameEngine::Loop();
    gRun.mOpenSize = size;
    gOpenBytes[size == kSizes[0] ? 0 : 1] = HeapBytesNow();
    return Agent::FindAgent(Symbol(String::Format("Walker %d", size - 1))) != nullptr;
}

void FrameAtScale(benchmark::State& state, int32_t backend) {
    const int size = int(state.range(0));
    if (!Start(backend) || !OpenCrowd(size)) {
        state.SkipWithError("the crowd game did not start");
        return;
    }
    const int64_t before = gHeapCalls.load(std::memory_order_relaxed);
    for (auto _ : state) benchmark::DoNotOptimize(GameEngine::Loop());
    const int64_t calls = gHeapCalls.load(std::memory_order_relaxed) - before;
    state.counters["heap_calls_per_frame"] = double(calls) / double(state.iterations());
    state.counters["agents"] = size;
    // What an agent more holds: the difference of the two crowds, once both have been open.
    const HeapBytes small = gOpenBytes[0], large = gOpenBytes[1];
    if (size == kSizes[1] && small.mSystem != 0 && large.mSystem != 0) {
        const double more = double(kSizes[1] - kSizes[0]);
        state.counters["engine_heap_bytes_per_agent"] = double(large.mEngine - small.mEngine) / more;
        state.counters["system_heap_bytes_per_agent"] = double(large.mSystem - small.mSystem) / more;
    }
    state.counters["us_per_agent"] =
        benchmark::Counter(double(size), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The main thread's CPU time, in nanoseconds.
int64_t ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The steps' CPU times, in the order the frame tells them.
struct StepTimes {
    static constexpr int kMaxSteps = 32;
    const char* mNames[kMaxSteps] = {};
    int64_t mNanoseconds[kMaxSteps] = {};
    int mCount = 0;
    int64_t mLast = 0;

    void Tell(const char* step) {
        const int64_t now = ThreadNanoseconds();
        int at = 0;
        while (at < mCount && mNames[at] != step) ++at;
        if (at == mCount && mCount < kMaxSteps) mNames[mCount++] = step;
        // The first step opens the frame: what it "took" is the time since the last frame ended.
        if (at < mCount && mLast != 0 && at != 0) mNanoseconds[at] += now - mLast;
        mLast = now;
    }
};
StepTimes gSteps;

void BM_WholeFrameSteps(benchmark::State& state) {
    const int size = int(state.range(0));
    if (!Start(eGfxBackend_Recording) || !OpenCrowd(size)) {
        state.SkipWithError("the crowd game did not start");
        return;
    }
    gSteps = StepTimes();
    GameEngine::SetFrameStepObserver([](const char* step) { gSteps.Tell(step); });
    for (auto _ : state) benchmark::DoNotOptimize(GameEngine::Loop());
    GameEngine::SetFrameStepObserver(nullptr);
    int64_t total = 0;
    for (int i = 0; i < gSteps.mCount; ++i) total += gSteps.mNanoseconds[i];
    for (int i = 1; i < gSteps.mCount; ++i)
        state.counters[std::string("share ") + gSteps.mNames[i]] = total ? double(gSteps.mNanoseconds[i]) / double(total) : 0.0;
}
BENCHMARK(BM_WholeFrameSteps)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state) { FrameAtScale(state, eGfxBackend_Recording); }
BENCHMARK(BM_WholeFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WholeFrameOpenGL(benchmark::State& state) { FrameAtScale(state, eGfxBackend_OpenGL); }
BENCHMARK(BM_WholeFrameOpenGL)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const int result = RunBenchmarksThen(argc, argv, [] {
        Stop();
        if (!gRun.mGame.empty()) {
            std::error_code ec;
            fs::remove_all(fs::path(gRun.mGame).parent_path(), ec);
        }
    });
    return result;
}
