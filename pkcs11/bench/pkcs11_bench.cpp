// Figures of the PKCS#11 module (prints them; no assertion):
//  - card commands per signature after login, and the commands and certificate reads of a
//    second session's listing (in process, on a counting card);
//  - C_Initialize to the first full certificate listing, on the demo card and a 40-certificate
//    card (in process, and through pcscd when its vpcd reader is there);
//  - signatures per second through pcscd beside the card's floor: the same MSE + PSO pair sent
//    with SCardTransmit in a loop.
// usage: pkcs11_bench [SIGNATURES]   (default 40). Run the pcscd part under
// `flock /tmp/vaultix-pcsc.lock` with pcscd and vpcd up; without them it is left out.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "platform/virtual_reader.h"
#include "platform/win32.h"
#include "simcard/card_image.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/counting_card.h"
#include "testing/temp_dir.h"
#include "testing/vpcd_card.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using CountedCard = vxtest::CountingCard<simcard::VirtualCard>;

// Stays null until load() has filled it; the other helpers call the module through this table
// without a check, so main() stops when load() fails.
CK_FUNCTION_LIST* f = nullptr;

// 40 certificates: 30 users' (the card holds at most 32 keys) and a chain of 10 CAs; 1024-bit
// keys, which keeps the card quick to make and does not change what a listing reads.
simcard::CardModel fortyCertificateCard() {
    simcard::CardProfile p = vxtest::withUserKeys(simcard::demo_profile(), 30, 1024);
    p.ca_count = 10;
    p.ca_bits = 1024;
    return simcard::build_card(p);
}

// The double-based duration keeps fractions of a millisecond, which the per-signature averages
// need; an integer one would cut a 0.8 ms call to 0.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Looks up C_GetFunctionList alone and takes the other calls from the table it fills. RTLD_LOCAL
// keeps the module's C_* symbols out of the program's global scope, and the library stays open
// until exit, so f remains valid.
bool load() {
    void* lib = dlopen(VAULTIX_PKCS11_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
    return get && get(&f) == CKR_OK;
}

// Finds a slot by the start of its description, because the field is padded behind the reader's
// name; the first match in the list wins.
CK_SLOT_ID slotOf(const std::string& reader) {
    CK_SLOT_ID ids[32];
    CK_ULONG n = 32;
    f->C_GetSlotList(CK_FALSE, ids, &n);
    for (CK_ULONG i = 0; i < n; ++i) {
        CK_SLOT_INFO info;
        if (f->C_GetSlotInfo(ids[i], &info) != CKR_OK) continue;
        // The description is a fixed-width field with no terminating zero, so the string is built
        // with an explicit length.
        std::string desc(reinterpret_cast<char*>(info.slotDescription),
                         sizeof info.slotDescription);
        if (desc.compare(0, reader.size(), reader) == 0) return ids[i];
    }
    // All bits set stands for "no such reader"; 0 would not do, as it can be a real slot ID.
    return ~CK_SLOT_ID{0};
}

// An id of 0 means any ID: the template is then cut to its class entry. find(s, CKO_CERTIFICATE)
// thus returns all certificates, while an id of 0x45 asks for objects whose CKA_ID is exactly that
// one byte.
std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls, uint8_t id = 0) {
    CK_ATTRIBUTE t[2] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, &id, 1}};
    std::vector<CK_OBJECT_HANDLE> out;
    f->C_FindObjectsInit(s, t, id ? 2 : 1);
    CK_OBJECT_HANDLE h[16];
    CK_ULONG n = 0;
    // Handles come in batches of at most 16, and an empty batch ends the loop: 40 certificates
    // take four calls, giving 16, 16, 8 and 0.
    while (f->C_FindObjects(s, h, 16, &n) == CKR_OK && n)
        out.insert(out.end(), h, h + n);
    // A session holds one search at a time, so without this the next C_FindObjectsInit on it would
    // be refused.
    f->C_FindObjectsFinal(s);
    return out;
}

// Every certificate with its value, label and ID, as a certificate viewer lists them.
size_t listCertificates(CK_SESSION_HANDLE s) {
    size_t bytes = 0;
    for (auto h : find(s, CKO_CERTIFICATE)) {
        uint8_t value[8192], label[256], id[256];
        CK_ATTRIBUTE t[3] = {{CKA_VALUE, value, sizeof value},
                             {CKA_LABEL, label, sizeof label},
                             {CKA_ID, id, sizeof id}};
        // One call fetches the three attributes; a certificate with one of them missing or longer
        // than its buffer returns an error and adds nothing to the total.
        if (f->C_GetAttributeValue(s, h, t, 3) == CKR_OK) bytes += t[0].ulValueLen;
    }
    return bytes;
}

