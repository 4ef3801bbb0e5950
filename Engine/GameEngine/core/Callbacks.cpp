/*
 * Manages the circular callback lists: allocating entries from pools, searching, removing, and
 * calling entries with a typed value or with a property key's value. The calling forms all run
 * through WalkAll, which registers a Walk on the list's stack of walks. Unlink and Clear adjust
 * those walks when entries go, and Retire holds removed entries back until the outermost walk has
 * ended, so an entry may remove itself or others while it is being called.
 */
#include "GameEngine/core/Callbacks.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MemoryPool.h"

#include <atomic>
#include <cassert>
#include <cstddef>

namespace {

std::atomic<CallbackKeyValueFn> sKeyValue{nullptr};

// Entries come in a handful of sizes and are made and freed often (every started chore adds several): the
// pool of each size is looked up once instead of under the registry's lock at every entry. The size-ordered
// pool list is fixed after start-up, so racing first look-ups store the same answer.
constexpr std::size_t kCachedEntrySizes = 256;
// Marks a size that was looked up and has no pool, as distinct from 0, which means not looked up
// yet.
constexpr uintptr_t kNoPool = 1;
std::atomic<uintptr_t> sEntryPools[kCachedEntrySizes + 1];

// The record the "FunctionBase" pool is sized for: the standard entry of a member function bound to an
// object (the entries are of several kinds and sizes, and one pool serves them all).
struct BoundMethodEntry : FunctionBase {
    void* mpObject;
    void (BoundMethodEntry::*mMethod)();
};

// Allocation and freeing both choose through this function, so the same size must give the same
// answer each time. Null sends both to the engine heap.
MemoryPool* EntryPool(std::size_t size) {
    if (size <= sizeof(BoundMethodEntry)) return &FunctionBase::Pool();
    if (size > kCachedEntrySizes) return MemoryPool::FindForSize(static_cast<uint32_t>(size));
    std::atomic<uintptr_t>& slot = sEntryPools[size];
    uintptr_t known = slot.load(std::memory_order_acquire);
    if (!known) {
        MemoryPool* pool = MemoryPool::FindForSize(static_cast<uint32_t>(size));
        known = pool ? reinterpret_cast<uintptr_t>(pool) : kNoPool;
        slot.store(known, std::memory_order_release);
    }
    return known == kNoPool ? nullptr : reinterpret_cast<MemoryPool*>(known);
}

} // namespace

MemoryPool& FunctionBase::Pool() {
    // Made and freed by the thousand (every started chore adds several): cached per thread, off the lock.
    static PersistentMemoryPool pool(TypePoolSettings("FunctionBase", sizeof(BoundMethodEntry)), true);
    return pool.Get();
}

void InstallCallbackKeyValue(CallbackKeyValueFn keyValue) { sKeyValue.store(keyValue, std::memory_order_release); }

CallbackKeyValueFn InstalledCallbackKeyValue() { return sKeyValue.load(std::memory_order_acquire); }

void* FunctionBase::operator new(std::size_t size, const char* tag) noexcept {
    if (MemoryPool* pool = EntryPool(size)) return pool->Alloc(size, tag);
    return EngineHeap::Alloc(static_cast<uint32_t>(size), alignof(std::max_align_t));
}

void FunctionBase::operator delete(void* entry, const char*) noexcept { operator delete(entry, sizeof(FunctionBase)); }

void FunctionBase::operator delete(void* entry, std::size_t size) noexcept {
    if (!entry) return;
    // The size has to be the one the entry was allocated with, since it alone decides whether a
    // pool or the heap takes the memory back.
    if (MemoryPool* pool = EntryPool(size)) {
        pool->Free(entry);
        return;
    }
    EngineHeap::Free(entry);
}

void DeleteCallbackEntry(FunctionBase* entry) { delete entry; }

Callbacks::~Callbacks() {
    // Destroying a list from inside one of its own calls would leave the walk on freed memory.
    assert(mpWalks == nullptr);
    // With no walk in progress, Retire deletes each entry at once and nothing is left on the
    // retired list.
    Clear();
}

int Callbacks::Count() const {
    if (!mpLast) return 0;
    int count = 0;
    const FunctionBase* e = mpLast;
    do {
        ++count;
        e = e->mpNext;
    } while (e != mpLast);
    return count;
}

void Callbacks::Clear() {
    if (!mpLast) return;
    FunctionBase* e = mpLast->mpNext;
    // Opens the circle so that the loop below ends at null. The list is already empty before the
    // first entry is retired.
    mpLast->mpNext = nullptr;
    mpLast = nullptr;
    // Walks in progress resume at the start, so entries added after the clearing, within the same
    // call, are still reached unless the walk was already at its last entry.
    for (Walk* w = mpWalks; w; w = w->mpOuter) w->mpAfter = nullptr;
    while (e) {
        // Read first, because Retire either deletes the entry or reuses its mpNext.
        FunctionBase* next = e->mpNext;
        e->mpNext = nullptr;
        Retire(e);
        e = next;
    }
}

bool Callbacks::Contains(const FunctionBase& entry) const {
    if (!mpLast) return false;
    const FunctionBase* e = mpLast;
    do {
        e = e->mpNext;
        if (e->Equals(entry)) return true;
    } while (e != mpLast);
    return false;
}

