/*
 * Keeps the type descriptions in one linked list and finds them again by name hash, symbol or file
 * extension. A description is named first, which sets its hash, then filled in, then published:
 * publication links it at the head and enters it in two indexes, so hash and extension must be in
 * place by then. A look-up hit behind the head moves the description to the front, so look-ups
 * write to the list and take the lock. Member and operation searches walk a description's own
 * chains without it. Tear-down empties list and indexes together, frees run-time descriptions and
 * blanks static ones.
 */
#include "GameEngine/meta/Meta.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaInitializedEvents.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The global description list and its lock. The lock is re-entrant and never destroyed: descriptions
// may be looked up from static destructors.
std::recursive_mutex& DescriptionLock() {
    // A local static is set up once even when several threads arrive together, so the lock also
    // works for static initialisers that run before this file's own. Re-entry is needed within
    // this file: FindByHash calls itself for the alias hash while it holds the lock.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Null while the list is empty. It changes only under the description lock.
std::atomic<MetaClassDescription*> gListHead{nullptr};

// Installations refused since the last MetaFreeAllDescriptions (guarded by the description lock).
std::vector<MetaRefusedInstallation>& Refused() {
    static std::vector<MetaRefusedInstallation>* refused = new std::vector<MetaRefusedInstallation>;
    return *refused;
}
std::atomic<MetaVersionInfoFreeFn> gFreeVersionInfo{nullptr};

// Expects a name that is already clean. The literals passed by the look-ups below have no blanks
// and no "std::", so they hash to the same value as a registered name after cleaning.
uint64_t HashOfCleanName(const char* cleanName) { return CRC64StringNoCase(0, cleanName); }

// A name without blanks and without "std::" is already clean: nothing to copy.
bool IsClean(const char* name) { return !std::strchr(name, ' ') && !std::strstr(name, "std::"); }

// The initialisation events of the descriptions this thread built while it held them back.
struct HeldInitializedEvents {
    // Counts nested holders on this thread; the collected hashes are logged when the count falls
    // back to 0.
    int32_t mHeld = 0;
    std::vector<uint64_t> mHashes;
};
thread_local HeldInitializedEvents tInitializedEvents;

void LogInitialized(uint64_t hash) {
    static const Symbol kInitializedKey("Meta Class Initialized");
    EventRecorder& recorder = EventRecorder::Get();
    recorder.BeginFrame(__FILE__, __LINE__);
    recorder.AddEventValue(kInitializedKey, Symbol(hash), 10, 0);
    recorder.EndFrame();
}

// Folds only the letters A to Z, independent of the locale; other bytes pass unchanged.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (FoldCase(*a) != FoldCase(*b)) return false;
    // The loop stops at the end of the shorter text, so both must be at their terminator to be
    // equal: "ab" against "abc" stops at 0 and 'c' and answers false.
    return *a == *b;
}

// Makes the key of the extension index. Insertion and look-up both go through here, so "Prop" and
// "prop" meet in one entry.
std::string FoldedExtension(const char* extension) {
    std::string folded(extension);
    for (char& c : folded) c = FoldCase(c);
    return folded;
}

// The list is searched through two indexes that always name, for each hash and each case-folded
// extension, the description nearest the head of the list: the one a walk from the head would find
// first. A description becomes that one exactly when it becomes the head (publication or a lookup hit
// moved to the front), so the answers and the list order are those of a plain walk.
struct ListIndex {
    std::unordered_map<uint64_t, MetaClassDescription*> byHash;
    std::unordered_map<std::string, MetaClassDescription*> byExtension;
};

ListIndex& Index() {
    static ListIndex* index = new ListIndex;
    return *index;
}

// Under the lock.
void LinkAtHead(MetaClassDescription* d) {
    MetaClassDescription* head = gListHead.load(std::memory_order_relaxed);
    // The old links of d are overwritten here, so a description that is already in the list must
    // be unlinked first, as MoveToFront does.
    d->mpPrev = nullptr;
    d->mpNext = head;
    if (head) head->mpPrev = d;
    gListHead.store(d, std::memory_order_release);
    // Replaces an entry left by another description with the same hash: the newer head now answers
    // for it, while the older one stays in the list.
    Index().byHash[d->mHash] = d;
    if (d->mExtension) Index().byExtension[FoldedExtension(d->mExtension)] = d;
}

