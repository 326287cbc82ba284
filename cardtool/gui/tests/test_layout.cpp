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

#include "widget_part.h"
#include "cert_dialog.h"
#include "change_unblock_dialog.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "window_layout.h"

namespace {

// The tab chain from the first widget, restricted to the named widgets.
QStringList tabChain(QWidget* first, const QStringList& names) {
    // Follows Qt's focus ring one widget at a time. The ring also holds widgets that Tab passes
    // over, such as labels, hidden buttons and the viewports inside item views, so the names act
    // as a filter and the order of the result comes from the ring alone.
    QStringList chain;
    QWidget* w = first;
    // The test comes after the body so that the first widget is recorded too: checked up front, w
    // != first would end the walk at once. It stops after a full turn or once as many names are
    // collected as were asked for. A name missing from the ring leaves the list short, and the
    // caller's comparison fails.
    do {
        if (names.contains(w->objectName())) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first && chain.size() < names.size());
    return chain;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them as separate test
// functions, hence Q_OBJECT and the moc include at the end of the file. Each function builds its
// own windows, so no state passes between them.
class LayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void mainWindow();
    void certificateList();
    void certDialog();
    // The _data suffix ties this slot to changeUnblockDialog(), which runs once for each row added
    // here.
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
    // The main window's widgets sit on its central widget, so that is passed as the container; the
    // dialogs below are their own container.
    guitest::checkLayout(&w, w.centralWidget(), layout::kMainWindow);
    QVERIFY(!w.acceptDrops());
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(w.findChild<QStatusBar*>());
    // The single entry is the "Please wait..." placeholder from the table below, which stands
    // until the readers are listed.
    QCOMPARE(part<QComboBox>(w, "readerComboBox")->count(), 1);
    QVERIFY(!part<QComboBox>(w, "readerComboBox")->isEditable());
    // Columns are object name, class, text, accelerator, then whether the widget is not hidden and
    // whether it is enabled. Connect and the two PIN buttons start visible but disabled, the five
    // certificate buttons hidden but enabled. The accelerator letters must differ within a window,
    // as Qt treats a shared one as ambiguous: Connect has Alt+C, so Change PIN uses A, Check H and
    // Close O.
    guitest::checkWidgets(
        &w,
        {
            {"readerTextLabel", "QLabel", "Select card reader", "", true, true},
            {"readerComboBox", "QComboBox", "Please wait...", "", true, true},
            {"connButton", "QPushButton", "&Connect", "Alt+C", true, false},
            {"certListView", "QTreeWidget", "", "", true, true},
            {"pinChangeButton", "QPushButton", "Ch&ange PIN", "Alt+A", true, false},
            {"pinUnblockButton", "QPushButton", "&Unblock PIN", "Alt+U", true, false},
            {"registerCertsButton", "QPushButton", "&Register certificates", "Alt+R", false, true},
            {"checkButton", "QPushButton", "C&heck", "Alt+H", false, true},
            {"importButton", "QPushButton", "&Import", "Alt+I", false, true},
            {"deleteButton", "QPushButton", "&Delete", "Alt+D", false, true},
            {"updateCertButton", "QPushButton", "U&pdate certificate", "Alt+P", false, true},
            {"closeButton", "QPushButton", "Cl&ose", "Alt+O", true, true},
            {"outputTextEdit", "QTextEdit", "", "", true, true},
        });
    QVERIFY(part<QTextEdit>(w, "outputTextEdit")->isReadOnly());
    // Qt turns autoDefault on by itself only for push buttons inside a dialog. In a main window it
    // has to be set explicitly, so this fails if that setting is lost.
    for (QPushButton* b :
         {part<QPushButton>(w, "connButton"), part<QPushButton>(w, "pinChangeButton"),
          part<QPushButton>(w, "checkButton"), part<QPushButton>(w, "closeButton")})
        QVERIFY2(b->autoDefault(), qPrintable(b->objectName()));
    // The hidden and disabled buttons are listed as well: the ring keeps their places, so the
    // order is already right when they become usable.
    const QStringList order{"readerComboBox",   "connButton",       "certListView",
                            "pinChangeButton",  "pinUnblockButton", "registerCertsButton",
                            "checkButton",      "importButton",     "deleteButton",
                            "updateCertButton", "closeButton",      "outputTextEdit"};
    QCOMPARE(tabChain(part<QComboBox>(w, "readerComboBox"), order), order);
}

void LayoutTest::certificateList() {
    MainWindow w;
    QTreeWidget* list = part<QTreeWidget>(w, "certListView");
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Certificate"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Type"));
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(list->allColumnsShowFocus());
    QCOMPARE(list->focusPolicy(), Qt::WheelFocus);
    // A stretched last section would fill the remaining width and override the Fixed mode that
    // column 1 must have.
    QVERIFY(!list->header()->stretchLastSection());
    QCOMPARE(list->header()->sectionResizeMode(1), QHeaderView::Fixed);
    QCOMPARE(list->header()->sectionResizeMode(0), QHeaderView::Interactive);
    // Item margin 3: every row 6 pixels taller and wider than the plain delegate draws it.
    auto* item = new QTreeWidgetItem(list, QStringList{"label", "CA cert"});
    // Both delegates get the same option and index, so font, style and text are equal and the
    // margin is the only difference left.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    const QModelIndex index = list->indexFromItem(item);
    const QSize plain = QStyledItemDelegate().sizeHint(option, index);
    // A margin of 3 counts on both sides, 2 x 3 = 6: a plain hint of 40 by 16 has to become 46 by
    // 22.
    QCOMPARE(list->itemDelegate()->sizeHint(option, index), plain + QSize(6, 6));
}

