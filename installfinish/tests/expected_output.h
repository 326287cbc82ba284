// Texts installfinish prints, as the installer's documentation gives them.
#pragma once

#include <string>

// The tests compare a run's whole output, so these texts must match the program's to the last
// space and newline. Being std::string, they can be joined with + to form the expected output.
inline const std::string kBanner =
    "\n\n    Completing the installation of the Tavro Vaultix\n"
    "    *************************************************\n\n";
inline const std::string kInstalling = "\n* Installing files\n";
inline const std::string kSucceeded = "\nOK, installation completed successfully\n";
inline const std::string kFailed = "\nError, couldn't complete the installation\n";
inline const std::string kSetcosBanner =
    "\n* Unregistering the SetCOS card for logon with the TavroCSP\n";
inline const std::string kCardosBanner =
    "\n* Unregistering the CardOS card for logon with the TavroCSP\n";

// In the order of the program's own table, because the tests build the expected lines by walking
// this array.
inline const char* const kLibraries[] = {"opensc-tv.dll", "opensc-pkcs11-tv.dll",
                                         "pkcs15init-tv.dll"};

inline constexpr char kSetcosKey[] =
    "SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\SetCOS_4.4.1";
inline constexpr char kCardosKey[] =
    "SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\CardOS 43B";

// The platform layer reports the system directory as Windows does; Wine spells it in lower
// case.
inline std::string installed_line(const std::string& name,
                                  const std::string& system_dir = "C:\\Windows\\system32") {
    // For opensc-tv.dll and the default folder this gives "  - installed:
    // C:\Windows\system32\opensc-tv.dll" and a newline.
    return "  - installed: " + system_dir + "\\" + name + "\n";
}
// Spelled letter for letter as the program prints it.
inline std::string no_need_line(const std::string& name) {
    return "  - no need to instal " + name + "\n";
}
