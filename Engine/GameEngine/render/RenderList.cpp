/*
 * Holds what a draw needs and puts draws in order. A parameter group is one array of words: an
 * entry word per type, in rising order, then the values those entries point to. Groups are stacked
 * on chains, where the newest group that has a type wins. Draw items carry 64-bit keys; a list
 * collects items, sorts them once into an array closed by a terminator, and Draw walks that array
 * in runs of one effect, repeating each run for every pass. Groups, links and arrays made for a
 * frame come from its linear heap and go with it.
 */
#include "GameEngine/render/RenderList.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

// The base effect binds and draws nothing: an item with it only holds its place in the pass (effects of the
// device and the tests override what they do).
void RxEffect::BeginPass(int32_t, RenderExecutionState&) {}
void RxEffect::Draw(const RenderInst&, RenderExecutionState&) {}
void RxEffect::ClearCurrentPass(RenderExecutionState&) {}
void RxEffect::EndEffect(RenderExecutionState&) {}

namespace {

// Values are only aligned to four bytes, which may be too little for a pointer, so pointers go in
// and out by memcpy. A 64-bit pointer fills two words.
void StorePointer(uint32_t* words, const void* pointer) { std::memcpy(words, &pointer, sizeof(pointer)); }

template <class T>
T* LoadPointer(const uint32_t* words) {
    T* pointer;
    std::memcpy(&pointer, words, sizeof(pointer));
    return pointer;
}

// Marks the terminator's effect so that no real effect equals it.
RxEffect* TerminatorEffect() {
    // One object serves the terminators of all lists; only its address matters.
    static RxEffect sMarker(0xFFFFF);
    return &sMarker;
}

// The types of a set in rising order, found from its set bits: a group is made for every item of every frame,
// and its few types should not cost a test of every type there is.
struct SetTypes {
    struct Iterator {
        const RxEffectParameterTypeSet* set;
        int32_t word;
        uint32_t bits;
        // With word 1 and bits 0b1000 the type is 32 + 3 = 35. The increment clears the lowest set
        // bit, so the types come out in rising order.
        int32_t operator*() const { return word * 32 + std::countr_zero(bits); }
        Iterator& operator++() {
            bits &= bits - 1;
            Settle();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return word != other.word || bits != other.bits; }
        // Moves to the next set bit of a type the engine knows, or to the end.
        void Settle() {
            for (;;) {
                if (bits != 0 && word * 32 + std::countr_zero(bits) < eEffectParameter_Count) return;
                if (bits != 0) bits = 0; // only types past the last are left in this word
                if (++word >= RxEffectParameterTypeSet::kWordCount) {
                    // An iterator that has run out must equal end(), which has this word and no
                    // bits, or the loop would not stop.
                    word = RxEffectParameterTypeSet::kWordCount;
                    return;
                }
                bits = set->mWords[word];
            }
        }
    };
    explicit SetTypes(const RxEffectParameterTypeSet& set) : mSet(set) {}
    Iterator begin() const {
        Iterator at{&mSet, 0, mSet.mWords[0]};
        at.Settle();
        return at;
    }
    Iterator end() const { return Iterator{&mSet, RxEffectParameterTypeSet::kWordCount, 0}; }
    const RxEffectParameterTypeSet& mSet;
};

} // namespace

// ---- Parameter groups -----------------------------------------------------------------------------------------

RxEffectParameterGroup::~RxEffectParameterGroup() { FreeOwned(); }

// Only words from the engine heap are freed here; words from a linear heap go when that heap is
// reset. Init and both copies begin with this call, so a failure in them leaves an empty group.
void RxEffectParameterGroup::FreeOwned() {
    if (mbOwned) EngineHeap::Free(mpWords);
    mpWords = nullptr;
    mbOwned = false;
    mEntryCount = mWordCount = 0;
}

