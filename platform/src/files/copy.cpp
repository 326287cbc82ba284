// CopyFileA and DeleteFileA.
//
// A copy is written to a hidden temporary file beside the destination and then renamed over it
// (or hard-linked, when the destination must not exist), so a reader of the destination sees
// the old file or the whole new one, never a part.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/errors.h"
#include "files/fd.h"
#include "files/paths.h"
#include "platform/win32_files.h"
#include "platform/win32_kernel.h"

namespace {

// A temporary file that is removed unless it was renamed into place.
class TempFile {
  public:
    explicit TempFile(const std::string& destination) {
        std::string folder = platform::parent_folder(destination);
        std::string name = destination.substr(destination.find_last_of('/') + 1);
        std::string pattern = folder + "/." + name + ".copy-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        fd_.reset(mkostemp(buf.data(), O_CLOEXEC));
        if (fd_.valid()) path_ = buf.data();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.reset();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // Closes the file, keeping errno from a failed close.
    bool close() { return ::close(fd_.release()) == 0; }
    // The file now lives under another name (or was linked there): nothing to remove.
    void forget_after_rename() { path_.clear(); }

  private:
    platform::UniqueFd fd_;
    std::string path_;
};

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Copies the contents of from into to; false with errno set.
bool copy_contents(int from, int to) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!platform::write_all(to, chunk, static_cast<size_t>(n))) return false;
    }
}

// Mode and times of the source, then the data on disk, as CopyFile keeps the write time.
bool finish_copy(TempFile& temp, const struct stat& source) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    return ::fchmod(temp.fd(), source.st_mode & 0777) == 0 && ::futimens(temp.fd(), times) == 0 &&
           ::fsync(temp.fd()) == 0 && temp.close();
}

// Puts the finished temporary file at destination; false with errno set.
bool place(TempFile& temp, const std::string& destination, bool fail_if_exists) {
    if (fail_if_exists) {
        // link refuses an existing name atomically, unlike a check followed by rename.
        if (::link(temp.path().c_str(), destination.c_str()) != 0) return false;
        return true;  // the temporary name is removed by TempFile
    }
    if (::rename(temp.path().c_str(), destination.c_str()) != 0) return false;
    temp.forget_after_rename();
    return true;
}

}  // namespace

extern "C" BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                 BOOL bFailIfExists) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::string source = platform::map_path(lpExistingFileName);
    const std::string destination = platform::map_path(lpNewFileName);

    platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return fail(platform::win32_error_for_path(errno, source, ERROR_ACCESS_DENIED));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return fail(ERROR_READ_FAULT);
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);  // as Windows answers for folders

    struct stat existing;
    if (bFailIfExists && ::lstat(destination.c_str(), &existing) == 0) {
        return fail(ERROR_FILE_EXISTS);
    }
    TempFile temp(destination);
    if (!temp.valid()) {
        return fail(platform::win32_error_for_path(errno, destination, ERROR_ACCESS_DENIED));
    }
    if (!copy_contents(in.get(), temp.fd()) || !finish_copy(temp, st)) {
        return fail(platform::win32_error_from_errno(errno, ERROR_WRITE_FAULT));
    }
    if (!place(temp, destination, bFailIfExists != FALSE)) {
        return fail(platform::win32_error_for_path(errno, destination, ERROR_ACCESS_DENIED));
    }
    return TRUE;
}

extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const std::string path = platform::map_path(lpFileName);
    if (::unlink(path.c_str()) != 0) {
        return fail(platform::win32_error_for_path(errno, path, ERROR_ACCESS_DENIED));
    }
    return TRUE;
}
