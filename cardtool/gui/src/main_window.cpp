/*
 * Drives the tool's main window around one card session. The constructor builds the widgets,
 * texts, signals and tab order, then leaves it to a timer to start establishContext, which fills
 * the reader list and may enable Connect. Connecting, opening and reading again all end in
 * showListing, which turns a CardListing into list rows, output text and button states. The
 * dialogs are locals of their slots and borrow the session's binding for one modal run; those that
 * can alter the card go through runThenList, which reads it again.
 */
#include "main_window.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include "cardtool/admin_mode.h"
#include "cardtool/cert_read.h"
#include "cardtool/cert_registration.h"
#include "cert_dialog.h"
#include "cert_list_item.h"
#include "change_unblock_dialog.h"
#include "check_fix_dialog.h"
#include "import_dialog.h"
#include "delete_dialog.h"
#include "item_margin_delegate.h"
#include "qt_settings.h"
#include "return_press.h"
#include "update_cert_dialog.h"
#include "wait_cursor.h"
#include "widgets.h"
#include "window_layout.h"

namespace {

// Pixels added on all four sides of an item: a text 16 pixels high gets a row of 22.
constexpr int kItemMargin = 3;

}  // namespace

// The stored setting is read once, here. A later setAdminMode changes only the flag, and the
// buttons follow at the next listing.
MainWindow::MainWindow(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : ToolWindow(parent, fl, name, 10), adminMode_(cardtool::adminModeSetting(settingsStore())) {
    setAcceptDrops(false);
    layout::setSizes(this, layout::kMainWindow);
    // QMainWindow creates its status bar on the first call, so this call is what gives the window
    // one.
    statusBar();
    buildWidgets();
    languageChange();
    // Done after the texts are set, so that the hint is taken from the finished content.
    // expandedTo picks the larger width and the larger height separately: a start of 400 by 300
    // and a hint of 450 by 280 give 450 by 300.
    resize(layout::kMainWindow.start.expandedTo(minimumSizeHint()));
    connectSignals();
    setTabOrders();
    // Put off until the event loop runs, so the window can appear with its waiting text before the
    // readers are searched. With this window as the timer's context, the call is dropped if the
    // window is destroyed first.
    QTimer::singleShot(1, this, &MainWindow::establishContext);
}

// The session releases binding, card and context in that order.
MainWindow::~MainWindow() = default;

void MainWindow::buildWidgets() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("qt_central_widget"));
    setCentralWidget(central);

    readerTextLabel = makeWidget<QLabel>(central, "readerTextLabel");
    readerComboBox = makeWidget<QComboBox>(central, "readerComboBox");
    readerComboBox->setEditable(false);
    // A placeholder at index 0, for languageChange to fill with the waiting text; establishContext
    // clears it away.
    readerComboBox->addItem(QString());

    connButton = makeButton(central, "connButton", true);
    connButton->setEnabled(false);

    certListView = makeWidget<QTreeWidget>(central, "certListView");
    certListView->setColumnCount(2);
    certListView->setRootIsDecorated(false);
    certListView->setAllColumnsShowFocus(true);
    certListView->setFocusPolicy(Qt::WheelFocus);
    // The view does not take ownership of its delegate, so the list is also passed as the parent
    // that deletes it.
    certListView->setItemDelegate(new ItemMarginDelegate(kItemMargin, certListView));
    // With no stretching and a fixed second column, the widths come from showListing, and the user
    // can drag only the first column.
    certListView->header()->setStretchLastSection(false);
    certListView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    certListView->header()->setSectionResizeMode(1, QHeaderView::Fixed);

    outputTextEdit = makeWidget<QTextEdit>(central, "outputTextEdit");
    outputTextEdit->setReadOnly(true);

    pinChangeButton = makeButton(central, "pinChangeButton", true);
    pinChangeButton->setEnabled(false);
    pinUnblockButton = makeButton(central, "pinUnblockButton", true);
    pinUnblockButton->setEnabled(false);
    // Built and wired; only the administrator mode shows them.
    registerCertsButton = makeButton(central, "registerCertsButton", false);
    checkButton = makeButton(central, "checkButton", true);
    importButton = makeButton(central, "importButton", true);
    deleteButton = makeButton(central, "deleteButton", true);
    updateCertButton = makeButton(central, "updateCertButton", true);
    // Nothing is known about a card yet; the first listing decides which of these buttons appear.
    hideFurtherButtons();
    closeButton = makeButton(central, "closeButton", true);
    layout::placeWidgets(central, layout::kMainWindow);
}

