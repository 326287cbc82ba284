// The PIN dialog in both modes: the order of the field checks with their messages and the
// fields they clear, then the card's answers (wrong PIN with tries left, the last try,
// blocked, wrong unblocking code, card not blocked, success).
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <memory>

#include "widget_part.h"
#include "cardtool/card_session.h"
#include "change_unblock_dialog.h"
#include "gui_test_support.h"

namespace {

// The member order is the order of the braces in every test table: the current PIN or, in unblock
// mode, the unblocking code, then the new PIN, then its repetition.
struct Fields {
    QString first, newPin, confirm;
};

// Drives one ChangeUnblockDialog through simulated keys and clicks. It only borrows the session,
// which the fixture holds until cleanup(), after the test's local Dialog objects are gone.
class Dialog {
  public:
    Dialog(bool change, cardtool::CardSession* session) {
        d.setMode(change);
        // With a null session no card is set, which is enough for input that the field checks
        // refuse.
        if (session) d.setCard(session->p15card(), session->userPin());
        d.show();
    }
    // Types the fields (after clearing them) and presses the action button; the message.
    QString run(const Fields& f) {
        for (auto [edit, text] : {std::pair{part<QLineEdit>(d, "firstPinLineEdit"), f.first},
                                  std::pair{part<QLineEdit>(d, "newPinLineEdit"), f.newPin},
                                  std::pair{part<QLineEdit>(d, "confPinLineEdit"), f.confirm}}) {
            // Typing appends to what is there. A refused PIN leaves "5678" in the new PIN field,
            // so without this the next run would type "56785678".
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        // The click is delivered before mouseClick returns, so the message read next already
        // belongs to this attempt.
        QTest::mouseClick(part<QPushButton>(d, "changeUnblockButton"), Qt::LeftButton);
        return part<QLineEdit>(d, "outputLineEdit")->text();
    }
    Fields fields() const {
        return {part<QLineEdit>(d, "firstPinLineEdit")->text(),
                part<QLineEdit>(d, "newPinLineEdit")->text(),
                part<QLineEdit>(d, "confPinLineEdit")->text()};
    }
    ChangeUnblockDialog d;
};

// QCOMPARE on two Fields values needs this operator.
bool operator==(const Fields& a, const Fields& b) {
    return a.first == b.first && a.newPin == b.newPin && a.confirm == b.confirm;
}

}  // namespace

// Lets QTest carry Fields as a data column through addColumn and QFETCH. It stands at global scope
// and ahead of the first such use.
Q_DECLARE_METATYPE(Fields)

namespace QTest {
// QCOMPARE prints mismatching values through this, for example [1234||] when only the first field
// is filled. The specialisation has to be declared before the first comparison of Fields.
template <>
char* toString(const Fields& f) {
    // qPrintable points into a temporary that dies with this statement, hence the copy; QTest
    // releases the returned string itself.
    return qstrdup(qPrintable(QStringLiteral("[%1|%2|%3]").arg(f.first, f.newPin, f.confirm)));
}
}  // namespace QTest

class PinDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void fieldChecksInOrder_data();
    void fieldChecksInOrder();
    void changeMode();
    void unblockMode();
    void cardRemovedWhileOpen();

  private:
    // A fresh card bound in a session of its own.
    void bindCard();
    std::unique_ptr<guitest::Readers> readers_;
    std::shared_ptr<guitest::WatchedCard> card_;
    std::unique_ptr<cardtool::CardSession> session_;
    // The name that add() returned, kept so that a test can pull the card out by it.
    std::string reader_;
};

// Runs before each test function and each data row, so no test inherits the tries another one has
// used up.
void PinDialogTest::init() {
    readers_ = std::make_unique<guitest::Readers>();
}

void PinDialogTest::cleanup() {
    // The reverse of the order in bindCard(): the session lets go of the card before its reader
    // disappears.
    session_.reset();
    readers_.reset();
}

