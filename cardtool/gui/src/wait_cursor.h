// The wait cursor for the length of one card operation: set on construction, the previous
// cursor back on destruction, also when the operation leaves early.
#pragma once

#include <QtGui/QGuiApplication>

class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
