/*
 * Turns an ASN.1 time into calendar fields, counts whole days from 1601, adds the time of day and
 * scales the sum to ticks. Comparison joins the two halves of a FILETIME into one 64-bit number
 * first.
 */
#include "crypt/filetime.h"

#include <ctime>

namespace vaultix::crypt {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Days from 1970-01-01 to a proleptic Gregorian date (the usual era-based civil calendar count).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the year's end.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + static_cast<int64_t>(dayOfEra) - 719'468;
}

// For 1601-01-01 the era is 4 and the day of the era 306, so 4 * 146097 + 306 - 719468 = -134774,
// negated to 134774 days.
const int64_t kDaysFrom1601To1970 = -daysFromCivil(1601, 1, 1);

uint64_t ticksOf(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

std::optional<FILETIME> fileTimeOf(const ASN1_TIME* time) {
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    const int64_t days =
        daysFromCivil(int64_t{tm.tm_year} + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                      static_cast<unsigned>(tm.tm_mday)) +
        kDaysFrom1601To1970;
    // Must come before the cast to unsigned below, where a negative count would become a huge
    // date.
    if (days < 0) return std::nullopt;
    const int64_t seconds =
        days * kSecondsPerDay + int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec;
    const auto ticks = static_cast<uint64_t>(seconds * kTicksPerSecond);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

int compareFileTime(const FILETIME& a, const FILETIME& b) {
    const uint64_t ta = ticksOf(a);
    const uint64_t tb = ticksOf(b);
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

}  // namespace vaultix::crypt
