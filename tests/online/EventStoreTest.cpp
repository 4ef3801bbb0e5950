/*
 * Records frames through the event log and checks what reaches an event store, in memory and on
 * disk. A frame ended on any thread is delivered to the registered sinks; the store's sink filters
 * it, numbers it and appends it to the current page, and full or flushed pages become files that
 * the store lists. The fixture installs the services, the resource folder and the log registry
 * that this path relies on, and takes them down in reverse dependency order. Later tests add
 * damaged files, several threads, lock ordering and a writer process that is killed.
 */
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogKeyFilter.h"
#include "GameEngine/online/EventLogStores.h"
#include "GameEngine/online/EventStorage.h"

#include "../resource/TestFolder.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace eventstoretest {

// A program that first started at a known time.
class FixedStartServices final : public ProgramServices {
public:
    String GetVersionString() const override { return String(); }
    String GetBuildName() const override { return String(); }
    const char* GetExecutablePath() const override { return ""; }
    String GetDataFolder() const override { return String(); }
    // The session log test expects this number in the log's name and in its first frame.
    int64_t GetStartTime() const override { return 1700000000; }
    void RequestRestart() override {}
    bool IsRestartRequested() const override { return false; }
};

// Frames recorded through the event log into a store on a folder of the test's own ("<User>/").
class EventStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Order matters. Type descriptions come first, then the services and resource locations,
        // then the folder registered as a location, and the event log registry last, so that a
        // sink made by a test finds everything in place.
        testsupport::InstallMetaCore();
        ProgramServices::Install(&mServices);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mUser);
        EventLog::CreateRegistry();
    }
    void TearDown() override {
        // The sink goes while the registry that delivers to it still exists.
        mSink.reset();
        // Most tests never create this registry, and the session test has already destroyed it by
        // now, so the call has to be harmless when there is none.
        EventLogStoreRegistry::DestroyRegistry();
        EventLog::DestroyRegistry();
        // The reference to the location is dropped before the location system shuts down.
        mUser = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ProgramServices::Install(nullptr);
        testsupport::UninstallMetaCore();
    }
    // A store named session.estore on the folder, fed by a sink with these tags (all keys without).
    std::shared_ptr<EventStorage> MakeStore(std::vector<const char*> tags = {}, bool onDisk = true) {
        // Ownership is shared with the sink, so a test can go on reading the store after the sink
        // is gone. Calling MakeStore again replaces the sink, and the earlier store then receives
        // no more frames.
        auto storage = std::make_shared<EventStorage>();
        storage->mName = "session.estore";
        // Without a location the store has nowhere to write pages and keeps its frames in memory.
        if (onDisk) storage->SetLocation(mUser);
        mSink = std::make_unique<EventLog_Store>(storage);
        // Type descriptions built on first use record frames of their own.
        mSink->mFrameFilter.Exclude(Symbol("Meta Class Initialized"));
        // Each tag goes into both filters. The frame filter decides whether a frame is taken at
        // all, the key filter which of its values are kept. With the tag Time, a frame of Time and
        // Scene is stored with Time alone.
        for (const char* tag : tags) {
            mSink->mFrameFilter.Include(Symbol(tag));
            mSink->mKeyFilter.Include(Symbol(tag));
        }
        return storage;
    }
    // Records one complete frame on the calling thread. Storing happens as the frame ends, so the
    // effect on the store can be checked as soon as this returns.
    static void Record(std::vector<std::pair<const char*, int64_t>> values) {
        EventLog::BeginFrame(__FILE__, __LINE__);
        for (const auto& [key, value] : values) EventLog::AddEventValue64(Symbol(key), value, 10, eEventValue_Add);
        EventLog::EndFrame();
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(mFolder.Join(name)); }
    // Gives the numbers in stored order, which is the order in which frames ended and not always
    // ascending. Returning true from the visitor carries the walk on to the next frame.
    static std::vector<uint32_t> Ids(EventStorage& storage) {
        std::vector<uint32_t> ids;
        storage.ForEachFrame([&](const EventLoggerEvent& frame) {
            ids.push_back(frame.mEventID);
            return true;
        });
        return ids;
    }

    FixedStartServices mServices;
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser;
    // Reset by hand in TearDown: member destructors run after it, when the log registry would
    // already be gone.
    std::unique_ptr<EventLog_Store> mSink;
};

