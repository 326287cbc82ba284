// Benchmark of the card load (CardAcquireContext): for the demo card and a card with eight
// certificates, the APDUs and bytes exchanged against the figures of the cost model, and the
// host CPU time of a load with the card's time left out. In process, and through pcscd when it
// serves "Virtual PCD 00 00" (the card in a `vcard serve --vpcd` process).
//
// Every SCardTransmit of the minidriver passes through __wrap_SCardTransmit (the program is
// linked with --wrap), which counts the exchanges and their bytes and splits the time: the
// minidriver's CPU time is the thread's CPU time outside SCardTransmit; the PC/SC CPU time is
// the thread's CPU time inside it (the platform layer and the PC/SC client; in process also
// the card itself); the card time is the wall time inside it that is not this thread's CPU.
//
// Usage: romini_load_bench [--loads N] [--vcard PATH]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cards.h"
#include "md_card_data.h"
#include "host.h"
#include "simcard/card_image.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "test_env.h"
#include "testing/card_connection.h"
#include "testing/vpcd_card.h"

using namespace romini_test;

namespace {

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the wrapped SCardTransmit measured.
struct Exchanges {
    size_t apdus = 0;
    size_t bytes = 0;
    double cpuInside = 0;
    double wallInside = 0;
};
Exchanges g_exchanges;

}  // namespace

extern "C" LONG WINAPI __real_SCardTransmit(SCARDHANDLE, LPCSCARD_IO_REQUEST, LPCBYTE, DWORD,
                                            LPSCARD_IO_REQUEST, LPBYTE, LPDWORD);

extern "C" LONG WINAPI __wrap_SCardTransmit(SCARDHANDLE hCard, LPCSCARD_IO_REQUEST pioSendPci,
                                            LPCBYTE pbSend, DWORD cbSend,
                                            LPSCARD_IO_REQUEST pioRecvPci, LPBYTE pbRecv,
                                            LPDWORD pcbRecv) {
    double cpu = ThreadCpuSeconds(), wall = WallSeconds();
    LONG rc = __real_SCardTransmit(hCard, pioSendPci, pbSend, cbSend, pioRecvPci, pbRecv, pcbRecv);
    g_exchanges.cpuInside += ThreadCpuSeconds() - cpu;
    g_exchanges.wallInside += WallSeconds() - wall;
    ++g_exchanges.apdus;
    g_exchanges.bytes += cbSend + (rc == SCARD_S_SUCCESS ? *pcbRecv : 0);
    return rc;
}

namespace {

struct Model {
    size_t apdus = 0;
    size_t bytes = 0;
};

// The cost model: one GET DATA; per directory file a SELECT and ceil((L + 1) / 244) READ
// BINARY (the last one short, or failing when L is a multiple of 244); per user certificate a
// SELECT and one READ of its first 4 bytes, then a SELECT and ceil(L / 244) READs of it all.
// Bytes count every command and answer with its status word; the certificate lengths come from
// the loaded record, GET DATA's answer length from the card.
class CostModel {
  public:
    Model Of(const simcard::CardModel& card, const MD_CARD_DATA& md, size_t getDataAnswer) {
        m = Model{};
        m.apdus = 1;
        m.bytes = 5 + getDataAnswer;
        // EF.DIR is selected as 2F00; the others by their path from 3F00.
        Select(2);
        Read(card.find(simcard::layout::kDir)->data.size(), 10000);
        for (const auto& path :
             {simcard::layout::kTokenInfo, simcard::layout::kOdf, simcard::layout::kAodf,
              simcard::layout::kCdf, simcard::layout::kPrkdf}) {
            Select(2 * (path.size() + 1));
            Read(card.find(path)->data.size(), 10000);
        }
        for (int i = 0; i < md.iCertCount; ++i) {
            Select(md.aCerts[i].cbPath);
            Read((size_t)md.aCerts[i].cbCert, 4);
            Select(md.aCerts[i].cbPath);
            Read((size_t)md.aCerts[i].cbCert, (size_t)md.aCerts[i].cbCert);
        }
        return m;
    }

