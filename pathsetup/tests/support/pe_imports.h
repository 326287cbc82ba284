// What a Windows executable's PE headers say, read with the mingw objdump.
#pragma once

#include <string>
#include <vector>

namespace installer_test {

struct PeHeaders {
    std::string format;             // "pei-i386" or "pei-x86-64"
    std::vector<std::string> dlls;  // imported DLLs, in lower case
};

PeHeaders read_pe_headers(const std::string& objdump, const std::string& program);

// Whether a DLL ships with Windows (as opposed to a compiler runtime such as libgcc,
// libstdc++ or libwinpthread that would have to be installed beside the program).
bool is_system_dll(const std::string& dll);

}  // namespace installer_test
