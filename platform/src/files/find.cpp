// FindFirstFileA / FindNextFileA / FindClose over a folder listing.
//
// The matching names are collected when the search starts, sorted case-insensitively (the
// order NTFS reports), and described one by one; a file removed in between is skipped. Names
// match like on Windows: case-insensitively, "*" and "?" in the last component only, and
// "*.*" matching every name. Short 8.3 names do not exist here.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "files/errors.h"
#include "files/handle_table.h"
#include "files/times.h"
#include "files/paths.h"
#include "platform/win32_files.h"
#include "platform/win32_kernel.h"

namespace {

struct FindState {
    std::string folder;
    std::vector<std::string> names;
    size_t next = 0;
};

platform::HandleTable<FindState>& searches() {
    static platform::HandleTable<FindState> table;
    return table;
}

FILETIME to_filetime(const struct statx_timestamp& t) {
    return platform::filetime_from_unix(t.tv_sec, t.tv_nsec);
}

DWORD attributes_of(const struct statx& st) {
    DWORD attributes = S_ISDIR(st.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.stx_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// Describes folder/name; false when it is gone.
bool describe(const std::string& folder, const std::string& name, WIN32_FIND_DATAA& data) {
    struct statx st;
    std::string path = folder + "/" + name;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
    memset(&data, 0, sizeof data);
    data.dwFileAttributes = attributes_of(st);
    // Without a birth time the last change of the contents is the best estimate.
    data.ftCreationTime = to_filetime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
    data.ftLastAccessTime = to_filetime(st.stx_atime);
    data.ftLastWriteTime = to_filetime(st.stx_mtime);
    data.nFileSizeHigh = static_cast<DWORD>(st.stx_size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(st.stx_size & 0xFFFFFFFFu);
    snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
    return true;
}

// Hands out the next name that still exists; false at the end.
bool next_entry(FindState& state, WIN32_FIND_DATAA& data) {
    while (state.next < state.names.size()) {
        const std::string& name = state.names[state.next++];
        if (describe(state.folder, name, data)) return true;
    }
    return false;
}

bool has_wildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// An fnmatch pattern for a Win32 name pattern: brackets are ordinary characters there.
std::string fnmatch_pattern(const std::string& win32_pattern) {
    if (win32_pattern == "*.*") return "*";
    std::string out;
    for (char c : win32_pattern) {
        if (c == '[' || c == ']') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

bool less_nocase(const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// Lists the names in folder that match the last component; errno-based Win32 code on failure.
DWORD list_matches(const std::string& folder, const std::string& last,
                   std::vector<std::string>& names) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND
                               : platform::win32_error_from_errno(errno, ERROR_PATH_NOT_FOUND);
    }
    const std::string pattern = fnmatch_pattern(last);
    const bool wildcard = has_wildcard(last);
    while (struct dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        bool match = wildcard ? fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0
                              : strcasecmp(last.c_str(), name) == 0;
        if (match) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), less_nocase);
    return names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

HANDLE fail(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFileName == nullptr || lpFindFileData == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const std::string mapped = platform::map_path(lpFileName);
    auto state = std::make_unique<FindState>();
    state->folder = platform::parent_folder(mapped);
    const std::string last = mapped.substr(mapped.find_last_of('/') + 1);  // npos + 1 == 0
    if (last.empty()) return fail(ERROR_FILE_NOT_FOUND);
    if (has_wildcard(state->folder)) return fail(ERROR_INVALID_NAME);

    struct stat st;
    if (!has_wildcard(last) && ::stat(mapped.c_str(), &st) == 0) {
        state->names.push_back(last);  // exact name as written
    } else {
        DWORD code = list_matches(state->folder, last, state->names);
        if (code != ERROR_SUCCESS) return fail(code);
    }
    if (!next_entry(*state, *lpFindFileData)) return fail(ERROR_FILE_NOT_FOUND);
    return searches().add(std::move(state));
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool found = false;
    if (!searches().with(hFindFile,
                         [&](FindState& s) { found = next_entry(s, *lpFindFileData); })) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!found) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
    if (!searches().remove(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
