// PINs kept in memory for the card-init writes, wiped whenever they are dropped.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "cardlib/pin.h"
#include "internal.h"

using namespace cardlib;

namespace {

using Key = std::pair<std::string, int>;

// Holds one PIN per pair of path and reference. The map is touched only with the lock held.
struct Cache {
    std::mutex lock;
    std::map<Key, Secret> pins;
};

Cache& cache() {
    // Built on first use, which C++ makes thread-safe, and shared by the whole process.
    static Cache c;
    return c;
}

// Path bytes may contain zeros, as in 3F 00, so they are copied by length. A null path and an
// empty one give the same key.
Key key_of(const sc_path_t* path, int reference) {
    std::string p;
    if (path)
        p.assign(reinterpret_cast<const char*>(path->value),
                 std::min<size_t>(path->len, SC_MAX_PATH_SIZE));
    return {p, reference};
}

constexpr size_t kMaxPin = 64;

}  // namespace

extern "C" int sc_keycache_put_pin(const sc_path_t* path, int reference, const u8* pin) {
    if (!pin) return SC_ERROR_INVALID_ARGUMENTS;
    const char* text = reinterpret_cast<const char*>(pin);
    // Looking one byte past the limit tells a 64-byte PIN from a longer one without reading
    // further.
    const size_t len = strnlen(text, kMaxPin + 1);
    if (len > kMaxPin) return SC_ERROR_INVALID_ARGUMENTS;
    auto& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // A PIN already kept under this key is replaced.
    c.pins[key_of(path, reference)].assign(text, len);
    return SC_SUCCESS;
}

extern "C" int sc_keycache_get_pin(const sc_path_t* path, int reference, u8* buf, size_t buflen) {
    auto& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.pins.find(key_of(path, reference));
    if (it == c.pins.end()) return SC_ERROR_OBJECT_NOT_FOUND;
    const Secret& v = it->second;
    // The buffer needs no room for a terminator: none is written, and the returned length tells
    // where the PIN ends.
    if (!buf || buflen < v.size()) return SC_ERROR_BUFFER_TOO_SMALL;
    memcpy(buf, v.data(), v.size());
    return static_cast<int>(v.size());
}

extern "C" void sc_keycache_clear(void) {
    auto& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    c.pins.clear();  // each value wipes itself
}
