// What a Windows executable's or DLL's PE headers say, read with the mingw objdump.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace vxtest {

struct PeHeaders {
    bool read = false;              // objdump ran and succeeded
    std::string format;             // "pei-i386" or "pei-x86-64"
    std::vector<std::string> dlls;  // imported DLLs, in lower case
    std::set<std::string> exports;  // exported names, undecorated as the table holds them
};

PeHeaders read_pe_headers(const std::string& objdump, const std::string& program);

// Whether a DLL ships with Windows (as opposed to a compiler runtime such as libgcc,
// libstdc++ or libwinpthread that would have to be installed beside the program).
bool is_system_dll(const std::string& dll);

}  // namespace vxtest
