// Reading and atomically rewriting the registry file.
//
// Readers take no lock: the file is only ever replaced whole by rename, so opening it always
// yields one complete version. Writers serialise on a separate lock file (the registry file
// itself changes identity with every save, so it cannot carry the lock).
//
// Parsing the whole file on every call made each registry call cost the size of the registry
// (and a walk over N keys N times that). The process keeps the last version it read or wrote,
// parsed, and reuses it while the path still names that very file: it holds the file open, so
// its inode number cannot be given to another file, and compares size and times as well for a
// program that rewrites the file in place. A version read from disk is kept only once it is old
// enough that such a rewrite must show in its times; a version this process saved is kept at
// once (only a program rewriting it in place within the same clock tick, to the same size,
// would go unseen).
#include "registry/store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "files/errors.h"
#include "files/fd.h"
#include "files/times.h"
#include "files/paths.h"
#include "registry/reg_file.h"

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

// A version read from disk is kept only once its modification time is older than this: a
// program rewriting the file in place within the same tick of the file system's clock could
// otherwise leave size and times unchanged (some file systems keep whole seconds).
constexpr std::chrono::seconds kSettleTime{2};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool settled(const struct stat& st) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return modified + kSettleTime < std::chrono::system_clock::now();
}

FILETIME modified_time(const struct stat& st) {
    return filetime_from_unix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

// The last version of the registry file this process read or wrote, parsed.
class ParsedFile {
  public:
    // The kept tree when path still names the kept file.
    std::shared_ptr<const Tree> find(const std::string& path, FILETIME& modified) {
        std::lock_guard<std::mutex> hold(mutex_);
        struct stat st;
        if (!tree_ || path != path_ || ::stat(path.c_str(), &st) != 0 || !same_file(st, id_)) {
            return nullptr;
        }
        modified = modified_time(id_);
        return tree_;
    }

    // A tree for a writer to change: the one given when nobody else holds it (the kept one is
    // taken out of the cache; the writer keeps it again once saved), else a copy. Every tree is
    // made by make_shared<Tree>, so changing one is sound.
    std::shared_ptr<Tree> to_change(std::shared_ptr<const Tree> tree) {
        std::lock_guard<std::mutex> hold(mutex_);
        const bool kept = tree == tree_;
        if (kept) tree_.reset();
        taken_ = nullptr;
        if (tree.use_count() != 1) return std::make_shared<Tree>(*tree);
        if (kept) taken_ = tree.get();
        return std::const_pointer_cast<Tree>(tree);
    }

    // Gives back a tree to_change took, unchanged.
    void give_back(std::shared_ptr<const Tree> tree, const std::string& path) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!tree_ && tree.get() == taken_ && path == path_) tree_ = std::move(tree);
        taken_ = nullptr;
    }

    // Keeps tree as the contents of the open file fd (named path).
    void keep(const std::string& path, UniqueFd fd, const struct stat& id,
              std::shared_ptr<const Tree> tree) {
        std::lock_guard<std::mutex> hold(mutex_);
        path_ = path;
        pinned_ = std::move(fd);
        id_ = id;
        tree_ = std::move(tree);
        taken_ = nullptr;
    }

  private:
    std::mutex mutex_;
    std::string path_;
    UniqueFd pinned_;  // held open so that the inode number stays this file's
    struct stat id_ {};
    std::shared_ptr<const Tree> tree_;
    const Tree* taken_ = nullptr;  // the kept tree while a writer has it
};

ParsedFile& parsed_file() {
    static ParsedFile* kept = new ParsedFile;  // never destroyed: used until the process ends
    return *kept;
}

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

// Writes text to a new file beside path and renames it over path; false with errno set. written
// is left open on the new file.
bool replace_file(const std::string& path, const std::string& text, UniqueFd& written) {
    std::string pattern = path + kTempInfix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    bool ok = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), text.data(), text.size()) &&
              ::fsync(fd.get()) == 0 && ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        ::unlink(name.data());
        errno = saved;
        return false;
    }
    // The rename itself becomes durable with the folder.
    UniqueFd folder(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    written = std::move(fd);
    return true;
}

}  // namespace

std::string registry_path() {
    return env_or("VAULTIX_REGISTRY", vaultix_dir() + "/registry.reg");
}

LONG snapshot(std::shared_ptr<const Tree>& tree, FILETIME* modified) {
    const std::string path = registry_path();
    FILETIME when{0, 0};
    tree = parsed_file().find(path, when);
    if (tree) {
        if (modified != nullptr) *modified = when;
        return ERROR_SUCCESS;
    }
    tree = std::make_shared<Tree>();
    if (modified != nullptr) *modified = when;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ENOENT ? ERROR_SUCCESS : win32_error_from_errno(errno, ERROR_CANTREAD);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return win32_error_from_errno(errno, ERROR_CANTREAD);
    std::string text;
    if (!read_all(fd.get(), text, kMaxFileSize)) {
        return errno == EFBIG ? ERROR_REGISTRY_CORRUPT : ERROR_CANTREAD;
    }
    auto parsed = std::make_shared<Tree>();
    const LONG rc = parse_registry(text, *parsed);
    if (rc != ERROR_SUCCESS) return rc;
    if (modified != nullptr) *modified = modified_time(st);
    tree = parsed;
    if (settled(st)) parsed_file().keep(path, std::move(fd), st, tree);
    return ERROR_SUCCESS;
}

LONG update(const Change& change) {
    const std::string path = registry_path();
    if (!make_dirs(parent_folder(path), 0700)) {
        return win32_error_from_errno(errno, ERROR_CANTWRITE);
    }
    WriteLock lock(path + ".lock");
    if (!lock.held()) return win32_error_from_errno(errno, ERROR_CANTWRITE);
    remove_stale_temps(path);

    std::shared_ptr<const Tree> current;
    LONG rc = snapshot(current);
    if (rc != ERROR_SUCCESS) return rc;
    // A change that fails may leave the tree half done: it is dropped, and the next call reads
    // the file.
    std::shared_ptr<Tree> tree = parsed_file().to_change(std::move(current));
    bool changed = false;
    rc = change(*tree, changed);
    if (rc != ERROR_SUCCESS) return rc;
    if (!changed) {
        parsed_file().give_back(std::move(tree), path);
        return ERROR_SUCCESS;
    }
    // Only used under the write lock, which threads of one process take in turn too.
    static std::string* text = new std::string;
    format_registry(*tree, *text);
    UniqueFd written;
    if (!replace_file(path, *text, written)) {
        return win32_error_from_errno(errno, ERROR_CANTWRITE);
    }
    // Under the lock nobody else writes: the new file is exactly this tree.
    struct stat st;
    if (::fstat(written.get(), &st) == 0) parsed_file().keep(path, std::move(written), st, tree);
    return ERROR_SUCCESS;
}

}  // namespace platform::reg
