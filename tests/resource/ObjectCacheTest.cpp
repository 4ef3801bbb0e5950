#include "CacheTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Record = HandleObjectInfo;

bool IsQueued(const Record* record) { return record->HasFlags(Record::eCacheQueued); }

class ObjectCacheTest : public CacheTest {
public:
    void SetUp() override {
        CacheTest::SetUp();
        // Records can then be given ages without negative frame numbers.
        AdvanceFrames(1000);
    }

    // Puts a record at the back of the queue as the fill would.
    void Enqueue(Record* record) {
        ObjectCache::UnloadQueue& queue = Queue();
        record->ModifyRefCount(+1);
        record->AddFlags(Record::eCacheQueued);
        queue.mRing[queue.mTail] = record;
        queue.mTail = (queue.mTail + 1) % ObjectCache::kQueueCapacity;
        ++queue.mCount;
    }
    void MakeTight() { SetAvailable(ObjectCache::Budget() / 20); }
    void MakeRelaxed() { SetAvailable(ObjectCache::Budget() / 2); }
    uint64_t Percent(uint32_t percent) const { return ObjectCache::Budget() / 100 * percent; }
};

// ---- Queue -------------------------------------------------------------------------------------------------

TEST_F(ObjectCacheTest, FillQueuesOnlyRecordsThatMayBeUnloaded) {
    struct Case {
        const char* name;
        int32_t age;
        std::function<void(Record*)> prepare;
        bool queued;
    } cases[] = {
        {"old", 100, nullptr, true},
        {"just-old-enough", 31, nullptr, true},
        {"used-30-frames-ago", 30, nullptr, false},
        {"used-now", 0, nullptr, false},
        {"locked", 100, [](Record* r) { r->ModifyLockCount(+1); }, false},
        {"pinned", 100, [](Record* r) { r->SetNonPurgable(true); }, false},
        {"transient", 100, [](Record* r) { r->AddFlags(Record::eTransient); }, false},
        {"loading", 100, [](Record* r) { r->AddFlags(Record::eLoading); }, false},
        {"drawn", 100, [](Record* r) { r->SetGenerationUsed(EngineCounters::CacheGeneration()); }, false},
        {"embedded", 100, [](Record* r) { r->SetHasEmbedded(true); }, false},
    };
    std::vector<Record*> records;
    for (const Case& c : cases) {
        records.push_back(MakeRecord(c.name, 1024, c.age));
        if (c.prepare) c.prepare(records.back());
    }
    Record* dialog = MakeRecord<CacheTestDlg>("dialog", 1024, 100);
    dialog->SetHasEmbedded(true);

    Cache().Update();

    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(IsQueued(records[i]), cases[i].queued) << cases[i].name;
        // The table's, the fixture's and, when queued, the queue's reference.
        EXPECT_EQ(records[i]->GetRefCount(), cases[i].queued ? 3 : 2) << cases[i].name;
    }
    EXPECT_TRUE(IsQueued(dialog)) << "dialog trees may be queued with embedded resources";
    EXPECT_EQ(Queue().mCount, 3u);
    for (Record* record : records) EXPECT_TRUE(record->GetObject()) << "nothing unloads without pressure";
}

TEST_F(ObjectCacheTest, FillForgetsUnreferencedRecordsWithoutObject) {
    {
        HandleBase handle = HandleObjectInfoTable::FindOrCreate(ResourceAddress("never-loaded.ctr"),
                                                                TypeDescriptionOf<CacheTestResource>());
        ASSERT_FALSE(handle.IsEmpty());
    }
    Record* kept = MakeRecord("kept", 0, 100);
    kept->Unload();
    kept->SetNonPurgable(true);
    ASSERT_EQ(HandleObjectInfoTable::GetCount(), 2u);

    Cache().Update();

    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("never-loaded.ctr")));
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u) << "a pinned record stays";
}

