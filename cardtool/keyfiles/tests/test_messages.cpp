// The loaders' codes as the two windows word them.
#include <gtest/gtest.h>

#include "keyfiles/codes.h"
#include "keyfiles/messages.h"

using keyfiles::loadErrorFormat;
using keyfiles::LoadMessages;

TEST(LoadMessages, ImportAndUpdateWordTheFileErrorsApart) {
    EXPECT_STREQ(loadErrorFormat(keyfiles::kFileNotOpened, LoadMessages::Import),
                 "Error %s: can't open the file\n");
    // The same code with the other window's set has to name the certificate file, so this pair
    // fails if the LoadMessages argument is ignored.
    EXPECT_STREQ(loadErrorFormat(keyfiles::kFileNotOpened, LoadMessages::CertificateUpdate),
                 "Error %s: can't open the certificate file\n");
    EXPECT_STREQ(loadErrorFormat(keyfiles::kNotDecoded, LoadMessages::CertificateUpdate),
                 "Error %s: can't decode the certificate file (wrong format?)\n");
    // EXPECT_STREQ compares whole texts, so the shorter "Err" prefix and the final newline are
    // pinned too.
    EXPECT_STREQ(loadErrorFormat(keyfiles::kNotRsa, LoadMessages::Import),
                 "Err %s: wrong key type (no RSA key)\n");
}

TEST(LoadMessages, OtherCodesAreLeftToTheWindow) {
    EXPECT_EQ(loadErrorFormat(-1214, LoadMessages::Import), nullptr);
    // Import has a text for kNotRsa, this set has none: null depends on code and window together.
    EXPECT_EQ(loadErrorFormat(keyfiles::kNotRsa, LoadMessages::CertificateUpdate), nullptr);
    EXPECT_NE(loadErrorFormat(keyfiles::kCertTooLarge, LoadMessages::CertificateUpdate), nullptr);
}
