/*
 * Builds the virtual cards the tests run against, and the temporary environment around them. A
 * small profile is turned into a card model by build_card, and the fixed cards are kept in
 * function statics, so their keys are generated once. The variants start from a copy of such a
 * model, decode one PKCS#15 directory, change it and put the encoded result back. Functions
 * returning a reference share their model between tests; those returning by value give the caller
 * one to alter.
 */
#include "cards.h"

#include <stdexcept>

#include "pkcs15/codec.h"
#include "simcard/personalize.h"
#include "testing/certificates.h"
#include "testing/scoped_env.h"
#include "testing/kit_profile.h"
#include "testing/temp_environment.h"

namespace cardtool_test {
namespace {

// Keys alternate between signing and decrypting, starting with signing: with 8 keys, indexes 0, 2,
// 4 and 6 sign. Labels from the third key on count from 1, so index 2 becomes "Key 3". Zero leaves
// the profile without user keys.
simcard::CardProfile smallProfile(int userKeys) {
    simcard::CardProfile p;
    p.serial = {1, 2, 3, 4, 5, 6};
    p.ca_bits = 1024;
    for (int i = 0; i < userKeys; ++i) {
        simcard::KeySpec key;
        key.bits = 1024;
        key.use = i % 2 ? simcard::KeyUse::Decrypt : simcard::KeyUse::Sign;
        key.label = i == 0   ? "Signature key"
                    : i == 1 ? "Encryption key"
                             : "Key " + std::to_string(i + 1);
        p.keys.push_back(key);
    }
    return p;
}

// Rewrites the AODF with the objects chosen and ordered by pick.
template <class Pick>
simcard::CardModel withAodf(simcard::CardModel model, Pick pick) {
    // The model came in by value, so replacing the file leaves the caller's card as it was. Only
    // this directory changes, not the PINs the card itself holds.
    const simcard::FileNode* aodf = model.find(simcard::layout::kAodf);
    if (!aodf) throw std::runtime_error("no AODF");
    auto decoded = pkcs15::decode_directory(pkcs15::ObjectClass::Pin, aodf->data);
    if (!decoded) throw std::runtime_error("AODF: " + decoded.error);
    model.put_file(simcard::layout::kAodf, pkcs15::encode_directory(pick(*decoded.value)));
    return model;
}

constexpr uint32_t kUnblockingFlag = 1u << 6;
constexpr uint32_t kSoFlag = 1u << 7;

}  // namespace

const simcard::CardModel& demoCard() {
    static const simcard::CardModel model = simcard::build_card(smallProfile(2));
    return model;
}

const simcard::CardModel& ecCaCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile(2);
        p.ca_certificates = {
            simcard::Certificate::from_der(vxtest::EcCertificate("Vaultix EC CA"))};
        return simcard::build_card(p);
    }();
    return model;
}

const simcard::CardModel& oneCertCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile(0);
        return simcard::build_card(p);
    }();
    return model;
}

const simcard::CardModel& noCertCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile(0);
        // With no user keys either, nothing is left that would bring a certificate.
        p.ca_count = 0;
        return simcard::build_card(p);
    }();
    return model;
}

const simcard::CardModel& eightCertCard() {
    static const simcard::CardModel model = simcard::build_card(smallProfile(8));
    return model;
}

const simcard::CardModel& soPinFirstCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = smallProfile(0);
        p.admin_pin = "87654321";
        return simcard::build_card(p);
    }();
    return model;
}

// The base is a one-key card of its own, built with an administrator PIN so that the AODF has an
// entry for the filter to keep.
simcard::CardModel soPinOnlyCard() {
    static const simcard::CardModel base = [] {
        simcard::CardProfile p = smallProfile(1);
        p.admin_pin = "87654321";
        return simcard::build_card(p);
    }();
    return withAodf(base, [](const std::vector<pkcs15::Object>& pins) {
        std::vector<pkcs15::Object> out;
        for (const auto& o : pins)
            if (o.pin.flags & kSoFlag) out.push_back(o);
        return out;
    });
}

simcard::CardModel unblockingFirstCard() {
    return withAodf(demoCard(), [](const std::vector<pkcs15::Object>& pins) {
        std::vector<pkcs15::Object> out;
        // Two passes over the list put the unblocking entries first and keep the order within each
        // group: user PIN, unblocking code becomes unblocking code, user PIN.
        for (bool unblocking : {true, false})
            for (const auto& o : pins)
                if (((o.pin.flags & kUnblockingFlag) != 0) == unblocking) out.push_back(o);
        return out;
    });
}

simcard::CardModel oddLabelCard() {
    simcard::CardModel model = demoCard();
    const simcard::FileNode* cdf = model.find(simcard::layout::kCdf);
    if (!cdf) throw std::runtime_error("no CDF");
    auto decoded = pkcs15::decode_directory(pkcs15::ObjectClass::Certificate, cdf->data);
    // The emptiness check has to come before the first entry is touched below.
    if (!decoded || decoded.value->empty()) throw std::runtime_error("CDF: " + decoded.error);
    (*decoded.value)[0].label = "Bad\x1b[31m\xff label";
    model.put_file(simcard::layout::kCdf, pkcs15::encode_directory(*decoded.value));
    return model;
}

simcard::CardModel cardWithTries(int pinTries, int pukTries) {
    simcard::CardModel model = demoCard();
    simcard::FileNode* app = model.find(simcard::layout::kApp);
    if (!app) throw std::runtime_error("no application DF");
    // The counters are changed in the copied model, so demoCard keeps its own. For example, (0,
    // 10) gives a card whose PIN is blocked but can still be unblocked.
    for (auto& pin : app->pins) {
        if (pin.unblocking) {
            pin.tries_left = pukTries;
        } else {
            pin.tries_left = pinTries;
        }
    }
    return model;
}

const std::filesystem::path& tempRoot() {
    // Members are built in order and destroyed in reverse, so the variable that turns real readers
    // off is restored before the temporary files go.
    struct Environment {
        vxtest::TempEnvironment files;
        vxtest::ScopedEnv noRealReaders{"VAULTIX_PCSCLITE", "none"};
    };
    static const Environment environment;
    return environment.files.root();
}

void installCardProfile() {
    // Evaluating tempRoot() first also sets up the environment, so this works as the first call in
    // a program.
    if (!vxtest::install_kit_profile(tempRoot() / "install", VAULTIX_SOURCE_DIR))
        throw std::runtime_error("cannot install the kit's card profile");
}

void removeCardProfile() {
    vxtest::remove_kit_profile();
}

}  // namespace cardtool_test
