// vpcd_run VCARD IMAGE COMMAND...: serves the card image into pcscd's vpcd reader, runs the
// command while the card is in the slot, then takes the card out. For test scripts, with the
// same waits as the C++ pcsc tests. Exit status: the command's; 77 when pcscd or its vpcd reader
// is missing (1 in CI); 1 when the card did not appear.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "testing/ci.h"
#include "testing/vpcd_card.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vpcd_run VCARD IMAGE COMMAND...\n");
        return 2;
    }
    vxtest::VpcdCard vpcd;
    if (std::string why = vpcd.unavailable(); !why.empty()) {
        if (vxtest::in_ci()) {
            std::printf("%s (a skip is a failure in CI)\n", why.c_str());
            return 1;
        }
        std::printf("%s: skipped\n", why.c_str());
        return 77;
    }
    if (!vpcd.start(argv[1], argv[2])) {
        std::fprintf(stderr, "the card did not appear in %s\n", vxtest::VpcdCard::kReader);
        return 1;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    vpcd.stop();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
