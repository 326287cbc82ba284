// Building the windows' widgets: each named and placed as the window's layout says.
#pragma once

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <initializer_list>

class QFrame;
class QLineEdit;
class QPushButton;
class QTextEdit;

// A widget of kind W with its object name and geometry.
template <class W>
W* makeWidget(QWidget* parent, const char* name, QRect geometry) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, bool autoDefault);
// A sunken horizontal line.
QFrame* makeLine(QWidget* parent, const char* name, QRect geometry);
// A line edit that shows no characters (a PIN, a password).
QLineEdit* makeSecretEdit(QWidget* parent, const char* name, QRect geometry);
// A dialog's message area: read-only, wrapped at the widget's width, never focused.
QTextEdit* makeMessageView(QWidget* parent, const char* name, QRect geometry);

// Enables or disables each of the widgets.
void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled);