TEST_F(ObjectCacheTest, FillLooksAtThirtyTwoRecordsPerStepAndResumes) {
    std::vector<Record*> records;
    for (int i = 0; i < 100; ++i) records.push_back(MakeRecord("r" + std::to_string(i), 1024, 100));
    const uint32_t expected[] = {32, 64, 96, 100, 100};
    for (uint32_t count : expected) {
        Cache().Update();
        EXPECT_EQ(Queue().mCount, count);
    }
    for (Record* record : records) EXPECT_TRUE(IsQueued(record));
}

TEST_F(ObjectCacheTest, WithoutPressureOnlyPassedPreloadTimesLeave) {
    PreloadTimer& timer = Cache().GetPreloadTimer();
    timer.mTime = 10.0f;
    Record* passed = MakeRecord("passed", 1024, 100);
    passed->mPreloadTimer = &timer;
    passed->mPreloadTime = 5.0f;
    Record* plain = MakeRecord("plain", 1024, 100);
    Record* pending = MakeRecord("pending", 1024, 100);
    pending->mPreloadTimer = &timer;
    pending->mPreloadTime = 12.0f;
    Record* orphan = MakeRecord("orphan", 1024, 100);
    {
        PreloadTimer gone;
        gone.mTime = 100.0f;
        orphan->mPreloadTimer = &gone;
        orphan->mPreloadTime = 1.0f;
    }

    for (int frame = 0; frame < 5; ++frame) Cache().Update();

    EXPECT_FALSE(passed->GetObject()) << "its preload time has passed on a live timer";
    EXPECT_FALSE(IsQueued(passed));
    for (Record* record : {plain, pending, orphan}) {
        EXPECT_TRUE(record->GetObject());
        EXPECT_TRUE(IsQueued(record));
    }
}

TEST_F(ObjectCacheTest, UnderPressureOldRecordsLeaveEightPerFrame) {
    std::vector<Record*> records;
    for (int i = 0; i < 20; ++i) records.push_back(MakeRecord("old" + std::to_string(i), 1024, 100));
    Record* recent = MakeRecord("recent", 1024, 10);
    MakeTight();

    const int32_t expected[] = {12, 4, 0};
    for (int32_t left : expected) {
        Cache().Update();
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [](Record* r) { return r->GetObject() != nullptr; }),
                  left);
    }
    EXPECT_TRUE(recent->GetObject());
    EXPECT_EQ(Queue().mCount, 0u);
    for (Record* record : records) {
        EXPECT_FALSE(IsQueued(record));
        EXPECT_EQ(record->GetRefCount(), 2) << "the queue gave its reference back";
    }
}

TEST_F(ObjectCacheTest, UnderPressureRecentlyUsedQueuedRecordsWaitForTheirPreloadTime) {
    Record* record = MakeRecord("back-in-use", 1024, 100);
    Cache().Update();
    ASSERT_TRUE(IsQueued(record));
    record->SetFrameUsed(EngineCounters::FrameCounter());
    MakeTight();
    Cache().Update();
    EXPECT_TRUE(record->GetObject());
    EXPECT_TRUE(IsQueued(record));
}

TEST_F(ObjectCacheTest, TrimTakesTheMostRecentlyQueuedFromTheBack) {
    std::vector<Record*> queued;
    for (int i = 0; i < 900; ++i) {
        queued.push_back(MakeRecord("q" + std::to_string(i), 0, 100));
        Enqueue(queued.back());
    }
    // The last 32 are back in use, so that the fill does not queue them again.
    for (int i = 868; i < 900; ++i) queued[i]->SetFrameUsed(EngineCounters::FrameCounter());

    Cache().Update();

    EXPECT_EQ(Queue().mCount, 868u);
    for (int i = 0; i < 900; ++i) {
        EXPECT_EQ(IsQueued(queued[i]), i < 868) << i;
        EXPECT_EQ(queued[i]->GetRefCount(), i < 868 ? 3 : 2) << i;
    }
}

TEST_F(ObjectCacheTest, FillIsSkippedWhileTheTrimmedQueueStaysLong) {
    for (int i = 0; i < 1000; ++i) Enqueue(MakeRecord("q" + std::to_string(i), 0, 100));
    std::vector<Record*> waiting;
    for (int i = 0; i < 10; ++i) waiting.push_back(MakeRecord("w" + std::to_string(i), 0, 100));

    Cache().Update();

    EXPECT_EQ(Queue().mCount, 968u);
    for (Record* record : waiting) EXPECT_FALSE(IsQueued(record));
}

