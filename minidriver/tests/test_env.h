// A throw-away folder for one test, with the platform's drive root, registry and system folder
// pointed into it, so nothing touches $HOME.
#pragma once

#include <string>

namespace romini_test {

class TempEnvironment {
  public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    const std::string& Root() const { return m_root; }
    // Creates "C:\SmartCardMinidriverTest", which switches the minidriver's log on.
    void EnableLog() const;
    // The POSIX path of the log file and its whole content ("" when absent).
    std::string LogPath() const;
    std::string ReadLog() const;
    void ClearLog() const;

  private:
    std::string m_root;
};

// Writes bytes to a file (for the openssl command).
void WriteFile(const std::string& path, const std::string& bytes);
// Runs a shell command and returns its standard output; the exit status goes to *pStatus.
std::string RunCommand(const std::string& command, int* pStatus = nullptr);

}  // namespace romini_test
