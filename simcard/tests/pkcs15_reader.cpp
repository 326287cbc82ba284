/*
 * Walks a card's PKCS#15 structure from the directory file 2F00 to the application folder, its
 * token information and its object directory, which leads to the lists of PINs, keys and
 * certificates. Each stage needs a path decoded in an earlier one, so a directory or object
 * directory that cannot be decoded ends the walk with what was gathered so far. Problems are
 * reported as failed test expectations.
 */
#include "pkcs15_reader.h"

namespace simcard::test {

Bytes read_file(platform::CardEndpoint& card, const Bytes& path) {
    // P2 0C asks for no file description, which is why the answer must be the bare status 9000.
    Bytes select = {0x00, 0xA4, 0x08, 0x0C, static_cast<uint8_t>(path.size())};
    select.insert(select.end(), path.begin(), path.end());
    const Bytes sw = card.transmit(select);
    EXPECT_EQ(to_hex(sw), "9000") << to_hex(path);
    Bytes content;
    // Offsets run 0, 244, 488 and so on. A 300-byte file gives 244 bytes and then 56, and the
    // short chunk ends the loop; a file of exactly 244 ends at the next read if the card refuses
    // it. The bound stops a card that never does either.
    for (size_t offset = 0; offset < 10000; offset += 244) {
        const Bytes r = card.transmit(
            {0x00, 0xB0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 0xF4});
        if (r.size() < 2 || r[r.size() - 2] != 0x90) break;
        content.insert(content.end(), r.begin(), r.end() - 2);
        if (r.size() - 2 < 244) break;
    }
    return content;
}

Bytes append(Bytes path, uint16_t fid) {
    path.push_back(static_cast<uint8_t>(fid >> 8));
    path.push_back(static_cast<uint8_t>(fid));
    return path;
}

Application read_application(platform::CardEndpoint& card) {
    Application app;
    auto dir = pkcs15::decode_dir(read_file(card, {0x2F, 0x00}));
    EXPECT_TRUE(dir) << dir.error;
    if (!dir) return app;
    EXPECT_EQ(dir.value->front().aid, pkcs15::kPkcs15Aid);
    const Bytes app_path = dir.value->front().path;
    auto token = pkcs15::decode_tokeninfo(read_file(card, append(app_path, 0x5032)));
    EXPECT_TRUE(token) << token.error;
    if (token) app.token = *token.value;
    auto odf = pkcs15::decode_odf(read_file(card, append(app_path, 0x5031)));
    EXPECT_TRUE(odf) << odf.error;
    if (!odf) return app;
    const std::tuple<pkcs15::OdfKind, pkcs15::ObjectClass, std::vector<pkcs15::Object>*> dirs[] = {
        {pkcs15::OdfKind::AuthObjects, pkcs15::ObjectClass::Pin, &app.pins},
        {pkcs15::OdfKind::PrivateKeys, pkcs15::ObjectClass::PrivateKey, &app.private_keys},
        {pkcs15::OdfKind::PublicKeys, pkcs15::ObjectClass::PublicKey, &app.public_keys},
        {pkcs15::OdfKind::Certificates, pkcs15::ObjectClass::Certificate, &app.certificates}};
    for (const auto& entry : *odf.value)
        for (const auto& [kind, cls, list] : dirs)
            if (entry.kind == kind) {
                auto decoded = pkcs15::decode_directory(cls, read_file(card, entry.path));
                EXPECT_TRUE(decoded) << decoded.error;
                if (decoded) *list = *decoded.value;
            }
    return app;
}

Certificate certificate_at(platform::CardEndpoint& card, const Bytes& path) {
    const Bytes head = read_file(card, path);
    EXPECT_GE(head.size(), 4u);
    EXPECT_EQ(head[0], 0x30);
    EXPECT_EQ(head[1], 0x82);
    // The bytes 30 82 03 10 mean 784 bytes of content plus the 4 of the header, 788 in all.
    // Anything stored after that is left out, and min keeps the view inside what was read.
    const size_t length = static_cast<size_t>(head[2] << 8 | head[3]) + 4;
    return Certificate::from_der(ByteView(head.data(), std::min(length, head.size())));
}

}  // namespace simcard::test