TEST_F(ObjectCacheTest, RankingOrdersNearOldFutureRecent) {
    PreloadTimer& timer = Cache().GetPreloadTimer();
    timer.mTime = 100.0f;
    mShell.mGameTime = 50.0f;
    auto preloaded = [&](const char* name, float secondsAgo) {
        Record* r = MakeRecord(name, 1024, 500);
        r->mPreloadTimer = &timer;
        r->mPreloadTime = timer.mTime - secondsAgo;
        return r;
    };
    auto needed = [&](const char* name, float inSeconds) {
        Record* r = MakeRecord(name, 1024, 500);
        r->mNeededTime = mShell.mGameTime + inSeconds;
        return r;
    };
    Record* passed10 = preloaded("passed10", 10.0f);
    Record* passed2 = preloaded("passed2", 2.0f);
    Record* dueSoon = preloaded("dueSoon", -3.0f); // 3 s ahead: still near
    Record* dueLater = preloaded("dueLater", -5.0f); // 5 s ahead: ranked by its age
    Record* unused200 = MakeRecord("unused200", 1024, 200);
    Record* unused50 = MakeRecord("unused50", 1024, 50);
    Record* unused150 = MakeRecord("unused150", 1024, 150);
    Record* unused300 = MakeRecord("unused300", 1024, 300);
    Record* wantedIn10 = needed("wantedIn10", 10.0f);
    Record* wantedIn20 = needed("wantedIn20", 20.0f);
    Record* wantedNow = needed("wantedNow", 0.25f); // not in the future: ranked by its age (old)

    const std::pair<Record*, Record*> before[] = {
        {passed10, passed2},   {passed2, dueSoon},     {passed2, unused200}, {dueSoon, unused150},
        {unused200, unused50}, {unused150, unused300}, {unused300, wantedIn10}, {wantedIn20, wantedIn10},
        {wantedIn10, unused50}, {dueLater, wantedIn10}, {wantedNow, wantedIn20}, {passed10, wantedIn20},
    };
    for (const auto& [a, b] : before) {
        EXPECT_TRUE(ObjectCache::CompareUnloadCandidates(a, b)) << a->GetObjectName().ToDecimalText();
        EXPECT_FALSE(ObjectCache::CompareUnloadCandidates(b, a)) << b->GetObjectName().ToDecimalText();
    }
    EXPECT_FALSE(ObjectCache::CompareUnloadCandidates(unused200, unused200));
}

TEST_F(ObjectCacheTest, SortingConvergesOnTheRankedOrder) {
    std::vector<Record*> records;
    for (int i = 0; i < 300; ++i) records.push_back(MakeRecord("r" + std::to_string(i), 0, 200 + (i * 37) % 301));
    for (int frame = 0; frame < 200; ++frame) Cache().Update();
    ASSERT_EQ(Queue().mCount, 300u);
    const std::vector<Record*> order = QueuedRecords();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), &ObjectCache::CompareUnloadCandidates));
}

TEST_F(ObjectCacheTest, UpdateAdvancesThePreloadTimerByScaledFrameTime) {
    mShell.mDeltaTime = 0.5f;
    mShell.mTimeScale = 2.0f;
    Cache().Update();
    Cache().Update();
    EXPECT_FLOAT_EQ(Cache().GetPreloadTimer().mTime, 2.0f);
    EXPECT_FLOAT_EQ(Queue().mPressureFraction, ObjectCache::kFramePressureFraction);
}

// ---- Records that nothing may unload ---------------------------------------------------------------------

