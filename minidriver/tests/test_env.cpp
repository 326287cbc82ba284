/*
 * Maps the log's folder and file onto the temporary drive C and reads or removes the file there;
 * removal drops its error, so a missing log does not throw.
 */
#include "test_env.h"

#include <filesystem>

namespace romini_test {

void TempEnvironment::EnableLog() const {
    std::filesystem::create_directories(drive_c("SmartCardMinidriverTest"));
}

std::string TempEnvironment::LogPath() const {
    return drive_c("SmartCardMinidriverTest/ROMINI.LOG");
}

std::string TempEnvironment::ReadLog() const {
    return vxtest::read_file(LogPath());
}

void TempEnvironment::ClearLog() const {
    std::error_code ec;
    std::filesystem::remove(LogPath(), ec);
}

}  // namespace romini_test
