/*
 * Expresses the traffic of a write and the least traffic its result needs as the same Cost type,
 * so that the two can be compared. The minimum comes from flattening both cards into maps from
 * path to file and pricing each file that is new, changed or gone. The DFs concerned are gathered
 * in a set on the way and priced at the end, with a single VERIFY. The real cost is a tally of
 * recorded commands plus the byte counts of the counting card.
 */
#include "testing/write_cost.h"

#include <openssl/x509.h>

#include <algorithm>
#include <set>

namespace vxtest {
namespace {

namespace ins {
constexpr uint8_t kSelect = 0xA4;
constexpr uint8_t kVerify = 0x20;
constexpr uint8_t kCreateFile = 0xE0;
constexpr uint8_t kUpdateBinary = 0xD6;
constexpr uint8_t kDeleteFile = 0xE4;
constexpr uint8_t kPutKey = 0xDA;
}  // namespace ins

// The data CREATE FILE needs: size, descriptor and identifier; a key file also its reference,
// use and PIN (what the card's FCP parser requires).
constexpr size_t kFcpBytes = 13;
constexpr size_t kKeyFcpBytes = 24;
constexpr size_t kFidBytes = 2;
constexpr size_t kStatusBytes = 2;

using Files = std::map<simcard::FilePath, const simcard::FileNode*>;

// Paths start below the MF, which gets no entry itself: file 5101 in DF 5015 has the path 5015,
// 5101. The map points into the card, so the card must outlive it.
void collect(const simcard::FileNode& dir, simcard::FilePath path, Files& out) {
    for (const simcard::FileNode& f : dir.children) {
        simcard::FilePath p = path;
        p.push_back(f.fid);
        out[p] = &f;
        if (f.type == simcard::FileType::Df) collect(f, p, out);
    }
}

Files filesOf(const simcard::CardModel& card) {
    Files out;
    collect(card.mf, {}, out);
    return out;
}

// The bytes from the first to the last that differ (a file's size never changes in place).
size_t changedSpan(const simcard::Bytes& a, const simcard::Bytes& b) {
    const size_t n = std::max(a.size(), b.size());
    // Past its end the shorter content counts as zeros, so a missing tail equals a zero one.
    auto at = [](const simcard::Bytes& v, size_t i) { return i < v.size() ? v[i] : 0; };
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i)
        if (at(a, i) != at(b, i)) {
            first = std::min(first, i);
            last = i;
        }
    // first still at n means no difference. Differences at offsets 3 and 7 give 7 - 3 + 1 = 5,
    // unchanged bytes between them included.
    return first == n ? 0 : last - first + 1;
}

// A new file starts zeroed: its bytes up to the last one that is not zero.
size_t writtenSpan(const simcard::Bytes& data) {
    // The bytes 1 0 2 0 0 give 3; content that is all zeros gives 0, and then no UPDATE BINARY is
    // counted.
    size_t n = data.size();
    while (n > 0 && data[n - 1] == 0)
        --n;
    return n;
}

size_t keyBytes(const simcard::KeyObject& key) {
    // With a null output i2d_PrivateKey returns just the encoded length; an error counts as 0.
    const int n = key.key.empty() ? 0 : i2d_PrivateKey(key.key.get(), nullptr);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void add(Cost& cost, uint8_t instruction, size_t data) {
    ++cost.commands[instruction];
    // 13 data bytes make 4 + 1 + 13 = 18 bytes out, and 300 make 4 + 3 + 300 = 307. Without data
    // the header's 4 bytes remain.
    const size_t lc = data == 0 ? 0 : data <= 255 ? 1 : 3;  // extended beyond 255 bytes
    cost.bytesOut += 4 + lc + data;
    cost.bytesIn += kStatusBytes;
}

// Keys compare by pointer, so an equal key held in another object counts as a change. A DF's PIN
// counters are not compared.
bool sameFile(const simcard::FileNode& a, const simcard::FileNode& b) {
    return a.type == b.type && a.data == b.data && a.key.reference == b.key.reference &&
           a.key.key.get() == b.key.key.get();
}

}  // namespace

// The header declares the array without a size, so a reader must stop at the closing nullptr.
const char* const kMinimumRule[] = {
    "the fewest: from the card's files before and after the write,",
    "  one SELECT of each DF written in and one VERIFY of the user PIN;",
    "  a new file: CREATE FILE (which selects it) and one UPDATE BINARY with its bytes up to",
    "    the last that is not zero (extended beyond 255), a new key file PUT KEY with the key;",
    "  a changed file: SELECT of it and one UPDATE BINARY from its first to its last changed",
    "    byte;",
    "  a deleted file: one DELETE FILE naming it;",
    "  bytes out: each command's header, length and data; bytes in: two status bytes each.",
    nullptr,
};

size_t Cost::total() const {
    size_t n = 0;
    for (const auto& [instruction, count] : commands)
        n += count;
    return n;
}

size_t Cost::of(uint8_t instruction) const {
    // Uses find because indexing would add an entry, which a const method cannot do.
    const auto it = commands.find(instruction);
    return it == commands.end() ? 0 : it->second;
}

Cost sentCost(const std::vector<Bytes>& sent, const ApduCounts& counts) {
    Cost cost;
    // A command shorter than two bytes is tallied under 0, as countExchange treats it.
    for (const Bytes& apdu : sent)
        ++cost.commands[apdu.size() > 1 ? apdu[1] : 0];
    cost.bytesOut = counts.bytesOut;
    cost.bytesIn = counts.bytesIn;
    return cost;
}

// Example: one new file in DF 5015 with 10 written bytes and a 4-byte PIN. CREATE FILE is 18
// bytes, UPDATE BINARY 15, SELECT of the DF 7 and VERIFY 9: four commands, 49 bytes out and 8 in.
Cost minimumCost(const simcard::CardModel& before, const simcard::CardModel& after,
                 size_t pinBytes) {
    const Files was = filesOf(before), is = filesOf(after);
    Cost cost;
    std::set<simcard::FilePath> dfs;
    auto dfOf = [](simcard::FilePath p) {
        p.pop_back();
        return p;
    };
    for (const auto& [path, file] : is) {
        const auto old = was.find(path);
        if (old == was.end()) {
            dfs.insert(dfOf(path));
            const bool key = file->type == simcard::FileType::Key;
            add(cost, ins::kCreateFile, key ? kKeyFcpBytes : kFcpBytes);
            if (key)
                add(cost, ins::kPutKey, keyBytes(file->key));
            else if (size_t n = writtenSpan(file->data))
                add(cost, ins::kUpdateBinary, n);
        } else if (!sameFile(*old->second, *file)) {
            dfs.insert(dfOf(path));
            add(cost, ins::kSelect, kFidBytes);
            add(cost, ins::kUpdateBinary, changedSpan(old->second->data, file->data));
        }
    }
    for (const auto& [path, file] : was)
        if (!is.count(path)) {
            // A deletion also needs its DF selected, so that DF joins the set.
            dfs.insert(dfOf(path));
            add(cost, ins::kDeleteFile, kFidBytes);
        }
    // The set counts a DF once however many of its files changed. Two bytes per path element; the
    // MF's empty path costs a bare header.
    for (const simcard::FilePath& df : dfs)
        add(cost, ins::kSelect, 2 * df.size());  // by path from the MF
    // Equal cards leave the set empty and cost nothing, not even a VERIFY.
    if (!dfs.empty()) add(cost, ins::kVerify, pinBytes);
    return cost;
}

}  // namespace vxtest
