#include <windows.h>

#include <string>

#include "regular_file.h"

namespace keyfiles {
namespace {

// Paths reach the tool as UTF-8; the wide API takes every name the file system can hold.
std::wstring widePath(const char* path) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

HANDLE asHandle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

RegularFile::RegularFile(const char* path)
    : handle_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return;
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device opens
    // but is not a disk file.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

RegularFile::~RegularFile() {
    if (isOpen()) CloseHandle(asHandle(handle_));
}

bool RegularFile::isOpen() const {
    return asHandle(handle_) != INVALID_HANDLE_VALUE;
}

long RegularFile::read(uint8_t* buffer, size_t size) {
    const DWORD wanted = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), buffer, wanted, &got, nullptr)) return -1;
    return static_cast<long>(got);
}

}  // namespace keyfiles
