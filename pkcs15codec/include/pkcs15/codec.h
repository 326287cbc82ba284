// DER encoders and decoders for the PKCS#15 files of a card. Decoders never read outside the
// bytes they are given and report damaged input with a short reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pkcs15/records.h"

namespace pkcs15 {

// A decoded value, or the reason there is none.
template <class T>
struct Decoded {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
    static Decoded fail(std::string why) { return Decoded{std::nullopt, std::move(why)}; }
};

// EF.DIR: one application template (tag 61) per application.
Bytes encode_application(const Application& app);
// Every application template of an EF.DIR, in order. Zero or FF padding ends the list.
Decoded<std::vector<Application>> decode_dir(ByteView file);

Bytes encode_tokeninfo(const TokenInfo& info);
Decoded<TokenInfo> decode_tokeninfo(ByteView file);

// The ODF lists one path per entry; entries are written in the order given.
Bytes encode_odf(const std::vector<OdfEntry>& entries);
Decoded<std::vector<OdfEntry>> decode_odf(ByteView file);

// One directory entry (AODF, PrKDF, PuKDF or CDF) of the object's class.
Bytes encode_object(const Object& object);
// Decodes one entry; the element must be exactly one entry of the class.
Decoded<Object> decode_object(ObjectClass object_class, ByteView entry);

// A whole directory file: its entries one after another.
Bytes encode_directory(const std::vector<Object>& objects);
// Decodes every entry of a directory file. Zero or FF bytes after the last entry end the
// list (cards keep their directory files at a fixed size); entries of a type the codec does
// not know (non-RSA keys, non-X.509 certificates, non-PIN authentication) are skipped.
Decoded<std::vector<Object>> decode_directory(ObjectClass object_class, ByteView file);

}  // namespace pkcs15
