/*
 * Runs a SampleDataCache on an AudioSystem whose backend answers opens and lengths from a script,
 * so loading, failing, evicting and preloading happen at a known call. Each test scripts its
 * resources by file name, acts through keys, and then calls Update, where the cache finishes
 * releases, evicts and serves preloads. References decide what may go: a held load adds one, a
 * preload none, and an entry with references survives a zero budget and a moved location.
 * CacheBench reports a missing entry as -1, so removal can be told from a zero count.
 */
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"

#include "Host/audio/AudioSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using SoundSystemInternal::AudioThread::SampleDataCache;
using SoundSystemInternal::AudioThread::SoundFileName;

namespace {

// A cache over the scripted backend, on a clock the test moves.
struct CacheBench {
    // No test here moves it off 0, so the delay a preload is queued with is also its due time.
    double mNow = 0.0;
    // Make fills this through its address while mAudio is being built; the backend itself belongs
    // to the unique_ptr handed to mAudio. Moved below mAudio and given an initializer, the member
    // would lose the pointer again.
    ScriptedAudioBackend* mpBackend;
    AudioSystem mAudio;
    // Takes the address of mAudio, so it is declared after it: built later and destroyed first.
    // Its clock callback captures the bench, which therefore has to stay where it was built.
    SampleDataCache mCache;

    static std::unique_ptr<AudioBackend> Make(ScriptedAudioBackend** out) {
        auto backend = std::make_unique<ScriptedAudioBackend>();
        *out = backend.get();
        return backend;
    }
    CacheBench() : mAudio(Make(&mpBackend)), mCache(&mAudio, [this] { return mNow; }) {}

    // Must name the same folder as Name, or the cache would open a file the script does not know.
    static SampleDataCache::Key Key(const char* resource) {
        return {Symbol(resource), Symbol("folder"), false};
    }
    std::string Name(const char* resource) { return SoundFileName(Symbol("folder"), Symbol(resource)); }
    // The tests call this ahead of the load or preload that opens the file. The default of 100 ms
    // is far below the ten seconds from which a preload streams.
    void Ready(const char* resource, uint32_t milliseconds = 100) {
        mpBackend->ScriptOpenState(Name(resource), AudioOpenState::eReady);
        mpBackend->ScriptLength(Name(resource), milliseconds);
    }
    int State(const char* resource) {
        const SampleDataCache::Entry* entry = mCache.FindEntry(Key(resource));
        return entry ? entry->mState : -1;
    }
    int References(const char* resource) {
        const SampleDataCache::Entry* entry = mCache.FindEntry(Key(resource));
        return entry ? entry->mReferences : -1;
    }
};

} // namespace

TEST(SampleDataCache, TwoHeldLoadsShareOneSoundUntilBothAreReleased) {
    CacheBench bench;
    bench.Ready("bell");
    bench.mCache.LoadSoundData(CacheBench::Key("bell"), SampleDataCache::eSampleHeld, false);
    bench.mCache.LoadSoundData(CacheBench::Key("bell"), SampleDataCache::eSampleHeld, false);
    EXPECT_EQ(bench.mCache.GetOpenCount(), 1);
    EXPECT_EQ(bench.References("bell"), 2);
    EXPECT_NE(bench.mCache.GetPlayableSound(CacheBench::Key("bell"), false), nullptr);
    // Takes the count from 2 to 1. The second release below takes it to 0, and the entry is gone
    // after the next Update.
    bench.mCache.ReleaseSoundData(CacheBench::Key("bell"), true);
    bench.mCache.Update();
    EXPECT_EQ(bench.State("bell"), SampleDataCache::eReady); // one holder left: still cached
    bench.mCache.ReleaseSoundData(CacheBench::Key("bell"), true);
    bench.mCache.Update();
    EXPECT_EQ(bench.State("bell"), -1);
    EXPECT_TRUE(bench.mCache.GetLruList().empty());
}

TEST(SampleDataCache, APendingReleaseComesBackWithoutReopening) {
    CacheBench bench;
    // An open still under way keeps the release from finishing, so the entry has to wait in the
    // pending list.
    bench.mpBackend->ScriptOpenState(bench.Name("wind"), AudioOpenState::eLoading);
    bench.mCache.LoadSoundData(CacheBench::Key("wind"), SampleDataCache::eSampleHeld, false);
    bench.mCache.ReleaseSoundData(CacheBench::Key("wind"), true);
    EXPECT_EQ(bench.State("wind"), SampleDataCache::eReleasePending);
    ASSERT_EQ(bench.mCache.GetPendingReleases().size(), 1u);
    bench.mCache.Update(); // still opening: it waits
    EXPECT_EQ(bench.State("wind"), SampleDataCache::eReleasePending);
    // Takes the entry back out of the pending list. The open count stays 1, and the one reference
    // is the new load's, the old one having been released.
    bench.mCache.LoadSoundData(CacheBench::Key("wind"), SampleDataCache::eSampleHeld, false);
    EXPECT_EQ(bench.State("wind"), SampleDataCache::eOpening);
    EXPECT_TRUE(bench.mCache.GetPendingReleases().empty());
    EXPECT_EQ(bench.mCache.GetOpenCount(), 1);
    EXPECT_EQ(bench.References("wind"), 1);
}