// Sizes and alignments are in words. For a value of 3 words, then one of 4 words aligned to 4, the
// offsets are 0 and 4 and the size is 8. The two entry words are rounded up to 4, so the second
// value lands at word 8 of 12. An empty set succeeds without memory.
bool RxEffectParameterGroup::Init(LinearHeap* heap, const RxEffectParameterTypeSet& set) {
    FreeOwned();
    int32_t offsets[eEffectParameter_Count];
    uint32_t size = 0, largest = 1, count = 0;
    for (const int32_t type : SetTypes(set)) {
        const RxEffectValueSize value = ParameterTypes::SizeAndAlignment(ParameterTypes::Get(type).valueType);
        const uint32_t alignment = uint32_t(std::max(value.alignment, 1));
        size = (size + alignment - 1) / alignment * alignment;
        offsets[type] = int32_t(size);
        size += uint32_t(value.words);
        largest = std::max(largest, alignment);
        ++count;
    }
    if (count == 0) return true;
    const uint32_t entryArea = (count + largest - 1) / largest * largest;
    const uint32_t total = entryArea + size;
    uint32_t* words = heap ? static_cast<uint32_t*>(heap->Alloc(total * 4u, 4))
                           : static_cast<uint32_t*>(EngineHeap::Alloc(total * 4u, 4));
    if (!words) return false;
    // The gaps left by alignment must be zero too, because SameValues compares them along with the
    // values.
    std::memset(words, 0, total * 4u);
    uint32_t entry = 0;
    // An entry word has the type in bits 0 to 7, the kind in bits 8 to 15 and the offset of its
    // values in bits 16 to 31. Type 5 with values at word 8 gives 0x00080005, and SetKind fills in
    // the kind later.
    for (const int32_t type : SetTypes(set)) words[entry++] = uint32_t(type) | ((entryArea + uint32_t(offsets[type])) << 16);
    mpWords = words;
    mEntryCount = uint16_t(count);
    mWordCount = uint16_t(total);
    mbOwned = heap == nullptr;
    return true;
}

RxEffectParameterGroup* RxEffectParameterGroup::NewInHeap(LinearHeap& heap) {
    // Frames make a few groups per draw: a wrapped group would cost its wrapper's bytes and a destructor call
    // at every reset, for nothing to free.
    void* at = heap.Alloc(sizeof(RxEffectParameterGroup), alignof(RxEffectParameterGroup));
    // The destructor never runs for such a group, so it must take its words from a linear heap;
    // words from the engine heap would not be freed.
    return at ? new (at) RxEffectParameterGroup() : nullptr;
}

// The group joins the chain only when it is complete, so a failure leaves the chain as it was.
// Types that take data share one zeroed block, so their pointers are valid before anything is
// written.
RxEffectParameterGroup* RxEffectParameterGroup::Create(ParameterChain& chain, LinearHeap& heap,
                                                       const RxEffectParameterTypeSet& set) {
    RxEffectParameterGroup* group = NewInHeap(heap);
    if (!group || !group->Init(&heap, set)) return nullptr;
    int32_t offsets[kEffectBufferTypeCount];
    const int32_t total = ParameterTypes::OffsetsFromMask(set, offsets);
    if (total != 0) {
        float* block = static_cast<float*>(heap.Alloc(uint32_t(total) * 4u, 16));
        if (!block) return nullptr;
        std::memset(block, 0, size_t(total) * 4u);
        group->SetDataBlocks(block, offsets, total);
    }
    if (!chain.PushGroup(heap, group)) return nullptr;
    return group;
}

int32_t RxEffectParameterGroup::FindIndex(int32_t type) const {
    // Entries are in type order and few: a linear walk stops early.
    for (int32_t i = 0; i < mEntryCount; ++i) {
        const int32_t entryType = int32_t(mpWords[i] & 0xFF);
        if (entryType == type) return i;
        if (entryType > type) break;
    }
    return -1;
}

uint32_t RxEffectParameterGroup::GetKind(int32_t type) const {
    const int32_t index = FindIndex(type);
    return index < 0 ? eKind_None : (mpWords[index] >> 8) & 0xFF;
}

// Types below kEffectBufferTypeCount take a buffer or data, the others a texture or a target; a
// type of the wrong sort or not in the group is refused. The pointer is stored first, and the
// offset, in words, goes in the third word.
bool RxEffectParameterGroup::SetBuffer(int32_t type, RxEffectParameterBuffer* buffer, uint32_t wordOffset) {
    const int32_t index = FindIndex(type);
    if (index < 0 || type >= kEffectBufferTypeCount) return false;
    uint32_t* data = EntryData(index);
    StorePointer(data, buffer);
    data[2] = wordOffset;
    SetKind(index, eKind_Buffer);
    return true;
}

