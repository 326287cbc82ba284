// Every write sequence interrupted at each of its card writes in turn (the card answers that
// command with an error): afterwards the card still binds, every object it lists has its file,
// ROMINI loads it, a failed sequence leaves the card as it was, and an update never loses the
// certificate.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "testing/faulty_card.h"
#include "init_fixture.h"
#include "key_args.h"
#include "mdhost/card_session.h"
#include "testing/certificates.h"

using namespace cardlib_test;

namespace {

using Bytes = std::vector<u8>;

const Bytes& big_certificate() {
    static const Bytes der = vxtest::SelfSigned(rsa_key().get(), "Renewed", 99, 3500);
    return der;
}

// What a bound card shows: certificate DER by identifier, key counts, the files of DF 5015.
struct CardView {
    std::map<Bytes, Bytes> certificates;
    int private_keys = 0;
    int public_keys = 0;
    Bytes files;
};

class InterruptedWrites : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        install_profile();
    }

    // A fresh demo card behind a FaultyCard, bound for writing with the PIN cached.
    void open() {
        vcard = std::make_shared<simcard::VirtualCard>(vxtest::demoCard());
        faulty = std::make_shared<vxtest::FaultyCard>(vcard);
        platform::attach_virtual_reader(kReader, faulty);
        ASSERT_EQ(sc_establish_context(&ctx, "default"), 0);
        ASSERT_EQ(sc_connect_card(find_reader(kReader), 0, &card), 0);
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
        cache_user_pin();
        ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    }

    void close() {
        if (profile) sc_pkcs15init_unbind(profile);
        profile = nullptr;
        sc_keycache_clear();
        CardTest::TearDown();
        p15 = nullptr;
        card = nullptr;
        ctx = nullptr;
    }

    void TearDown() override { close(); }

    // Binds afresh and checks that every listed object has its file.
    CardView view() {
        CardView v;
        sc_pkcs15_unbind(p15);
        p15 = nullptr;
        EXPECT_EQ(sc_pkcs15_bind(card, &p15), 0);
        if (!p15) return v;
        sc_pkcs15_object_t* objs[32];
        // A damaged directory does not fail the bind; its class then fails to list.
        const int certs = sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, objs, 32);
        EXPECT_GE(certs, 0) << "certificate directory damaged";
        for (int i = 0; i < certs; ++i) {
            const auto* info = static_cast<sc_pkcs15_cert_info_t*>(objs[i]->data);
            sc_pkcs15_cert_t* cert = nullptr;
            EXPECT_EQ(sc_pkcs15_read_certificate(p15, info, &cert), 0) << objs[i]->label;
            if (!cert) continue;
            v.certificates[Bytes(info->id.value, info->id.value + info->id.len)] =
                Bytes(cert->data, cert->data + cert->data_len);
            sc_pkcs15_free_certificate(cert);
        }
        for (unsigned type : {SC_PKCS15_TYPE_PRKEY, SC_PKCS15_TYPE_PUBKEY}) {
            const int n = sc_pkcs15_get_objects(p15, type, objs, 32);
            EXPECT_GE(n, 0) << "key directory damaged";
            (type == SC_PKCS15_TYPE_PRKEY ? v.private_keys : v.public_keys) = n;
            for (int i = 0; i < n; ++i) {
                const auto* info = static_cast<sc_pkcs15_prkey_info_t*>(objs[i]->data);
                EXPECT_EQ(sc_select_file(card, &info->path, nullptr), 0) << objs[i]->label;
            }
        }
        sc_path_t app;
        sc_format_path("3F005015", &app);
        u8 list[512];
        EXPECT_EQ(sc_select_file(card, &app, nullptr), 0);
        const int n = sc_list_files(card, list, sizeof list);
        if (n > 0) v.files.assign(list, list + n);
        return v;
    }

    // ROMINI, loaded as a library by mdhost's host, acquires the card and serves the container
    // map and each container's certificate file. The number of certificates served, or -1.
    int romini_certificates() {
        static const mdhost::MinidriverLibrary library(ROMINI_LIBRARY);
        try {
            mdhost::CardSession session(library, kReader);
            const mdhost::Bytes map = session.ReadFile("mscp", "cmapfile");
            int served = 0;
            CONTAINER_MAP_RECORD record;
            for (size_t i = 0; (i + 1) * sizeof record <= map.size(); ++i) {
                memcpy(&record, map.data() + i * sizeof record, sizeof record);
                if (!(record.bFlags & CONTAINER_MAP_VALID_CONTAINER)) continue;
                if (!record.wSigKeySizeBits && !record.wKeyExchangeKeySizeBits) continue;
                char name[8];
                snprintf(name, sizeof name, "%s%02X", record.wSigKeySizeBits ? "ksc" : "kxc",
                         static_cast<unsigned>(i));
                if (session.ReadFile("mscp", name).empty()) return -1;
                ++served;
            }
            return served;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "ROMINI: " << e.what();
            return -1;
        }
    }

    // The files other than directories (44xx), which a write that is taken back may leave in
    // a new place.
    static Bytes object_files(const CardView& v) {
        Bytes out;
        for (size_t i = 0; i + 1 < v.files.size(); i += 2)
            if (v.files[i] != 0x44) out.insert(out.end(), {v.files[i], v.files[i + 1]});
        return out;
    }

    using Operation = std::function<int()>;
    // Checks the card after the operation gave r; before is the card ahead of it.
    using Check = std::function<void(const CardView& before, const CardView& after, int r)>;

    // Runs the operation on a fresh card once per write step, failing that step, until it
    // runs through without meeting the failure. Returns the number of write steps.
    int interrupt_each_step(const Operation& op, const Check& check) {
        for (int step = 1; step < 400; ++step) {
            SCOPED_TRACE("write step " + std::to_string(step));
            open();
            const CardView before = view();
            faulty->fail_write(step);
            const int r = op();
            const bool injected = faulty->injected();
            faulty->fail_write(0);
            const CardView after = view();
            EXPECT_GE(romini_certificates(), 1);
            check(before, after, r);
            if (!injected) {
                EXPECT_EQ(r, 0);
            }
            if (r < 0) {
                EXPECT_EQ(object_files(after), object_files(before)) << "a failed write left files";
            }
            close();
            if (!injected || HasFailure()) {
                RecordProperty("write_steps", step - 1);
                return step - 1;
            }
        }
        ADD_FAILURE() << "the operation never finished";
        return 0;
    }

    sc_pkcs15_object_t* certificate_45() {
        sc_pkcs15_id_t id;
        sc_pkcs15_format_id("45", &id);
        sc_pkcs15_object_t* cert = nullptr;
        sc_pkcs15_find_cert_by_id(p15, &id, &cert);
        return cert;
    }

    std::shared_ptr<vxtest::FaultyCard> faulty;
    sc_profile* profile = nullptr;
};

