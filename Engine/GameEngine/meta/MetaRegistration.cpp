#include "GameEngine/meta/MetaRegistration.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaInitializedEvents.h"

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace {

// A non-zero word that names the calling thread while it holds a spin word.
std::uintptr_t ThisThreadToken() {
    static thread_local char anchor;
    return reinterpret_cast<std::uintptr_t>(&anchor);
}

// Answers false when the calling thread already holds the word (it is building this description).
bool AcquireSpinWord(std::atomic<std::uintptr_t>& spinWord, std::uintptr_t token) {
    for (uint32_t failures = 0;; ++failures) {
        std::uintptr_t expected = 0;
        if (spinWord.compare_exchange_weak(expected, token, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
        if (expected == token) return false;
        // The first 1,001 failures retry at once; after that the holder is given the processor.
        if (failures > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Builds run one at a time: two types that refer to each other, first needed at once on two threads,
// would otherwise each hold its own spin word and wait for the other's. Re-entrant for the building thread.
std::recursive_mutex& BuildLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

} // namespace

MetaClassDescription* MetaBuildDescription(MetaClassDescription& description, std::atomic<std::uintptr_t>& spinWord,
                                           const char* name, uint32_t size, const MetaLifetimeTable* lifetime,
                                           void (*setUp)(MetaClassDescription&)) {
    // Made before the lock and so gone after it: the events are logged once the lock is let go.
    const MetaInitializedEventsHeld held;
    std::lock_guard<std::recursive_mutex> build(BuildLock());
    if (!AcquireSpinWord(spinWord, ThisThreadToken())) return &description;
    if (!description.IsInitialized()) {
        description.InitializeWithName(name);
        description.mSize = size;
        description.mpLifetime = lifetime;
        setUp(description);
        description.Publish();
    }
    spinWord.store(0, std::memory_order_release);
    return &description;
}

void MetaDescriptionBuildFailed(const MetaClassDescription& description) {
    ConsoleMessage(0, "Meta", "Out of memory while describing the type \"%s\"\n",
                   description.mTypeName ? description.mTypeName : "");
    std::abort();
}

MetaMemberBuilder& MetaMemberBuilder::EnumValue(const char* name, int32_t value) {
    mBuilder.AddEnumValue(mpMember, name, value);
    return *this;
}

MetaMemberBuilder& MetaMemberBuilder::FlagValue(const char* name, uint32_t mask) {
    mBuilder.AddFlagValue(mpMember, name, mask);
    return *this;
}

MetaDescriptionBuilder::MetaDescriptionBuilder(MetaClassDescription& description)
    : mDescription(description), mbRuntime(description.HasFlags(MetaFlag_RuntimeAllocated)) {
    for (MetaMemberEntry* m = description.mpFirstMember; m; m = m->mpNextMember) mpLastMember = m;
}

void* MetaDescriptionBuilder::AllocRecord(uint32_t size, uint32_t alignment) {
    if (!mbOk) return nullptr;
    void* record = EngineHeap::Alloc(size, alignment);
    if (!record) mbOk = false;
    return record;
}

const char* MetaDescriptionBuilder::KeepText(const char* text) {
    if (!mbRuntime || !text) return text;
    const size_t length = std::strlen(text);
    char* copy = length < UINT32_MAX ? static_cast<char*>(AllocRecord(static_cast<uint32_t>(length + 1), 1)) : nullptr;
    if (!copy) {
        mbOk = false;
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

MetaDescriptionBuilder& MetaDescriptionBuilder::Extension(const char* extension) {
    const char* kept = KeepText(extension);
    if (!mbOk) return *this;
    if (mbRuntime) EngineHeap::Free(const_cast<char*>(mDescription.mExtension));
    mDescription.mExtension = kept;
    return *this;
}

MetaDescriptionBuilder& MetaDescriptionBuilder::AddFlags(uint32_t flags) {
    mDescription.mFlags.fetch_or(flags & ~MetaFlag_Initialized, std::memory_order_relaxed);
    return *this;
}

MetaDescriptionBuilder& MetaDescriptionBuilder::SetFlags(uint32_t flags) {
    const uint32_t kept = mDescription.mFlags.load(std::memory_order_relaxed) & MetaFlag_RuntimeAllocated;
    mDescription.mFlags.store((flags & ~MetaFlag_Initialized) | kept, std::memory_order_relaxed);
    return *this;
}

MetaDescriptionBuilder& MetaDescriptionBuilder::Lifetime(const MetaLifetimeTable* lifetime) {
    mDescription.mpLifetime = lifetime;
    return *this;
}

MetaMemberBuilder MetaDescriptionBuilder::Member(const char* name, int32_t offset, MetaClassDescription* type,
                                                 uint32_t flags) {
    const char* kept = KeepText(name);
    void* record = AllocRecord(sizeof(MetaMemberEntry), alignof(MetaMemberEntry));
    if (!record) {
        if (mbRuntime) EngineHeap::Free(const_cast<char*>(kept));
        return MetaMemberBuilder(*this, nullptr);
    }
    auto* member = new (record) MetaMemberEntry;
    member->mName = kept;
    member->mOffset = offset;
    member->mFlags = flags | MetaFlag_RuntimeAllocated;
    member->mpHost = &mDescription;
    member->mpType = type;
    if (mpLastMember)
        mpLastMember->mpNextMember = member;
    else
        mDescription.mpFirstMember = member;
    mpLastMember = member;
    return MetaMemberBuilder(*this, member);
}

void MetaDescriptionBuilder::AddEnumValue(MetaMemberEntry* member, const char* name, int32_t value) {
    if (!member) return;
    assert(!(member->mFlags & MetaMemberFlag_FlagNames) && "a member has one kind of named values");
    if (member->mFlags & MetaMemberFlag_FlagNames) return;
    const char* kept = KeepText(name);
    void* record = AllocRecord(sizeof(MetaEnumValueEntry), alignof(MetaEnumValueEntry));
    if (!record) {
        if (mbRuntime) EngineHeap::Free(const_cast<char*>(kept));
        return;
    }
    auto* entry = new (record) MetaEnumValueEntry;
    entry->mName = kept;
    entry->mFlags = MetaFlag_RuntimeAllocated;
    entry->mValue = value;
    entry->mpNext = static_cast<MetaEnumValueEntry*>(member->mpNamedValues);
    member->mpNamedValues = entry;
    if (!(member->mFlags & MetaMemberFlag_StringValues)) member->mFlags |= MetaMemberFlag_EnumValue;
}

void MetaDescriptionBuilder::AddFlagValue(MetaMemberEntry* member, const char* name, uint32_t mask) {
    if (!member) return;
    assert(!(member->mFlags & (MetaMemberFlag_EnumValue | MetaMemberFlag_StringValues)) &&
           "a member has one kind of named values");
    if (member->mFlags & (MetaMemberFlag_EnumValue | MetaMemberFlag_StringValues)) return;
    const char* kept = KeepText(name);
    void* record = AllocRecord(sizeof(MetaFlagValueEntry), alignof(MetaFlagValueEntry));
    if (!record) {
        if (mbRuntime) EngineHeap::Free(const_cast<char*>(kept));
        return;
    }
    auto* entry = new (record) MetaFlagValueEntry;
    entry->mName = kept;
    entry->mMask = mask;
    entry->mFlags = MetaFlag_RuntimeAllocated;
    entry->mpNext = static_cast<MetaFlagValueEntry*>(member->mpNamedValues);
    member->mpNamedValues = entry;
    member->mFlags |= MetaMemberFlag_FlagNames;
}

MetaDescriptionBuilder& MetaDescriptionBuilder::Operation(int32_t id, MetaOperationFn fn) {
    void* record = AllocRecord(sizeof(MetaOperationEntry), alignof(MetaOperationEntry));
    if (!record) return *this;
    auto* entry = new (record) MetaOperationEntry;
    entry->mId = id;
    entry->mFn = fn;
    entry->mFlags = MetaFlag_RuntimeAllocated;
    if (!mDescription.InstallOperation(entry)) EngineHeap::Free(entry);
    return *this;
}