bool Callbacks::Remove(const FunctionBase& entry) {
    if (!mpLast) return false;
    // Starting with the last entry as predecessor makes the first entry the first one compared,
    // and gives Unlink the predecessor that a singly linked list cannot look up.
    FunctionBase* p = mpLast;
    do {
        FunctionBase* e = p->mpNext;
        if (e->Equals(entry)) {
            Unlink(e, p);
            Retire(e);
            return true;
        }
        p = e;
    } while (p != mpLast);
    return false;
}

bool Callbacks::RemoveEntry(const FunctionBase* entry) {
    if (!mpLast || !entry) return false;
    FunctionBase* p = mpLast;
    do {
        FunctionBase* e = p->mpNext;
        if (e == entry) {
            Unlink(e, p);
            Retire(e);
            return true;
        }
        p = e;
    } while (p != mpLast);
    return false;
}

int Callbacks::RemoveByTarget(const void* object) {
    if (!mpLast) return 0;
    int removed = 0;
    FunctionBase* p = mpLast;
    FunctionBase* e = p->mpNext;
    for (;;) {
        // Both are taken before Unlink, which clears the entry's mpNext and moves mpLast back when
        // the last entry goes.
        const bool wasLast = e == mpLast;
        FunctionBase* next = e->mpNext;
        // Plain functions report a null target, so a null object removes nothing instead of all of
        // them.
        if (e->GetTarget() == object && object) {
            Unlink(e, p);
            Retire(e);
            ++removed;
        } else {
            p = e;
        }
        if (wasLast || !mpLast) break;
        e = next;
    }
    return removed;
}

bool Callbacks::Refuse(MetaClassDescription* wanted, MetaClassDescription* type) {
    ConsoleMessage(1, "Callbacks", "A callback taking %s was not called with a value of %s", CallbackTypeName(wanted),
                   CallbackTypeName(type));
    // Accepts passes this on as its own answer, so the entry is skipped and not counted while the
    // walk goes on.
    return false;
}

int Callbacks::Call(const void* value, MetaClassDescription* type, const bool* stop) {
    return WalkAll([&](FunctionBase* e) -> int {
        // A negative answer ends the walk and 0 leaves the count alone: of three entries with the
        // second refused, the result is 2.
        if (stop && *stop) return -1;
        if (!Accepts(e, type)) return 0;
        e->Call(value, type);
        return 1;
    });
}

int Callbacks::CallInt32(const int32_t* value) { return Call(value, CallbackInt32Type()); }

int Callbacks::Call4(void* a, void* b, void* c, void* d) {
    // No type description comes with the words, so no entry is checked or refused, and each one
    // called counts.
    return WalkAll([&](FunctionBase* e) { e->Call(a, b, c, d); });
}

template <class Match>
int Callbacks::CallMatching(Match&& matches, PropertySet* set, const Symbol& key, bool* others, const bool* stop) {
    const CallbackKeyValueFn keyValue = sKeyValue.load(std::memory_order_acquire);
    return CallMatchingWith(
        matches,
        [&](const void** value, MetaClassDescription** type) { return keyValue && keyValue(set, key, value, type); },
        others, stop);
}

int Callbacks::CallForTarget(const void* target, PropertySet* set, const Symbol& key, bool* others,
                             const bool* stop) {
    // A null target matches the entries that are plain functions.
    return CallMatching([target](const void* t) { return t == target; }, set, key, others, stop);
}

int Callbacks::CallWithKeyValue(PropertySet* set, const Symbol& key, const bool* stop) {
    return CallMatching([](const void*) { return true; }, set, key, nullptr, stop);
}

int Callbacks::CallForTargetsIf(bool (*isTarget)(const void* target, const void* context), const void* context,
                                PropertySet* set, const Symbol& key, bool* others, const bool* stop) {
    return CallMatching([isTarget, context](const void* t) { return isTarget(t, context); }, set, key, others, stop);
}

void Callbacks::DeleteRetired() {
    while (mpRetired) {
        FunctionBase* next = mpRetired->mpNext;
        DeleteCallbackEntry(mpRetired);
        mpRetired = next;
    }
}

void Callbacks::Unlink(FunctionBase* entry, FunctionBase* predecessor) {
    // The first entry's predecessor is the last one, and a walk set to resume after the last would
    // end early. Such a walk gets null instead and resumes at the new first entry. In A, B, C, if
    // B removes itself during its call, the walk steps back to A and goes on with C; if A does, it
    // restarts at B.
    const bool wasFirst = mpLast->mpNext == entry;
    for (Walk* w = mpWalks; w; w = w->mpOuter)
        if (w->mpAfter == entry) w->mpAfter = wasFirst ? nullptr : predecessor;
    if (entry->mpNext == entry) {
        mpLast = nullptr;
    } else {
        predecessor->mpNext = entry->mpNext;
        if (entry == mpLast) mpLast = predecessor;
    }
    entry->mpNext = nullptr;
}

void Callbacks::Retire(FunctionBase* entry) {
    // During a walk the entry may be the very one whose call is still running, so it is only
    // queued. The queue is linked through mpNext, which requires the entry to be out of the list
    // already.
    if (!mpWalks) {
        DeleteCallbackEntry(entry);
        return;
    }
    entry->mpNext = mpRetired;
    mpRetired = entry;
}