const Bytes kId45 = {0x45};

// Update: after every interruption certificate 45 is the old one (failure) or the new one
// (success), and nothing else changed.
void expect_old_or_new(const CardView& before, const CardView& after, int r, const Bytes& fresh) {
    ASSERT_TRUE(after.certificates.count(kId45)) << "the certificate was lost";
    EXPECT_EQ(after.certificates.at(kId45), r < 0 ? before.certificates.at(kId45) : fresh);
    EXPECT_EQ(after.certificates.size(), before.certificates.size());
}

TEST_F(InterruptedWrites, UpdateToALargerCertificateNeverLosesIt) {
    const Bytes& fresh = big_certificate();
    ASSERT_GT(fresh.size(), 3000u);
    const int steps = interrupt_each_step(
        [&] {
            return sc_pkcs15init_update_certificate(p15, profile, certificate_45(), fresh.data(),
                                                    fresh.size());
        },
        [&](const CardView& before, const CardView& after, int r) {
            expect_old_or_new(before, after, r, fresh);
        });
    EXPECT_GE(steps, 4);  // create, write in chunks, CDF, delete the old file
}

TEST_F(InterruptedWrites, UpdateInPlaceNeverLosesIt) {
    Bytes fresh;
    const int steps = interrupt_each_step(
        [&] {
            // The same length as the old certificate: another signature byte.
            sc_pkcs15_cert_t* old = nullptr;
            sc_pkcs15_read_certificate(
                p15, static_cast<sc_pkcs15_cert_info_t*>(certificate_45()->data), &old);
            fresh.assign(old->data, old->data + old->data_len);
            sc_pkcs15_free_certificate(old);
            fresh.back() ^= 0x5A;
            return sc_pkcs15init_update_certificate(p15, profile, certificate_45(), fresh.data(),
                                                    fresh.size());
        },
        [&](const CardView& before, const CardView& after, int r) {
            expect_old_or_new(before, after, r, fresh);
        });
    EXPECT_EQ(steps, 1);  // one UPDATE BINARY
}

