// The check's report file.
#include <cstdio>

#include "cardlib/file.h"
#include "cardtool/check_fix.h"
#include "keyfiles/file_names.h"

namespace cardtool {
namespace {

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
    char dump[2000];
    const size_t length = state_.listingLength > 0 ? static_cast<size_t>(state_.listingLength) : 0;
    sc_hex_dump(state_.listing, length, dump, sizeof dump);
    text += std::string("\n\nFiles in 3F00\\5015:\n") + dump + "\n";
    return text;
}

ReportSave CheckFix::saveReport(SettingsStore& settings, std::string_view chosen) {
    ReportSave result;
    result.path = reportFileName(chosen);
    writeSetting(settings, "LastReport", result.path);
    result.message = "\nUnable to save the report \"" + result.path + "\"";
    std::FILE* f = std::fopen(result.path.c_str(), "w");
    if (f) {
        const std::string text = reportText();
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        const bool closed = std::fclose(f) == 0;
        // A cut-off report would pass for the whole one: none is left behind.
        if (written && closed) {
            result.saved = true;
            result.message = "\nReport saved as \"" + result.path + "\"";
        } else {
            std::remove(result.path.c_str());
        }
    }
    showString(kCheckReplace, result.message.c_str());
    return result;
}

}  // namespace cardtool