void RxEffectParameterGroup::SetBuffers(RxEffectParameterBuffer* buffer, const int32_t offsets[kEffectBufferTypeCount]) {
    for (int32_t type = 0; type < kEffectBufferTypeCount; ++type)
        if (offsets[type] >= 0) SetBuffer(type, buffer, uint32_t(offsets[type]));
}

// Only the pointer is kept, so the data must outlive the group. The word count has to be right:
// SameValues and CopyWithData read that many words through the pointer.
bool RxEffectParameterGroup::SetData(int32_t type, const void* data, uint32_t words) {
    const int32_t index = FindIndex(type);
    if (index < 0 || type >= kEffectBufferTypeCount) return false;
    uint32_t* entry = EntryData(index);
    StorePointer(entry, data);
    entry[2] = words;
    SetKind(index, eKind_Data);
    return true;
}

void RxEffectParameterGroup::SetDataBlocks(float* block, const int32_t offsets[kEffectBufferTypeCount], int32_t total) {
    // Entries are in type order with the buffer types first: one walk of them instead of a search per type
    // (frames make a group for every draw).
    for (int32_t i = 0; i < mEntryCount; ++i) {
        const int32_t type = int32_t(mpWords[i] & 0xFF);
        if (type >= kEffectBufferTypeCount) break;
        if (offsets[type] < 0) continue;
        // A block runs to the start of the next type that has an offset, or to the total, so
        // offsets must rise with the type. Offsets 0, -1, 16 and a total of 20 give the first type
        // 16 words and the third 4.
        int32_t end = total;
        for (int32_t next = type + 1; next < kEffectBufferTypeCount; ++next)
            if (offsets[next] >= 0) {
                end = offsets[next];
                break;
            }
        uint32_t* entry = EntryData(i);
        StorePointer(entry, block + offsets[type]);
        entry[2] = uint32_t(end - offsets[type]);
        SetKind(i, eKind_Data);
    }
}

bool RxEffectParameterGroup::SetTexture(int32_t type, RxRenderResource* texture) {
    const int32_t index = FindIndex(type);
    if (index < 0 || type < kEffectBufferTypeCount) return false;
    StorePointer(EntryData(index), texture);
    SetKind(index, eKind_Texture);
    return true;
}

bool RxEffectParameterGroup::SetTarget(int32_t type, int32_t targetId) {
    const int32_t index = FindIndex(type);
    if (index < 0 || type < kEffectBufferTypeCount) return false;
    uint32_t* data = EntryData(index);
    data[0] = uint32_t(targetId);
    data[1] = 0;
    SetKind(index, eKind_Target);
    return true;
}

bool RxEffectParameterGroup::SetTableTarget(int32_t type, int32_t tableIndex) {
    if (tableIndex < 0 || !SetTarget(type, tableIndex)) return false;
    // SetTarget clears this word to mark a plain target id, so the mark for a table index has to
    // follow it.
    EntryData(FindIndex(type))[1] = 1;
    return true;
}

// Each pair holds a kind and then an index into textures or a target id. Pairs of another kind
// leave the entry as it was.
void RxEffectParameterGroup::Fill(const uint32_t values[kEffectTextureTypeCount][2],
                                  RxRenderResource* const* textures) {
    for (int32_t i = 0; i < kEffectTextureTypeCount; ++i) {
        const int32_t type = eEffectParameter_FirstTexture + i;
        if (values[i][0] == eKind_Texture)
            SetTexture(type, textures ? textures[values[i][1]] : nullptr);
        else if (values[i][0] == eKind_Target)
            SetTarget(type, int32_t(values[i][1]));
    }
}

// Copies the words alone: both groups then point to the same data, buffers and textures. The
// source must be another group, since this one is emptied first.
bool RxEffectParameterGroup::Copy(LinearHeap* heap, const RxEffectParameterGroup& other) {
    FreeOwned();
    if (other.mWordCount == 0) return true;
    uint32_t* words = heap ? static_cast<uint32_t*>(heap->Alloc(other.mWordCount * 4u, 4))
                           : static_cast<uint32_t*>(EngineHeap::Alloc(other.mWordCount * 4u, 4));
    if (!words) return false;
    std::memcpy(words, other.mpWords, other.mWordCount * 4u);
    mpWords = words;
    mEntryCount = other.mEntryCount;
    mWordCount = other.mWordCount;
    mbOwned = heap == nullptr;
    return true;
}

