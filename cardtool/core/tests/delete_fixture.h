// A session on a card with the profile installed for writes, and what the card holds after a
// write, read through a fresh binding.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "cardlib/pin.h"
#include "cardtool_test/key_cards.h"
#include "session_fixture.h"

namespace cardtool_test {

// Labels of the card's objects of a class, after the session bound the card afresh.
inline std::vector<std::string> labelsOnCard(cardtool::CardSession& session, unsigned type) {
    session.openCard(session.readerIndex());
    std::vector<std::string> out;
    sc_pkcs15_object_t* objs[64];
    const int n = session.p15card() ? sc_pkcs15_get_objects(session.p15card(), type, objs, 64) : 0;
    for (int i = 0; i < n; ++i)
        out.emplace_back(objs[i]->label);
    std::sort(out.begin(), out.end());
    return out;
}

template <class T>
bool contains(const std::vector<T>& list, const T& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// No PIN left in the key cache (user PIN reference 1 of the test cards).
inline bool keyCacheEmpty() {
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    u8 buf[64];
    return sc_keycache_get_pin(&mf, 1, buf, sizeof buf) < 0;
}

class WriteTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        installCardProfile();
    }
    std::vector<std::string> onCard(unsigned type) { return labelsOnCard(session, type); }
};

}  // namespace cardtool_test
