// Reading and atomically rewriting the registry file.
//
// Readers take no lock: the file is only ever replaced whole by rename, so opening it always
// yields one complete version. Writers serialise on a separate lock file (the registry file
// itself changes identity with every save, so it cannot carry the lock).
#include "registry_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "files_errno.h"
#include "files_fd.h"
#include "files_time.h"
#include "paths.h"
#include "reg_file.h"

namespace platform::reg {

namespace {

// A registry this large is not one we wrote; refuse it rather than exhaust memory.
constexpr size_t kMaxFileSize = 256u * 1024 * 1024;
constexpr char kTempInfix[] = ".tmp.";

std::string file_name_of(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds an exclusive flock on the lock file while it lives.
class WriteLock {
  public:
    explicit WriteLock(const std::string& lock_path)
        : fd_(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_.valid()) return;
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd_.reset();
                return;
            }
        }
    }
    bool held() const { return fd_.valid(); }  // closing the descriptor releases the lock

  private:
    UniqueFd fd_;
};

// Temporary files left by writers that were killed; only called with the write lock held,
// when no other writer can be using one.
void remove_stale_temps(const std::string& path) {
    const std::string folder = parent_folder(path);
    const std::string prefix = file_name_of(path) + kTempInfix;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return;
    while (struct dirent* entry = readdir(dir.get())) {
        if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0) {
            ::unlinkat(dirfd(dir.get()), entry->d_name, 0);
        }
    }
}

// Writes text to a new file beside path and renames it over path; false with errno set.
bool replace_file(const std::string& path, const std::string& text) {
    std::string pattern = path + kTempInfix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    bool ok = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), text.data(), text.size()) &&
              ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 &&
              ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        ::unlink(name.data());
        errno = saved;
        return false;
    }
    // The rename itself becomes durable with the folder.
    UniqueFd folder(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return true;
}

}  // namespace

std::string registry_path() {
    return env_or("VAULTIX_REGISTRY", vaultix_dir() + "/registry.reg");
}

LONG load(Tree& tree, FILETIME* modified) {
    tree = Tree();
    if (modified != nullptr) *modified = FILETIME{0, 0};
    UniqueFd fd(::open(registry_path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ENOENT ? ERROR_SUCCESS : win32_error_from_errno(errno, ERROR_CANTREAD);
    }
    struct stat st;
    if (modified != nullptr && ::fstat(fd.get(), &st) == 0) {
        *modified =
            filetime_from_unix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    }
    std::string text;
    if (!read_all(fd.get(), text, kMaxFileSize)) {
        return errno == EFBIG ? ERROR_REGISTRY_CORRUPT : ERROR_CANTREAD;
    }
    LONG rc = parse_registry(text, tree);
    if (rc != ERROR_SUCCESS) tree = Tree();
    return rc;
}

LONG update(const Change& change) {
    const std::string path = registry_path();
    if (!make_dirs(parent_folder(path), 0700)) {
        return win32_error_from_errno(errno, ERROR_CANTWRITE);
    }
    WriteLock lock(path + ".lock");
    if (!lock.held()) return win32_error_from_errno(errno, ERROR_CANTWRITE);
    remove_stale_temps(path);

    Tree tree;
    LONG rc = load(tree);
    if (rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    rc = change(tree, changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    if (!replace_file(path, format_registry(tree))) {
        return win32_error_from_errno(errno, ERROR_CANTWRITE);
    }
    return ERROR_SUCCESS;
}

}  // namespace platform::reg