// Copies the values behind the data entries as well, so the copy no longer depends on the source's
// data. Words and values share one allocation, which FreeOwned releases as a whole; buffers and
// textures are still shared.
bool RxEffectParameterGroup::CopyWithData(LinearHeap* heap, const RxEffectParameterGroup& other) {
    FreeOwned();
    if (other.mWordCount == 0) return true;
    // The span the data entries cover (one block, as Create makes it, or several).
    uintptr_t first = UINTPTR_MAX, end = 0;
    for (int32_t i = 0; i < other.mEntryCount; ++i) {
        if (((other.mpWords[i] >> 8) & 0xFF) != eKind_Data) continue;
        const uint32_t* entry = other.EntryData(i);
        const auto data = reinterpret_cast<uintptr_t>(LoadPointer<void>(entry));
        if (!data) continue;
        first = std::min(first, data);
        end = std::max(end, data + uintptr_t(entry[2]) * 4u);
    }
    if (end == 0) return Copy(heap, other);
    // The values keep their place within 16 bytes, so blocks stay as aligned as they were.
    const uintptr_t dataAt = ((uintptr_t(other.mWordCount) * 4u + 15u) & ~uintptr_t(15)) + (first & 15u);
    // For 10 words the values would start at byte 48; if the source starts 8 bytes past a 16-byte
    // boundary, they start at 56. The test keeps the total within 32 bits.
    if (end - first > UINT32_MAX - dataAt) return false;
    const auto total = uint32_t(dataAt + (end - first));
    auto* bytes = static_cast<unsigned char*>(heap ? heap->Alloc(total, 16) : EngineHeap::Alloc(total, 16));
    if (!bytes) return false;
    std::memcpy(bytes, other.mpWords, other.mWordCount * 4u);
    std::memcpy(bytes + dataAt, reinterpret_cast<const void*>(first), end - first);
    mpWords = reinterpret_cast<uint32_t*>(bytes);
    mEntryCount = other.mEntryCount;
    mWordCount = other.mWordCount;
    mbOwned = heap == nullptr;
    for (int32_t i = 0; i < mEntryCount; ++i) {
        if (((mpWords[i] >> 8) & 0xFF) != eKind_Data) continue;
        uint32_t* entry = EntryData(i);
        const auto data = reinterpret_cast<uintptr_t>(LoadPointer<void>(entry));
        // Each pointer keeps its distance from the lowest source address, so entries that shared a
        // block still do. Null stays null.
        if (data) StorePointer(entry, bytes + dataAt + (data - first));
    }
    return true;
}

// Data entries are equal when the bytes they point to are equal; buffers, textures and targets
// only when the stored words match. The comparison is by bits, so 0.0 and -0.0 differ.
bool RxEffectParameterGroup::SameValues(const RxEffectParameterGroup& other) const {
    if (mEntryCount != other.mEntryCount || mWordCount != other.mWordCount) return false;
    if (std::memcmp(mpWords, other.mpWords, size_t(mEntryCount) * 4u) != 0) return false;
    // Equal entry words place every entry's values alike; an entry's values run to the next entry's. The
    // words between two data pointers are compared in one run (a frame compares every object's set).
    const auto sameWords = [&](uint32_t from, uint32_t to) {
        return from >= to || std::memcmp(mpWords + from, other.mpWords + from, size_t(to - from) * 4u) == 0;
    };
    // Start of the words not compared yet. With a data entry at word 4 and a texture at word 8,
    // the data is compared through its pointer, run moves to 6, and the last comparison covers the
    // count, any gap and the texture.
    uint32_t run = mEntryCount > 0 ? mpWords[0] >> 16 : mWordCount;
    for (int32_t i = 0; i < mEntryCount; ++i) {
        const uint32_t from = mpWords[i] >> 16;
        const uint32_t to = i + 1 < mEntryCount ? mpWords[i + 1] >> 16 : mWordCount;
        if (from > to || to > mWordCount) return false;
        if (((mpWords[i] >> 8) & 0xFF) != eKind_Data) continue;
        // A data entry: its pointer, then its count of words (compared with the run after it).
        if (to - from < 3 || mpWords[from + 2] != other.mpWords[from + 2]) return false;
        if (!sameWords(run, from)) return false;
        const void* mine = LoadPointer<void>(mpWords + from);
        const void* theirs = LoadPointer<void>(other.mpWords + from);
        if (!mine || !theirs) {
            if (mine != theirs) return false;
        } else if (mine != theirs && std::memcmp(mine, theirs, size_t(mpWords[from + 2]) * 4u) != 0) {
            return false;
        }
        run = from + 2;
    }
    return sameWords(run, mWordCount);
}

