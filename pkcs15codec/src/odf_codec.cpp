// ODF: a list of PKCS15Objects choices [0] to [8], each holding the Path of a directory file.
#include "codec_util.h"

namespace pkcs15 {

Bytes encode_odf(const std::vector<OdfEntry>& entries) {
    std::vector<Bytes> parts;
    // The kind doubles as the tag number, so Certificates, 4, is written under A4.
    for (const auto& entry : entries)
        parts.push_back(der::constructed(der::context(static_cast<unsigned>(entry.kind), true),
                                         {detail::encode_path(entry.path)}));
    return der::concat(parts);
}

Decoded<std::vector<OdfEntry>> decode_odf(ByteView file) {
    std::vector<OdfEntry> entries;
    der::Reader r(file);
    while (!r.at_end() && !detail::is_padding(r.peek())) {
        auto e = r.next();
        if (!e) return Decoded<std::vector<OdfEntry>>::fail(detail::reason("ODF", r));
        // The XOR strips the constructed context bits: A4 gives 4, while a SEQUENCE, 30, gives
        // 0x90 and a primitive 84 gives 0x24. Anything above 8 is not a known choice and is
        // skipped.
        const uint32_t kind = e->tag ^ der::context(0, true);
        if (kind > static_cast<uint32_t>(OdfKind::AuthObjects)) continue;
        if (auto fault = detail::nesting_fault("ODF entry", e->value))
            return Decoded<std::vector<OdfEntry>>::fail(*fault);
        // The Path must be the only content of the choice; a second element beside it makes
        // parse_single fail and the whole ODF is refused.
        auto path_element = der::parse_single(e->value);
        auto path = path_element ? detail::decode_path(*path_element) : std::nullopt;
        if (!path) return Decoded<std::vector<OdfEntry>>::fail("ODF entry without a path");
        entries.push_back({static_cast<OdfKind>(kind), std::move(*path)});
    }
    return {std::move(entries), {}};
}

}  // namespace pkcs15
