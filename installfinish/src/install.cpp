/*
 * Moves the table's files one at a time by copying and then deleting the source. install_files
 * gets the source folder first and, only if that worked, hands it to install_all, which calls
 * install_file for each row. Each step reports through a bool that ends up choosing the closing
 * line; the step that fails prints the error code itself.
 */
#include "install.h"

#include <cstdio>
#include <cstring>

#include "file_table.h"
#include "install_dir.h"
#include "platform/win32.h"

namespace installfinish {

namespace {

// The system directory is at most 210 characters.
constexpr UINT kSystemDirBuffer = 211;

struct Path {
    char text[kPathBuffer];
};

// Fills `path` with folder\name; false when it would not fit.
bool join(Path& path, const char* folder, const char* name) {
    // snprintf returns the length the full text needs, without the NUL: 259 characters still fit
    // the 260-byte buffer, 260 are refused instead of being used cut.
    int length = std::snprintf(path.text, sizeof path.text, "%s\\%s", folder, name);
    return length >= 0 && static_cast<size_t>(length) < sizeof path.text;
}

bool destination_of(const FileToInstall& file, Path& destination) {
    if (std::strcmp(file.destination, kSystemDirMarker) != 0) {
        return join(destination, file.destination, file.name);
    }
    char system_dir[kSystemDirBuffer] = {};
    UINT length = GetSystemDirectoryA(system_dir, kSystemDirBuffer);
    // On success the length excludes the NUL, so 210 is accepted; for a short buffer the call
    // returns the size it needs, which is at least 211.
    if (length == 0 || length >= kSystemDirBuffer) {
        // A short buffer is reported through the return value, so the code printed below has to be
        // set here.
        if (length != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        std::printf("  - ERR: GetSystemDirectory() failed: 0x%0x\n",
                    static_cast<unsigned>(GetLastError()));
        return false;
    }
    return join(destination, system_dir, file.name);
}

// One row of the table. A file no longer in the source folder was moved by an earlier run.
bool install_file(const SourceFolder& folder, const FileToInstall& file) {
    Path source;
    Path destination;
    if (!join(source, folder.text, file.name) || !destination_of(file, destination)) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(source.text, &found);
    if (search == INVALID_HANDLE_VALUE) {
        std::printf("  - no need to instal %s\n", file.name);
        return true;
    }
    FindClose(search);
    // FALSE lets the copy replace an older build already at the destination.
    if (!CopyFileA(source.text, destination.text, FALSE)) {
        std::printf("  - couldn't install %s: 0x%0x\n", destination.text,
                    static_cast<unsigned>(GetLastError()));
        return false;
    }
    std::printf("  - installed: %s\n", destination.text);
    // Deleted only after the copy succeeded, so a failed file is still there for the next run.
    DeleteFileA(source.text);
    return true;
}

bool install_all(const SourceFolder& folder) {
    bool all_installed = true;
    for (const FileToInstall& file : kFilesToInstall) {
        // install_file stands left of && so that it runs for every row; the other way round, the
        // first failure would skip the remaining files.
        all_installed = install_file(folder, file) && all_installed;
    }
    return all_installed;
}

}  // namespace

void install_files() {
    std::printf("\n\n    Completing the installation of the Tavro Vaultix\n");
    std::printf("    *************************************************\n\n");
    SourceFolder folder;
    bool ok = read_source_folder(folder);
    if (ok) {
        std::printf("Source path=%s\n", folder.text);
        std::printf("\n* Installing files\n");
        ok = install_all(folder);
    }
    std::printf("%s", ok ? "\nOK, installation completed successfully\n"
                         : "\nError, couldn't complete the installation\n");
}

}  // namespace installfinish