void* RxEffectParameterGroup::FindDirect(int32_t type) const {
    const int32_t index = FindIndex(type);
    if (index < 0 || ((mpWords[index] >> 8) & 0xFF) != eKind_Data) return nullptr;
    return LoadPointer<void>(EntryData(index));
}

RxEffectParameterBuffer* RxEffectParameterGroup::GetBuffer(int32_t type, uint32_t* wordOffset) const {
    const int32_t index = FindIndex(type);
    if (index < 0 || ((mpWords[index] >> 8) & 0xFF) != eKind_Buffer) return nullptr;
    if (wordOffset) *wordOffset = EntryData(index)[2];
    return LoadPointer<RxEffectParameterBuffer>(EntryData(index));
}

RxRenderResource* RxEffectParameterGroup::GetTexture(int32_t type) const {
    const int32_t index = FindIndex(type);
    if (index < 0 || ((mpWords[index] >> 8) & 0xFF) != eKind_Texture) return nullptr;
    return LoadPointer<RxRenderResource>(EntryData(index));
}

int32_t RxEffectParameterGroup::GetTarget(int32_t type, bool* tableIndex) const {
    const int32_t index = FindIndex(type);
    if (tableIndex) *tableIndex = false;
    if (index < 0 || ((mpWords[index] >> 8) & 0xFF) != eKind_Target) return -1;
    if (tableIndex) *tableIndex = EntryData(index)[1] != 0;
    return int32_t(EntryData(index)[0]);
}

// Answers memory to write a parameter into. Data entries give their own pointer and ignore the
// size; buffer entries get a write from the update queue, in bytes: offset 6 and 4 words ask for
// 16 bytes at byte 24. Other kinds, or a buffer without a queue, give null.
void* RxEffectParameterGroup::GetParameterData(RenderResourceUpdateQueue* queue, int32_t type, uint32_t words) {
    const int32_t index = FindIndex(type);
    if (index < 0) return nullptr;
    const uint32_t kind = (mpWords[index] >> 8) & 0xFF;
    if (kind == eKind_Data) return LoadPointer<void>(EntryData(index));
    if (kind != eKind_Buffer || !queue) return nullptr;
    uint32_t offset = 0;
    RxEffectParameterBuffer* buffer = GetBuffer(type, &offset);
    return queue->AddParameterWrite(buffer, offset * 4u, words * 4u);
}

void RxEffectParameterGroup::MarkResourcesUsed(uint64_t frame) {
    for (int32_t i = 0; i < mEntryCount; ++i) {
        // The stored pointer is read as an RxRenderResource without a cast from the buffer type,
        // so both views must have the same address.
        const uint32_t kind = (mpWords[i] >> 8) & 0xFF;
        if (kind == eKind_Buffer || kind == eKind_Texture)
            RxRenderResource::SetLastUsedFrame(LoadPointer<RxRenderResource>(EntryData(i)), frame);
    }
}

void RxEffectParameterGroup::MarkUsedThisFrame() { MarkResourcesUsed(RenderFrameManager::CurrentFrameNumber()); }

// ---- Chains -----------------------------------------------------------------------------------------------------

bool ParameterChain::PushGroup(LinearHeap& heap, RxEffectParameterGroup* group) {
    // The newest group sits in the chain itself and older ones move to links, so a chain of one
    // group needs no link. The link is made before anything changes, so a failure leaves the chain
    // intact.
    if (mpGroup) {
        ParameterChainLink* link = heap.New<ParameterChainLink>();
        if (!link) return false;
        link->mpGroup = mpGroup;
        link->mpNext = mpLink;
        mpLink = link;
    }
    mpGroup = group;
    return true;
}

