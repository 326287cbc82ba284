// Test-only: registers the certificates of a card image given as files (card_files.h), or lists
// what registration wrote, so the Windows build can be compared with the Linux one.
//
//   register_card_files register DESCRIPTION   prints the closing line; exit 0
//   register_card_files dump                   prints the canonical listing
#include <cstdio>
#include <cstring>
#include <string>

#include "card_files.h"
#include "registration/register_certs.h"

int main(int argc, char** argv) {
    using namespace vaultix::registration;
    if (argc == 2 && std::strcmp(argv[1], "dump") == 0) {
        std::fputs(dumpRegistration().c_str(), stdout);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "register") != 0) {
        std::fputs("usage: register_card_files register DESCRIPTION | dump\n", stderr);
        return 2;
    }
    CardFacts card;
    std::string error;
    if (!readCardFiles(argv[2], card, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", registerCerts(card).closingLine.c_str());
    return 0;
}
