// Qt 3's returnPressed(item) of a list view, which Qt 6's item views lack: their
// itemActivated also comes from a single click in some styles, and from every double click.
#pragma once

#include <QtCore/QObject>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

// Return or Enter on the list (any modifier, so the keypad's Enter too) calls onReturn with
// the list's current item, null when there is none, and goes no further. The filter belongs
// to the list.
class ReturnPressFilter : public QObject {
  public:
    ReturnPressFilter(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> onReturn);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTreeWidget* list_;
    std::function<void(QTreeWidgetItem*)> onReturn_;
};