TEST_F(ObjectCacheTest, KeptRecordsSurviveEveryPass) {
    struct Keep {
        const char* name;
        std::function<void(Record*)> apply;
    } keeps[] = {
        {"locked", [](Record* r) { r->ModifyLockCount(+1); }},
        {"pinned", [](Record* r) { r->SetNonPurgable(true); }},
        {"transient", [](Record* r) { r->AddFlags(Record::eTransient); }},
        {"loading", [](Record* r) { r->AddFlags(Record::eLoading); }},
        {"drawn", [](Record* r) { r->SetGenerationUsed(EngineCounters::CacheGeneration()); }},
    };
    struct Pass {
        const char* name;
        std::function<void()> run;
    } passes[] = {
        {"queue under pressure",
         [&] {
             MakeTight();
             for (int i = 0; i < 5; ++i) Cache().Update();
         }},
        {"ReclaimHeap", [] { ObjectCache::ReclaimHeap(UINT64_MAX / 2, true); }},
        {"ReclaimVram", [] { ObjectCache::ReclaimVram(UINT64_MAX / 2, true); }},
        {"UnloadUnused", [] { ObjectCache::UnloadUnused(nullptr); }},
        {"UnloadStale", [] { ObjectCache::UnloadStale(0, false); }},
        {"UnloadAll", [&] { Cache().UnloadAll(); }},
        {"Purge",
         [&] {
             MakeTight();
             Cache().Purge(0.5f, UINT64_MAX / 2);
         }},
    };
    mShell.mAutoAdvanceMs = 1;
    for (const Pass& pass : passes) {
        std::vector<Record*> kept;
        for (const Keep& keep : keeps) {
            kept.push_back(MakeRecord<CacheTestTexture>(std::string(pass.name) + keep.name, 1024, 100));
            keep.apply(kept.back());
        }
        Record* free = MakeRecord<CacheTestTexture>(std::string(pass.name) + "free", 1024, 100);
        pass.run();
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(kept[i]->GetObject()) << pass.name << ": " << keeps[i].name;
        EXPECT_FALSE(free->GetObject()) << pass.name << " unloads what nothing keeps";
        for (Record* record : kept) {
            record->mLockCount.store(0);
            record->ClearFlags(ObjectCache::kKeepMask);
            record->Unload();
        }
        MakeRelaxed();
    }
}

// ---- Reclaims ----------------------------------------------------------------------------------------------

TEST_F(ObjectCacheTest, ReclaimHeapSparesRecentAndEmbeddedUnlessAsked) {
    Record* old100 = MakeRecord("old100", 1 << 20, 100);
    Record* old50 = MakeRecord("old50", 1 << 20, 50);
    Record* usedNow = MakeRecord("usedNow", 1 << 20, 0);
    Record* usedLastFrame = MakeRecord("usedLastFrame", 1 << 20, 1);
    Record* embedded = MakeRecord("embedded", 1 << 20, 100);
    embedded->SetHasEmbedded(true);

    EXPECT_FALSE(ObjectCache::ReclaimHeap(Percent(90), false)) << "the target cannot be reached";
    EXPECT_FALSE(old100->GetObject());
    EXPECT_FALSE(old50->GetObject());
    for (Record* record : {usedNow, usedLastFrame, embedded}) EXPECT_TRUE(record->GetObject());

    ObjectCache::ReclaimHeap(Percent(90), true);
    for (Record* record : {usedNow, usedLastFrame, embedded}) EXPECT_FALSE(record->GetObject());
    EXPECT_EQ(CacheTestObject::sLiveCount, 0);
}

TEST_F(ObjectCacheTest, ReclaimHeapUnloadsOldCandidatesBeforeRecentOnesAndStopsAtTheTarget) {
    Record* old100 = MakeRecord("old100", 4 << 20, 100);
    Record* old50 = MakeRecord("old50", 4 << 20, 50);
    Record* usedNow = MakeRecord("usedNow", 4 << 20, 0);

    // The most recently used of the old records goes first; one is enough for the amount asked.
    EXPECT_TRUE(ObjectCache::ReclaimHeap(1 << 20, true));
    EXPECT_TRUE(old100->GetObject());
    EXPECT_FALSE(old50->GetObject());
    EXPECT_TRUE(usedNow->GetObject());
    EXPECT_EQ(mRender.mReleaseRequests, std::vector<uint64_t>{1 << 20});
}

