/*
 * Converts 64-bit times and file times to a local calendar date held in narrow fields, and back to
 * times or text. Incoming times pass through FromTime, which has the C library break them down and
 * hands the result to FromTm for narrowing. On the way out, ToTm widens the fields again for
 * mktime and strftime. A year of 0 marks an unset stamp; ToTime32 and ToString test for it before
 * converting, while ToTime and SecondsSince convert whatever the fields hold.
 */
#include "GameEngine/core/DateStamp.h"

#include "GameEngine/core/CLocaleScope.h"

#include <cstdio>

namespace {

// File times count from 1601; the difference to 1970 in seconds.
constexpr int64_t kFileTimeEpochOffset = 11644473600;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void DateStamp::FromTime(int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&time, &tm)) return;
    FromTm(tm);
}

void DateStamp::FromTm(const std::tm& tm) {
    mSec = static_cast<uint8_t>(tm.tm_sec);
    mMin = static_cast<uint8_t>(tm.tm_min);
    mHour = static_cast<uint8_t>(tm.tm_hour);
    mMday = static_cast<uint8_t>(tm.tm_mday);
    mMon = static_cast<uint8_t>(tm.tm_mon);
    // The cast keeps the low 8 bits: 2155 is stored as 255, but 2156 gives 256, is stored as 0 and
    // so reads as unset.
    mYear = static_cast<uint8_t>(tm.tm_year);
    mWday = static_cast<uint8_t>(tm.tm_wday);
    mYday = static_cast<uint16_t>(tm.tm_yday);
    mIsdst = static_cast<uint8_t>(tm.tm_isdst);
}

void DateStamp::FromFileTime(uint64_t fileTime) {
    // Dividing while still unsigned drops the fraction of a second and brings the value into
    // signed range before the subtraction, which goes negative for dates before 1970. Example:
    // 116444736010000000 / 10000000 = 11644473601, less the offset is 1.
    FromTime(static_cast<int64_t>(fileTime / kFileTimeUnitsPerSecond) - kFileTimeEpochOffset);
}

void DateStamp::FromTime32(int32_t t) {
    if (t > 0) FromTime(t);
}

void DateStamp::SetNow() { FromTime(static_cast<int64_t>(std::time(nullptr))); }

std::tm DateStamp::ToTm() const {
    std::tm tm{};
    tm.tm_sec = mSec;
    tm.tm_min = mMin;
    tm.tm_hour = mHour;
    tm.tm_mday = mMday;
    tm.tm_mon = mMon;
    tm.tm_year = mYear;
    tm.tm_wday = mWday;
    tm.tm_yday = mYday;
    tm.tm_isdst = mIsdst;
    return tm;
}

int64_t DateStamp::ToTime() const {
    // mktime normalises the struct it is given, so it works on a copy and the stamp stays as it
    // was.
    std::tm tm = ToTm();
    return static_cast<int64_t>(std::mktime(&tm));
}

int32_t DateStamp::ToTime32() const { return mYear == 0 ? 0 : static_cast<int32_t>(ToTime()); }

double DateStamp::SecondsSince(const DateStamp& other) const {
    return std::difftime(static_cast<std::time_t>(ToTime()), static_cast<std::time_t>(other.ToTime()));
}

bool DateStamp::Equals(const DateStamp& other) const {
    return mSec == other.mSec && mMin == other.mMin && mHour == other.mHour && mMday == other.mMday &&
           mMon == other.mMon && mYear == other.mYear && mWday == other.mWday && mYday == other.mYday &&
           mIsdst == other.mIsdst;
}

String DateStamp::ToString(const char* format) const {
    if (mYear == 0) return String();
    char text[64] = {};
    if (format) {
        const std::tm tm = ToTm();
        CLocaleScope cLocale;
        // On a result of 0 strftime leaves the buffer's contents unspecified, so the text is
        // emptied explicitly.
        if (std::strftime(text, sizeof(text), format, &tm) == 0) text[0] = 0;
    } else {
        // A stored stamp may hold any byte: names out of range print as "???".
        const char* day = mWday < 7 ? kDayNames[mWday] : "???";
        const char* month = mMon < 12 ? kMonthNames[mMon] : "???";
        std::snprintf(text, sizeof(text), "%s %s %02u %02u:%02u:%02u %d", day, month, unsigned(mMday),
                      unsigned(mHour), unsigned(mMin), unsigned(mSec), 1900 + int(mYear));
    }
    String result(text);
    result.Trim();
    return result;
}