TEST_F(EventStoreTest, AChildStoredFirstNamesItsParentsNumber) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Outer"), 1, 10, eEventValue_Add);
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Inner"), 2, 10, eEventValue_Add);
    // Ends Inner, which is therefore stored first. It must name its parent, so the still open
    // Outer is given number 1 at this point and Inner takes 2. Outer is appended with its 1 when
    // it ends, and Later gets 3, hence the stored order 2, 1, 3.
    EventLog::EndFrame();
    EventLog::EndFrame();
    Record({{"Later", 3}});
    ASSERT_EQ(storage->mLastEventID, 3u);
    const EventLoggerEvent* child = storage->FindEvent(2);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->FindEntry(Symbol("Inner")), nullptr);
    ASSERT_NE(child->FindEntry(Symbol("EventParentID")), nullptr);
    EXPECT_EQ(child->FindEntry(Symbol("EventParentID"))->First().mInt64, 1);
    const EventLoggerEvent* parent = storage->FindEvent(1);
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(parent->FindEntry(Symbol("Outer")), nullptr) << "the parent keeps the number its child gave it";
    EXPECT_EQ(Ids(*storage), (std::vector<uint32_t>{2, 1, 3}));
    // Numbers start at 1, so 0 finds nothing, just like a number past the last.
    EXPECT_EQ(storage->FindEvent(4), nullptr);
    EXPECT_EQ(storage->FindEvent(0), nullptr);
}

TEST_F(EventStoreTest, OnlyTaggedKeysAreStoredAndUntaggedFramesTakeNoNumber) {
    std::shared_ptr<EventStorage> storage = MakeStore({"Time", "Loading"});
    // Tags match whole keys: Frame Time is not Time.
    Record({{"Frame Time", 1}});
    EXPECT_EQ(storage->mLastEventID, 0u) << "a frame of other keys takes no number";
    Record({{"Time", 5}, {"Scene", 7}});
    ASSERT_EQ(storage->mLastEventID, 1u);
    const EventLoggerEvent* frame = storage->FindEvent(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetEntryCount(), 1) << "only Time";
    EXPECT_EQ(frame->FindEntry(Symbol("Time"))->First().mInt64, 5);
}

TEST_F(EventStoreTest, PagesAreFlushedUnderTheirLastNumberOnceAndOnlyOnTheMainThread) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    // Set on the field directly because SetPageSize refuses 0. The smallest heap makes the page
    // fill soon; the loop's limit merely stops a page that never reports full from running
    // forever.
    storage->mEventStoragePageSize = 0;
    // Filled on another thread: full, but not written.
    std::thread worker([&] {
        for (int i = 0; i < 100000; ++i) {
            Record({{"Work", i}, {"More", i}});
            if (storage->CurrentPage()->IsFull()) break;
        }
    });
    worker.join();
    ASSERT_NE(storage->CurrentPage(), nullptr);
    EXPECT_TRUE(storage->CurrentPage()->IsFull());
    EXPECT_EQ(storage->mPages.GetSize(), 0) << "no page file from another thread";
    const uint32_t last = storage->mLastEventID;
    // The main thread's frame still goes into the full page, and the page is written after that.
    // Its file is therefore named last + 1, not last, and no current page remains until another
    // frame arrives.
    Record({{"Main", 1}});
    ASSERT_EQ(storage->mPages.GetSize(), 1);
    EXPECT_EQ(storage->mPages[0].mMaxEventID, last + 1);
    EXPECT_TRUE(Has("session_Page" + std::to_string(last + 1) + ".epage"));
    EXPECT_EQ(storage->CurrentPage(), nullptr);

    // Named by the last number at each flush; a flush without new frames writes nothing.
    auto named = MakeStore();
    // Starting from 100, twenty frames take 101 to 120 and the next 125 take 121 to 245, which
    // gives the two file names below. The second FlushPage in a row finds no new frames and must
    // not add an entry.
    named->mLastEventID = 100;
    for (int i = 0; i < 20; ++i) Record({{"A", i}});
    named->FlushPage();
    named->FlushPage();
    for (int i = 0; i < 125; ++i) Record({{"B", i}});
    named->FlushPage();
    EXPECT_TRUE(Has("session_Page120.epage"));
    EXPECT_TRUE(Has("session_Page245.epage"));
    EXPECT_EQ(named->mPages.GetSize(), 2);
    // Nothing here calls Save, so the flush has to write the store's own file as well as the page.
    EXPECT_TRUE(Has("session.estore")) << "the store lists its new page";
}