void MainWindow::languageChange() {
    setWindowTitle(translated("Tavro Vaultix tool"));
    readerTextLabel->setText(translated("Select card reader"));
    // Once the readers are listed, index 0 is an entry from the session, which a language change
    // must not overwrite.
    if (!readersListed_) readerComboBox->setItemText(0, translated("Please wait..."));
    setButtonText(connButton, "&Connect", "Alt+C");
    certListView->setHeaderLabels({translated("Certificate"), translated("Type")});
    setButtonText(pinChangeButton, "Ch&ange PIN", "Alt+A");
    setButtonText(pinUnblockButton, "&Unblock PIN", "Alt+U");
    setButtonText(registerCertsButton, "&Register certificates", "Alt+R");
    setButtonText(checkButton, "C&heck", "Alt+H");
    setButtonText(importButton, "&Import", "Alt+I");
    setButtonText(deleteButton, "&Delete", "Alt+D");
    setButtonText(updateCertButton, "U&pdate certificate", "Alt+P");
    setButtonText(closeButton, "Cl&ose", "Alt+O");
}

void MainWindow::connectSignals() {
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(pinChangeButton, &QPushButton::clicked, this, &MainWindow::changePIN);
    connect(pinUnblockButton, &QPushButton::clicked, this, &MainWindow::unblockPIN);
    connect(connButton, &QPushButton::clicked, this, &MainWindow::connectToCard);
    connect(registerCertsButton, &QPushButton::clicked, this, &MainWindow::registerCerts);
    connect(importButton, &QPushButton::clicked, this, &MainWindow::importKey);
    connect(deleteButton, &QPushButton::clicked, this, &MainWindow::deleteKey);
    connect(updateCertButton, &QPushButton::clicked, this, &MainWindow::updateCert);
    connect(certListView, &QTreeWidget::itemDoubleClicked, this, &MainWindow::showCert);
    connect(checkButton, &QPushButton::clicked, this, &MainWindow::checkCard);
    // Return on the list; not itemActivated, which some styles emit on a single click.
    new ReturnPressFilter(certListView, [this](QTreeWidgetItem* item) { showCert(item); });
}

void MainWindow::setTabOrders() {
    QWidget* const order[] = {readerComboBox,   connButton,          certListView, pinChangeButton,
                              pinUnblockButton, registerCertsButton, checkButton,  importButton,
                              deleteButton,     updateCertButton,    closeButton,  outputTextEdit};
    // Twelve widgets give eleven links, each from one widget to the next.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void MainWindow::hideFurtherButtons() {
    for (QPushButton* b :
         {registerCertsButton, checkButton, importButton, deleteButton, updateCertButton})
        b->hide();
}

void MainWindow::showFurtherButtons(const cardtool::CardListing& listing) {
    // All five buttons are set on each listing, so one shown for the previous card disappears when
    // the new listing does not call for it.
    const cardtool::FurtherButtons b = cardtool::furtherButtons(listing, adminMode_);
    registerCertsButton->setVisible(b.registerCerts);
    checkButton->setVisible(b.check);
    importButton->setVisible(b.importKey);
    deleteButton->setVisible(b.deleteKey);
    updateCertButton->setVisible(b.updateCert);
}

void MainWindow::establishContext() {
    const cardtool::ReaderList readers = session_.establishContext();
    readersListed_ = true;
    readerComboBox->clear();
    for (const std::string& entry : readers.entries)
        readerComboBox->addItem(QString::fromStdString(entry));
    readerComboBox->setCurrentIndex(readers.current);
    showOutput(readers.output);
    // No later step in this class disables Connect, so it can be clicked again after a failed
    // connection.
    if (readers.connectEnabled) {
        connButton->setEnabled(true);
        connButton->setFocus();
    }
}

void MainWindow::connectToCard() {
    WaitCursor wait;
    showListing(session_.connectToCard(readerComboBox->currentIndex()));
}

int MainWindow::openCard() {
    WaitCursor wait;
    return showListing(session_.openCard(readerComboBox->currentIndex()));
}

