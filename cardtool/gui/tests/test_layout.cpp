// What the windows look like before any card: object names, kinds, geometry, texts and
// accelerators, tab order, fonts, sizes and captions, and every text set again through the
// translator with the class name as context.
#include <QtCore/QTranslator>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <memory>

#include "cert_dialog.h"
#include "change_unblock_dialog.h"
#include "gui_test_support.h"
#include "main_window.h"

namespace {

struct ExpectedWidget {
    const char* name;
    const char* kind;
    QRect geometry;  // null: not placed
    const char* text;
    const char* shortcut;
    bool visible;
    bool enabled;
};

// Checks each widget of the table inside the top-level window.
void checkWidgets(QWidget* top, std::initializer_list<ExpectedWidget> widgets) {
    for (const ExpectedWidget& s : widgets) {
        const QString name = QLatin1String(s.name);
        auto* w = top->findChild<QWidget*>(name);
        QVERIFY2(w, s.name);
        QVERIFY2(w->inherits(s.kind), s.name);
        if (!s.geometry.isNull()) QCOMPARE(w->geometry(), s.geometry);
        QVERIFY2(w->isVisibleTo(top) == s.visible, s.name);
        QVERIFY2(w->isEnabled() == s.enabled, s.name);
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            QCOMPARE(b->shortcut(), QKeySequence(QLatin1String(s.shortcut)));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            text = c->currentText();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            text = t->toPlainText();
        }
        QCOMPARE(text, QLatin1String(s.text));
    }
}

// The tab chain from the first widget, restricted to the named widgets.
QStringList tabChain(QWidget* first, const QStringList& names) {
    QStringList chain;
    QWidget* w = first;
    do {
        if (names.contains(w->objectName())) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first && chain.size() < names.size());
    return chain;
}

// Every text of the three windows, prefixed with its context.
class ContextTranslator : public QTranslator {
  public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QLatin1String(source));
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void mainWindow();
    void certificateList();
    void certDialog();
    void changeUnblockDialog_data();
    void changeUnblockDialog();
    void textsThroughTheTranslator();
};

void LayoutTest::mainWindow() {
    MainWindow w;  // not shown: the reader list is not filled yet
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Tavro Vaultix tool"));
    QCOMPARE(w.centralWidget()->objectName(), QStringLiteral("qt_central_widget"));
    QCOMPARE(w.font().pointSize(), 10);
    QCOMPARE(w.minimumSize(), QSize(650, 560));
    QCOMPARE(w.maximumSize(), QSize(660, 570));
    QCOMPARE(w.size(), QSize(650, 560));  // 648 x 551 raised to the minimum
    QVERIFY(!w.acceptDrops());
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(w.findChild<QStatusBar*>());
    QCOMPARE(w.readerComboBox->count(), 1);
    QVERIFY(!w.readerComboBox->isEditable());
    checkWidgets(
        &w,
        {
            {"readerTextLabel", "QLabel", {20, 2, 200, 25}, "Select card reader", "", true, true},
            {"readerComboBox", "QComboBox", {20, 32, 490, 23}, "Please wait...", "", true, true},
            {"connButton", "QPushButton", {520, 30, 110, 27}, "&Connect", "Alt+C", true, false},
            {"certListView", "QTreeWidget", {20, 70, 610, 300}, "", "", true, true},
            {"pinChangeButton",
             "QPushButton",
             {20, 470, 160, 27},
             "Ch&ange PIN",
             "Alt+A",
             true,
             false},
            {"pinUnblockButton",
             "QPushButton",
             {180, 470, 160, 27},
             "&Unblock PIN",
             "Alt+U",
             true,
             false},
            {"registerCertsButton",
             "QPushButton",
             {340, 470, 180, 27},
             "&Register certificates",
             "Alt+R",
             false,
             true},
            {"checkButton", "QPushButton", {520, 470, 110, 27}, "C&heck", "Alt+H", false, true},
            {"importButton", "QPushButton", {20, 500, 160, 27}, "&Import", "Alt+I", false, true},
            {"deleteButton", "QPushButton", {180, 500, 160, 27}, "&Delete", "Alt+D", false, true},
            {"updateCertButton",
             "QPushButton",
             {340, 500, 180, 27},
             "U&pdate certificate",
             "Alt+P",
             false,
             true},
            {"closeButton", "QPushButton", {520, 500, 110, 27}, "Cl&ose", "Alt+O", true, true},
            {"outputTextEdit", "QTextEdit", {20, 380, 610, 80}, "", "", true, true},
        });
    QVERIFY(w.outputTextEdit->isReadOnly());
    for (QPushButton* b : {w.connButton, w.pinChangeButton, w.checkButton, w.closeButton})
        QVERIFY2(b->autoDefault(), qPrintable(b->objectName()));
    const QStringList order{"readerComboBox",   "connButton",       "certListView",
                            "pinChangeButton",  "pinUnblockButton", "registerCertsButton",
                            "checkButton",      "importButton",     "deleteButton",
                            "updateCertButton", "closeButton",      "outputTextEdit"};
    QCOMPARE(tabChain(w.readerComboBox, order), order);
}

