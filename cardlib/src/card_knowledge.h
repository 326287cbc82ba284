// What the library knows of the card while it holds the card's lock (sc_lock): the current DF
// and EF, the FCP of the files it selected or made, what LIST FILES gave per DF, and the PINs it
// verified. Under the lock only this handle's commands reach the card (the PC/SC transaction,
// the card image's lock), so selecting the file that is current already, listing a DF again or
// verifying a verified PIN again would tell nothing new. All of it is forgotten when the lock is
// taken or let go and whenever a command fails or does something the library does not follow:
// then the card is asked again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "cardlib/card.h"
#include "cardlib/file.h"

namespace cardlib {

using Bytes = std::vector<uint8_t>;

// What a SELECT answer's FCP (template 62) says of a file.
struct Fcp {
    std::optional<size_t> size;
    int descriptor = 0;
    int fid = 0;
};
// Unknown tags are skipped, lengths checked against the data.
Fcp parse_fcp(std::span<const uint8_t> data);

struct CardKnowledge {
    std::optional<Bytes> df;                          // the current DF, as a path from the MF
    std::optional<uint16_t> ef;                       // the current EF or key file in it
    std::map<Bytes, Fcp> files;                       // by path from the MF: files selected or made
    std::map<Bytes, std::vector<uint16_t>> listings;  // LIST FILES by DF
    std::set<std::pair<Bytes, int>> verified;         // PINs: (their DF, reference)

    void forget_selection() {
        df.reset();
        ef.reset();
    }
    void forget_files() {
        forget_selection();
        files.clear();
        listings.clear();
    }
    void forget() {
        forget_files();
        verified.clear();
    }
};

// The card's knowledge while it is locked; null when it is not (nothing is then assumed).
CardKnowledge* knowledge(sc_card_t* card);
// At the outermost sc_lock and sc_unlock.
void forget_knowledge(sc_card_t* card);

// The path's bytes when it names a file from the MF (the only paths followed), else nothing.
std::optional<Bytes> path_from_mf(const sc_path_t& path);

// The FCP of the file at path when a SELECT of it would change nothing: it is the current EF,
// or the current DF while no EF is current (a READ BINARY then reads no EF, as after the
// SELECT); with need_fcp false, also a current DF whose FCP is unknown.
std::optional<Fcp> current_file(sc_card_t* card, const sc_path_t& path, bool need_fcp);
// Whether the DF at path is the current DF, whatever EF is current: enough for a command
// that acts in the DF (CREATE FILE, DELETE FILE naming its file, LIST FILES, VERIFY of its PIN,
// MANAGE SECURITY ENVIRONMENT), never for one that acts on the current EF.
bool is_current_df(sc_card_t* card, const sc_path_t& path);
// The FCP of the file at path when it is known, current or not.
std::optional<Fcp> known_file(sc_card_t* card, const sc_path_t& path);
// After a successful SELECT of path: a DF becomes the current DF, an EF the current EF of its DF.
void note_selected(sc_card_t* card, const sc_path_t& path, const Fcp& fcp);
// Follows one exchange (called for every command): CREATE FILE, DELETE FILE and LIST FILES
// change what is known, the commands that select nothing keep it; any failure or other
// command forgets the files, and an answer 69 82 or a lost card the PINs too.
void note_exchange(sc_card_t* card, std::span<const uint8_t> apdu, uint16_t sw, int result);

// After LIST FILES: the identifiers it gave for the current DF.
void note_listing_of_current(sc_card_t* card, std::span<const uint8_t> answer);
// The identifiers LIST FILES gave for the DF at path, kept current with the files made and
// deleted since; null when unknown.
const std::vector<uint16_t>* known_listing(sc_card_t* card, const sc_path_t& dir);

// PINs by the DF they belong to (the MF for a global one) and reference.
void note_verified(sc_card_t* card, const sc_path_t& pin_df, int reference);
void note_unverified(sc_card_t* card, const sc_path_t& pin_df, int reference);
bool known_verified(sc_card_t* card, const sc_path_t& pin_df, int reference);

}  // namespace cardlib
