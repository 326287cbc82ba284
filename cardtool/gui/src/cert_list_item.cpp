/*
 * Copies the certificate's ID into the list row, so id() can return it after the caller's bytes
 * are gone.
 */
#include "cert_list_item.h"

#include <algorithm>
#include <cstring>

CertListItem::CertListItem(QTreeWidget* list, const QString& label, const QString& type,
                           const unsigned char* id, size_t idLength)
    : QTreeWidgetItem(list, QStringList{label, type}) {
    idLength_ = std::min(idLength, sizeof idBytes_);
    // With length 0 nothing is read, so id may be null then.
    if (idLength_ > 0) std::memcpy(idBytes_, id, idLength_);
}

sc_pkcs15_id_t CertListItem::id() const {
    sc_pkcs15_id_t out{};
    std::memcpy(out.value, idBytes_, idLength_);
    out.len = idLength_;
    return out;
}