// Under the lock.
void MoveToFront(MetaClassDescription* d) {
    if (!d->mpPrev) return; // already the head
    // Not being the head, d has a predecessor, so only the successor needs a null check. Moving C
    // in A, B, C joins B to null and then gives C, A, B.
    d->mpPrev->mpNext = d->mpNext;
    if (d->mpNext) d->mpNext->mpPrev = d->mpPrev;
    LinkAtHead(d);
}

void FreeOwnedText(const char* text) { EngineHeap::Free(const_cast<char*>(text)); }

// Leaves the record as one that was not yet named or published. Owned members, operations and
// tables must be released before this, because their pointers are simply dropped.
void ResetDescription(MetaClassDescription& d) {
    d.mExtension = nullptr;
    d.mTypeName = nullptr;
    d.mHash = 0;
    d.mSize = 0;
    d.mpVersionInfo.store(nullptr, std::memory_order_relaxed);
    d.mpFirstMember = nullptr;
    d.mpFirstOperation.store(nullptr, std::memory_order_relaxed);
    d.mpNext = nullptr;
    d.mpLifetime = nullptr;
    d.mpMemberStreamTable.store(nullptr, std::memory_order_relaxed);
    d.mpPrev = nullptr;
    // Cleared last with a release store, so a thread that reads the cleared flags with acquire
    // order also sees the other fields blank.
    d.mFlags.store(0, std::memory_order_release);
}

// Frees what a description owns. A run-time description owns its texts and itself as well; a static
// one is zeroed so that its getter would build it again.
void FreeDescription(MetaClassDescription* d) {
    // Read at the start because it decides, all the way down, whether the name texts are heap
    // copies or constants that must not be freed.
    const bool runtime = d->HasFlags(MetaFlag_RuntimeAllocated);

    if (SerializedVersionInfo* info = d->mpVersionInfo.exchange(nullptr))
        if (MetaVersionInfoFreeFn freeInfo = gFreeVersionInfo.load()) freeInfo(info);

    for (MetaMemberEntry* m = d->mpFirstMember; m;) {
        // Taken before the entry is freed or blanked, since both lose the link.
        MetaMemberEntry* nextMember = m->mpNextMember;
        // The list hangs on an untyped pointer, and this flag tells which of the two entry types
        // it holds. Casting to the wrong one would read the link and the flags through the wrong
        // type.
        if (m->mFlags & MetaMemberFlag_FlagNames) {
            for (auto* v = static_cast<MetaFlagValueEntry*>(m->mpNamedValues); v;) {
                MetaFlagValueEntry* next = v->mpNext;
                // An entry and its name are judged separately: a heap entry is freed in either
                // case, but its name only when the whole description was made at run time.
                if (v->mFlags & MetaFlag_RuntimeAllocated) {
                    if (runtime) FreeOwnedText(v->mName);
                    EngineHeap::Free(v);
                }
                v = next;
            }
        } else {
            for (auto* v = static_cast<MetaEnumValueEntry*>(m->mpNamedValues); v;) {
                MetaEnumValueEntry* next = v->mpNext;
                if (v->mFlags & MetaFlag_RuntimeAllocated) {
                    if (runtime) FreeOwnedText(v->mName);
                    EngineHeap::Free(v);
                }
                v = next;
            }
        }
        if (m->mFlags & MetaFlag_RuntimeAllocated) {
            if (runtime) FreeOwnedText(m->mName);
            EngineHeap::Free(m);
        } else {
            *m = MetaMemberEntry{};
        }
        m = nextMember;
    }

    EngineHeap::Free(d->mpMemberStreamTable.exchange(nullptr));

    // Entries that are not from the heap are only unlinked, so a static entry can be installed
    // again when its description is rebuilt.
    for (MetaOperationEntry* e = d->mpFirstOperation.exchange(nullptr); e;) {
        MetaOperationEntry* next = e->mpNext;
        if (e->mFlags & MetaFlag_RuntimeAllocated)
            EngineHeap::Free(e);
        else
            e->mpNext = nullptr;
        e = next;
    }

    if (runtime) {
        FreeOwnedText(d->mTypeName);
        FreeOwnedText(d->mExtension);
        // The record was built by placement new in engine heap memory, so the destructor runs by
        // hand before the block goes back.
        d->~MetaClassDescription();
        EngineHeap::Free(d);
    } else {
        ResetDescription(*d);
    }
}

} // namespace

