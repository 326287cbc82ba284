// Decoded codec records into the library's fixed C records.
#include <algorithm>
#include <cstring>

#include "p15_state.h"
#include "pkcs15/der.h"

namespace cardlib {
namespace {

// Turns decoded directory records into fixed-size C structs. fill_holder handles PINs, keys and
// certificates: it sets the common part, points obj.data at the typed info inside the same holder
// and fills that info. decode_data_object does the same for data objects, straight from DER. Ids
// and paths go through to_id and to_path, which refuse what does not fit. A false result can leave
// a partly filled holder, to be discarded.
unsigned int type_of(pkcs15::ObjectClass c) {
    switch (c) {
        case pkcs15::ObjectClass::Pin:
            return SC_PKCS15_TYPE_AUTH_PIN;
        case pkcs15::ObjectClass::PrivateKey:
            return SC_PKCS15_TYPE_PRKEY_RSA;
        case pkcs15::ObjectClass::PublicKey:
            return SC_PKCS15_TYPE_PUBKEY_RSA;
        case pkcs15::ObjectClass::Certificate:
            return SC_PKCS15_TYPE_CERT_X509;
    }
    return 0;
}

// Cuts a long label instead of failing; one byte is kept for the terminator. Taking the array by
// reference makes sizeof give its full size, not a pointer's.
void copy_label(const std::string& label, char (&out)[SC_PKCS15_MAX_LABEL_SIZE]) {
    const size_t n = std::min(label.size(), sizeof out - 1);
    memcpy(out, label.data(), n);
    out[n] = '\0';
}

bool fill_pin(const pkcs15::Object& o, sc_pkcs15_pin_info_t& pin) {
    pin.reference = o.pin.reference;
    pin.flags = o.pin.flags;
    pin.type = static_cast<int>(o.pin.type);
    // Negative lengths are raised to 0 before the cast, since -1 would turn into the largest
    // size_t. An absent maximum also becomes 0, which encode_value in pin.cpp answers by using
    // stored_length.
    pin.min_length = static_cast<size_t>(std::max(o.pin.min_length, 0));
    pin.stored_length = static_cast<size_t>(std::max(o.pin.stored_length, 0));
    pin.max_length = static_cast<size_t>(std::max(o.pin.max_length.value_or(0), 0));
    pin.pad_char = o.pin.pad_char.value_or(0x00);
    pin.tries_left = -1;
    // The PIN's own id lands in pin.auth_id. The record's separate auth_id goes to obj.auth_id in
    // fill_holder, and puk_of follows that one to another PIN object.
    return to_id(o.id, pin.auth_id) && to_path(o.pin.path, pin.path);
}

bool fill_key(const pkcs15::Object& o, sc_pkcs15_prkey_info_t& key) {
    key.usage = o.usage;
    key.access_flags = o.access_flags;
    key.native = o.native ? 1 : 0;
    key.key_reference = o.key_reference.value_or(-1);
    key.modulus_length = o.modulus_length;
    return to_id(o.id, key.id) && to_path(o.path, key.path);
}

}  // namespace

bool to_path(const pkcs15::Bytes& bytes, sc_path_t& path) {
    memset(&path, 0, sizeof path);
    path.count = -1;
    path.type = SC_PATH_TYPE_PATH;
    // The record is already cleared here, so an oversized path comes back empty rather than cut
    // short.
    if (bytes.size() > sizeof path.value) return false;
    std::copy(bytes.begin(), bytes.end(), path.value);
    path.len = bytes.size();
    return true;
}

bool to_id(const pkcs15::Bytes& bytes, sc_pkcs15_id_t& id) {
    memset(&id, 0, sizeof id);
    if (bytes.size() > sizeof id.value) return false;
    std::copy(bytes.begin(), bytes.end(), id.value);
    id.len = bytes.size();
    return true;
}

bool fill_holder(const pkcs15::Object& o, ObjectHolder& h) {
    h.obj.type = type_of(o.object_class);
    copy_label(o.label, h.obj.label);
    h.obj.flags = o.flags;
    if (!to_id(o.auth_id, h.obj.auth_id)) return false;
    // From here obj.data points into h itself, so a filled holder must stay at its address.
    switch (o.object_class) {
        case pkcs15::ObjectClass::Pin:
            h.obj.data = &h.pin;
            return fill_pin(o, h.pin);
        case pkcs15::ObjectClass::PrivateKey:
            h.obj.data = &h.key;
            return fill_key(o, h.key);
        case pkcs15::ObjectClass::PublicKey:
            // Public keys share the private key's struct, and id_of casts both classes to it, so
            // the two places must change together.
            h.obj.data = &h.key;
            return fill_key(o, h.key);
        case pkcs15::ObjectClass::Certificate:
            h.obj.data = &h.cert;
            h.cert.authority = o.authority ? 1 : 0;
            return to_id(o.id, h.cert.id) && to_path(o.path, h.cert.path);
    }
    return false;
}

// opaqueDO: SEQUENCE { CommonObjectAttributes, CommonDataObjectAttributes, [1] { Path } }.
bool decode_data_object(pkcs15::ByteView entry, ObjectHolder& h) {
    namespace der = pkcs15::der;
    // An inner element running past the one that holds it is damage, not an absent field.
    if (der::check_nested(entry) != der::ReadError::None) return false;
    auto outer = der::parse_single(entry);
    if (!outer || outer->tag != der::kSequence) return false;
    der::Reader parts(outer->value);
    auto common = parts.next();
    auto data_attrs = parts.next();
    auto type_attrs = parts.next();
    if (!common || !data_attrs || !type_attrs || type_attrs->tag != der::context(1, true))
        return false;
    h.obj.type = SC_PKCS15_TYPE_DATA_OBJECT;
    h.obj.data = &h.data;
    der::Reader attrs(common->value);
    while (auto e = attrs.next()) {
        if (e->tag == der::kUtf8String) copy_label(der::to_string(e->value), h.obj.label);
        if (e->tag == der::kOctetString)
            to_id(pkcs15::Bytes(e->value.begin(), e->value.end()), h.obj.auth_id);
    }
    // The value is a Path (SEQUENCE holding an OCTET STRING) or, rarely, a bare one.
    auto ref = der::parse_single(type_attrs->value);
    if (!ref) return false;
    // With contents 30 04 04 02 50 15 the SEQUENCE is opened and its first element gives path
    // 5015; a bare 04 02 50 15 skips this step.
    if (ref->tag == der::kSequence) {
        der::Reader p(ref->value);
        ref = p.next();
        if (!ref) return false;
    }
    if (ref->tag != der::kOctetString) return false;
    return to_path(pkcs15::Bytes(ref->value.begin(), ref->value.end()), h.data.path);
}

}  // namespace cardlib