TEST_F(ObjectCacheTest, ReclaimHeapForgetsUnreferencedRecordsWithoutObject) {
    MakeRecord("unreferenced", 1 << 20, 100, false);
    Record* held = MakeRecord("held", 1 << 20, 100);
    ObjectCache::ReclaimHeap(Percent(90), false);
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("oxcache:unreferenced")));
    EXPECT_TRUE(HandleObjectInfoTable::Contains(ResourceAddress("oxcache:held")));
    EXPECT_FALSE(held->GetObject());
}

TEST_F(ObjectCacheTest, ReclaimVramUnloadsOneVideoRecordAndAnswersFalse) {
    auto texture = [&](const char* name, int32_t age, uint64_t video) {
        Record* r = MakeRecord<CacheTestTexture>(name, 1024, age);
        static_cast<CacheTestObject*>(r->GetObject())->mVideoBytes = video;
        return r;
    };
    Record* older = texture("older", 100, 1);
    Record* biggerVideo = texture("biggerVideo", 50, 8 << 20);
    Record* smallerVideo = texture("smallerVideo", 50, 1 << 20);
    Record* plain = MakeRecord("plain", 1024, 50);

    EXPECT_FALSE(ObjectCache::ReclaimVram(UINT64_MAX / 2, true));
    EXPECT_FALSE(smallerVideo->GetObject()) << "the most recently used, then the fewest video bytes";
    for (Record* record : {older, biggerVideo, plain}) EXPECT_TRUE(record->GetObject());
    EXPECT_EQ(ObjectCache::RecordBytes(biggerVideo), 1024u + (8u << 20));
}

// ---- Low memory --------------------------------------------------------------------------------------------

TEST_F(ObjectCacheTest, LowMemoryCheckDoesNothingWithATenthAvailable) {
    Record* record = MakeRecord("old", 1 << 20, 100);
    SetAvailable(Percent(11));
    ObjectCache::CheckMemoryPressure(0);
    EXPECT_TRUE(record->GetObject());
    EXPECT_TRUE(mScripts.mCollections.empty());
}

TEST_F(ObjectCacheTest, LowMemoryCheckPurgesThroughTheQueueFirst) {
    mShell.mAutoAdvanceMs = 1;
    std::vector<Record*> records;
    for (int i = 0; i < 10; ++i) records.push_back(MakeRecord("old" + std::to_string(i), Percent(3), 100));
    SetAvailable(Percent(5));

    Cache().EndFrame();

    EXPECT_GE(ObjectCache::BytesAvailable(), Percent(20) - Percent(1));
    EXPECT_GT(std::count_if(records.begin(), records.end(), [](Record* r) { return !r->GetObject(); }), 0);
    EXPECT_EQ(mScripts.mCollections, std::vector<int32_t>{1}) << "the purge's collection only";
    EXPECT_FALSE(ConsoleHas("low memory warnings"));
    EXPECT_FALSE(Queue().mbAdmitEmbedded);
    EXPECT_FLOAT_EQ(Queue().mPressureFraction, ObjectCache::kDefaultPressureFraction);
}

TEST_F(ObjectCacheTest, LowMemoryCheckReclaimsInRoundsAndWaitsFiveSecondsBeforeForcingAgain) {
    mShell.mAutoAdvanceMs = 1;
    // Used 10 frames ago: too recent for the queue, old enough for a reclaim.
    std::vector<Record*> records;
    for (int i = 0; i < 10; ++i) records.push_back(MakeRecord("r" + std::to_string(i), Percent(3), 10));
    SetAvailable(Percent(5));

    ObjectCache::CheckMemoryPressure(0);

    EXPECT_GE(ObjectCache::BytesAvailable(), Percent(20));
    EXPECT_TRUE(ConsoleHas("Received 0 low memory warnings this frame, current memory pressure is 0"));
    EXPECT_EQ(mScripts.mCollections, (std::vector<int32_t>{1, 1}));

    // A second shortage within 5 seconds does nothing.
    Record* next = MakeRecord("next", Percent(3), 10);
    SetAvailable(Percent(5));
    mScripts.mCollections.clear();
    ObjectCache::CheckMemoryPressure(0);
    EXPECT_TRUE(next->GetObject());
    EXPECT_TRUE(mScripts.mCollections.empty());

    // Extra pressure forces it at once.
    ObjectCache::CheckMemoryPressure(1);
    EXPECT_FALSE(next->GetObject());

    // And so does the passing of time.
    Record* later = MakeRecord("later", Percent(3), 10);
    SetAvailable(Percent(5));
    mShell.AdvanceSeconds(6.0);
    ObjectCache::CheckMemoryPressure(0);
    EXPECT_FALSE(later->GetObject());
}