// Turns a compiler's spelling of a type into the form that is hashed. "class std::map<int, struct
// Foo>" loses "class ", then "struct ", then "std::", and last its blanks, giving "map<int,Foo>".
// Null gives an empty string.
String MetaCleanTypeName(const char* name) {
    if (!name) return String();
    String clean(name);
    for (const char* word : {"class ", "struct ", "enum ", "std::"}) {
        const size_t length = std::strlen(word);
        for (size_t at = clean.find(word); at != String::npos; at = clean.find(word)) clean.erase(at, length);
    }
    // Must come after the words, because "class ", "struct " and "enum " are recognised by their
    // trailing blank.
    std::erase(clean, ' ');
    return clean;
}

void MetaClassDescription::InitializeWithName(const char* name) {
    // Keeps the pointer, not a copy, so the text must live as long as the description. The name
    // stays as given; only the hash is taken from the cleaned form.
    mTypeName = name;
    const char* text = name ? name : "";
    // Declared outside the branch because text may point into it until the hash is made.
    String cleaned;
    if (!IsClean(text)) {
        cleaned = MetaCleanTypeName(text);
        text = cleaned.c_str();
    }
    mHash = HashOfCleanName(text);
    if (tInitializedEvents.mHeld > 0)
        tInitializedEvents.mHashes.push_back(mHash);
    else
        LogInitialized(mHash);
}

MetaInitializedEventsHeld::MetaInitializedEventsHeld() { ++tInitializedEvents.mHeld; }

MetaInitializedEventsHeld::~MetaInitializedEventsHeld() {
    // Only the outermost holder goes on to log; an inner one leaves the hashes for it.
    if (--tInitializedEvents.mHeld > 0) return;
    // Logging may describe a type again, which holds and lets go on its own.
    while (!tInitializedEvents.mHashes.empty()) {
        // The batch is swapped out first, since logging may add hashes to the member vector and
        // growing it would invalidate the loop's iterators. The outer loop then picks up what was
        // added.
        std::vector<uint64_t> hashes;
        hashes.swap(tInitializedEvents.mHashes);
        for (uint64_t hash : hashes) LogInitialized(hash);
    }
}

void MetaClassDescription::Publish() {
    std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
    // Publishing twice would put the record in the list twice and make the list a cycle.
    assert(!IsInitialized() && "a description is published once");
    if (IsInitialized()) return;
    LinkAtHead(this);
    // Set after linking, so a thread that sees the flag with acquire order sees a linked record.
    // The or keeps flags set earlier, such as the run-time one that decides how the record is
    // freed.
    mFlags.fetch_or(MetaFlag_Initialized, std::memory_order_release);
}

String MetaClassDescription::GetTypeName() const { return MetaCleanTypeName(mTypeName); }

Symbol MetaClassDescription::GetTypeSymbol() const { return Symbol(mHash); }

MetaClassDescription* MetaClassDescription::FindByHash(uint64_t hash) {
    std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
    MetaClassDescription* head = gListHead.load(std::memory_order_relaxed);
    // The head is the first match of a walk, so a repeated look-up of one type needs neither the
    // index nor any relinking.
    if (head && head->mHash == hash) return head;
    const auto found = Index().byHash.find(hash);
    if (found != Index().byHash.end()) {
        // Relinking assigns to an index entry that already exists and inserts nothing, so the
        // iterator stays valid for the return below.
        MoveToFront(found->second);
        return found->second;
    }
    // Reached only when no description has the alias hash itself; a description registered under
    // it would win.
    if (hash == kMetaPhonemeMapAliasHash)
        return FindByHash(HashOfCleanName("Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>"));
    return nullptr;
}

MetaClassDescription* MetaClassDescription::FindBySymbol(const Symbol& symbol) { return FindByHash(symbol.mCrc64); }

MetaClassDescription* MetaClassDescription::FindByExtension(const char* extension) {
    if (!extension || !*extension) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
        MetaClassDescription* head = gListHead.load(std::memory_order_relaxed);
        if (head && head->mExtension && EqualsNoCase(head->mExtension, extension)) return head;
        const auto found = Index().byExtension.find(FoldedExtension(extension));
        if (found != Index().byExtension.end()) {
            MoveToFront(found->second);
            return found->second;
        }
    }
    // Sound files of every format load as SoundData; this fall-back is case-sensitive.
    static const char* const kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                                   "aif", "wma", "wmv", "mid", "mod"};
    // Runs after the lock is released, and FindByHash takes it again. With no description
    // registered for them, "wav" leads to SoundData but "WAV" gives null. The answer is also null
    // while SoundData is not published.
    for (const char* sound : kSoundExtensions)
        if (std::strcmp(sound, extension) == 0) return FindByHash(HashOfCleanName("SoundData"));
    return nullptr;
}