TEST_F(EventStoreTest, DeletingAStoreThroughItsRecordTakesItsPageFilesWithIt) {
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "the store as loaded" : "the store as read from its file");
        std::shared_ptr<EventStorage> storage = MakeStore();
        storage->mLastEventID = 0;
        // Three frames and then two give pages ending at 3 and 5, the numbers in the file names
        // below.
        for (int i = 0; i < 3; ++i) Record({{"A", i}});
        storage->FlushPage();
        for (int i = 0; i < 2; ++i) Record({{"B", i}});
        storage->FlushPage();
        // The second round passes no object, so the list of pages has to come from this file.
        ASSERT_TRUE(storage->Save());
        const std::vector<std::string> files = {"session.estore", "session_Page3.epage", "session_Page5.epage"};
        for (const std::string& file : files) ASSERT_TRUE(Has(file)) << file;

        ResourceSaveRequest request;
        // The request identifies the store by name and location. That is all the operation has to
        // go on when the object pointer is null.
        request.mName = Symbol("session.estore");
        request.mpLocation = ConcreteLocationRef(mUser.Get());
        EXPECT_EQ(MetaPerformOperation(loaded ? storage.get() : nullptr, TypeDescriptionOf<EventStorage>(), nullptr,
                                       MetaOperation_DeleteResource, &request),
                  eMetaOp_Succeed);
        for (const std::string& file : files) EXPECT_FALSE(Has(file)) << file;
        // Nothing left to delete: the operation says so.
        EXPECT_EQ(MetaPerformOperation(storage.get(), TypeDescriptionOf<EventStorage>(), nullptr,
                                       MetaOperation_DeleteResource, &request),
                  eMetaOp_Fail);
        // Detaches the deleted store before the next round makes a new one under the same name.
        mSink.reset();
    }
}

TEST_F(EventStoreTest, AStoreSavedWithAHalfPageReadsBackTheSameFrames) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    for (int i = 0; i < 30; ++i) Record({{"A", i}});
    // Frames 1 to 30 go to a page file, while 31 to 42 stay in the current page and are saved
    // inside the store's file. Reading back has to join the two parts in order.
    storage->FlushPage();
    for (int i = 0; i < 12; ++i) Record({{"B", i}, {"C", -i}});
    ASSERT_TRUE(storage->Save());
    std::unique_ptr<EventStorage> read = EventStorage::Load(mUser, "session.estore");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mLastEventID, 42u);
    EXPECT_EQ(Ids(*read), Ids(*storage));
    ASSERT_EQ(Ids(*read).size(), 42u);
    const EventLoggerEvent* frame = read->FindEvent(40);
    ASSERT_NE(frame, nullptr);
    // Frame 40 is the tenth of the second batch, so i is 9 and C is -9. Frame 7 below is the
    // seventh of the first batch, where i is 6.
    EXPECT_EQ(frame->FindEntry(Symbol("C"))->First().mInt64, -9);
    EXPECT_EQ(read->FindEvent(7)->FindEntry(Symbol("A"))->First().mInt64, 6) << "from its page file";
}