// C_Initialize to the first full listing, in milliseconds (the best of `runs`).
double firstListing(const std::string& reader, int runs, size_t* certs) {
    // A start value far above a real run, so that the first run replaces it. The module must not
    // be initialised on entry, since each run calls C_Initialize itself.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f->C_Initialize(nullptr);
        CK_SESSION_HANDLE s = 0;
        f->C_OpenSession(slotOf(reader), CKF_SERIAL_SESSION, nullptr, nullptr, &s);
        listCertificates(s);
        // The time is taken before the certificates are counted and the module is finalised, so
        // neither is part of the figure.
        best = std::min(best, msSince(start));
        *certs = find(s, CKO_CERTIFICATE).size();
        // Ends the session and the module's state, so that the next run starts from C_Initialize
        // again and does not profit from this one.
        f->C_Finalize(nullptr);
    }
    return best;
}

CK_SESSION_HANDLE openAndLogin(CK_SLOT_ID slot) {
    CK_SESSION_HANDLE s = 0;
    f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
    uint8_t pin[] = {'1', '2', '3', '4'};
    f->C_Login(s, CKU_USER, pin, 4);
    return s;
}

// Signs the same short input each time; sizeof data includes the string's terminating zero, so 6
// bytes go in. The 512-byte buffer has room for the 256-byte signature of a 2048-bit key.
bool signOnce(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key) {
    CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
    uint8_t data[] = "bench", sig[512];
    CK_ULONG len = sizeof sig;
    return f->C_SignInit(s, &mech, key) == CKR_OK &&
           f->C_Sign(s, data, sizeof data, sig, &len) == CKR_OK;
}

void inProcessFigures(int signatures) {
    std::printf("In process (counting card, 2048-bit keys)\n");
    // The pointer is kept after the card is attached, because the counts are read from it later.
    auto demo = std::make_shared<CountedCard>(
        std::make_shared<simcard::VirtualCard>(vxtest::issuedCard(2)));
    platform::attach_virtual_reader("Bench Reader", demo);
    f->C_Initialize(nullptr);
    const CK_SLOT_ID slot = slotOf("Bench Reader");
    CK_SESSION_HANDLE s = openAndLogin(slot);
    const auto keys = find(s, CKO_PRIVATE_KEY, 0x45);
    signOnce(s, keys.at(0));  // the first after login selects the key's DF
    // Reset after login, the key search and the first signature, so only the loop is counted: 80
    // commands for 40 signatures print as 2.00.
    demo->resetCounts();
    for (int i = 0; i < signatures; ++i)
        signOnce(s, keys.at(0));
    std::printf("  card commands per signature after login: %.2f (minimum 2: MSE and PSO)\n",
                static_cast<double>(demo->counts().commands) / signatures);
    // Lists once through the first session, so that the second session's listing shows whether the
    // certificates are read from the card again.
    listCertificates(s);
    f->C_CloseSession(s);
    demo->resetCounts();
    CK_SESSION_HANDLE second = 0;
    f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &second);
    listCertificates(second);
    size_t certReads = 0;
    bool certSelected = false;
    // Replays the commands sent: a SELECT (0xA4) sets or clears certSelected, and it holds until
    // the next SELECT. apdu[4] is the data length, so the last file identifier starts at 5 +
    // length - 2: byte 5 for 2 data bytes, byte 7 for 4.
    for (const auto& apdu : demo->sent()) {
        if (apdu.size() > 6 && apdu[1] == 0xA4)
            certSelected =
                apdu[4] >= 2 && apdu.size() >= 5u + apdu[4] && apdu[5 + apdu[4] - 2] == 0x55;
        // Counts READ BINARY commands, not files: a certificate read in three pieces would count
        // as 3.
        if (apdu[1] == 0xB0 && certSelected) ++certReads;
    }
    std::printf(
        "  second session's listing: %zu certificate reads (goal 0), %zu card commands "
        "(the check of the object directories)\n",
        certReads, demo->counts().commands);
    // firstListing initialises the module itself, so this use of it has to end first.
    f->C_Finalize(nullptr);

    auto forty = std::make_shared<simcard::VirtualCard>(fortyCertificateCard());
    platform::attach_virtual_reader("Bench Reader 40", forty);
    size_t certs = 0;
    // The listing has its own statement because certs must be set before printf's arguments are
    // evaluated, and their order is not fixed.
    const double demoMs = firstListing("Bench Reader", 5, &certs);
    std::printf("  C_Initialize to first full listing, demo card (%zu certificates): %.1f ms\n",
                certs, demoMs);
    const double fortyMs = firstListing("Bench Reader 40", 5, &certs);
    std::printf("  C_Initialize to first full listing, %zu-certificate card: %.1f ms\n", certs,
                fortyMs);
    platform::detach_virtual_reader("Bench Reader");
    platform::detach_virtual_reader("Bench Reader 40");
}

