/*
 * Sound banks are built in memory, from JSON text through the build tool or field by field, then
 * turned into bytes by Write and read back. Intact banks must return the written values. Damaged
 * ones, spoiled either before Write or by patching the bytes after it, must be refused with a
 * reason. Reads go into AudioBankData where the tests compare whole lists, and into
 * AudioBankTables where they look at the GUID order or at events left behind by a failed read.
 * Several tests compare the reason's exact text, so rewording a reader's message breaks them. The
 * tests share one JSON source and one builder but no mutable state, so they can run in any order.
 */
#include "Host/audio/AudioBank.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <set>

namespace {

// Both entries are programmer slots, so the source builds without an audio file on disk. The
// length is in seconds and reads back as 2500 ms. The stop trigger adds a second parameter after
// "Wind", so this event ends up with two. Tests below rely on these counts: two buses, one event
// with two entries, one snapshot.
const char* kBankSource = R"({
  "buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
  "events": [{"path": "event:/SFX/Chimes", "length": 2.5, "oneShot": false, "3d": true, "minDistance": 2,
              "maxDistance": 30, "userProperties": {"IgnorePlayerOrigin": true, "Label": "wind"},
              "parameters": [{"name": "Wind"}], "stopTrigger": true,
              "entries": [{"programmer": true, "volume": -3, "loop": true, "parameter": "Wind"}, {"programmer": true}],
              "cue": 1.25}],
  "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}, "reverb": "Cave"}]
})";

// Checks with EXPECT because gtest's fatal ASSERT macros need a function returning void. If the
// build fails, the test is marked failed but the caller still goes on with whatever the bank
// holds.
AudioBankData BuildSample() {
    AudioBankData bank;
    std::string error;
    EXPECT_TRUE(BuildSoundBankFromText(kBankSource, ".", bank, error)) << error;
    // One embedded sample for the entry, without a file.
    bank.mSamples.push_back({"a", 0, 4});
    // Exactly the four bytes the sample claims, so raising its size to 5 is enough to run past the
    // data. The entries still hold no sample here; tests that want one set mSample to 0
    // themselves.
    bank.mData = {1, 2, 3, 4};
    return bank;
}

} // namespace

TEST(SoundBankTest, GuidsComeFromPathsAndTheirTextIsLowerCaseAndReadsBack) {
    AudioGuid guid = SoundBankGuidFromPath("event:/SFX/Chimes");
    std::string text = AudioGuidText(guid);
    // 32 hex digits, four hyphens and two braces make 38 characters.
    ASSERT_EQ(text.size(), 38u);
    for (char c : text) EXPECT_FALSE(c >= 'A' && c <= 'Z') << text;
    // Index 15 is the first digit of the third group: the brace takes 0, eight digits 1 to 8, a
    // hyphen 9, four digits 10 to 13 and a hyphen 14.
    EXPECT_EQ(text[15], '5') << "version 5 (name-based, SHA-1)";
    EXPECT_TRUE(guid == SoundBankGuidFromPath("event:/SFX/Chimes"));
    // The path's case counts: a single changed letter gives another GUID, so sources and callers
    // must spell paths alike.
    EXPECT_FALSE(guid == SoundBankGuidFromPath("event:/SFX/chimes"));
    AudioGuid back;
    ASSERT_TRUE(AudioGuidFromText(text, &back));
    EXPECT_TRUE(back == guid);
    // One character short, which drops the closing brace. The next text has the full length but
    // digits that are not hexadecimal, so length alone does not make a text valid.
    EXPECT_FALSE(AudioGuidFromText(text.substr(0, 37), &back));
    EXPECT_FALSE(AudioGuidFromText("{zzzzzzzz-0000-0000-0000-000000000000}", &back));
}

TEST(SoundBankTest, ABankReadsBackEverythingTheToolWrote) {
    AudioBankData written = BuildSample();
    // Must come before Write. Entry 0 now names the embedded sample while entry 1 stays a
    // programmer slot, so one read covers both an index and the -1 mark.
    written.mEvents[0].mEntries[0].mSample = 0;
    std::vector<uint8_t> bytes = written.Write();
    AudioBankData read;
    std::string error;
    ASSERT_TRUE(read.Read(bytes.data(), bytes.size(), &error)) << error;
    ASSERT_EQ(read.mBuses.size(), 2u);
    // The parent is stored as an index into the bank's buses: "bus:/" comes first in the source,
    // so it is 0.
    EXPECT_EQ(read.mBuses[1].mParent, 0);
    ASSERT_EQ(read.mEvents.size(), 1u);
    const AudioBankEvent& e = read.mEvents[0];
    EXPECT_EQ(e.mPath, "event:/SFX/Chimes");
    EXPECT_EQ(e.mLengthMs, 2500u);
    EXPECT_FALSE(e.mbOneShot);
    EXPECT_TRUE(e.mb3D);
    EXPECT_FLOAT_EQ(e.mMaxDistance, 30.0f);
    ASSERT_EQ(e.mUserProperties.size(), 2u);
    ASSERT_EQ(e.mParameters.size(), 2u);
    // The stop trigger follows the parameters listed in the source, which keeps "Wind" at index 0,
    // the index entry 0 is expected to scale by.
    EXPECT_EQ(e.mParameters[1].mName, "Stop Trigger");
    ASSERT_EQ(e.mEntries.size(), 2u);
    EXPECT_EQ(e.mEntries[0].mScalingParameter, 0);
    EXPECT_EQ(e.mEntries[1].mSample, -1);
    EXPECT_TRUE(e.mbHasCue);
    ASSERT_EQ(read.mSnapshots.size(), 1u);
    EXPECT_EQ(read.mSnapshots[0].mReverbPreset, "Cave");
    // A snapshot names its bus by GUID, unlike a bus's parent, which is an index.
    EXPECT_TRUE(read.mSnapshots[0].mBusVolumes[0].mBus == read.mBuses[1].mGuid);
    EXPECT_EQ(read.mData, written.mData);
}

