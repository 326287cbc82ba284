/*
 * Gives its owner a fresh directory that is deleted on destruction, with helpers that read and
 * write whole files in binary mode.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vxtest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vaultix-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Directories that a test made unreadable would stop the removal. Each gets its owner
    // permissions back before the increment descends into it. The error_code overloads keep the
    // destructor from throwing on file system errors.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

// A name such as "sub/a" works too, since write_file creates the parent directories.
std::filesystem::path TempDir::write(const std::string& name,
                                     const std::vector<uint8_t>& contents) const {
    const std::filesystem::path path = path_ / name;
    write_file(path, std::string(contents.begin(), contents.end()));
    return path;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace vxtest
