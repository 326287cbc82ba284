// The minidriver's diagnostic log: one text file, "C:\SmartCardMinidriverTest\ROMINI.LOG".
//
// LogMessage writes one timestamped line when the build's log level selects its message type;
// LogHexDump writes a block of bytes whatever the level. The file is opened and closed for every
// line or dump, and the folder is never created, so creating the folder switches the log on.
// Neither writer reports failure: a log that cannot be written never changes a result.
#pragma once

#include "platform/win32.h"

// Message types.
#define MD_LOG_ERROR 0
#define MD_LOG_TYPE1 1
#define MD_LOG_TRACE 2

#define MD_LOG_PATH "C:\\SmartCardMinidriverTest\\ROMINI.LOG"

#if defined(__GNUC__)
#define MD_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MD_PRINTF_FORMAT(fmt, args)
#endif

// Writes "timestamp|tag right-aligned to 30|message" when the level selects iType. A null tag
// writes nothing. The message is cut at 2047 characters.
void LogMessage(int iType, const char* pszTag, const char* pszFormat, ...) MD_PRINTF_FORMAT(3, 4);

// Appends the bytes in rows of 16, each row "\n%08X: " then "%02X " per byte, then "\n\n".
// Null data writes nothing; a length of 0 or less writes only the final "\n\n".
void LogHexDump(LONG lLength, const BYTE* pbData);

// The log level this build was made with.
int LogLevel(void);

// "Enter API -> P:%08X T:%08X" at trace level, with the process and thread identifiers.
void LogEnter(const char* pszTag);

// "Exit API: [0x%X]" at trace level with the status returned.
void LogExit(const char* pszTag, DWORD dwStatus);
