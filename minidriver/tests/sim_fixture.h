// The entry point tests' virtual card: containers 0 (signs), 1 (decrypts) and 2 (a dual-use
// key, so a key exchange container), 1024-bit keys, serial 01..06, PIN 1234 with 3 tries.
#pragma once

#include <openssl/evp.h>

#include "simcard_fixture.h"

namespace romini_test {

// The card every EntryCardTest starts with.
const simcard::CardModel& EntryModel();

class EntryCardTest : public SimcardTest {
  protected:
    EntryCardTest();

    // The private key of container i (key reference i + 1).
    EVP_PKEY* Key(int container) const;
    DWORD VerifyUserPin(const char* pin, DWORD* attempts = nullptr);
    PCARD_DATA Data() { return &host->Data(); }
    const std::vector<Bytes>& Commands() const { return card->sent(); }
};

}  // namespace romini_test
