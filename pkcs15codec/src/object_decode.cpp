// Decoding of one directory entry: walks each level element by element, takes the fields it
// knows and skips the rest, so entries written by other personalisation tools still decode.
#include "codec_util.h"

namespace pkcs15 {
namespace {

using Result = Decoded<Object>;

// The elements are views into the entry's bytes and must not outlive them; the read functions copy
// what they keep into the Object. split_entry hands out a Parts only with type_attributes set, so
// the readers dereference it without a check.
struct Parts {
    der::Element common;
    der::Element class_attributes;
    std::optional<der::Element> type_attributes;
};

// The common and class attributes are found by position, since both are plain SEQUENCEs. What
// follows is told apart by tag.
std::optional<Parts> split_entry(ByteView value, std::string& error) {
    der::Reader r(value);
    auto common = r.next();
    auto class_attributes = r.next();
    if (!common || !class_attributes || common->tag != der::kSequence ||
        class_attributes->tag != der::kSequence) {
        // The offset appears in the text only if the reader hit damage; an entry that is merely
        // too short or has other tags gets the bare message.
        error = detail::reason("entry lacks its common or class attributes", r);
        return std::nullopt;
    }
    Parts parts{*common, *class_attributes, std::nullopt};
    // Subclass attributes under [0] are passed over here, and if [1] is repeated the last one
    // counts.
    while (auto e = r.next())
        if (e->tag == der::context(1, true)) parts.type_attributes = *e;
    if (r.error() != der::ReadError::None) {
        error = detail::reason("entry", r);
        return std::nullopt;
    }
    if (!parts.type_attributes) error = "entry lacks its type attributes";
    return parts.type_attributes ? std::optional(parts) : std::nullopt;
}

// Each optional field has its own tag here, so absent ones need no handling and keep the defaults
// of Object. A BIT STRING that cannot be read counts as no flags.
void read_common(const der::Element& common, Object& o) {
    der::Reader r(common.value);
    while (auto e = r.next()) {
        if (e->tag == der::kUtf8String) o.label = der::to_string(e->value);
        if (e->tag == der::kBitString) o.flags = der::bits_to_flags(e->value).value_or(0);
        if (e->tag == der::kOctetString) o.auth_id = detail::to_bytes(e->value);
    }
}

// The single SEQUENCE inside [1].
std::optional<der::Element> type_sequence(const der::Element& type_attributes) {
    der::Reader r(type_attributes.value);
    auto e = r.next();
    if (!e || e->tag != der::kSequence) return std::nullopt;
    return e;
}

// The iD and usage must be the first two elements. Usage and access flags are both BIT STRINGs, so
// usage has to be consumed by position before the loop may take a later BIT STRING as access
// flags.
bool read_key(const Parts& parts, Object& o, std::string& error) {
    der::Reader r(parts.class_attributes.value);
    auto id = r.next();
    auto usage = r.next();
    if (!id || id->tag != der::kOctetString || !usage || usage->tag != der::kBitString) {
        error = "key entry lacks its iD or usage";
        return false;
    }
    o.id = detail::to_bytes(id->value);
    o.usage = der::bits_to_flags(usage->value).value_or(0);
    while (auto e = r.next()) {
        // DER leaves out a default value, so a missing BOOLEAN keeps native at true.
        if (e->tag == der::kBoolean && !e->value.empty()) o.native = e->value[0] != 0;
        if (e->tag == der::kBitString) o.access_flags = der::bits_to_flags(e->value).value_or(0);
        if (e->tag == der::kInteger)
            o.key_reference = static_cast<int>(der::to_integer(e->value).value_or(0));
    }
    auto rsa = type_sequence(*parts.type_attributes);
    if (!rsa) {
        error = "key entry without RSA attributes";
        return false;
    }
    der::Reader t(rsa->value);
    auto value = t.next();
    auto modulus = t.next();
    // A value that is not a Path leaves the path empty, and a missing modulus length stays 0;
    // neither refuses the entry.
    if (value) o.path = detail::decode_path(*value).value_or(Bytes{});
    if (modulus && modulus->tag == der::kInteger)
        o.modulus_length = static_cast<uint32_t>(der::to_integer(modulus->value).value_or(0));
    return true;
}

bool read_certificate(const Parts& parts, Object& o, std::string& error) {
    der::Reader r(parts.class_attributes.value);
    auto id = r.next();
    if (!id || id->tag != der::kOctetString) {
        error = "certificate entry lacks its iD";
        return false;
    }
    o.id = detail::to_bytes(id->value);
    while (auto e = r.next())
        if (e->tag == der::kBoolean && !e->value.empty()) o.authority = e->value[0] != 0;
    // Without the inner SEQUENCE the reader gets an empty range, so the path stays empty and the
    // entry still decodes. A key entry is refused in that case.
    auto x509 = type_sequence(*parts.type_attributes);
    der::Reader t(x509 ? x509->value : ByteView{});
    auto value = t.next();
    if (value) o.path = detail::decode_path(*value).value_or(Bytes{});
    return true;
}

// Content that is empty or longer than 8 octets reads as 0.
int small_integer(const der::Element& e) {
    return static_cast<int>(der::to_integer(e.value).value_or(0));
}

// Fields are told apart by tag except the lengths, which are all INTEGERs and go by order. An
// entry without its authId leaves the id empty, but one without PIN attributes is refused.
bool read_pin(const Parts& parts, Object& o, std::string& error) {
    der::Reader r(parts.class_attributes.value);
    auto auth_id = r.next();
    if (auth_id && auth_id->tag == der::kOctetString) o.id = detail::to_bytes(auth_id->value);
    auto attrs = type_sequence(*parts.type_attributes);
    if (!attrs) {
        error = "authentication entry without PIN attributes";
        return false;
    }
    PinAttributes& p = o.pin;
    int integers = 0;
    der::Reader t(attrs->value);
    while (auto e = t.next()) {
        switch (e->tag) {
            case der::kBitString:
                p.flags = der::bits_to_flags(e->value).value_or(0);
                break;
            case der::kEnumerated:
                p.type = static_cast<PinType>(small_integer(*e));
                break;
            case der::kInteger:
                // The first INTEGER is the minimum, the second the stored and the third the
                // maximum length: 4, 8, 12 fill all three, while 4, 8 leave max_length unset.
                // Further ones are counted but not used.
                if (integers == 0) p.min_length = small_integer(*e);
                if (integers == 1) p.stored_length = small_integer(*e);
                if (integers == 2) p.max_length = small_integer(*e);
                ++integers;
                break;
            // The reference has its own context tag, so it does not disturb the count of INTEGERs.
            case der::context(0, false):
                p.reference = small_integer(*e);
                break;
            case der::kOctetString:
                if (!e->value.empty()) p.pad_char = e->value[0];
                break;
            case der::kSequence:
                p.path = detail::decode_path(*e).value_or(Bytes{});
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

// The nesting check has to come before the fields are read: the loops in the read functions end
// silently on a damaged element and do not ask for error(), so damage would look like an absent
// field.
Decoded<Object> decode_object(ObjectClass object_class, ByteView entry) {
    auto whole = der::parse_single(entry);
    if (!whole || whole->tag != der::kSequence)
        return Result::fail("entry is not a single SEQUENCE");
    if (auto fault = detail::nesting_fault("entry", whole->value)) return Result::fail(*fault);
    std::string error;
    auto parts = split_entry(whole->value, error);
    if (!parts) return Result::fail(error);
    Object o;
    // The class comes from the caller, since the bytes do not tell a private key entry from a
    // public one.
    o.object_class = object_class;
    read_common(parts->common, o);
    bool ok = false;
    switch (object_class) {
        case ObjectClass::Pin:
            ok = read_pin(*parts, o, error);
            break;
        case ObjectClass::PrivateKey:
        case ObjectClass::PublicKey:
            ok = read_key(*parts, o, error);
            break;
        case ObjectClass::Certificate:
            ok = read_certificate(*parts, o, error);
            break;
    }
    if (!ok) return Result::fail(error);
    return {std::move(o), {}};
}

Decoded<std::vector<Object>> decode_directory(ObjectClass object_class, ByteView file) {
    std::vector<Object> objects;
    der::Reader r(file);
    while (!r.at_end() && !detail::is_padding(r.peek())) {
        auto e = r.next();
        if (!e) return Decoded<std::vector<Object>>::fail(detail::reason("directory", r));
        if (e->tag != der::kSequence) continue;  // another key, certificate or PIN type
        // decode_object parses the outer SEQUENCE itself, so it needs the element with its header.
        auto object = decode_object(object_class, e->whole);
        if (!object)
            return Decoded<std::vector<Object>>::fail(
                "entry " + std::to_string(objects.size() + 1) + ": " + object.error);
        objects.push_back(std::move(*object.value));
    }
    return {std::move(objects), {}};
}

}  // namespace pkcs15