TEST_F(ObjectCacheTest, PurgeRefusesOtherThreads) {
    bool answer = true;
    std::thread([&] { answer = Cache().Purge(0.5f, UINT64_MAX / 2); }).join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(mScripts.mCollections.empty());
}

// ---- Whole-table passes -------------------------------------------------------------------------------------

TEST_F(ObjectCacheTest, UnloadUnusedByTypeAndForgetsUnreferenced) {
    Record* resource = MakeRecord("resource", 1024, 0);
    Record* texture = MakeRecord<CacheTestTexture>("texture", 1024, 0);
    MakeRecord<CacheTestTexture>("unreferencedTexture", 1024, 0, false);

    EXPECT_EQ(ObjectCache::UnloadUnused(TypeDescriptionOf<CacheTestTexture>()), 2u);
    EXPECT_TRUE(resource->GetObject());
    EXPECT_FALSE(texture->GetObject());
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("oxcache:unreferencedTexture")));
    EXPECT_TRUE(HandleObjectInfoTable::Contains(ResourceAddress("oxcache:texture")));

    EXPECT_EQ(ObjectCache::UnloadUnused(nullptr), 1u);
    EXPECT_FALSE(resource->GetObject());
}

TEST_F(ObjectCacheTest, UnloadAllEmptiesTheQueueAndFlushesRenderDeletions) {
    std::vector<Record*> records;
    for (int i = 0; i < 5; ++i) records.push_back(MakeRecord("r" + std::to_string(i), 1024, 100));
    Cache().Update();
    ASSERT_EQ(Queue().mCount, 5u);
    // Unreferenced once the queue lets go.
    mHandles.clear();

    EXPECT_EQ(Cache().UnloadAll(), 0u) << "the unload passes already forgot them";
    EXPECT_EQ(Queue().mCount, 0u);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u);
    EXPECT_EQ(mRender.mDeferredDeleteFrames, 1);
    EXPECT_EQ(CacheTestObject::sLiveCount, 0);
}

TEST_F(ObjectCacheTest, UnloadStaleHonoursAgeBatchAndTypes) {
    EngineCounters::AdvancePreloadBatch(5);
    struct Case {
        const char* name;
        std::function<Record*(ObjectCacheTest&)> make;
        int32_t minimumAge;
        bool batchTest;
        bool unloaded;
    } cases[] = {
        {"old enough", [](ObjectCacheTest& t) { return t.MakeRecord("a", 1024, 20); }, 20, false, true},
        {"too young", [](ObjectCacheTest& t) { return t.MakeRecord("b", 1024, 19); }, 20, false, false},
        {"effect binary", [](ObjectCacheTest& t) { return t.MakeRecord<CacheTestEffectBinary>("c", 1024, 50); }, 0,
         false, false},
        {"embedded",
         [](ObjectCacheTest& t) {
             Record* r = t.MakeRecord("d", 1024, 50);
             r->SetHasEmbedded(true);
             return r;
         },
         0, false, false},
        {"embedded dialog",
         [](ObjectCacheTest& t) {
             Record* r = t.MakeRecord<CacheTestDlg>("e", 1024, 50);
             r->SetHasEmbedded(true);
             return r;
         },
         0, false, true},
        {"earlier batch",
         [](ObjectCacheTest& t) {
             Record* r = t.MakeRecord("f", 1024, 50);
             r->mPreloadBatch = 4;
             return r;
         },
         0, true, true},
        {"current batch",
         [](ObjectCacheTest& t) {
             Record* r = t.MakeRecord("g", 1024, 50);
             r->mPreloadBatch = 5;
             return r;
         },
         0, true, false},
    };
    for (const Case& c : cases) {
        Record* record = c.make(*this);
        ObjectCache::UnloadStale(c.minimumAge, c.batchTest);
        EXPECT_EQ(record->GetObject() == nullptr, c.unloaded) << c.name;
        record->ClearFlags(Record::eHasEmbedded);
        record->Unload();
    }
    EXPECT_EQ(mScripts.mCollections.size(), std::size(cases));
}

