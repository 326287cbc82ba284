// Windows text-mode streams on a POSIX file.
#pragma once

#include <stdio.h>

namespace platform {

// Opens posix_path as a stream with Windows text-mode line ends: every "\n" written reaches
// the file as "\r\n", and every "\r\n" read comes back as "\n". fopen_mode is a stdio mode
// without 'b' or 't' ("r", "w", "a", "r+", "w+", "a+", optionally with 'x'). File positions
// (fseek/ftell) are offsets on disk. Null with errno set on failure.
FILE* open_text_stream(const char* posix_path, const char* fopen_mode);

}  // namespace platform