// The items of the events' lists, of every kind and value, read back as written, whichever event of a large
// bank holds them.
TEST(SoundBankTest, EveryItemOfEveryEventReadsBackAsWritten) {
    // Two samples, so that entries can name the first, the second or none, and eight data bytes
    // that the two ranges fill exactly.
    AudioBankData bank;
    bank.mSamples.push_back({"a.ogg", 0, 4});
    bank.mSamples.push_back({"b.ogg", 4, 4});
    bank.mData.assign(8, 3);
    const AudioUserPropertyType kinds[] = {AudioUserPropertyType::eInteger, AudioUserPropertyType::eBoolean,
                                           AudioUserPropertyType::eFloat, AudioUserPropertyType::eString};
    for (int i = 0; i < 300; ++i) {
        AudioBankEvent e;
        // Multiplying by an odd constant is one-to-one in 32 bits, so the 300 first fields differ
        // and no event is refused as a duplicate.
        e.mGuid.mData1 = static_cast<uint32_t>(i) * 0x9E3779B1u;
        e.mPath = "event:/E" + std::to_string(i);
        // The three list lengths follow different remainders of i, so neighbouring events differ
        // in shape. Event 0 has 0 properties, 1 parameter and 2 entries; event 5 has 1, 0 and 3.
        for (int n = 0; n < i % 4; ++n) {
            const AudioUserPropertyType kind = kinds[(i + n) % 4];
            // Starts with zero in both number fields and an empty string, then fills just the
            // field its kind uses. The comparison below covers all three, so a reader must leave
            // the unused ones at these values. Event 2 gets a float of -1.0 and then the string
            // "text 2".
            AudioUserProperty p{"P" + std::to_string(n), kind, 0, 0.0f, ""};
            if (kind == AudioUserPropertyType::eFloat) p.mFloat = -0.5f * float(i);
            else if (kind == AudioUserPropertyType::eString) p.mString = "text " + std::to_string(i);
            else p.mInteger = kind == AudioUserPropertyType::eBoolean ? 1 : -i;
            e.mUserProperties.push_back(p);
        }
        for (int n = 0; n < (i + 1) % 3; ++n)
            e.mParameters.push_back({"Q" + std::to_string(n), -float(n), float(i + 1), (i + n) % 2 == 0});
        // Has to run after the parameter loop, because the scaling parameter is taken modulo the
        // finished list's size, or is -1 when that list is empty. The sample index n % 3 - 1 runs
        // through -1, 0 and 1. Pitches such as 1.125 are exact in binary, so they can be compared
        // without a tolerance.
        for (int n = 0; n < (i + 2) % 4; ++n)
            e.mEntries.push_back({n % 3 - 1, -float(i % 7), 1.0f + float(n) / 8.0f, (i + n) % 2 == 1,
                                  float(n + 1), e.mParameters.empty() ? -1 : int32_t(n) % int32_t(e.mParameters.size())});
        bank.mEvents.push_back(std::move(e));
    }
    const std::vector<uint8_t> bytes = bank.Write();
    AudioBankData read;
    std::string error;
    ASSERT_TRUE(read.Read(bytes.data(), bytes.size(), &error)) << error;
    ASSERT_EQ(read.mEvents.size(), bank.mEvents.size());
    // Events are matched by position, so reading must keep them in the order they were written,
    // whatever their GUIDs are.
    for (size_t i = 0; i < bank.mEvents.size(); ++i) {
        const AudioBankEvent& a = bank.mEvents[i];
        const AudioBankEvent& b = read.mEvents[i];
        // Fatal on a mismatch, because the loop below indexes both lists with the written list's
        // size. The parameter and entry lists are guarded the same way.
        ASSERT_EQ(b.mUserProperties.size(), a.mUserProperties.size()) << i;
        for (size_t n = 0; n < a.mUserProperties.size(); ++n) {
            const AudioUserProperty &x = a.mUserProperties[n], &y = b.mUserProperties[n];
            EXPECT_EQ(y.mName, x.mName) << i;
            EXPECT_EQ(y.mType, x.mType) << i;
            EXPECT_EQ(y.mInteger, x.mInteger) << i;
            // Exact equality rather than EXPECT_FLOAT_EQ: a stored float has to come back with the
            // same value, not a near one.
            EXPECT_EQ(y.mFloat, x.mFloat) << i;
            EXPECT_EQ(y.mString, x.mString) << i;
        }
        ASSERT_EQ(b.mParameters.size(), a.mParameters.size()) << i;
        for (size_t n = 0; n < a.mParameters.size(); ++n) {
            const AudioBankParameter &x = a.mParameters[n], &y = b.mParameters[n];
            EXPECT_EQ(y.mName, x.mName) << i;
            EXPECT_EQ(y.mMin, x.mMin) << i;
            EXPECT_EQ(y.mMax, x.mMax) << i;
            EXPECT_EQ(y.mbGameControlled, x.mbGameControlled) << i;
        }
        ASSERT_EQ(b.mEntries.size(), a.mEntries.size()) << i;
        for (size_t n = 0; n < a.mEntries.size(); ++n) {
            const AudioBankEntry &x = a.mEntries[n], &y = b.mEntries[n];
            EXPECT_EQ(y.mSample, x.mSample) << i;
            EXPECT_EQ(y.mVolumeDb, x.mVolumeDb) << i;
            EXPECT_EQ(y.mPitch, x.mPitch) << i;
            EXPECT_EQ(y.mbLoop, x.mbLoop) << i;
            EXPECT_EQ(y.mWeight, x.mWeight) << i;
            EXPECT_EQ(y.mScalingParameter, x.mScalingParameter) << i;
        }
    }
}

