// The card tool's three writes on the demo card, through the core as the windows run them: a
// PKCS#12 import (a 2048-bit key and one CA certificate), the renewal of that certificate and
// the deletion of the key with its chain. cardtool_bench prints what each costs; the write
// tests hold them to their counts. No GoogleTest: the bench links it.
#pragma once

#include <filesystem>
#include <functional>

#include "cardlib/pkcs15.h"
#include "testing/certificates.h"

namespace cardtool_test {

class DemoWrites {
  public:
    static constexpr const char* kPin = "1234";
    static constexpr const char* kLabel = "Bench key";

    // Makes the keys and certificates (slow: two 2048-bit keys) and writes the PKCS#12 file and
    // the renewed certificate into dir.
    explicit DemoWrites(const std::filesystem::path& dir);

    // Each gives the operation's code: negative when it failed.
    int importPkcs12(sc_pkcs15_card_t* p15card) const;
    // The file stage first (the file loaded and matched: it reads the card), then pinStage is
    // called, then the PIN stage (what the window's Update button runs).
    int updateCertificate(sc_pkcs15_card_t* p15card, const std::function<void()>& pinStage) const;
    // Through the one deletion call the window and the command line make.
    int deleteKey(sc_pkcs15_card_t* p15card) const;

  private:
    vxtest::Pkey caKey_, userKey_;
    vxtest::Cert ca_;
    std::filesystem::path pkcs12_, renewed_;
};

}  // namespace cardtool_test
