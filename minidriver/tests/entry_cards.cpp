/*
 * Describes a card in which equal iDs pair a certificate with its key, 45 for signing and 46 for
 * decryption, while the CA certificate, iD 50, has no key.
 */
#include "entry_cards.h"

#include "testing/certificates.h"

using vxtest::TestCertificate;

namespace romini_test {

P15Card TwoContainerCard() {
    P15Card card;
    card.certs = {{{0x45}, TestCertificate(1024, 0, "Signer").der, false, {}},
                  {{0x46}, TestCertificate(1024, 1, "Decrypter").der, false, {}},
                  {{0x50}, TestCertificate(1024, 2, "Root").der, true, {}}};
    card.keys = {{{0x45}, kUsageSign | kUsageNonRepudiation, 0x01, 1024, {}, true},
                 {{0x46}, kUsageDecrypt | kUsageUnwrap, 0x02, 1024, {}, true}};
    return card;
}

}  // namespace romini_test