RxEffectParameterGroup* ParameterChain::PushCopy(LinearHeap& heap, const RxEffectParameterGroup& group) {
    RxEffectParameterGroup* copy = RxEffectParameterGroup::NewInHeap(heap);
    if (!copy || !copy->Copy(&heap, group) || !PushGroup(heap, copy)) return nullptr;
    return copy;
}

RxEffectParameterGroup* ParameterChain::PushNew(LinearHeap& heap, const RxEffectParameterTypeSet& set) {
    return RxEffectParameterGroup::Create(*this, heap, set);
}

// The other chain ends up in front with its order kept: with X here and B over A there, A and then
// B are pushed, giving B, A, X. The groups are shared, not copied, and at most the 64 newest are
// taken. If a push fails, those already pushed stay.
bool ParameterChain::Append(LinearHeap& heap, const ParameterChain& other) {
    // Oldest first: collect the other chain's groups, then push them in reverse.
    RxEffectParameterGroup* groups[64];
    int32_t count = 0;
    if (other.mpGroup) groups[count++] = other.mpGroup;
    for (ParameterChainLink* link = other.mpLink; link && count < 64; link = link->mpNext) groups[count++] = link->mpGroup;
    for (int32_t i = count - 1; i >= 0; --i)
        if (!PushGroup(heap, groups[i])) return false;
    return true;
}

RxEffectParameterGroup* ParameterChain::Find(int32_t type) const {
    if (mpGroup && mpGroup->FindIndex(type) >= 0) return mpGroup;
    for (ParameterChainLink* link = mpLink; link; link = link->mpNext)
        if (link->mpGroup && link->mpGroup->FindIndex(type) >= 0) return link->mpGroup;
    return nullptr;
}

// ---- Draw items and keys ----------------------------------------------------------------------------------------

uint64_t RenderInst::BiasedLayer(int32_t layer) { return uint64_t(std::clamp(layer, -32768, 32767) + 32768); }

// Maps 0 to 200 onto 12 bits, with everything beyond either end held at it: a depth of 100 gives
// 2047, and 200 or more gives 4095.
uint64_t RenderInst::QuantisedDepth(float depth) {
    // NaN counts as near.
    const float clamped = depth > 200.0f ? 200.0f : (depth > 0.0f ? depth : 0.0f);
    return uint64_t(clamped * 0.005f * 4095.0f) & 0xFFF;
}

// The class is in bits 62 and 63, the layer in 46 to 61, idA in 20 to 39 and idB in 0 to 19, so
// items sort by class, then layer, then the ids. Ids keep only their low 20 bits; two that collide
// merely sort together.
uint64_t RenderInst::KeyByIds(uint32_t keyClass, int32_t layer, uint32_t idA, uint32_t idB) {
    return (uint64_t(keyClass & 3) << 62) | (BiasedLayer(layer) << 46) | (uint64_t(idA & 0xFFFFF) << 20) |
           uint64_t(idB & 0xFFFFF);
}

// Nearer items come first within a layer. Bit 62 is set when flagB is false, so items with flagB
// lead. The depth sits in bits 34 to 45, above the id.
uint64_t RenderInst::KeyByDepth(bool flagA, int32_t layer, bool flagB, float depth, uint32_t id) {
    return (uint64_t(flagA) << 63) | (uint64_t(!flagB) << 62) | (BiasedLayer(layer) << 46) |
           (QuantisedDepth(depth) << 34) | uint64_t(id);
}

// The depth is turned round so that far items get small values: 200 gives 0, 50 gives 3071 and 0
// gives 4095, drawn last. The order in bits 24 to 33 decides only between equal depths, and the
// bits below stay zero, so full ties keep the list's order.
uint64_t RenderInst::KeyBackToFront(uint32_t keyClass, int32_t layer, int32_t order, float depth) {
    const float clamped = depth > 200.0f ? 200.0f : (depth > 0.0f ? depth : 0.0f);
    const uint64_t far = uint64_t((1.0f - clamped * 0.005f) * 4095.0f) & 0xFFF;
    return (uint64_t(keyClass & 3) << 62) | (BiasedLayer(layer) << 46) | (far << 34) |
           (uint64_t(std::clamp(order, 0, 1023)) << 24);
}

