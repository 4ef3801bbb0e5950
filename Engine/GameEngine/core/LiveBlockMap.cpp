/*
 * Keeps a set of block addresses as one bit per granule in a three-level tree: the address's high
 * bits pick a middle node, the next bits a leaf, and the rest a bit in the leaf. Nodes are
 * installed by compare-and-swap and stay until the map is destroyed, so lookups need no lock and a
 * leaf once found remains valid. Reserve stocks spare nodes in advance, letting a later
 * InsertReserved succeed even when the system gives no more memory. A mutex guards just the spare
 * lists and the reservation count.
 */
#include "GameEngine/core/LiveBlockMap.h"

#include <sys/mman.h>

namespace {

// Zero-filled pages straight from the system: the map must not allocate through the heaps that use it.
void* MapZeroed(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// A misaligned address would share the bit of its granule's start, and one beyond kAddressBits
// would overrun the top index, which is taken without a mask.
bool InRange(uintptr_t address) {
    return (address & ((uintptr_t(1) << LiveBlockMap::kGranuleShift) - 1)) == 0 &&
           (address >> LiveBlockMap::kAddressBits) == 0;
}

size_t TopIndex(uintptr_t address) { return address >> LiveBlockMap::kMiddleShift; }
size_t MiddleIndex(uintptr_t address) {
    return (address >> LiveBlockMap::kLeafShift) & (LiveBlockMap::kMiddleEntries - 1);
}
size_t Granule(uintptr_t address) {
    return (address >> LiveBlockMap::kGranuleShift) &
           ((uintptr_t(1) << (LiveBlockMap::kLeafShift - LiveBlockMap::kGranuleShift)) - 1);
}

} // namespace

// The relaxed loads and the unlocked spare lists require that no other thread still uses the map.
LiveBlockMap::~LiveBlockMap() {
    for (std::atomic<Middle*>& top : mTop) {
        Middle* middle = top.load(std::memory_order_relaxed);
        if (!middle) continue;
        for (std::atomic<Leaf*>& entry : middle->mLeaves)
            if (Leaf* leaf = entry.load(std::memory_order_relaxed)) munmap(leaf, sizeof(Leaf));
        munmap(middle, sizeof(Middle));
    }
    while (Spare* s = mpSpareLeaves) {
        // The link sits in the node itself, so it is read before the unmapping.
        mpSpareLeaves = s->mpNext;
        munmap(s, sizeof(Leaf));
    }
    while (Spare* s = mpSpareMiddles) {
        mpSpareMiddles = s->mpNext;
        munmap(s, sizeof(Middle));
    }
}

void* LiveBlockMap::NewNode(bool leaf, bool useSpares, bool& fromSpares) {
    fromSpares = false;
    // A fresh mapping is tried first even for a reserved insert; spares are touched only once the
    // system refuses.
    if (void* node = MapZeroed(leaf ? sizeof(Leaf) : sizeof(Middle))) {
        mMapped.fetch_add(1, std::memory_order_relaxed);
        return node;
    }
    if (!useSpares) return nullptr;
    std::lock_guard<std::mutex> guard(mSpareLock);
    Spare*& spares = leaf ? mpSpareLeaves : mpSpareMiddles;
    Spare* s = spares;
    if (!s) return nullptr;
    spares = s->mpNext;
    --(leaf ? mSpareLeafCount : mSpareMiddleCount);
    s->mpNext = nullptr; // zero again, like a fresh node
    fromSpares = true;
    return s;
}

// The caller holds mSpareLock. Apart from the link written here the node must be all zero, because
// NewNode clears nothing else when handing it out.
void LiveBlockMap::AddSpare(void* node, bool leaf) {
    Spare* s = static_cast<Spare*>(node);
    Spare*& spares = leaf ? mpSpareLeaves : mpSpareMiddles;
    s->mpNext = spares;
    spares = s;
    ++(leaf ? mSpareLeafCount : mSpareMiddleCount);
}

// A node that lost the race to be installed goes back where it came from.
void LiveBlockMap::DropNode(void* node, bool leaf, bool fromSpares) {
    if (fromSpares) {
        std::lock_guard<std::mutex> guard(mSpareLock);
        AddSpare(node, leaf);
        return;
    }
    munmap(node, leaf ? sizeof(Leaf) : sizeof(Middle));
    mMapped.fetch_sub(1, std::memory_order_relaxed);
}

LiveBlockMap::Leaf* LiveBlockMap::LeafFor(uintptr_t address, bool useSpares) {
    std::atomic<Middle*>& top = mTop[TopIndex(address)];
    Middle* middle = top.load(std::memory_order_acquire);
    bool fromSpares = false;
    if (!middle) {
        Middle* fresh = static_cast<Middle*>(NewNode(false, useSpares, fromSpares));
        if (!fresh) return nullptr;
        // On failure the exchange loads the winner's node into middle, so both outcomes continue
        // with the installed one.
        if (top.compare_exchange_strong(middle, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
            middle = fresh;
        else
            DropNode(fresh, false, fromSpares);
    }
    std::atomic<Leaf*>& entry = middle->mLeaves[MiddleIndex(address)];
    Leaf* leaf = entry.load(std::memory_order_acquire);
    if (leaf) return leaf;
    Leaf* fresh = static_cast<Leaf*>(NewNode(true, useSpares, fromSpares));
    if (!fresh) return nullptr;
    if (entry.compare_exchange_strong(leaf, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    DropNode(fresh, true, fromSpares);
    return leaf;
}

LiveBlockMap::Leaf* LiveBlockMap::FindLeaf(uintptr_t address) const {
    Middle* middle = mTop[TopIndex(address)].load(std::memory_order_acquire);
    return middle ? middle->mLeaves[MiddleIndex(address)].load(std::memory_order_acquire) : nullptr;
}

bool LiveBlockMap::InsertInto(uintptr_t address, bool useSpares) {
    if (!InRange(address)) return false;
    Leaf* leaf = LeafFor(address, useSpares);
    if (!leaf) return false;
    const size_t g = Granule(address);
    // Granule 130 is bit 2 of word 2. The atomic or keeps neighbouring bits that other threads
    // change at the same time; inserting an address already present also answers true.
    leaf->mWords[g >> 6].fetch_or(uint64_t(1) << (g & 63), std::memory_order_release);
    return true;
}

bool LiveBlockMap::Insert(uintptr_t address) { return InsertInto(address, false); }

// True only when the bit was set, so of two threads removing the same address at once just one
// gets true. An emptied leaf stays installed.
bool LiveBlockMap::Remove(uintptr_t address) {
    if (!InRange(address)) return false;
    Leaf* leaf = FindLeaf(address);
    if (!leaf) return false;
    const size_t g = Granule(address);
    const uint64_t bit = uint64_t(1) << (g & 63);
    std::atomic<uint64_t>& word = leaf->mWords[g >> 6];
    // Most addresses asked about are in the set; a plain read first would only add a step.
    return (word.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
}

bool LiveBlockMap::Contains(uintptr_t address) const {
    if (!InRange(address)) return false;
    const Leaf* leaf = FindLeaf(address);
    if (!leaf) return false;
    const size_t g = Granule(address);
    return (leaf->mWords[g >> 6].load(std::memory_order_acquire) >> (g & 63)) & 1;
}

bool LiveBlockMap::Reserve() {
    std::lock_guard<std::mutex> guard(mSpareLock);
    // Every open reservation may take one node of each level.
    for (bool leaf : {true, false}) {
        // With two reservations open and two spare leaves, 2 <= 2 maps a third. If mapping fails,
        // the nodes already added stay as spares and no reservation is counted.
        while ((leaf ? mSpareLeafCount : mSpareMiddleCount) <= mReserved) {
            void* node = MapZeroed(leaf ? sizeof(Leaf) : sizeof(Middle));
            if (!node) return false;
            mMapped.fetch_add(1, std::memory_order_relaxed);
            AddSpare(node, leaf);
        }
    }
    ++mReserved;
    return true;
}

bool LiveBlockMap::InsertReserved(uintptr_t address) {
    const bool inserted = InsertInto(address, true);
    // Given up only after the insert, and also when it failed. Dropping it earlier would let a
    // concurrent Reserve count a spare that this insert is about to take.
    Unreserve();
    return inserted;
}

// Cancels a reservation that will not be used. Its spares stay on the lists for later
// reservations, and a call with none open does nothing.
void LiveBlockMap::Unreserve() {
    std::lock_guard<std::mutex> guard(mSpareLock);
    if (mReserved > 0) --mReserved;
}
