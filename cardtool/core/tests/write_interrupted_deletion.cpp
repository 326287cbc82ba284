// A key deletion stopped at each of its card writes in turn (the card refuses that command,
// as a card pulled or a process killed at that moment leaves it): every state in between is
// either the card as it was, the finished deletion, or one that the check reports; and
// deleting again (the key by its label, or, once the key is gone, the certificate left
// without it by its ID) finishes what was interrupted.
#include <gtest/gtest.h>

#include <set>

#include "cardtool/check_fix.h"
#include "cardtool/key_deletion.h"
#include "delete_fixture.h"
#include "testing/faulty_card.h"

using namespace cardtool_test;

namespace {

// What the card lists, by class, bound afresh.
struct Listed {
    std::vector<std::string> keys, publicKeys, certificates;
    bool operator==(const Listed&) const = default;
};

class InterruptedDeletion : public WriteTest {
  protected:
    void attach(int failingWrite) {
        detachReaders();
        faulty = std::make_shared<vxtest::FaultyCard>(
            std::make_shared<simcard::VirtualCard>(chainCard().model));
        faulty->fail_write(failingWrite);
        platform::attach_virtual_reader(readerName(0), faulty);
        readers = session.establishContext();
        session.connectToCard(0);
    }
    Listed listed() {
        return {onCard(SC_PKCS15_TYPE_PRKEY), onCard(SC_PKCS15_TYPE_PUBKEY),
                onCard(SC_PKCS15_TYPE_CERT)};
    }
    // The check's status without a PIN: nothing is removed.
    std::string checked() {
        session.openCard(session.readerIndex());
        cardtool::CheckFix check;
        check.setCard(session.p15card());
        EXPECT_TRUE(check.startCheck(""));
        return check.status();
    }
    cardtool::KeyDeletion deleteLonelyKey() {
        const cardtool::KeyList list = cardtool::listKeys(session.p15card());
        for (size_t i = 0; i < list.keys.size(); ++i)
            if (list.keys[i].label == "Lonely key")
                return cardtool::deleteKey(session.p15card(), list, static_cast<int>(i) + 1,
                                           "1234");
        return cardtool::finishDeletion(session.p15card(), sc_pkcs15_id_t{{0x45}, 1}, "1234");
    }
    std::shared_ptr<vxtest::FaultyCard> faulty;
};

bool reportsNoError(const std::string& status) {
    return status.find("No errors founds") != std::string::npos;
}

TEST_F(InterruptedDeletion, EveryStateIsReportedAndTheDeletionCanBeFinished) {
    attach(0);
    const Listed before = listed();
    const std::string checkedBefore = checked();
    ASSERT_EQ(deleteLonelyKey().code, 0);
    const Listed done = listed();
    const std::string checkedDone = checked();
    ASSERT_NE(done, before);

    int interrupted = 0;
    for (int step = 1; step < 40; ++step) {
        SCOPED_TRACE("write " + std::to_string(step) + " refused");
        attach(step);
        const cardtool::KeyDeletion d = deleteLonelyKey();
        if (!faulty->injected()) {
            EXPECT_EQ(d.code, 0) << d.output.text();
            break;
        }
        ++interrupted;
        EXPECT_LT(d.code, 0) << d.output.text();
        faulty->fail_write(0);
        const Listed between = listed();
        if (between != before && between != done) {
            const std::string status = checked();
            EXPECT_FALSE(reportsNoError(status)) << "a half-deleted card passes the check:\n"
                                                 << status;
        }
        // Every entry went but the last file (the check reports it as unused), or only the
        // chain's CA stayed: a card in order, nothing left to finish.
        if (between.keys == done.keys && between.publicKeys == done.publicKeys &&
            between.certificates.size() <= done.certificates.size() + 1)
            continue;
        const cardtool::KeyDeletion finished = deleteLonelyKey();
        EXPECT_EQ(finished.code, 0) << finished.output.text();
        EXPECT_EQ(listed(), done);
        // What the interruption left beyond the finished deletion is an unused file at most.
        const std::string status = checked();
        if (status != checkedDone) {
            EXPECT_NE(status.find("there seems to be an unused"), std::string::npos) << status;
        }
    }
    EXPECT_GE(interrupted, 6) << "the deletion writes entries and files of four objects";
    EXPECT_EQ(reportsNoError(checkedBefore), reportsNoError(checkedDone));
}

}  // namespace
