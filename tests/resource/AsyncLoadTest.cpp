/*
 * Drives the background resource loader end to end, first against fake files, locations and
 * services, then once against a real directory and the binary meta stream. A test describes
 * resources in gFiles and queues their records on the AsyncLoadManager; a pool worker runs ReadOp,
 * and a later Update, FinishNow or WaitForLoads on the main thread runs FinishOp and attaches the
 * object. File-scope counters and logs note what each pass did. The fixture resets them before
 * each of its tests and checks at shutdown that no stream, entry or location reference is left
 * over.
 */
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "Host/os/OsTime.h"
#include "meta/MetaStreamTestSupport.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a test resource's bytes say: its value, the resources its reading queues, and how its two passes
// answer. A gate holds the worker inside the read until the test opens it.
struct TestFile {
    int32_t mValue = 0;
    // Names that ReadOp queues from the worker, so a list naming the file itself, or two files
    // naming each other, makes a wait cycle.
    std::vector<std::string> mDeps;
    // Returned unchanged by ReadOp. In the failure test 1 succeeds, 3 postpones the load, and 0
    // and 2 both mark the record as failed.
    int32_t mReadResult = 1;
    // Returned unchanged by FinishOp; 0 fails the record although its read succeeded.
    int32_t mFinishResult = 1;
    bool mbGated = false;
    // The map key is just a hash, so the text is kept here for the location service that turns a
    // symbol back into a name.
    std::string mName;
};
std::map<uint64_t, TestFile> gFiles; // filled before anything is queued; read by workers
// Atomic because the main thread, or a helper thread, opens it while a worker is spinning on it in
// ReadOp.
std::atomic<bool> gGateOpen{true};
// Counts gated reads that have begun. A test that sees 1 here knows the worker is inside the read
// and will stay there until the gate opens.
std::atomic<int32_t> gGateEntered{0};

// The common key of gFiles, the read counts and both order logs, so that names can be compared
// across them.
uint64_t Crc(const std::string& name) { return Symbol(name.c_str()).GetCRC(); }

// The resource as read.
struct AsyncTestResource {
    int32_t mValue = 0;
    // Written by ReadOp from the stream; FinishOp has no other source for the name it logs.
    uint64_t mName = 0;
};
// Reads like AsyncTestResource but cannot be made.
struct AsyncTestUnmade {
    int32_t mValue = 0;
};
// Preloads through its own system.
struct AsyncTestOwnPreload {
    int32_t mValue = 0;
};
// Named as the sound and texture types that the preloads recognise.
struct AsyncTestSoundData {
    int32_t mValue = 0;
};
struct AsyncTestSoundEvent {
    int32_t mValue = 0;
};
// Keeps the two fields of AsyncTestResource in the same order, because its operations are the same
// ReadOp and FinishOp, which cast the object to AsyncTestResource and touch both fields.
struct AsyncTestTexture {
    int32_t mValue = 0;
    uint64_t mName = 0;
};
// Stored through the binary meta stream: one 32-bit value.
struct AsyncTestStored {
    int32_t mValue = 0;
};

// The meta stream a worker reads through: it hands the operations the file's contents.
class TestMetaStream : public MetaStream {
public:
    // The mode has to be read here, since no open call ever sets it on this stream.
    TestMetaStream(const TestFile* file, uint64_t name) : mpFile(file), mName(name) { mMode = eMetaStream_Read; }
    const Symbol* StreamName() override { return &mSymbol; }
    // Versions, blocks and named objects are stubbed out from here on: ReadOp takes its values
    // straight from mpFile and no bytes are parsed.
    MetaVersionInfo* VersionEntryForType(const MetaClassDescription*) override { return nullptr; }
    void AdvanceBytes(int32_t) override {}
    void EnterBlock() override {}
    void LeaveBlock() override {}
    void SkipRestOfBlock() override {}
    void EnterNamedObject(const char*, int32_t) override {}
    void LeaveNamedObject(const char*) override {}
    int32_t EnterAnonObject(void*) override { return 0; }
    void LeaveAnonObject(int32_t) override {}
    MetaVersionInfo* AddVersionEntry(const SerializedVersionInfo*) override { return nullptr; }

    // Borrowed from gFiles. Entries of a std::map keep their address when other names are added,
    // so the pointer survives later AddFile calls.
    const TestFile* mpFile;
    uint64_t mName;
    Symbol mSymbol;
};

// Written by several threads: mLock guards the map and the vector, while the stream count is
// atomic and changes without the lock.
struct Counters {
    std::mutex mLock;
    std::map<uint64_t, int> mReads;
    std::vector<uint64_t> mReadOrder;
    std::atomic<int> mStreamsOpen{0};
};
Counters gCounters;

// Main thread only.
std::vector<uint64_t> gFinishOrder;
int gFinishesOffMain = 0;
// Counts DestroyOp calls, which covers objects the queue drops and objects that Unload removes.
// Drop and ShutDown delete through the type directly and are not counted.
int gDestroys = 0;

// The first pass, run on a worker or, without a pool, on the queueing thread. The object is filled
// and the dependencies are queued whatever the result will be, so a read that returns 0, 2 or 3
// still leaves an object that has to be destroyed.
int32_t ReadOp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<TestMetaStream*>(userData);
    const TestFile& file = *stream->mpFile;
    if (file.mbGated) {
        // Counted before the spin, otherwise a test waiting for gGateEntered would wait for a
        // worker that is itself waiting for the test.
        gGateEntered.fetch_add(1);
        while (!gGateOpen.load()) std::this_thread::yield();
    }
    {
        // The lock ends with this block, before the dependencies are queued. Without a pool,
        // queueing can read on the same thread and enter ReadOp again, and std::mutex cannot be
        // locked twice by one thread.
        std::lock_guard<std::mutex> lock(gCounters.mLock);
        ++gCounters.mReads[stream->mName];
        gCounters.mReadOrder.push_back(stream->mName);
    }
    auto* resource = static_cast<AsyncTestResource*>(object);
    resource->mValue = file.mValue;
    resource->mName = stream->mName;
    // Resources this one refers to are queued from the worker.
    for (const std::string& dep : file.mDeps) {
        // This handle lasts for one iteration; after that the queued entry's own reference keeps
        // the record in use.
        Handle<AsyncTestResource> handle(dep.c_str());
        handle.GetHandleObjectInfo()->LoadOrQueue(stream);
    }
    return file.mReadResult;
}

// The second pass. It relies on ReadOp having stored the name in the object, and its result
// decides whether the object is attached.
int32_t FinishOp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!IsMainThread()) ++gFinishesOffMain;
    auto* resource = static_cast<AsyncTestResource*>(object);
    // Appends without a lock, which holds as long as this pass stays on the main thread; the line
    // above counts any call that breaks that.
    gFinishOrder.push_back(resource->mName);
    return static_cast<TestMetaStream*>(userData)->mpFile->mFinishResult;
}

// Frees the object through its type, the counterpart of the New that made it, and counts the call
// so that tests can tell a dropped object from an attached one.
int32_t DestroyOp(void* object, MetaClassDescription* type, MetaMemberEntry*, void*) {
    ++gDestroys;
    type->Delete(object);
    return eMetaOp_Succeed;
}

// Shared by four of the types, so they differ just in name, flags and lifetime. No load operation
// is registered, which means an object can only arrive through the queue or be attached by a test.
void DescribeTestResource(MetaDescriptionBuilder& b) {
    b.Operation(MetaOperation_StreamMembers, &ReadOp);
    b.Operation(MetaOperation_StreamFinish, &FinishOp);
    b.Operation(MetaOperation_DeleteUnloadedObject, &DestroyOp);
}

// Contains no functions, so a type that uses it cannot be constructed. The failure test expects
// that to count as a memory shortage: one pressure call and no failure flag.
constexpr MetaLifetimeTable kNoLifetime{};

} // namespace