TEST_F(ObjectCacheTest, UnloadFromLocationOnlyTouchesThatLocation) {
    struct FakeLocation {
        ResourceAddress mAddress;
    };
    static FakeLocation folders[] = {{ResourceAddress("/data/a/")}, {ResourceAddress("/data/b/")}};
    static const HandleLocationServices services = {
        [](const Symbol&) -> ResourceConcreteLocation* { return nullptr; },
        [](const ResourceAddress& address) -> ResourceConcreteLocation* {
            for (FakeLocation& f : folders)
                if (f.mAddress == address) return reinterpret_cast<ResourceConcreteLocation*>(&f);
            return nullptr;
        },
        [](const ResourceConcreteLocation* location) {
            return reinterpret_cast<const FakeLocation*>(location)->mAddress;
        },
        [](ResourceConcreteLocation*, int32_t) {},
    };
    HandleLocationServices::Install(&services);
    auto inFolder = [&](const char* path) {
        CacheTestResource* object = static_cast<CacheTestResource*>(TypeDescriptionOf<CacheTestResource>()->New());
        mHandles.push_back(HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(path), object,
                                                                        TypeDescriptionOf<CacheTestResource>()));
        return mHandles.back().GetHandleObjectInfo();
    };
    Record* a = inFolder("/data/a/one.ctr");
    Record* b = inFolder("/data/b/two.ctr");
    EXPECT_EQ(ObjectCache::UnloadFromLocation(ResourceAddress("/data/a/")), 1u);
    EXPECT_FALSE(a->GetObject());
    EXPECT_TRUE(b->GetObject());
    mHandles.clear();
    Cache().UnloadAll();
    HandleLocationServices::Install(nullptr);
}

// ---- Lifecycle ------------------------------------------------------------------------------------------------

TEST_F(ObjectCacheTest, ShutdownReleasesTheEmptyRecordAndUnloadsEvenPinnedRecords) {
    Record* pinned = MakeRecord("pinned", 1024, 0);
    pinned->SetNonPurgable(true);
    pinned->SetGenerationUsed(EngineCounters::CacheGeneration());
    ASSERT_NE(HandleObjectInfo::EmptyRecord(), nullptr);
    EXPECT_NE(HandleRecordHooks::Get().mpCheckMemoryPressure, nullptr);

    ObjectCache::ClearNonPurgableFlags();
    EXPECT_FALSE(pinned->HasFlags(Record::eNonPurgable));
    pinned->SetNonPurgable(true);
    mpCache.reset();

    EXPECT_EQ(ObjectCache::Get(), nullptr);
    EXPECT_EQ(HandleObjectInfo::EmptyRecord(), nullptr);
    EXPECT_FALSE(pinned->GetObject());
    EXPECT_EQ(HandleRecordHooks::Get().mpCheckMemoryPressure, nullptr);
}

TEST_F(ObjectCacheTest, MeasuresCountRenderBytesAgainstTheBudget) {
    SetAvailable(Percent(30));
    const uint64_t available = ObjectCache::BytesAvailable();
    EXPECT_NEAR(double(available), double(Percent(30)), double(Percent(1)));
    EXPECT_EQ(ObjectCache::BytesInUse() + available, ObjectCache::Budget());
    mRender.mBaseBytes = ObjectCache::Budget() * 2;
    EXPECT_EQ(ObjectCache::BytesAvailable(), 0u);
    EXPECT_GT(ObjectCache::BytesInUse(), ObjectCache::Budget()) << "64-bit figures do not wrap";
}

} // namespace
