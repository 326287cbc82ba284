/*
 * Finds the handler for a raw APDU in a fixed table by instruction byte and runs it on the
 * session. Malformed input, unknown instructions and wrong class bytes are answered before a
 * handler is called. Handlers use the helpers here to find the current DF, current file and PINs
 * and to check write access. The session holds paths, not pointers, so each lookup goes through
 * the model again, and a selection whose file is gone is cleared when it is next looked up.
 */
#include "engine.h"

#include <iterator>

#include "commands.h"

namespace simcard {
namespace {

constexpr uint8_t kIso = 0x00;
constexpr uint8_t kProprietary = 0x80;

constexpr bool kSecret = true;   // the trace masks the data
constexpr bool kChanges = true;  // may change the persistent state

// Instruction bytes must be unique here, because find_command ignores the class and returns the
// first match. VERIFY counts as a change because a wrong value lowers the saved try counter.
constexpr CommandInfo kCommands[] = {
    {kIso, 0xA4, "SELECT", commands::select_file, false, false},
    {kIso, 0xB0, "READ BINARY", commands::read_binary, false, false},
    {kIso, 0xD6, "UPDATE BINARY", commands::update_binary, false, kChanges},
    {kIso, 0xCA, "GET DATA", commands::get_data, false, false},
    {kIso, 0x20, "VERIFY", commands::verify, kSecret, kChanges},
    {kIso, 0x24, "CHANGE REFERENCE DATA", commands::change_reference_data, kSecret, kChanges},
    {kIso, 0x2C, "RESET RETRY COUNTER", commands::reset_retry_counter, kSecret, kChanges},
    {kIso, 0x22, "MANAGE SECURITY ENVIRONMENT", commands::manage_security_environment, false,
     false},
    {kIso, 0x2A, "PERFORM SECURITY OPERATION", commands::perform_security_operation, false, false},
    {kIso, 0xE0, "CREATE FILE", commands::create_file, false, kChanges},
    {kIso, 0xE4, "DELETE FILE", commands::delete_file, false, kChanges},
    {kProprietary, 0x16, "LIST FILES", commands::list_files, false, false},
    {kProprietary, 0xDA, "PUT KEY", commands::put_key, kSecret, kChanges},
};

// Why a class byte that does not match the command's own is refused.
uint16_t class_refusal(uint8_t cla) {
    // The first matching bit decides, so 0x1C reports chaining, not secure messaging. 0x80 sent to
    // an ISO command matches none and gets the general refusal.
    if (cla & 0x10) return sw::kChainingNotSupported;
    if (cla & 0x0C) return sw::kSecureMessagingNotSupported;
    if (cla & 0x03) return sw::kLogicalChannelNotSupported;
    return sw::kClaNotSupported;
}

}  // namespace

const CommandInfo* find_command(uint8_t ins) {
    for (const auto& c : kCommands)
        if (c.ins == ins) return &c;
    return nullptr;
}

// Judges from the instruction byte alone, before parsing, so true means only that a change is
// possible. Input under two bytes gives false.
bool may_change_card(ByteView raw) {
    const CommandInfo* command = raw.size() >= 2 ? find_command(raw[1]) : nullptr;
    return command != nullptr && command->changes_card;
}

Response dispatch(Session& session, ByteView raw) {
    auto apdu = parse_apdu(raw);
    if (!apdu) return sw::kWrongLength;
    // Tested first, since class_refusal would see bit 0x10 in 0xFF and report chaining.
    if (apdu->cla == 0xFF) return sw::kClaNotSupported;
    const CommandInfo* command = find_command(apdu->ins);
    if (command == nullptr) return sw::kInsNotSupported;
    if (apdu->cla != command->cla) return class_refusal(apdu->cla);
    return command->handler(session, *apdu);
}

FileNode& current_df(Session& s) {
    FileNode* df = s.model.find(s.security.current_df);
    if (df == nullptr || df->type != FileType::Df) {
        // The DF went away (deleted, or the image was replaced): fall back to the MF.
        s.security.current_df.clear();
        s.security.current_ef.reset();
        return s.model.mf;
    }
    return *df;
}

FileNode* current_file(Session& s) {
    if (!s.security.current_ef) return nullptr;
    FileNode* f = current_df(s).child(*s.security.current_ef);
    // An identifier that now belongs to a DF does not count as a file, so the selection is dropped
    // as if the file were gone.
    if (f == nullptr || f->type == FileType::Df) s.security.current_ef.reset();
    return s.security.current_ef ? f : nullptr;
}

// A card without PINs is open to writing. Otherwise one verified PIN that is not an unblocking
// code suffices, in the DF or any level above: for {5015, 4401} the MF, {5015} and {5015, 4401}
// are searched.
bool may_write(const Session& s, const FilePath& df) {
    if (!s.model.has_pins()) return true;
    for (size_t depth = 0; depth <= df.size(); ++depth) {
        const FilePath level(df.begin(), df.begin() + static_cast<long>(depth));
        const FileNode* node = s.model.find(level);
        if (node == nullptr) return false;
        for (const auto& pin : node->pins)
            if (!pin.unblocking && s.security.is_verified(level, pin.reference)) return true;
    }
    return false;
}

PinObject* find_pin(Session& s, uint8_t p2, FilePath* pin_df) {
    const bool local = (p2 & 0x80) != 0;
    // Runs before the path is copied below, because current_df may reset it. P2 0x81 means
    // reference 1 in the current DF, 0x01 the same reference in the MF.
    FileNode& df = local ? current_df(s) : s.model.mf;
    *pin_df = local ? s.security.current_df : FilePath{};
    return df.pin(p2 & 0x7F);
}

}  // namespace simcard