void LayoutTest::certificateList() {
    MainWindow w;
    QTreeWidget* list = w.certListView;
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Certificate"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Type"));
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(list->allColumnsShowFocus());
    QCOMPARE(list->focusPolicy(), Qt::WheelFocus);
    QVERIFY(!list->header()->stretchLastSection());
    QCOMPARE(list->header()->sectionResizeMode(1), QHeaderView::Fixed);
    QCOMPARE(list->header()->sectionResizeMode(0), QHeaderView::Interactive);
    // Item margin 3: every row 6 pixels taller and wider than the plain delegate draws it.
    auto* item = new QTreeWidgetItem(list, QStringList{"label", "CA cert"});
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    const QModelIndex index = list->indexFromItem(item);
    const QSize plain = QStyledItemDelegate().sizeHint(option, index);
    QCOMPARE(list->itemDelegate()->sizeHint(option, index), plain + QSize(6, 6));
}

void LayoutTest::certDialog() {
    CertDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("CertDialog"));
    QCOMPARE(CertDialog(nullptr, "named").objectName(), QStringLiteral("named"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Certificate info"));
    QCOMPARE(d.font().pointSize(), 10);
    QCOMPARE(d.minimumSize(), QSize(200, 100));
    QCOMPARE(d.size(), QSize(702, 229));
    QVERIFY(!d.windowIcon().isNull());
    checkWidgets(
        &d, {
                {"infoTextEdit", "QTextEdit", {10, 10, 680, 170}, "", "", true, true},
                {"saveButton",
                 "QPushButton",
                 {195, 190, 120, 29},
                 "&Save to disk",
                 "Alt+S",
                 true,
                 true},
                {"closeButton", "QPushButton", {350, 190, 90, 29}, "&Close", "Alt+C", true, true},
            });
    QVERIFY(d.infoTextEdit->isReadOnly());
    QCOMPARE(d.infoTextEdit->focusPolicy(), Qt::NoFocus);
    QCOMPARE(tabChain(d.closeButton, {"closeButton", "saveButton"}),
             (QStringList{"closeButton", "saveButton"}));
}

void LayoutTest::changeUnblockDialog_data() {
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("actionKey");
    QTest::newRow("change") << true << "Change User PIN"
                            << "Old PIN"
                            << "C&hange" << QKeySequence(QStringLiteral("Alt+H"));
    QTest::newRow("unblock") << false << "Unblock User PIN"
                             << "Unblock PIN"
                             << "&Unblock" << QKeySequence(QStringLiteral("Alt+U"));
}

void LayoutTest::changeUnblockDialog() {
    QFETCH(bool, change);
    QFETCH(QString, caption);
    QFETCH(QString, firstLabel);
    QFETCH(QString, action);
    QFETCH(QKeySequence, actionKey);
    ChangeUnblockDialog d;
    d.setMode(change);
    QCOMPARE(d.objectName(), QStringLiteral("ChangeUnblockDialog"));
    QCOMPARE(d.windowTitle(), caption);
    QCOMPARE(d.font().pointSize(), 11);
    QCOMPARE(d.minimumSize(), QSize(335, 220));
    QCOMPARE(d.maximumSize(), QSize(335, 220));
    QVERIFY(!d.windowIcon().isNull());
    QCOMPARE(d.firstPinLabel->text(), firstLabel);
    QCOMPARE(d.changeUnblockButton->text(), action);
    QCOMPARE(d.changeUnblockButton->shortcut(), actionKey);
    QCOMPARE(d.focusWidget(), d.firstPinLineEdit);
    checkWidgets(
        &d,
        {
            {"firstPinLineEdit", "QLineEdit", {190, 10, 130, 27}, "", "", true, true},
            {"newPinLabel", "QLabel", {20, 60, 160, 20}, "New PIN", "", true, true},
            {"newPinLineEdit", "QLineEdit", {190, 50, 130, 27}, "", "", true, true},
            {"confirmNewPinLabel", "QLabel", {20, 100, 160, 20}, "Confirm new PIN", "", true, true},
            {"confPinLineEdit", "QLineEdit", {190, 90, 130, 27}, "", "", true, true},
            {"outputLineEdit", "QLineEdit", {20, 140, 300, 23}, "", "", true, true},
            {"closeButton", "QPushButton", {225, 180, 100, 29}, "&Cancel", "Alt+C", true, true},
        });
    QCOMPARE(d.firstPinLabel->geometry(), QRect(20, 20, 160, 20));
    QCOMPARE(d.changeUnblockButton->geometry(), QRect(70, 180, 100, 29));
    for (QLabel* l : {d.firstPinLabel, d.newPinLabel, d.confirmNewPinLabel})
        QCOMPARE(l->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    for (QLineEdit* e : {d.firstPinLineEdit, d.newPinLineEdit, d.confPinLineEdit})
        QCOMPARE(e->echoMode(), QLineEdit::Password);
    QVERIFY(d.outputLineEdit->isReadOnly());
    QCOMPARE(d.outputLineEdit->focusPolicy(), Qt::NoFocus);
    QVERIFY(!d.outputLineEdit->acceptDrops());
    QVERIFY(d.closeButton->autoDefault());
    QVERIFY(!d.changeUnblockButton->autoDefault());
    const QStringList order{"firstPinLineEdit", "newPinLineEdit", "confPinLineEdit",
                            "changeUnblockButton", "closeButton"};
    QCOMPARE(tabChain(d.firstPinLineEdit, order), order);
}

void LayoutTest::textsThroughTheTranslator() {
    MainWindow w;
    CertDialog cert;
    ChangeUnblockDialog change;
    change.setMode(true);
    ChangeUnblockDialog unblock;
    unblock.setMode(false);
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QCoreApplication::processEvents();
    QCOMPARE(w.windowTitle(), QStringLiteral("[MainWindow]Tavro Vaultix tool"));
    QCOMPARE(w.certListView->headerItem()->text(1), QStringLiteral("[MainWindow]Type"));
    QCOMPARE(w.closeButton->text(), QStringLiteral("[MainWindow]Cl&ose"));
    QCOMPARE(w.updateCertButton->text(), QStringLiteral("[MainWindow]U&pdate certificate"));
    QCOMPARE(cert.windowTitle(), QStringLiteral("[CertDialog]Certificate info"));
    QCOMPARE(cert.saveButton->text(), QStringLiteral("[CertDialog]&Save to disk"));
    QCOMPARE(change.windowTitle(), QStringLiteral("[ChangeUnblockDialog]Change User PIN"));
    QCOMPARE(change.confirmNewPinLabel->text(),
             QStringLiteral("[ChangeUnblockDialog]Confirm new PIN"));
    QCOMPARE(unblock.firstPinLabel->text(), QStringLiteral("[ChangeUnblockDialog]Unblock PIN"));
    QCOMPARE(unblock.changeUnblockButton->text(), QStringLiteral("[ChangeUnblockDialog]&Unblock"));
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();
    QCOMPARE(w.windowTitle(), QStringLiteral("Tavro Vaultix tool"));
    QCOMPARE(unblock.changeUnblockButton->text(), QStringLiteral("&Unblock"));
}

GUI_TEST_MAIN(LayoutTest)
#include "test_layout.moc"