TEST_F(EventStoreTest, ADamagedStoreFileFailsItsLoadCleanly) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    for (int i = 0; i < 5; ++i) Record({{"A", i}});
    ASSERT_TRUE(storage->Save());
    std::ifstream in(mFolder.Join("session.estore"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 40u);
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        // The stream is a temporary, so it is closed and its bytes written out by the end of this
        // statement, before Load opens the file. Damaged copies go under other names and leave the
        // good file alone.
        std::ofstream(mFolder.Join("cut.estore"), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(cut));
        EXPECT_EQ(EventStorage::Load(mUser, "cut.estore"), nullptr) << cut;
    }
    // Slides a four-byte window of 0x7F over the file, so that each count or size in it is at some
    // point replaced by a huge positive value, 0x7F7F7F7F when it is a 32-bit field. The loop
    // condition keeps the window inside the file.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        std::string damaged = bytes;
        for (size_t i = 0; i < 4; ++i) damaged[at + i] = char(0x7F);
        std::ofstream(mFolder.Join("bad.estore"), std::ios::binary | std::ios::trunc).write(damaged.data(), std::streamsize(damaged.size()));
        std::unique_ptr<EventStorage> read = EventStorage::Load(mUser, "bad.estore");
        // A load may still succeed, for instance when the window covers only a recorded value.
        // What is required then is that no more than the five recorded frames appear.
        if (read) {
            EXPECT_LE(Ids(*read).size(), 5u) << at;
        }
    }
}

// A page's heap is made whole up front, so its size is capped, from a script or from a stored store.
TEST_F(EventStoreTest, PageSizesPastTheCapAreRefused) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    const struct {
        int32_t size;
        bool taken;
    } cases[] = {{1, true}, {EventStoragePage::kMaxPageSize, true}, {EventStoragePage::kMaxPageSize + 1, false},
                 {INT32_MAX, false}, {0, false}, {-5, false}};
    for (const auto& c : cases) {
        // Reset before each case, so a refused size shows up as 4096 left unchanged.
        storage->mEventStoragePageSize = 4096;
        EXPECT_EQ(storage->SetPageSize(c.size), c.taken) << c.size;
        EXPECT_EQ(storage->mEventStoragePageSize, c.taken ? c.size : 4096) << c.size;
    }
    for (int i = 0; i < 5; ++i) Record({{"A", i}});
    // Writing the field directly gets past SetPageSize, and Save stores the value as it is. The
    // limit therefore has to be enforced again by Load.
    storage->mEventStoragePageSize = INT32_MAX;
    ASSERT_TRUE(storage->Save());
    EXPECT_EQ(EventStorage::Load(mUser, "session.estore"), nullptr) << "a stored page size past the cap";
    // The same store with a size exactly at the cap loads, so it was the size that made the load
    // above fail.
    storage->mEventStoragePageSize = EventStoragePage::kMaxPageSize;
    ASSERT_TRUE(storage->Save());
    EXPECT_NE(EventStorage::Load(mUser, "session.estore"), nullptr);
}

