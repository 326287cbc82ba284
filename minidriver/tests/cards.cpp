/*
 * Simulates smart cards and their readers for the tests. A Reader attaches a card endpoint to a
 * uniquely named virtual reader and connects through PC/SC, after which commands arrive in the
 * card's transmit. ScriptedCard compares them with a fixed script, while FileCard interprets them
 * against files in memory and keeps the selected file between commands. A test must therefore
 * SELECT before it reads, and can afterwards check the recorded commands or counters.
 */
#include "cards.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace romini_test {

// Gives 3, 10, 17 and so on, wrapping modulo 256; as 7 is odd, the pattern repeats only after 256
// bytes.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t)(i * 7 + 3);
    return b;
}

Bytes Ok(Bytes data) {
    data.insert(data.end(), {0x90, 0x00});
    return data;
}

// Characters that are not hex digits are skipped, even between the two digits of a byte. A digit
// left without a partner at the end is dropped.
Bytes Hex(const std::string& hex) {
    Bytes out;
    int nibbles = 0;
    uint8_t value = 0;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        value = (uint8_t)(value << 4 | v);
        if (++nibbles == 2) {
            out.push_back(value);
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

ScriptedCard::ScriptedCard(Bytes atr) : m_atr(std::move(atr)) {}

ScriptedCard& ScriptedCard::Expect(const Bytes& command, const Bytes& response) {
    m_script.emplace_back(command, response);
    return *this;
}

std::vector<Bytes> ScriptedCard::Expected() const {
    std::vector<Bytes> out;
    for (const auto& step : m_script)
        out.push_back(step.first);
    return out;
}

std::vector<uint8_t> ScriptedCard::transmit(const std::vector<uint8_t>& apdu) {
    // The number of commands received so far is the script position, so a wrong command also uses
    // up its step and the next one is compared with the following step.
    size_t step = m_received.size();
    m_received.push_back(apdu);
    if (step < m_script.size() && m_script[step].first == apdu) return m_script[step].second;
    return {0x6F, 0x00};
}

FileCard::FileCard(Bytes atr, Bytes uid) : m_atr(std::move(atr)), m_uid(std::move(uid)) {}

// Makes 3F 00 50 15 and 50 15 the same map key; 3F 00 alone becomes the empty path.
Bytes FileCard::Normalise(const Bytes& path) {
    if (path.size() >= 2 && path[0] == 0x3F && path[1] == 0x00)
        return Bytes(path.begin() + 2, path.end());
    return path;
}

void FileCard::AddFile(const Bytes& path, const Bytes& content) {
    m_files[Normalise(path)] = content;
}

// With skip 1 and n 2, the first read succeeds, the next two fail and later ones succeed again. A
// new call for the same path replaces what was left of the old setting.
void FileCard::FailReads(const Bytes& path, int n, int skip) {
    m_failReads[Normalise(path)] = {skip, n};
}

size_t FileCard::ReadsOf(const Bytes& path) const {
    auto it = m_reads.find(Normalise(path));
    return it == m_reads.end() ? 0 : it->second;
}

void FileCard::ResetCounters() {
    m_commands = 0;
    m_bytes = 0;
    m_reads.clear();
}

std::vector<uint8_t> FileCard::transmit(const std::vector<uint8_t>& apdu) {
    Bytes response = Answer(apdu);
    ++m_commands;
    m_bytes += apdu.size() + response.size();
    return response;
}

Bytes FileCard::Answer(const Bytes& apdu) {
    const Bytes ok = {0x90, 0x00};
    if (apdu.size() < 4) return {0x67, 0x00};
    const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
    if (ins == 0xCA && p1 == 0x01 && p2 == 0x81) {
        // Ten filler bytes, the UID, 90 00 (filled in place: GCC 12 at -O2 misreads inserts).
        Bytes data(10 + m_uid.size() + 2, 0x11);
        std::copy(m_uid.begin(), m_uid.end(), data.begin() + 10);
        data[data.size() - 2] = 0x90;
        data.back() = 0x00;
        return data;
    }
    if (ins == 0xA4) {
        // The length byte must match the data exactly, so a SELECT with a trailing Le is refused.
        if (apdu.size() < 5 || apdu.size() != 5u + apdu[4]) return {0x67, 0x00};
        Bytes path = Normalise(Bytes(apdu.begin() + 5, apdu.end()));
        // A failed SELECT leaves the earlier selection in place.
        if (m_files.count(path) == 0) return {0x6A, 0x82};
        m_selected = path;
        m_hasSelection = true;
        return ok;
    }
    if (ins == 0xB0) {
        if (!m_hasSelection || apdu.size() != 5) return {0x69, 0x86};
        // Counted before the failure check, so reads made to fail are included in ReadsOf.
        ++m_reads[m_selected];
        auto fail = m_failReads.find(m_selected);
        if (fail != m_failReads.end()) {
            // Bound by reference, so the decrements last from one command to the next.
            auto& [skip, n] = fail->second;
            if (skip > 0) {
                --skip;
            } else if (n > 0) {
                --n;
                return {0x6F, 0x00};
            }
        }
        const Bytes& file = m_files[m_selected];
        size_t offset = (size_t)p1 << 8 | p2;
        // An Le of 0 means 256. In a 700-byte file, offset 02 00 (512) with Le 0 returns the
        // remaining 188 bytes.
        size_t le = apdu[4] == 0 ? 256 : apdu[4];
        if (offset >= file.size()) return {0x6B, 0x00};
        size_t n = std::min(le, file.size() - offset);
        Bytes data(file.begin() + (long)offset, file.begin() + (long)(offset + n));
        data.insert(data.end(), ok.begin(), ok.end());
        return data;
    }
    return {0x6D, 0x00};
}

std::vector<size_t> ReadsOf(const std::vector<Bytes>& sent, const Bytes& path) {
    std::vector<size_t> reads;
    bool selected = false;
    for (const Bytes& command : sent) {
        // Goes by the commands alone: a SELECT counts even if the card refused it, and the path is
        // compared as sent, without dropping 3F00.
        if (command.size() >= 5 && command[1] == 0xA4)
            selected = Bytes(command.begin() + 5, command.end()) == path;
        else if (selected && command.size() == 5 && command[1] == 0xB0)
            reads.push_back(command[4]);
    }
    return reads;
}

namespace {

std::string NextReaderName() {
    // The counter gives each reader in the process its own name, and being atomic it does so
    // across threads too.
    static std::atomic<int> counter{0};
    return "ROMINI Test Reader " + std::to_string(counter++);
}

}  // namespace

Reader::Reader(std::shared_ptr<platform::CardEndpoint> card) : m_name(NextReaderName()) {
    if (!platform::attach_virtual_reader(m_name, std::move(card)))
        throw std::runtime_error("cannot attach " + m_name);
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &m_context) != SCARD_S_SUCCESS)
        throw std::runtime_error("SCardEstablishContext failed");
    m_card = Reconnect();
}

SCARDHANDLE Reader::Reconnect() {
    SCARDHANDLE hCard = 0;
    DWORD dwProtocol = 0;
    LONG rc = SCardConnectA(m_context, m_name.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                            &hCard, &dwProtocol);
    if (rc != SCARD_S_SUCCESS) throw std::runtime_error("SCardConnectA failed");
    // The first connection is recorded here as well, so the destructor closes m_card along with
    // later handles.
    m_more.push_back(hCard);
    return hCard;
}

// Connections close before their context, and the virtual reader goes last, once nothing uses it.
Reader::~Reader() {
    for (SCARDHANDLE h : m_more)
        SCardDisconnect(h, SCARD_LEAVE_CARD);
    SCardReleaseContext(m_context);
    platform::detach_virtual_reader(m_name);
}

}  // namespace romini_test
