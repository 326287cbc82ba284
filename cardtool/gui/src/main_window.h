// VaultixTool's main window: the reader list, the Connect button, the card's certificates, the
// PIN buttons and the output. It owns the card session and lends the binding to each dialog
// for one modal run; every card operation and text comes from the tool's core.
#pragma once

#include <QtWidgets/QMainWindow>

#include "cardtool/card_session.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr, const char* name = nullptr,
                        Qt::WindowFlags fl = Qt::Window);
    ~MainWindow() override;

    // The administrator mode (--admin, or the stored setting "AdminMode" read when the window
    // is built): the management buttons are shown by the rule of each card listing.
    void setAdminMode(bool on) { adminMode_ = on; }
    bool adminMode() const { return adminMode_; }

    QLabel* readerTextLabel;
    QComboBox* readerComboBox;
    QPushButton* connButton;
    QTreeWidget* certListView;
    QTextEdit* outputTextEdit;
    QPushButton* pinChangeButton;
    QPushButton* pinUnblockButton;
    QPushButton* registerCertsButton;
    QPushButton* checkButton;
    QPushButton* importButton;
    QPushButton* deleteButton;
    QPushButton* updateCertButton;
    QPushButton* closeButton;

  public slots:
    virtual void connectToCard();
    virtual void changePIN();
    virtual void unblockPIN();
    virtual void importKey();
    virtual void deleteKey();
    virtual void updateCert();
    virtual void showCert(QTreeWidgetItem* viewItem);
    virtual void checkCard();
    virtual void registerCerts();

  protected slots:
    virtual void languageChange();

  protected:
    // A translator installed or removed: every text again.
    void changeEvent(QEvent* event) override;

    // Lists the bound card (after its presence check); negative on failure.
    virtual int readCard();
    // Connects to the selected reader again, binds and lists the card.
    virtual int openCard();
    // mode 1 replaces the output, mode 0 appends a paragraph.
    virtual void showString(int mode, const char* text);

  private slots:
    virtual void establishContext();

  private:
    void buildWidgets();
    void connectSignals();
    void setTabOrders();
    // Shows a listing: the certificate list, the output and the button changes it asks for.
    int showListing(const cardtool::CardListing& listing);
    void showOutput(const cardtool::Output& output);
    void hideFurtherButtons();
    void showFurtherButtons(const cardtool::CardListing& listing);

    cardtool::CardSession session_;
    bool readersListed_ = false;  // until then the reader list reads "Please wait..."
    bool adminMode_ = false;
};