TEST_F(EventStoreTest, DeletingInsideTheSecondOfThreePagesDropsTheThird) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    for (int page = 0; page < 3; ++page) {
        // The pages hold 1 to 10, 11 to 20 and 21 to 30, and the four frames after the loop, 31 to
        // 34, stay in memory.
        for (int i = 0; i < 10; ++i) Record({{"A", page * 10 + i}});
        storage->FlushPage();
    }
    for (int i = 0; i < 4; ++i) Record({{"B", i}});
    ASSERT_TRUE(Has("session_Page30.epage"));
    // Number 15 lies inside the second page, which is cut down to 11 to 14 but keeps its file name
    // with 20 in it. The third page lies wholly in the range, so its file and its entry go, and
    // the current page loses its frames. Numbers 1 to 14 remain.
    ASSERT_TRUE(storage->DeleteEvents(15, 0xFFFFFFFFu));
    EXPECT_TRUE(Has("session_Page10.epage"));
    EXPECT_TRUE(Has("session_Page20.epage"));
    EXPECT_FALSE(Has("session_Page30.epage"));
    EXPECT_EQ(storage->mPages.GetSize(), 2);
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id < 15; ++id) expected.push_back(id);
    EXPECT_EQ(Ids(*storage), expected) << "the second page trimmed, the in-memory page emptied";

    // Past the last number nothing goes.
    ASSERT_TRUE(storage->DeleteEvents(100, 0xFFFFFFFFu));
    EXPECT_EQ(Ids(*storage), expected);
}

TEST_F(EventStoreTest, AStoreOffDiskKeepsOnlyItsNewestFrames) {
    std::shared_ptr<EventStorage> storage = MakeStore({}, false);
    for (int i = 0; i < 20000; ++i) Record({{"A", i}, {"B", i}});
    const std::vector<uint32_t> ids = Ids(*storage);
    ASSERT_FALSE(ids.empty());
    // With no file to write to, a full page cannot be flushed, so older frames are dropped to make
    // room. How many survive is left open; the checks are that some were dropped, that the last
    // one recorded is kept and that the current page still has room.
    EXPECT_LT(ids.size(), 20000u);
    EXPECT_EQ(ids.back(), 20000u) << "the newest stays";
    EXPECT_FALSE(storage->CurrentPage()->IsFull());
}

TEST_F(EventStoreTest, TheSessionLogIsNamedByTheStartTime) {
    EventLogStoreRegistry::CreateRegistry();
    StartSessionEventLog();
    EXPECT_STREQ(EventLogGetActiveSessionLogName().c_str(), "session_1700000000");
    // The file is there before the test has recorded anything itself: starting the log already
    // writes it.
    ASSERT_TRUE(Has("session_1700000000.estore"));
    EventLog_Store* store = EventLogStoreRegistry::Get()->Find("session_1700000000");
    ASSERT_NE(store, nullptr);
    // Opening a log that is already open returns success and adds no second sink, which would
    // otherwise store each frame twice.
    EXPECT_TRUE(OpenSessionEventLog("session", SessionLogTags(), SessionLogTags())) << "twice: one log";
    EXPECT_EQ(EventLogStoreRegistry::Get()->Names().size(), 1u);
    Record({{"Time", 3}, {"Unrelated", 4}});
    std::shared_ptr<EventStorage> storage = store->GetStorage();
    ASSERT_EQ(storage->mLastEventID, 2u) << "Time On Boot, then the frame";
    EXPECT_EQ(storage->FindEvent(1)->FindEntry(Symbol("Time On Boot"))->First().mInt64, 1700000000);
    EXPECT_EQ(storage->FindEvent(2)->GetEntryCount(), 1);
    // Destroyed here rather than in TearDown, so that the file written at shutdown can be read
    // back. The frames were never flushed by the test.
    EventLogStoreRegistry::DestroyRegistry();
    std::unique_ptr<EventStorage> saved = EventStorage::Load(mUser, "session_1700000000.estore");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(Ids(*saved), (std::vector<uint32_t>{1, 2})) << "shutdown saves the store with its page";
}

} // namespace eventstoretest

