// PKCS15Object ::= SEQUENCE { CommonObjectAttributes, class attributes,
//   [0] subclass attributes OPTIONAL, [1] type attributes }
#include "codec_util.h"

namespace pkcs15 {
namespace {

// Fields at their defaults are left out. With none set the result is still an empty SEQUENCE, 30
// 00, which must stay because split_entry expects the common attributes first.
Bytes common_attributes(const Object& o) {
    std::vector<Bytes> parts;
    if (!o.label.empty()) parts.push_back(der::utf8_string(o.label));
    if (o.flags != 0) parts.push_back(der::bit_string(o.flags));
    if (!o.auth_id.empty()) parts.push_back(der::octet_string(o.auth_id));
    return der::tlv(der::kSequence, der::concat(parts));
}

// Gives A1 { 30 { inner } }, the two layers that type_sequence takes off again.
Bytes type_attributes(Bytes inner) {
    return der::constructed(der::context(1, true), {der::tlv(der::kSequence, inner)});
}

// CommonKeyAttributes and the RSA type attributes (private and public keys alike).
Bytes key_body(const Object& o) {
    // Usage is written even when it is 0, because read_key takes the second element as usage;
    // without it the access flags would move into that place.
    std::vector<Bytes> common = {der::octet_string(o.id), der::bit_string(o.usage)};
    // True is the default for native, and DER does not encode defaults.
    if (!o.native) common.push_back(der::boolean(false));
    if (o.access_flags != 0) common.push_back(der::bit_string(o.access_flags));
    if (o.key_reference) common.push_back(der::integer(*o.key_reference));
    return der::concat({der::tlv(der::kSequence, der::concat(common)),
                        type_attributes(der::concat(
                            {detail::encode_path(o.path), der::integer(o.modulus_length)}))});
}

Bytes certificate_body(const Object& o) {
    std::vector<Bytes> common = {der::octet_string(o.id)};
    // Authority defaults to false, so only true is written.
    if (o.authority) common.push_back(der::boolean(true));
    return der::concat({der::tlv(der::kSequence, der::concat(common)),
                        type_attributes(detail::encode_path(o.path))});
}

Bytes pin_body(const Object& o) {
    const PinAttributes& p = o.pin;
    // The minimum and stored lengths are written even when 0, since read_pin recognises the
    // lengths by their order and an omitted one would shift the rest.
    std::vector<Bytes> attrs = {der::bit_string(p.flags), der::enumerated(static_cast<int>(p.type)),
                                der::integer(p.min_length), der::integer(p.stored_length)};
    if (p.max_length) attrs.push_back(der::integer(*p.max_length));
    // A reference of 0 is left out and reads back as the default. Tag [0] keeps it from being
    // taken for the maximum length when that is absent.
    if (p.reference != 0)
        attrs.push_back(detail::implicit_integer(der::context(0, false), p.reference));
    if (p.pad_char) attrs.push_back(der::octet_string(ByteView(&*p.pad_char, 1)));
    if (!p.path.empty()) attrs.push_back(detail::encode_path(p.path));
    return der::concat(
        {der::sequence({der::octet_string(o.id)}),
         der::constructed(der::context(1, true), {der::tlv(der::kSequence, der::concat(attrs))})});
}

}  // namespace

// Private and public keys share one layout and the class is not encoded, so the reader must know
// which directory the entry came from.
Bytes encode_object(const Object& object) {
    Bytes body;
    switch (object.object_class) {
        case ObjectClass::Pin:
            body = pin_body(object);
            break;
        case ObjectClass::PrivateKey:
        case ObjectClass::PublicKey:
            body = key_body(object);
            break;
        case ObjectClass::Certificate:
            body = certificate_body(object);
            break;
    }
    return der::tlv(der::kSequence, der::concat({common_attributes(object), body}));
}

// Entries simply follow each other, with no outer element, count or padding; an empty list gives
// no bytes.
Bytes encode_directory(const std::vector<Object>& objects) {
    Bytes out;
    for (const auto& o : objects) {
        Bytes entry = encode_object(o);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

}  // namespace pkcs15
