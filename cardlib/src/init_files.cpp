// Building blocks of the card-init writes: paths, PIN login, files made, written and removed.
#include <algorithm>
#include <cstring>
#include <set>

#include "cardlib/pin.h"
#include "init_files.h"
#include "p15_state.h"

namespace cardlib {
namespace {
// Bounds the data of one UPDATE BINARY: create_file splits by it, and fits_in_place uses the same
// figure so that an in-place rewrite stays a single command.
constexpr size_t kWriteChunk = 1024;
}  // namespace

sc_path_t child(const sc_path_t& dir, uint16_t fid) {
    sc_path_t p = dir;
    // A path without room for two more bytes comes back unchanged, naming dir itself.
    if (p.len + 2 <= SC_MAX_PATH_SIZE) {
        p.value[p.len++] = static_cast<u8>(fid >> 8);
        p.value[p.len++] = static_cast<u8>(fid);
    }
    return p;
}

sc_path_t parent(const sc_path_t& path) {
    sc_path_t p = path;
    // Only the length shrinks; the old identifier bytes stay in value beyond len, so compare the
    // result by its length. A path under two bytes gives an empty one.
    p.len = path.len >= 2 ? path.len - 2 : 0;
    return p;
}

// The path must hold at least two bytes, since both indexes count back from len. 3F 00 50 31 gives
// 0x5031.
uint16_t last_fid(const sc_path_t& path) {
    return static_cast<uint16_t>(path.value[path.len - 2] << 8 | path.value[path.len - 1]);
}

// Opens the card for writing with the user PIN the tool put in the key cache.
int login(sc_pkcs15_card_t* p15, const sc_profile& profile) {
    sc_pkcs15_object_t* pins[8];
    const int count = sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_AUTH_PIN, pins, 8);
    sc_pkcs15_object_t* user = nullptr;
    // A negative count, the lookup's error, skips the loop and leaves user null, as when no PIN
    // matches.
    for (int i = 0; i < count && !user; ++i) {
        const auto* info = static_cast<sc_pkcs15_pin_info_t*>(pins[i]->data);
        if (info->reference == profile.user_pin_reference &&
            !(info->flags & SC_PKCS15_PIN_FLAG_UNBLOCKING_PIN))
            user = pins[i];
    }
    const auto* info = user ? static_cast<sc_pkcs15_pin_info_t*>(user->data) : nullptr;
    if (info && pin_verified_now(p15->card, *info)) return SC_SUCCESS;
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    u8 pin[65];
    const int n = sc_keycache_get_pin(&mf, profile.user_pin_reference, pin, sizeof pin);
    if (n < 0) return SC_SUCCESS;  // nothing cached: the PIN may be verified already
    // Without a matching PIN object the cached PIN is not sent and login reports success; the
    // card's answer to the write then decides.
    const int r = user ? sc_pkcs15_verify_pin(p15, user, pin, static_cast<size_t>(n)) : SC_SUCCESS;
    // Wiped before r is looked at, so a rejected PIN does not stay on the stack either.
    SecureZeroMemory(pin, sizeof pin);
    return r;
}

// The step may run twice, so it must select its own file and build its command from unchanged
// data. A second refusal goes back to the caller, so there is no loop.
int write_step(sc_pkcs15_card_t* p15, const sc_profile& profile, const std::function<int()>& step) {
    int r = step();
    if (r != SC_ERROR_SECURITY_STATUS_NOT_SATISFIED) return r;
    // The card answered 69 82, which also made the library forget the PIN as verified.
    r = login(p15, profile);
    return r < 0 ? r : step();
}

// The 0x0B counts the 11 bytes after it: 4 for the size, 3 for the descriptor, 4 for the
// identifier. A size of 300 is written 01 2C; it must fit 16 bits, which create_file's limit
// ensures.
Bytes fcp_for(uint16_t fid, size_t size) {
    return {0x62, 0x0B, 0x80, 0x02, static_cast<u8>(size >> 8), static_cast<u8>(size), 0x82,
            0x01, 0x01, 0x83, 0x02, static_cast<u8>(fid >> 8),  static_cast<u8>(fid)};
}

bool fits_in_place(size_t file_size, size_t data) {
    // Larger files would take several commands, and an interruption between them would leave
    // a mix: the caller writes those to a new file instead.
    return file_size >= data && file_size <= kWriteChunk;
}

