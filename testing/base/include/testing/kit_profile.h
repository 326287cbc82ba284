// The kit's card profile installed as the installer leaves it: opensc.conf with profile_dir and
// cardos.profile in a folder, and the registry value "ConfigFile" naming that opensc.conf, so
// that card-init writes (imports) find the profile.
#pragma once

#include <filesystem>

namespace vxtest {

// Writes <folder>/opensc.conf (profile_dir = folder), copies cardos.profile from the source
// tree (VAULTIX_SOURCE_DIR of the test) and sets HKLM "SOFTWARE\TavroVaultix\OpenSC"
// "ConfigFile". False when a step failed.
bool install_kit_profile(const std::filesystem::path& folder,
                         const std::filesystem::path& source_dir);
// Removes the value "ConfigFile": no profile is found afterwards.
void remove_kit_profile();

}  // namespace vxtest
