// A throw-away world for one native test: registry file, drives and system directory in a
// temporary folder, set for this process (in-process registry checks) and for the programs
// it starts.
#pragma once

#include <optional>
#include <string>

#include "platform/win32.h"
#include "run_program.h"
#include "temp_dir.h"

namespace installer_test {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The variables the programs see (also set in this process while the sandbox lives).
    const Environment& environment() const { return environment_; }
    // Where the Win32 path "C:\<relative>" lives ('/' separated).
    std::string drive_c(const std::string& relative) const;
    // Where "C:\Windows\system32\<name>" lives.
    std::string system_dir(const std::string& name) const;
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    Environment environment_;
    Environment saved_;
};

struct RegValue {
    DWORD type = 0;
    std::string data;  // the stored bytes, terminating NUL included
};

// Reads one value through the registry API; nothing when the key or value is missing.
std::optional<RegValue> query_value(HKEY root, const char* key, const char* value);
// Whether the key exists.
bool key_exists(HKEY root, const char* key);
// Creates the key and sets a string value (REG_SZ, NUL counted); false on failure.
bool set_string(HKEY root, const char* key, const char* value, const std::string& text);

}  // namespace installer_test
