#include "sim_fixture.h"

#include <cstring>

namespace romini_test {
namespace {

simcard::CardProfile EntryProfile() {
    simcard::CardProfile p;
    p.serial = {1, 2, 3, 4, 5, 6};
    p.ca_bits = 1024;
    for (simcard::KeyUse use :
         {simcard::KeyUse::Sign, simcard::KeyUse::Decrypt, simcard::KeyUse::Both}) {
        simcard::KeySpec k;
        k.bits = 1024;
        k.use = use;
        p.keys.push_back(k);
    }
    return p;
}

}  // namespace

const simcard::CardModel& EntryModel() {
    static const simcard::CardModel model = CachedCard("entry", EntryProfile);
    return model;
}

EntryCardTest::EntryCardTest() {
    EXPECT_EQ(Load(EntryModel()), kOk);
    card->resetCounts();
}

EVP_PKEY* EntryCardTest::Key(int container) const {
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
