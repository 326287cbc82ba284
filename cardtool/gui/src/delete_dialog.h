// Deleting a key with its public key, its certificate and the issuers nothing else on the card
// needs. The key list, the checks and the deletion are the tool core's; this dialog shows the
// list and the messages.
#pragma once

#include <QtWidgets/QDialog>

#include "cardlib/pkcs15.h"
#include "cardtool/key_deletion.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class DeleteDialog : public QDialog {
    Q_OBJECT

  public:
    explicit DeleteDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                          Qt::WindowFlags fl = {});
    ~DeleteDialog() override;

    QLabel* selectTextLabel;
    QComboBox* keyComboBox;
    QLabel* pinTextLabel;
    QLineEdit* pinLineEdit;
    QTextEdit* outputTextEdit;
    QPushButton* deleteButton;
    QPushButton* closeButton;

    // The binding, borrowed for the dialog's run; lists the keys.
    virtual void setCard(sc_pkcs15_card_t* card);

  public slots:
    virtual void deleteKey();

  protected slots:
    virtual void languageChange();

  protected:
    // A translator installed or removed: every text again.
    void changeEvent(QEvent* event) override;

    virtual void listKeys();
    virtual void showString(int mode, const char* text);

  private:
    void showKeyList(const cardtool::KeyList& list);
    void showOutput(const cardtool::Output& output);

    sc_pkcs15_card_t* card_ = nullptr;
    cardtool::KeyList shown_;       // what keyComboBox shows
    bool closeReadsClose_ = false;  // "&Close" once a key was deleted
    bool messageShown_ = false;     // the warning has given way to a message
};
