#include "card_fixture.h"

#include <array>
#include <cstdio>
#include <random>

namespace simcard::test {

CardProfile small_profile() {
    CardProfile p;
    p.serial = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    p.ca_bits = 1024;
    KeySpec sign;
    sign.bits = 1024;
    sign.use = KeyUse::Sign;
    sign.label = "Signature key";
    KeySpec decrypt;
    decrypt.bits = 1024;
    decrypt.use = KeyUse::Decrypt;
    decrypt.label = "Encryption key";
    p.keys = {sign, decrypt};
    return p;
}

const CardModel& small_card() {
    static const CardModel model = build_card(small_profile());
    return model;
}

std::string tx(platform::CardEndpoint& card, const std::string& command_hex) {
    auto command = from_hex(command_hex);
    EXPECT_TRUE(command) << command_hex;
    return to_hex(card.transmit(command.value_or(Bytes{})));
}

std::string sw_of(const std::string& response_hex) {
    return response_hex.size() >= 4 ? response_hex.substr(response_hex.size() - 4) : "";
}

void run_steps(platform::CardEndpoint& card, std::initializer_list<Step> steps) {
    for (const auto& step : steps) {
        const std::string got = tx(card, step.command);
        const std::string expected = step.expected;
        if (expected[0] == '*')
            EXPECT_EQ(sw_of(got), expected.substr(1)) << step.what << ": " << got;
        else
            EXPECT_EQ(got, expected) << step.what;
    }
}

TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("simcard-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int run(const std::string& command, std::string* out) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buffer;
    std::string text;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace simcard::test
