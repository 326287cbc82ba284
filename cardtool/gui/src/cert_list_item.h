// One certificate of the card in the main window's list: its label, "CA cert" or "User cert",
// and the certificate's PKCS#15 ID to find it again.
#pragma once

#include <QtWidgets/QTreeWidgetItem>

#include "cardlib/types.h"

class CertListItem : public QTreeWidgetItem {
  public:
    // Adds the item at the end of the list. The ID keeps at most SC_MAX_ID_SIZE bytes.
    CertListItem(QTreeWidget* list, const QString& label, const QString& type,
                 const unsigned char* id, size_t idLength);

    // The kept ID, as sc_pkcs15_find_cert_by_id takes it.
    sc_pkcs15_id_t id() const;

  private:
    unsigned char idBytes_[SC_MAX_ID_SIZE] = {};
    size_t idLength_ = 0;
};
