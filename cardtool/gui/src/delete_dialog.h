// Deleting a key with its public key, its certificate and the issuers nothing else on the card
// needs. The key list, the checks and the deletion are the tool core's; this dialog shows the
// list and the messages.
#pragma once

#include <QtWidgets/QDialog>

#include "cardlib/pkcs15.h"
#include "cardtool/key_deletion.h"
#include "tool_window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class DeleteDialog : public ToolWindow<DeleteDialog, QDialog> {
    Q_OBJECT

  public:
    explicit DeleteDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                          Qt::WindowFlags fl = {});
    ~DeleteDialog() override;

    // The binding, borrowed for the dialog's run; lists the keys.
    void setCard(sc_pkcs15_card_t* card);

  public slots:
    void deleteKey();

  protected slots:
    void languageChange() override;

  protected:
    void listKeys();

  private:
    template <class, class>
    friend class ToolWindow;  // its output area

    // The widgets; from outside (tests, screenshots) through their object names.
    QLabel* selectTextLabel;
    QComboBox* keyComboBox;
    QLabel* pinTextLabel;
    QLineEdit* pinLineEdit;
    QTextEdit* outputTextEdit;
    QPushButton* deleteButton;
    QPushButton* closeButton;

    void showKeyList(const cardtool::KeyList& list);

    sc_pkcs15_card_t* card_ = nullptr;
    cardtool::KeyList shown_;       // what keyComboBox shows
    bool closeReadsClose_ = false;  // "&Close" once a key was deleted
};
