/*
 * Watches a list's key presses and passes Return or Enter to a callback.
 */
#include "return_press.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QTreeWidget>

ReturnPressFilter::ReturnPressFilter(QTreeWidget* list,
                                     std::function<void(QTreeWidgetItem*)> onReturn)
    : QObject(list), list_(list), onReturn_(std::move(onReturn)) {
    list->installEventFilter(this);
}

bool ReturnPressFilter::eventFilter(QObject* watched, QEvent* event) {
    // The type test must precede the cast to QKeyEvent; returning false lets the list handle the
    // event itself.
    if (watched != list_ || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    onReturn_(list_->currentItem());
    return true;
}