void LayoutTest::certDialog() {
    CertDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("CertDialog"));
    // A name given to the constructor replaces the default object name checked above.
    QCOMPARE(CertDialog(nullptr, "named").objectName(), QStringLiteral("named"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Certificate info"));
    QCOMPARE(d.font().pointSize(), 10);
    guitest::checkLayout(&d, &d, layout::kCertDialog);
    QVERIFY(!d.windowIcon().isNull());
    guitest::checkWidgets(&d,
                          {
                              {"infoTextEdit", "QTextEdit", "", "", true, true},
                              {"saveButton", "QPushButton", "&Save to disk", "Alt+S", true, true},
                              {"closeButton", "QPushButton", "&Close", "Alt+C", true, true},
                          });
    QVERIFY(part<QTextEdit>(d, "infoTextEdit")->isReadOnly());
    // The text takes no focus even by mouse, so it is left out of the tab order below.
    QCOMPARE(part<QTextEdit>(d, "infoTextEdit")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(tabChain(part<QPushButton>(d, "closeButton"), {"closeButton", "saveButton"}),
             (QStringList{"closeButton", "saveButton"}));
}

void LayoutTest::changeUnblockDialog_data() {
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("actionKey");
    // Qt Test stores a plain string literal streamed into a row as a QString, which matches the
    // column type. The key is H because Alt+C belongs to Cancel in this dialog.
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
    // The mode decides the caption, the first label and the action button, so it is set before
    // they are compared with the row. The table further down holds what is the same in both modes.
    d.setMode(change);
    QCOMPARE(d.objectName(), QStringLiteral("ChangeUnblockDialog"));
    QCOMPARE(d.windowTitle(), caption);
    QCOMPARE(d.font().pointSize(), 11);
    guitest::checkLayout(&d, &d, layout::kChangeUnblockDialog);
    QVERIFY(!d.windowIcon().isNull());
    QCOMPARE(part<QLabel>(d, "firstPinLabel")->text(), firstLabel);
    QCOMPARE(part<QPushButton>(d, "changeUnblockButton")->text(), action);
    QCOMPARE(part<QPushButton>(d, "changeUnblockButton")->shortcut(), actionKey);
    // focusWidget() also answers for a dialog that was never shown: it names the child that gets
    // the focus once the window is active.
    QCOMPARE(d.focusWidget(), part<QLineEdit>(d, "firstPinLineEdit"));
    guitest::checkWidgets(&d,
                          {
                              {"firstPinLineEdit", "QLineEdit", "", "", true, true},
                              {"newPinLabel", "QLabel", "New PIN", "", true, true},
                              {"newPinLineEdit", "QLineEdit", "", "", true, true},
                              {"confirmNewPinLabel", "QLabel", "Confirm new PIN", "", true, true},
                              {"confPinLineEdit", "QLineEdit", "", "", true, true},
                              {"outputLineEdit", "QLineEdit", "", "", true, true},
                              {"closeButton", "QPushButton", "&Cancel", "Alt+C", true, true},
                          });
    for (QLabel* l : {part<QLabel>(d, "firstPinLabel"), part<QLabel>(d, "newPinLabel"),
                      part<QLabel>(d, "confirmNewPinLabel")})
        QCOMPARE(l->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // The output line is not in this list, since its messages have to be readable.
    for (QLineEdit* e :
         {part<QLineEdit>(d, "firstPinLineEdit"), part<QLineEdit>(d, "newPinLineEdit"),
          part<QLineEdit>(d, "confPinLineEdit")})
        QCOMPARE(e->echoMode(), QLineEdit::Password);
    QVERIFY(part<QLineEdit>(d, "outputLineEdit")->isReadOnly());
    QCOMPARE(part<QLineEdit>(d, "outputLineEdit")->focusPolicy(), Qt::NoFocus);
    // A line edit accepts drops by default, and being read-only does not change that property, so
    // it must be switched off separately.
    QVERIFY(!part<QLineEdit>(d, "outputLineEdit")->acceptDrops());
    // Buttons in a dialog have autoDefault on unless told otherwise. The action button must have
    // it off, or Qt could make it the default button by itself and Enter would press it.
    QVERIFY(part<QPushButton>(d, "closeButton")->autoDefault());
    QVERIFY(!part<QPushButton>(d, "changeUnblockButton")->autoDefault());
    const QStringList order{"firstPinLineEdit", "newPinLineEdit", "confPinLineEdit",
                            "changeUnblockButton", "closeButton"};
    QCOMPARE(tabChain(part<QLineEdit>(d, "firstPinLineEdit"), order), order);
}

void LayoutTest::textsThroughTheTranslator() {
    // The windows exist and have their modes before the translator is installed, so their first
    // texts are plain and a prefix can appear only if they set their texts again. One dialog per
    // mode shows that this keeps the mode.
    MainWindow w;
    CertDialog cert;
    ChangeUnblockDialog change;
    change.setMode(true);
    ChangeUnblockDialog unblock;
    unblock.setMode(false);
    guitest::ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The language change reaches the windows as a posted event; without this call they would
    // still show the old texts.
    QCoreApplication::processEvents();
    QCOMPARE(w.windowTitle(), QStringLiteral("[MainWindow]Tavro Vaultix tool"));
    QCOMPARE(part<QTreeWidget>(w, "certListView")->headerItem()->text(1),
             QStringLiteral("[MainWindow]Type"));
    QCOMPARE(part<QPushButton>(w, "closeButton")->text(), QStringLiteral("[MainWindow]Cl&ose"));
    QCOMPARE(part<QPushButton>(w, "updateCertButton")->text(),
             QStringLiteral("[MainWindow]U&pdate certificate"));
    QCOMPARE(cert.windowTitle(), QStringLiteral("[CertDialog]Certificate info"));
    QCOMPARE(part<QPushButton>(cert, "saveButton")->text(),
             QStringLiteral("[CertDialog]&Save to disk"));
    QCOMPARE(change.windowTitle(), QStringLiteral("[ChangeUnblockDialog]Change User PIN"));
    QCOMPARE(part<QLabel>(change, "confirmNewPinLabel")->text(),
             QStringLiteral("[ChangeUnblockDialog]Confirm new PIN"));
    // The same label reads "Old PIN" in change mode, so this also proves that the new text was
    // chosen by mode.
    QCOMPARE(part<QLabel>(unblock, "firstPinLabel")->text(),
             QStringLiteral("[ChangeUnblockDialog]Unblock PIN"));
    QCOMPARE(part<QPushButton>(unblock, "changeUnblockButton")->text(),
             QStringLiteral("[ChangeUnblockDialog]&Unblock"));
    // Without the translator the plain source texts must return, which works only if the windows
    // translate from the source and not from the text on display. Should a comparison above fail
    // and leave the function early, the translator's destructor uninstalls it.
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();
    QCOMPARE(w.windowTitle(), QStringLiteral("Tavro Vaultix tool"));
    QCOMPARE(part<QPushButton>(unblock, "changeUnblockButton")->text(), QStringLiteral("&Unblock"));
}

GUI_TEST_MAIN(LayoutTest)
#include "test_layout.moc"
