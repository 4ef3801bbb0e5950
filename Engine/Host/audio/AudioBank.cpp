#include "Host/audio/AudioBank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

bool AudioGuid::IsNull() const { return *this == AudioGuid(); }

std::string AudioGuidText(const AudioGuid& g) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.mData1, g.mData2,
                  g.mData3, g.mData4[0], g.mData4[1], g.mData4[2], g.mData4[3], g.mData4[4], g.mData4[5], g.mData4[6],
                  g.mData4[7]);
    return text;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool AudioGuidFromText(const std::string& text, AudioGuid* guid) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
    uint8_t bytes[16];
    size_t at = 1;
    for (int i = 0; i < 16; ++i) {
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text[at] != '-') return false;
            ++at;
        }
        int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
        at += 2;
    }
    if (at != 37) return false;
    guid->mData1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    guid->mData2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid->mData3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid->mData4, bytes + 8, 8);
    return true;
}

namespace {

// Every read checks the bytes left first; the first failure sticks and names itself. Fixed-size reads copy a
// constant number of bytes, which the compiler turns into plain loads: a bank of thousands of events is
// millions of them.
class BankReader {
public:
    BankReader(const uint8_t* bytes, size_t size) : mpBytes(bytes), mSize(size) {}

    bool Fail(const char* what) {
        if (mbOk) mpError = what;
        mbOk = false;
        return false;
    }
    bool Ok() const { return mbOk; }
    size_t Left() const { return mSize - mAt; }
    const char* Error() const { return mpError; }

