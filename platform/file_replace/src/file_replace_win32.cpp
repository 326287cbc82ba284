/*
 * Saves a file by writing a temporary one beside the target, flushing and closing it, and moving
 * it over the target. The steps run in that order, and a failed one prevents the move and has the
 * temporary file deleted. The reason stays in the thread's last-error value, so lastFailure() must
 * be called before other system calls replace it.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "file_replace/file_replace.h"

namespace file_replace {
namespace {

// Owns the handle and can't be copied, so it has one closer. close() marks it invalid, which keeps
// the destructor from closing it again after an explicit close.
class FileHandle {
  public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool close() {
        if (!valid()) return true;
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE h_;
};

// A new file beside the target, created exclusively (CREATE_NEW); invalid when none can be made.
HANDLE createBeside(const std::filesystem::path& target, std::filesystem::path& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target.parent_path() /
               (L"." + target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                L"." + std::to_wstring(counter++) + L".tmp");
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name leads to another try with the next counter value; other errors are
        // returned at once.
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, const unsigned char* data, size_t length) {
    while (length > 0) {
        // WriteFile takes a 32-bit count, while length may be larger. Pieces of at most 1 GiB fit,
        // so 3 GiB takes at least three turns.
        const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        length -= written;
    }
    return true;
}

}  // namespace

bool replaceFileContent(const std::filesystem::path& target, const unsigned char* data,
                        size_t length, Access) {
    std::filesystem::path temporary;
    FileHandle file(createBeside(target, temporary));
    if (!file.valid()) return false;
    bool ok = length == 0 || (data && writeAll(file.get(), data, length));
    ok = FlushFileBuffers(file.get()) != 0 && ok;
    // The file was opened without sharing, so it must be closed before it can be moved.
    ok = file.close() && ok;
    ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        // DeleteFileW may overwrite the last error, so the original is put back.
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        SetLastError(error);
    }
    return ok;
}

std::string lastFailure() {
    return "Windows error " + std::to_string(GetLastError());
}

}  // namespace file_replace