MetaMemberEntry* MetaClassDescription::FindMember(const char* name) const {
    if (!name) return nullptr;
    for (MetaMemberEntry* m = mpFirstMember; m; m = m->mpNextMember)
        if (m->mName && std::strcmp(m->mName, name) == 0) return m;
    return nullptr;
}

MetaMemberEntry* MetaClassDescription::FindMember(const String& name) const { return FindMember(name.c_str()); }

// Searches the base-class members depth first and adds up their offsets. With B at offset 16 in A
// and C at offset 8 in B, casting an A to C answers the object's address plus 24. Null means that
// base is not among the bases; a type counts as its own base.
void* MetaClassDescription::CastToBase(void* object, const MetaClassDescription* base) const {
    if (!object || !base) return nullptr;
    if (this == base) return object;
    for (MetaMemberEntry* m = mpFirstMember; m; m = m->mpNextMember) {
        if (!(m->mFlags & MetaMemberFlag_BaseClass) || !m->mpType) continue;
        if (void* found = m->mpType->CastToBase(static_cast<char*>(object) + m->mOffset, base)) return found;
    }
    return nullptr;
}

bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* base) const {
    if (!base) return false;
    if (this == base) return true;
    for (MetaMemberEntry* m = mpFirstMember; m; m = m->mpNextMember)
        if ((m->mFlags & MetaMemberFlag_BaseClass) && m->mpType && m->mpType->IsDerivedFrom(base)) return true;
    return false;
}

MetaOperationFn MetaClassDescription::GetOperation(int32_t id) const {
    // The acquire load pairs with the release store in InstallOperation, so a reader without the
    // lock sees complete entries.
    for (MetaOperationEntry* e = mpFirstOperation.load(std::memory_order_acquire); e; e = e->mpNext)
        if (e->mId == id) return e->mFn;
    return nullptr;
}

// The first entry for an id stays. A refused entry is not linked, so it remains the caller's; an
// accepted one belongs to the chain and must stay valid until the description is freed.
bool MetaClassDescription::InstallOperation(MetaOperationEntry* entry) {
    if (!entry) return false;
    // Installation happens during set-up and start-up registration while readers walk the list without a
    // lock: an entry is complete before the release store makes it the head.
    std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
    MetaOperationEntry* head = mpFirstOperation.load(std::memory_order_relaxed);
    for (MetaOperationEntry* e = head; e; e = e->mpNext) {
        if (e->mId != entry->mId) continue;
        // Kept so that start-up can show which set-up lost an operation it meant to install.
        try {
            // Recording may run out of memory; the exception is swallowed because the refusal
            // itself is still reported by the return value.
            Refused().push_back({mHash, entry->mId});
        } catch (...) {
        }
        return false;
    }
    entry->mpNext = head;
    mpFirstOperation.store(entry, std::memory_order_release);
    return true;
}

void* MetaClassDescription::New() const {
    return (mpLifetime && mpLifetime->mNew) ? mpLifetime->mNew() : nullptr;
}

void MetaClassDescription::Delete(void* object) const {
    if (object && mpLifetime && mpLifetime->mDelete) mpLifetime->mDelete(object);
}

// Builds an object in memory the caller provides. Null tells that nothing was constructed, either
// for lack of memory or because the type offers no such function.
void* MetaClassDescription::Construct(void* object) const {
    if (!object || !mpLifetime || !mpLifetime->mConstruct) return nullptr;
    mpLifetime->mConstruct(object);
    return object;
}

void* MetaClassDescription::CopyConstruct(void* destination, const void* source) const {
    if (!destination || !source || !mpLifetime || !mpLifetime->mCopyConstruct) return nullptr;
    mpLifetime->mCopyConstruct(destination, source);
    return destination;
}

void MetaClassDescription::Destroy(void* object) const {
    if (object && mpLifetime && mpLifetime->mDestroy) mpLifetime->mDestroy(object);
}

MetaClassDescription* MetaClassDescription::CastToConcrete(void** object, MetaClassDescription** type) const {
    if (!object || !type || !mpLifetime || !mpLifetime->mCastToConcrete) return nullptr;
    return mpLifetime->mCastToConcrete(object, type);
}