namespace eventstoretest {

// Frames from eight threads while the main thread flushes, looks up, retags and removes logs.
TEST_F(EventStoreTest, EightThreadsRecordWhileTheMainThreadFlushesQueriesAndRemoves) {
    EventLogStoreRegistry::CreateRegistry();
    auto kept = std::make_shared<EventStorage>();
    kept->mName = "kept.estore";
    kept->SetLocation(mUser);
    auto doomed = std::make_shared<EventStorage>();
    doomed->mName = "doomed.estore";
    // The Work tag keeps out frames the engine records on its own, so the total below can be
    // exact. The other log has neither filters nor a location and exists to be removed while
    // frames are arriving.
    EventLogStoreRegistry::Get()->Create("kept", kept, {Symbol("Work")}, {Symbol("Work")});
    EventLogStoreRegistry::Get()->Create("doomed", doomed, {}, {});
    constexpr int kThreads = 8, kFrames = 400;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&running, t] {
            // Each pass ends two frames, the inner before the outer, so nested numbering is
            // exercised by eight threads at once. The total is 8 * 400 * 2 = 6400 frames.
            for (int i = 0; i < kFrames; ++i) {
                EventLog::BeginFrame(__FILE__, __LINE__);
                EventLog::AddEventValue64(Symbol("Work"), t * kFrames + i, 10, eEventValue_Add);
                EventLog::BeginFrame(__FILE__, __LINE__);
                EventLog::AddEventValue64(Symbol("Work"), -1, 10, eEventValue_Add);
                EventLog::EndFrame();
                EventLog::EndFrame();
            }
            --running;
        });
    int round = 0;
    while (running.load() > 0) {
        kept->FlushPage();
        // Looks up numbers 1 to 50 in turn. The result is ignored, since the frame may not be
        // stored yet; the point is to read while others append and pages are written.
        kept->FindEvent(uint32_t(round % 50) + 1);
        // Removed in the middle of recording, so the sink disappears while other threads are
        // delivering frames.
        if (++round == 20) EventLogStoreRegistry::Get()->Remove("doomed");
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) thread.join();
    // The loop may have ended before round 20. Removing a name that is already gone must do no
    // harm.
    EventLogStoreRegistry::Get()->Remove("doomed");
    EXPECT_EQ(kept->mLastEventID, uint32_t(kThreads * kFrames * 2));
    size_t count = 0;
    kept->ForEachFrame([&](const EventLoggerEvent&) { return ++count, true; });
    EXPECT_EQ(count, size_t(kThreads * kFrames * 2)) << "every frame is in a page file or in memory";
    EXPECT_EQ(EventLogStoreRegistry::Get()->Find("doomed"), nullptr);
}

