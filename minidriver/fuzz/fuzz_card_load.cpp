// The card load (CardAcquireContext, then CardDeleteContext) on an in-process virtual card
// whose PKCS#15 files come from the fuzzer. The first byte chooses: one file of a valid card
// replaced by the rest of the input (0 to 5: EF.DIR, TokenInfo, ODF, AODF, CDF, PrKDF;
// 6: the user certificate), or all six directory files cut from the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>

#include "cards.h"
#include "host.h"
#include "p15_card.h"

using namespace romini_test;

namespace {

Bytes Certificate(size_t length) {
    Bytes cert(length, 0x5A);
    cert[0] = 0x30;
    cert[1] = 0x82;
    cert[2] = (uint8_t)((length - 4) >> 8);
    cert[3] = (uint8_t)(length - 4);
    return cert;
}

P15Card ValidCard() {
    P15Card card;
    card.certs = {{{0x45}, Certificate(300), false, {}}, {{0x50}, Certificate(200), true, {}}};
    card.keys = {{{0x45}, kUsageSign, 0x02, 2048, {}, true}};
    return card;
}

const Bytes* const kPaths[] = {&kPathEfDir, &kPathTokenInfo, &kPathOdf,
                               &kPathAodf,  &kPathCdf,       &kPathPrkdf};

std::shared_ptr<FileCard> FuzzedCard(const uint8_t* data, size_t size) {
    static const P15Card valid = ValidCard();
    std::shared_ptr<FileCard> card = valid.Build();
    const Bytes rest(data + 1, data + size);
    const uint8_t choice = data[0] % 8;
    if (choice < 6) {
        card->AddFile(*kPaths[choice], rest);
    } else if (choice == 6) {
        card->AddFile(valid.CertPath(0), rest);
    } else {
        // Six parts, each as long as its first byte says (what is left for the last).
        size_t at = 0;
        for (size_t i = 0; i < 6; ++i) {
            size_t n = at < rest.size() ? rest[at++] * 4u : 0;
            if (i == 5 || at + n > rest.size()) n = rest.size() - at;
            card->AddFile(*kPaths[i],
                          Bytes(rest.begin() + (long)at, rest.begin() + (long)(at + n)));
            at += n;
        }
    }
    return card;
}

// One reader and PC/SC context for the whole run (kept to the end of the process on purpose);
// each input puts a new card into it.
const char* const kReader = "ROMINI Fuzz Reader";
SCARDCONTEXT g_context = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The log folder never exists here: the drive root is an empty temporary folder.
    char root[] = "/tmp/romini-fuzz-XXXXXX";
    if (mkdtemp(root) != nullptr) setenv("VAULTIX_DRIVES", root, 1);
    platform::attach_virtual_reader(kReader);
    SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &g_context);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    platform::insert_virtual_card(kReader, FuzzedCard(data, size));
    SCARDHANDLE hCard = 0;
    DWORD dwProtocol = 0;
    if (SCardConnectA(g_context, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &hCard,
                      &dwProtocol) != SCARD_S_SUCCESS)
        abort();
    {
        Host host(g_context, hCard);
        host.Acquire();
        host.Delete();
    }
    SCardDisconnect(hCard, SCARD_LEAVE_CARD);
    if (HostAllocator::LiveBlocks() != 0 || HostAllocator::BadFrees() != 0) abort();
    return 0;
}