int MainWindow::readCard() {
    WaitCursor wait;
    // Clearing deletes the row objects, so a QTreeWidgetItem pointer held by a caller is invalid
    // from here on.
    certListView->clear();
    // A card change reconnects, like Connect, to the reader selected now.
    return showListing(session_.readCard(readerComboBox->currentIndex()));
}

int MainWindow::showListing(const cardtool::CardListing& listing) {
    certListView->clear();
    // The id goes into the row beside its texts, because showCert reads the certificate by id and
    // not by label.
    for (const cardtool::CertItem& item : listing.items)
        new CertListItem(certListView, QString::fromStdString(item.label),
                         translated(item.typeText()), item.id.value, item.id.len);
    certListView->resizeColumnToContents(0);
    certListView->resizeColumnToContents(1);
    showOutput(listing.output);
    // These flags only switch buttons on: a listing that sets none of the three leaves the PIN
    // buttons as they were. The disabling test comes last, so it wins if both kinds are set.
    if (listing.enablePinChange) pinChangeButton->setEnabled(true);
    if (listing.enablePinUnblock) pinUnblockButton->setEnabled(true);
    if (listing.disablePinButtons) {
        pinChangeButton->setEnabled(false);
        pinUnblockButton->setEnabled(false);
    }
    showFurtherButtons(listing);
    if (listing.focusCertList) certListView->setFocus();
    return listing.code;
}

void MainWindow::showCert(QTreeWidgetItem* viewItem) {
    // Return with no current row passes null here. The cast gives null for that and for a row of
    // another class, and both are ignored.
    auto* item = dynamic_cast<CertListItem*>(viewItem);
    if (!item) return;
    cardtool::CertRead read;
    {
        // The wait cursor ends with this block, before the modal dialog opens.
        WaitCursor wait;
        read = cardtool::readCertificate(session_, item->id());
    }
    showOutput(read.output);
    if (read.code == 0) {
        // label and read are declared before the dialog and so outlive it, which keeps the
        // pointers given to setCert valid for its whole run.
        const QByteArray label = item->text(0).toUtf8();
        CertDialog dialog;
        dialog.setCert(label.constData(), read.der.data(), static_cast<int>(read.der.size()));
        dialog.exec();
        // The output is cleared only when there was no failure to keep on screen.
        showString(cardtool::Show::Replace, nullptr);
    }
    // Runs after a failed read too. It deletes the row behind item, so item must not be used below
    // this call.
    readCard();
}

// The card may have changed under the dialog: the output is cleared and the card listed again.
void MainWindow::runThenList(QDialog& dialog) {
    // The dialog's result is not looked at, so a cancelled dialog also leads to a fresh read.
    dialog.exec();
    showString(cardtool::Show::Replace, nullptr);
    readCard();
}

void MainWindow::changePIN() {
    ChangeUnblockDialog dialog(this, nullptr, true);
    // One dialog class serves both PIN tasks: true selects the change, and unblockPIN passes
    // false.
    dialog.setMode(true);
    // The binding is fetched from the session on each click and not kept in the window, since a
    // reading may have reconnected in the meantime.
    dialog.setCard(session_.p15card(), session_.userPin());
    runThenList(dialog);
}

void MainWindow::unblockPIN() {
    ChangeUnblockDialog dialog(nullptr, nullptr, true);
    dialog.setMode(false);
    dialog.setCard(session_.p15card(), session_.userPin());
    runThenList(dialog);
}

void MainWindow::importKey() {
    ImportDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    runThenList(dialog);
}

void MainWindow::deleteKey() {
    DeleteDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    runThenList(dialog);
}

void MainWindow::updateCert() {
    UpdateCertDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    runThenList(dialog);
}

// The check runs on the binding as it is; the card is not listed again afterwards.
void MainWindow::checkCard() {
    CheckFixDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    dialog.exec();
}

void MainWindow::registerCerts() {
    showString(cardtool::Show::Replace, nullptr);
    // A negative code ends the slot with the listing's own output left on screen.
    if (readCard() < 0) return;
    cardtool::CertRegistration done;
    {
        // Reading the certificates talks to the card as much as registering them.
        WaitCursor wait;
        // p15card() is called only after readCard, which may have replaced the binding.
        done = cardtool::registerCardCerts(session_.p15card());
    }
    showOutput(done.output);
}