// Sinks run under the event log's lock, and a store's sink then takes the store's lock. Code that runs under
// the store's lock and ends a frame of its own (a type described on first use while a page is written, say)
// must not wait for the log's lock in turn.
TEST_F(EventStoreTest, AFrameEndedUnderTheStoresLockDoesNotWaitForAThreadDeliveringToTheStore) {
    // Runs before the store's sink, and holds the recording thread there until it is let go.
    class Gate final : public EventLog {
    public:
        int32_t OnFrame(const EventLoggerEvent&) override {
            // Holds just the one chosen thread, and just once. The thread is compared first, so
            // other threads pass straight through and never touch mbPassed.
            if (std::this_thread::get_id() == mHeld && !std::exchange(mbPassed, true)) {
                mEntered.set_value();
                mRelease.get_future().wait();
            }
            return 1;
        }
        std::thread::id mHeld;
        bool mbPassed = false;
        std::promise<void> mEntered;
        std::promise<void> mRelease;
    } gate;
    // Made after the gate, so the gate comes first in the order of delivery.
    std::shared_ptr<EventStorage> storage = MakeStore();
    Record({{"A", 1}});

    std::promise<std::thread::id> recorderId;
    std::thread recorder([&] {
        // Waits until mHeld has been set, otherwise the frame could slip through the gate
        // unrecognised.
        recorderId.get_future().wait();
        Record({{"B", 2}}); // held in the gate with the log's lock, then on to the store
    });
    gate.mHeld = recorder.get_id();
    recorderId.set_value(recorder.get_id());
    std::future<void> entered = gate.mEntered.get_future();
    // From here on the recorder is known to be inside the gate, holding the log's lock.
    entered.wait();

    std::future<void> visited = std::async(std::launch::async, [&] {
        bool first = true;
        storage->ForEachFrame([&](const EventLoggerEvent&) {
            // Acts on the first frame only, because setting the same promise twice throws.
            // Releasing the gate from inside the visit guarantees that this thread already holds
            // the store's lock when the recorder moves on to it.
            if (std::exchange(first, false)) {
                gate.mRelease.set_value();
                // Time for the recorder to reach the store's lock, which this thread holds.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // If ending this frame waited for the log's lock, the recorder would hold that and
                // wait for the store's, while this thread held the store's and waited for the
                // log's.
                Record({{"C", 3}});
            }
            return true;
        });
    });
    // A wait with a limit turns a deadlock into a reported failure. Leaving the test normally
    // would hang, as joining the recorder and destroying the async future both block, so the
    // process exits at once.
    if (visited.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the two threads wait for each other's lock";
        std::_Exit(1); // they never will be joined
    }
    recorder.join();
    size_t count = 0;
    storage->ForEachFrame([&](const EventLoggerEvent&) { return ++count, true; });
    // The two are A, recorded before the threads started, and B. C was ended while its own thread
    // was walking the store.
    EXPECT_EQ(count, 2u) << "the recorder's frame is stored; the one ended under the store's lock is not";
}

} // namespace eventstoretest

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace eventstoretest {

// A writer killed at any moment leaves the store file and every page it lists whole, old or new.
TEST_F(EventStoreTest, AWriterKilledWhileWritingLeavesWholeFiles) {
    std::shared_ptr<EventStorage> storage = MakeStore();
    for (int i = 0; i < 10; ++i) Record({{"A", i}});
    // Puts one listed page and a whole store file on disk before the fork, so there is a good
    // state to fall back on wherever the kill lands.
    storage->FlushPage();
    ASSERT_TRUE(storage->Save());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child never leaves this branch: the loop has no end, so it cannot run the rest of the
    // test or the fixture's teardown on the shared folder. It starts with a copy of the store and
    // carries on from number 10, so its first round ends at 60.
    if (child == 0) {
        close(ready[0]);
        for (int round = 0;; ++round) {
            for (int i = 0; i < 50; ++i) Record({{"B", i}, {"C", round}});
            storage->FlushPage();
            storage->Save();
            // Reports after three full rounds and keeps writing, so the kill can land at any point
            // of a later flush or save.
            if (round == 2) {
                const char go = 1;
                (void)!write(ready[1], &go, 1);
            }
        }
    }
    // With the parent's copy of the write end closed, the read below returns 0 if the child dies
    // early, instead of blocking forever.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing is still writing when the files are
    // checked.
    waitpid(child, &status, 0);
    // The folder is read again: its files were written by the other process.
    static_cast<ResourceConcreteLocation_Directory*>(mUser.Get())->GetDirectory()->Refresh();

    std::unique_ptr<EventStorage> read = EventStorage::Load(mUser, "session.estore");
    ASSERT_NE(read, nullptr);
    // The page flushed before the fork is listed in the old and the new version of the store file
    // alike.
    ASSERT_GE(read->mPages.GetSize(), 1);
    for (int32_t i = 0; i < read->mPages.GetSize(); ++i) {
        const std::string page = read->PageFileName(read->mPages[i].mMaxEventID).c_str();
        EXPECT_TRUE(Has(page)) << page;
    }
    // Each listed page reads back whole: its last frame is there.
    for (int32_t i = 0; i < read->mPages.GetSize(); ++i)
        EXPECT_NE(read->FindEvent(read->mPages[i].mMaxEventID), nullptr) << read->mPages[i].mMaxEventID;
}

} // namespace eventstoretest
