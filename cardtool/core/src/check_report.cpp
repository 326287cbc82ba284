// The check's report file.
#include <cstdio>

#include "cardlib/file.h"
#include "cardtool/check_fix.h"
#include "file_save.h"
#include "keyfiles/file_names.h"

namespace cardtool {
namespace {

// The listing's hex dump: room for a full listing at three characters a byte (two digits and a
// space or line end) and the terminator.
constexpr size_t kListingDumpSize = 2000;
static_assert(kListingDumpSize > FileListing::kCapacity * 3);

// An absent field is written as "(none)" so that the line still says what it is.
std::string field(const char* text) {
    return text && *text ? text : "(none)";
}

}  // namespace

std::string reportFileName(std::string_view chosen) {
    std::string name(chosen);
    if (!keyfiles::endsWithNoCase(chosen, ".txt")) name += ".txt";
    return name;
}

std::string CheckFix::reportText() const {
    const sc_card_t* card = p15card_ ? p15card_->card : nullptr;
    std::string text =
        "\nCard type: " + field(card && card->driver ? card->driver->name : nullptr) + "\n";
    text += "Serialnr: " + field(p15card_ ? p15card_->serial_number : nullptr) + "\n";
    text += "Manufacturer: " + field(p15card_ ? p15card_->manufacturer_id : nullptr) + "\n";
    text += "Reader: " + field(card && card->reader ? card->reader->name : nullptr) + "\n";
    text += "\n\nStatus:\n" + status_ + "\n";
    char dump[kListingDumpSize];
    sc_hex_dump(state_.listing.bytes(), state_.listing.byteCount(), dump, sizeof dump);
    text += std::string("\n\nFiles in 3F00\\5015:\n") + dump + "\n";
    return text;
}

ReportSave CheckFix::saveReport(SettingsStore& settings, std::string_view chosen) {
    ReportSave result;
    result.path = reportFileName(chosen);
    writeSetting(settings, "LastReport", result.path);
    result.message = "\nUnable to save the report \"" + result.path + "\"";
    // A new file renamed over the old report: a failed save leaves the old one as it was.
    const std::string text = reportText();
    if (saveWholeFile(result.path, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      &result.reason)) {
        result.saved = true;
        result.message = "\nReport saved as \"" + result.path + "\"";
    }
    showString(CheckShow::Replace, result.message.c_str());
    return result;
}

}  // namespace cardtool