// Fills the depth bits with ones, so these items sort with the nearest ones that KeyBackToFront
// makes for the same class and layer, and the order decides among them.
uint64_t RenderInst::KeyLayerOrder(uint32_t keyClass, int32_t layer, int32_t order) {
    return (uint64_t(keyClass & 3) << 62) | (BiasedLayer(layer) << 46) | (uint64_t(0xFFF) << 34) |
           (uint64_t(std::clamp(order, 0, 1023)) << 24);
}

// The fields are 16 bits wide, so start and counts must stay below 65536. New ranges go to the
// front, so the last one added is met first.
bool RenderInst::AddBinding(LinearHeap& heap, uint32_t primitiveType, uint32_t start, uint32_t primitiveCount,
                            uint32_t instanceCount) {
    RenderDrawRange* range = heap.New<RenderDrawRange>();
    if (!range) return false;
    range->mStart = uint16_t(start);
    range->mPrimitiveCount = uint16_t(primitiveCount);
    range->mInstanceCount = uint16_t(instanceCount);
    range->mPrimitiveType = uint16_t(primitiveType);
    range->mpNext = mpRanges;
    mpRanges = range;
    return true;
}

// ---- Render lists -----------------------------------------------------------------------------------------------

RenderList::RenderList() { mTerminator.mpEffect = TerminatorEffect(); }

// Items have to be in the list before Sort, which answers an array it has already made without
// looking at later pushes.
void RenderList::Push(RenderInst* inst) {
    inst->mpNext = mpHead;
    mpHead = inst;
    ++mCount;
}

