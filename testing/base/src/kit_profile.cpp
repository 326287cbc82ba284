/*
 * Writes an opensc.conf and a copy of cardos.profile into one folder, then points the ConfigFile
 * value in the machine's registry at that configuration. The registry is set last, so a failed
 * copy leaves the value as it was. Removal deletes just the value; the folder and the key stay.
 */
#include "testing/kit_profile.h"

#include <fstream>
#include <system_error>

#include "platform/win32.h"
#include "testing/registry_values.h"

namespace vxtest {
namespace {

constexpr char kOpenScKey[] = "SOFTWARE\\TavroVaultix\\OpenSC";

}  // namespace

bool install_kit_profile(const std::filesystem::path& folder,
                         const std::filesystem::path& source_dir) {
    std::error_code ec;
    // The result is not tested here: without the folder the stream below cannot open, and the
    // function returns false there.
    std::filesystem::create_directories(folder, ec);
    {
        std::ofstream conf(folder / "opensc.conf");
        conf << "app default {\n\tprofile_dir = \"" << folder.string() << "\";\n}\n";
        if (!conf) return false;
    }
    std::filesystem::copy_file(source_dir / "cardlib" / "cardos.profile", folder / "cardos.profile",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    return set_string(HKEY_LOCAL_MACHINE, kOpenScKey, "ConfigFile",
                      (folder / "opensc.conf").string());
}

void remove_kit_profile() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOpenScKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, "ConfigFile");
    RegCloseKey(key);
}

}  // namespace vxtest
