// EF.DIR application templates (ISO 7816-4): 61 { 4F AID, 50 label, 51 path, 73 data }.
#include "codec_util.h"

namespace pkcs15 {
namespace {

constexpr uint32_t kTemplate = 0x61;
constexpr uint32_t kAid = 0x4F;
constexpr uint32_t kLabel = 0x50;
constexpr uint32_t kPath = 0x51;
constexpr uint32_t kDdo = 0x73;

}  // namespace

// The AID and path are written even when empty. An empty label or ddo is left out, and decode_dir
// reads a missing one back as empty.
Bytes encode_application(const Application& app) {
    std::vector<Bytes> parts;
    parts.push_back(der::tlv(kAid, app.aid));
    if (!app.label.empty())
        parts.push_back(der::tlv(
            kLabel,
            ByteView(reinterpret_cast<const uint8_t*>(app.label.data()), app.label.size())));
    parts.push_back(der::tlv(kPath, app.path));
    // The ddo holds only the content of the 73 element, so its header is added again here.
    if (!app.ddo.empty()) parts.push_back(der::tlv(kDdo, app.ddo));
    return der::tlv(kTemplate, der::concat(parts));
}

Decoded<std::vector<Application>> decode_dir(ByteView file) {
    std::vector<Application> apps;
    der::Reader r(file);
    // A template starts with 61, so a 00 or FF where an element should begin marks the unused rest
    // of the file.
    while (!r.at_end() && !detail::is_padding(r.peek())) {
        auto e = r.next();
        // The loop has ruled out the end of the range, so no element here means damage.
        if (!e) return Decoded<std::vector<Application>>::fail(detail::reason("EF.DIR", r));
        if (e->tag != kTemplate) continue;
        if (auto fault = detail::nesting_fault("EF.DIR application template", e->value))
            return Decoded<std::vector<Application>>::fail(*fault);
        Application app;
        der::Reader inner(e->value);
        // Fields may come in any order and none is required. Unknown tags are skipped, and a
        // repeated one replaces the earlier value.
        while (auto field = inner.next()) {
            switch (field->tag) {
                case kAid:
                    app.aid = detail::to_bytes(field->value);
                    break;
                case kLabel:
                    app.label = der::to_string(field->value);
                    break;
                case kPath:
                    app.path = detail::to_bytes(field->value);
                    break;
                case kDdo:
                    app.ddo = detail::to_bytes(field->value);
                    break;
                default:
                    break;
            }
        }
        if (inner.error() != der::ReadError::None)
            return Decoded<std::vector<Application>>::fail(
                detail::reason("EF.DIR application template", inner));
        apps.push_back(std::move(app));
    }
    // An empty or fully padded file ends here as an error, whereas decode_directory and decode_odf
    // return an empty list for one.
    if (apps.empty()) return Decoded<std::vector<Application>>::fail("EF.DIR holds no application");
    return {std::move(apps), {}};
}

}  // namespace pkcs15
