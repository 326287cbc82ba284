// A throw-away folder for one test or bench run, and small whole-file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vxtest {

// A fresh folder under the system temporary folder, removed with everything in it (read-only
// folders a test left behind included) when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a name inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes the bytes as a file of the folder; returns its path.
    std::filesystem::path write(const std::string& name,
                                const std::vector<uint8_t>& contents) const;

  private:
    std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Writes the bytes as the whole file, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vxtest
