// Building the windows' widgets, each with its object name; layout::placeWidgets then puts
// them where the window's table says.
#pragma once

#include <QtWidgets/QWidget>

#include <initializer_list>

class QFrame;
class QLineEdit;
class QPushButton;
class QTextEdit;

// A widget of kind W with its object name.
template <class W>
W* makeWidget(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QPushButton* makeButton(QWidget* parent, const char* name, bool autoDefault);
// A sunken horizontal line.
QFrame* makeLine(QWidget* parent, const char* name);
// A line edit that shows no characters (a PIN, a password).
QLineEdit* makeSecretEdit(QWidget* parent, const char* name);
// A dialog's message area: read-only, wrapped at the widget's width, never focused.
QTextEdit* makeMessageView(QWidget* parent, const char* name);

// Enables or disables each of the widgets.
void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled);
