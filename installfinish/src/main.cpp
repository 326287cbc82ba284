// installfinish: completes the installation. Without arguments it moves the kit's OpenSC
// library builds into the system directory; with the single argument w it clears the
// cryptographic provider of the two card types. Always exits with 0: the printed closing line
// tells the outcome.
#include <cstring>

#include "install.h"
#include "withdraw.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "w") == 0) {
        installfinish::withdraw_provider();
    } else {
        installfinish::install_files();
    }
    return 0;
}
