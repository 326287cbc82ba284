// Prints the APDUs and bytes of a bind and of reading every certificate of the demo card,
// beside the minimum: each file selected once and read with as few READ BINARY commands as
// the card allows (one extended READ BINARY per 65535 bytes).
#include <cstdio>
#include <memory>
#include <string>

#include "cardlib/card.h"
#include "cardlib/pkcs15.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/counting_card.h"

namespace {

using Card = vxtest::CountingCard<>;

void print(const char* what, const vxtest::ApduCounts& c, int min_files, int min_reads) {
    printf(
        "%-28s SELECT %3zu (min %3d)  READ BINARY %3zu (min %3d)  other %zu  bytes out %zu in "
        "%zu\n",
        what, c.selects, min_files, c.reads, min_reads, c.others(), c.bytesOut, c.bytesIn);
}

}  // namespace

int main() {
    const char* reader_name = "Vaultix Bench Reader";
    auto card = std::make_shared<Card>(
        std::make_shared<simcard::VirtualCard>(simcard::build_card(simcard::demo_profile())));
    platform::attach_virtual_reader(reader_name, card);
    sc_context_t* ctx = nullptr;
    if (sc_establish_context(&ctx, "default") != 0) return 1;
    sc_reader_t* reader = nullptr;
    for (int i = 0; i < ctx->reader_count; ++i)
        if (std::string(ctx->reader[i]->name) == reader_name) reader = ctx->reader[i];
    sc_card_t* sc = nullptr;
    sc_pkcs15_card_t* p15 = nullptr;
    if (!reader || sc_connect_card(reader, 0, &sc) != 0) return 1;
    card->resetCounts();
    if (sc_pkcs15_bind(sc, &p15) != 0) return 1;
    // EF.DIR, ODF, TokenInfo and each object directory: one SELECT and one READ each (all
    // files are far below 65535 bytes).
    const int bind_files = 3 + p15->df_count;
    print("bind", card->counts(), bind_files, bind_files);
    card->resetCounts();
    sc_pkcs15_object_t* certs[32];
    const int n = sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, certs, 32);
    for (int i = 0; i < n; ++i) {
        sc_pkcs15_cert_t* cert = nullptr;
        if (sc_pkcs15_read_certificate(p15, static_cast<sc_pkcs15_cert_info_t*>(certs[i]->data),
                                       &cert) == 0)
            sc_pkcs15_free_certificate(cert);
    }
    print("read every certificate", card->counts(), n, n);
    sc_pkcs15_unbind(p15);
    sc_disconnect_card(sc, 0);
    sc_release_context(ctx);
    platform::detach_all_virtual_readers();
    return 0;
}
