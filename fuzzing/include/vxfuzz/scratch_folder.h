// A folder of a fuzz program's own for the files each input is written to: on /dev/shm where
// there is one (every save syncs its file), removed when the program ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vxfuzz {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name) {
        path_ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + name +
                ".XXXXXX";
        if (mkdtemp(path_.data()) == nullptr) abort();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace vxfuzz
