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

namespace {

struct Counts {
    int selects = 0;
    int reads = 0;
    int others = 0;
    size_t bytes_out = 0;
    size_t bytes_in = 0;
};

// Counts what passes between the library and the card.
class CountingCard : public platform::CardEndpoint {
  public:
    explicit CountingCard(std::shared_ptr<simcard::VirtualCard> card) : card_(std::move(card)) {}
    std::vector<uint8_t> atr() override { return card_->atr(); }
    void reset() override { card_->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        auto resp = card_->transmit(apdu);
        const uint8_t ins = apdu.size() > 1 ? apdu[1] : 0;
        (ins == 0xA4 ? counts.selects : ins == 0xB0 ? counts.reads : counts.others)++;
        counts.bytes_out += apdu.size();
        counts.bytes_in += resp.size();
        return resp;
    }
    Counts counts;

  private:
    std::shared_ptr<simcard::VirtualCard> card_;
};

void print(const char* what, const Counts& c, int min_files, int min_reads) {
    printf(
        "%-28s SELECT %3d (min %3d)  READ BINARY %3d (min %3d)  other %d  bytes out %zu in %zu\n",
        what, c.selects, min_files, c.reads, min_reads, c.others, c.bytes_out, c.bytes_in);
}

}  // namespace

int main() {
    const char* reader_name = "Vaultix Bench Reader";
    auto card = std::make_shared<CountingCard>(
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
    card->counts = {};
    if (sc_pkcs15_bind(sc, &p15) != 0) return 1;
    // EF.DIR, ODF, TokenInfo and each object directory: one SELECT and one READ each (all
    // files are far below 65535 bytes).
    const int bind_files = 3 + p15->df_count;
    print("bind", card->counts, bind_files, bind_files);
    card->counts = {};
    sc_pkcs15_object_t* certs[32];
    const int n = sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, certs, 32);
    for (int i = 0; i < n; ++i) {
        sc_pkcs15_cert_t* cert = nullptr;
        if (sc_pkcs15_read_certificate(p15, static_cast<sc_pkcs15_cert_info_t*>(certs[i]->data),
                                       &cert) == 0)
            sc_pkcs15_free_certificate(cert);
    }
    print("read every certificate", card->counts, n, n);
    sc_pkcs15_unbind(p15);
    sc_disconnect_card(sc, 0);
    sc_release_context(ctx);
    platform::detach_all_virtual_readers();
    return 0;
}
