// The PKCS#15 files of a personalised card, encoded by the shared codec.
#include "pkcs15/codec.h"
#include "personalize_parts.h"

namespace simcard::personalize {
namespace {

// Describes what the builder has put on the card. Ids, references and file numbers must match that
// side exactly, or a reader that follows the directories ends at the wrong object. It holds only
// references and lives for a single write().
struct DirectoryWriter {
    CardModel& model;
    const CardProfile& profile;
    const std::vector<PreparedKey>& keys;
    const std::vector<Certificate>& cas;

    Bytes app_path(uint16_t fid) const { return path_to_bytes({layout::kApp[0], fid}); }

    pkcs15::Object pin_entry(const char* label, const Bytes& id, uint8_t reference,
                             uint32_t extra_flags, const Bytes& unblocked_by) const {
        pkcs15::Object o;
        o.object_class = pkcs15::ObjectClass::Pin;
        o.label = label;
        o.flags = pkcs15::object_flags::kPrivate | pkcs15::object_flags::kModifiable;
        // On a PIN entry auth_id names the code that unblocks it. Only the user PIN has one, the
        // PUK; this mirrors unblock_reference on the card side.
        o.auth_id = unblocked_by;
        o.id = id;
        using namespace pkcs15::pin_flags;
        o.pin.flags = kInitialized | extra_flags | (profile.pin_local ? kLocal : 0) |
                      (profile.pin_pad_char ? kNeedsPadding : 0);
        o.pin.type = pkcs15::PinType::AsciiNumeric;
        // This is the length the holder may type, so it stays at the profile's minimum even with
        // padding, while the card's own PinObject then demands the full padded length.
        o.pin.min_length = profile.pin_min_length;
        o.pin.stored_length = profile.pin_max_length;
        o.pin.max_length = profile.pin_max_length;
        // The plain number, without the bit 0x80 that the key files use for a local PIN; here
        // kLocal and the path say where the PIN lives.
        o.pin.reference = reference;
        o.pin.pad_char = profile.pin_pad_char;
        if (profile.pin_local) o.pin.path = path_to_bytes(layout::kApp);
        return o;
    }

    // The administrator entry appears under the same condition as its PIN object in
    // add_card_objects, so the directory never lists a PIN the card lacks.
    Bytes aodf() const {
        std::vector<pkcs15::Object> entries;
        if (profile.admin_pin)
            entries.push_back(pin_entry("Administrator PIN", kAdminPinId, kAdminPinRef,
                                        pkcs15::pin_flags::kSoPin, {}));
        entries.push_back(pin_entry("User PIN", kUserPinId, kUserPinRef, 0, kPukId));
        entries.push_back(pin_entry("PUK", kPukId, kPukRef, pkcs15::pin_flags::kUnblockingPin, {}));
        return padded(pkcs15::encode_directory(entries));
    }

    // The private and public entries of a key, and its certificate entry in cdf(), carry the same
    // id, which is how PKCS#15 readers pair them.
    pkcs15::Object key_entry(const PreparedKey& k, bool is_private) const {
        pkcs15::Object o;
        o.object_class =
            is_private ? pkcs15::ObjectClass::PrivateKey : pkcs15::ObjectClass::PublicKey;
        o.label = k.spec.label;
        o.id = k.spec.id;
        o.modulus_length = k.key.bits();
        const Usage u = usage_of(k.spec.use);
        if (is_private) {
            o.flags = pkcs15::object_flags::kPrivate | pkcs15::object_flags::kModifiable;
            // Points to the user PIN entry by its id, matching the PIN reference stored in the key
            // file.
            o.auth_id = kUserPinId;
            o.usage = u.private_key;
            // A supplied key has existed outside the card, so it is marked sensitive and no more.
            // A generated one may also claim that it was always sensitive, never extractable and
            // made locally.
            o.access_flags = pkcs15::access_flags::kSensitive |
                             (k.spec.key ? 0
                                         : pkcs15::access_flags::kAlwaysSensitive |
                                               pkcs15::access_flags::kNeverExtractable |
                                               pkcs15::access_flags::kLocal);
            o.key_reference = k.reference;
            o.path = app_path(k.key_file);
        } else {
            o.flags = pkcs15::object_flags::kModifiable;
            o.usage = u.public_key;
            // The public key is a plain file to be read out, not a key the card computes with.
            o.native = false;
            o.path = app_path(k.public_key_file);
        }
        return o;
    }

