/*
 * Appends diagnostic text to one file, reopening it for each line or dump so that nothing stays
 * open between calls. LogMessage filters by type, formats into stack buffers and writes a single
 * line; LogEnter and LogExit are fixed messages built on it. LogHexDump skips the filter and
 * writes rows of its own. Failure to open the file ends the call silently.
 */
#include "md_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#ifndef ROMINI_LOG_LEVEL
#error "ROMINI_LOG_LEVEL must be set by the build"
#endif

namespace {

constexpr int kLogLevel = ROMINI_LOG_LEVEL;
constexpr size_t kTimestampSize = 26;
constexpr size_t kMessageSize = 2048;

// Each level selects exactly one type (3 selects all, anything else none).
bool LevelSelects(int iType) {
    if (kLogLevel == 3) return iType >= MD_LOG_ERROR && iType <= MD_LOG_TRACE;
    if (kLogLevel >= MD_LOG_ERROR && kLogLevel <= MD_LOG_TRACE) return iType == kLogLevel;
    return false;
}

void FormatTimestamp(char (&szTime)[kTimestampSize]) {
    szTime[0] = 0;
    time_t now = time(nullptr);
    struct tm local;
    // A failed conversion leaves the empty string set above, so the line is still written, without
    // a time.
    if (localtime_r(&now, &local) == nullptr) return;
    // Each field kept to its digits, so the 21 characters always fit.
    snprintf(szTime, sizeof szTime, "%02u/%02u/%04u - %02u:%02u:%02u",
             (unsigned)local.tm_mday % 100u, (unsigned)(local.tm_mon + 1) % 100u,
             (unsigned)(local.tm_year + 1900) % 10000u, (unsigned)local.tm_hour % 100u,
             (unsigned)local.tm_min % 100u, (unsigned)local.tm_sec % 100u);
}

// Closes the log file when the writer returns.
struct LogFile {
    FILE* f = platform_fopen(MD_LOG_PATH, "a");
    ~LogFile() {
        // The null test is needed because fclose must not be given a null stream.
        if (f != nullptr) fclose(f);
    }
};

}  // namespace

int LogLevel(void) {
    return kLogLevel;
}

void LogMessage(int iType, const char* pszTag, const char* pszFormat, ...) {
    if (!LevelSelects(iType) || pszTag == nullptr || pszFormat == nullptr) return;

    char szTime[kTimestampSize];
    FormatTimestamp(szTime);

    char szMessage[kMessageSize];
    memset(szMessage, 0, sizeof szMessage);
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(szMessage, sizeof szMessage, pszFormat, args);
    va_end(args);

    LogFile log;
    if (log.f == nullptr) return;
    // The finished message goes in as an argument, so percent signs inside it are printed rather
    // than interpreted.
    fprintf(log.f, "%s|%30s|%s\n", szTime, pszTag, szMessage);
}

void LogHexDump(LONG lLength, const BYTE* pbData) {
    if (pbData == nullptr) return;
    LogFile log;
    if (log.f == nullptr) return;

    // One row: "\n", 8 offset digits, ": ", 16 times "XX ".
    char szRow[1 + 8 + 2 + 16 * 3 + 1];
    for (LONG i = 0; i < lLength; i += 16) {
        // A length of 20 gives two rows: offset 00000000 with 16 bytes and 00000010 with 4. A full
        // row is 59 characters plus the terminator, exactly the buffer's 60.
        int n = snprintf(szRow, sizeof szRow, "\n%08X: ", (unsigned)i);
        for (LONG j = i; j < lLength && j < i + 16; ++j) {
            n += snprintf(szRow + n, sizeof szRow - (size_t)n, "%02X ", (unsigned)pbData[j]);
        }
        fputs(szRow, log.f);
    }
    fputs("\n\n", log.f);
}

void LogEnter(const char* pszTag) {
    // Tested here as well to skip the two identifier lookups when trace lines are off.
    if (!LevelSelects(MD_LOG_TRACE)) return;
    LogMessage(MD_LOG_TRACE, pszTag, "Enter API -> P:%08X T:%08X", (unsigned)GetCurrentProcessId(),
               (unsigned)GetCurrentThreadId());
}

void LogExit(const char* pszTag, DWORD dwStatus) {
    LogMessage(MD_LOG_TRACE, pszTag, "Exit API: [0x%X]", (unsigned)dwStatus);
}