void PinDialogTest::bindCard() {
    card_ = guitest::makeCard(vxtest::oneCertCard());
    reader_ = readers_->add(card_);
    session_ = std::make_unique<cardtool::CardSession>();
    QVERIFY(session_->establishContext().connectEnabled);
    // Index 0 is the card just added, because init() has made an empty set of readers.
    QVERIFY(session_->openCard(0).code > 0);
    QVERIFY(session_->userPin());
}

// Twelve cases in two modes make 24 rows, as the field checks give the same messages whichever
// mode is on.
void PinDialogTest::fieldChecksInOrder_data() {
    QTest::addColumn<bool>("change");
    QTest::addColumn<Fields>("typed");
    QTest::addColumn<QString>("message");
    // What the fields must hold afterwards: a length or digit error leaves all three alone, while
    // a mismatch or an easy PIN clears the two new ones and keeps the first.
    QTest::addColumn<Fields>("left");
    struct Case {
        const char* name;
        Fields typed;
        const char* message;
        Fields left;
    };
    // Several rows break two rules at once to pin down which is reported. Three empty fields are
    // also too short, yet the fill message wins; "123" with "123456789" reports too short; "56a8"
    // against "5678" reports the letter, not the difference.
    const Case cases[] = {
        {"all empty: fill, not length", {"", "", ""}, "Please fill in all fields", {"", "", ""}},
        {"one empty", {"1234", "", "5678"}, "Please fill in all fields", {"1234", "", "5678"}},
        {"first of three digits",
         {"123", "5678", "5678"},
         "PIN or PUK too short",
         {"123", "5678", "5678"}},
        {"new of three digits",
         {"1234", "567", "567"},
         "PIN or PUK too short",
         {"1234", "567", "567"}},
        {"first of nine digits",
         {"123456789", "5678", "5678"},
         "PIN or PUK too long",
         {"123456789", "5678", "5678"}},
        {"short before long",
         {"123", "123456789", "123456789"},
         "PIN or PUK too short",
         {"123", "123456789", "123456789"}},
        {"a letter", {"1234", "56a8", "56a8"}, "Only digits are allowed", {"1234", "56a8", "56a8"}},
        {"a letter before different",
         {"1234", "56a8", "5678"},
         "Only digits are allowed",
         {"1234", "56a8", "5678"}},
        {"five and four: different, not length",
         {"1234", "56789", "5678"},
         "The new PINs are different",
         {"1234", "", ""}},
        {"1234 too easy", {"4321", "1234", "1234"}, "New PIN too easy", {"4321", "", ""}},
        {"0000 too easy", {"4321", "0000", "0000"}, "New PIN too easy", {"4321", "", ""}},
        {"1111 too easy", {"4321", "1111", "1111"}, "New PIN too easy", {"4321", "", ""}},
    };
    for (bool change : {true, false})
        for (const Case& c : cases)
            QTest::addRow("%s: %s", change ? "change" : "unblock", c.name)
                << change << c.typed << QString::fromLatin1(c.message) << c.left;
}

// No card is needed: every one of these stops before the card.
void PinDialogTest::fieldChecksInOrder() {
    QFETCH(bool, change);
    QFETCH(Fields, typed);
    QFETCH(QString, message);
    QFETCH(Fields, left);
    Dialog dialog(change, nullptr);
    QCOMPARE(dialog.run(typed), message);
    QCOMPARE(dialog.fields(), left);
}

