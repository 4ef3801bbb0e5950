// The names behind Symbols: every text a Symbol is made from is kept once, by its CRC, so that messages can
// name a file or key instead of printing a 20-digit number.
//
// Made for the path every Symbol takes: a name already kept costs one probe of an open-addressed table with
// atomic loads (no lock, no allocation). A new name takes its shard's lock, is copied once into the shard's
// text blocks and published with a release store; a full table is replaced by one twice its size, and the
// old one stays readable (a reader may still be inside it) for the life of the process. Nothing here is ever
// freed and nothing needs construction at run time, so Symbols made by static initialisers and destructors
// of any file find the table ready. Texts beyond a fixed budget are not kept: a script that makes names
// without end cannot make the table grow without end.

#include "GameEngine/core/Symbol.h"

#include "GameEngine/core/Crc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

namespace {

constexpr uint32_t kShardBits = 6;
constexpr uint32_t kShardCount = 1u << kShardBits;
constexpr uint32_t kFirstCapacity = 64;
constexpr size_t kTextBlockSize = 16 * 1024;
constexpr size_t kMaxTextBytes = 32u * 1024 * 1024;

// The CRCs lie apart from the texts: a probe (most look-ups only ask whether a name is kept) reads eight
// names per cache line, and the table stays small enough to live in the nearer caches.
struct Table {
    uint32_t mCapacity = 0; // a power of 2
    uint32_t mCount = 0;    // written under the shard's lock only
    Table* mpOlder = nullptr;
    std::atomic<uint64_t>* Crcs() { return reinterpret_cast<std::atomic<uint64_t>*>(this + 1); }
    std::atomic<const char*>* Texts() { return reinterpret_cast<std::atomic<const char*>*>(Crcs() + mCapacity); }
};

struct TextBlock {
    TextBlock* mpOlder = nullptr;
    size_t mUsed = 0;
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct Shard {
    std::mutex mLock;
    std::atomic<Table*> mpTable{nullptr};
    TextBlock* mpText = nullptr;
};

constinit Shard gShards[kShardCount];
constinit std::atomic<size_t> gTextBytes{0};

Shard& ShardOf(uint64_t crc) { return gShards[crc & (kShardCount - 1)]; }

uint32_t FirstSlot(uint64_t crc, uint32_t capacity) { return uint32_t(crc >> kShardBits) & (capacity - 1); }

// The slot holding the CRC; -1 when the table does not hold it.
int64_t SlotOf(const Table* table, uint64_t crc) {
    if (!table) return -1;
    std::atomic<uint64_t>* crcs = const_cast<Table*>(table)->Crcs();
    const uint32_t mask = table->mCapacity - 1;
    for (uint32_t i = FirstSlot(crc, table->mCapacity), probes = 0; probes < table->mCapacity;
         i = (i + 1) & mask, ++probes) {
        const uint64_t key = crcs[i].load(std::memory_order_acquire);
        if (key == crc) return i;
        if (key == 0) return -1;
    }
    return -1;
}

bool Holds(const Table* table, uint64_t crc) { return SlotOf(table, crc) >= 0; }

const char* Find(const Table* table, uint64_t crc) {
    const int64_t slot = SlotOf(table, crc);
    return slot < 0 ? nullptr : const_cast<Table*>(table)->Texts()[slot].load(std::memory_order_relaxed);
}

Table* MakeTable(uint32_t capacity) {
    void* block = std::calloc(1, sizeof(Table) + (sizeof(uint64_t) + sizeof(const char*)) * capacity);
    if (!block) return nullptr;
    Table* table = new (block) Table();
    table->mCapacity = capacity;
    for (uint32_t i = 0; i < capacity; ++i) {
        new (&table->Crcs()[i]) std::atomic<uint64_t>(0);
        new (&table->Texts()[i]) std::atomic<const char*>(nullptr);
    }
    return table;
}

// Under the shard's lock: an entry for the CRC in a table with room.
void Place(Table* table, uint64_t crc, const char* text) {
    std::atomic<uint64_t>* crcs = table->Crcs();
    uint32_t i = FirstSlot(crc, table->mCapacity);
    while (crcs[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & (table->mCapacity - 1);
    table->Texts()[i].store(text, std::memory_order_relaxed);
    // Whoever sees the CRC sees the text.
    crcs[i].store(crc, std::memory_order_release);
    ++table->mCount;
}

// Under the shard's lock: a copy of the text in the shard's blocks; null when the budget is spent.
const char* CopyText(Shard& shard, const char* text, size_t length) {
    const size_t size = length + 1;
    if (gTextBytes.fetch_add(size, std::memory_order_relaxed) + size > kMaxTextBytes) {
        gTextBytes.fetch_sub(size, std::memory_order_relaxed);
        return nullptr;
    }
    TextBlock* block = shard.mpText;
    // A block larger than the block size holds one text only (it may have become the shard's first block):
    // nothing is written into it again.
    if (!block || block->mUsed >= kTextBlockSize || kTextBlockSize - block->mUsed < size) {
        const size_t room = size > kTextBlockSize ? size : kTextBlockSize;
        void* memory = std::malloc(sizeof(TextBlock) + room);
        if (!memory) return nullptr;
        TextBlock* fresh = new (memory) TextBlock();
        // A text larger than a block gets a block of its own behind the current one.
        if (size > kTextBlockSize && block) {
            fresh->mpOlder = block->mpOlder;
            block->mpOlder = fresh;
        } else {
            fresh->mpOlder = block;
            shard.mpText = fresh;
        }
        block = fresh;
    }
    char* copy = block->Bytes() + block->mUsed;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    block->mUsed += size;
    return copy;
}

void Remember(uint64_t crc, const char* text) {
    Shard& shard = ShardOf(crc);
    if (Holds(shard.mpTable.load(std::memory_order_acquire), crc)) return;
    std::lock_guard<std::mutex> guard(shard.mLock);
    Table* table = shard.mpTable.load(std::memory_order_relaxed);
    if (Holds(table, crc)) return;
    // At most half full, so that a probe for a missing name ends soon.
    if (!table || (table->mCount + 1) * 2 > table->mCapacity) {
        Table* grown = MakeTable(table ? table->mCapacity * 2 : kFirstCapacity);
        if (!grown) return;
        if (table) {
            for (uint32_t i = 0; i < table->mCapacity; ++i) {
                const uint64_t key = table->Crcs()[i].load(std::memory_order_relaxed);
                if (key != 0) Place(grown, key, table->Texts()[i].load(std::memory_order_relaxed));
            }
        }
        grown->mpOlder = table;
        shard.mpTable.store(grown, std::memory_order_release);
        table = grown;
    }
    const char* copy = CopyText(shard, text, std::strlen(text));
    if (copy) Place(table, crc, copy);
}

} // namespace

uint64_t Symbol::Intern(const char* text) {
    const uint64_t crc = CRC64StringNoCase(0, text);
    if (crc != 0) Remember(crc, text);
    return crc;
}

Symbol Symbol::FromTexts(const char* const* texts, size_t count) {
    // Measured here once; a few pieces on the stack, more in a block of their own.
    constexpr size_t kPiecesOnStack = 16;
    std::string_view onStack[kPiecesOnStack];
    std::unique_ptr<std::string_view[]> onHeap;
    std::string_view* pieces = onStack;
    if (count > kPiecesOnStack) {
        onHeap.reset(new (std::nothrow) std::string_view[count]);
        if (!onHeap) return Symbol();
        pieces = onHeap.get();
    }
    for (size_t i = 0; i < count; ++i) pieces[i] = texts[i] ? std::string_view(texts[i]) : std::string_view();
    return FromPieces(pieces, count);
}

Symbol Symbol::FromPieces(const std::string_view* pieces, size_t count) {
    // Names of a few pieces (a set named after its agent) are joined on the stack and hashed in one pass:
    // the sliced CRC then reads eight bytes per round instead of finishing each short piece byte by byte.
    // The CRC of the joined text is that of the pieces in turn; their lengths are known, none is measured.
    constexpr size_t kJoinedOnStack = 256;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length += pieces[i].size();
    char onStack[kJoinedOnStack];
    std::unique_ptr<char[]> onHeap;
    char* joined = onStack;
    if (length >= kJoinedOnStack) {
        onHeap.reset(new (std::nothrow) char[length + 1]);
        if (!onHeap) {
            uint64_t crc = 0;
            for (size_t i = 0; i < count; ++i) crc = CRC64NoCase(crc, pieces[i].data(), pieces[i].size());
            return Symbol(crc);
        }
        joined = onHeap.get();
    }
    char* end = joined;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].empty()) continue;
        std::memcpy(end, pieces[i].data(), pieces[i].size());
        end += pieces[i].size();
    }
    *end = 0;
    const uint64_t crc = CRC64NoCase(0, joined, length);
    if (crc != 0 && !Holds(ShardOf(crc).mpTable.load(std::memory_order_acquire), crc)) Remember(crc, joined);
    return Symbol(crc);
}

Symbol& Symbol::Concat(const char* text) {
    const char* prefix = FindName();
    mCrc64 = CRC64StringNoCase(mCrc64, text);
    if (prefix && text && mCrc64 != 0 && !FindName()) {
        const size_t head = std::strlen(prefix);
        const size_t tail = std::strlen(text);
        if (char* joined = static_cast<char*>(std::malloc(head + tail + 1))) {
            std::memcpy(joined, prefix, head);
            std::memcpy(joined + head, text, tail + 1);
            Remember(mCrc64, joined);
            std::free(joined);
        }
    }
    return *this;
}

const char* Symbol::FindName() const {
    if (mCrc64 == 0) return "";
    return Find(ShardOf(mCrc64).mpTable.load(std::memory_order_acquire), mCrc64);
}

bool Symbol::HasName() const {
    return mCrc64 == 0 || Holds(ShardOf(mCrc64).mpTable.load(std::memory_order_acquire), mCrc64);
}

const char* Symbol::ToNameText() const {
    const char* name = FindName();
    return name ? name : ToDecimalText();
}
