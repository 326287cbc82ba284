// The process-wide list of virtual readers and the calls that attach readers and move cards.
#include <algorithm>

#include "scard/virtual_reader_ops.h"
#include "scard/virtual_reader_state.h"

namespace platform::vreader {

namespace {

// The transaction on the reader's card ends with the card's removal or the reader's.
void drop_transaction(Reader& reader) {
    if (reader.transaction_owner && reader.card) reader.card->end_transaction();
    reader.transaction_owner = nullptr;
    reader.transaction_depth = 0;
}

// Puts card (or nothing) into the reader: every handle to the previous card is now stale, its
// transaction is gone, and waiters see the event counter move (a swap counts as a removal and
// an insertion).
void change_card(Registry& reg, Reader& reader, std::shared_ptr<CardEndpoint> card,
                 std::vector<uint8_t> atr) {
    const unsigned events = (reader.card ? 1 : 0) + (card ? 1 : 0);
    drop_transaction(reader);
    reader.card = std::move(card);
    reader.atr = std::move(atr);
    reader.powered = false;
    ++reader.card_generation;
    reader.event_counter = static_cast<uint16_t>(reader.event_counter + events);
    reg.changed.notify_all();
}

void mark_detached(Registry& reg, Reader& reader) {
    reader.attached = false;
    drop_transaction(reader);
    reg.changed.notify_all();
}

}  // namespace

Registry& registry() {
    static Registry reg;
    return reg;
}

std::shared_ptr<Reader> Registry::find(const std::string& name) const {
    for (const std::shared_ptr<Reader>& reader : readers) {
        if (reader->name == name) return reader;
    }
    return nullptr;
}

std::vector<std::string> reader_names() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::vector<std::string> names;
    for (const std::shared_ptr<Reader>& reader : reg.readers)
        names.push_back(reader->name);
    return names;
}

bool is_reader(const std::string& name) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.find(name) != nullptr;
}

}  // namespace platform::vreader

namespace platform {

using vreader::Reader;
using vreader::Registry;

bool attach_virtual_reader(const std::string& name, std::shared_ptr<CardEndpoint> card) {
    // A multi-string cannot carry an empty name or one with a terminator inside.
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    std::vector<uint8_t> atr = card ? card->atr() : std::vector<uint8_t>();
    Registry& reg = vreader::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.find(name) != nullptr) return false;
    auto reader = std::make_shared<Reader>(name);
    if (card) vreader::change_card(reg, *reader, std::move(card), std::move(atr));
    reg.readers.push_back(std::move(reader));
    reg.changed.notify_all();
    return true;
}

void detach_virtual_reader(const std::string& name) {
    Registry& reg = vreader::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = std::find_if(reg.readers.begin(), reg.readers.end(),
                           [&](const std::shared_ptr<Reader>& r) { return r->name == name; });
    if (it == reg.readers.end()) return;
    vreader::mark_detached(reg, **it);
    reg.readers.erase(it);
}

bool insert_virtual_card(const std::string& name, std::shared_ptr<CardEndpoint> card) {
    if (!card) return false;
    std::vector<uint8_t> atr = card->atr();
    Registry& reg = vreader::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::shared_ptr<Reader> reader = reg.find(name);
    if (!reader) return false;
    vreader::change_card(reg, *reader, std::move(card), std::move(atr));
    return true;
}

bool remove_virtual_card(const std::string& name) {
    Registry& reg = vreader::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::shared_ptr<Reader> reader = reg.find(name);
    if (!reader) return false;
    if (reader->card) vreader::change_card(reg, *reader, nullptr, {});
    return true;
}

void detach_all_virtual_readers() {
    Registry& reg = vreader::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (const std::shared_ptr<Reader>& reader : reg.readers)
        vreader::mark_detached(reg, *reader);
    reg.readers.clear();
}

}  // namespace platform
