// The atomic replacement on Windows: a temporary file written through to the disk, then moved
// over the old one in one step.
#include <windows.h>

#include <string>

#include "atomic_file.h"
#include "simcard/card_image.h"

namespace simcard {
namespace {

// Closes a file handle when it goes out of scope.
class File {
  public:
    explicit File(HANDLE h) : h_(h) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool close() {
        const bool ok = !valid() || CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE h_;
};

[[noreturn]] void fail(const std::filesystem::path& file, const char* what) {
    throw ImageError(file.string() + ": " + what + ": Windows error " +
                     std::to_string(GetLastError()));
}

bool write_all(HANDLE h, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk =
            content.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!WriteFile(h, content.data(), chunk, &written, nullptr) || written == 0) return false;
        content.remove_prefix(written);
    }
    return true;
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& file, std::string_view content) {
    const std::wstring temp = file.native() + L".tmp-" + std::to_wstring(GetCurrentProcessId());
    {
        File out(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) fail(file, "cannot create the temporary file");
        const bool written = write_all(out.get(), content) && FlushFileBuffers(out.get());
        // Closed before a failed file is deleted: an open handle would keep it.
        if (!out.close() || !written) {
            const DWORD error = GetLastError();
            DeleteFileW(temp.c_str());
            SetLastError(error);
            fail(file, "cannot write the temporary file");
        }
    }
    if (!MoveFileExW(temp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        SetLastError(error);
        fail(file, "cannot replace the image");
    }
}

}  // namespace simcard