namespace {

// A key beside its item: no pointer is followed while sorting.
struct KeyedItem {
    uint64_t mKey;
    RenderInst* mpInst;
};

// Sorts by key, byte by byte from the lowest, each pass stable: items of one key keep the order they came in.
// Bytes that every key shares take no pass. Answers the buffer that holds the result (items or spare).
KeyedItem* RadixSortByKey(KeyedItem* items, KeyedItem* spare, int32_t n) {
    constexpr int32_t kDigits = 8;
    // All eight histograms come from one walk, because moving items about does not change how
    // often a byte value occurs.
    uint32_t counts[kDigits][256] = {};
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t key = items[i].mKey;
        for (int32_t d = 0; d < kDigits; ++d) ++counts[d][(key >> (8 * d)) & 0xff];
    }
    KeyedItem* from = items;
    KeyedItem* to = spare;
    for (int32_t d = 0; d < kDigits; ++d) {
        uint32_t* count = counts[d];
        // One value holding all n items means that this byte orders nothing. Reading from[0] needs
        // at least one item, which Sort ensures by returning early for an empty list.
        if (count[(from[0].mKey >> (8 * d)) & 0xff] == uint32_t(n)) continue;
        uint32_t start = 0;
        for (int32_t b = 0; b < 256; ++b) {
            const uint32_t c = count[b];
            // Turns counts into first positions: 2, 3, 1 become 0, 2, 5. Each item then goes to
            // its value's position, which moves up by one.
            count[b] = start;
            start += c;
        }
        const int32_t shift = 8 * d;
        for (int32_t i = 0; i < n; ++i) to[count[(from[i].mKey >> shift) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

} // namespace

RenderInst** RenderList::Sort(LinearHeap& heap) {
    if (mCount == 0 || mpSorted) return mpSorted;
    // One place more than the items, for the terminator. The array is allocated before the context
    // is pushed, so dropping the keyed copies does not take it along.
    RenderInst** array = static_cast<RenderInst**>(heap.Alloc(uint32_t(mCount + 1) * sizeof(RenderInst*), alignof(RenderInst*)));
    if (!array) return nullptr;
    // Items of one key keep the list's order (the last pushed first), in every build: which of two
    // overlapping items is drawn last shows. A radix sort keeps it by being stable, and costs a few passes over
    // the keys where a comparison sort of a large list makes twenty.
    LinearHeap::Context* context = heap.PushContext();
    KeyedItem* keyed =
        context ? static_cast<KeyedItem*>(heap.Alloc(uint32_t(mCount) * 2 * sizeof(KeyedItem), alignof(KeyedItem))) : nullptr;
    int32_t n = 0;
    if (keyed) {
        for (RenderInst* inst = mpHead; inst && n < mCount; inst = inst->mpNext, ++n) keyed[n] = {inst->mSortKey, inst};
        const KeyedItem* sorted = RadixSortByKey(keyed, keyed + n, n);
        for (int32_t i = 0; i < n; ++i) array[i] = sorted[i].mpInst;
    } else {
        for (RenderInst* inst = mpHead; inst && n < mCount; inst = inst->mpNext) array[n++] = inst;
        // Without room for the keyed copies this gives the same order more slowly, so it has to be
        // a stable sort as well.
        std::stable_sort(array, array + n,
                         [](const RenderInst* a, const RenderInst* b) { return a->mSortKey < b->mSortKey; });
    }
    // The keyed copies are dropped at once.
    if (context) heap.PopContext();
    array[n] = &mTerminator;
    mpSorted = array;
    return array;
}

// For items A, A, B where A has two passes, pass 0 of A draws both items; on meeting B the pass is
// cleared, pass 1 begins and i goes back to the run's start. Both are drawn again, and only at the
// next meeting with B does A end and B begin.
void RenderList::Draw(LinearHeap& heap, RenderExecutionState& state) {
    RenderInst** items = Sort(heap);
    if (!items) return;
    RxEffect* effect = nullptr;
    int32_t pass = 0, passCount = 0, runStart = 0;
    for (int32_t i = 0;; ++i) {
        RenderInst* inst = items[i];
        if (inst->mpEffect != effect) {
            if (effect) {
                effect->ClearCurrentPass(state);
                if (pass + 1 < passCount) {
                    ++pass;
                    effect->BeginPass(pass, state);
                    state.ResetBindingCache();
                    i = runStart - 1;
                    continue;
                }
                effect->EndEffect(state);
            }
            // Tested after the previous effect has been cleared and ended, so the last run is
            // closed too. The marker effect differs from every other, null included, so this point
            // is reached.
            if (inst == &mTerminator) break;
            effect = inst->mpEffect;
            runStart = i;
            if (effect) {
                pass = std::max(inst->mEffectPass, 0);
                // A negative pass means all passes of the effect; pass 2 gives a start of 2 and a
                // count of 3, so only that one runs. The first item of a run decides for the whole
                // run.
                passCount = inst->mEffectPass < 0 ? effect->GetPassCount() : inst->mEffectPass + 1;
                effect->BeginPass(pass, state);
                state.ResetBindingCache();
            } else {
                pass = passCount = 0;
            }
        }
        if (effect) effect->Draw(*inst, state);
    }
}

// ---- Constant blocks --------------------------------------------------------------------------------------------

namespace {

// Writes 12 floats: three rows, each with one component of all four m[j]. The component m[j][3] is
// dropped.
void WriteColumnsAsRows(float* out, const Matrix4& m) {
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 4; ++j) out[i * 4 + j] = m[j][i];
}

} // namespace

// Fills 29 floats: the world matrix in 0 to 11, the product of the two settings matrices in 12 to
// 23, then five single values.
void SetObjectParameterBuffer(float* out, const Matrix4& world, const ObjectDrawSettings& settings) {
    WriteColumnsAsRows(out, world);
    WriteColumnsAsRows(out + 12, settings.mFirst * settings.mSecond);
    out[24] = settings.mNearDetailBias * 10.0f;
    out[25] = settings.mFarDetailBias * 10.0f;
    // One float carries two settings: half the brush scale, held within 0 to 0.5, plus 0.5 for the
    // first flag. A scale of 0.6 with the flag set gives 0.8.
    out[26] = std::clamp(settings.mBrushScale * 0.5f, 0.0f, 0.5f) + (settings.mbFirstFlag ? 0.5f : 0.0f);
    out[27] = settings.mbSecondFlag ? 0.0f : 1.0f;
    out[28] = settings.mbThirdFlag ? 1.0f : 0.0f;
}

// Lays out ten floats, the length that Copy moves: colour, clip plane and two zeros.
void SimpleParameterBlock::Init(float* block, const float color[4], const float clipPlane[4]) {
    for (int32_t i = 0; i < 4; ++i) {
        block[i] = color[i];
        block[4 + i] = clipPlane[i];
    }
    block[8] = block[9] = 0.0f;
}

void SimpleParameterBlock::Copy(float* block, const float* source) { std::memcpy(block, source, 10 * sizeof(float)); }
