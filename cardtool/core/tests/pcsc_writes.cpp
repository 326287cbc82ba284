// The tool's three writes on the demo card through the real PC/SC stack (pcscd, its vpcd
// reader, `vcard serve` with a trace of every command), against the same writes on an
// in-process reader: the card ends the same, and each write sends the same commands, its one
// VERIFY included. What the library knows of a locked card holds under pcscd's transactions as
// under the in-process reader's. Skipped when pcscd (with the vpcd driver) is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cardtool/card_session.h"
#include "cardtool_test/demo_writes.h"
#include "platform/virtual_reader.h"
#include "simcard/card_image.h"
#include "simcard/virtual_card.h"
#include "testing/card_files.h"
#include "testing/cards.h"
#include "testing/counting_card.h"
#include "testing/kit_profile.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/vpcd_card.h"

namespace fs = std::filesystem;

namespace {

const char kInProcess[] = "Vaultix In-Process Writer";

// One write's commands: the instruction names in order.
using Commands = std::vector<std::string>;

struct Outcome {
    std::vector<Commands> writes;  // import, update (its PIN stage), deletion
    std::map<std::string, std::string> files;
};

// Runs the three writes on the session's card; mark() gives the commands sent so far.
template <class Mark>
std::vector<Commands> runWrites(cardtool::CardSession& session,
                                const cardtool_test::DemoWrites& writes, Mark mark) {
    std::vector<Commands> out;
    auto counted = [&](auto write) {
        session.openCard(session.readerIndex());  // bound afresh, as after every dialog
        size_t from = mark().size();
        const int code = write(from);
        EXPECT_GE(code, 0) << out.size();
        const Commands all = mark();
        out.emplace_back(all.begin() + static_cast<long>(from), all.end());
    };
    counted([&](size_t&) { return writes.importPkcs12(session.p15card()); });
    counted([&](size_t& from) {
        return writes.updateCertificate(session.p15card(), [&] { from = mark().size(); });
    });
    counted([&](size_t&) { return writes.deleteKey(session.p15card()); });
    return out;
}

// The instruction names of a `vcard serve --trace` file, one exchange a line: "#n t=... >
// COMMAND < RESPONSE NAME" (notes about the card are "# text").
Commands tracedCommands(const fs::path& trace) {
    Commands out;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const size_t response = line.rfind(" < ");
        if (line.size() < 2 || line[0] != '#' || line[1] == ' ' || response == std::string::npos)
            continue;
        const size_t name = line.find(' ', response + 3);
        out.push_back(name == std::string::npos ? "?" : line.substr(name + 1));
    }
    return out;
}

std::string nameOf(uint8_t ins) {
    static const std::map<uint8_t, std::string> kNames = {
        {0xA4, "SELECT"},
        {0xB0, "READ BINARY"},
        {0xD6, "UPDATE BINARY"},
        {0x20, "VERIFY"},
        {0x22, "MANAGE SECURITY ENVIRONMENT"},
        {0xE0, "CREATE FILE"},
        {0xE4, "DELETE FILE"},
        {0x16, "LIST FILES"},
        {0xDA, "PUT KEY"},
    };
    const auto it = kNames.find(ins);
    return it == kNames.end() ? "?" : it->second;
}

class PcscWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string why = vpcd.unavailable(); !why.empty()) GTEST_SKIP() << why;
        registry = std::make_unique<vxtest::ScopedEnv>("VAULTIX_REGISTRY",
                                                       (dir / "registry.reg").string());
        ASSERT_TRUE(vxtest::install_kit_profile(dir / "kit", VAULTIX_SOURCE_DIR));
        writes = std::make_unique<cardtool_test::DemoWrites>(dir.path());
    }

    Outcome inProcess() {
        auto card = std::make_shared<vxtest::CountingCard<simcard::VirtualCard>>(
            std::make_shared<simcard::VirtualCard>(vxtest::demoCard()));
        platform::attach_virtual_reader(kInProcess, card);
        Outcome o;
        {
            cardtool::CardSession session;
            session.establishContext();
            int index = -1;
            for (int i = 0; i < session.readerCount(); ++i)
                if (session.readerName(i) == kInProcess) index = i;
            EXPECT_GE(session.connectToCard(index).code, 0);
            card->resetCounts();
            Commands sent;
            o.writes = runWrites(session, *writes, [&] {
                for (size_t i = sent.size(); i < card->sent().size(); ++i)
                    sent.push_back(nameOf(card->sent()[i].at(1)));
                return sent;
            });
        }
        o.files = vxtest::cardFiles(card->card().snapshot());
        platform::detach_virtual_reader(kInProcess);
        return o;
    }

    Outcome throughPcscd() {
        const fs::path image = dir / "card.json", trace = dir / "trace.txt";
        simcard::save_image(vxtest::demoCard(), image);
        EXPECT_TRUE(vpcd.start(VCARD_PROGRAM, image.string(), "/dev/null", trace.string()));
        Outcome o;
        {
            cardtool::CardSession session;
            session.establishContext();
            int index = -1;
            for (int i = 0; i < session.readerCount(); ++i)
                if (session.readerName(i) == vxtest::VpcdCard::kReader) index = i;
            EXPECT_GE(session.connectToCard(index).code, 0);
            o.writes = runWrites(session, *writes, [&] { return tracedCommands(trace); });
        }
        EXPECT_EQ(vpcd.stop(), 0);
        o.files = vxtest::cardFiles(simcard::load_image(image));
        return o;
    }

    vxtest::TempDir dir;
    vxtest::VpcdCard vpcd;
    std::unique_ptr<vxtest::ScopedEnv> registry;
    std::unique_ptr<cardtool_test::DemoWrites> writes;
};

TEST_F(PcscWrites, SendWhatTheySendInProcessAndEndTheCardTheSame) {
    const Outcome expected = inProcess();
    const Outcome seen = throughPcscd();
    ASSERT_EQ(seen.writes.size(), expected.writes.size());
    for (size_t i = 0; i < seen.writes.size(); ++i) {
        EXPECT_EQ(seen.writes[i], expected.writes[i]) << "write " << i;
        EXPECT_EQ(std::count(seen.writes[i].begin(), seen.writes[i].end(), "VERIFY"), 1)
            << "write " << i;
    }
    EXPECT_EQ(vxtest::changedFiles(expected.files, seen.files), std::vector<std::string>{});
}

}  // namespace