// Makes a description on the engine heap with its own copy of the name, since InitializeWithName
// keeps the pointer. It is not yet in the list: the caller fills it in and publishes it, or drops
// it with DeleteUnpublishedRuntime.
MetaClassDescription* MetaClassDescription::NewRuntime(const char* name, uint32_t size) {
    const char* text = name ? name : "";
    const size_t length = std::strlen(text);
    // Keeps length + 1 within 32 bits: the longest accepted text needs exactly UINT32_MAX bytes
    // with its terminator.
    if (length >= UINT32_MAX) return nullptr;
    void* record = EngineHeap::Alloc(sizeof(MetaClassDescription), alignof(MetaClassDescription));
    char* copy = static_cast<char*>(EngineHeap::Alloc(static_cast<uint32_t>(length + 1), 1));
    if (!record || !copy) {
        EngineHeap::Free(record);
        EngineHeap::Free(copy);
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    auto* d = new (record) MetaClassDescription;
    d->mFlags.store(MetaFlag_RuntimeAllocated, std::memory_order_relaxed);
    d->InitializeWithName(copy);
    d->mSize = size;
    return d;
}

void MetaClassDescription::DeleteUnpublishedRuntime(MetaClassDescription* description) {
    // A published description is refused because the list and the indexes would still point at it,
    // and a static one because its memory is not from the heap.
    if (!description || description->IsInitialized() || !description->HasFlags(MetaFlag_RuntimeAllocated)) return;
    FreeDescription(description);
}

// Calls the operation for the direct members in chain order, preferring the member type's own
// function over the fallback. A failure does not stop the walk, so later members are still visited
// and the answer is false at the end. A member without a function counts as not applicable, which
// is no failure.
bool MetaForEachMember(void* object, MetaClassDescription* type, MetaMemberEntry*, int32_t id,
                       MetaOperationFn fallback, void* userData) {
    if (!type) return true;
    bool ok = true;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        MetaOperationFn fn = m->mpType ? m->mpType->GetOperation(id) : nullptr;
        if (!fn) fn = fallback;
        const int32_t result = fn ? fn(static_cast<char*>(object) + m->mOffset, m->mpType, m, userData)
                                  : eMetaOp_NotApplicable;
        if (result == eMetaOp_Fail) ok = false;
    }
    return ok;
}

String MetaMapLegacyTypeName(const String& name) {
    static const char* const kRenames[][2] = {
        {"D3DTexture", "RxTexture"},
        {"D3DVertexBuffer", "RxVertexBuffer"},
        {"D3DIndexBuffer", "RxIndexBuffer"},
        {"D3DPixelShader", "RxPixelShader"},
        {"RxVertexBufferSample<RxPositionSampleData>", "RxVertexBufferSample<RxPositionSampleData,RxHeapAllocator>"},
        {"RxVertexBufferSample<RxNormalSampleData>", "RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>"},
    };
    String mapped(name);
    for (const auto& rename : kRenames) {
        const size_t at = mapped.find(rename[0]);
        // Replaces the first occurrence of each old name, in table order. The closing '>' in the
        // sample patterns keeps a name that already has its allocator argument from gaining a
        // second one.
        if (at != String::npos) mapped.replace(at, std::strlen(rename[0]), rename[1]);
    }
    return mapped;
}

void MetaFreeAllDescriptions() {
    std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
    MetaClassDescription* d = gListHead.exchange(nullptr);
    // The indexes go before the descriptions, so they do not keep pointers to freed records.
    Index().byHash.clear();
    Index().byExtension.clear();
    Refused().clear();
    while (d) {
        // Read first, because FreeDescription either frees the record or sets its link to null.
        MetaClassDescription* next = d->mpNext;
        FreeDescription(d);
        d = next;
    }
}

// Visits from the head, most recently published or found first. The lock is held throughout, so fn
// holds up other threads' look-ups while it runs.
void MetaForEachDescription(void (*fn)(MetaClassDescription* description, void* userData), void* userData) {
    if (!fn) return;
    std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
    for (MetaClassDescription* d = gListHead.load(std::memory_order_relaxed); d; d = d->mpNext) fn(d, userData);
}

std::vector<MetaRefusedInstallation> MetaRefusedInstallations() {
    std::lock_guard<std::recursive_mutex> guard(DescriptionLock());
    // Copied while the guard is still held, so the caller can read the result without the lock.
    return Refused();
}

void MetaSetVersionInfoFree(MetaVersionInfoFreeFn fn) { gFreeVersionInfo.store(fn); }
