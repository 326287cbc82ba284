/*
 * Shifts a Unix time to the 1601 origin and counts it in 100-ns ticks, split over two 32-bit
 * halves.
 */
#include "files/times.h"

namespace platform {

namespace {
// Seconds from 1601-01-01 (FILETIME's origin) to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;
}  // namespace

FILETIME filetime_from_unix(int64_t seconds, uint32_t nanoseconds) {
    FILETIME ft = {0, 0};
    // Checked before the unsigned cast below, where a negative sum would wrap to a huge value.
    if (seconds < -kEpochDifference) return ft;
    uint64_t ticks =
        static_cast<uint64_t>(seconds + kEpochDifference) * 10000000ULL + nanoseconds / 100;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

}  // namespace platform