// These specialisations belong to templates at global scope and cannot be declared inside the
// unnamed namespace, which is why it closes above and opens again after them.
template <>
struct MetaTypeName<AsyncTestResource> {
    static constexpr auto kName = MetaName("AsyncTestResource");
};
template <>
struct MetaTypeSetUp<AsyncTestResource> {
    static void Describe(MetaTypeBuilder<AsyncTestResource>& b) { DescribeTestResource(b); }
};
template <>
struct MetaTypeName<AsyncTestUnmade> {
    static constexpr auto kName = MetaName("AsyncTestUnmade");
};
template <>
struct MetaTypeSetUp<AsyncTestUnmade> {
    static void Describe(MetaTypeBuilder<AsyncTestUnmade>& b) {
        // Gives the type the empty table, so that making an object for it fails before any read.
        b.Lifetime(&kNoLifetime);
        DescribeTestResource(b);
    }
};
template <>
struct MetaTypeName<AsyncTestOwnPreload> {
    static constexpr auto kName = MetaName("AsyncTestOwnPreload");
};
template <>
struct MetaTypeSetUp<AsyncTestOwnPreload> {
    static void Describe(MetaTypeBuilder<AsyncTestOwnPreload>& b) {
        // This flag makes LoadAsync refuse the type, even though its stream operations are
        // complete.
        b.AddFlags(AsyncLoadManager::kTypeFlagOwnPreload);
        DescribeTestResource(b);
    }
};
template <>
struct MetaTypeName<AsyncTestSoundData> {
    static constexpr auto kName = MetaName("SoundData");
};
template <>
struct MetaTypeSetUp<AsyncTestSoundData> {
    static void Describe(MetaTypeBuilder<AsyncTestSoundData>& b) {
        // No stream operations are described: preloads of this type go to the sound service and
        // should not reach a worker.
        b.AddFlags(AsyncLoadManager::kTypeFlagOwnPreload);
    }
};
template <>
struct MetaTypeName<AsyncTestSoundEvent> {
    static constexpr auto kName = MetaName("SoundEventData");
};
template <>
struct MetaTypeSetUp<AsyncTestSoundEvent> {
    static void Describe(MetaTypeBuilder<AsyncTestSoundEvent>& b) {
        b.AddFlags(AsyncLoadManager::kTypeFlagOwnPreload);
    }
};
template <>
struct MetaTypeName<AsyncTestStored> {
    static constexpr auto kName = MetaName("AsyncTestStored");
};
template <>
struct MetaTypeSetUp<AsyncTestStored> {
    static void Describe(MetaTypeBuilder<AsyncTestStored>& b) {
        // Fails when the stream has too few bytes left for the value, which is what the shortened
        // file in the folder test provokes.
        b.Operation(MetaOperation_StreamMembers, [](void* object, MetaClassDescription*, MetaMemberEntry*, void* stream) {
            return static_cast<MetaStream*>(stream)->Value32(&static_cast<AsyncTestStored*>(object)->mValue)
                       ? eMetaOp_Succeed
                       : eMetaOp_Fail;
        });
        // Nothing is left to do in the second pass, but it must report success for the object to
        // be attached.
        b.Operation(MetaOperation_StreamFinish, [](void*, MetaClassDescription*, MetaMemberEntry*, void*) {
            return eMetaOp_Succeed;
        });
    }
};
template <>
struct MetaTypeName<AsyncTestTexture> {
    static constexpr auto kName = MetaName("RxTexture");
};
template <>
struct MetaTypeSetUp<AsyncTestTexture> {
    static void Describe(MetaTypeBuilder<AsyncTestTexture>& b) { DescribeTestResource(b); }
};