TEST(SampleDataCache, AnOpenThatFailsOrIsRefusedMarksTheEntryFailed) {
    CacheBench bench;
    // Two ways to fail: this open starts and then reports an error, while the refused one below
    // gives no sound at all.
    bench.mpBackend->ScriptOpenState(bench.Name("missing"), AudioOpenState::eError);
    bench.mpBackend->ScriptRefusedOpen(bench.Name("refused"));
    bench.Ready("fine");
    // Loaded before the other two, so by age it would be first to go; finding the refused entry at
    // the front shows that it was put ahead of older ones.
    bench.mCache.LoadSoundData(CacheBench::Key("fine"), SampleDataCache::eSampleHeld, false);
    for (const char* name : {"missing", "refused"}) {
        SCOPED_TRACE(name);
        bench.mCache.LoadSoundData(CacheBench::Key(name), SampleDataCache::eSampleHeld, false);
        EXPECT_TRUE(bench.mCache.IsFailed(CacheBench::Key(name)));
        EXPECT_EQ(bench.mCache.GetPlayableSound(CacheBench::Key(name), false), nullptr);
    }
    // A refused open holds nothing and is the first to go.
    EXPECT_EQ(bench.References("refused"), 0);
    EXPECT_EQ(bench.mCache.GetLruList().front().mResource, Symbol("refused"));
}

TEST(SampleDataCache, EvictionSkipsHeldSoundsAndTakesAtMostTenPerUpdate) {
    CacheBench bench;
    const std::string names[] = {"a", "b", "c"};
    for (const auto& name : names) {
        bench.Ready(name.c_str());
        bench.mCache.LoadSoundData(CacheBench::Key(name.c_str()), SampleDataCache::eSampleHeld, false);
    }
    // With a budget of 0 nothing fits, so it is their references that keep these three.
    bench.mCache.SetMemoryBudget(0);
    bench.mCache.Update();
    EXPECT_EQ(bench.mCache.GetEvictionCount(), 0);
    EXPECT_EQ(bench.mCache.GetLruList().size(), 3u);
    EXPECT_EQ(bench.mCache.GetEntryCount(), 3u);

    std::vector<std::string> idle;
    for (int i = 0; i < 15; ++i) idle.push_back("idle" + std::to_string(i));
    bench.mCache.SetMemoryBudget(SampleDataCache::kDefaultBudget); // loads run an update too
    for (const auto& name : idle) {
        bench.Ready(name.c_str(), 10);
        bench.mCache.LoadSoundData(CacheBench::Key(name.c_str()), SampleDataCache::eSample, false);
    }
    bench.mCache.SetMemoryBudget(0);
    const int before = bench.mCache.GetEvictionCount();
    // Ten steps an update, and stepping over a held sound is one of them.
    bench.mCache.Update();
    // Three steps pass over a, b and c, which leaves seven evictions. The next update spends its
    // ten the same way for 14, and the third finds one idle sound left, for 15.
    EXPECT_EQ(bench.mCache.GetEvictionCount() - before, 7);
    bench.mCache.Update();
    EXPECT_EQ(bench.mCache.GetEvictionCount() - before, 14);
    bench.mCache.Update();
    EXPECT_EQ(bench.mCache.GetEvictionCount() - before, 15);
    EXPECT_EQ(bench.mCache.GetEntryCount(), 3u); // the held ones stay
}

TEST(SampleDataCache, PreloadsLookFiveSecondsAheadTenPerUpdateSoonestFirst) {
    CacheBench bench;
    bench.Ready("soon");
    bench.Ready("late");
    // The clock stands at 0, so 4.9 lies inside the reach of five seconds and 5.1 outside it.
    bench.mCache.QueueSoundDataPreload(Symbol("late"), Symbol("folder"), 5.1f);
    bench.mCache.QueueSoundDataPreload(Symbol("soon"), Symbol("folder"), 4.9f);
    bench.mCache.Update(); // probes the one in reach
    bench.mCache.Update(); // reads its length and loads it
    EXPECT_EQ(bench.State("soon"), SampleDataCache::eReady);
    EXPECT_EQ(bench.State("late"), -1);
    EXPECT_EQ(bench.References("soon"), 0); // a preload holds nothing

    CacheBench many;
    for (int i = 0; i < 15; ++i) {
        const std::string name = "p" + std::to_string(i);
        many.Ready(name.c_str());
        // p0 is due at 1.5 s and p14 at 0.1 s, all within reach, so the limit of ten alone
        // decides: p14 down to p5 get loaded, p4 down to p0 do not.
        many.mCache.QueueSoundDataPreload(Symbol(name.c_str()), Symbol("folder"), 0.1f * float(15 - i));
    }
    many.mCache.Update();
    many.mCache.Update();
    for (int i = 0; i < 15; ++i) {
        const std::string name = "p" + std::to_string(i);
        SCOPED_TRACE(name);
        // The five due last (the lowest numbers) wait for the next update.
        EXPECT_EQ(many.State(name.c_str()), i < 5 ? -1 : int(SampleDataCache::eReady));
    }
}

