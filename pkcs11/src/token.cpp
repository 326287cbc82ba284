// Connecting and binding a token, its objects, and the check that it is still what was read.
#include "token.h"

#include <cstdlib>

#include "cardlib/errors.h"

namespace vxp11 {
namespace {

constexpr int kMaxPins = 8;
// Directory types that readDirectories compares with df.type; directories of other types are left
// out of the bytes it returns.
constexpr int kPrKdf = 0;
constexpr int kCdf = 4;

// Either flag rules a PIN out, and so does an object without PIN data.
bool isUserPin(const sc_pkcs15_object_t* obj) {
    const auto* info = static_cast<const sc_pkcs15_pin_info_t*>(obj->data);
    return info && !(info->flags & (SC_PKCS15_PIN_FLAG_UNBLOCKING_PIN | SC_PKCS15_PIN_FLAG_SO_PIN));
}

// Takes the first match in card order. The pointers found belong to t.p15 and must not be used
// after it is unbound.
void findPins(Token& t) {
    sc_pkcs15_object_t* pins[kMaxPins] = {};
    const int n = sc_pkcs15_get_objects(t.p15, SC_PKCS15_TYPE_AUTH_PIN, pins, kMaxPins);
    for (int i = 0; i < n && i < kMaxPins && !t.userPin; ++i)
        if (isUserPin(pins[i])) t.userPin = pins[i];
    // A PIN object's own auth_id names the code that unblocks it. If the lookup fails, puk stays
    // null and counterFlags reports nothing for it.
    if (t.userPin && t.userPin->auth_id.len)
        if (sc_pkcs15_find_pin_by_auth_id(t.p15, &t.userPin->auth_id, &t.puk) != SC_SUCCESS)
            t.puk = nullptr;
}

// Appends nothing on failure. The library allocates buf, and it is freed here on each path.
int appendFile(Token& t, const sc_path_t& path, Bytes& out) {
    u8* buf = nullptr;
    size_t len = 0;
    const int r = sc_pkcs15_read_file(t.p15, &path, &buf, &len);
    if (r == SC_SUCCESS && buf) out.insert(out.end(), buf, buf + len);
    std::free(buf);
    return r < 0 ? r : SC_SUCCESS;
}

}  // namespace

// The order matters: the objects go before the PKCS#15 binding, and the binding before the card
// connection it was made on.
Token::~Token() {
    logout();
    objects.clear();
    if (p15) sc_pkcs15_unbind(p15);
    if (card) sc_disconnect_card(card, 0);
}

// The pointer leads into the objects vector and is good only until that is cleared or reloaded.
const Object* Token::object(CK_OBJECT_HANDLE handle) const {
    for (const auto& o : objects)
        if (o.handle == handle) return &o;
    return nullptr;
}

// Sends nothing to the card. Since the login is shared, private objects stop being visible to all
// the slot's sessions at once.
void Token::logout() {
    login = Login::None;
    secret.clear();
}

int openToken(sc_reader_t* reader, std::unique_ptr<Token>& out) {
    auto t = std::make_unique<Token>();
    int r = sc_connect_card(reader, 0, &t->card);
    if (r < 0) {
        t->card = nullptr;
        return r;
    }
    r = sc_pkcs15_bind(t->card, &t->p15);
    if (r < 0) {
        // With p15 null the destructor skips the unbind but still disconnects the card.
        t->p15 = nullptr;
        return r;
    }
    findPins(*t);
    out = std::move(t);
    return SC_SUCCESS;
}

int ensureObjects(Token& token, std::atomic<CK_OBJECT_HANDLE>& nextHandle) {
    if (token.objectsLoaded) return SC_SUCCESS;
    // One lock spans both reads, so that the saved directories and the objects describe the same
    // state of the card.
    int r = sc_lock(token.card);
    if (r < 0) return r;
    Bytes dirs;
    r = readDirectories(token, dirs);
    if (r == SC_SUCCESS) r = loadObjects(token.p15, nextHandle, token.objects);
    sc_unlock(token.card);
    // Nothing of a failed load is kept and objectsLoaded stays false, so the next call reads
    // again.
    if (r < 0) {
        token.objects.clear();
        return r;
    }
    token.directories = std::move(dirs);
    token.objectsLoaded = true;
    // The reads above may have selected other files, so the shortcut for signing no longer holds.
    token.keyDfCurrent = false;
    return SC_SUCCESS;
}

// The files are joined without separators, so two results can be compared only as whole byte
// strings. After an error, out may hold the files read so far.
int readDirectories(Token& token, Bytes& out) {
    out.clear();
    // The ODF first: a directory that outgrew its file is moved and the ODF names the new one.
    sc_path_t odf = token.p15->file_app;
    // Room for the two bytes of the file identifier: an application path of 3F00 5015 becomes 3F00
    // 5015 5031.
    if (odf.len + 2 > SC_MAX_PATH_SIZE) return SC_ERROR_INTERNAL;
    odf.value[odf.len++] = 0x50;
    odf.value[odf.len++] = 0x31;
    odf.type = SC_PATH_TYPE_PATH;
    int r = appendFile(token, odf, out);
    for (int i = 0; r == SC_SUCCESS && i < token.p15->df_count && i < SC_PKCS15_MAX_DFS; ++i) {
        const auto& df = token.p15->df[i];
        if (df.type == kPrKdf || df.type == kCdf) r = appendFile(token, df.path, out);
    }
    return r;
}

}  // namespace vxp11
