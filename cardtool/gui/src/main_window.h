// VaultixTool's main window: the reader list, the Connect button, the card's certificates, the
// PIN buttons and the output. It owns the card session and lends the binding to each dialog
// for one modal run; every card operation and text comes from the tool's core.
#pragma once

#include <QtWidgets/QMainWindow>

#include "cardtool/card_session.h"
#include "tool_window.h"

class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class MainWindow : public ToolWindow<MainWindow, QMainWindow> {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr, const char* name = nullptr,
                        Qt::WindowFlags fl = Qt::Window);
    ~MainWindow() override;

    // The administrator mode (--admin, or the stored setting "AdminMode" read when the window
    // is built): the management buttons are shown by the rule of each card listing.
    void setAdminMode(bool on) { adminMode_ = on; }
    bool adminMode() const { return adminMode_; }

  public slots:
    void connectToCard();
    void changePIN();
    void unblockPIN();
    void importKey();
    void deleteKey();
    void updateCert();
    void showCert(QTreeWidgetItem* viewItem);
    void checkCard();
    void registerCerts();

  protected slots:
    void languageChange() override;

  protected:
    // Lists the bound card (after its presence check); negative on failure.
    int readCard();
    // Connects to the selected reader again, binds and lists the card.
    int openCard();

  private slots:
    void establishContext();

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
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

    void buildWidgets();
    void connectSignals();
    void setTabOrders();
    // Shows a listing: the certificate list, the output and the button changes it asks for.
    int showListing(const cardtool::CardListing& listing);
    // Runs the dialog modally, then clears the output and lists the card again.
    void runThenList(QDialog& dialog);
    void hideFurtherButtons();
    void showFurtherButtons(const cardtool::CardListing& listing);

    cardtool::CardSession session_;
    bool readersListed_ = false;  // until then the reader list reads "Please wait..."
    bool adminMode_ = false;
};