namespace {

// One folder holds every name except those beginning with "nowhere".
struct FakeLocation {
    ResourceAddress mAddress{"/data/"};
    // The sum of all reference changes the loader makes on the folder. It has to be back at 0 once
    // the records are gone.
    std::atomic<int32_t> mRefs{0};
};
FakeLocation gFolder;
// The result is an identity to compare and hand around, not a real location: the functions in the
// two service tables must not call anything through it.
ResourceConcreteLocation* FolderLocation() { return reinterpret_cast<ResourceConcreteLocation*>(&gFolder); }

// Lookup by name succeeds even for a name without a file. That separates two failures:
// "missing.atr" gets a location but no stream, while "nowhere1.atr" does not get a location at
// all.
const HandleLocationServices kLocationServices = {
    [](const Symbol& name) -> ResourceConcreteLocation* {
        // Whole names are compared, so just these two are without a location.
        for (const char* prefix : {"nowhere1.atr", "nowhere2.atr"})
            if (name == Symbol(prefix)) return nullptr;
        return FolderLocation();
    },
    [](const ResourceAddress& address) -> ResourceConcreteLocation* {
        return address == gFolder.mAddress ? FolderLocation() : nullptr;
    },
    [](const ResourceConcreteLocation*) { return gFolder.mAddress; },
    [](ResourceConcreteLocation*, int32_t delta) { gFolder.mRefs.fetch_add(delta); },
    [](ResourceConcreteLocation*, const Symbol& name) -> String {
        // A hash without a file gives an empty string, since there is no text to recover.
        auto it = gFiles.find(name.GetCRC());
        return it == gFiles.end() ? String() : String(it->second.mName);
    },
};

struct HookCalls {
    int pressure = 0;
    // Atomic so that it can be bumped from whichever thread completes a load.
    std::atomic<int> throttle{0};
};
HookCalls gHooks;
// The entries are matched to the hooks by position. The null ones are not supplied by the tests,
// and ShutDown expects mpQueueFromStream to be null again once the manager is destroyed.
const HandleRecordHooks kHooks = {
    [](uint32_t) { ++gHooks.pressure; },
    [] { gHooks.throttle.fetch_add(1); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Services of the game around the queue.
struct ServiceCalls {
    // Some of these fields are inputs that a test sets (the times and the timers); the rest record
    // what the loader passed to a service.
    float gameTime = 0.0f;
    // Pairs of name hash and delay, in the order of the calls.
    std::vector<std::pair<uint64_t, float>> soundData, soundEvents;
    ResourceConcreteLocation* soundLocation = nullptr;
    std::vector<void*> textures;
    float cacheTime = 0.0f, sceneTime = 0.0f;
    WeakPtr<PreloadTimer> cacheTimer, sceneTimer;
};
ServiceCalls gServices;

// The functions are matched to the services by position, so their order must not change. They
// capture nothing and reach the running test through gServices and gFiles.
const AsyncLoadServices kServices = {
    [] { return gServices.gameTime; },
    [] { return gServices.cacheTimer; },
    [] { return gServices.sceneTimer; },
    [](const WeakPtr<PreloadTimer>& timer) {
        // Timers are told apart by their weak slot; one that is not the scene timer reads the
        // cache time.
        return timer.Slot() == gServices.sceneTimer.Slot() ? gServices.sceneTime : gServices.cacheTime;
    },
    [](const Symbol& name, ResourceConcreteLocation* location, float delay) {
        gServices.soundData.push_back({name.GetCRC(), delay});
        gServices.soundLocation = location;
    },
    [](const Symbol& name, float delay) { gServices.soundEvents.push_back({name.GetCRC(), delay}); },
    [](void* texture) { gServices.textures.push_back(texture); },
    [](ResourceConcreteLocation* location, const Symbol& name) -> MetaStream* {
        // Null is the answer both for a foreign location and for a name without a file. The second
        // case is how "missing.atr" fails.
        if (location != FolderLocation()) return nullptr;
        auto it = gFiles.find(name.GetCRC());
        if (it == gFiles.end()) return nullptr;
        // Paired with the decrement in the closing function below. ShutDown expects the sum to be
        // 0, so a stream opened for a read that fails must be closed as well.
        gCounters.mStreamsOpen.fetch_add(1);
        return new TestMetaStream(&it->second, name.GetCRC());
    },
    [](MetaStream* stream) {
        gCounters.mStreamsOpen.fetch_sub(1);
        // The stream was made as a TestMetaStream by the function above and is deleted as one.
        delete static_cast<TestMetaStream*>(stream);
    },
};

// Timers are weakly referred to objects; the queue never looks inside one, only the services do.
struct TestTimer : WeakPointerID {};
// Points a timer reference at a bare WeakPointerID by calling AssignObject from a derived class.
// WeakTimer returns it as the base type, so the tests need no real PreloadTimer.
struct TimerRef : WeakPtr<PreloadTimer> {
    explicit TimerRef(WeakPointerID* timer) { AssignObject(timer); }
};
WeakPtr<PreloadTimer> WeakTimer(TestTimer& timer) { return TimerRef(&timer); }

struct ConsoleLine {
    std::string text;
    int32_t level;
};

// A watchdog for waits on workers: a broken queue fails the test instead of hanging it.
template <class Condition>
bool WaitFor(Condition condition) {
    // Thirty seconds on the monotonic clock. The condition is tested before the deadline, so one
    // that already holds returns at once, and it may have side effects, as Drain's does.
    const uint64_t deadline = OsMonotonicMs() + 30000;
    while (!condition()) {
        if (OsMonotonicMs() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Masks out other flags in comparisons. A masked value of 0 means neither loaded, failed nor
// loading.
constexpr uint32_t kStateFlags = HandleObjectInfo::eLoaded | HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoading;

// Holds the whole environment of one test. StartUp and ShutDown are separate from SetUp and
// TearDown so that a test can restart the environment halfway, for a clean state or a different
// number of workers.
class AsyncLoadTest : public ::testing::Test {
protected:
    // Two processors give a single "Load" worker, which makes the read order predictable.
    void SetUp() override { StartUp(2); }
    void TearDown() override { ShutDown(); }

    // Clears the shared state first, while no worker exists that could be touching it. The manager
    // is created last, when the table, the services, the hooks and the pool are in place.
    void StartUp(uint32_t processors) {
        EngineCounters::Reset();
        gFiles.clear();
        gGateOpen = true;
        gGateEntered = 0;
        gCounters.mReads.clear();
        gCounters.mReadOrder.clear();
        gFinishOrder.clear();
        gFinishesOffMain = 0;
        gDestroys = 0;
        gHooks.pressure = 0;
        gHooks.throttle = 0;
        // Also empties the weak timer references and the recorded calls of the test before.
        gServices = ServiceCalls();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        HandleLocationServices::Install(&kLocationServices);
        HandleRecordHooks::Install(&kHooks);
        AsyncLoadServices::Install(&kServices);
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &AsyncLoadTest::OnLine));
        ConsoleBase::SetInstance(&mConsole);
        if (processors) ThreadPool::CreatePools(processors);
        ASSERT_TRUE(AsyncLoadManager::Create());
        mpManager = AsyncLoadManager::Get();
    }

    // The order matters. The manager goes first, while the pool still exists to finish a running
    // read; the records go before the location services, because releasing a record changes the
    // folder's reference count through them.
    void ShutDown() {
        AsyncLoadManager::Destroy();
        EXPECT_EQ(HandleRecordHooks::Get().mpQueueFromStream, nullptr) << "the queue left its hooks behind";
        ThreadPool::DestroyPools();
        // Checked after the pool is gone, when no worker can still have a stream open.
        EXPECT_EQ(gCounters.mStreamsOpen.load(), 0) << "a stream was not closed";
        mHandles.clear();
        // Deletes the objects that tests left attached and checks on the way that no record still
        // points at an entry.
        HandleObjectInfoTable::VisitAll(
            [](HandleObjectInfo* record, void*) {
                EXPECT_EQ(record->mpAsyncLoad.load(), nullptr);
                if (void* object = record->GetObject()) {
                    record->GetTypeDescription()->Delete(object);
                    // Cleared so that the record does not refer to the freed object while the
                    // table is destroyed.
                    record->mpObject.store(nullptr);
                }
                return int32_t(HandleObjectInfoTable::eVisitContinue);
            },
            nullptr);
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        // Records hold their location until the table is destroyed, so an earlier check would
        // count those references too.
        EXPECT_EQ(gFolder.mRefs.load(), 0) << "a record or an entry kept its location";
        HandleLocationServices::Install(nullptr);
        HandleRecordHooks::Install(nullptr);
        AsyncLoadServices::Install(nullptr);
        ConsoleBase::SetInstance(nullptr);
        // Lets go of the weak references to the fixture's timers, which are about to be destroyed
        // with it.
        gServices = ServiceCalls();
    }

    // Console lines can come from workers as well as from the main thread, so the text is copied
    // under the lock.
    void OnLine(const ConsoleLineBuffer::Line& line) {
        std::lock_guard<std::mutex> lock(mLinesLock);
        mLines.push_back({line.Text(), line.mLevel});
    }
    // A level-0 line naming the resource by its text, whether a location holds it or not: the record was
    // made from the text.
    bool Logged(const std::string& name) {
        std::lock_guard<std::mutex> lock(mLinesLock);
        // The leading space ties the match to the start of a word: "load of later.atr" matches
        // "later.atr", but "xlater.atr" would not.
        const std::string shown = " " + name;
        for (const ConsoleLine& line : mLines)
            if (line.level == 0 && line.text.find(shown) != std::string::npos) return true;
        return false;
    }
    // Compares the complete text, for tests that fix the wording, where Logged accepts a line that
    // mentions the name.
    bool LoggedLine(const std::string& text) {
        std::lock_guard<std::mutex> lock(mLinesLock);
        for (const ConsoleLine& line : mLines)
            if (line.level == 0 && line.text == text) return true;
        return false;
    }

    // Sets the value, the dependencies and the name and leaves the other fields alone: a new file
    // succeeds in both passes and is not gated. Tests change that through gFiles before they queue
    // the name.
    static void AddFile(const std::string& name, int32_t value, std::vector<std::string> deps = {}) {
        TestFile& file = gFiles[Crc(name)];
        file.mValue = value;
        file.mDeps = std::move(deps);
        file.mName = name;
    }
    // The table's record of the name (kept alive by the fixture).
    template <class T = AsyncTestResource>
    HandleObjectInfo* Record(const std::string& name) {
        // Each call stores one more handle and so raises the reference count by one. A test that
        // compares counts must sample after its last call for that name.
        Handle<T> handle(name.c_str());
        mHandles.push_back(handle);
        return handle.GetHandleObjectInfo();
    }
    static int32_t ValueOf(HandleObjectInfo* record) {
        auto* object = static_cast<AsyncTestResource*>(record->GetObject());
        // -1 stands for a record without an object; the tests that use this helper give their
        // files values of 0 or more.
        return object ? object->mValue : -1;
    }
    static int ReadsOf(const std::string& name) {
        std::lock_guard<std::mutex> lock(gCounters.mLock);
        // A name that was not read gets an entry of 0 here. That is a write to the map, so the
        // lock is needed for more than reading.
        return gCounters.mReads[Crc(name)];
    }
    // Waits until the workers have read all names, without running the second pass. Since it does
    // not call Update, a test can look at entries that are ready but not yet attached.
    bool ReadyAll(const std::vector<std::string>& names) {
        return WaitFor([&] {
            for (const std::string& name : names)
                if (!mpManager->IsEntryReady(Record(name))) return false;
            return true;
        });
    }
    // Completion steps until nothing is pending.
    bool Drain() {
        // Each poll runs a completion step, so this must be called on the main thread. Both counts
        // have to be 0: one covers entries waiting in the heap, the other those read but not yet
        // finished.
        return WaitFor([&] {
            mpManager->Update();
            return mpManager->GetHeapCount() == 0 && mpManager->GetCompletedCount() == 0;
        });
    }
    static std::vector<uint64_t> Crcs(std::initializer_list<const char*> names) {
        std::vector<uint64_t> crcs;
        for (const char* name : names) crcs.push_back(Crc(name));
        return crcs;
    }
    static ThreadPool* LoadPool() { return ThreadPool::Get(ThreadPool::ePool_Load); }

    // Drops the record's object, so that it can be queued again.
    static void Drop(HandleObjectInfo* record) {
        // The pointer is fetched before the record is detached, and the object is deleted
        // afterwards, so the record does not refer to freed memory. The loaded flag must go too,
        // because a loaded record is refused by the queue.
        void* object = record->GetObject();
        record->SetObject(nullptr);
        record->GetTypeDescription()->Delete(object);
        record->ClearFlags(HandleObjectInfo::eLoaded);
    }

    // Members of the fixture, so that they outlive the weak references to them in gServices, which
    // ShutDown clears.
    TestTimer mCacheTimer, mSceneTimer;
    AsyncLoadManager* mpManager = nullptr;
    std::vector<HandleBase> mHandles;
    ConsoleBase mConsole;
    std::mutex mLinesLock;
    std::vector<ConsoleLine> mLines;
};

// ---------------------------------------------------------------------------------------------------------
// Queueing

TEST_F(AsyncLoadTest, QueueingAgainOnlyEverMakesTheEntryMoreUrgent) {
    AddFile("a.atr", 11);
    HandleObjectInfo* record = Record("a.atr");
    const int32_t refs = record->GetRefCount();
    // With its only worker suspended, the entry stays in the heap and its priority can be
    // inspected.
    LoadPool()->SuspendWorkers();
    // A smaller number is more urgent. The entry goes from 5 to 3 and stays at 3 when 7 is asked
    // for, yet that last call still returns true because the record is queued.
    EXPECT_TRUE(mpManager->Enqueue(nullptr, record, 5.0f));
    EXPECT_EQ(mpManager->GetPendingPriority(record), 5.0f);
    EXPECT_TRUE(mpManager->Enqueue(nullptr, record, 3.0f));
    EXPECT_EQ(mpManager->GetPendingPriority(record), 3.0f);
    EXPECT_TRUE(mpManager->Enqueue(nullptr, record, 7.0f));
    EXPECT_EQ(mpManager->GetPendingPriority(record), 3.0f);
    EXPECT_EQ(mpManager->GetHeapCount(), 1);
    EXPECT_EQ(record->GetRefCount(), refs + 1) << "the entry holds one reference";

    // Game time plus delay.
    AddFile("b.atr", 12);
    gServices.gameTime = 10.0f;
    // LoadAsync takes a delay where Enqueue takes a final priority: 10 + 2.5 = 12.5.
    EXPECT_TRUE(mpManager->LoadAsync(Record("b.atr"), 2.5f));
    EXPECT_EQ(mpManager->GetPendingPriority(Record("b.atr")), 12.5f);
    LoadPool()->ResumeWorkers();

    mpManager->FinishNow(record);
    EXPECT_FALSE(mpManager->HasPendingEntry(record));
    EXPECT_TRUE(record->IsLoaded());
    EXPECT_EQ(ValueOf(record), 11);
    EXPECT_EQ(record->GetSizeKB(), 0u) << "an asynchronous load does not count the bytes read";
    // The entry gave its reference back when it ended.
    EXPECT_EQ(record->GetRefCount(), refs);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(ValueOf(Record("b.atr")), 12);
}

TEST_F(AsyncLoadTest, RecordsThatCannotBeQueuedAreLeftAlone) {
    AddFile("loaded.atr", 1);
    AddFile("failed.atr", 2);
    HandleObjectInfo* loaded = Record("loaded.atr");
    // An object attached by hand is enough for the queue to refuse the record.
    loaded->SetObject(TypeDescriptionOf<AsyncTestResource>()->New());
    HandleObjectInfo* failed = Record("failed.atr");
    failed->AddFlags(HandleObjectInfo::eLoadFailed);
    // The type is valid here, so the refusal comes from the address, which begins with "oxcache:".
    HandleBase cached =
        HandleObjectInfoTable::FindOrCreate(ResourceAddress("oxcache:cached.atr"), TypeDescriptionOf<AsyncTestResource>());
    // Without a type there would be no operations to read the record with.
    HandleBase untyped = HandleObjectInfoTable::FindOrCreate(ResourceAddress("untyped.atr"), nullptr);

    HandleObjectInfo* refused[] = {nullptr, loaded, failed, cached.GetHandleObjectInfo(), HandleObjectInfo::EmptyRecord(),
                                   untyped.GetHandleObjectInfo()};
    for (HandleObjectInfo* record : refused) {
        EXPECT_FALSE(mpManager->Enqueue(nullptr, record, 0.0f));
        EXPECT_FALSE(mpManager->LoadAsync(record, 0.0f));
        EXPECT_FALSE(mpManager->HasPendingEntry(record));
    }
    // A type that preloads through its own system is not queued by LoadAsync.
    EXPECT_FALSE(mpManager->LoadAsync(Record<AsyncTestOwnPreload>("own.atr"), 0.0f));
    // Nothing may be waiting in the heap or for completion, so a refusal leaves no half-made entry
    // behind.
    EXPECT_EQ(mpManager->GetHeapCount() + mpManager->GetCompletedCount(), 0);
    EXPECT_TRUE(Drain());
    EXPECT_EQ(ReadsOf("loaded.atr") + ReadsOf("failed.atr"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Completion

TEST_F(AsyncLoadTest, EntriesAreReadByUrgencyAndFinishedOnTheMainThreadInThatOrder) {
    // The value is derived from the name, which lets the check at the end compute it again and
    // notice an object attached to the wrong record.
    for (const char* name : {"a.atr", "b.atr", "c.atr", "d.atr"}) AddFile(name, int32_t(Crc(name) & 0xFFFF));
    // One worker, held until everything is queued.
    LoadPool()->SuspendWorkers();
    mpManager->Enqueue(nullptr, Record("a.atr"), 5.0f);
    mpManager->Enqueue(nullptr, Record("b.atr"), 1.0f);
    mpManager->Enqueue(nullptr, Record("c.atr"), 3.0f);
    mpManager->Enqueue(nullptr, Record("d.atr"), 4.0f);
    // Moves d from 4 to 2, in front of c at 3. The expected order is therefore b (1), d (2), c
    // (3), a (5).
    mpManager->Enqueue(nullptr, Record("d.atr"), 2.0f); // moved up while queued
    LoadPool()->ResumeWorkers();
    ASSERT_TRUE(ReadyAll({"a.atr", "b.atr", "c.atr", "d.atr"}));

    EXPECT_EQ(gCounters.mReadOrder, Crcs({"b.atr", "d.atr", "c.atr", "a.atr"}));
    EXPECT_TRUE(gFinishOrder.empty()) << "nothing is attached before the completion step";
    EXPECT_FALSE(Record("a.atr")->IsLoaded());
    // One step finishes all four, since every read is already done.
    mpManager->Update();
    EXPECT_EQ(gFinishOrder, Crcs({"b.atr", "d.atr", "c.atr", "a.atr"}));
    EXPECT_EQ(gFinishesOffMain, 0);
    for (const char* name : {"a.atr", "b.atr", "c.atr", "d.atr"}) {
        HandleObjectInfo* record = Record(name);
        EXPECT_TRUE(record->IsLoaded()) << name;
        EXPECT_EQ(ValueOf(record), int32_t(Crc(name) & 0xFFFF));
        EXPECT_EQ(record->GetFlags() & kStateFlags, uint32_t(HandleObjectInfo::eLoaded));
        EXPECT_FALSE(mpManager->HasPendingEntry(record));
    }
    EXPECT_GE(gHooks.throttle.load(), 4) << "every completion calls the load throttle";
}

TEST_F(AsyncLoadTest, ResourcesQueuedWhileReadingAreFinishedBeforeTheResourceThatNeedsThem) {
    // The scene needs the mesh and the texture, and the mesh needs the texture too, so texture,
    // mesh, scene is the one order that satisfies every dependency.
    AddFile("scene.atr", 1, {"mesh.atr", "texture.atr"});
    AddFile("mesh.atr", 2, {"texture.atr"});
    AddFile("texture.atr", 3);
    // Only the scene is queued by the test; the other two get their entries from ReadOp.
    EXPECT_TRUE(mpManager->LoadAsync(Record("scene.atr"), 0.0f));
    ASSERT_TRUE(ReadyAll({"scene.atr", "mesh.atr", "texture.atr"}));
    // Queued from a worker: needed whenever convenient.
    EXPECT_EQ(mpManager->GetPendingPriority(Record("mesh.atr")), std::numeric_limits<float>::infinity());

    mpManager->Update();
    EXPECT_EQ(gFinishOrder, Crcs({"texture.atr", "mesh.atr", "scene.atr"}));
    EXPECT_EQ(ValueOf(Record("scene.atr")), 1);
    EXPECT_EQ(ValueOf(Record("mesh.atr")), 2);
    EXPECT_EQ(ValueOf(Record("texture.atr")), 3);
    EXPECT_EQ(ReadsOf("texture.atr"), 1) << "a record has at most one entry";
    EXPECT_EQ(mpManager->GetCyclesBroken(), 0);
}

TEST_F(AsyncLoadTest, WaitCyclesAreBrokenInsteadOfSpinning) {
    // Each case lists files with the names they queue. The load of "a.atr" is completed either by
    // a normal step or by pulling it forward, as both paths have to get past a cycle.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> files;
        bool throughFinishNow;
    } cases[] = {
        {"itself", {{"a.atr", {"a.atr"}}}, false},
        {"two", {{"a.atr", {"b.atr"}}, {"b.atr", {"a.atr"}}}, false},
        {"three", {{"a.atr", {"b.atr"}}, {"b.atr", {"c.atr"}}, {"c.atr", {"a.atr"}}}, false},
        {"cycle below", {{"a.atr", {"b.atr"}}, {"b.atr", {"c.atr"}}, {"c.atr", {"b.atr"}}}, false},
        {"two, pulled forward", {{"a.atr", {"b.atr"}}, {"b.atr", {"a.atr"}}}, true},
        {"three, pulled forward", {{"a.atr", {"b.atr"}}, {"b.atr", {"c.atr"}}, {"c.atr", {"a.atr"}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts everything, so that "a.atr" is neither loaded nor counted as read when the next
        // case uses the name again.
        ShutDown();
        StartUp(2);
        std::vector<std::string> names;
        int32_t value = 1;
        for (const auto& [name, deps] : c.files) {
            AddFile(name, value++, deps);
            names.push_back(name);
        }
        ASSERT_TRUE(mpManager->LoadAsync(Record("a.atr"), 0.0f));
        if (c.throughFinishNow) {
            // Pulling forward promises just this record; the other members of the cycle may still
            // be pending until Drain.
            mpManager->FinishNow(Record("a.atr"));
            EXPECT_TRUE(Record("a.atr")->IsLoaded());
        } else {
            ASSERT_TRUE(ReadyAll(names));
            mpManager->Update();
        }
        ASSERT_TRUE(Drain());
        for (const std::string& name : names) {
            EXPECT_TRUE(Record(name)->IsLoaded()) << name;
            EXPECT_EQ(ReadsOf(name), 1) << name;
        }
        // A resource that refers to itself does not count as a broken cycle, so the one-file case
        // expects 0. In "cycle below", b and c wait for each other while a merely waits for b.
        EXPECT_EQ(mpManager->GetCyclesBroken() > 0, c.files.size() > 1);
    }
}

TEST_F(AsyncLoadTest, PullingARecordForwardWaitsOnlyForItsOwnEntry) {
    AddFile("a.atr", 5, {"b.atr"});
    AddFile("b.atr", 6);
    HandleObjectInfo* unqueued = Record("b.atr");
    // FinishNow does not start a load: without an entry it has nothing to wait for.
    mpManager->FinishNow(unqueued);
    EXPECT_EQ(ReadsOf("b.atr"), 0) << "a record without an entry returns at once";

    // The record's own load pulls its entry forward: the object comes through the queue, whose second
    // pass ran (the test type has no load operation of its own: a synchronous load would fail).
    ASSERT_TRUE(mpManager->LoadAsync(Record("a.atr"), 100.0f));
    Handle<AsyncTestResource> handle("a.atr");
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mValue, 5);
    EXPECT_EQ(gFinishOrder, Crcs({"b.atr", "a.atr"}));
    EXPECT_FALSE(mpManager->HasPendingEntry(Record("a.atr")));
    EXPECT_EQ(Record("a.atr")->GetSizeKB(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Failures

TEST_F(AsyncLoadTest, FailedReadsMarkTheRecordAndPostponedOnesDoNot) {
    // A row that expects no destroyed object ended before one was made: no location, no stream, or
    // a type that cannot be constructed. A postponed read (3) drops its object and asks for memory
    // relief, but leaves the flags at 0.
    struct Case {
        const char* name;
        bool hasFile;
        int32_t readResult, finishResult;
        bool unmade;
        uint32_t flags;   // of the record afterwards
        int destroys;     // objects dropped
        int pressure;     // memory relief asked
    } cases[] = {
        {"nowhere1.atr", true, 1, 1, false, HandleObjectInfo::eLoadFailed, 0, 0},
        {"missing.atr", false, 1, 1, false, HandleObjectInfo::eLoadFailed, 0, 0},
        {"badread.atr", true, 0, 1, false, HandleObjectInfo::eLoadFailed, 1, 0},
        {"odd.atr", true, 2, 1, false, HandleObjectInfo::eLoadFailed, 1, 0},
        {"badfinish.atr", true, 1, 0, false, HandleObjectInfo::eLoadFailed, 1, 0},
        {"later.atr", true, 3, 1, false, 0, 1, 1},
        {"unmade.atr", true, 1, 1, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hasFile) {
            AddFile(c.name, 1);
            gFiles[Crc(c.name)].mReadResult = c.readResult;
            gFiles[Crc(c.name)].mFinishResult = c.finishResult;
        }
        // The counters run on through all cases, so each case compares against its own starting
        // values.
        const int destroys = gDestroys, pressure = gHooks.pressure;
        HandleObjectInfo* record = c.unmade ? Record<AsyncTestUnmade>(c.name) : Record(c.name);
        // Accepted even when the load is bound to fail: the failure shows up on completion, not
        // when queueing.
        ASSERT_TRUE(mpManager->LoadAsync(record, 0.0f));
        mpManager->FinishNow(record);
        EXPECT_FALSE(mpManager->HasPendingEntry(record));
        // The difference matters afterwards, because a record with the failure flag is refused by
        // the queue and one with no flag is not.
        EXPECT_EQ(record->GetFlags() & kStateFlags, c.flags);
        EXPECT_EQ(record->GetObject(), nullptr);
        EXPECT_EQ(gDestroys - destroys, c.destroys);
        EXPECT_EQ(gHooks.pressure - pressure, c.pressure);
        EXPECT_TRUE(Logged(c.name)) << "the name goes to the console";
        if (std::string(c.name) == "later.atr") {
            EXPECT_TRUE(LoggedLine("Postponed the background load of later.atr"));
        }
        if (std::string(c.name) == "odd.atr") {
            EXPECT_TRUE(LoggedLine("Could not load odd.atr in the background"));
        }
    }
}

TEST_F(AsyncLoadTest, AnObjectReadForARecordLoadedMeanwhileIsDropped) {
    AddFile("a.atr", 1);
    // The file is gated and the gate closed before the load is queued; otherwise the worker could
    // run through the read before the test is ready.
    gFiles[Crc("a.atr")].mbGated = true;
    gGateOpen = false;
    HandleObjectInfo* record = Record("a.atr");
    ASSERT_TRUE(mpManager->LoadAsync(record, 0.0f));
    ASSERT_TRUE(WaitFor([] { return gGateEntered.load() == 1; }));

    // The main thread attaches an object of its own while the worker reads.
    auto* own = static_cast<AsyncTestResource*>(TypeDescriptionOf<AsyncTestResource>()->New());
    own->mValue = 99;
    record->SetObject(own);
    // Must come before FinishNow, which waits for the worker that is held at the gate.
    gGateOpen = true;
    mpManager->FinishNow(record);
    // The object attached by the main thread wins. The one that was read is destroyed without a
    // second pass, so the finish log stays empty.
    EXPECT_EQ(record->GetObject(), own);
    EXPECT_EQ(gDestroys, 1);
    EXPECT_TRUE(gFinishOrder.empty());
    EXPECT_TRUE(LoggedLine("Dropped what was read of a.atr in the background: it was loaded meanwhile"));
}

TEST_F(AsyncLoadTest, AnObjectUnloadedWhileReadingIsReplacedByTheRead) {
    AddFile("a.atr", 1);
    gFiles[Crc("a.atr")].mbGated = true;
    gGateOpen = false;
    HandleObjectInfo* record = Record("a.atr");
    ASSERT_TRUE(mpManager->LoadAsync(record, 0.0f));
    ASSERT_TRUE(WaitFor([] { return gGateEntered.load() == 1; }));

    // The record gains an object and loses it again, all while the worker is still reading.
    record->SetObject(TypeDescriptionOf<AsyncTestResource>()->New());
    EngineCounters::AdvanceCacheGeneration();
    ASSERT_TRUE(record->Unload());
    // This one is the unloaded object, not the one being read.
    EXPECT_EQ(gDestroys, 1);
    gGateOpen = true;
    mpManager->FinishNow(record);
    // When the read is completed the record has no object, so the result is attached as usual.
    EXPECT_TRUE(record->IsLoaded());
    EXPECT_EQ(ValueOf(record), 1);
}

TEST_F(AsyncLoadTest, AHandleReleasedWhileLoadingLeavesTheRecordToTheEntryUntilItEnds) {
    AddFile("a.atr", 1);
    gFiles[Crc("a.atr")].mbGated = true;
    gGateOpen = false;
    HandleObjectInfo* record;
    int32_t refs;
    {
        // Made directly and not through Record, which would store a lasting handle in the fixture
        // and hide the release this test is about.
        Handle<AsyncTestResource> handle("a.atr");
        record = handle.GetHandleObjectInfo();
        refs = record->GetRefCount();
        ASSERT_TRUE(mpManager->LoadAsync(record, 0.0f));
        ASSERT_TRUE(WaitFor([] { return gGateEntered.load() == 1; }));
    }
    // The count was taken with the handle alive. Leaving the block takes one away and the entry
    // adds one, so it is unchanged; when the entry ends it drops to refs - 1.
    EXPECT_EQ(record->GetRefCount(), refs) << "the handle's reference went, the entry's came";
    gGateOpen = true;
    ASSERT_TRUE(Drain());
    EXPECT_EQ(record->GetRefCount(), refs - 1) << "only the table keeps it now";
    EXPECT_TRUE(record->IsLoaded());
}

TEST_F(AsyncLoadTest, ShutdownDiscardsQueuedEntriesAndWaitsForTheOneBeingRead) {
    AddFile("reading.atr", 1);
    gFiles[Crc("reading.atr")].mbGated = true;
    AddFile("queued1.atr", 2);
    AddFile("queued2.atr", 3);
    gGateOpen = false;
    HandleObjectInfo* reading = Record("reading.atr");
    HandleObjectInfo* queued[] = {Record("queued1.atr"), Record("queued2.atr")};
    const int32_t refs = reading->GetRefCount();
    ASSERT_TRUE(mpManager->LoadAsync(reading, 0.0f));
    ASSERT_TRUE(WaitFor([] { return gGateEntered.load() == 1; }));
    // These stay in the heap, because the single worker is held in its read.
    for (HandleObjectInfo* record : queued) ASSERT_TRUE(mpManager->LoadAsync(record, 1.0f));

    // The only worker is held in its read while the manager goes: the gate opens once shutdown began.
    std::thread opener([] {
        WaitFor([] { return AsyncLoadManager::Get() == nullptr; });
        gGateOpen = true;
    });
    AsyncLoadManager::Destroy();
    opener.join();
    EXPECT_EQ(AsyncLoadManager::Get(), nullptr);

    EXPECT_EQ(gDestroys, 1) << "what was read is dropped";
    EXPECT_TRUE(gFinishOrder.empty()) << "nothing is attached";
    for (HandleObjectInfo* record : {reading, queued[0], queued[1]}) {
        EXPECT_EQ(record->mpAsyncLoad.load(), nullptr);
        // Discarding is not a failure: no flag is set, and each record has given up its entry's
        // reference.
        EXPECT_EQ(record->GetFlags() & kStateFlags, 0u) << "the records keep their state";
        EXPECT_EQ(record->GetRefCount(), refs);
    }
    EXPECT_EQ(ReadsOf("queued1.atr") + ReadsOf("queued2.atr"), 0);
    // Gives the fixture a live manager again, as ShutDown expects, and replaces the pointer to the
    // destroyed one.
    ASSERT_TRUE(AsyncLoadManager::Create());
    mpManager = AsyncLoadManager::Get();
}

TEST_F(AsyncLoadTest, WithoutALoadPoolEntriesAreReadOnTheQueueingThread) {
    // Removed after the manager was created, so the manager has to notice the absent pool when it
    // queues.
    ThreadPool::DestroyPools();
    AddFile("a.atr", 4);
    ASSERT_TRUE(mpManager->LoadAsync(Record("a.atr"), 0.0f));
    // True without any waiting, as the read happened inside LoadAsync. Attaching is still left to
    // Update.
    EXPECT_TRUE(mpManager->IsEntryReady(Record("a.atr")));
    mpManager->Update();
    EXPECT_EQ(ValueOf(Record("a.atr")), 4);
}

// ---------------------------------------------------------------------------------------------------------
// Preloads

TEST_F(AsyncLoadTest, APreloadBatchQueuesEachRecordOnceAndRemembersTheWish) {
    for (const char* name : {"a.atr", "b.atr", "loaded.atr"}) AddFile(name, 7);
    HandleObjectInfo* loaded = Record("loaded.atr");
    loaded->SetObject(TypeDescriptionOf<AsyncTestResource>()->New());
    EngineCounters::AdvancePreloadBatch(4);
    EngineCounters::AdvanceFrameCounter(9);
    gServices.gameTime = 20.0f;
    gServices.cacheTimer = WeakTimer(mCacheTimer);

    MetaClassDescription* type = TypeDescriptionOf<AsyncTestResource>();
    LoadPool()->SuspendWorkers();
    {
        // The list carries the timer and a base time of 100, from which the keep-until times below
        // are computed.
        PreloadRequestList list(gServices.cacheTimer, 100.0f);
        mpManager->Preload(list, ResourceAddress("a.atr"), type, 3.0f, 1, false, -1.0f);
        mpManager->Preload(list, ResourceAddress("b.atr"), type, 2.0f, 0, false, 5.0f);
        // The second request for "a.atr" is due at 20 + 1 = 21, sooner than the first at 20 + 3 =
        // 23, so 21 becomes the priority of its single entry.
        mpManager->Preload(list, ResourceAddress("a.atr"), type, 1.0f, 0, false, -1.0f);
        mpManager->Preload(list, ResourceAddress("loaded.atr"), type, 1.0f, 2, false, 8.0f);
        EXPECT_EQ(list.mEntries.GetSize(), 3);
        EXPECT_EQ(mpManager->GetHeapCount(), 0) << "nothing is queued before the batch";
        // Moves the collected requests into the queue in one go and empties mEntries. The list can
        // still be waited on afterwards.
        mpManager->EnqueueBatch(list);
        EXPECT_EQ(list.mEntries.GetSize(), 0);
        EXPECT_EQ(mpManager->GetHeapCount(), 2);
        EXPECT_EQ(mpManager->GetPendingPriority(Record("a.atr")), 21.0f);
        EXPECT_EQ(mpManager->GetPendingPriority(Record("b.atr")), 22.0f);

        HandleObjectInfo* a = Record("a.atr");
        // Current batch 4 plus the offset 1 of the first request. The later request with offset 0
        // would give 4 and does not lower it.
        EXPECT_EQ(a->mPreloadBatch, 5);
        EXPECT_EQ(a->mNeededTime, 21.0f) << "the sooner wish";
        // A last argument of -1 asks for no keeping, so the time stays 0. For "b.atr" it is 100 +
        // 5 = 105.
        EXPECT_EQ(a->mPreloadTime, 0.0f);
        EXPECT_EQ(Record("b.atr")->mPreloadTime, 105.0f);
        EXPECT_EQ(Record("b.atr")->mPreloadTimer.Slot(), gServices.cacheTimer.Slot());
        // A record that is already loaded is not read again, but it is marked as used and takes
        // the same notes: batch 4 + 2 = 6, needed at 20 + 1 = 21, kept until 100 + 8 = 108.
        EXPECT_EQ(loaded->GetFrameUsed(), 9);
        EXPECT_EQ(loaded->mPreloadBatch, 6);
        EXPECT_EQ(loaded->mNeededTime, 21.0f);
        EXPECT_EQ(loaded->mPreloadTime, 108.0f);
        LoadPool()->ResumeWorkers();
        mpManager->WaitForLoads(list);
    }
    EXPECT_TRUE(Record("a.atr")->IsLoaded());
    EXPECT_TRUE(Record("b.atr")->IsLoaded());
    EXPECT_EQ(ReadsOf("loaded.atr"), 0);
}

TEST_F(AsyncLoadTest, AListDroppedBeforeItsBatchFreesItsEntries) {
    AddFile("a.atr", 1);
    HandleObjectInfo* record = Record("a.atr");
    const int32_t refs = record->GetRefCount();
    {
        PreloadRequestList list;
        mpManager->Preload(list, ResourceAddress("a.atr"), TypeDescriptionOf<AsyncTestResource>(), 0.0f, 0, false, -1.0f);
        // Both references are released by the list's destructor. The entry was not handed to the
        // queue, so nothing else would free it.
        EXPECT_EQ(record->GetRefCount(), refs + 2); // the entry's and the list's handle
    }
    EXPECT_EQ(record->GetRefCount(), refs);
    EXPECT_FALSE(mpManager->HasPendingEntry(record));
}

TEST_F(AsyncLoadTest, SoundAndTexturePreloadsGoToTheirSystems) {
    PreloadRequestList list;
    // The folder part "/data/" is recognised as a location and the bare file name is passed on.
    // "/elsewhere/" has no location, so the second request is dropped.
    mpManager->Preload(list, ResourceAddress("/data/voice.wav"), TypeDescriptionOf<AsyncTestSoundData>(), 1.5f, 0,
                       false, -1.0f);
    mpManager->Preload(list, ResourceAddress("/elsewhere/voice.wav"), TypeDescriptionOf<AsyncTestSoundData>(), 1.5f,
                       0, false, -1.0f);
    mpManager->Preload(list, ResourceAddress("door.snd"), TypeDescriptionOf<AsyncTestSoundEvent>(), 2.0f, 0, false,
                       -1.0f);
    // Differs from the request before it just in the sixth argument; of the two, one may reach the
    // sound event service.
    mpManager->Preload(list, ResourceAddress("door.snd"), TypeDescriptionOf<AsyncTestSoundEvent>(), 2.0f, 0, true,
                       -1.0f);
    mpManager->Preload(list, ResourceAddress("x.atr"), nullptr, 2.0f, 0, false, -1.0f);
    ASSERT_EQ(gServices.soundData.size(), 1u) << "only a sound in a known location";
    EXPECT_EQ(gServices.soundData[0].first, Crc("voice.wav"));
    EXPECT_EQ(gServices.soundData[0].second, 1.5f);
    EXPECT_EQ(gServices.soundLocation, FolderLocation());
    ASSERT_EQ(gServices.soundEvents.size(), 1u);
    EXPECT_EQ(gServices.soundEvents[0].first, Crc("door.snd"));
    EXPECT_EQ(list.mEntries.GetSize(), 0);

    AddFile("wall.tex", 3);
    // Unlike sounds, a texture is loaded through the queue, and the finished object is then handed
    // to the texture service.
    mpManager->Preload(list, ResourceAddress("wall.tex"), TypeDescriptionOf<AsyncTestTexture>(), 0.0f, 0, false, -1.0f);
    mpManager->EnqueueBatch(list);
    mpManager->WaitForLoads(list);
    HandleObjectInfo* texture = Record<AsyncTestTexture>("wall.tex");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(gServices.textures, std::vector<void*>{texture->GetObject()});
}

TEST_F(AsyncLoadTest, ScenePackagePreloadsItsKnownResourcesAndWaits) {
    AddFile("a.atr", 1);
    AddFile("b.atr", 2);
    PreloadPackage::RuntimeDataScene package;
    // Package entries name their type by this hash. The entry with a different one must be
    // skipped.
    const uint64_t type = TypeDescriptionOf<AsyncTestResource>()->mHash;
    package.mResources.Push({Symbol("a.atr"), type});
    package.mResources.Push({Symbol("unknown.atr"), 0x1234});
    package.mResources.Push({Symbol("b.atr"), type});
    gServices.cacheTimer = WeakTimer(mCacheTimer);
    package.Preload(0.0f, 0, true);
    EXPECT_TRUE(Record("a.atr")->IsLoaded());
    EXPECT_TRUE(Record("b.atr")->IsLoaded());
    EXPECT_EQ(Record("a.atr")->mPreloadTimer.Slot(), gServices.cacheTimer.Slot());
    // Skipping must not even create a record in the table.
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("unknown.atr")));
}

TEST_F(AsyncLoadTest, DialogPackagePreloadsTheResourcesSeenWithinTheWindow) {
    using Dialog = PreloadPackage::RuntimeDataDialog;
    const uint64_t type = TypeDescriptionOf<AsyncTestResource>()->mHash;
    // Node "intro": resources first seen at 0, 1, 2.5 and 4 seconds; node "chain": a chain that "late"
    // starts 2 seconds into.
    auto info = [type](const char* name, float earliest, float latest) {
        // Registers the file along with the package entry, so that whatever the dialog queues can
        // really be read.
        AddFile(name, 1);
        Dialog::DialogResourceInfo result;
        result.mResourceKey = {Symbol(name), type};
        result.mResourceSeenTimes.mfEarliest = earliest;
        result.mResourceSeenTimes.mfLatest = latest;
        return result;
    };
    auto package = [&] {
        Dialog dialog;
        Dialog::DlgObjIdAndResourceVector intro;
        intro.mID = DlgObjID(Symbol("intro"));
        intro.mVector.Push(info("i0.atr", 0.0f, 1.0f));
        intro.mVector.Push(info("i1.atr", 1.0f, 5.0f));
        intro.mVector.Push(info("i2.atr", 2.5f, 3.0f));
        intro.mVector.Push(info("i3.atr", 4.0f, 6.0f));
        dialog.mDialogResourceVectors.Push(intro);
        Dialog::DlgObjIdAndResourceVector chain;
        chain.mID = DlgObjID(Symbol("chain"));
        chain.mVector.Push(info("c0.atr", 0.0f, 1.0f)); // over before "late" starts
        chain.mVector.Push(info("c1.atr", 1.0f, 9.0f)); // seen before, still seen
        chain.mVector.Push(info("c2.atr", 3.0f, 4.0f));
        chain.mVector.Push(info("c3.atr", 6.0f, 7.0f));
        dialog.mDialogResourceVectors.Push(chain);
        Dialog::DlgObjIdAndStartNodeOffset late;
        late.mID = DlgObjID(Symbol("late"));
        // The node starts 2 s into the chain and widens the window by 1.5 s. With a window of 2 s
        // the limit is 3.5 s after the start: c2 at 3 s lies 1 s after it, c3 at 6 s lies 4 s
        // after it. c0 and c1 are first seen before the start.
        late.mOffset = {DlgObjID(Symbol("chain")), 2.0f, 1.5f};
        dialog.mStartNodeOffsets.Push(late);
        return dialog;
    };
    struct Case {
        const char* name;
        const char* node;
        float window;
        bool answer;
        std::vector<const char*> queued;
    } cases[] = {
        {"whole vector", "intro", 0.0f, true, {"i0.atr", "i1.atr", "i2.atr", "i3.atr"}},
        {"two seconds", "intro", 2.0f, true, {"i0.atr", "i1.atr"}},
        // From the chain's resources first seen after its start, within the window grown by 1.5 s.
        {"from the chain", "late", 2.0f, true, {"c2.atr"}},
        {"unknown node", "other", 0.0f, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases use the node "intro"; if it were still remembered, the second would queue
        // nothing.
        PreloadPackage::ClearRecentDialogNodes();
        Dialog dialog = package();
        // Keeps the entries in the heap, so that the loop below sees exactly what the call queued.
        LoadPool()->SuspendWorkers();
        EXPECT_EQ(dialog.PreloadFrom(DlgObjID(Symbol(c.node)), 0.0f, c.window, 0, false, false), c.answer);
        std::vector<std::string> queued;
        for (const char* name : {"i0.atr", "i1.atr", "i2.atr", "i3.atr", "c0.atr", "c1.atr", "c2.atr", "c3.atr"})
            if (mpManager->HasPendingEntry(Record(name))) queued.push_back(name);
        LoadPool()->ResumeWorkers();
        ASSERT_TRUE(Drain());
        EXPECT_EQ(queued, std::vector<std::string>(c.queued.begin(), c.queued.end()));
        // A loaded record cannot be queued, so the objects are removed before the next case asks
        // for the same names.
        for (const char* name : c.queued) Drop(Record(name));
    }
}

TEST_F(AsyncLoadTest, DialogPreloadsRememberTheLastFiveNodesAndUseTheSceneTimer) {
    using Dialog = PreloadPackage::RuntimeDataDialog;
    const uint64_t type = TypeDescriptionOf<AsyncTestResource>()->mHash;
    Dialog dialog;
    for (int i = 0; i < 7; ++i) {
        const std::string node = "node" + std::to_string(i), name = "n" + std::to_string(i) + ".atr";
        AddFile(name, i);
        Dialog::DlgObjIdAndResourceVector vector;
        vector.mID = DlgObjID(Symbol(node.c_str()));
        Dialog::DialogResourceInfo info;
        info.mResourceKey = {Symbol(name.c_str()), type};
        info.mResourceSeenTimes.mfEarliest = 1.0f;
        info.mResourceSeenTimes.mfLatest = 3.0f;
        vector.mVector.Push(info);
        dialog.mDialogResourceVectors.Push(vector);
    }
    PreloadPackage::ClearRecentDialogNodes();
    gServices.cacheTimer = WeakTimer(mCacheTimer);
    gServices.sceneTimer = WeakTimer(mSceneTimer);
    // The two times differ so that using the wrong timer would show: the cache time would give
    // 13.5 instead of 53.5.
    gServices.sceneTime = 50.0f;
    gServices.cacheTime = 10.0f;

    // With the scene timer: kept until the scene time + last seen + delay.
    ASSERT_TRUE(dialog.PreloadFrom(DlgObjID(Symbol("node0")), 0.5f, 0.0f, 0, true, true));
    HandleObjectInfo* first = Record("n0.atr");
    // Loaded as soon as the call returns, because the fifth argument makes PreloadFrom wait.
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_EQ(first->mPreloadTimer.Slot(), gServices.sceneTimer.Slot());
    // Scene time 50, last seen at 3, delay 0.5.
    EXPECT_EQ(first->mPreloadTime, 53.5f);
    // Five more nodes after node0, one more than fits beside it, so node0 is pushed out of the
    // memory.
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(dialog.PreloadFrom(DlgObjID(Symbol(("node" + std::to_string(i)).c_str())), 0, 0, 0, true, false));
    EXPECT_EQ(Record("n1.atr")->mPreloadTimer.Slot(), gServices.cacheTimer.Slot());
    EXPECT_EQ(Record("n1.atr")->mPreloadTime, 0.0f) << "without the scene timer nothing is kept";
    EXPECT_EQ(PreloadPackage::RecentDialogNodes().size(), 5u);
    EXPECT_EQ(PreloadPackage::RecentDialogNodes().front(), DlgObjID(Symbol("node5")));

    // node5 is recent: nothing is preloaded again, even what was dropped meanwhile.
    HandleObjectInfo* fifth = Record("n5.atr");
    // Without its object the record shows whether a preload really happened: the call below still
    // answers true but reads nothing.
    Drop(fifth);
    EXPECT_TRUE(dialog.PreloadFrom(DlgObjID(Symbol("node5")), 0, 0, 0, true, false));
    EXPECT_FALSE(fifth->IsLoaded());
    // node0 fell out of the five: preloaded again.
    Drop(first);
    EXPECT_TRUE(dialog.PreloadFrom(DlgObjID(Symbol("node0")), 0, 0, 0, true, false));
    EXPECT_TRUE(first->IsLoaded());
    // One read for the first preload and one after it was forgotten.
    EXPECT_EQ(ReadsOf("n0.atr"), 2);
}

// ---------------------------------------------------------------------------------------------------------
// Stress

TEST_F(AsyncLoadTest, ManyLoadsQueuedFromTheMainThreadAndFromWorkersAllEndCleanly) {
    ShutDown();
    StartUp(4); // three "Load" workers
    constexpr int kCount = 160;
    // The fixed seed repeats the same files and actions in every run; what varies is the timing of
    // the threads.
    std::mt19937 random(1234);
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i) names.push_back("s" + std::to_string(i) + ".atr");
    for (int i = 0; i < kCount; ++i) {
        std::vector<std::string> deps;
        // Zero to three dependencies each, picked from all names, so a file can refer to itself,
        // to earlier files and to later ones.
        const int depCount = int(random() % 4);
        for (int d = 0; d < depCount; ++d) deps.push_back(names[random() % kCount]); // back edges make cycles
        AddFile(names[i], i, deps);
        // About one file in twenty fails its read and another one in twenty is postponed.
        const uint32_t roll = random() % 20;
        if (roll == 0) gFiles[Crc(names[i])].mReadResult = 0;
        if (roll == 1) gFiles[Crc(names[i])].mReadResult = 3;
    }
    std::vector<HandleObjectInfo*> records;
    for (const std::string& name : names) records.push_back(Record(name));

    MetaClassDescription* type = TypeDescriptionOf<AsyncTestResource>();
    for (int round = 0; round < 40; ++round) {
        // Of the four values, 0 queues a preload batch, 1 pulls one record forward, and 2 and 3
        // both queue five single loads.
        const uint32_t action = random() % 4;
        if (action == 0) {
            PreloadRequestList list;
            for (int i = 0; i < 6; ++i)
                mpManager->Preload(list, ResourceAddress(names[random() % kCount].c_str()), type,
                                   float(random() % 10), 0, false, -1.0f);
            mpManager->EnqueueBatch(list);
            // Half of the batches are not waited for, so their list is destroyed while its loads
            // may still be under way.
            if (random() % 2) mpManager->WaitForLoads(list);
        } else if (action == 1) {
            mpManager->FinishNow(records[random() % kCount]);
        } else {
            // Delays run from -2 to 7, so some entries are due before the current game time.
            for (int i = 0; i < 5; ++i) mpManager->LoadAsync(records[random() % kCount], float(random() % 10) - 2.0f);
        }
        mpManager->Update();
    }
    ASSERT_TRUE(Drain());

    int loaded = 0;
    for (int i = 0; i < kCount; ++i) {
        HandleObjectInfo* record = records[i];
        EXPECT_EQ(record->mpAsyncLoad.load(), nullptr);
        EXPECT_FALSE(record->HasAnyFlag(HandleObjectInfo::eLoading));
        // Passes over records that failed, were postponed or were not picked; the checks above
        // apply to them all the same.
        if (!record->IsLoaded()) continue;
        ++loaded;
        // The value is the file's index, so a mix-up between objects and records would show here.
        EXPECT_EQ(ValueOf(record), i);
        EXPECT_EQ(gFiles[Crc(names[i])].mReadResult, 1);
    }
    // Guards against a run in which nothing was loaded and the checks in the loop were all
    // skipped.
    EXPECT_GT(loaded, 0);
    EXPECT_EQ(gFinishesOffMain, 0);
    EXPECT_EQ(gCounters.mStreamsOpen.load(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Through a real folder and the binary meta stream

// The records find their location in one folder location.
Ptr<ResourceConcreteLocation> gpStoreFolder;
// Unlike the fake folder, this one looks for the file itself, so an absent name has no location.
// The functions use gpStoreFolder without a check, so it must be set while they are installed.
const HandleLocationServices kStoreFolderServices = {
    [](const Symbol& name) -> ResourceConcreteLocation* {
        return gpStoreFolder->HasResource(name) ? gpStoreFolder.Get() : nullptr;
    },
    [](const ResourceAddress& address) -> ResourceConcreteLocation* {
        return address == gpStoreFolder->GetAddress() ? gpStoreFolder.Get() : nullptr;
    },
    [](const ResourceConcreteLocation* location) {
        return const_cast<ResourceConcreteLocation*>(location)->GetAddress();
    },
    [](ResourceConcreteLocation* location, int32_t delta) { location->ModifyRefCount(delta); },
};

TEST(AsyncLoadFromFolder, ResourcesAreReadFromTheirLocationThroughTheBinaryMetaStream) {
    // Works without the fixture and does not install kServices, so streams are opened by the
    // location and not by the fake.
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    {
        MetaStream writer;
        ASSERT_TRUE(writer.OpenForWrite(ResourceAddress(Symbol("stored.ats")), nullptr));
        int32_t value = 4242;
        ASSERT_TRUE(writer.Value32(&value));
        Ptr<DataStream> out;
        // The written bytes are available once the writer has been closed, so this comes before
        // they are read back.
        writer.CloseToStream(&out);
        const metatest::Bytes bytes = metatest::ReadAll(out);
        folder.Write("stored.ats", std::string(bytes.begin(), bytes.end()));
        folder.Write("broken.ats", "not a meta stream");
        // Two bytes short of the complete stream: the header is intact but the 32-bit value cannot
        // be read in full.
        folder.Write("short.ats", std::string(bytes.begin(), bytes.end() - 2));
    }
    ASSERT_NE(ResourceLocations::Initialize(), nullptr);
    gpStoreFolder = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<AsyncStore>/"),
                                                                    String(folder.Path().c_str()), false);
    ASSERT_TRUE(gpStoreFolder);
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    HandleLocationServices::Install(&kStoreFolderServices);
    ThreadPool::CreatePools(2);
    ASSERT_TRUE(AsyncLoadManager::Create());
    AsyncLoadManager* manager = AsyncLoadManager::Get();
    {
        struct Case {
            const char* name;
            uint32_t flags;
            int32_t value;
        } cases[] = {
            {"stored.ats", HandleObjectInfo::eLoaded, 4242},
            {"broken.ats", HandleObjectInfo::eLoadFailed, -1},  // not a meta stream
            {"short.ats", HandleObjectInfo::eLoadFailed, -1},   // the value is cut off
            {"absent.ats", HandleObjectInfo::eLoadFailed, -1},  // no location holds it
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Handle<AsyncTestStored> handle(c.name);
            HandleObjectInfo* record = handle.GetHandleObjectInfo();
            // Queueing succeeds for all four names, and the flags after FinishNow tell the
            // outcomes apart.
            ASSERT_TRUE(manager->LoadAsync(record, 0.0f));
            manager->FinishNow(record);
            EXPECT_EQ(record->GetFlags() & kStateFlags, c.flags);
            EXPECT_EQ(handle.IsLoaded() ? handle.GetObject()->mValue : -1, c.value);
            if (void* object = record->GetObject()) {
                // Detached first and then deleted, while the handle still keeps the record in use.
                record->SetObject(nullptr);
                record->GetTypeDescription()->Delete(object);
            }
        }
    }
    // Manager, pool, then records, as in the fixture. The reference count is checked after the
    // table is gone, because records hold a reference to their location.
    AsyncLoadManager::Destroy();
    ThreadPool::DestroyPools();
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
    EXPECT_EQ(gpStoreFolder->GetRefCount(), 1) << "only the test's own pointer counts";
    // Uninstalled before the pointer is cleared, since its functions go through gpStoreFolder.
    HandleLocationServices::Install(nullptr);
    gpStoreFolder = nullptr;
    ResourceLocations::Shutdown();
    ResourceDirectory::ShutdownAll();
}

} // namespace