TEST_F(InterruptedWrites, StoringALargeCertificateAddsItWholeOrNotAtAll) {
    const Bytes& der = big_certificate();
    const int steps = interrupt_each_step(
        [&] {
            sc_pkcs15init_certargs_t args{};
            args.label = const_cast<char*>("Large CA");
            args.authority = 1;
            args.der_encoded.value = const_cast<u8*>(der.data());
            args.der_encoded.len = der.size();
            return sc_pkcs15init_store_certificate(p15, profile, &args, nullptr);
        },
        [&](const CardView& before, const CardView& after, int r) {
            EXPECT_EQ(after.certificates.size(), before.certificates.size() + (r < 0 ? 0 : 1));
            if (r >= 0) {
                bool found = false;
                for (const auto& [id, bytes] : after.certificates)
                    found = found || bytes == der;
                EXPECT_TRUE(found);
            }
        });
    // The demo card's CDF is full: it grows into a new file (create, write, ODF, delete).
    EXPECT_GE(steps, 6);
}

TEST_F(InterruptedWrites, StoringAKeyAddsItWholeOrNotAtAll) {
    const int steps = interrupt_each_step(
        [&] {
            KeyArgs k(rsa_key().get());
            k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
            return sc_pkcs15init_store_private_key(p15, profile, &k.args, nullptr);
        },
        [&](const CardView& before, const CardView& after, int r) {
            const int added = r < 0 ? 0 : 1;
            EXPECT_EQ(after.private_keys, before.private_keys + added);
            EXPECT_EQ(after.public_keys, before.public_keys + added);
        });
    EXPECT_GE(steps, 5);
}

TEST_F(InterruptedWrites, StoringASplitKeyAddsBothHalvesOrNone) {
    const int steps = interrupt_each_step(
        [&] {
            KeyArgs k(rsa_key().get());
            k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
            return sc_pkcs15init_store_split_key(p15, profile, &k.args, nullptr, nullptr);
        },
        [&](const CardView& before, const CardView& after, int r) {
            EXPECT_EQ(after.private_keys, before.private_keys + (r < 0 ? 0 : 2));
            EXPECT_EQ(after.public_keys, before.public_keys + (r < 0 ? 0 : 1));
        });
    EXPECT_GE(steps, 8);
}

TEST_F(InterruptedWrites, DeletingACertificateLeavesNoEntryWithoutItsFile) {
    interrupt_each_step([&] { return sc_pkcs15init_delete_object(p15, profile, certificate_45()); },
                        [&](const CardView& before, const CardView& after, int r) {
                            // A failed entry write keeps it; a failed file deletion after the
                            // entry went is reported but leaves no entry behind.
                            if (r >= 0) {
                                EXPECT_EQ(after.certificates.count(kId45), 0u);
                            }
                            EXPECT_LE(after.certificates.size(), before.certificates.size());
                        });
}

}  // namespace
