// The shared temporary environment (registry, drives and system folder in a throw-away folder)
// plus what ROMINI's tests need on top: the minidriver's log file.
#pragma once

#include <string>

#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/temp_environment.h"

namespace romini_test {

class TempEnvironment : public vxtest::TempEnvironment {
  public:
    std::string Root() const { return root().string(); }
    // Creates "C:\SmartCardMinidriverTest", which switches the minidriver's log on.
    void EnableLog() const;
    // The POSIX path of the log file and its whole content ("" when absent).
    std::string LogPath() const;
    std::string ReadLog() const;
    void ClearLog() const;
};

// Writes bytes to a file (for the openssl command).
inline void WriteFile(const std::string& path, const std::string& bytes) {
    vxtest::write_file(path, bytes);
}
// Runs a shell command and returns its standard output; the exit status goes to *pStatus.
inline std::string RunCommand(const std::string& command, int* pStatus = nullptr) {
    return vxtest::run_command(command, pStatus);
}

}  // namespace romini_test