    template <size_t N>
    bool Take(uint8_t (&out)[N], const char* what) {
        if (!mbOk) return false;
        if (N > Left()) return Fail(what);
        std::memcpy(out, mpBytes + mAt, N);
        mAt += N;
        return true;
    }
    uint32_t U32(const char* what) {
        uint8_t b[4] = {};
        if (!Take(b, what)) return 0;
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    int32_t I32(const char* what) { return static_cast<int32_t>(U32(what)); }
    uint8_t U8(const char* what) {
        uint8_t b[1] = {};
        Take(b, what);
        return b[0];
    }
    float F32(const char* what) {
        const uint32_t bits = U32(what);
        if (!IsFiniteBits(bits)) {
            Fail(what);
            return 0.0f;
        }
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // Infinities and NaNs have every exponent bit set.
    static bool IsFiniteBits(uint32_t bits) { return (bits & 0x7f800000u) != 0x7f800000u; }
    // A count whose items take at least minItemBytes each cannot pass the bytes left.
    [[gnu::always_inline]] uint32_t Count(size_t minItemBytes, const char* what) {
        uint32_t n = U32(what);
        if (mbOk && uint64_t(n) * minItemBytes > Left()) {
            Fail(what);
            return 0;
        }
        return mbOk ? n : 0;
    }
    AudioGuid Guid(const char* what) {
        uint8_t b[16] = {};
        AudioGuid guid;
        if (!Take(b, what)) return guid;
        guid.mData1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        guid.mData2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
        guid.mData3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
        std::memcpy(guid.mData4, b + 8, 8);
        return guid;
    }
    AudioBankText Text(const std::vector<AudioBankText>& strings, const char* what) {
        uint32_t index = U32(what);
        if (!mbOk) return AudioBankText();
        if (index >= strings.size()) {
            Fail(what);
            return AudioBankText();
        }
        return strings[index];
    }
    // The next n bytes (checked) for the caller to decode; null once failed. Items whose size a Count has
    // checked are taken whole this way and decoded without a check per field.
    const uint8_t* Span(size_t n, const char* what) {
        if (!mbOk) return nullptr;
        if (n > Left()) {
            Fail(what);
            return nullptr;
        }
        const uint8_t* at = mpBytes + mAt;
        mAt += n;
        return at;
    }
    static uint32_t U32At(const uint8_t* b) {
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    static AudioGuid GuidAt(const uint8_t* b) {
        AudioGuid guid;
        // The stored fields are little-endian in the record's own order.
        if constexpr (std::endian::native == std::endian::little && sizeof(AudioGuid) == 16) {
            std::memcpy(&guid, b, 16);
            return guid;
        }
        guid.mData1 = U32At(b);
        guid.mData2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
        guid.mData3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
        std::memcpy(guid.mData4, b + 8, 8);
        return guid;
    }
    [[gnu::always_inline]] float F32At(const uint8_t* b, const char* what) {
        const uint32_t bits = U32At(b);
        if (!IsFiniteBits(bits)) {
            Fail(what);
            return 0.0f;
        }
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    [[gnu::always_inline]] AudioBankText TextAt(const uint8_t* b, const std::vector<AudioBankText>& strings, const char* what) {
        const uint32_t index = U32At(b);
        if (index < strings.size()) return strings[index];
        Fail(what);
        return AudioBankText();
    }

    // For loops that keep their own cursor (checked against End) and hand it back with MoveTo.
    const uint8_t* Here() const { return mpBytes + mAt; }
    const uint8_t* Begin() const { return mpBytes; }
    const uint8_t* End() const { return mpBytes + mSize; }
    void MoveTo(const uint8_t* at) {
        if (mbOk) mAt = size_t(at - mpBytes);
    }
    static float FloatOf(uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }

    // Skips n bytes (checked), answering where they begin.
    size_t Skip(size_t n, const char* what) {
        const size_t at = mAt;
        if (!mbOk) return at;
        if (n > Left()) {
            Fail(what);
            return at;
        }
        mAt += n;
        return at;
    }

private:
    const uint8_t* mpBytes;
    size_t mSize;
    size_t mAt = 0;
    bool mbOk = true;
    const char* mpError = "";
};

class BankWriter {
public:
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U8(uint8_t v) { mBytes.push_back(v); }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Guid(const AudioGuid& g) {
        U32(g.mData1);
        mBytes.push_back(static_cast<uint8_t>(g.mData2));
        mBytes.push_back(static_cast<uint8_t>(g.mData2 >> 8));
        mBytes.push_back(static_cast<uint8_t>(g.mData3));
        mBytes.push_back(static_cast<uint8_t>(g.mData3 >> 8));
        mBytes.insert(mBytes.end(), g.mData4, g.mData4 + 8);
    }
    void String(const std::map<std::string, uint32_t>& strings, const std::string& s) { U32(strings.at(s)); }
    std::vector<uint8_t> mBytes;
};

constexpr uint32_t kMaxStringBytes = 4096;

// Puts the keys (a number's upper 32 bits above its index, in index order) in ascending order and writes their
// indices in that order; answers whether two keys share their upper 32 bits. Those are the first field of event
// GUIDs, hashes that spread evenly over the whole range: one pass drops each key in a bucket by its leading bits,
// with about as many buckets as keys, and insertion finishes the few that share one. A crowded bucket (GUIDs bunched together) is sorted whole first, so insertion
// never has far to move a key. The keys are left in an unspecified order.
bool OrderKeys(uint64_t* keys, size_t n, uint32_t* order) {
    if (n == 0) return false;
    uint64_t* sorted = keys;
    std::unique_ptr<uint64_t[]> scratch;
    if (n < 64) {
        std::sort(keys, keys + n);
    } else {
        // Event GUIDs are made from hashes of their paths: their first fields spread over the whole range.
        const int shift = std::max(32 - (int(std::bit_width(n)) + 1), 0);
        const size_t buckets = size_t(UINT32_MAX >> shift) + 1;
        auto bucketOf = [shift](uint64_t k) { return uint32_t(k >> 32) >> shift; };
        // ends[b + 1] counts bucket b; after the prefix sums ends[b] is where bucket b starts, and after the
        // scatter where it ends. The running sum stays in a register, not reloaded from the entry just stored.
        std::vector<uint32_t> ends(buckets + 1);
        for (size_t i = 0; i < n; ++i) ++ends[bucketOf(keys[i]) + 1];
        uint32_t crowd = 0, sum = 0;
        for (size_t b = 1; b <= buckets; ++b) {
            const uint32_t count = ends[b];
            crowd = std::max(crowd, count);
            sum += count;
            ends[b] = sum;
        }
        // Every slot is written by the scatter: not zeroed first.
        scratch = std::make_unique_for_overwrite<uint64_t[]>(n);
        sorted = scratch.get();
        for (size_t i = 0; i < n; ++i) {
            const uint64_t k = keys[i];
            sorted[ends[bucketOf(k)]++] = k;
        }
        constexpr uint32_t kSmallBucket = 16;
        if (crowd > kSmallBucket)
            for (size_t b = 0; b < buckets; ++b) {
                const uint32_t first = b == 0 ? 0 : ends[b - 1];
                if (ends[b] - first > kSmallBucket) std::sort(sorted + first, sorted + ends[b]);
            }
    }
    // Every key is in its bucket, and the buckets in order: insertion only moves keys within a bucket. A key
    // above the one before it, the usual case, is written out at once; the same pass notes shared prefixes.
    bool shared = false;
    uint64_t previous = sorted[0];
    order[0] = uint32_t(previous);
    for (size_t i = 1; i < n; ++i) {
        const uint64_t k = sorted[i];
        if (k > previous) [[likely]] {
            shared |= (k >> 32) == (previous >> 32);
            order[i] = uint32_t(k);
            previous = k;
            continue;
        }
        size_t j = i;
        for (; j > 0 && sorted[j - 1] > k; --j) {
            sorted[j] = sorted[j - 1];
            order[j] = uint32_t(sorted[j]);
        }
        sorted[j] = k;
        order[j] = uint32_t(k);
        // Its new neighbours: the one below it, and the one above (there is one, since it moved).
        shared |= (j > 0 && (sorted[j - 1] >> 32) == (k >> 32)) || (sorted[j + 1] >> 32) == (k >> 32);
        previous = sorted[i];
    }
    return shared;
}

} // namespace

namespace {

std::unique_ptr<uint8_t[]> CopyOf(const uint8_t* bytes, size_t size) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (size > 0) std::memcpy(copy.get(), bytes, size);
    return copy;
}

} // namespace

bool AudioBankTables::Read(const std::vector<uint8_t>& bytes, std::string* error) {
    return Read(CopyOf(bytes.data(), bytes.size()), bytes.size(), error);
}

bool AudioBankTables::Read(std::unique_ptr<uint8_t[]> bytes, size_t size, std::string* error) {
    BankReader in(bytes.get(), size);
    AudioBankTables bank;
    if (in.U32("header") != AudioBankData::kMagic && in.Ok()) in.Fail("not a sound bank");
    const uint32_t version = in.U32("header");
    if (in.Ok() && (version < AudioBankData::kOldestVersion || version > AudioBankData::kVersion))
        in.Fail("unknown bank version");
    // Version 2 names each event's bus and each snapshot's fade.
    const bool routed = version >= 2;
    auto text = [&bytes](const AudioBankText& t) {
        return std::string(reinterpret_cast<const char*>(bytes.get()) + t.mOffset, t.mLength);
    };

    // A bank has a string or more per event: they are walked with a cursor of their own, kept in a register.
    std::vector<AudioBankText> strings(in.Count(4, "string count"));
    {
        const uint8_t* at = in.Here();
        const uint8_t* const begin = in.Begin();
        const uint8_t* const end = in.End();
        // Far from the end, a string of the longest length still fits: only the length is checked.
        const uint8_t* const roomy = size_t(end - at) > 4 + kMaxStringBytes ? end - (4 + kMaxStringBytes) : at;
        for (AudioBankText& s : strings) {
            if (at >= roomy && (end - at < 4 || BankReader::U32At(at) > size_t(end - at) - 4)) {
                in.Fail("string length");
                break;
            }
            const uint32_t length = BankReader::U32At(at);
            if (length > kMaxStringBytes) {
                in.Fail("string length");
                break;
            }
            s.mOffset = static_cast<uint32_t>(at + 4 - begin);
            s.mLength = length;
            at += 4 + length;
        }
        in.MoveTo(at);
    }

    bank.mBuses.resize(in.Count(24, "bus count"));
    for (AudioBankBus& bus : bank.mBuses) {
        bus.mGuid = in.Guid("bus");
        bus.mPath = text(in.Text(strings, "bus path"));
        bus.mParent = in.I32("bus parent");
        if (in.Ok() && (bus.mParent < -1 || bus.mParent >= static_cast<int32_t>(bank.mBuses.size())))
            in.Fail("bus parent");
    }

    // Every item of an event's three lists has one size, so a checked count covers its bytes: each list is
    // decoded without a check of the bytes left per field. A bank holds thousands of events, so they are walked
    // with a cursor of their own, kept in a register, and every check leaves at its first failure, in the
    // order of the fields.
    constexpr size_t kUserProperty = 9, kParameter = 13, kEntry = 21, kCue = 5;
    const size_t kEventHead = routed ? 49 : 33;
    // The count is checked against the bytes left before anything is sized by it. Each event is written in
    // place into room reserved for all of them: one built in a local and copied in is read back with wide loads
    // straight after its narrow stores, which stalls on every record.
    const uint32_t eventCount = in.Count(kEventHead + 17, "event count");
    bank.mEvents.reserve(eventCount);
    // Each event's first GUID field above its index, for the sort of the events' order below.
    // Each is written as its event is read, and sorted only once all are: not zeroed first.
    auto keyed = std::make_unique_for_overwrite<uint64_t[]>(eventCount);
    // The entries' samples, one past each (-1, the programmer slot, is 0): all are in range when the greatest
    // is at most the sample count, which the bank gives after its events. One number kept in a register.
    uint32_t samplesPastEnd = 0;
    {
        const uint8_t* at = in.Here();
        const uint8_t* const begin = in.Begin();
        const uint8_t* const end = in.End();
        const size_t stringCount = strings.size();
        const AudioBankText* const text = strings.data();
        // Where an event's lists lie, and its cue.
        struct Lists {
            AudioBankRange mProperties, mParameters, mEntries;
            const uint8_t* mpCue = nullptr;
        };
        // Walks one event by its counts, each checked against the bytes left for its items, and every field in
        // its order: answers the first that fails (null: none) and where the event ends. The items are only
        // checked: they stay in the bank's bytes, decoded when asked for.
        auto walk = [begin, end, stringCount, kEventHead](const uint8_t* at, Lists* lists, uint32_t* samplesPastEnd,
                                              const uint8_t** next) -> const char* {
            auto count = [&at, end](size_t itemBytes, uint32_t* n) {
                if (end - at < 4) return false;
                *n = BankReader::U32At(at);
                at += 4;
                return uint64_t(*n) * itemBytes <= size_t(end - at);
            };
            if (size_t(end - at) < kEventHead) return "event";
            const uint8_t* const head = at;
            at += kEventHead;
            if (BankReader::U32At(head + 16) >= stringCount) return "event path";
            if (!BankReader::IsFiniteBits(BankReader::U32At(head + 25)) ||
                !BankReader::IsFiniteBits(BankReader::U32At(head + 29)))
                return "event distance";
            uint32_t n = 0;
            if (!count(kUserProperty, &n)) return "user property count";
            lists->mProperties = {static_cast<uint32_t>(at - begin), n};
            for (const uint8_t* p = at; p != at + n * kUserProperty; p += kUserProperty) {
                if (BankReader::U32At(p) >= stringCount) return "user property name";
                const uint8_t type = p[4];
                if (type > 3) return "user property type";
                const uint32_t value = BankReader::U32At(p + 5);
                const auto kind = static_cast<AudioUserPropertyType>(type);
                if ((kind == AudioUserPropertyType::eFloat && !BankReader::IsFiniteBits(value)) ||
                    (kind == AudioUserPropertyType::eString && value >= stringCount))
                    return "user property";
            }
            at += n * kUserProperty;
            if (!count(kParameter, &n)) return "parameter count";
            const uint32_t parameters = n;
            lists->mParameters = {static_cast<uint32_t>(at - begin), n};
            for (const uint8_t* p = at; p != at + n * kParameter; p += kParameter) {
                if (BankReader::U32At(p) >= stringCount) return "parameter name";
                if (!BankReader::IsFiniteBits(BankReader::U32At(p + 4)) ||
                    !BankReader::IsFiniteBits(BankReader::U32At(p + 8)))
                    return "parameter range";
            }
            at += n * kParameter;
            if (!count(kEntry, &n)) return "entry count";
            lists->mEntries = {static_cast<uint32_t>(at - begin), n};
            for (const uint8_t* p = at; p != at + n * kEntry; p += kEntry) {
                const uint32_t volume = BankReader::U32At(p + 4), pitch = BankReader::U32At(p + 8);
                const uint32_t weight = BankReader::U32At(p + 13);
                const int32_t scaling = static_cast<int32_t>(BankReader::U32At(p + 17));
                *samplesPastEnd = std::max(*samplesPastEnd, BankReader::U32At(p) + 1);
                if (!BankReader::IsFiniteBits(volume)) return "entry volume";
                if (!BankReader::IsFiniteBits(pitch)) return "entry pitch";
                if (!BankReader::IsFiniteBits(weight)) return "entry weight";
                if (scaling < -1 || scaling >= static_cast<int64_t>(parameters)) return "entry parameter";
                if (!(BankReader::FloatOf(weight) >= 0.0f)) return "entry weight";
            }
            at += n * kEntry;
            if (size_t(end - at) < kCue || !BankReader::IsFiniteBits(BankReader::U32At(at + 1))) return "event cue";
            lists->mpCue = at;
            *next = at + kCue;
            return nullptr;
        };

        // A bank's events mostly share a shape (their lists' counts), and so their size and where each list and
        // the cue start. An event of the last walked one's shape, its three counts found where that shape has
        // them, is checked at those places without walking its counts; one that fails, or of another shape, is
        // walked, which names the first failing field.
        uint32_t shape[3] = {};
        size_t parametersAt = 0, entriesAt = 0, cueAt = 0, shapeBytes = SIZE_MAX;
        auto passesShaped = [&]() __attribute__((always_inline)) {
            const uint8_t* const head = at;
            if (BankReader::U32At(head + 16) >= stringCount || !BankReader::IsFiniteBits(BankReader::U32At(head + 25)) ||
                !BankReader::IsFiniteBits(BankReader::U32At(head + 29)))
                return false;
            for (const uint8_t *p = head + kEventHead + 4, *last = p + shape[0] * kUserProperty; p != last;
                 p += kUserProperty) {
                const uint8_t type = p[4];
                const uint32_t value = BankReader::U32At(p + 5);
                const auto kind = static_cast<AudioUserPropertyType>(type);
                if (BankReader::U32At(p) >= stringCount || type > 3 ||
                    (kind == AudioUserPropertyType::eFloat && !BankReader::IsFiniteBits(value)) ||
                    (kind == AudioUserPropertyType::eString && value >= stringCount))
                    return false;
            }
            for (const uint8_t *p = head + parametersAt, *last = p + shape[1] * kParameter; p != last; p += kParameter)
                if (BankReader::U32At(p) >= stringCount || !BankReader::IsFiniteBits(BankReader::U32At(p + 4)) ||
                    !BankReader::IsFiniteBits(BankReader::U32At(p + 8)))
                    return false;
            for (const uint8_t *p = head + entriesAt, *last = p + shape[2] * kEntry; p != last; p += kEntry) {
                const uint32_t volume = BankReader::U32At(p + 4), pitch = BankReader::U32At(p + 8);
                const uint32_t weight = BankReader::U32At(p + 13);
                const int32_t scaling = static_cast<int32_t>(BankReader::U32At(p + 17));
                samplesPastEnd = std::max(samplesPastEnd, BankReader::U32At(p) + 1);
                if (!BankReader::IsFiniteBits(volume) || !BankReader::IsFiniteBits(pitch) ||
                    !BankReader::IsFiniteBits(weight) || scaling < -1 || scaling >= static_cast<int64_t>(shape[1]) ||
                    !(BankReader::FloatOf(weight) >= 0.0f))
                    return false;
            }
            return BankReader::IsFiniteBits(BankReader::U32At(head + cueAt + 1));
        };

        const char* failure = nullptr;
        for (uint32_t eventIndex = 0; eventIndex < eventCount; ++eventIndex) {
            const uint8_t* const head = at;
            // Plain locals, not the walk's record: what the walk is handed lives in memory, and the usual event
            // would then store and load back each of these.
            AudioBankRange properties, parameters, entries;
            const uint8_t* cue;
            if (size_t(end - at) >= shapeBytes && BankReader::U32At(at + kEventHead) == shape[0] &&
                BankReader::U32At(at + parametersAt - 4) == shape[1] &&
                BankReader::U32At(at + entriesAt - 4) == shape[2] && passesShaped()) [[likely]] {
                const uint32_t first = static_cast<uint32_t>(at - begin);
                properties = {first + uint32_t(kEventHead) + 4, shape[0]};
                parameters = {first + uint32_t(parametersAt), shape[1]};
                entries = {first + uint32_t(entriesAt), shape[2]};
                cue = at + cueAt;
                at += shapeBytes;
            } else {
                Lists lists;
                uint32_t samples = 0;
                const uint8_t* next = nullptr;
                failure = walk(at, &lists, &samples, &next);
                if (failure) break;
                at = next;
                samplesPastEnd = std::max(samplesPastEnd, samples);
                properties = lists.mProperties;
                parameters = lists.mParameters;
                entries = lists.mEntries;
                cue = lists.mpCue;
                shape[0] = properties.mCount;
                shape[1] = parameters.mCount;
                shape[2] = entries.mCount;
                parametersAt = kEventHead + 4 + shape[0] * kUserProperty + 4;
                entriesAt = parametersAt + shape[1] * kParameter + 4;
                cueAt = entriesAt + shape[2] * kEntry;
                shapeBytes = cueAt + kCue;
            }
            // The record is made in place from all its members, loaded first: no default store before them.
            const AudioGuid guid = BankReader::GuidAt(head);
            keyed[eventIndex] = (uint64_t(guid.mData1) << 32) | eventIndex;
            bank.mEvents.emplace_back(guid, text[BankReader::U32At(head + 16)], BankReader::U32At(head + 20),
                                      (head[24] & 1) != 0, (head[24] & 2) != 0,
                                      BankReader::FloatOf(BankReader::U32At(head + 25)),
                                      BankReader::FloatOf(BankReader::U32At(head + 29)),
                                      routed ? BankReader::GuidAt(head + 33) : AudioGuid(), properties, parameters,
                                      entries, cue[0] != 0, BankReader::FloatOf(BankReader::U32At(cue + 1)));
        }
        if (failure) in.Fail(failure);
        in.MoveTo(at);
    }

    bank.mSnapshots.resize(in.Count(routed ? 33 : 29, "snapshot count"));
    for (AudioBankSnapshot& snapshot : bank.mSnapshots) {
        if (!in.Ok()) break;
        snapshot.mGuid = in.Guid("snapshot");
        snapshot.mPath = text(in.Text(strings, "snapshot path"));
        snapshot.mBusVolumes.resize(in.Count(20, "bus volume count"));
        for (AudioBankBusVolume& v : snapshot.mBusVolumes) {
            v.mBus = in.Guid("bus volume");
            v.mVolumeDb = in.F32("bus volume");
        }
        snapshot.mbHasReverb = in.U8("snapshot reverb") != 0;
        if (snapshot.mbHasReverb) snapshot.mReverbPreset = text(in.Text(strings, "snapshot reverb"));
        if (routed) {
            snapshot.mFadeSeconds = in.F32("snapshot fade");
            if (in.Ok() && snapshot.mFadeSeconds < 0.0f) in.Fail("snapshot fade");
        }
    }

    bank.mSamples.resize(in.Count(12, "sample count"));
    for (AudioBankSample& sample : bank.mSamples) {
        sample.mKey = text(in.Text(strings, "sample key"));
        sample.mOffset = in.U32("sample range");
        sample.mSize = in.U32("sample range");
    }
    uint32_t dataSize = in.U32("data size");
    if (in.Ok() && dataSize != in.Left()) in.Fail("data size");
    bank.mDataOffset = in.Skip(dataSize, "data");
    bank.mDataSize = dataSize;
    for (const AudioBankSample& sample : bank.mSamples)
        if (in.Ok() && uint64_t(sample.mOffset) + sample.mSize > dataSize) in.Fail("sample range");
    // The entries' samples, whose table comes after them, by the extremes the events' walk kept.
    if (in.Ok() && samplesPastEnd > bank.mSamples.size())
        in.Fail("entry sample");

    // One GUID names one thing in each table.
    auto unique = [&in](const auto& items, const char* what) {
        std::vector<AudioGuid> guids;
        guids.reserve(items.size());
        for (const auto& item : items) guids.push_back(item.mGuid);
        std::sort(guids.begin(), guids.end());
        if (in.Ok() && std::adjacent_find(guids.begin(), guids.end()) != guids.end()) in.Fail(what);
    };
    unique(bank.mBuses, "bus GUID twice");
    unique(bank.mSnapshots, "snapshot GUID twice");
    // The events' order is kept: the event system's index merges the banks' sorted runs instead of sorting again.
    // Sorted by the first 32 bits with the index in one number, then runs that share them by the whole GUID:
    // such runs are rare, and sorting plain numbers is several times cheaper than sorting GUIDs.
    if (in.Ok()) {
        const std::vector<AudioFlatEvent>& events = bank.mEvents;
        bank.mEventOrder.resize(eventCount);
        uint32_t* const order = bank.mEventOrder.data();
        // The runs that share a prefix are walked only when there are any.
        const bool shared = OrderKeys(keyed.get(), eventCount, order);
        auto prefix = [&events, order](size_t i) { return events[order[i]].mGuid.mData1; };
        for (size_t run = 0; shared && run < eventCount;) {
            size_t end = run + 1;
            while (end < eventCount && prefix(end) == prefix(run)) ++end;
            if (end - run > 1)
                std::sort(order + run, order + end,
                          [&events](uint32_t a, uint32_t b) { return events[a].mGuid < events[b].mGuid; });
            for (size_t i = run + 1; i < end; ++i)
                if (events[order[i - 1]].mGuid == events[order[i]].mGuid) in.Fail("event GUID twice");
            run = end;
        }
    }

    if (!in.Ok()) {
        if (error) *error = in.Error();
        return false;
    }
    bank.mBytes = std::move(bytes);
    bank.mByteCount = size;
    bank.mStrings = std::move(strings);
    *this = std::move(bank);
    return true;
}

// The items' bytes as the read checked them: strings in range, floats numbers, types known.
AudioBankEntry AudioBankTables::Entry(const AudioFlatEvent& event, uint32_t index) const {
    const uint8_t* p = mBytes.get() + event.mEntries.mFirst + size_t(index) * 21;
    AudioBankEntry entry;
    entry.mSample = static_cast<int32_t>(BankReader::U32At(p));
    entry.mVolumeDb = BankReader::FloatOf(BankReader::U32At(p + 4));
    entry.mPitch = BankReader::FloatOf(BankReader::U32At(p + 8));
    entry.mbLoop = p[12] != 0;
    entry.mWeight = BankReader::FloatOf(BankReader::U32At(p + 13));
    entry.mScalingParameter = static_cast<int32_t>(BankReader::U32At(p + 17));
    return entry;
}

AudioFlatParameter AudioBankTables::Parameter(const AudioFlatEvent& event, uint32_t index) const {
    const uint8_t* p = mBytes.get() + event.mParameters.mFirst + size_t(index) * 13;
    AudioFlatParameter parameter;
    parameter.mName = TextAt(BankReader::U32At(p));
    parameter.mMin = BankReader::FloatOf(BankReader::U32At(p + 4));
    parameter.mMax = BankReader::FloatOf(BankReader::U32At(p + 8));
    parameter.mbGameControlled = p[12] != 0;
    return parameter;
}

AudioFlatUserProperty AudioBankTables::UserProperty(const AudioFlatEvent& event, uint32_t index) const {
    const uint8_t* p = mBytes.get() + event.mUserProperties.mFirst + size_t(index) * 9;
    AudioFlatUserProperty property;
    property.mName = TextAt(BankReader::U32At(p));
    property.mType = static_cast<AudioUserPropertyType>(p[4]);
    const uint32_t value = BankReader::U32At(p + 5);
    if (property.mType == AudioUserPropertyType::eFloat) property.mFloat = BankReader::FloatOf(value);
    else if (property.mType == AudioUserPropertyType::eString) property.mString = TextAt(value);
    else property.mInteger = static_cast<int32_t>(value);
    return property;
}

AudioBankEvent AudioBankTables::Expand(const AudioFlatEvent& flat) const {
    AudioBankEvent event;
    event.mGuid = flat.mGuid;
    event.mPath = Text(flat.mPath);
    event.mLengthMs = flat.mLengthMs;
    event.mbOneShot = flat.mbOneShot;
    event.mb3D = flat.mb3D;
    event.mMinDistance = flat.mMinDistance;
    event.mMaxDistance = flat.mMaxDistance;
    event.mBus = flat.mBus;
    for (uint32_t i = 0; i < flat.mUserProperties.mCount; ++i) {
        const AudioFlatUserProperty& p = UserProperty(flat, i);
        event.mUserProperties.push_back({std::string(Text(p.mName)), p.mType, p.mInteger, p.mFloat,
                                         p.mType == AudioUserPropertyType::eString ? std::string(Text(p.mString))
                                                                                    : std::string()});
    }
    for (uint32_t i = 0; i < flat.mParameters.mCount; ++i) {
        const AudioFlatParameter& p = Parameter(flat, i);
        event.mParameters.push_back({std::string(Text(p.mName)), p.mMin, p.mMax, p.mbGameControlled});
    }
    for (uint32_t i = 0; i < flat.mEntries.mCount; ++i) event.mEntries.push_back(Entry(flat, i));
    event.mbHasCue = flat.mbHasCue;
    event.mCueSeconds = flat.mCueSeconds;
    return event;
}

bool AudioBankData::Read(const uint8_t* bytes, size_t size, std::string* error) {
    AudioBankTables tables;
    if (!tables.Read(CopyOf(bytes, size), size, error)) return false;
    AudioBankData bank;
    bank.mBuses = std::move(tables.mBuses);
    bank.mEvents.reserve(tables.mEvents.size());
    for (const AudioFlatEvent& event : tables.mEvents) bank.mEvents.push_back(tables.Expand(event));
    bank.mSnapshots = std::move(tables.mSnapshots);
    bank.mSamples = std::move(tables.mSamples);
    bank.mData.assign(tables.Data(), tables.Data() + tables.mDataSize);
    *this = std::move(bank);
    return true;
}

std::vector<uint8_t> AudioBankData::Write(uint32_t version) const {
    const bool routed = version >= 2;
    std::vector<std::string> order;
    std::map<std::string, uint32_t> strings;
    auto add = [&strings, &order](const std::string& s) {
        if (strings.emplace(s, static_cast<uint32_t>(order.size())).second) order.push_back(s);
    };
    for (const AudioBankBus& bus : mBuses) add(bus.mPath);
    for (const AudioBankEvent& event : mEvents) {
        add(event.mPath);
        for (const AudioUserProperty& p : event.mUserProperties) {
            add(p.mName);
            if (p.mType == AudioUserPropertyType::eString) add(p.mString);
        }
        for (const AudioBankParameter& p : event.mParameters) add(p.mName);
    }
    for (const AudioBankSnapshot& s : mSnapshots) {
        add(s.mPath);
        if (s.mbHasReverb) add(s.mReverbPreset);
    }
    for (const AudioBankSample& s : mSamples) add(s.mKey);

    BankWriter out;
    out.U32(kMagic);
    out.U32(version);
    out.U32(static_cast<uint32_t>(order.size()));
    for (const std::string& s : order) {
        out.U32(static_cast<uint32_t>(s.size()));
        out.mBytes.insert(out.mBytes.end(), s.begin(), s.end());
    }
    out.U32(static_cast<uint32_t>(mBuses.size()));
    for (const AudioBankBus& bus : mBuses) {
        out.Guid(bus.mGuid);
        out.String(strings, bus.mPath);
        out.I32(bus.mParent);
    }
    out.U32(static_cast<uint32_t>(mEvents.size()));
    for (const AudioBankEvent& event : mEvents) {
        out.Guid(event.mGuid);
        out.String(strings, event.mPath);
        out.U32(event.mLengthMs);
        out.U8(static_cast<uint8_t>((event.mbOneShot ? 1 : 0) | (event.mb3D ? 2 : 0)));
        out.F32(event.mMinDistance);
        out.F32(event.mMaxDistance);
        if (routed) out.Guid(event.mBus);
        out.U32(static_cast<uint32_t>(event.mUserProperties.size()));
        for (const AudioUserProperty& p : event.mUserProperties) {
            out.String(strings, p.mName);
            out.U8(static_cast<uint8_t>(p.mType));
            if (p.mType == AudioUserPropertyType::eFloat) out.F32(p.mFloat);
            else if (p.mType == AudioUserPropertyType::eString) out.String(strings, p.mString);
            else out.I32(p.mInteger);
        }
        out.U32(static_cast<uint32_t>(event.mParameters.size()));
        for (const AudioBankParameter& p : event.mParameters) {
            out.String(strings, p.mName);
            out.F32(p.mMin);
            out.F32(p.mMax);
            out.U8(p.mbGameControlled ? 1 : 0);
        }
        out.U32(static_cast<uint32_t>(event.mEntries.size()));
        for (const AudioBankEntry& e : event.mEntries) {
            out.I32(e.mSample);
            out.F32(e.mVolumeDb);
            out.F32(e.mPitch);
            out.U8(e.mbLoop ? 1 : 0);
            out.F32(e.mWeight);
            out.I32(e.mScalingParameter);
        }
        out.U8(event.mbHasCue ? 1 : 0);
        out.F32(event.mCueSeconds);
    }
    out.U32(static_cast<uint32_t>(mSnapshots.size()));
    for (const AudioBankSnapshot& s : mSnapshots) {
        out.Guid(s.mGuid);
        out.String(strings, s.mPath);
        out.U32(static_cast<uint32_t>(s.mBusVolumes.size()));
        for (const AudioBankBusVolume& v : s.mBusVolumes) {
            out.Guid(v.mBus);
            out.F32(v.mVolumeDb);
        }
        out.U8(s.mbHasReverb ? 1 : 0);
        if (s.mbHasReverb) out.String(strings, s.mReverbPreset);
        if (routed) out.F32(s.mFadeSeconds);
    }
    out.U32(static_cast<uint32_t>(mSamples.size()));
    for (const AudioBankSample& s : mSamples) {
        out.String(strings, s.mKey);
        out.U32(s.mOffset);
        out.U32(s.mSize);
    }
    out.U32(static_cast<uint32_t>(mData.size()));
    out.mBytes.insert(out.mBytes.end(), mData.begin(), mData.end());
    return out.mBytes;
}
