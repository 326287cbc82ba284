// The small card simcard's fuzz programs start every input on: one dual-use 1024-bit key
// and its CA, built once (key generation would otherwise dominate each run).
#pragma once

#include "simcard/personalize.h"

namespace vxfuzz {

inline const simcard::CardModel& fixedCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p;
        p.serial = {1, 2, 3, 4, 5, 6};
        p.ca_bits = 1024;
        simcard::KeySpec both;
        both.bits = 1024;
        p.keys = {both};
        return simcard::build_card(p);
    }();
    return model;
}

}  // namespace vxfuzz
