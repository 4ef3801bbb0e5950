/*
 * Checks a calendar time held in nine small fields: its conversion from and to file times, seconds
 * since 1970 and std::tm, its text, its comparison and its serialized bytes. The suite sets up the
 * engine services once, and each test runs in UTC so that broken-down local times have fixed
 * values. Expected stamps are built field by field with Stamp and compared with Equals. A year
 * field of 0 marks a stamp as unset, which is why several conversions treat it specially.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/DateStamp.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "support/CommaLocale.h"
#include "support/ReferenceCrc.h"
#include "support/ReferenceVersionCrc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace metatest;

namespace datestamptest {

// Runs the test in the UTC time zone, so that local times are known; the zone before is put back after.
class DateStampTest : public MetaRegistered {
protected:
    // The teardown undoes these steps in reverse: the interned set goes before the heap, and the
    // thread table goes last. The scratch stack is created only if there is none yet, and the
    // teardown makes no call to release it.
    static void SetUpTestSuite() {
        ThreadContext::InitTable();
        if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
        ASSERT_TRUE(LockedHeap::Create());
        ResourceAddress::InitializeInternedSet();
    }
    static void TearDownTestSuite() {
        MemoryStreamPagePool::ReleaseAll();
        ResourceAddress::ShutdownInternedSet();
        LockedHeap::Destroy();
        ThreadContext::ShutdownTable();
    }
    void SetUp() override {
        MetaRegistered::SetUp();
        // The value is copied because the pointer from getenv may become invalid once setenv
        // changes the variable. The flag tells an empty TZ, which is set again, from an absent
        // one, which is removed.
        if (const char* tz = std::getenv("TZ")) mOldZone = tz, mbHadZone = true;
        setenv("TZ", "UTC", 1);
        // Changing the variable alone is not enough: tzset makes the C library read it again.
        tzset();
    }
    void TearDown() override {
        if (mbHadZone)
            setenv("TZ", mOldZone.c_str(), 1);
        else
            unsetenv("TZ");
        // Has the C library take up the restored zone, so that later tests in the process do not
        // go on in UTC.
        tzset();
        MetaRegistered::TearDown();
    }

    std::string mOldZone;
    bool mbHadZone = false;
};

// 1 January 1970 00:00:00 UTC as a file time.
constexpr uint64_t kEpochFileTime = 116444736000000000ull;

// Stores the values as given, without range checks, so tests can also build impossible stamps.
// Months, weekdays and days of the year count from 0, with Sunday as weekday 0, and years count
// from 1900.
DateStamp Stamp(uint8_t sec, uint8_t min, uint8_t hour, uint8_t mday, uint8_t mon, uint8_t year, uint8_t wday,
                uint16_t yday, uint8_t isdst) {
    DateStamp s;
    s.mSec = sec;
    s.mMin = min;
    s.mHour = hour;
    s.mMday = mday;
    s.mMon = mon;
    s.mYear = year;
    s.mWday = wday;
    s.mYday = yday;
    s.mIsdst = isdst;
    return s;
}

TEST_F(DateStampTest, TheFileTimeOfTheEpochIsThursdayTheFirstOfJanuary1970) {
    DateStamp stamp;
    stamp.FromFileTime(kEpochFileTime);
    // Month 0 is January, year 70 is 1970 and weekday 4 is Thursday.
    EXPECT_TRUE(stamp.Equals(Stamp(0, 0, 0, 1, 0, 70, 4, 0, 0)));
    EXPECT_EQ(stamp.ToString(), "Thu Jan 01 00:00:00 1970") << "the day of the month always has two digits";
    EXPECT_EQ(stamp.ToTime(), 0);
    EXPECT_EQ(stamp.ToTime32(), 0);

    // Whole seconds only: the units below a second are dropped.
    DateStamp later;
    // File times count units of 100 nanoseconds, 10,000,000 to the second. This is one day plus
    // one unit less than a full second, so rounding up would show as 00:00:01.
    later.FromFileTime(kEpochFileTime + 10000000ull * 86400 + 9999999);
    EXPECT_EQ(later.ToString(), "Fri Jan 02 00:00:00 1970");
    // The result is signed: positive when the argument is the earlier stamp.
    EXPECT_DOUBLE_EQ(later.SecondsSince(stamp), 86400.0);
    EXPECT_DOUBLE_EQ(stamp.SecondsSince(later), -86400.0);
}

TEST_F(DateStampTest, TimesBreakDownIntoTheFieldsAndBack) {
    // The cases cover a leap day, where day 59 is the 31 days of January plus 28, an ordinary
    // time, the last second that fits 32 signed bits, and a time beyond it.
    const struct Case {
        int64_t time;
        DateStamp expected;
        const char* text;
    } cases[] = {
        {951782400, Stamp(0, 0, 0, 29, 1, 100, 2, 59, 0), "Tue Feb 29 00:00:00 2000"},
        {1700000000, Stamp(20, 13, 22, 14, 10, 123, 2, 317, 0), "Tue Nov 14 22:13:20 2023"},
        {2147483647, Stamp(7, 14, 3, 19, 0, 138, 2, 18, 0), "Tue Jan 19 03:14:07 2038"},
        // Past the 32-bit range of seconds: 64-bit time throughout.
        {4102444800, Stamp(0, 0, 0, 1, 0, 200, 5, 0, 0), "Fri Jan 01 00:00:00 2100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DateStamp stamp(c.time);
        EXPECT_TRUE(stamp.Equals(c.expected));
        EXPECT_EQ(stamp.ToString(), c.text);
        EXPECT_EQ(stamp.ToTime(), c.time);
        // For 4102444800 the low 32 bits read as -192522496, so ToTime32 is of no use for such
        // times while ToTime stays exact.
        EXPECT_EQ(stamp.ToTime32(), static_cast<int32_t>(c.time)) << "the low 32 bits";
        const std::tm tm = stamp.ToTm();
        DateStamp again;
        // The way through std::tm must lose nothing, including the weekday, the day of the year
        // and the daylight saving flag.
        again.FromTm(tm);
        EXPECT_TRUE(again.Equals(stamp));
    }
}

TEST_F(DateStampTest, YearsAfter2155WrapInTheirByte) {
    const struct Case {
        int64_t time;
        uint8_t year;
    } cases[] = {
        {5867020800, 255}, // 2 December 2155
        {5900000000, 0},   // 18 December 2156: 256 years since 1900
        {5932000000, 1},   // 2157
    };
    for (const Case& c : cases) {
        const DateStamp stamp(c.time);
        EXPECT_EQ(stamp.mYear, c.year) << c.time;
    }
    // A wrapped year of 0 reads as unset.
    const DateStamp wrapped(int64_t(5900000000));
    // The other fields still hold a real date here; the zero year alone makes the text empty and
    // the 32-bit time 0.
    EXPECT_EQ(wrapped.ToString(), "");
    EXPECT_EQ(wrapped.ToTime32(), 0);
}

TEST_F(DateStampTest, NonPositive32BitTimesLeaveTheStampUnchanged) {
    const DateStamp before(int64_t(1700000000));
    // Zero counts as no time, so the epoch itself cannot be set through FromTime32. A stamp that
    // already holds a time keeps it.
    for (int32_t t : {0, -5, INT32_MIN}) {
        DateStamp stamp = before;
        stamp.FromTime32(t);
        EXPECT_TRUE(stamp.Equals(before)) << t;
    }
    DateStamp stamp;
    stamp.FromTime32(86400);
    EXPECT_EQ(stamp.ToString(), "Fri Jan 02 00:00:00 1970");
}

TEST_F(DateStampTest, AnUnsetStampHasNoTextWhateverTheFormat) {
    DateStamp empty;
    // The cast gives the list a single element type, without which the loop would not compile. A
    // null format selects the default one, and even "literal", which uses no field, yields nothing
    // for an unset stamp.
    for (const char* format : {static_cast<const char*>(nullptr), "%Y", "literal", ""})
        EXPECT_EQ(empty.ToString(format), "") << (format ? format : "(none)");
    EXPECT_EQ(empty.ToTime32(), 0);

    DateStamp stamp(int64_t(1700000000));
    stamp.Clear();
    EXPECT_TRUE(stamp.Equals(DateStamp()));
}

TEST_F(DateStampTest, FormatsAreTheCLibrarysInTheCLocaleTrimmed) {
    const DateStamp stamp(int64_t(1700000000));
    // White space is trimmed at both ends. %j counts from 1, so the stored day 317 prints as 318.
    // Each %Y gives four digits, so sixteen of them already make 64 characters, one too many.
    const struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"%Y-%m-%d %H:%M:%S", "2023-11-14 22:13:20"},
        {"  %a %b\t\n", "Tue Nov"},
        {"%j", "318"},
        // The text must fit 63 characters; a longer one gives nothing rather than a cut text.
        {"%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stamp.ToString(c.format), c.text) << c.format;

    // Day and month names do not follow the process locale.
    if (testsupport::SwitchToCommaLocale()) {
        EXPECT_EQ(stamp.ToString("%a %b"), "Tue Nov");
        EXPECT_EQ(stamp.ToString(), "Tue Nov 14 22:13:20 2023");
        testsupport::RestoreCLocale();
    }
}

TEST_F(DateStampTest, StoredFieldsOutOfRangePrintWithoutNames) {
    const DateStamp stamp = Stamp(61, 99, 25, 40, 200, 3, 9, 400, 7);
    // Weekday 9 and month 200 have no name and print as question marks; the numbers print as
    // stored, and year 3 becomes 1903.
    EXPECT_EQ(stamp.ToString(), "??? ??? 40 25:99:61 1903");
    // With a format of the caller's own, only the presence of some text is checked, not its
    // wording.
    EXPECT_FALSE(stamp.ToString("%a %b %Y").empty());
}

TEST_F(DateStampTest, EqualityComparesEveryField) {
    const DateStamp base = Stamp(1, 2, 3, 4, 5, 6, 0, 8, 0);
    EXPECT_TRUE(base.Equals(base));
    // One field changes per round, to a value that differs from the base, so a comparison that
    // skips a field fails in exactly that round. A new field needs its own case and a higher loop
    // bound.
    for (int field = 0; field < 9; ++field) {
        DateStamp other = base;
        switch (field) {
        case 0: other.mSec = 9; break;
        case 1: other.mMin = 9; break;
        case 2: other.mHour = 9; break;
        case 3: other.mMday = 9; break;
        case 4: other.mMon = 9; break;
        case 5: other.mYear = 9; break;
        case 6: other.mWday = 6; break;
        case 7: other.mYday = 300; break;
        case 8: other.mIsdst = 1; break;
        }
        EXPECT_FALSE(base.Equals(other)) << "field " << field;
        EXPECT_FALSE(other == base) << "field " << field;
    }
}

TEST_F(DateStampTest, DescriptionStreamsTheFieldsAsBareBytes) {
    MetaClassDescription* type = TypeDescriptionOf<DateStamp>();
    EXPECT_STREQ(type->mTypeName, "DateStamp");
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("DateStamp"));
    using testsupport::kRefUInt16;
    using testsupport::kRefUInt8;
    // An independent statement of the names, types and order of the members, from which the
    // expected version CRC is computed. It must change together with the description.
    const testsupport::RefLayout layout{"DateStamp",
                                        false,
                                        {{"mSec", &kRefUInt8},
                                         {"mMin", &kRefUInt8},
                                         {"mHour", &kRefUInt8},
                                         {"mMday", &kRefUInt8},
                                         {"mMon", &kRefUInt8},
                                         {"mYear", &kRefUInt8},
                                         {"mWday", &kRefUInt8},
                                         {"mYday", &kRefUInt16},
                                         {"mIsdst", &kRefUInt8}}};
    EXPECT_EQ(MetaGetVersionInfo(type)->mVersionCrc, testsupport::ReferenceVersionCrc(layout)) << "version CRC";
    std::vector<std::string> names;
    // Walks the member list to its null end. Only mYday is 16 bits wide, because a day of the year
    // does not fit one byte.
    for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        names.push_back(m->mName);
        EXPECT_EQ(m->mpType, std::string(m->mName) == "mYday" ? TypeDescriptionOf<uint16_t>()
                                                               : TypeDescriptionOf<uint8_t>())
            << m->mName;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mSec", "mMin", "mHour", "mMday", "mMon", "mYear", "mWday", "mYday",
                                               "mIsdst"}));

    DateStamp stamp = Stamp(20, 13, 22, 14, 10, 123, 2, 317, 1);
    const Bytes file = WriteObject(&stamp, type);
    // Nine fields make ten bytes, with no padding before mYday: 317 is 0x013D and is stored low
    // byte first.
    EXPECT_EQ(DefaultSectionOf(file), (Bytes{20, 13, 22, 14, 10, 123, 2, 0x3D, 0x01, 1}));
    DateStamp read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_TRUE(read.Equals(stamp));

    // Made through the description: the empty stamp.
    auto* made = static_cast<DateStamp*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Equals(DateStamp()));
    // An object made by the description's New is given back through the same description's Delete.
    type->Delete(made);
}

} // namespace datestamptest
