// Suffixes compared without regard to ASCII case, and nothing else folded.
#include <gtest/gtest.h>

#include <string_view>

#include "keyfiles/file_names.h"

TEST(FileNames, EndsWithNoCase) {
    struct Case {
        std::string_view name;
        bool pem;
    };
    // "pem" lacks the dot and is shorter than the suffix. 0x0E differs from the dot only in bit
    // 0x20, and 0xC5 from 'E' only in the top bit, so careless bit folding would match them.
    const Case cases[] = {
        {"cert.pem", true},      {"CERT.PEM", true},  {"a.PeM", true},
        {".pem", true},          {"pem", false},      {"", false},
        {"cert.pem.bak", false}, {"cert.der", false}, {"cert\x0Epem", false},
        {"cert.p\xC5m", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyfiles::endsWithNoCase(c.name, ".pem"), c.pem) << c.name;
}
