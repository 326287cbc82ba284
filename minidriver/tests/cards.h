// Card endpoints for the tests, attached to in-process virtual readers of the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cardmod.h"
#include "platform/virtual_reader.h"

namespace romini_test {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& hex);  // "00 A4 08 0C" -> bytes
std::string ToHex(const Bytes& bytes);
// n bytes of a fixed, non-repeating-looking pattern: data a card answer can carry.
Bytes Counting(size_t n);
// The data followed by the status 90 00.
Bytes Ok(Bytes data);

// Answers a fixed script of exchanges in order and records every command it receives. A
// command that differs from the script, or comes after its end, gets 6F 00.
class ScriptedCard : public platform::CardEndpoint {
  public:
    explicit ScriptedCard(Bytes atr);
    // Adds one exchange: the command expected, the response (data then SW1 SW2).
    ScriptedCard& Expect(const Bytes& command, const Bytes& response);
    ScriptedCard& Expect(const std::string& command, const std::string& response) {
        return Expect(Hex(command), Hex(response));
    }
    // The commands the card was sent, and the ones the script expected.
    const std::vector<Bytes>& Received() const { return m_received; }
    std::vector<Bytes> Expected() const;

    std::vector<uint8_t> atr() override { return m_atr; }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override;
    void reset() override {}

  private:
    Bytes m_atr;
    std::vector<std::pair<Bytes, Bytes>> m_script;
    std::vector<Bytes> m_received;
};

// Answers every command through a function, and records the commands.
class FunctionCard : public platform::CardEndpoint {
  public:
    using Responder = std::function<Bytes(const Bytes&)>;
    FunctionCard(Bytes atr, Responder responder)
        : m_atr(std::move(atr)), m_responder(std::move(responder)) {}
    const std::vector<Bytes>& Received() const { return m_received; }

    std::vector<uint8_t> atr() override { return m_atr; }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        m_received.push_back(apdu);
        return m_responder(apdu);
    }
    void reset() override {}

  private:
    Bytes m_atr;
    Responder m_responder;
    std::vector<Bytes> m_received;
};

// A read-only card with a file system held in memory: GET DATA (chip serial at bytes 10 to
// 15), SELECT by path from the MF (00 A4 08 0C; a leading 3F00 is skipped), READ BINARY
// (a read past the end returns what exists, an offset at or past the end gives 6B 00).
// Counts the commands and bytes exchanged.
class FileCard : public platform::CardEndpoint {
  public:
    FileCard(Bytes atr, Bytes uid);
    // A file at a path as the PKCS#15 structures name it (with or without 3F00).
    void AddFile(const Bytes& path, const Bytes& content);
    // After `skip` more READ BINARY commands on this file, the next n fail with 6F 00.
    void FailReads(const Bytes& path, int n, int skip = 0);

    size_t Commands() const { return m_commands; }
    size_t BytesExchanged() const { return m_bytes; }
    // READ BINARY commands per file path (normalised, without 3F00).
    size_t ReadsOf(const Bytes& path) const;
    void ResetCounters();

    std::vector<uint8_t> atr() override { return m_atr; }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override;
    void reset() override {}

  private:
    Bytes Answer(const Bytes& apdu);
    static Bytes Normalise(const Bytes& path);

    Bytes m_atr;
    Bytes m_uid;
    std::map<Bytes, Bytes> m_files;
    std::map<Bytes, std::pair<int, int>> m_failReads;  // skip, fail
    std::map<Bytes, size_t> m_reads;
    Bytes m_selected;
    bool m_hasSelection = false;
    size_t m_commands = 0;
    size_t m_bytes = 0;
};

// The Le of every READ BINARY among the commands sent while the file at this path (as
// selected, with 3F00) was the current one.
std::vector<size_t> ReadsOf(const std::vector<Bytes>& sent, const Bytes& path);

// A virtual reader holding a card, with a PC/SC context and a connection to it.
class Reader {
  public:
    explicit Reader(std::shared_ptr<platform::CardEndpoint> card);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const std::string& Name() const { return m_name; }
    SCARDCONTEXT Context() const { return m_context; }
    SCARDHANDLE Card() const { return m_card; }
    // A second connection to the same card (a new handle, as after a reconnect by the host).
    SCARDHANDLE Reconnect();

  private:
    std::string m_name;
    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    std::vector<SCARDHANDLE> m_more;
};

}  // namespace romini_test