int write_in_place(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path,
                   const Bytes& data) {
    return write_step(p15, profile, [&] {
        std::optional<size_t> size;
        int r = select_path(p15->card, path, &size);
        if (r < 0) return r;
        // A file whose size is not reported counts as not fitting. The 1 is no error code, so
        // write_step hands it through without a retry.
        if (!size || !fits_in_place(*size, data.size())) return 1;
        Bytes padded = data;
        // Padding to the full file size overwrites the tail of a longer earlier content.
        padded.resize(*size, 0x00);
        Response resp;
        return command(p15->card, build_apdu(0x00, 0xD6, 0x00, 0x00, padded), resp);
    });
}

int delete_file(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path) {
    const int r = write_step(p15, profile, [&] { return sc_delete_file(p15->card, &path); });
    return r == SC_ERROR_FILE_NOT_FOUND ? SC_SUCCESS : r;
}

void remove_file(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path) {
    delete_file(p15, profile, path);
}

int create_file(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path,
                const Bytes& data, size_t slack) {
    // UPDATE BINARY carries the offset in P1 and P2 with the top bit of P1 clear, so 15 bits are
    // all it can address.
    if (data.size() + slack > 0x7FFF) return SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD;
    const uint16_t fid = last_fid(path);
    Bytes padded = data;
    // Empty data with no slack still makes a file of one byte.
    padded.resize(std::max<size_t>(data.size() + slack, 1), 0x00);
    int r = write_step(p15, profile, [&] {
        // CREATE FILE makes the file in the current DF, so the parent must be selected first, on a
        // retry too.
        const int selected = select_df(p15->card, parent(path));
        if (selected < 0) return selected;
        Response resp;
        return command(p15->card, build_apdu(0x00, 0xE0, 0x00, 0x00, fcp_for(fid, padded.size())),
                       resp);
    });
    // Returns without remove_file: nothing was created by this call, and a file already there
    // under this identifier must stay.
    if (r < 0) return r;
    // CREATE FILE selected the new file: its SELECT is sent again only after a failure.
    for (size_t off = 0; r >= 0 && off < padded.size(); off += kWriteChunk) {
        // 2500 bytes go out as 1024, 1024 and 452, at offsets 0, 1024 and 2048.
        const size_t n = std::min(kWriteChunk, padded.size() - off);
        r = write_step(p15, profile, [&] {
            const int selected = select_path(p15->card, path, nullptr);
            if (selected < 0) return selected;
            Response resp;
            return command(p15->card,
                           build_apdu(0x00, 0xD6, static_cast<u8>(off >> 8), static_cast<u8>(off),
                                      Bytes(padded.begin() + off, padded.begin() + off + n)),
                           resp);
        });
    }
    if (r < 0) remove_file(p15, profile, path);
    return r < 0 ? r : SC_SUCCESS;
}

int find_df(sc_pkcs15_card_t* p15, pkcs15::OdfKind kind) {
    for (int i = 0; i < p15->df_count; ++i)
        if (p15->df[i].type == static_cast<int>(kind)) return i;
    return -1;
}

int free_fid(sc_pkcs15_card_t* p15, const sc_profile& profile, const FileRange& range,
             uint16_t& out) {
    return free_fid_in(p15->card, profile.app_path, range, named_fids(p15, profile.app_path), out);
}

int free_fid_in(sc_card_t* card, const sc_path_t& dir, const FileRange& range,
                const std::set<uint16_t>& reserved, uint16_t& out) {
    std::vector<uint16_t> listing;
    const int r = list_fids(card, dir, listing);
    if (r < 0) return r;
    std::set<uint16_t> used = reserved;
    used.insert(listing.begin(), listing.end());
    // The counter is wider than an identifier: with 16 bits, a range ending at 0xFFFF would wrap
    // to 0 and never end.
    for (uint32_t f = range.first; f <= range.last; ++f)
        if (!used.count(static_cast<uint16_t>(f))) {
            out = static_cast<uint16_t>(f);
            return SC_SUCCESS;
        }
    // Reached when the whole range is taken, and also when first lies above last.
    return SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD;
}

bool usable(sc_pkcs15_card_t* p15, sc_profile* profile) {
    return p15 && p15->magic == SC_PKCS15_CARD_MAGIC && profile && sc_card_valid(p15->card);
}

}  // namespace cardlib
