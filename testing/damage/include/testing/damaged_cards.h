// Damaged and crowded cards made from the demo card of cards.h, for the damaged-card campaign
// and the fuzz program: one table of kinds, each a name and a change of the card's files.
#pragma once

#include <string>
#include <vector>

#include "simcard/card_model.h"

namespace vxtest {

struct DamageKind {
    const char* name;
    void (*apply)(simcard::CardModel& card);  // may replace the card as a whole (crowded cards)
};

// Every kind: each directory file (ODF, TokenInfo, EF.DIR, AODF, PrKDF, PuKDF, CDF, DODF)
// missing, empty, cut short, with trailing bytes, indefinite, huge or too long lengths, a DF;
// entries naming the MF, a DF, the ODF, EF.DIR, another object's file, a missing file, a
// relative path; repeated iDs and entries; PIN objects; files no entry names; the limits.
const std::vector<DamageKind>& damageKinds();

// demoCard() with the damage.
simcard::CardModel damagedCard(const DamageKind& kind);

}  // namespace vxtest
