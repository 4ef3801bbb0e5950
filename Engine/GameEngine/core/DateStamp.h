#pragma once

#include <cstdint>
#include <ctime>

#include "GameEngine/core/String.h"

// A local calendar time packed into byte fields (the C library's broken-down time, narrowed). Event logs
// stamp their records with it, file times become one, and saved data carries it as a described record.
// Always local time. All fields 0 is the empty stamp; a stamp whose year is 0 counts as unset.
//
// The year keeps only the low 8 bits of the years since 1900, so 1900 to 2155 fit and later years wrap.
struct DateStamp {
    uint8_t mSec = 0;   // 0 - 60
    uint8_t mMin = 0;   // 0 - 59
    uint8_t mHour = 0;  // 0 - 23
    uint8_t mMday = 0;  // 1 - 31
    uint8_t mMon = 0;   // 0 - 11
    uint8_t mYear = 0;  // years since 1900
    uint8_t mWday = 0;  // 0 - 6, Sunday 0
    uint16_t mYday = 0; // 0 - 365
    uint8_t mIsdst = 0; // as the C library gives it

    DateStamp() = default;
    // The local time of t; the empty stamp when the C library cannot break t down.
    explicit DateStamp(int64_t t) { FromTime(t); }

    void Clear() { *this = DateStamp(); }
    // The local time of t; a time the C library cannot break down leaves the stamp unchanged.
    void FromTime(int64_t t);
    void FromTm(const std::tm& tm);
    // A file time: 100-nanosecond units since 1 January 1601 (UTC).
    void FromFileTime(uint64_t fileTime);
    // Nothing changes for t <= 0.
    void FromTime32(int32_t t);
    void SetNow();

    std::tm ToTm() const;
    // mktime of the fields (local time).
    int64_t ToTime() const;
    // 0 for an unset stamp, otherwise the low 32 bits of ToTime.
    int32_t ToTime32() const;
    // Seconds from other to this stamp.
    double SecondsSince(const DateStamp& other) const;
    // All nine fields, the day of the week, the day of the year and the daylight-saving flag included.
    bool Equals(const DateStamp& other) const;
    bool operator==(const DateStamp& other) const { return Equals(other); }

    // Empty for an unset stamp. With a format, strftime's text of it (in the "C" locale, at most 63
    // characters; a longer text gives the empty String); without one "Thu Jan 01 00:00:00 1970": the
    // C library's date form with the day of the month in two digits. Trimmed of blanks and line ends.
    String ToString(const char* format = nullptr) const;
};
