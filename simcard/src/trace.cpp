/*
 * Writes exchanges and notes as single lines, under one mutex so that threads do not mix their
 * output, and flushes after each so that the log is current if the process dies.
 */
#include "trace.h"

#include <cstdio>

#include "engine.h"

namespace simcard {

std::string masked_command(ByteView command) {
    auto apdu = parse_apdu(command);
    const CommandInfo* info = apdu ? find_command(apdu->ins) : nullptr;
    if (info == nullptr || !info->secret_data || !apdu->has_data()) return to_hex(command);
    // For 0020008104 31323334 the data starts at offset 5 and is 4 bytes long, so the result is
    // 0020008104 followed by eight stars; the last piece adds an Le if there is one.
    std::string text = to_hex(command.first(apdu->data_offset));
    text.append(apdu->data.size() * 2, '*');
    text += to_hex(command.subspan(apdu->data_offset + apdu->data.size()));
    return text;
}

Trace::Trace(const std::filesystem::path& file) : file_(file, std::ios::app), out_(&file_) {
    if (!file_) throw std::runtime_error("cannot open the trace file " + file.string());
}

Trace::Trace(std::ostream& out) : out_(&out) {}

void Trace::exchange(ByteView command, ByteView response, std::chrono::microseconds took) {
    const auto apdu = parse_apdu(command);
    const CommandInfo* info = apdu ? find_command(apdu->ins) : nullptr;
    const double since =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::lock_guard lock(mutex_);
    char head[80];
    // The count rises under the lock, so numbers follow the order of the lines.
    std::snprintf(head, sizeof head, "#%lu t=%.6f %lldus > ", ++count_, since,
                  static_cast<long long>(took.count()));
    *out_ << head << masked_command(command) << " < " << to_hex(response) << ' '
          << (info ? info->name : "?") << '\n';
    out_->flush();
}

void Trace::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    *out_ << "# " << text << '\n';
    out_->flush();
}

}  // namespace simcard
