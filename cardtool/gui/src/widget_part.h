// A window's widget reached by its object name, for what drives the windows from outside (the
// GUI tests, the screenshot and bench programs): the widgets are the windows' own members.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// The window's descendant of type W with the name; null when it has none.
template <class W>
W* part(const QObject& window, const char* name) {
    return window.findChild<W*>(QLatin1String(name));
}
template <class W>
W* part(const QObject* window, const char* name) {
    return part<W>(*window, name);
}
// Through an owning or guarding pointer.
template <class W, class Pointer>
requires requires(const Pointer& p) {
    p.get();
}
W* part(const Pointer& window, const char* name) {
    return part<W>(window.get(), name);
}
