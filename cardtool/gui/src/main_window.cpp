#include "main_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include "cardtool/admin_mode.h"
#include "cardtool/cert_read.h"
#include "cardtool/error_texts.h"
#include "cert_dialog.h"
#include "cert_list_item.h"
#include "change_unblock_dialog.h"
#include "check_fix_dialog.h"
#include "import_dialog.h"
#include "delete_dialog.h"
#include "item_margin_delegate.h"
#include "output_text.h"
#include "qt_settings.h"
#include "return_press.h"
#include "gui_resources.h"
#include "registration/card_facts_pkcs15.h"
#include "registration/register_certs.h"
#include "update_cert_dialog.h"
#include "wait_cursor.h"
#include "window_layout.h"

namespace {

constexpr int kItemMargin = 3;

QPushButton* makeButton(QWidget* parent, const char* name, bool autoDefault) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(autoDefault);
    return b;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl), adminMode_(cardtool::adminModeSetting(settingsStore())) {
    setObjectName(QLatin1String(name ? name : "MainWindow"));
    loadGuiResources();
    setWindowIcon(QIcon(QStringLiteral(":/logoTavro.png")));
    QFont f(font());
    f.setPointSize(10);
    setFont(f);
    setAcceptDrops(false);
    layout::setSizes(this, layout::kMainWindow);
    statusBar();
    buildWidgets();
    languageChange();
    resize(layout::kMainWindow.start.expandedTo(minimumSizeHint()));
    connectSignals();
    setTabOrders();
    QTimer::singleShot(1, this, &MainWindow::establishContext);
}

// The session releases binding, card and context in that order.
MainWindow::~MainWindow() = default;

void MainWindow::buildWidgets() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("qt_central_widget"));
    setCentralWidget(central);

    readerTextLabel = new QLabel(central);
    readerTextLabel->setObjectName(QStringLiteral("readerTextLabel"));

    readerComboBox = new QComboBox(central);
    readerComboBox->setObjectName(QStringLiteral("readerComboBox"));
    readerComboBox->setEditable(false);
    readerComboBox->addItem(QString());

    connButton = makeButton(central, "connButton", true);
    connButton->setEnabled(false);

    certListView = new QTreeWidget(central);
    certListView->setObjectName(QStringLiteral("certListView"));
    certListView->setColumnCount(2);
    certListView->setRootIsDecorated(false);
    certListView->setAllColumnsShowFocus(true);
    certListView->setFocusPolicy(Qt::WheelFocus);
    certListView->setItemDelegate(new ItemMarginDelegate(kItemMargin, certListView));
    certListView->header()->setStretchLastSection(false);
    certListView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    certListView->header()->setSectionResizeMode(1, QHeaderView::Fixed);

    outputTextEdit = new QTextEdit(central);
    outputTextEdit->setObjectName(QStringLiteral("outputTextEdit"));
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
    hideFurtherButtons();
    closeButton = makeButton(central, "closeButton", true);
    layout::placeWidgets(central, layout::kMainWindow);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QMainWindow::changeEvent(event);
}

void MainWindow::languageChange() {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("MainWindow", text);
    };
    setWindowTitle(tr("Tavro Vaultix tool"));
    readerTextLabel->setText(tr("Select card reader"));
    if (!readersListed_) readerComboBox->setItemText(0, tr("Please wait..."));
    connButton->setText(tr("&Connect"));
    connButton->setShortcut(QKeySequence(tr("Alt+C")));
    certListView->setHeaderLabels({tr("Certificate"), tr("Type")});
    pinChangeButton->setText(tr("Ch&ange PIN"));
    pinChangeButton->setShortcut(QKeySequence(tr("Alt+A")));
    pinUnblockButton->setText(tr("&Unblock PIN"));
    pinUnblockButton->setShortcut(QKeySequence(tr("Alt+U")));
    registerCertsButton->setText(tr("&Register certificates"));
    registerCertsButton->setShortcut(QKeySequence(tr("Alt+R")));
    checkButton->setText(tr("C&heck"));
    checkButton->setShortcut(QKeySequence(tr("Alt+H")));
    importButton->setText(tr("&Import"));
    importButton->setShortcut(QKeySequence(tr("Alt+I")));
    deleteButton->setText(tr("&Delete"));
    deleteButton->setShortcut(QKeySequence(tr("Alt+D")));
    updateCertButton->setText(tr("U&pdate certificate"));
    updateCertButton->setShortcut(QKeySequence(tr("Alt+P")));
    closeButton->setText(tr("Cl&ose"));
    closeButton->setShortcut(QKeySequence(tr("Alt+O")));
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
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void MainWindow::hideFurtherButtons() {
    for (QPushButton* b :
         {registerCertsButton, checkButton, importButton, deleteButton, updateCertButton})
        b->hide();
}

