#include "testing/counting_card.h"

namespace vxtest {
namespace {

constexpr uint8_t kSelect = 0xA4;
constexpr uint8_t kReadBinary = 0xB0;

// A SELECT whose path (its last two data bytes) ends in EF.DIR 2F00.
bool selectsDir(const Bytes& apdu) {
    if (apdu.size() < 7 || apdu[1] != kSelect) return false;
    const size_t lc = apdu[4];
    if (lc < 2 || apdu.size() < 5 + lc) return false;
    return apdu[5 + lc - 2] == 0x2F && apdu[5 + lc - 1] == 0x00;
}

}  // namespace

void countExchange(ApduCounts& counts, const Bytes& command, const Bytes& response) {
    ++counts.commands;
    const uint8_t ins = command.size() > 1 ? command[1] : 0;
    if (ins == kSelect) ++counts.selects;
    if (ins == kReadBinary) ++counts.reads;
    if (selectsDir(command)) ++counts.dirSelects;
    counts.bytesOut += command.size();
    counts.bytesIn += response.size();
}

}  // namespace vxtest
