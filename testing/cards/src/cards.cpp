/*
 * Builds virtual cards either from a profile handed to build_card or by changing a copy of a
 * finished model, mostly by decoding a directory file and encoding it again. Functions that return
 * a reference keep their model in a local static, built on the first call, and derived cards build
 * their base the same way. Functions that return by value give the caller a model of its own to
 * change.
 */
#include "testing/cards.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "pkcs15/codec.h"
#include "testing/certificates.h"

namespace vxtest {
namespace {

// The label withUserKeys gives the key at that index.
std::string userKeyLabel(size_t index) {
    // Index 0 and 1 have fixed names; from there the number is the index plus one, so index 2
    // gives "Key 3".
    return index == 0   ? "Signature key"
           : index == 1 ? "Encryption key"
                        : "Key " + std::to_string(index + 1);
}

// The card with its AODF rewritten to the PIN objects pick chooses, in pick's order.
template <class Pick>
simcard::CardModel withAodf(simcard::CardModel model, Pick pick) {
    // The model came in by value, so the caller's card stays as it is. This pointer leads into the
    // copy and is read before put_file replaces the file.
    const simcard::FileNode* aodf = model.find(simcard::layout::kAodf);
    if (!aodf) throw std::runtime_error("no AODF");
    auto decoded = pkcs15::decode_directory(pkcs15::ObjectClass::Pin, aodf->data);
    if (!decoded) throw std::runtime_error("AODF: " + decoded.error);
    // The order pick returns is the order of the entries in the new file.
    model.put_file(simcard::layout::kAodf, pkcs15::encode_directory(pick(*decoded.value)));
    return model;
}

bool hasFlag(const pkcs15::Object& pin, uint32_t flag) {
    return (pin.pin.flags & flag) != 0;
}

}  // namespace

simcard::CardProfile withUserKeys(simcard::CardProfile profile, int count, unsigned bits) {
    // The profile's own keys go first, so a count of 0 leaves a card without user keys.
    profile.keys.clear();
    for (int i = 0; i < count; ++i) {
        simcard::KeySpec key;
        key.bits = bits;
        // Even indexes sign and odd ones decrypt: three keys are Sign, Decrypt, Sign.
        key.use = i % 2 ? simcard::KeyUse::Decrypt : simcard::KeyUse::Sign;
        key.label = userKeyLabel(static_cast<size_t>(i));
        profile.keys.push_back(key);
    }
    return profile;
}

simcard::CardProfile testProfile(const TestCardOptions& options) {
    simcard::CardProfile p;
    p.serial = options.serial;
    p.ca_count = options.caCount;
    p.ca_bits = 1024;
    for (simcard::KeyUse use : options.keys) {
        simcard::KeySpec key;
        key.bits = 1024;
        key.use = use;
        // The size before the push is this key's index. Unlabelled keys keep KeySpec's default
        // label.
        if (options.labelled) key.label = userKeyLabel(p.keys.size());
        p.keys.push_back(key);
    }
    return p;
}

simcard::CardProfile issuedProfile(int userKeys) {
    return withUserKeys(simcard::demo_profile(), userKeys, 2048);
}

const simcard::CardModel& demoCard() {
    static const simcard::CardModel model = simcard::build_card(testProfile());
    return model;
}

const simcard::CardModel& oneCertCard() {
    static const simcard::CardModel model = simcard::build_card(testProfile({.keys = {}}));
    return model;
}

const simcard::CardModel& noCertCard() {
    static const simcard::CardModel model =
        simcard::build_card(testProfile({.keys = {}, .caCount = 0}));
    return model;
}

const simcard::CardModel& eightCertCard() {
    // The eight keys replace the two that testProfile sets; its CA stays.
    static const simcard::CardModel model =
        simcard::build_card(withUserKeys(testProfile(), 8, 1024));
    return model;
}

const simcard::CardModel& soPinFirstCard() {
    // The lambda lets the profile be changed before the static is initialised, still just once.
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = testProfile({.keys = {}});
        p.admin_pin = "87654321";
        return simcard::build_card(p);
    }();
    return model;
}

const simcard::CardModel& soPinOnlyCard() {
    // Starts from soPinFirstCard because testProfile sets no administrator PIN, so demoCard would
    // not do as the base.
    static const simcard::CardModel model =
        withAodf(soPinFirstCard(), [](const std::vector<pkcs15::Object>& pins) {
            std::vector<pkcs15::Object> out;
            for (const auto& o : pins)
                if (hasFlag(o, pkcs15::pin_flags::kSoPin)) out.push_back(o);
            return out;
        });
    return model;
}

simcard::CardModel unblockingFirstCard() {
    return withAodf(demoCard(), [](const std::vector<pkcs15::Object>& pins) {
        std::vector<pkcs15::Object> out;
        // Two passes over the same list: the unblocking codes first, then the rest, each group in
        // its old order. A user PIN followed by its unblocking code comes out as code, then PIN.
        for (bool unblocking : {true, false})
            for (const auto& o : pins)
                if (hasFlag(o, pkcs15::pin_flags::kUnblockingPin) == unblocking) out.push_back(o);
        return out;
    });
}

simcard::CardModel oddLabelCard() {
    simcard::CardModel model = demoCard();
    const simcard::FileNode* cdf = model.find(simcard::layout::kCdf);
    if (!cdf) throw std::runtime_error("no CDF");
    auto decoded = pkcs15::decode_directory(pkcs15::ObjectClass::Certificate, cdf->data);
    // An empty directory must stop here, because the next line takes entry 0.
    if (!decoded || decoded.value->empty()) throw std::runtime_error("CDF: " + decoded.error);
    (*decoded.value)[0].label = "Bad\x1b[31m\xff label";
    model.put_file(simcard::layout::kCdf, pkcs15::encode_directory(*decoded.value));
    return model;
}

const simcard::CardModel& ecCaCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = testProfile();
        // ca_count keeps the 1 from testProfile, so this certificate comes on top of the generated
        // CA.
        p.ca_certificates = {simcard::Certificate::from_der(EcCertificate("Vaultix EC CA"))};
        return simcard::build_card(p);
    }();
    return model;
}

simcard::CardModel cardWithTries(int pinTries, int pukTries) {
    simcard::CardModel model = demoCard();
    simcard::FileNode* app = model.find(simcard::layout::kApp);
    if (!app) throw std::runtime_error("no application DF");
    // Changes the counters inside the copied model. With cardWithTries(1, 5) the unblocking code
    // gets 5 tries and the other PINs 1.
    for (auto& pin : app->pins)
        pin.tries_left = pin.unblocking ? pukTries : pinTries;
    return model;
}

simcard::CardModel issuedCard(int userKeys) {
    return simcard::build_card(issuedProfile(userKeys));
}

}  // namespace vxtest
