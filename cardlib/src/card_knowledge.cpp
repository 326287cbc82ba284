// What the library knows of a locked card, kept from the commands it sends.
#include "card_knowledge.h"

#include <algorithm>

#include "internal.h"

namespace cardlib {
namespace {

constexpr uint16_t kSecurityNotSatisfied = 0x6982;
constexpr int kDfDescriptor = 0x38;

// Instructions after which the current DF and EF are what they were (ISO 7816-4 with a data
// field or none; READ and UPDATE BINARY only without a short EF identifier in P1, which would
// select that file). CLA 80 LIST FILES and PUT KEY of the card's own set too.
struct KeptSelection {
    uint8_t ins;
    bool p1_may_select;  // P1 bit 8 names a short EF identifier
};

constexpr KeptSelection kKeptSelection[] = {
    {0xB0, true},  {0xD6, true},  {0x20, false}, {0x24, false}, {0x2C, false},
    {0x22, false}, {0x2A, false}, {0xCA, false}, {0x84, false}, {0x88, false},
    {0xC0, false}, {0x16, false}, {0xDA, false},
};

bool keeps_selection(std::span<const uint8_t> apdu) {
    for (const KeptSelection& k : kKeptSelection)
        if (k.ins == apdu[1]) return !k.p1_may_select || !(apdu[2] & 0x80);
    return false;
}

// The data field of a case 3 or 4 command, short or extended; empty when there is none.
std::span<const uint8_t> command_data(std::span<const uint8_t> apdu) {
    if (apdu.size() <= 5) return {};
    size_t lc = apdu[4], start = 5;
    if (lc == 0) {
        if (apdu.size() < 7) return {};
        lc = size_t{apdu[5]} << 8 | apdu[6];
        start = 7;
    }
    if (lc == 0 || start + lc > apdu.size()) return {};
    return apdu.subspan(start, lc);
}

Bytes child_of(const Bytes& dir, uint16_t fid) {
    Bytes p = dir;
    p.push_back(static_cast<uint8_t>(fid >> 8));
    p.push_back(static_cast<uint8_t>(fid));
    return p;
}

bool under(const Bytes& path, const Bytes& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// CREATE FILE makes the file in the current DF and selects it.
void note_created(CardKnowledge& k, std::span<const uint8_t> fcp_data) {
    const Fcp fcp = parse_fcp(fcp_data);
    if (!k.df || fcp.fid <= 0) return k.forget_files();
    const uint16_t fid = static_cast<uint16_t>(fcp.fid);
    const Bytes path = child_of(*k.df, fid);
    k.files[path] = fcp;
    if (auto listing = k.listings.find(*k.df); listing != k.listings.end())
        listing->second.push_back(fid);
    if (fcp.descriptor == kDfDescriptor) {
        k.df = path;
        k.ef.reset();
    } else {
        k.ef = fid;
    }
}

// DELETE FILE with an identifier removes that file of the current DF, which stays current
// (ISO 7816-9); what was the current EF is not relied on afterwards.
void note_deleted(CardKnowledge& k, std::span<const uint8_t> fid_data) {
    if (!k.df || fid_data.size() != 2) return k.forget_files();
    const uint16_t fid = static_cast<uint16_t>(fid_data[0] << 8 | fid_data[1]);
    const Bytes path = child_of(*k.df, fid);
    std::erase_if(k.files, [&](const auto& f) { return under(f.first, path); });
    k.listings.erase(path);
    if (auto listing = k.listings.find(*k.df); listing != k.listings.end())
        std::erase(listing->second, fid);
    k.ef.reset();
}

void note_listing(CardKnowledge& k, std::span<const uint8_t> answer) {
    if (!k.df) return;
    std::vector<uint16_t> fids;
    for (size_t i = 0; i + 1 < answer.size(); i += 2)
        fids.push_back(static_cast<uint16_t>(answer[i] << 8 | answer[i + 1]));
    k.listings[*k.df] = std::move(fids);
}

Bytes pin_key(const sc_path_t& pin_df) {
    return path_from_mf(pin_df).value_or(Bytes{0x3F, 0x00});
}

}  // namespace

Fcp parse_fcp(std::span<const uint8_t> data) {
    Fcp fcp;
    if (data.size() < 2 || data[0] != 0x62) return fcp;
    const size_t end = std::min<size_t>(data.size(), 2 + size_t{data[1]});
    for (size_t pos = 2; pos + 2 <= end;) {
        const uint8_t tag = data[pos];
        const size_t len = data[pos + 1];
        const size_t value = pos + 2;
        if (value + len > end) break;
        size_t number = 0;
        for (size_t i = 0; i < len && i < 4; ++i)
            number = number << 8 | data[value + i];
        if (tag == 0x80) fcp.size = number;
        if (tag == 0x82 && len > 0) fcp.descriptor = data[value];
        if (tag == 0x83) fcp.fid = static_cast<int>(number);
        pos = value + len;
    }
    return fcp;
}

CardKnowledge* knowledge(sc_card_t* card) {
    if (!sc_card_valid(card) || card->lock_count <= 0) return nullptr;
    return &static_cast<CardState*>(card->internal)->known;
}

void forget_knowledge(sc_card_t* card) {
    if (sc_card_valid(card)) static_cast<CardState*>(card->internal)->known.forget();
}

std::optional<Bytes> path_from_mf(const sc_path_t& path) {
    if (path.len < 2 || path.len > SC_MAX_PATH_SIZE || path.len % 2 != 0) return std::nullopt;
    if (path.value[0] != 0x3F || path.value[1] != 0x00) return std::nullopt;
    if (path.type == SC_PATH_TYPE_DF_NAME || (path.type == SC_PATH_TYPE_FILE_ID && path.len > 2))
        return std::nullopt;
    return Bytes(path.value, path.value + path.len);
}

std::optional<Fcp> current_file(sc_card_t* card, const sc_path_t& path, bool need_fcp) {
    CardKnowledge* k = knowledge(card);
    const auto p = path_from_mf(path);
    if (!k || !p || !k->df) return std::nullopt;
    const bool current = k->ef ? *p == child_of(*k->df, *k->ef) : *p == *k->df;
    if (!current) return std::nullopt;
    const auto known = k->files.find(*p);
    if (known != k->files.end()) return known->second;
    if (!need_fcp && *p == *k->df) return Fcp{};
    return std::nullopt;
}

bool is_current_df(sc_card_t* card, const sc_path_t& path) {
    CardKnowledge* k = knowledge(card);
    const auto p = path_from_mf(path);
    return k && p && k->df && *p == *k->df;
}

std::optional<Fcp> known_file(sc_card_t* card, const sc_path_t& path) {
    CardKnowledge* k = knowledge(card);
    const auto p = path_from_mf(path);
    if (!k || !p) return std::nullopt;
    const auto known = k->files.find(*p);
    if (known == k->files.end()) return std::nullopt;
    return known->second;
}

void note_selected(sc_card_t* card, const sc_path_t& path, const Fcp& fcp) {
    CardKnowledge* k = knowledge(card);
    if (!k) return;
    const auto p = path_from_mf(path);
    // A card that names no descriptor leaves open whether a DF or an EF is current now.
    if (!p || (fcp.descriptor == 0 && p->size() > 2)) return k->forget_files();
    k->files[*p] = fcp;
    if (p->size() == 2 || fcp.descriptor == kDfDescriptor) {
        k->df = *p;
        k->ef.reset();
    } else {
        k->df = Bytes(p->begin(), p->end() - 2);
        k->ef = static_cast<uint16_t>((*p)[p->size() - 2] << 8 | (*p)[p->size() - 1]);
    }
}

void note_exchange(sc_card_t* card, std::span<const uint8_t> apdu, uint16_t sw, int result) {
    CardKnowledge* k = knowledge(card);
    if (!k) return;
    if (result < 0 || apdu.size() < 4) {
        // The card may have lost its state (reset, removed) or refused: ask it again.
        const bool pins_lost = sw == kSecurityNotSatisfied || sw == 0 || apdu.size() < 4;
        if (pins_lost) return k->forget();
        return k->forget_files();
    }
    const uint8_t ins = apdu[1];
    if (ins == 0xE0) return note_created(*k, command_data(apdu));
    if (ins == 0xE4) return note_deleted(*k, command_data(apdu));
    if (ins == 0x16 && apdu[0] == 0x80) return;     // the answer is noted by its caller
    if (ins == 0xA4) return k->forget_selection();  // the new one is noted by its caller
    if (!keeps_selection(apdu)) k->forget_files();
}

const std::vector<uint16_t>* known_listing(sc_card_t* card, const sc_path_t& dir) {
    CardKnowledge* k = knowledge(card);
    const auto p = path_from_mf(dir);
    if (!k || !p) return nullptr;
    const auto listing = k->listings.find(*p);
    return listing == k->listings.end() ? nullptr : &listing->second;
}

void note_verified(sc_card_t* card, const sc_path_t& pin_df, int reference) {
    if (CardKnowledge* k = knowledge(card)) k->verified.insert({pin_key(pin_df), reference});
}

void note_unverified(sc_card_t* card, const sc_path_t& pin_df, int reference) {
    if (CardKnowledge* k = knowledge(card)) k->verified.erase({pin_key(pin_df), reference});
}

bool known_verified(sc_card_t* card, const sc_path_t& pin_df, int reference) {
    CardKnowledge* k = knowledge(card);
    return k && k->verified.count({pin_key(pin_df), reference}) != 0;
}

void note_listing_of_current(sc_card_t* card, std::span<const uint8_t> answer) {
    if (CardKnowledge* k = knowledge(card)) note_listing(*k, answer);
}

}  // namespace cardlib