// Requests queued across updates, ties among them: the queue stays latest first, ties in the order queued,
// as one stable sort of everything queued would leave it.
TEST(SampleDataCache, PreloadsQueuedAcrossUpdatesKeepOneStableOrder) {
    CacheBench bench;
    // All due times are 60 s or more, beyond the reach of a preload, so no update takes a request
    // away and the whole queue can be compared. The empty batch covers an update with nothing new.
    const std::vector<std::vector<float>> batches = {
        {90.0f, 70.0f, 70.0f, 80.0f}, {75.0f}, {95.0f, 70.0f, 60.0f}, {}, {80.0f, 85.0f, 80.0f, 99.0f, 61.0f}};
    std::vector<std::pair<float, std::string>> queued;
    for (const auto& batch : batches) {
        for (float due : batch) {
            const std::string name = "r" + std::to_string(queued.size());
            bench.mCache.QueueSoundDataPreload(Symbol(name.c_str()), Symbol("folder"), due);
            queued.emplace_back(due, name);
        }
        bench.mCache.Update();
        std::vector<std::pair<float, std::string>> expected = queued;
        // The strict comparison leaves ties in the order queued: after the third batch the three
        // 70s stand as r1, r2, r6.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const auto& preloads = bench.mCache.GetPreloads();
        ASSERT_EQ(preloads.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(preloads[i].mDue, double(expected[i].first)) << i;
            EXPECT_EQ(preloads[i].mKey.mResource, Symbol(expected[i].second.c_str())) << i;
        }
    }
}

TEST(SampleDataCache, AProbeOfTenSecondsOrMoreStreams) {
    struct Case {
        uint32_t milliseconds;
        bool stream;
    };
    for (const Case& c : {Case{10000, true}, Case{9999, false}}) {
        SCOPED_TRACE(c.milliseconds);
        CacheBench bench;
        bench.Ready("theme", c.milliseconds);
        bench.mCache.QueueSoundDataPreload(Symbol("theme"), Symbol("folder"), 0.0f);
        // The first update probes the length and the second acts on it, because whether to stream
        // depends on that length.
        bench.mCache.Update();
        bench.mCache.Update();
        const SampleDataCache::Entry* entry = bench.mCache.FindEntry(CacheBench::Key("theme"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mbStream, c.stream);
        EXPECT_TRUE(bench.mCache.GetPreloads().empty());
    }
}

TEST(SampleDataCache, ResourcesServedFromAnotherLocationAreDropped) {
    CacheBench bench;
    bench.Ready("stays");
    bench.Ready("moved");
    bench.mCache.LoadSoundData(CacheBench::Key("stays"), SampleDataCache::eSample, false);
    bench.mCache.LoadSoundData(CacheBench::Key("moved"), SampleDataCache::eSample, false);
    // The callback tells where a resource is served from now. For "stays" that is still the folder
    // in its key; for "moved" it is "patch", so the entry no longer matches.
    bench.mCache.InvalidateMovedResources(
        [](const Symbol& resource) { return resource == Symbol("stays") ? Symbol("folder") : Symbol("patch"); });
    bench.mCache.Update();
    EXPECT_EQ(bench.State("stays"), SampleDataCache::eReady);
    EXPECT_EQ(bench.State("moved"), -1);
}

// A channel that holds a sound keeps it while its location moves; it goes once the channel lets it go.
TEST(SampleDataCache, AHeldSoundOutlivesAMoveOfItsLocation) {
    CacheBench bench;
    bench.Ready("moved");
    bench.mCache.LoadSoundData(CacheBench::Key("moved"), SampleDataCache::eSampleHeld, false);
    bench.mCache.Update();
    ASSERT_EQ(bench.References("moved"), 1);
    // The one reference carries the entry through this move and the update after it; the release
    // below takes the count to 0 and the entry goes.
    bench.mCache.InvalidateMovedResources([](const Symbol&) { return Symbol("patch"); });
    bench.mCache.Update();
    EXPECT_EQ(bench.State("moved"), SampleDataCache::eReady);
    bench.mCache.ReleaseSoundData(CacheBench::Key("moved"), true);
    bench.mCache.Update();
    EXPECT_EQ(bench.State("moved"), -1);
}
