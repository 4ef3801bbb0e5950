/*
 * Runs the sound system's audio thread. Start finds the master banks and launches Main, which
 * loads them, creates the audio layer, reports InitComplete and repeats Frame until Stop raises
 * mQuit. Requests arrive through two queues, whose handlers turn them into calls on the context;
 * results go back through reply records or the notification queue. Each pass of frame work updates
 * buses, channels, snapshots, reverb and events before the mix. Without the master banks there is
 * no event system and the thread runs in low-level mode.
 */
#include "GameEngine/sound/SoundAudioThread.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/Thread_Win.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/VoiceAudioDecoder.h"

#include "Host/tlsf/TlsfRegion.h"

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <new>

namespace SoundSystemInternal::AudioThread {

namespace {

constexpr uint32_t kFrameQueueBytes = 65536;
constexpr uint32_t kImmediateQueueBytes = 1024;
// Longest sleep of one Frame: with no wake event the thread still does its work up to 50 times a
// second (1000 / 20).
constexpr uint32_t kFrameWaitMs = 20;

// One flag for the whole process, not one per context. Frame updates it when the state changes.
std::atomic<bool> gbHeartbeatStalled{false};

// The cast holds because the constructor passes its own this to SetOwner on both handler maps.
AudioContext& Owner(void* owner) { return *static_cast<AudioContext*>(owner); }

template <class T>
T Payload(const uint8_t* payload, uint32_t size) {
    return ReadSoundPayload<T>(payload, size);
}

void Answer(SoundReplyRecord* record, const void* value, uint32_t size) {
    if (record) record->Answer(value, size);
}

void OnHeartbeat(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Owner(owner);
    // A heartbeat too short to hold a clock still counts as a sign of life. The clock is advanced
    // first because, paced by frames, Now() below returns the value just set.
    if (size >= sizeof(SoundPayload::Heartbeat))
        context.AdvanceFrameClock(Payload<SoundPayload::Heartbeat>(payload, size).mClock);
    context.mLastHeartbeat = context.Now();
}

void OnMuteSystem(void* owner, const uint8_t* payload, uint32_t size) {
    Owner(owner).mBuses.MuteSystem(Payload<SoundPayload::Flag>(payload, size).mValue != 0);
}

void OnPauseSystem(void* owner, const uint8_t* payload, uint32_t size) {
    Owner(owner).mBuses.PauseSystem(Payload<SoundPayload::Flag>(payload, size).mValue != 0);
}

void OnSoundEventLength(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Owner(owner);
    // Stays 0 without an event system, so the caller gets an answer in low-level mode too.
    float seconds = 0.0f;
    if (context.mpEvents) {
        seconds = context.mGuidTables.EventLength(Payload<SoundPayload::SymbolQuery>(payload, size).mName,
                                                  *context.mpEvents);
    }
    Answer(Payload<SoundPayload::SymbolQuery>(payload, size).mpReply, &seconds, sizeof(seconds));
}

void OnSoundEventGuid(void* owner, const uint8_t* payload, uint32_t size) {
    uint64_t guid = Owner(owner).FindKeyByPath(Payload<SoundPayload::SymbolQuery>(payload, size).mName).GetCRC();
    Answer(Payload<SoundPayload::SymbolQuery>(payload, size).mpReply, &guid, sizeof(guid));
}

struct BankPayload { // LoadEventBank, UnloadEventBank, LoadDialogSoundBank, UnloadDialogSoundBank
    Symbol mBank;
    Symbol mLocation;
    Symbol mOwner;
};

void OnLoadEventBank(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Payload<BankPayload>(payload, size);
    Owner(owner).mEventBanks.AddBankOwner({message.mBank, message.mLocation, false}, message.mOwner);
}

void OnUnloadEventBank(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Payload<BankPayload>(payload, size);
    EventBankMap& banks = Owner(owner).mEventBanks;
    // Bank and location together release the owner from that one bank, and a bank name alone
    // releases it by name. With no bank name the owner leaves all banks, even if a location was
    // given.
    if (!message.mBank.IsEmpty() && !message.mLocation.IsEmpty())
        banks.RemoveBankOwner({message.mBank, message.mLocation, false}, message.mOwner);
    else if (!message.mBank.IsEmpty()) banks.RemoveBankOwnerByName(message.mBank, message.mOwner);
    else banks.RemoveOwnerFromAllBanks(message.mOwner);
}

void OnLoadDialogSoundBank(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Payload<BankPayload>(payload, size);
    // Dialog banks belong to the one fixed DialogOwner; the message's mOwner is not used.
    Owner(owner).mEventBanks.AddBankOwner({message.mBank, message.mLocation, false}, EventBankMap::DialogOwner());
}

void OnUnloadDialogSoundBank(void* owner, const uint8_t* payload, uint32_t size) {
    auto message = Payload<BankPayload>(payload, size);
    Owner(owner).mEventBanks.RemoveBankOwner({message.mBank, message.mLocation, false}, EventBankMap::DialogOwner());
}

void OnShutdownTemporarily(void* owner, const uint8_t* payload, uint32_t size) {
    // The answer follows the shutdown, so a caller that waits for it knows the audio layer is
    // already destroyed.
    Owner(owner).ShutdownTemporarily();
    uint8_t done = 1;
    Answer(Payload<SoundPayload::ReplyOnly>(payload, size).mpReply, &done, 1);
}

// Defined at the end of the file; declared here so that the constructor's table can name it.
void OnRestart(void* owner, const uint8_t* payload, uint32_t size);

void OnSynchronize(void*, const uint8_t* payload, uint32_t size) {
    auto message = Payload<SoundPayload::Synchronize>(payload, size);
    uint8_t done = 1;
    // The answer has to come before the lock: the caller holds the section while it waits, so
    // locking first would leave both threads waiting on each other.
    Answer(message.mpReply, &done, 1);
    // Parks here until the caller leaves the section; the section is then ours to free.
    if (message.mpSection) {
        message.mpSection->lock();
        message.mpSection->unlock();
        delete message.mpSection;
    }
}

} // namespace

namespace {

// One hexadecimal number of 1 to 16 digits, nothing else.
bool ParseHex(const char* begin, const char* end, uint64_t* value) {
    // Sixteen digits of 4 bits fill the 64-bit result exactly, so the shift below loses nothing.
    // "1f" gives 1, then 1 * 16 + 15 = 31. The result is written only on success.
    if (begin == end || end - begin > 16) return false;
    uint64_t result = 0;
    for (const char* c = begin; c != end; ++c) {
        int digit = *c >= '0' && *c <= '9' ? *c - '0'
                    : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                    : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        result = (result << 4) | uint64_t(digit);
    }
    *value = result;
    return true;
}

// What an open file handle points to. Its Ptr keeps the stream alive from SoundFileOpen to
// SoundFileClose.
struct SoundFile {
    Ptr<DataStream> mpStream;
};

// Opens a name made by SoundFileName, such as "1f/2a": the CRC of a concrete location, a slash,
// then the CRC of a resource in it. A name with no slash, a second slash or a character that is
// not hexadecimal counts as not found. The size and handle are set only on success.
AudioResult SoundFileOpen(const char* name, uint64_t* size, void** handle, void*) {
    const char* slash = name ? std::strchr(name, '/') : nullptr;
    uint64_t location = 0, resource = 0;
    if (!slash || std::strchr(slash + 1, '/') || !ParseHex(name, slash, &location) ||
        !ParseHex(slash + 1, slash + std::strlen(slash), &resource))
        return eAudioFileNotFound;
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::FindByName(Symbol(location));
    Ptr<DataStream> stream = folder ? folder->OpenResource(Symbol(resource), eResourceAccess_Read, 0) : nullptr;
    if (!stream) return eAudioFileNotFound;
    void* block = EngineHeap::Alloc(sizeof(SoundFile), alignof(SoundFile));
    if (!block) return eAudioMemory;
    SoundFile* file = new (block) SoundFile{stream};
    *size = stream->GetSize();
    *handle = file;
    return eAudioOk;
}

void SoundFileClose(void* handle, void*) {
    if (!handle) return;
    auto* file = static_cast<SoundFile*>(handle);
    // The object was made by placement new, so its destructor is called by hand to drop the stream
    // before the memory goes back to the heap.
    file->~SoundFile();
    EngineHeap::Free(file);
}

AudioResult SoundFileRead(void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read, void*) {
    auto* file = static_cast<SoundFile*>(handle);
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = bytes;
    op.mOffset = offset;
    if (!file->mpStream->Read(op)) {
        *read = 0;
        return eAudioFileBad;
    }
    *read = op.mTransferred;
    // A short read still delivers its bytes: asking for 4096 with 1000 left gives 1000 and
    // eAudioFileEnd. A failed stream read gives 0 and eAudioFileBad.
    return *read < bytes ? eAudioFileEnd : eAudioOk;
}

} // namespace

AudioFileCallbacks GetSoundFileCallbacks() { return {SoundFileOpen, SoundFileClose, SoundFileRead, nullptr}; }

std::string SoundFileName(const Symbol& location, const Symbol& resource) {
    // Two 64-bit values need at most 16 + 1 + 16 characters and a terminator, 34 in all. The
    // format must stay in step with the parsing in SoundFileOpen.
    char name[64];
    std::snprintf(name, sizeof(name), "%llx/%llx", static_cast<unsigned long long>(location.GetCRC()),
                  static_cast<unsigned long long>(resource.GetCRC()));
    return name;
}

bool IsHeartbeatStalled() { return gbHeartbeatStalled.load(std::memory_order_acquire); }
void SetHeartbeatStalled(bool stalled) { gbHeartbeatStalled.store(stalled, std::memory_order_release); }

// ---------------------------------------------------------------------------------------------------------------

SoundMemoryPool* SoundMemoryPool::Create(size_t bytes) {
    // The heap takes a 32-bit size. Without this limit 0x100000010 bytes would be cut to 0x10
    // while the region was still told the full size.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    void* block = EngineHeap::AllocCategory(1, uint32_t(bytes), 32);
    if (!block) return nullptr;
    TlsfRegion* region = TlsfRegion::Create(block, bytes);
    void* self = region ? EngineHeap::Alloc(sizeof(SoundMemoryPool), alignof(SoundMemoryPool)) : nullptr;
    // Reached with a null self if either the region or the pool object could not be made; the
    // block is then the only thing to give back.
    if (!self) {
        EngineHeap::Free(block);
        return nullptr;
    }
    SoundMemoryPool* pool = new (self) SoundMemoryPool();
    pool->mpBlock = block;
    pool->mpRegion = region;
    return pool;
}

// The region was made over this block, so it is not freed on its own.
SoundMemoryPool::~SoundMemoryPool() { EngineHeap::Free(mpBlock); }

// The callbacks carry this as their user pointer, so the pool must outlive the audio layer that
// uses them.
AudioMemoryCallbacks SoundMemoryPool::GetCallbacks() { return {Alloc, Free, this}; }

void* SoundMemoryPool::Alloc(size_t bytes, void* user) {
    SoundMemoryPool& pool = *static_cast<SoundMemoryPool*>(user);
    // The audio layer also has a loader thread, so the lock lets one call at a time into the
    // region.
    std::lock_guard<std::mutex> hold(pool.mLock);
    return pool.mpRegion->Alloc(bytes);
}

void SoundMemoryPool::Free(void* block, void* user) {
    SoundMemoryPool& pool = *static_cast<SoundMemoryPool*>(user);
    std::lock_guard<std::mutex> hold(pool.mLock);
    pool.mpRegion->Free(block);
}

namespace {

void DestroyPool(SoundMemoryPool* pool) {
    if (!pool) return;
    pool->~SoundMemoryPool();
    EngineHeap::Free(pool);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

struct AudioContext::StartRecord {
    // The thread's entry function takes a single pointer, so Main finds its context through this
    // record. Start fills the record before the thread exists, and it lives until Stop or a failed
    // start.
    AudioContext* mpContext = nullptr;
    Symbol mMasterBankLocation;
    Symbol mStringsBankLocation;
};

AudioContext::AudioContext(const SoundStartSettings& settings) : mSettings(settings) {
    // Set before the first Now() below, which returns just this value when paced by frames.
    if (mSettings.mbPacedByFrames && mSettings.mClock) mFrameClock = mSettings.mClock();
    mLastReverbBlendTime = Now();
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    mFrameQueue.Build(kFrameQueueBytes);
    mImmediateQueue.Build(kImmediateQueueBytes);
    mFrameHandlers.SetOwner(this);
    mImmediateHandlers.SetOwner(this);
    // These messages keep their order with the batch that a heartbeat ends. Those in the second
    // table travel in the immediate queue, which Frame drains first.
    const SoundMessageHandlerMap::Entry frame[] = {
        {&kinds.Heartbeat, OnHeartbeat},
        {&kinds.LoadDialogSoundBank, OnLoadDialogSoundBank},
        {&kinds.UnloadDialogSoundBank, OnUnloadDialogSoundBank},
    };
    const SoundMessageHandlerMap::Entry immediate[] = {
        {&kinds.MuteSystem, OnMuteSystem},
        {&kinds.PauseSystem, OnPauseSystem},
        {&kinds.SoundEventLength, OnSoundEventLength},
        {&kinds.SoundEventGuidFromDisplayName, OnSoundEventGuid},
        {&kinds.ShutdownTemporarily, OnShutdownTemporarily},
        {&kinds.RestartFromTemporaryShutdown, OnRestart},
        {&kinds.Synchronize, OnSynchronize},
        {&kinds.LoadEventBank, OnLoadEventBank},
        {&kinds.UnloadEventBank, OnUnloadEventBank},
    };
    mFrameHandlers.Fill(frame, std::size(frame));
    mImmediateHandlers.Fill(immediate, std::size(immediate));
    AddChannelHandlers();
    mpBusHolder = settings.mpBusHolder;
    mLastHeartbeat = Now();
}

AudioContext::~AudioContext() { Stop(); }

// Time in seconds for the work of this context. Paced by frames, it moves only when
// AdvanceFrameClock accepts a heartbeat's clock, so it can stand still over many calls of Frame.
double AudioContext::Now() const {
    if (mSettings.mbPacedByFrames) return mFrameClock;
    if (mSettings.mClock) return mSettings.mClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool AudioContext::Start(SoundMessageQueue* notifications) {
    if (mpThread) return true;
    mpNotificationQueue = notifications;
    // Cleared before the thread exists, because Main gives up at once on a nonzero value, such as
    // one left by an earlier Stop.
    mQuit.store(0);
    mLastHeartbeat = Now();
    void* record = EngineHeap::Alloc(sizeof(StartRecord), alignof(StartRecord));
    if (!record) return false;
    mpStartRecord = new (record) StartRecord();
    mpStartRecord->mpContext = this;
    {
        const uint64_t counter = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        const uint32_t first = Random::Shared().Next();
        const uint32_t second = Random::Shared().Next();
        mRandom.Seed(uint32_t(counter), uint32_t(counter >> 32), second, first);
    }
    // Without both master banks the thread starts in low-level mode.
    FindMasterBankLocations(mpStartRecord->mMasterBankLocation, mpStartRecord->mStringsBankLocation);
    // The pool comes before the thread, which takes its callbacks in CreateAudioSystem. Without a
    // pool no thread is created and Start fails below.
    mpPool = SoundMemoryPool::Create(mSettings.mPoolBytes);
    Thread::Settings thread;
    thread.mName = "Audio Thread";
    thread.mpEntry = Main;
    thread.mpUserData = mpStartRecord;
    thread.mStackSize = 1u << 20;
    thread.mScratchSize = 8192;
    if (mpPool && !mSettings.mbFailThreadCreation) mpThread = Thread_Win::Create(thread);
    if (!mpThread) {
        // Nothing runs that could use them: both go now.
        DestroyPool(mpPool);
        mpPool = nullptr;
        mpStartRecord->~StartRecord();
        EngineHeap::Free(mpStartRecord);
        mpStartRecord = nullptr;
        return false;
    }
    return true;
}

void AudioContext::Stop() {
    if (!mpThread) return;
    // Raised before the event is set, so that a Frame woken by it ends the loop in Main without
    // another wait.
    mQuit.fetch_add(1);
    mWakeEvent.Set();
    // After the join the audio thread no longer touches the context, so this thread can run the
    // teardown and the handlers itself.
    mpThread->Join();
    delete mpThread;
    mpThread = nullptr;
    // Blocking messages the thread never saw still hold their reply records: answer them now (neutrally,
    // with no audio layer left), so that every record is freed.
    TearDownAudio();
    DrainMessageQueue(mImmediateQueue, mImmediateHandlers);
    // Brings out messages that were posted but not yet published, for the second drain to answer.
    mImmediateQueue.Publish();
    DrainMessageQueue(mImmediateQueue, mImmediateHandlers);
    // The pool goes after TearDownAudio, because the audio layer allocates and frees through it
    // until it is destroyed.
    DestroyPool(mpPool);
    mpPool = nullptr;
    if (mpStartRecord) {
        mpStartRecord->~StartRecord();
        EngineHeap::Free(mpStartRecord);
        mpStartRecord = nullptr;
    }
}

bool AudioContext::CreateAudioSystem() {
    std::unique_ptr<AudioBackend> backend;
    std::string note;
    if (mSettings.mBackendFactory) {
        backend = mSettings.mBackendFactory();
    } else {
        backend = AudioSystem::ChooseBackend(mSettings.mbHeadless, &note);
        if (!note.empty()) ConsoleMessage(1, "Sound", "%s", note.c_str());
    }
    if (!backend) return false;
    AudioSystemSettings settings;
    if (mpPool) settings.mMemory = mpPool->GetCallbacks(); // tests build the layer without a thread or pool
    settings.mFiles = GetSoundFileCallbacks();
    if (backend->IsLoopback()) {
        // The loopback device keeps pace with the clock when nothing else mixes it.
        settings.mClock = [this] { return Now(); };
    }
    mOutputName = backend->GetName();
    mOutputRate = backend->GetSampleRate();
    // The loader thread reads voice files through meta streams, which want a scratch stack.
    settings.mLoaderThreadStart = [] {
        if (!ScratchStack::HasStack()) ScratchStack::Init(ScratchStack::kThreadDefaultSize);
    };
    settings.mLoaderThreadEnd = [] { ScratchStack::Free(); };
    mpAudio = std::make_unique<AudioSystem>(std::move(backend), settings);
    mpAudio->RegisterDecoder(std::make_unique<VoiceAudioDecoder>());
    // Main loads the banks while mpAudio is still null, and a temporary shutdown detaches the
    // event system. In both cases this joins it to the new layer.
    if (mpEvents) mpEvents->SetLowLevel(mpAudio.get());
    if (!mSettings.mWavPath.empty()) mpAudio->SetWavOutput(mSettings.mWavPath);
    mpCache = std::make_unique<SampleDataCache>(mpAudio.get(), [this] { return Now(); });
    mpCache->SetMemoryBudget(mSettings.mSampleCacheBudget);
    // Lets the cache load or unload an event's samples by name. The answer is false without an
    // event system or a known GUID.
    mpCache->SetEventSampleData([this](const Symbol& event, bool load) {
        const AudioGuid* guid = mpEvents ? FindEventGuid(event) : nullptr;
        if (!guid) return false;
        return (load ? mpEvents->LoadSampleData(*guid) : mpEvents->UnloadSampleData(*guid)) == eAudioOk;
    });
    SetUpBuses();
    // Paced by frames, the mix starts at the frame clock of now, not at the first frame after it.
    if (mSettings.mbPacedByFrames) mpAudio->Update();
    return true;
}

bool AudioContext::LoadMasterBanks(const Symbol& masterLocation, const Symbol& stringsLocation) {
    // The old state is dropped first, and the new event system stays in a local until both banks
    // are in. A failure therefore leaves mpEvents null and mbBanksLoaded false, never one bank
    // without the other.
    mbBanksLoaded = false;
    mpEvents.reset();
    mGuidTables.Clear();
    if (masterLocation.IsEmpty() || stringsLocation.IsEmpty()) return false;
    auto events = std::make_unique<AudioEventSystem>(mpAudio.get());
    const AudioFileCallbacks files = GetSoundFileCallbacks();
    const struct {
        const Symbol& mLocation;
        const char* mName;
    } banks[] = {{masterLocation, "Master Bank.bank"}, {stringsLocation, "Master Bank.strings.bank"}};
    for (const auto& bank : banks) {
        std::string error;
        AudioResult result = events->LoadBankFile(SoundFileName(bank.mLocation, Symbol(bank.mName)), files, nullptr,
                                                  &error);
        if (result != eAudioOk) {
            ConsoleMessage(1, "Sound", "%s did not load (%s): low-level mode", bank.mName,
                           error.empty() ? "no file" : error.c_str());
            return false;
        }
    }
    mpEvents = std::move(events);
    mbBanksLoaded = true;
    // ReloadMasterBanks finds the loaded banks by these names: index 0 is the master bank, 1 the
    // strings bank.
    mMasterBankNames[0] = SoundFileName(masterLocation, Symbol("Master Bank.bank"));
    mMasterBankNames[1] = SoundFileName(stringsLocation, Symbol("Master Bank.strings.bank"));
    BuildPathTables();
    return true;
}

void AudioContext::FindMasterBankLocations(Symbol& master, Symbol& strings) {
    for (auto [name, location] : {std::pair{"Master Bank.bank", &master}, std::pair{"Master Bank.strings.bank", &strings}}) {
        // An empty Symbol stands for a bank that was not found, which LoadMasterBanks answers with
        // low-level mode.
        Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::LocateConcrete(Symbol(name));
        *location = found ? found->GetName() : Symbol();
    }
}

bool AudioContext::ReloadMasterBanks(const Symbol& masterLocation, const Symbol& stringsLocation) {
    // A run that started in low-level mode stays in it: the main thread's buses and rules were made for it.
    if (!mpEvents || masterLocation.IsEmpty() || stringsLocation.IsEmpty()) return false;
    const AudioFileCallbacks files = GetSoundFileCallbacks();
    // The strings bank goes first, then the master bank; the event system and its other banks stay.
    for (std::string& name : {std::ref(mMasterBankNames[1]), std::ref(mMasterBankNames[0])}) {
        for (const auto& bank : mpEvents->GetBanks()) {
            if (bank->GetName() != name) continue;
            mpEvents->UnloadBank(bank.get());
            // Leaves the loop at once, as UnloadBank may have changed the list being walked.
            break;
        }
        // Cleared even if no bank matched: when the load below fails, the name stays empty and the
        // next reload looks for nothing.
        name.clear();
    }
    const std::pair<const Symbol*, const char*> banks[] = {{&masterLocation, "Master Bank.bank"},
                                                           {&stringsLocation, "Master Bank.strings.bank"}};
    // Both banks are tried even if the first fails, so false can mean that one of them is loaded.
    bool loaded = true;
    for (size_t i = 0; i < 2; ++i) {
        const std::string name = SoundFileName(*banks[i].first, Symbol(banks[i].second));
        std::string error;
        if (mpEvents->LoadBankFile(name, files, nullptr, &error) == eAudioOk) {
            mMasterBankNames[i] = name;
        } else {
            ConsoleMessage(1, "Sound", "%s did not load again (%s)", banks[i].second,
                           error.empty() ? "no file" : error.c_str());
            loaded = false;
        }
    }
    BuildPathTables();
    return loaded;
}

void AudioContext::UpdateEventBanks() {
    if (!mpEvents) return;
    // The path tables are built from the event system's banks, so they are rebuilt when
    // UpdateBanks returns true.
    if (mEventBanks.UpdateBanks(*mpEvents, GetSoundFileCallbacks())) BuildPathTables();
}

void AudioContext::BuildPathTables() {
    if (mpEvents) mGuidTables.BuildPathTables(*mpEvents);
    else mGuidTables.Clear();
}

// Main calls this when its loop ends, and Stop calls it again, which covers a Main that returned
// early. Order matters: voices, cache and buses let go while mpAudio still exists, and the event
// system is detached before the layer is destroyed.
void AudioContext::TearDownAudio() {
    for (auto& [id, channel] : mChannels) channel->ReleaseVoice();
    mChannels.clear();
    mChannelsAddedDuringUpdate.clear();
    mChannelsByRequest.clear();
    // Nobody is left to take an answer later.
    for (auto& query : mPendingLengthQueries) {
        if (query.mpReply) {
            float seconds = 0.0f;
            query.mpReply->Answer(&seconds, sizeof(seconds));
        }
    }
    mPendingLengthQueries.clear();
    mpCache.reset();
    mBuses.ForgetStudio();
    mBuses.Clear();
    if (mpEvents) mpEvents->SetLowLevel(nullptr);
    mpAudio.reset();
    mEventBanks.Clear(mpEvents.get());
}

// Unlike TearDownAudio this keeps the channels, the event system and the bank owners, and gives up
// only the audio layer with its cache and buses. Channels are suspended first, while the layer
// still exists. Until a new one is made, RunFrameWork returns at once.
void AudioContext::ShutdownTemporarily() {
    for (auto* table : {&mChannels, &mChannelsAddedDuringUpdate}) {
        for (auto& [id, channel] : *table) channel->Suspend();
    }
    mbShutDownTemporarily = true;
    mpCache.reset();
    mBuses.ForgetStudio();
    mBuses.Clear();
    if (mpEvents) mpEvents->SetLowLevel(nullptr);
    mpAudio.reset();
}

void AudioContext::RestoreAfterShutdown() {
    // The layer has to be back before the channels are unsuspended. A restart with no shutdown
    // before it finds mpAudio set and makes no second one.
    if (!mpAudio) CreateAudioSystem();
    mbShutDownTemporarily = false;
    for (auto* table : {&mChannels, &mChannelsAddedDuringUpdate}) {
        for (auto& [id, channel] : *table) channel->Unsuspend();
    }
}

void AudioContext::AdvanceFrameClock(double clock) {
    // The clock only moves forward. At 2.0 a heartbeat of 2.0 does nothing and one of 2.5 runs the
    // work; written this way, the test rejects a NaN too. When not paced by frames, the
    // heartbeat's clock is ignored.
    if (!mSettings.mbPacedByFrames || !(clock > mFrameClock)) return;
    // The heartbeat ends its batch: what the batch asked for sounds from the last frame's time, up to this one's.
    mFrameClock = clock;
    RunFrameWork();
}

void AudioContext::RunFrameWork() {
    // The steps below use mpAudio and mpCache without testing them again.
    if (!mpAudio) return;
    // Paced by frames, what the last frames opened is ready now, as if the loader were instant.
    if (mSettings.mbPacedByFrames) mpAudio->FinishOpens();
    mBuses.Update(Now());
    UpdateChannels();
    ResolveSnapshotContributions();
    BlendReverb();
    AnswerLengthQueries();
    mpCache->Update();
    UpdateEventBanks();
    // The mark stays up until here, so the channel and reverb steps above run with it still set.
    mBuses.ClearReverbChanged();
    if (mpEvents) {
        const double now = Now();
        // The step is the time since the last event update, such as 10.02 - 10.00 = 0.02 seconds.
        // While mLastEventUpdate is negative it is 0, so the first update does not jump by the
        // whole clock value.
        mpEvents->Update(mLastEventUpdate < 0.0 ? 0.0f : float(now - mLastEventUpdate));
        mLastEventUpdate = now;
        // Paced, the samples this frame's starts opened are ready before its mix too: a first play sounds on
        // the frame it starts, as a preloaded one does in real time.
        if (mSettings.mbPacedByFrames) {
            mpAudio->FinishOpens();
            // A step of 0, because this frame's time was already given to the events above.
            mpEvents->Update(0.0f);
        }
    }
    mpAudio->Update();
}

void AudioContext::ResolveSnapshotContributions() {
    if (!mSnapshots.IsDirty()) return;
    // Contributions are resolved onto buses only in low-level mode.
    if (mbBanksLoaded) {
        mSnapshots.DiscardRemoved();
        return;
    }
    std::map<Symbol, LowLevelBus*> buses;
    // A bus that is not a LowLevelBus enters the map as null.
    for (const auto& [key, bus] : mBuses.GetBuses()) buses[key] = dynamic_cast<LowLevelBus*>(bus.Get());
    mSnapshots.Resolve(buses);
}

// Returns false if there is no queue or the queue does not take the message. Main and Frame
// publish what was posted.
bool AudioContext::PostNotification(const Symbol& kind, const void* payload, uint32_t size) {
    return mpNotificationQueue && mpNotificationQueue->Post(kind, payload, size);
}

void AudioContext::Main(void* argument) {
    AudioContext& context = *static_cast<StartRecord*>(argument)->mpContext;
    if (context.mSettings.mAudioThreadStartHook) context.mSettings.mAudioThreadStartHook();
    // A start given up by the main thread ends here, before the device is touched.
    if (context.mQuit.load() != 0) return;
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    SoundPayload::InitComplete init;
    StartRecord& record = *static_cast<StartRecord*>(argument);
    // The banks load before the audio layer is made, so CreateAudioSystem can attach the event
    // system and set up the buses knowing which mode applies.
    context.LoadMasterBanks(record.mMasterBankLocation, record.mStringsBankLocation);
    init.mbFailed = context.CreateAudioSystem() ? 0 : 1;
    init.mbBusesFromDescriptions = context.mbBusesFromDescriptions;
    init.mbBanksLoaded = context.mbBanksLoaded;
    context.PostNotification(kinds.InitComplete, &init, sizeof(init));
    // Published here because Frame, which otherwise does it, has not run yet, and after a failure
    // it never will.
    context.mpNotificationQueue->Publish();
    if (init.mbFailed) return;
    while (context.mQuit.load() == 0) context.Frame();
    context.TearDownAudio();
}

void AudioContext::Frame() {
    if (mWakeEvent.WaitFor(kFrameWaitMs)) {
        // Reset before the drains, so that a wake set while they run ends the next wait and is not
        // lost.
        mWakeEvent.Reset();
        DrainMessageQueue(mImmediateQueue, mImmediateHandlers);
        DrainMessageQueue(mFrameQueue, mFrameHandlers);
    }
    // Tested after the drains, so a heartbeat that was waiting in the queue counts first. The
    // channels reapply their pause state only when the result changes, not on each frame.
    const bool stalled = Now() - mLastHeartbeat > mHeartbeatThreshold;
    if (stalled != gbHeartbeatStalled.load(std::memory_order_relaxed)) {
        gbHeartbeatStalled.store(stalled, std::memory_order_release);
        for (auto& [id, channel] : mChannels) channel->ReapplyPaused();
    }
    RunFrameWork();
    if (mpNotificationQueue) mpNotificationQueue->Publish();
}

namespace {

void OnRestart(void* owner, const uint8_t* payload, uint32_t size) {
    AudioContext& context = Owner(owner);
    // Not once the thread has been told to quit (Stop answers what it left behind on the main thread).
    if (context.mQuit.load() == 0) context.RestoreAfterShutdown();
    // Answered even if the restore was skipped, so that the caller does not wait for good.
    uint8_t done = 1;
    Answer(Payload<SoundPayload::ReplyOnly>(payload, size).mpReply, &done, 1);
}

} // namespace

} // namespace SoundSystemInternal::AudioThread