// An event of the same shape as the one before it is checked at the places that shape gives: damage to any of
// its fields, or a count that changes its shape, is named as in the first event.
TEST(SoundBankTest, DamageToALaterEventOfTheSameShapeIsNamedByItsField) {
    // Thirty events of the same shape come before the damaged one and nine after it, so the damage
    // lies well inside the run rather than at its start or end.
    constexpr int kEvents = 40, kDamaged = 30;
    // Each event has two properties, one parameter and two entries, with the float property before
    // the string one. The byte offsets below depend on these counts and this order, so a change
    // here must be carried over there.
    auto makeBank = [] {
        AudioBankData bank;
        bank.mSamples.push_back({"a.ogg", 0, 4});
        bank.mData.assign(4, 9);
        for (int i = 0; i < kEvents; ++i) {
            AudioBankEvent e;
            e.mGuid.mData1 = static_cast<uint32_t>(i) * 0x9E3779B1u;
            e.mPath = "event:/E" + std::to_string(i);
            e.mUserProperties.push_back({"Gain", AudioUserPropertyType::eFloat, 0, 0.5f, ""});
            e.mUserProperties.push_back({"Label", AudioUserPropertyType::eString, 0, 0.0f, "wind"});
            e.mParameters.push_back({"Wind", 0.0f, 1.0f, true});
            e.mEntries.push_back({0, -3.0f, 1.0f, false, 1.0f, 0});
            e.mEntries.push_back({-1, 0.0f, 1.0f, true, 2.0f, -1});
            e.mbHasCue = true;
            e.mCueSeconds = 0.5f;
            bank.mEvents.push_back(std::move(e));
        }
        return bank;
    };
    // Byte offsets within one event of this shape (version 2: a 49-byte head).
    constexpr size_t kProperties = 49 + 4, kParameters = kProperties + 2 * 9 + 4, kEntries = kParameters + 13 + 4;
    // Each + 4 above steps over a list's count. Properties begin at 53, parameters at 53 + 18 + 4
    // = 75 and entries at 75 + 13 + 4 = 92; two entries of 21 bytes and 5 closing bytes make 139
    // per event. If the format gains or loses a field these sums must follow, or the patches land
    // on other fields.
    constexpr size_t kEventBytes = kEntries + 2 * 21 + 5;
    // Written once and copied for each byte patch. The damaged event is located from the back,
    // since the strings at the front vary in length: a 28-byte tail and ten events of 139 bytes
    // put its start 1418 bytes before the end.
    const std::vector<uint8_t> good = makeBank().Write();
    // The events are the last thing before the (empty) snapshots, the sample and the data block.
    const size_t damagedAt = good.size() - (4 + 4 + 12 + 4 + 4) - size_t(kEvents - kDamaged) * kEventBytes;
    // Copies with memcpy because the offsets need not be aligned to four bytes. It does no bounds
    // check, so the caller must leave four bytes after the offset.
    auto patchU32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A case sets one of the two functions and leaves the other null. The first changes a field
    // before writing, for values the bank's structures can hold; the second overwrites bytes
    // afterwards, for string references, type codes and counts, and is given the offset where the
    // damaged event starts.
    struct Case {
        const char* name;
        std::function<void(AudioBankData&)> damage; // or
        std::function<void(std::vector<uint8_t>&, size_t event)> patch;
        const char* error;
    };
    // Indices are mostly tried right at their limits: with one sample and one parameter, index 1
    // is the first invalid one, and -2 lies just below the -1 that means none. The string
    // property's value sits at kProperties + 9 + 5, past the first property's 9 bytes and the
    // second's 4-byte name and 1-byte type.
    const Case cases[] = {
        {"path out of range", nullptr, [&](auto& b, size_t at) { patchU32(b, at + 16, 0xfffff); }, "event path"},
        {"NaN distance", [&](AudioBankData& d) { d.mEvents[kDamaged].mMinDistance = nan; }, nullptr, "event distance"},
        {"property name out of range", nullptr, [&](auto& b, size_t at) { patchU32(b, at + kProperties + 9, 99999); },
         "user property name"},
        {"property of no type", nullptr, [&](auto& b, size_t at) { b[at + kProperties + 4] = 7; }, "user property type"},
        {"NaN float property", [&](AudioBankData& d) { d.mEvents[kDamaged].mUserProperties[0].mFloat = nan; }, nullptr,
         "user property"},
        {"string property out of range", nullptr,
         [&](auto& b, size_t at) { patchU32(b, at + kProperties + 9 + 5, 99999); }, "user property"},
        {"parameter name out of range", nullptr, [&](auto& b, size_t at) { patchU32(b, at + kParameters, 99999); },
         "parameter name"},
        {"infinite parameter", [&](AudioBankData& d) { d.mEvents[kDamaged].mParameters[0].mMax = inf; }, nullptr,
         "parameter range"},
        {"infinite volume", [&](AudioBankData& d) { d.mEvents[kDamaged].mEntries[1].mVolumeDb = inf; }, nullptr,
         "entry volume"},
        {"NaN pitch", [&](AudioBankData& d) { d.mEvents[kDamaged].mEntries[0].mPitch = nan; }, nullptr, "entry pitch"},
        {"negative weight", [&](AudioBankData& d) { d.mEvents[kDamaged].mEntries[1].mWeight = -1.0f; }, nullptr,
         "entry weight"},
        {"no such parameter", [&](AudioBankData& d) { d.mEvents[kDamaged].mEntries[0].mScalingParameter = 1; }, nullptr,
         "entry parameter"},
        {"below the no-parameter mark", [&](AudioBankData& d) { d.mEvents[kDamaged].mEntries[0].mScalingParameter = -2; },
         nullptr, "entry parameter"},
        {"no such sample", [&](AudioBankData& d) { d.mEvents[kDamaged].mEntries[0].mSample = 1; }, nullptr,
         "entry sample"},
        {"infinite cue", [&](AudioBankData& d) { d.mEvents[kDamaged].mCueSeconds = -inf; }, nullptr, "event cue"},
        {"a property count past the end", nullptr, [&](auto& b, size_t at) { patchU32(b, at + 49, 0x10000000); },
         "user property count"},
        {"an entry count past the end", nullptr, [&](auto& b, size_t at) { patchU32(b, at + kEntries - 4, 0x10000000); },
         "entry count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        // The first function wins if both are set. Calling an empty std::function throws, so a
        // case with neither would end the test at the patch call.
        if (c.damage) {
            AudioBankData bank = makeBank();
            c.damage(bank);
            bytes = bank.Write();
        } else {
            bytes = good;
            c.patch(bytes, damagedAt);
        }
        // New tables for each case, so an event found after the failed read can only come from
        // that read.
        AudioBankTables tables;
        std::string error;
        EXPECT_FALSE(tables.Read(bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(tables.mEvents.empty()) << c.name;
    }
    // Undamaged, every event reads; one whose lists change shape reads too.
    AudioBankData other = makeBank();
    // Event 30 loses an entry, event 31 gains a parameter and event 32 has the common shape again,
    // so the shape changes three times in a row. The entry left in event 30 still names a
    // parameter that exists.
    other.mEvents[kDamaged].mEntries.pop_back();
    other.mEvents[kDamaged + 1].mParameters.push_back({"Rain", 0.0f, 2.0f, false});
    for (const std::vector<uint8_t>& bytes : {good, other.Write()}) {
        AudioBankData read;
        std::string error;
        ASSERT_TRUE(read.Read(bytes.data(), bytes.size(), &error)) << error;
        ASSERT_EQ(read.mEvents.size(), size_t(kEvents));
    }
    AudioBankData read;
    std::string error;
    const std::vector<uint8_t> bytes = other.Write();
    ASSERT_TRUE(read.Read(bytes.data(), bytes.size(), &error));
    EXPECT_EQ(read.mEvents[kDamaged].mEntries.size(), 1u);
    EXPECT_EQ(read.mEvents[kDamaged + 1].mParameters.size(), 2u);
    EXPECT_EQ(read.mEvents[kDamaged + 1].mParameters[1].mName, "Rain");
    // The first event after the two odd ones. Its second entry's weight sits near the event's end,
    // so a length carried over from event 30 or 31 would show up here.
    EXPECT_EQ(read.mEvents[kDamaged + 2].mEntries.size(), 2u);
    EXPECT_EQ(read.mEvents[kDamaged + 2].mEntries[1].mWeight, 2.0f);
}

// Every damage fails the read with a reason and leaves the bank it was read into as it was.
TEST(SoundBankTest, DamagedBanksFailAndLeaveTheTargetUntouched) {
    // Serves twice: as the source of the damaged bytes and as the filled target that a failed read
    // must not change.
    AudioBankData good = BuildSample();
    good.mEvents[0].mEntries[0].mSample = 0;
    const std::vector<uint8_t> bytes = good.Write();
    auto patchU32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Where the event count sits: past the strings (each a length and its bytes) and the 24-byte buses.
    const size_t eventCountAt = [&] {
        // Reads four bytes at any offset, aligned or not, in the machine's own byte order, as the
        // patch function writes them.
        auto u32 = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        // Skips the four-byte magic and the four-byte version, so the string count is at 8 and the
        // first string's length at 12. The cases below patch those same places.
        size_t at = 8;
        const uint32_t strings = u32(at);
        at += 4;
        // The length is read at the old position before that position moves on: a 10-byte string
        // at 12 takes it to 26.
        for (uint32_t i = 0; i < strings; ++i) at += 4 + u32(at);
        // The position is now at the bus count. Two buses put the event count 4 + 48 = 52 bytes
        // further on.
        return at + 4 + 24 * size_t(u32(at));
    }();
    // Each case returns complete bytes. Where the reason is left null, any non-empty one will do,
    // since a cut or shifted bank may fail at whichever field the reader reaches first.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* error = nullptr; // the reason, where the case pins it
    };
    // The bank holds one event, so a count of 2 makes the reader take the bytes after it for
    // another event, and no particular reason is demanded. A huge count, or a count of one with
    // nothing behind it, must be refused as the count itself. The lambdas copy the good bytes or
    // bank before changing them, so the cases do not affect one another.
    const Case cases[] = {
        {"empty", [] { return std::vector<uint8_t>(); }},
        {"bad magic", [&] { auto b = bytes; b[0] ^= 0xff; return b; }},
        {"bad version", [&] { auto b = bytes; patchU32(b, 4, 99); return b; }},
        {"huge string count", [&] { auto b = bytes; patchU32(b, 8, 0x40000000); return b; }},
        {"huge event count", [&] { auto b = bytes; patchU32(b, eventCountAt, 0xffffffff); return b; }, "event count"},
        {"event count one past the events", [&] { auto b = bytes; patchU32(b, eventCountAt, 2); return b; }},
        {"no events but a count of one", [&] { auto b = bytes; b.resize(eventCountAt + 4); return b; }, "event count"},
        {"string past the end", [&] { auto b = bytes; patchU32(b, 12, 0x7fffffff); return b; }},
        {"cut in the middle", [&] { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2); }},
        {"one byte short", [&] { return std::vector<uint8_t>(bytes.begin(), bytes.end() - 1); }},
        {"trailing byte", [&] { auto b = bytes; b.push_back(0); return b; }},
        {"sample past its data",
         [&] {
             AudioBankData d = good;
             // One byte more than the data block holds.
             d.mSamples[0].mSize = 5;
             return d.Write();
         }},
        {"entry naming no sample",
         [&] {
             AudioBankData d = good;
             d.mEvents[0].mEntries[0].mSample = 3;
             return d.Write();
         }},
        {"entry naming the sample one past the last",
         [&] {
             AudioBankData d = good;
             // With one sample this is index 1, the lowest that is too high; the case before it
             // goes well past the end.
             d.mEvents[0].mEntries[0].mSample = int32_t(d.mSamples.size());
             return d.Write();
         }},
        {"entry naming a sample below the programmer slot",
         [&] {
             AudioBankData d = good;
             // -1 is the programmer slot and therefore valid, which makes -2 the first value below
             // the allowed range.
             d.mEvents[0].mEntries[0].mSample = -2;
             return d.Write();
         },
         "entry sample"},
        {"entry naming no parameter",
         [&] {
             AudioBankData d = good;
             d.mEvents[0].mEntries[0].mScalingParameter = 9;
             return d.Write();
         }},
        {"bus parent out of range",
         [&] {
             AudioBankData d = good;
             // Two buses have indices 0 and 1, so 2 is one past the last.
             d.mBuses[1].mParent = 2;
             return d.Write();
         }},
        {"event GUID twice",
         [&] {
             AudioBankData d = good;
             d.mEvents.push_back(d.mEvents[0]);
             // The copy gets a path of its own, leaving the GUID as the clash between the two
             // events.
             d.mEvents[1].mPath = "event:/SFX/Other";
             return d.Write();
         }},
        {"snapshot fading backwards",
         [&] {
             AudioBankData d = good;
             d.mSnapshots[0].mFadeSeconds = -1.0f;
             return d.Write();
         }},
        {"bus GUID twice",
         [&] {
             AudioBankData d = good;
             // Appended at the end, so the parent indices of the existing buses still point where
             // they did.
             d.mBuses.push_back(d.mBuses[0]);
             return d.Write();
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = c.make();
        // Starts as a filled bank rather than an empty one, so a read that cleared or partly
        // replaced it before failing would be noticed in the event count or the data.
        AudioBankData target = good;
        std::string error;
        EXPECT_FALSE(target.Read(damaged.data(), damaged.size(), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Tested first because comparing a std::string with a null pointer is undefined.
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_EQ(target.mEvents.size(), 1u) << c.name;
        EXPECT_EQ(target.mData, good.mData) << c.name;
    }
}

// Large banks sort their events differently from small ones: the order must still be the GUIDs' order, with
// GUIDs sharing their first 32 bits told apart by the rest, and a duplicate anywhere refused.
TEST(SoundBankTest, ALargeBanksEventOrderIsItsGuidOrderAndADuplicateAnywhereIsRefused) {
    // Builds events whose GUIDs are distinct but not in order, using nothing random, so a failing
    // count fails the same way each time.
    auto makeBank = [](int count) {
        AudioBankData bank;
        for (int i = 0; i < count; ++i) {
            AudioBankEvent e;
            // Scrambled, with every byte of the first field in play and groups of five sharing it.
            const uint32_t group = static_cast<uint32_t>((i * 7919) % (count / 5 + 1));
            e.mGuid.mData1 = group * 0x9E3779B1u;
            // Falls as i grows, so events sharing a first field stand in the bank in the reverse
            // of their GUID order. At 2000 events the largest value is 62000, which still fits 16
            // bits and keeps the GUIDs distinct; much larger counts would wrap.
            e.mGuid.mData2 = static_cast<uint16_t>((count - i) * 31);
            e.mGuid.mData3 = static_cast<uint16_t>(i % 3);
            e.mGuid.mData4[7] = static_cast<uint8_t>(i);
            e.mGuid.mData4[0] = static_cast<uint8_t>(i >> 8);
            e.mPath = "event:/E" + std::to_string(i);
            bank.mEvents.push_back(std::move(e));
        }
        return bank;
    };
    // Small and large banks, with 63, 64 and 65 stepping across a power of two one event at a
    // time.
    for (int count : {10, 63, 64, 65, 300, 2000}) {
        const AudioBankData bank = makeBank(count);
        AudioBankTables tables;
        std::string error;
        ASSERT_TRUE(tables.Read(bank.Write(), &error)) << count << ": " << error;
        ASSERT_EQ(tables.mEventOrder.size(), size_t(count));
        // The order holds indices into the events. Having as many different indices as events
        // means none is listed twice in place of another.
        std::set<uint32_t> seen(tables.mEventOrder.begin(), tables.mEventOrder.end());
        EXPECT_EQ(seen.size(), size_t(count)) << count;
        // Strictly less, so equal neighbours fail as well as swapped ones.
        for (size_t i = 1; i < tables.mEventOrder.size(); ++i)
            ASSERT_TRUE(tables.mEvents[tables.mEventOrder[i - 1]].mGuid < tables.mEvents[tables.mEventOrder[i]].mGuid)
                << count << " at " << i;

        // The same GUID at both ends, and next to one sharing only its first field.
        for (int other : {count - 1, 1}) {
            // Works on a copy, so the second round starts again from distinct GUIDs. Event 0's
            // GUID goes to the last event and then to event 1, while the paths stay different.
            AudioBankData twice = bank;
            twice.mEvents[size_t(other)].mGuid = twice.mEvents[0].mGuid;
            AudioBankTables target;
            EXPECT_FALSE(target.Read(twice.Write(), &error)) << count << " " << other;
            EXPECT_EQ(error, "event GUID twice") << count << " " << other;
            EXPECT_TRUE(target.mEvents.empty());
        }
    }
}

// GUIDs whose first fields bunch in one corner of their range (one far away stretches it) crowd one bucket of
// the events' sort: the order is still the GUIDs' order.
TEST(SoundBankTest, EventsWhoseGuidsBunchTogetherStillReadInGuidOrder) {
    for (int count : {100, 3000}) {
        AudioBankData bank;
        for (int i = 0; i < count; ++i) {
            AudioBankEvent e;
            // One event in the middle takes the largest 32-bit value and the others stay below 97.
            // Split evenly over that range, buckets would put all the small values together: with
            // 3000 events, about 31 share each first field.
            e.mGuid.mData1 = i == count / 2 ? 0xffffffffu : static_cast<uint32_t>((i * 7919) % 97);
            // Distinct for each event and falling with i, so it settles the order among equal
            // first fields and opposes the order in the bank.
            e.mGuid.mData2 = static_cast<uint16_t>(count - i);
            e.mPath = "event:/E" + std::to_string(i);
            bank.mEvents.push_back(std::move(e));
        }
        AudioBankTables tables;
        std::string error;
        ASSERT_TRUE(tables.Read(bank.Write(), &error)) << count << ": " << error;
        ASSERT_EQ(tables.mEventOrder.size(), size_t(count));
        for (size_t i = 1; i < tables.mEventOrder.size(); ++i)
            ASSERT_TRUE(tables.mEvents[tables.mEventOrder[i - 1]].mGuid < tables.mEvents[tables.mEventOrder[i]].mGuid)
                << count << " at " << i;
    }
}

// The flat arrays are sized by the first event's lists: banks whose first event holds many, none, or other
// counts than the rest read back every list of every event.
TEST(SoundBankTest, EventsOfEveryShapeReadBackWhateverTheFirstHolds) {
    // The length given to all three lists of an event: the first number is for event 0, the second
    // for the later ones.
    struct Shape {
        int firstLists, otherLists;
    };
    // A first event without items says nothing about the rest, one with 5 is followed by empty
    // ones, and one with 40 greatly overstates them. The middle two are off by one item either
    // way.
    for (const Shape& shape : {Shape{0, 3}, Shape{5, 0}, Shape{1, 2}, Shape{2, 1}, Shape{40, 1}}) {
        AudioBankData bank;
        bank.mSamples.push_back({"a.ogg", 0, 8});
        bank.mData.assign(8, 1);
        for (int i = 0; i < 150; ++i) {
            AudioBankEvent e;
            e.mGuid.mData1 = static_cast<uint32_t>(i) * 0x9E3779B1u;
            e.mPath = "event:/E" + std::to_string(i);
            // Events 3, 6, 9 and so on have empty lists whatever the shape says, so full and empty
            // events alternate after the first.
            const int lists = i == 0 ? shape.firstLists : (i % 3 == 0 ? 0 : shape.otherLists);
            for (int n = 0; n < lists; ++n) {
                // The name gives n and the integer gives i + n, so together they tell which event
                // and position an item came from. Event 4's "P1" holds 5, while event 5's value of
                // 5 belongs to "P0". The entries' weights carry the same sum.
                e.mUserProperties.push_back({"P" + std::to_string(n), AudioUserPropertyType::eInteger, i + n, 0.0f, ""});
                e.mParameters.push_back({"Q" + std::to_string(n), 0.0f, float(n + 1), n % 2 == 0});
                e.mEntries.push_back({n % 2 == 0 ? 0 : -1, -float(n), 1.0f, false, float(i + n), -1});
            }
            bank.mEvents.push_back(std::move(e));
        }
        const std::vector<uint8_t> bytes = bank.Write();
        AudioBankData read;
        std::string error;
        ASSERT_TRUE(read.Read(bytes.data(), bytes.size(), &error)) << shape.firstLists << ": " << error;
        ASSERT_EQ(read.mEvents.size(), bank.mEvents.size());
        for (size_t i = 0; i < bank.mEvents.size(); ++i) {
            const AudioBankEvent& a = bank.mEvents[i];
            const AudioBankEvent& b = read.mEvents[i];
            ASSERT_EQ(b.mUserProperties.size(), a.mUserProperties.size()) << i;
            ASSERT_EQ(b.mParameters.size(), a.mParameters.size()) << i;
            ASSERT_EQ(b.mEntries.size(), a.mEntries.size()) << i;
            // One loop serves the three lists because they were filled to equal lengths, and the
            // fatal size checks above keep the indexing in range.
            for (size_t n = 0; n < a.mEntries.size(); ++n) {
                EXPECT_EQ(b.mUserProperties[n].mName, a.mUserProperties[n].mName) << i;
                EXPECT_EQ(b.mUserProperties[n].mInteger, a.mUserProperties[n].mInteger) << i;
                EXPECT_EQ(b.mParameters[n].mName, a.mParameters[n].mName) << i;
                EXPECT_EQ(b.mParameters[n].mMax, a.mParameters[n].mMax) << i;
                EXPECT_EQ(b.mEntries[n].mSample, a.mEntries[n].mSample) << i;
                EXPECT_EQ(b.mEntries[n].mWeight, a.mEntries[n].mWeight) << i;
            }
        }
    }
}

// Every float of a bank is a number: infinities and NaNs anywhere fail the read, the largest finite ones pass.
TEST(SoundBankTest, FloatsThatAreNoNumbersFailTheRead) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        std::function<void(AudioBankData&)> damage;
        const char* error; // null: reads
    };
    // Each failing case spoils a single float of an otherwise valid bank, so the reason must name
    // that field's group. Infinities of both signs and NaN are tried, in the events as well as in
    // a snapshot.
    const Case cases[] = {
        {"infinite distance", [&](AudioBankData& d) { d.mEvents[0].mMaxDistance = inf; }, "event distance"},
        {"negative infinite distance", [&](AudioBankData& d) { d.mEvents[0].mMinDistance = -inf; }, "event distance"},
        {"NaN parameter", [&](AudioBankData& d) { d.mEvents[0].mParameters[0].mMax = nan; }, "parameter range"},
        {"NaN pitch", [&](AudioBankData& d) { d.mEvents[0].mEntries[1].mPitch = nan; }, "entry pitch"},
        {"infinite cue", [&](AudioBankData& d) { d.mEvents[0].mCueSeconds = inf; }, "event cue"},
        {"infinite bus volume", [&](AudioBankData& d) { d.mSnapshots[0].mBusVolumes[0].mVolumeDb = inf; }, "bus volume"},
        {"largest finite values",
         [&](AudioBankData& d) {
             // The finite extremes: the largest value, its negative and the smallest positive
             // subnormal. A check for infinity and NaN must let all three through.
             d.mEvents[0].mMaxDistance = big;
             d.mEvents[0].mEntries[1].mPitch = -big;
             d.mEvents[0].mCueSeconds = std::numeric_limits<float>::denorm_min();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        AudioBankData bank = BuildSample();
        bank.mEvents[0].mEntries[0].mSample = 0;
        c.damage(bank);
        const std::vector<uint8_t> bytes = bank.Write();
        AudioBankData read;
        std::string error;
        // One comparison covers both outcomes: the read must succeed exactly when the case names
        // no reason.
        EXPECT_EQ(read.Read(bytes.data(), bytes.size(), &error), c.error == nullptr) << c.name;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        } else {
            ASSERT_EQ(read.mEvents.size(), 1u) << c.name;
            EXPECT_EQ(read.mEvents[0].mMaxDistance, big) << c.name;
            EXPECT_EQ(read.mEvents[0].mEntries[1].mPitch, -big) << c.name;
        }
    }
}

TEST(SoundBankTest, TheToolRefusesSourcesTheEngineCouldNotUse) {
    // Each source is well-formed JSON with one thing wrong: not an object, a path or bus without
    // its prefix, a name that nothing defines, a missing file, a negative fade. The repeated event
    // path gives the same GUID twice, which the bank reader refuses as well. The bus parent fails
    // because "bus:/" is not listed, so a root bus is not implied.
    const char* cases[] = {
        "[1]",
        R"({"events": [{"path": "sfx/Bell"}]})",
        R"({"events": [{"path": "event:/A", "entries": [{"sample": "missing"}]}]})",
        R"({"events": [{"path": "event:/A", "entries": [{"programmer": true, "parameter": "Nope"}]}]})",
        R"({"buses": [{"path": "bus:/Music", "parent": "bus:/"}]})",
        R"({"events": [{"path": "event:/A"}, {"path": "event:/A"}]})",
        R"({"samples": {"a": "no-such-file.wav"}})",
        R"({"events": [{"path": "event:/A", "bus": "Music"}]})",
        R"({"snapshots": [{"path": "snapshot:/A", "fade": -1}]})",
    };
    for (const char* source : cases) {
        AudioBankData bank;
        std::string error;
        EXPECT_FALSE(BuildSoundBankFromText(source, ".", bank, error)) << source;
        // The wording is left open here, unlike in the reader's tests: a reason must be given,
        // whatever it says.
        EXPECT_FALSE(error.empty()) << source;
    }
}

// A bank of buses without one for a user-control path is built, with a warning naming the path; a bank without
// buses plays on another's and is not warned of.
TEST(SoundBankTest, TheToolWarnsOfAUserControlPathThatNoBusOfTheBankHas) {
    // The second source has "bus:/Ambient" where "bus:/Ambience" is wanted, so a similar name does
    // not count. The third has just the root and misses all four paths. In the last, an event
    // plays on a bus that its own bank does not list, and the build still succeeds.
    const struct {
        const char* source;
        std::vector<std::string> missing;
    } cases[] = {
        {R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"},
                       {"path": "bus:/Voice", "parent": "bus:/"}, {"path": "bus:/Ambience", "parent": "bus:/"},
                       {"path": "bus:/SFX", "parent": "bus:/"}]})",
         {}},
        {R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"},
                       {"path": "bus:/Voice", "parent": "bus:/"}, {"path": "bus:/Ambient", "parent": "bus:/"},
                       {"path": "bus:/SFX", "parent": "bus:/"}]})",
         {"bus:/Ambience"}},
        {R"({"buses": [{"path": "bus:/"}]})", {"bus:/Music", "bus:/Voice", "bus:/Ambience", "bus:/SFX"}},
        {R"({"events": [{"path": "event:/Wind", "bus": "bus:/Ambience"}]})", {}},
    };
    for (const auto& c : cases) {
        AudioBankData bank;
        std::string error;
        ASSERT_TRUE(BuildSoundBankFromText(c.source, ".", bank, error)) << error;
        const std::vector<std::string> warnings = SoundBankUserControlWarnings(bank);
        // Fatal, since the loop indexes the expected paths by the number of warnings. The expected
        // paths must also be in the order the warnings come in.
        ASSERT_EQ(warnings.size(), c.missing.size()) << c.source;
        // The quotes are part of the search, so a longer path that merely begins with the expected
        // one does not match.
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_NE(warnings[i].find("\"" + c.missing[i] + "\""), std::string::npos) << warnings[i];
    }
}
