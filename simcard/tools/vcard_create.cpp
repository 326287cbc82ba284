// vcard create: a profile from the options, then the card, saved as an image.
#include <functional>
#include <iostream>
#include <sstream>

#include "simcard/card_image.h"
#include "simcard/personalize.h"
#include "vcard.h"

namespace vcard {
namespace {

using namespace simcard;

// Turns the arguments of vcard create into a CardProfile, has build_card make the card and saves
// it to the --out path. create_command looks up each option in kOptions and runs that entry's
// function on one CreateState, which gathers the results. The value helpers parse single words and
// throw UsageError for text they can't use, and key_value reads the comma-separated fields of
// --key into a KeySpec. Options take effect in the order given, except that the --demo profile is
// put in place before the walk begins.
struct CreateState {
    CardProfile profile;
    std::string out;
    bool demo = false;
};

Bytes hex_value(const std::string& text, const std::string& option) {
    auto bytes = from_hex(text);
    if (!bytes) throw UsageError{option + " needs hexadecimal bytes"};
    return *bytes;
}

Bytes atr_value(const std::string& text) {
    // Names are tried before hex. They contain letters that are no hex digits, so a name can't be
    // mistaken for ATR bytes. A word that is neither, such as 3G, ends in a UsageError.
    const std::pair<const char*, const Bytes*> named[] = {
        {"cardos12", &atrs::kCardOs12}, {"cardos13", &atrs::kCardOs13}, {"setcos", &atrs::kSetCos}};
    for (const auto& [name, atr] : named)
        if (text == name) return *atr;
    return hex_value(text, "--atr");
}

KeyUse use_value(const std::string& text) {
    const std::pair<const char*, KeyUse> named[] = {
        {"sign", KeyUse::Sign}, {"decrypt", KeyUse::Decrypt}, {"both", KeyUse::Both}};
    for (const auto& [name, use] : named)
        if (text == name) return use;
    throw UsageError{"key use must be sign, decrypt or both"};
}

// bits=N,use=sign|decrypt|both,id=HEX,label=TEXT,key=PEM,cert=FILE,p12=FILE,pass=TEXT,nocert
KeySpec key_value(const std::string& text, CardProfile& profile) {
    KeySpec spec;
    // Only noted during the loop and used after it, because pass= may come after p12= in the text.
    std::string p12, pass;
    std::istringstream items(text);
    std::string item;
    // Each comma ends a field and there is no quoting, so a label, file name or password given
    // here can't contain one.
    while (std::getline(items, item, ',')) {
        // Only the first equals sign splits: "label=a=b" sets the label to "a=b". A field without
        // one, such as nocert, is all name and has an empty value.
        const auto eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        // The functions hold references to this round's value, so the table is built anew for each
        // field.
        const std::pair<const char*, std::function<void()>> fields[] = {
            {"bits", [&] { spec.bits = to_number(value, "--key bits"); }},
            {"use", [&] { spec.use = use_value(value); }},
            {"id", [&] { spec.id = hex_value(value, "--key id"); }},
            {"label", [&] { spec.label = value; }},
            {"key", [&] { spec.key = load_key_file(value); }},
            {"cert", [&] { spec.certificate = load_certificate_file(value); }},
            {"p12", [&] { p12 = value; }},
            {"pass", [&] { pass = value; }},
            {"nocert", [&] { spec.certificate_on_card = false; }},
        };
        bool known = false;
        for (const auto& [field, apply] : fields)
            if (name == field) apply(), known = true;
        if (!known) throw UsageError{"unknown key field \"" + name + "\""};
    }
    // The PKCS#12 content replaces what key= and cert= set, wherever they stood in the text. Its
    // CA certificates go to the profile, as they belong to the card and not to one key.
    if (!p12.empty()) {
        Pkcs12Content content = load_pkcs12_file(p12, pass);
        spec.key = content.key;
        spec.certificate = content.certificate;
        for (auto& ca : content.ca_certificates)
            profile.ca_certificates.push_back(ca);
    }
    wipeSecret(pass);
    return spec;
}

using Apply = std::function<void(CreateState&, const std::string&)>;

// takes_value decides whether create_command consumes the next word. An entry without a value is
// called with an empty string.
struct CreateOption {
    const char* name;
    bool takes_value;
    Apply apply;
};

const CreateOption kOptions[] = {
    {"--out", true, [](CreateState& s, const std::string& v) { s.out = v; }},
    {"--demo", false, [](CreateState& s, const std::string&) { s.demo = true; }},
    {"--atr", true, [](CreateState& s, const std::string& v) { s.profile.atr = atr_value(v); }},
    {"--serial", true,
     [](CreateState& s, const std::string& v) { s.profile.serial = hex_value(v, "--serial"); }},
    {"--label", true, [](CreateState& s, const std::string& v) { s.profile.label = v; }},
    {"--manufacturer", true,
     [](CreateState& s, const std::string& v) { s.profile.manufacturer = v; }},
    {"--pin", true, [](CreateState& s, const std::string& v) { s.profile.pin = v; }},
    {"--puk", true, [](CreateState& s, const std::string& v) { s.profile.puk = v; }},
    {"--pin-pad", true,
     [](CreateState& s, const std::string& v) {
         const Bytes b = hex_value(v, "--pin-pad");
         if (b.size() != 1) throw UsageError{"--pin-pad needs one byte"};
         s.profile.pin_pad_char = b[0];
     }},
    {"--pin-min", true,
     [](CreateState& s, const std::string& v) {
         s.profile.pin_min_length = static_cast<int>(to_number(v, "--pin-min"));
     }},
    {"--pin-max", true,
     [](CreateState& s, const std::string& v) {
         s.profile.pin_max_length = static_cast<int>(to_number(v, "--pin-max"));
     }},
    {"--pin-tries", true,
     [](CreateState& s, const std::string& v) {
         s.profile.pin_tries = static_cast<int>(to_number(v, "--pin-tries"));
     }},
    {"--puk-tries", true,
     [](CreateState& s, const std::string& v) {
         s.profile.puk_tries = static_cast<int>(to_number(v, "--puk-tries"));
     }},
    {"--pin-global", false,
     [](CreateState& s, const std::string&) { s.profile.pin_local = false; }},
    {"--admin-pin", true, [](CreateState& s, const std::string& v) { s.profile.admin_pin = v; }},
    {"--key", true,
     [](CreateState& s, const std::string& v) {
         // Adds a key after those already in the profile, so --key can be repeated and never
         // replaces an earlier key.
         s.profile.keys.push_back(key_value(v, s.profile));
     }},
    {"--ca", true,
     [](CreateState& s, const std::string& v) {
         s.profile.ca_count = static_cast<int>(to_number(v, "--ca"));
     }},
    {"--ca-bits", true,
     [](CreateState& s, const std::string& v) { s.profile.ca_bits = to_number(v, "--ca-bits"); }},
    {"--ca-cert", true,
     [](CreateState& s, const std::string& v) {
         s.profile.ca_certificates.push_back(load_certificate_file(v));
     }},
    {"--pad-directories", true,
     [](CreateState& s, const std::string& v) {
         s.profile.directory_padding = to_number(v, "--pad-directories");
     }},
};

}  // namespace

int create_command(const Args& args) {
    CreateState state;
    // --demo sets the starting profile; the other options then change it.
    for (const auto& a : args)
        if (a == "--demo") state.profile = demo_profile();
    ArgReader reader(args);
    while (!reader.done()) {
        const std::string name = reader.option();
        const CreateOption* found = nullptr;
        // The search runs on after a match, so with two entries of one name the later would win;
        // names in kOptions should stay unique.
        for (const auto& o : kOptions)
            if (name == o.name) found = &o;
        if (found == nullptr) throw UsageError{"unknown option " + name};
        std::string value = found->takes_value ? reader.value(name) : "";
        found->apply(state, value);
        // The word may have been a PIN, a PUK or a --key text with a password, so this copy is
        // wiped once the option has been applied.
        wipeSecret(value);
    }
    // Checked after the walk, since --out may stand anywhere; "create --demo" alone ends here.
    if (state.out.empty()) throw UsageError{"--out IMAGE is required"};
    // The card is built before the file is touched, so a profile that build_card refuses leaves an
    // existing image as it was.
    const CardModel card = build_card(state.profile);
    save_image(card, state.out);
    std::cout << "vcard: card image written to " << state.out << " (serial " << to_hex(card.serial)
              << ")\n";
    return 0;
}

}  // namespace vcard