void MainWindow::showFurtherButtons(const cardtool::CardListing& listing) {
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
    certListView->clear();
    // A card change reconnects, like Connect, to the reader selected now.
    return showListing(session_.readCard(readerComboBox->currentIndex()));
}

int MainWindow::showListing(const cardtool::CardListing& listing) {
    certListView->clear();
    for (const cardtool::CertItem& item : listing.items)
        new CertListItem(certListView, QString::fromStdString(item.label),
                         QCoreApplication::translate("MainWindow", item.typeText()), item.id.value,
                         item.id.len);
    certListView->resizeColumnToContents(0);
    certListView->resizeColumnToContents(1);
    showOutput(listing.output);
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

void MainWindow::showOutput(const cardtool::Output& output) {
    if (output.replace) showString(1, nullptr);
    for (const std::string& p : output.paragraphs)
        showString(0, p.c_str());
}

void MainWindow::showError(int mode, const char* what, int err) {
    showString(mode, cardtool::mainWindowErrorText(what, err).c_str());
}

void MainWindow::showString(int mode, const char* text) {
    const QString t = text ? QString::fromUtf8(text) : QString();
    if (mode == 1)
        outputTextEdit->setPlainText(t);
    else
        appendPlainParagraph(outputTextEdit, t);
}

void MainWindow::showCert(QTreeWidgetItem* viewItem) {
    auto* item = dynamic_cast<CertListItem*>(viewItem);
    if (!item) return;
    cardtool::CertRead read;
    {
        WaitCursor wait;
        read = cardtool::readCertificate(session_, item->id());
    }
    showOutput(read.output);
    if (read.code == 0) {
        const QByteArray label = item->text(0).toUtf8();
        CertDialog dialog;
        dialog.setCert(label.constData(), read.der.data(), static_cast<int>(read.der.size()));
        dialog.exec();
        // The output is cleared only when there was no failure to keep on screen.
        showString(1, nullptr);
    }
    readCard();
}

void MainWindow::changePIN() {
    ChangeUnblockDialog dialog(this, nullptr, true);
    dialog.setMode(true);
    dialog.setCard(session_.p15card(), session_.userPin());
    dialog.exec();
    showString(1, nullptr);
    readCard();
}

void MainWindow::unblockPIN() {
    ChangeUnblockDialog dialog(nullptr, nullptr, true);
    dialog.setMode(false);
    dialog.setCard(session_.p15card(), session_.userPin());
    dialog.exec();
    showString(1, nullptr);
    readCard();
}

void MainWindow::importKey() {
    ImportDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    dialog.exec();
    showString(1, nullptr);
    readCard();
}

void MainWindow::deleteKey() {
    DeleteDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    dialog.exec();
    showString(1, nullptr);
    readCard();
}

void MainWindow::updateCert() {
    UpdateCertDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    dialog.exec();
    showString(1, nullptr);
    readCard();
}

// The check runs on the binding as it is; the card is not listed again afterwards.
void MainWindow::checkCard() {
    CheckFixDialog dialog(nullptr, nullptr, true);
    dialog.setCard(session_.p15card());
    dialog.exec();
}

void MainWindow::registerCerts() {
    showString(1, nullptr);
    if (readCard() < 0) return;
    vaultix::registration::CardFacts facts;
    int listed = 0;
    std::string closingLine;
    {
        // Reading the certificates talks to the card as much as registering them.
        WaitCursor wait;
        listed = vaultix::registration::readCardFacts(session_.p15card(), facts);
        if (listed >= 0) closingLine = vaultix::registration::registerCerts(facts).closingLine;
    }
    if (listed < 0)
        showError(1, "listing the certificates", listed);
    else
        showString(0, closingLine.c_str());
}
