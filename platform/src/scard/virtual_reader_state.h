// The state behind the virtual readers, shared by the virtual_reader*.cpp files.
//
// Locking: Registry::mutex guards every field below except Reader::io. Reader::io serialises
// the calls into a reader's card and is always taken before Registry::mutex, never after.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/virtual_reader.h"
#include "platform/win32.h"

namespace platform::vreader {

struct Connection;

struct Reader {
    explicit Reader(std::string reader_name) : name(std::move(reader_name)) {}

    const std::string name;
    bool attached = true;
    std::shared_ptr<CardEndpoint> card;
    std::vector<uint8_t> atr;              // read at insertion and after every reset
    uint64_t card_generation = 0;          // changes with every insertion and removal
    uint16_t event_counter = 0;            // insertions plus removals, the way pcsclite counts
    bool powered = false;                  // reset() has run since the card went in
    uint64_t reset_epoch = 0;              // changes when a handle resets the card
    std::vector<Connection*> connections;  // the open ones
    const Connection* transaction_owner = nullptr;
    unsigned transaction_depth = 0;
    std::mutex io;

    // A card whose ATR is missing or longer than ISO 7816-3 allows counts as mute.
    bool mute() const { return atr.empty() || atr.size() > SCARD_ATR_LENGTH; }
};

// What one card handle knows about its reader.
struct Connection {
    std::shared_ptr<Reader> reader;
    DWORD share = SCARD_SHARE_SHARED;
    uint64_t card_generation = 0;
    uint64_t reset_epoch = 0;
    bool open = true;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // any reader event, connection or transaction release
    std::vector<std::shared_ptr<Reader>> readers;  // in the order they were attached

    std::shared_ptr<Reader> find(const std::string& name) const;
};

Registry& registry();

}  // namespace platform::vreader
