// The usage text pathsetup prints, as the installer's documentation gives it.
#pragma once

inline constexpr char kUsage[] =
    "\nThis tool configures OpenSC after installation.\n"
    "\nUsage: pathsetup <installationdir>\n"
    "  in which <installationdir> is the directory where\n"
    "  the OpenSC config fileshave been installed.\n"
    "  (E.g. \"C:\\Program Files\\TavroVaultix\\conf\")\n\n"
    "So: OpenSC should have been installed already.\n\n";
