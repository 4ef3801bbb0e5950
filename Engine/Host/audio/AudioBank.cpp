#include "Host/audio/AudioBank.h"

#include <algorithm>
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
    AudioBankText TextAt(const uint8_t* b, const std::vector<AudioBankText>& strings, const char* what) {
        const uint32_t index = U32At(b);
        if (index < strings.size()) return strings[index];
        Fail(what);
        return AudioBankText();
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

// Sorts numbers by their upper 32 bits, keeping the order of equal ones: a radix sort by bytes, which for the
// thousands of events of a bank costs a few passes instead of a comparison sort's many mispredicted branches.
void SortByHighWord(std::vector<uint64_t>& keys) {
    const size_t n = keys.size();
    if (n < 64) {
        std::stable_sort(keys.begin(), keys.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
        return;
    }
    uint32_t counts[4][256] = {};
    for (uint64_t k : keys) {
        ++counts[0][(k >> 32) & 0xff];
        ++counts[1][(k >> 40) & 0xff];
        ++counts[2][(k >> 48) & 0xff];
        ++counts[3][k >> 56];
    }
    std::vector<uint64_t> other(n);
    uint64_t* from = keys.data();
    uint64_t* to = other.data();
    for (int pass = 0; pass < 4; ++pass) {
        uint32_t* count = counts[pass];
        const int shift = 32 + 8 * pass;
        if (count[(from[0] >> shift) & 0xff] == n) continue; // every key has this byte
        uint32_t sum = 0;
        for (uint32_t& c : *reinterpret_cast<uint32_t(*)[256]>(count)) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint64_t k = from[i];
            to[count[(k >> shift) & 0xff]++] = k;
        }
        std::swap(from, to);
    }
    if (from != keys.data()) std::copy(from, from + n, keys.data());
}

} // namespace

