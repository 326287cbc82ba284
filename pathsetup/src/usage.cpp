/*
 * Prints the fixed usage text to standard output. The tests compare it as one string with kUsage,
 * so a change here needs the same change there.
 */
#include "usage.h"

#include <cstdio>

namespace pathsetup {

void print_usage() {
    static const char* const kLines[] = {
        "\nThis tool configures OpenSC after installation.\n",
        "\nUsage: pathsetup <installationdir>\n",
        "  in which <installationdir> is the directory where\n",
        "  the OpenSC config fileshave been installed.\n",
        "  (E.g. \"C:\\Program Files\\TavroVaultix\\conf\")\n\n",
        "So: OpenSC should have been installed already.\n\n",
    };
    for (const char* line : kLines)
        std::printf("%s", line);
}

}  // namespace pathsetup
