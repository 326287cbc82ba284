// GET DATA 00 CA 01 81: the chip's production data block, chip serial at bytes 10 to 15.
#include "commands.h"

namespace simcard::commands {
namespace {

constexpr uint16_t kChipData = 0x0181;
// Bytes 0 to 9 and 16 to 23 of the block: fixed production data of the chip model.
constexpr uint8_t kChipPrefix[10] = {0x00, 0x43, 0x61, 0x72, 0x64, 0x4F, 0x53, 0x04, 0x03, 0x0B};
constexpr uint8_t kChipSuffix[8] = {0xC8, 0x0D, 0x51, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr size_t kSerialLength = 6;

}  // namespace

Response get_data(Session& s, const CommandApdu& c) {
    if (c.p1p2() != kChipData) return sw::kReferencedDataNotFound;
    if (c.has_data()) return sw::kWrongLength;
    Bytes block(std::begin(kChipPrefix), std::end(kChipPrefix));
    Bytes serial = s.model.serial;
    serial.resize(kSerialLength, 0x00);
    block.insert(block.end(), serial.begin(), serial.end());
    block.insert(block.end(), std::begin(kChipSuffix), std::end(kChipSuffix));
    return Response(std::move(block));
}

}  // namespace simcard::commands
