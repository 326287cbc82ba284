// SELECT, READ BINARY, LIST FILES and DELETE FILE.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "cardlib/file.h"
#include "internal.h"

namespace cardlib {
namespace {

// The largest answer one READ BINARY can ask for (extended Le).
constexpr size_t kMaxRead = 65535;

// Descriptor 0, which is what parse_fcp leaves when the card names none, also ends up as a working
// EF.
int file_type(int descriptor) {
    if (descriptor == 0x38) return SC_FILE_TYPE_DF;
    if (descriptor == 0x09) return SC_FILE_TYPE_INTERNAL_EF;
    return SC_FILE_TYPE_WORKING_EF;
}

// P1 tells the card how to read the data: 04 a DF name, 00 an identifier, 08 a path from the MF,
// 09 a path from the current DF. 3F00 5015 4401 is sent with P1 08 as 5015 4401, since that form
// leaves the MF out. 3F00 alone goes by identifier, as nothing would be left of it as a path.
Bytes select_apdu(const sc_path_t& path) {
    const Bytes value(path.value, path.value + std::min<size_t>(path.len, SC_MAX_PATH_SIZE));
    const bool from_mf = value.size() >= 2 && value[0] == 0x3F && value[1] == 0x00;
    if (path.type == SC_PATH_TYPE_DF_NAME) return build_apdu(0x00, 0xA4, 0x04, 0x00, value, 256);
    if (path.type == SC_PATH_TYPE_FILE_ID || (from_mf && value.size() == 2))
        return build_apdu(0x00, 0xA4, 0x00, 0x00, value, 256);
    if (from_mf)
        return build_apdu(0x00, 0xA4, 0x08, 0x00, Bytes(value.begin() + 2, value.end()), 256);
    return build_apdu(0x00, 0xA4, 0x09, 0x00, value, 256);
}

// A SELECT of the file that is current already is not sent (the card is locked; see
// card_knowledge.h): its FCP is the one the card gave or the library made it with.
int select_with_fcp(sc_card_t* card, const sc_path_t& path, Fcp& fcp, bool need_fcp) {
    if (path.len == 0 || path.len > SC_MAX_PATH_SIZE || path.len % 2 != 0)
        return SC_ERROR_INVALID_ARGUMENTS;
    if (const auto current = current_file(card, path, need_fcp)) {
        fcp = *current;
        return SC_SUCCESS;
    }
    Response resp;
    int r = command(card, select_apdu(path), resp);
    if (r < 0) return r;
    fcp = parse_fcp(resp.data);
    // Has to come after the command: noting the SELECT exchange clears the known selection, and
    // this call records the new one.
    note_selected(card, path, fcp);
    return SC_SUCCESS;
}

}  // namespace

// A null size also says that no FCP is needed, so a DF that is already current is accepted even if
// its FCP is unknown.
int select_path(sc_card_t* card, const sc_path_t& path, std::optional<size_t>* size) {
    Fcp fcp;
    int r = select_with_fcp(card, path, fcp, size != nullptr);
    if (r == SC_SUCCESS && size) *size = fcp.size;
    return r;
}

// Weaker than select_path: when the DF is already current, an EF selected in it stays current. Use
// it only before commands that act in the DF.
int select_df(sc_card_t* card, const sc_path_t& path) {
    return is_current_df(card, path) ? SC_SUCCESS : select_path(card, path, nullptr);
}

// A descriptor already known is returned without a SELECT, so the caller cannot count on the file
// being current afterwards. A result of 0 means that the card named none.
int file_descriptor(sc_card_t* card, const sc_path_t& path, int& descriptor) {
    descriptor = 0;
    if (const auto known = known_file(card, path)) {
        descriptor = known->descriptor;
        return SC_SUCCESS;
    }
    Fcp fcp;
    int r = select_with_fcp(card, path, fcp, true);
    if (r == SC_SUCCESS) descriptor = fcp.descriptor;
    return r;
}

// A known listing is copied without selecting the DF. On an error, out keeps its old content.
int list_fids(sc_card_t* card, const sc_path_t& dir, std::vector<uint16_t>& out) {
    if (const std::vector<uint16_t>* known = known_listing(card, dir)) {
        out = *known;
        return SC_SUCCESS;
    }
    int r = select_df(card, dir);
    if (r < 0) return r;
    u8 listing[512];
    const int n = sc_list_files(card, listing, sizeof listing);
    if (n < 0) return n;
    out.clear();
    // Two bytes make one identifier, high byte first: 50 15 44 01 gives 5015 and 4401. An odd byte
    // at the end is dropped.
    for (int i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<uint16_t>(listing[i] << 8 | listing[i + 1]));
    return SC_SUCCESS;
}

// Reads the EF that is current, so the caller selects it first. On an error, out may hold the part
// read so far.
int read_whole(sc_card_t* card, std::optional<size_t> known, Bytes& out) {
    out.clear();
    // Without a size from the FCP, read until the card reports the end.
    const size_t size = known.value_or(0);
    const bool unknown = !known.has_value();
    // Offsets sent here have 15 bits, because the top bit of P1 would name a short EF identifier
    // instead. That bounds a read without a known size.
    const size_t limit = unknown ? 0x7FFF : size;
    while (out.size() < limit) {
        const size_t want = std::min(limit - out.size(), kMaxRead);
        Response resp;
        const size_t off = out.size();
        int r = command(card,
                        build_apdu(0x00, 0xB0, static_cast<uint8_t>(off >> 8),
                                   static_cast<uint8_t>(off), {}, want),
                        resp);
        // At offset 0 the same answer is a real error, since nothing has been read yet.
        if (r == SC_ERROR_INCORRECT_PARAMETERS && unknown && off > 0) break;  // 6B 00: end
        if (r < 0) return r;
        // Without this, a card that answers successfully but with no data would keep the loop
        // going forever. A file shorter than its stated size thus still counts as success.
        if (resp.data.empty()) break;
        const size_t take = std::min(resp.data.size(), limit - off);
        out.insert(out.end(), resp.data.begin(), resp.data.begin() + take);
        // A short answer marks the end only when the size is unknown. With a known size of 300 and
        // 256 bytes returned, the loop asks for the other 44 at offset 256.
        if (unknown && resp.data.size() < want) break;
    }
    return SC_SUCCESS;
}

}  // namespace cardlib

