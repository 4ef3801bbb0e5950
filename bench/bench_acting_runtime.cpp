// The acting runtime, each beside a plain baseline in the same run:
// - One frame of style-slot status updates and the purge for 1,000 agents with two slots each, against a
//   plain loop over an array of the same states and contributions. Goal: within 2x.
// - Parsing 10,000 acting commands of three to six words, against splitting the same texts and looking each
//   word up in one hash set. Goal: within 3x.
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingCommand.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Times two pairs of Google Benchmark functions, each pair reporting the same item count per
// iteration so that their rates compare directly. The status pair builds its data before the timed
// loop, then repeats one frame's work over it. The parse pair shares one list of texts and reduces
// each pass to a count, which keeps the work from being optimized away. Both engine-side
// benchmarks go through a start-up that runs once per process, so they can run in either order or
// alone.
constexpr int kAgents = 1000;
constexpr int kCommands = 10000;

// The initializer of the function's static does the work, so later calls fall straight through.
void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        TypeDescriptionOf<PropertySet>();
        return true;
    }();
    (void)started;
}

// Two slots of every agent play a class's group; each status holds a controller that is fully in.
struct Statuses {
    Statuses() {
        StartUp();
        // The monitor steps the statuses in the frame's periodic pass.
        ActingRuntime::Install(nullptr);
        guide = new StyleGuide();
        paletteClass = guide->NewPaletteClass(true);
        paletteClass->mName = "calm";
        for (int a = 0; a < kAgents; ++a) {
            const String agent = String::Format("agent %d", a);
            for (int32_t slot = 1; slot <= 2; ++slot) {
                ActingRuntime::SetStyleSlotPaletteClass(slot, agent, HandleBase(), paletteClass, false, -1, -1);
                // The lookup relies on the call above having made a status for the same slot and
                // agent, as the result is dereferenced directly.
                PaletteClassStatus* status = ActingRuntime::GetCurrentStatus(slot, agent);
                status->mpController = new PlaybackController();
                status->mState = PaletteClassStatus::eStatusTransitionIn;
            }
        }
    }
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so each fixture has to undo its installation before the next one installs again. The
    // guide goes last, after the runtime that was handed its class.
    ~Statuses() {
        ActingRuntime::Uninstall();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        delete guide;
    }
    StyleGuide* guide = nullptr;
    ActingPaletteClass* paletteClass = nullptr;
};

void BM_ActingStatusFrame(benchmark::State& state) {
    Statuses statuses;
    for (auto _ : state) {
        Periodic::UpdateAll();
        ActingRuntime::PurgeFinishedStatuses();
    }
    // Counts 1,000 agents times two slots, so the rate is per status, not per frame.
    state.SetItemsProcessed(state.iterations() * kAgents * 2);
}
BENCHMARK(BM_ActingStatusFrame);

void BM_ActingStatusFrameBaseline(benchmark::State& state) {
    struct Plain {
        int32_t state;
        float contribution;
    };
    std::vector<Plain> plain(kAgents * 2, Plain{2, 1.0f});
    for (auto _ : state) {
        for (Plain& p : plain) {
            // The first pass moves all 2,000 entries from 2 to 3. After that neither condition
            // matches, so later passes measure only the tests and the count.
            if (p.state == 2 && p.contribution > 0.999999f && p.contribution < 1.000001f) p.state = 3;
            if (p.state == 4 && p.contribution < 1e-6f) p.state = 5;
        }
        // Survivors are counted and nothing is erased, so the array keeps its size for every
        // iteration.
        size_t kept = 0;
        for (const Plain& p : plain)
            if (p.state != 5) ++kept;
        benchmark::DoNotOptimize(kept);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAgents * 2);
}
BENCHMARK(BM_ActingStatusFrameBaseline);

std::vector<std::string> Commands() {
    const char* const forms[] = {"look at the Guard", "stop act very happy", "pause 1.5 and wait",
                                 "warden look towards cam now", "slightly cross and tired today", "alias 12 of three"};
    std::vector<std::string> commands;
    // The six forms repeat in turn: 10,000 is 6 * 1,666 + 4, so the first four appear 1,667 times
    // and the last two 1,666 times.
    for (int i = 0; i < kCommands; ++i) commands.push_back(forms[i % 6]);
    return commands;
}

void BM_ActingCommandParse(benchmark::State& state) {
    StartUp();
    const std::vector<std::string> commands = Commands();
    const String actor("BOB");
    for (auto _ : state) {
        int valid = 0;
        for (const std::string& text : commands) {
            // A fresh command for each text keeps one parse from leaving state for the next, and
            // puts its construction inside the timed work.
            ActingCommand command;
            valid += command.Parse(std::string_view(text), actor) ? 1 : 0;
        }
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_ActingCommandParse);

void BM_ActingCommandParseBaseline(benchmark::State& state) {
    const std::vector<std::string> commands = Commands();
    const std::unordered_set<std::string> words = {"look", "at", "stop", "act", "very", "pause", "alias", "cam"};
    for (auto _ : state) {
        int found = 0;
        for (const std::string& text : commands) {
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find_first_of(" ,", at);
                if (end == std::string::npos) end = text.size();
                // The test skips the empty piece between adjacent separators, such as a comma
                // followed by a space. The set's keys are std::string, so each lookup pays for a
                // substr copy.
                if (end > at) found += words.count(text.substr(at, end - at)) ? 1 : 0;
                // Steps over the separator. For the 17 characters of "look at the Guard" the last
                // word ends at 17, so this becomes 18 and the loop stops.
                at = end + 1;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_ActingCommandParseBaseline);

} // namespace
