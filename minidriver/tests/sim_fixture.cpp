/*
 * Supplies the entry point tests with a loaded virtual card. The model is built once and copied
 * for each test, so a test cannot disturb the next one's card.
 */
#include "sim_fixture.h"

#include <cstring>

#include "testing/cards.h"

namespace romini_test {
namespace {

simcard::CardProfile EntryProfile() {
    using simcard::KeyUse;
    return vxtest::testProfile(
        {.keys = {KeyUse::Sign, KeyUse::Decrypt, KeyUse::Both}, .labelled = false});
}

}  // namespace

const simcard::CardModel& EntryModel() {
    static const simcard::CardModel model = CachedCard("entry", EntryProfile);
    return model;
}

EntryCardTest::EntryCardTest() {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_EQ(Load(EntryModel()), kOk);
    // Drops the counts the load ran up, so a test starts from zero.
    card->resetCounts();
}

EVP_PKEY* EntryCardTest::Key(int container) const {
    // Key files are numbered from 1 and containers from 0.
    return EntryModel()
        .find(simcard::layout::kApp)
        ->key_file((uint8_t)(container + 1))
        ->key.key.get();
}

DWORD EntryCardTest::VerifyUserPin(const char* pin, DWORD* attempts) {
    return CardAuthenticateEx(&host->Data(), 1, 0, (PBYTE)pin, (DWORD)std::strlen(pin), nullptr,
                              nullptr, attempts);
}

}  // namespace romini_test
