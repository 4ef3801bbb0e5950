#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A set of 8-aligned addresses below 2^48: one bit per 8 bytes of address space, in a three-level table whose
// nodes are mapped from the system when first needed and kept until the map is destroyed. Insert, Remove and
// Contains take no lock, so threads that allocate and free at once do not wait on each other. Whether an
// address is in the set is decided from the table alone, never from memory near the address.
class LiveBlockMap {
public:
    static constexpr unsigned kAddressBits = 48;
    static constexpr unsigned kGranuleShift = 3; // 8-byte steps
    static constexpr unsigned kLeafShift = 21;   // a leaf's bits cover 2 MB
    static constexpr unsigned kMiddleShift = 36; // a middle node's leaves cover 64 GB
    static constexpr size_t kLeafWords = size_t(1) << (kLeafShift - kGranuleShift - 6);
    static constexpr size_t kMiddleEntries = size_t(1) << (kMiddleShift - kLeafShift);
    static constexpr size_t kTopEntries = size_t(1) << (kAddressBits - kMiddleShift);

    constexpr LiveBlockMap() = default;
    ~LiveBlockMap();
    LiveBlockMap(const LiveBlockMap&) = delete;
    LiveBlockMap& operator=(const LiveBlockMap&) = delete;

    // False when the address cannot be held: not 8-aligned, beyond the range, or no memory for a node.
    bool Insert(uintptr_t address);
    // True when the address was in the set and is no longer; of threads removing one address, one gets true.
    bool Remove(uintptr_t address);
    bool Contains(uintptr_t address) const;

    // For a caller that learns the address to insert only after a step it cannot undo: sets a node of each
    // level aside, so that its next InsertReserved cannot fail for want of memory. False when the system has
    // none to give (nothing is reserved then).
    bool Reserve();
    // Insert that falls back on the nodes set aside; ends the reservation whatever the answer.
    bool InsertReserved(uintptr_t address);
    // Ends a reservation without inserting.
    void Unreserve();

    // Nodes mapped so far (leaves and middle nodes), spare ones included.
    size_t MappedNodes() const { return mMapped.load(std::memory_order_relaxed); }

private:
    struct Leaf {
        std::atomic<uint64_t> mWords[kLeafWords];
    };
    struct Middle {
        std::atomic<Leaf*> mLeaves[kMiddleEntries];
    };
    // A spare node's first word links it to the next spare.
    struct Spare {
        Spare* mpNext;
    };

    // The leaf of an address, made when missing; null when no memory can be had for it.
    Leaf* LeafFor(uintptr_t address, bool useSpares);
    Leaf* FindLeaf(uintptr_t address) const;
    void* NewNode(bool leaf, bool useSpares, bool& fromSpares);
    void DropNode(void* node, bool leaf, bool fromSpares);
    // Under the spare lock.
    void AddSpare(void* node, bool leaf);
    bool InsertInto(uintptr_t address, bool useSpares);

    std::atomic<Middle*> mTop[kTopEntries] = {};
    std::atomic<size_t> mMapped{0};
    // Spares and reservations change rarely: once per reallocation, and when a node must be made.
    std::mutex mSpareLock;
    Spare* mpSpareLeaves = nullptr;
    Spare* mpSpareMiddles = nullptr;
    size_t mSpareLeafCount = 0;
    size_t mSpareMiddleCount = 0;
    size_t mReserved = 0;
};