// The MSE + PSO pair by SCardTransmit, after SELECT and VERIFY: the card's own floor.
double floorPerSignature(int signatures) {
    SCARDCONTEXT ctx = 0;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS)
        return -1;
    if (SCardConnect(ctx, vxtest::VpcdCard::kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card,
                     &protocol) != SCARD_S_SUCCESS) {
        SCardReleaseContext(ctx);
        return -1;
    }
    auto send = [&](const Bytes& apdu) {
        uint8_t resp[600];
        DWORD len = sizeof resp;
        SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr,
                      resp, &len);
        // The two status bytes end the response: a 256-byte signature gives len 258, and the test
        // reads resp[256].
        return len >= 2 && resp[len - 2] == 0x90;
    };
    send({0x00, 0xA4, 0x08, 0x0C, 0x02, 0x50, 0x15});
    send({0x00, 0x20, 0x00, 0x81, 0x04, '1', '2', '3', '4'});
    const Bytes mse = {0x00, 0x22, 0x41, 0xB6, 0x03, 0x83, 0x01, 0x01};
    // The length is in extended form: 00 announces it and 01 00 is 256, the size of the block. The
    // 01 00 appended behind the block asks for 256 bytes back.
    Bytes pso = {0x00, 0x2A, 0x9E, 0x9A, 0x00, 0x01, 0x00};
    Bytes block(256, 0xFF);
    // The leading zero byte keeps the block's number below the 2048-bit modulus, as raw RSA
    // requires.
    block[0] = 0x00;
    block[1] = 0x01;
    block[200] = 0x00;
    pso.insert(pso.end(), block.begin(), block.end());
    pso.insert(pso.end(), {0x01, 0x00});
    bool ok = true;
    const auto start = Clock::now();
    // With ok on the right, a failure does not stop the later pairs from being sent, yet it keeps
    // ok false to the end.
    for (int i = 0; i < signatures; ++i)
        ok = send(mse) && send(pso) && ok;
    const double ms = msSince(start) / signatures;
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(ctx);
    return ok ? ms : -1;
}

void pcscFigures(int signatures) {
    vxtest::VpcdCard probe;
    if (std::string why = probe.unavailable(); !why.empty()) {
        std::printf("Through pcscd: left out (%s)\n", why.c_str());
        return;
    }
    std::printf("Through pcscd (vcard serve --vpcd, 2048-bit keys)\n");
    vxtest::TempDir dir;
    const auto demoImage = dir.path() / "demo.json";
    const auto fortyImage = dir.path() / "forty.json";
    simcard::save_image(vxtest::issuedCard(2), demoImage);
    simcard::save_image(fortyCertificateCard(), fortyImage);
    {
        // The inner block ends this card's lifetime before the second one starts on the same
        // reader.
        vxtest::VpcdCard vpcd;
        if (!vpcd.start(VCARD_PROGRAM, demoImage.string())) return;
        // Measured before C_Initialize, so that the module does not share the card during the
        // loop.
        const double floorMs = floorPerSignature(signatures);
        f->C_Initialize(nullptr);
        CK_SESSION_HANDLE s = openAndLogin(slotOf(vxtest::VpcdCard::kReader));
        const auto keys = find(s, CKO_PRIVATE_KEY, 0x45);
        signOnce(s, keys.at(0));
        const auto start = Clock::now();
        int good = 0;
        for (int i = 0; i < signatures; ++i)
            good += signOnce(s, keys.at(0)) ? 1 : 0;
        const double moduleMs = msSince(start) / signatures;
        f->C_Finalize(nullptr);
        std::printf("  floor (MSE + PSO by SCardTransmit): %.2f ms, %.1f per second\n", floorMs,
                    1000 / floorMs);
        std::printf(
            "  module (C_SignInit + C_Sign, SHA256_RSA_PKCS): %.2f ms, %.1f per second, "
            "%.2fx the floor (%d of %d signed)\n",
            moduleMs, 1000 / moduleMs, moduleMs / floorMs, good, signatures);
        size_t certs = 0;
        const double ms = firstListing(vxtest::VpcdCard::kReader, 3, &certs);
        std::printf("  C_Initialize to first full listing, demo card (%zu certificates): %.1f ms\n",
                    certs, ms);
    }
    vxtest::VpcdCard vpcd;
    if (!vpcd.start(VCARD_PROGRAM, fortyImage.string())) return;
    size_t certs = 0;
    const double ms = firstListing(vxtest::VpcdCard::kReader, 3, &certs);
    std::printf("  C_Initialize to first full listing, %zu-certificate card: %.1f ms\n", certs, ms);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; the lower bound of 1 keeps the averages from
    // dividing by zero.
    const int signatures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    unsetenv("VAULTIX_CARD_IMAGE");
    if (!load()) {
        std::fprintf(stderr, "cannot load %s\n", VAULTIX_PKCS11_MODULE);
        return 1;
    }
    inProcessFigures(signatures);
    pcscFigures(signatures);
    return 0;
}