bool AudioBankTables::Read(std::vector<uint8_t> bytes, std::string* error) {
    BankReader in(bytes.data(), bytes.size());
    AudioBankTables bank;
    if (in.U32("header") != AudioBankData::kMagic && in.Ok()) in.Fail("not a sound bank");
    const uint32_t version = in.U32("header");
    if (in.Ok() && (version < AudioBankData::kOldestVersion || version > AudioBankData::kVersion))
        in.Fail("unknown bank version");
    // Version 2 names each event's bus and each snapshot's fade.
    const bool routed = version >= 2;
    auto text = [&bytes](const AudioBankText& t) {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + t.mOffset, t.mLength);
    };

    std::vector<AudioBankText> strings(in.Count(4, "string count"));
    for (AudioBankText& s : strings) {
        uint32_t length = in.U32("string length");
        if (in.Ok() && (length > kMaxStringBytes || length > in.Left())) in.Fail("string length");
        if (!in.Ok()) break;
        s.mOffset = static_cast<uint32_t>(in.Skip(length, "string"));
        s.mLength = length;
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
    // taken whole and decoded without a check per field.
    constexpr size_t kUserProperty = 9, kParameter = 13, kEntry = 21, kCue = 5;
    const size_t kEventHead = routed ? 49 : 33;
    // The count is checked against the bytes left before anything is sized by it. Each event is built in a
    // local (default-initialised: value-initialising zero-fills the whole record first, a costly string
    // operation per event) and copied into room reserved for all of them.
    const uint32_t eventCount = in.Count(kEventHead + 17, "event count");
    bank.mEvents.reserve(eventCount);
    // Most events hold one of each; the arrays grow from there.
    bank.mUserProperties.reserve(eventCount);
    bank.mParameters.reserve(eventCount);
    bank.mEntries.reserve(eventCount);
    for (uint32_t eventIndex = 0; eventIndex < eventCount; ++eventIndex) {
        const uint8_t* head = in.Span(kEventHead, "event");
        if (!head) break;
        AudioFlatEvent event;
        event.mGuid = BankReader::GuidAt(head);
        event.mPath = in.TextAt(head + 16, strings, "event path");
        event.mLengthMs = BankReader::U32At(head + 20);
        const uint8_t flags = head[24];
        event.mbOneShot = (flags & 1) != 0;
        event.mb3D = (flags & 2) != 0;
        event.mMinDistance = in.F32At(head + 25, "event distance");
        event.mMaxDistance = in.F32At(head + 29, "event distance");
        if (routed) event.mBus = BankReader::GuidAt(head + 33);

        const uint32_t properties = in.Count(kUserProperty, "user property count");
        const uint8_t* p = in.Span(properties * kUserProperty, "user property count");
        event.mUserProperties = {static_cast<uint32_t>(bank.mUserProperties.size()), p ? properties : 0};
        for (uint32_t i = 0; i < event.mUserProperties.mCount; ++i, p += kUserProperty) {
            AudioFlatUserProperty& property = bank.mUserProperties.emplace_back();
            property.mName = in.TextAt(p, strings, "user property name");
            const uint8_t type = p[4];
            if (type > 3) in.Fail("user property type");
            property.mType = static_cast<AudioUserPropertyType>(type);
            if (property.mType == AudioUserPropertyType::eFloat)
                property.mFloat = in.F32At(p + 5, "user property");
            else if (property.mType == AudioUserPropertyType::eString)
                property.mString = in.TextAt(p + 5, strings, "user property");
            else
                property.mInteger = static_cast<int32_t>(BankReader::U32At(p + 5));
        }

        const uint32_t parameters = in.Count(kParameter, "parameter count");
        p = in.Span(parameters * kParameter, "parameter count");
        event.mParameters = {static_cast<uint32_t>(bank.mParameters.size()), p ? parameters : 0};
        for (uint32_t i = 0; i < event.mParameters.mCount; ++i, p += kParameter) {
            AudioFlatParameter& parameter = bank.mParameters.emplace_back();
            parameter.mName = in.TextAt(p, strings, "parameter name");
            parameter.mMin = in.F32At(p + 4, "parameter range");
            parameter.mMax = in.F32At(p + 8, "parameter range");
            parameter.mbGameControlled = p[12] != 0;
        }

        const uint32_t entries = in.Count(kEntry, "entry count");
        p = in.Span(entries * kEntry, "entry count");
        event.mEntries = {static_cast<uint32_t>(bank.mEntries.size()), p ? entries : 0};
        for (uint32_t i = 0; i < event.mEntries.mCount; ++i, p += kEntry) {
            AudioBankEntry& e = bank.mEntries.emplace_back();
            e.mSample = static_cast<int32_t>(BankReader::U32At(p));
            e.mVolumeDb = in.F32At(p + 4, "entry volume");
            e.mPitch = in.F32At(p + 8, "entry pitch");
            e.mbLoop = p[12] != 0;
            e.mWeight = in.F32At(p + 13, "entry weight");
            e.mScalingParameter = static_cast<int32_t>(BankReader::U32At(p + 17));
            if (e.mScalingParameter < -1 || e.mScalingParameter >= static_cast<int32_t>(event.mParameters.mCount))
                in.Fail("entry parameter");
            if (e.mWeight < 0.0f) in.Fail("entry weight");
        }

        const uint8_t* cue = in.Span(kCue, "event cue");
        if (!cue) break;
        event.mbHasCue = cue[0] != 0;
        event.mCueSeconds = in.F32At(cue + 1, "event cue");
        if (!in.Ok()) break;
        bank.mEvents.push_back(event);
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
    for (const AudioBankEntry& e : bank.mEntries)
        if (in.Ok() && (e.mSample < -1 || e.mSample >= static_cast<int32_t>(bank.mSamples.size())))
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
        std::vector<uint64_t> keyed(events.size());
        for (uint32_t i = 0; i < keyed.size(); ++i) keyed[i] = (uint64_t(events[i].mGuid.mData1) << 32) | i;
        // In index order already, so a stable sort by the prefix orders by prefix and index.
        SortByHighWord(keyed);
        bank.mEventOrder.resize(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i) bank.mEventOrder[i] = uint32_t(keyed[i]);
        for (size_t run = 0; run < keyed.size();) {
            size_t end = run + 1;
            while (end < keyed.size() && (keyed[end] >> 32) == (keyed[run] >> 32)) ++end;
            if (end - run > 1)
                std::sort(bank.mEventOrder.begin() + ptrdiff_t(run), bank.mEventOrder.begin() + ptrdiff_t(end),
                          [&events](uint32_t a, uint32_t b) { return events[a].mGuid < events[b].mGuid; });
            for (size_t i = run + 1; i < end; ++i)
                if (events[bank.mEventOrder[i - 1]].mGuid == events[bank.mEventOrder[i]].mGuid) in.Fail("event GUID twice");
            run = end;
        }
    }

    if (!in.Ok()) {
        if (error) *error = in.Error();
        return false;
    }
    bank.mBytes = std::move(bytes);
    *this = std::move(bank);
    return true;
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
    if (!tables.Read(std::vector<uint8_t>(bytes, bytes + size), error)) return false;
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