// The card's counter carries over from run to run: 9999 leaves 2 tries, then 1, then blocks the
// PIN. After that even the right PIN, 1234, is refused.
void PinDialogTest::changeMode() {
    bindCard();
    Dialog change(true, session_.get());
    QCOMPARE(change.d.focusWidget(), part<QLineEdit>(change.d, "firstPinLineEdit"));
    QCOMPARE(change.run({"9999", "5678", "5678"}),
             QStringLiteral("Wrong PIN (2 tries remaining)\n"));
    // Only the refused PIN is wiped, so the user need not type the new one again.
    QCOMPARE(change.fields(), (Fields{"", "5678", "5678"}));
    QCOMPARE(change.run({"9999", "5678", "5678"}),
             QStringLiteral("Wrong PIN (1 tries remaining)\n"));
    QCOMPARE(change.run({"9999", "5678", "5678"}), QStringLiteral("Wrong PIN, PIN blocked"));
    QCOMPARE(change.run({"1234", "5678", "5678"}), QStringLiteral("PIN blocked"));
    QCOMPARE(change.fields(), (Fields{"", "5678", "5678"}));
    QCOMPARE(part<QPushButton>(change.d, "closeButton")->text(), QStringLiteral("&Cancel"));
}

// The steps share one card and depend on their order: unblocking is refused while the PIN works,
// three wrong PINs block it, and only then does the unblocking code take effect.
void PinDialogTest::unblockMode() {
    bindCard();
    {
        Dialog unblock(false, session_.get());
        // Not blocked yet.
        QCOMPARE(unblock.run({"12345678", "5678", "5678"}), QStringLiteral("Card not blocked\n"));
        QCOMPARE(part<QPushButton>(unblock.d, "closeButton")->text(), QStringLiteral("&Close"));
        QCOMPARE(unblock.fields(), (Fields{"", "5678", "5678"}));
    }
    {
        Dialog change(true, session_.get());
        for (int i = 0; i < 3; ++i)
            change.run({"9999", "5678", "5678"});
        QCOMPARE(part<QLineEdit>(change.d, "outputLineEdit")->text(),
                 QStringLiteral("Wrong PIN, PIN blocked"));
    }
    Dialog unblock(false, session_.get());
    // The unblocking code's own tries left.
    QCOMPARE(unblock.run({"00000000", "5678", "5678"}),
             QStringLiteral("Wrong PUK (9 tries remaining)\n"));
    QCOMPARE(unblock.fields(), (Fields{"", "5678", "5678"}));
    QCOMPARE(unblock.run({"12345678", "5678", "5678"}), QStringLiteral("PIN unblock successful"));
    QCOMPARE(unblock.fields(), (Fields{"", "", ""}));
    QCOMPARE(part<QPushButton>(unblock.d, "closeButton")->text(), QStringLiteral("&Close"));
    QCOMPARE(unblock.d.focusWidget(), part<QPushButton>(unblock.d, "closeButton"));
    // The button stays usable after a success; the change dialog below relies on the same when it
    // changes the PIN twice in a row.
    QVERIFY(part<QPushButton>(unblock.d, "changeUnblockButton")->isEnabled());

    // The new PIN works, the old one no longer does.
    Dialog change(true, session_.get());
    // Two tries left after one wrong PIN also shows that unblocking has restored the counter to
    // three.
    QCOMPARE(change.run({"1234", "4321", "4321"}),
             QStringLiteral("Wrong PIN (2 tries remaining)\n"));
    QCOMPARE(change.run({"5678", "4321", "4321"}), QStringLiteral("PIN change successful"));
    QCOMPARE(change.fields(), (Fields{"", "", ""}));
    QCOMPARE(part<QPushButton>(change.d, "closeButton")->text(), QStringLiteral("&Close"));
    QCOMPARE(change.d.focusWidget(), part<QPushButton>(change.d, "closeButton"));
    QCOMPARE(change.run({"4321", "2468", "2468"}), QStringLiteral("PIN change successful"));
}

// The card goes after the dialog has received it, so the loss first shows when the button is
// pressed. The first field is cleared as after a wrong PIN.
void PinDialogTest::cardRemovedWhileOpen() {
    bindCard();
    Dialog change(true, session_.get());
    platform::remove_virtual_card(reader_);
    QCOMPARE(change.run({"1234", "5678", "5678"}), QStringLiteral("Card removed\n"));
    QCOMPARE(change.fields(), (Fields{"", "5678", "5678"}));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp file.
GUI_TEST_MAIN(PinDialogTest)
#include "test_pin_dialog.moc"