using namespace cardlib;

// With a null file pointer the call just selects. Otherwise the caller gets a new object to
// release with sc_file_free.
extern "C" int sc_select_file(sc_card_t* card, const sc_path_t* path, sc_file_t** file) {
    if (!card || !path) return SC_ERROR_INVALID_ARGUMENTS;
    Fcp fcp;
    int r = select_with_fcp(card, *path, fcp, file != nullptr);
    if (r < 0 || !file) return r;
    auto* f = new (std::nothrow) sc_file_t{};
    if (!f) return SC_ERROR_OUT_OF_MEMORY;
    f->path = *path;
    f->id = fcp.fid;
    f->type = file_type(fcp.descriptor);
    // A size of 0 can mean an empty file or an FCP that gave no size.
    f->size = fcp.size.value_or(0);
    *file = f;
    return SC_SUCCESS;
}

extern "C" void sc_file_free(sc_file_t* file) {
    delete file;
}

// Lists the DF that is current, so that DF has to be selected first. The result is the number of
// bytes copied, which is less than the card sent if buf is too small.
extern "C" int sc_list_files(sc_card_t* card, u8* buf, size_t buflen) {
    if (!card || (!buf && buflen)) return SC_ERROR_INVALID_ARGUMENTS;
    Response resp;
    int r = command(card, build_apdu(0x80, 0x16, 0x00, 0x00, {}, 256), resp);
    if (r < 0) return r;
    // The whole answer is noted, not the part that fits into buf, so list_fids can rely on the
    // stored listing.
    note_listing_of_current(card, resp.data);
    const size_t n = std::min(resp.data.size(), buflen);
    if (n) memcpy(buf, resp.data.data(), n);
    return static_cast<int>(n);
}

extern "C" int sc_delete_file(sc_card_t* card, const sc_path_t* path) {
    if (!card || !path || path->len < 2 || path->len > SC_MAX_PATH_SIZE)
        return SC_ERROR_INVALID_ARGUMENTS;
    if (path->type != SC_PATH_TYPE_FILE_ID && path->len > 2) {
        // A full path: select the parent DF, then delete the last identifier in it.
        sc_path_t parent = *path;
        parent.len -= 2;
        int r = select_df(card, parent);
        if (r < 0) return r;
    }
    // Only the last identifier is sent. For a two-byte path or one of type FILE_ID, it is looked
    // up in the current DF.
    const Bytes fid(path->value + path->len - 2, path->value + path->len);
    Response resp;
    return command(card, build_apdu(0x00, 0xE4, 0x00, 0x00, fid), resp);
}

// Reads from the current EF and may return fewer bytes than asked for, so the caller has to use
// the returned count.
extern "C" int sc_read_binary(sc_card_t* card, unsigned int offset, u8* buf, size_t count) {
    if (!card || (!buf && count) || offset > 0x7FFF) return SC_ERROR_INVALID_ARGUMENTS;
    count = std::min(count, kMaxRead);
    Response resp;
    int r = command(card,
                    build_apdu(0x00, 0xB0, static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(offset), {}, count),
                    resp);
    if (r < 0) return r;
    const size_t n = std::min(resp.data.size(), count);
    if (n) memcpy(buf, resp.data.data(), n);
    return static_cast<int>(n);
}
