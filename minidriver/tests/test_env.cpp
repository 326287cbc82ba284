#include "test_env.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace romini_test {

TempEnvironment::TempEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "romini-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/drives/c");
    std::filesystem::create_directories(m_root + "/system32");
    setenv("VAULTIX_DRIVES", (m_root + "/drives").c_str(), 1);
    setenv("VAULTIX_REGISTRY", (m_root + "/registry.reg").c_str(), 1);
    setenv("VAULTIX_SYSTEM_DIR", (m_root + "/system32").c_str(), 1);
}

TempEnvironment::~TempEnvironment() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void TempEnvironment::EnableLog() const {
    std::filesystem::create_directories(m_root + "/drives/c/SmartCardMinidriverTest");
}

std::string TempEnvironment::LogPath() const {
    return m_root + "/drives/c/SmartCardMinidriverTest/ROMINI.LOG";
}

std::string TempEnvironment::ReadLog() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void TempEnvironment::ClearLog() const {
    std::error_code ec;
    std::filesystem::remove(LogPath(), ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string RunCommand(const std::string& command, int* pStatus) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (pStatus != nullptr) *pStatus = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    if (pStatus != nullptr) *pStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

}  // namespace romini_test