  private:
    void Select(size_t pathBytes) {
        m.apdus += 1;
        m.bytes += 5 + pathBytes + 2;
    }
    void Read(size_t length, size_t capacity) {
        for (size_t offset = 0;;) {
            size_t ask = std::min<size_t>(244, capacity - offset);
            size_t got = offset < length ? std::min(ask, length - offset) : 0;
            m.apdus += 1;
            m.bytes += 5 + got + 2;
            offset += got;
            if (got < ask || offset == capacity) break;
        }
    }
    Model m;
};

struct Result {
    size_t apdus = 0;
    size_t bytes = 0;
    double minidriverCpu = 0;  // per load, seconds
    double pcscCpu = 0;
    double cardTime = 0;
};

void PrintHeader() {
    printf("%-14s %-10s %6s %7s %6s %7s %11s %11s %11s %10s\n", "card", "path", "APDUs", "bytes",
           "model", "model", "minidriver", "PC/SC", "card", "host CPU /");
    printf("%-14s %-10s %6s %7s %6s %7s %11s %11s %11s %10s\n", "", "", "", "", "APDUs", "bytes",
           "CPU ms", "CPU ms", "time ms", "card time");
}

// The share is printed for the pcscd path only: in process the card takes no time of its own.
void Print(const std::string& card, const char* path, const Result& r, const Model& model,
           bool share) {
    double host = r.minidriverCpu + r.pcscCpu;
    printf("%-14s %-10s %6zu %7zu %6zu %7zu %11.3f %11.3f %11.3f ", card.c_str(), path, r.apdus,
           r.bytes, model.apdus, model.bytes, r.minidriverCpu * 1e3, r.pcscCpu * 1e3,
           r.cardTime * 1e3);
    if (share && r.cardTime > 0)
        printf("%9.2f%%\n", 100.0 * host / r.cardTime);
    else
        printf("%10s\n", "-");
}

// Loads `loads` times on one connection; the figures are per load.
bool MeasureLoads(SCARDCONTEXT context, SCARDHANDLE card, int loads,
                  const simcard::CardModel& model, size_t getDataAnswer, Result* r, Model* pModel) {
    for (int i = 0; i < loads; ++i) {
        Host host(context, card);
        g_exchanges = Exchanges{};
        double cpu = ThreadCpuSeconds();
        if (host.Acquire() != 0) return false;
        double total = ThreadCpuSeconds() - cpu;
        r->apdus = g_exchanges.apdus;
        r->bytes = g_exchanges.bytes;
        r->minidriverCpu += (total - g_exchanges.cpuInside) / loads;
        r->pcscCpu += g_exchanges.cpuInside / loads;
        r->cardTime += (g_exchanges.wallInside - g_exchanges.cpuInside) / loads;
        if (i == 0) *pModel = CostModel().Of(model, *MdCardData(&host.Data()), getDataAnswer);
    }
    return true;
}

struct BenchCard {
    std::string name;
    simcard::CardModel model;
};

size_t GetDataAnswer(const simcard::CardModel& model) {
    return simcard::VirtualCard(model).transmit({0x00, 0xCA, 0x01, 0x81, 0x00}).size();
}

// In process the card runs inside SCardTransmit on this thread: what it costs shows as PC/SC
// CPU time, and the card time is close to nothing.
bool InProcess(const simcard::CardModel& model, int loads, Result* r, Model* pModel) {
    Reader reader(std::make_shared<simcard::VirtualCard>(model));
    return MeasureLoads(reader.Context(), reader.Card(), loads, model, GetDataAnswer(model), r,
                        pModel);
}

// Through pcscd, the card served by `vcard serve --vpcd` in another process.
bool ThroughPcscd(const std::string& vcard, const simcard::CardModel& model, int loads,
                  const std::string& dir, Result* r) {
    vxtest::VpcdCard vpcd;
    if (!vpcd.unavailable().empty()) return false;
    const std::string image = dir + "/card.json";
    simcard::save_image(model, image);
    vxtest::CardConnection connection;
    if (!vpcd.start(vcard, image) || connection.open(vxtest::VpcdCard::kReader) != SCARD_S_SUCCESS)
        return false;
    Model model2;
    return MeasureLoads(connection.context(), connection.handle(), loads, model,
                        GetDataAnswer(model), r, &model2);
}

simcard::CardModel EightCertificateCard() {
    simcard::CardProfile p;
    p.serial = {0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
    for (int i = 0; i < 8; ++i) {
        simcard::KeySpec key;
        key.bits = 2048;
        key.use = i % 2 == 0 ? simcard::KeyUse::Sign : simcard::KeyUse::Decrypt;
        p.keys.push_back(key);
    }
    return simcard::build_card(p);
}

}  // namespace

int main(int argc, char** argv) {
    int loads = 20;
    std::string vcard = VCARD_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--loads") == 0) loads = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--vcard") == 0) vcard = argv[i + 1];
    }
    if (loads < 1) loads = 1;
    TempEnvironment env;  // no log folder: the delivered level writes nothing anyway

    std::vector<BenchCard> cards;
    cards.push_back({"demo", simcard::build_card(simcard::demo_profile())});
    cards.push_back({"8 certificates", EightCertificateCard()});

    printf("ROMINI card load (CardAcquireContext), %d loads per card\n\n", loads);
    PrintHeader();
    for (const BenchCard& card : cards) {
        Model model;
        Result r;
        if (!InProcess(card.model, loads, &r, &model)) {
            fprintf(stderr, "the load of %s failed\n", card.name.c_str());
            return 1;
        }
        Print(card.name, "in-process", r, model, false);
        Result p;
        if (ThroughPcscd(vcard, card.model, std::max(1, loads / 4), env.Root(), &p))
            Print(card.name, "pcscd", p, model, true);
        else
            printf("%-14s %-10s (pcscd with \"Virtual PCD 00 00\" not available)\n",
                   card.name.c_str(), "pcscd");
    }
    printf(
        "\nGoal: APDUs equal to the model's; host CPU (minidriver and PC/SC) under 1%% of the "
        "card time through pcscd.\n");
    return 0;
}