    Bytes key_directory(bool is_private) const {
        std::vector<pkcs15::Object> entries;
        for (const auto& k : keys)
            entries.push_back(key_entry(k, is_private));
        return padded(pkcs15::encode_directory(entries));
    }

    // Lists user certificates first, then the CAs. A key without a certificate gets no entry, but
    // its file number stays unused, so the numbers of the others do not shift.
    Bytes cdf() const {
        std::vector<pkcs15::Object> entries;
        for (const auto& k : keys) {
            if (k.certificate.empty()) continue;
            pkcs15::Object o;
            o.object_class = pkcs15::ObjectClass::Certificate;
            o.label = k.spec.label;
            o.flags = pkcs15::object_flags::kModifiable;
            o.id = k.spec.id;
            o.path = app_path(k.certificate_file);
            entries.push_back(std::move(o));
        }
        for (size_t i = 0; i < cas.size(); ++i) {
            pkcs15::Object o;
            o.object_class = pkcs15::ObjectClass::Certificate;
            o.label = "CA " + std::to_string(i + 1);
            o.flags = pkcs15::object_flags::kModifiable;
            // Two bytes, CA 01 for the first, so these ids cannot equal the one-byte ids that keys
            // get by default.
            o.id = {0xCA, static_cast<uint8_t>(i + 1)};
            o.authority = true;
            // Repeats the counting of add_card_objects: with two keys, i = 0 gives 5503.
            o.path = app_path(static_cast<uint16_t>(kFirstCertificateFile + keys.size() + i));
            entries.push_back(std::move(o));
        }
        return padded(pkcs15::encode_directory(entries));
    }

    // Adds zero bytes after the last entry, making the file larger than its content: 200 bytes
    // with a padding of 56 give an EF of 256. The four object directories get this; EF.DIR,
    // TokenInfo and the ODF do not.
    Bytes padded(Bytes directory) const {
        directory.resize(directory.size() + profile.directory_padding, 0x00);
        return directory;
    }

    // Lays down the trail a reader follows: EF.DIR names the application, the ODF there names the
    // four directories, and these name the objects. The ODF holds only paths, so it can be written
    // before the directories.
    void write() {
        pkcs15::Application app{pkcs15::kPkcs15Aid, profile.label, path_to_bytes(layout::kApp), {}};
        model.put_file(layout::kDir, pkcs15::encode_application(app));
        // The serial comes from the model, not the profile, because build_card may have drawn a
        // random one.
        pkcs15::TokenInfo info{0, model.serial, profile.manufacturer, profile.label,
                               pkcs15::token_flags::kLoginRequired};
        model.put_file(layout::kTokenInfo, pkcs15::encode_tokeninfo(info));
        using pkcs15::OdfKind;
        model.put_file(layout::kOdf,
                       pkcs15::encode_odf({{OdfKind::PrivateKeys, path_to_bytes(layout::kPrkdf)},
                                           {OdfKind::PublicKeys, path_to_bytes(layout::kPukdf)},
                                           {OdfKind::Certificates, path_to_bytes(layout::kCdf)},
                                           {OdfKind::AuthObjects, path_to_bytes(layout::kAodf)}}));
        model.put_file(layout::kAodf, aodf());
        model.put_file(layout::kPrkdf, key_directory(true));
        model.put_file(layout::kPukdf, key_directory(false));
        model.put_file(layout::kCdf, cdf());
    }
};

}  // namespace

void write_pkcs15_files(CardModel& model, const CardProfile& profile,
                        const std::vector<PreparedKey>& keys, const std::vector<Certificate>& cas) {
    DirectoryWriter{model, profile, keys, cas}.write();
}

}  // namespace simcard::personalize
