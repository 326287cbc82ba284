// Draws list items with a fixed margin around their contents, as the certificate list's item
// margin of 3 pixels asks: each row is 2 * margin taller and wider than its text.
#pragma once

#include <QtWidgets/QStyledItemDelegate>

class ItemMarginDelegate : public QStyledItemDelegate {
  public:
    ItemMarginDelegate(int margin, QObject* parent)
        : QStyledItemDelegate(parent), margin_(margin) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index)
            .grownBy(QMargins(margin_, margin_, margin_, margin_));
    }

    int margin() const { return margin_; }

  private:
    int margin_;
};
