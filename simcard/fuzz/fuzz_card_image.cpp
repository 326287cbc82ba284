// Arbitrary bytes as a card image file. An image the reader takes must survive saving: it is
// saved, read again and saved again to the same text; and the card it makes answers a SELECT
// of the master file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "simcard/card_image.h"
#include "simcard/virtual_card.h"
#include "vxfuzz/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

fs::path folder() {
    static const vxfuzz::ScratchFolder folder("vaultix-fuzz-image");
    return folder.path();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path input = folder() / "input.json";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    simcard::CardModel model;
    try {
        model = simcard::load_image(input);
    } catch (const simcard::ImageError&) {
        return 0;
    }
    const fs::path first = folder() / "first.json";
    const fs::path second = folder() / "second.json";
    simcard::save_image(model, first);
    simcard::save_image(simcard::load_image(first), second);
    if (readFile(first) != readFile(second)) __builtin_trap();

    simcard::VirtualCard card(std::move(model));
    const auto answer = card.transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00});
    if (answer.size() < 2) __builtin_trap();
    return 0;
}
