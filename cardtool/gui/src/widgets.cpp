/*
 * Builds the windows' standard widgets on top of makeWidget, which gives each its parent and
 * object name, and then sets the few properties that distinguish the kind. The parent owns the
 * result, so callers keep plain pointers.
 */
#include "widgets.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

QPushButton* makeButton(QWidget* parent, const char* name, bool autoDefault) {
    auto* b = makeWidget<QPushButton>(parent, name);
    // Set explicitly, because a push button inside a QDialog is auto-default unless told
    // otherwise.
    b->setAutoDefault(autoDefault);
    return b;
}

QFrame* makeLine(QWidget* parent, const char* name) {
    auto* f = makeWidget<QFrame>(parent, name);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QLineEdit* makeSecretEdit(QWidget* parent, const char* name) {
    auto* e = makeWidget<QLineEdit>(parent, name);
    // Affects the display alone: text() still returns the real characters, which SecretText reads.
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QTextEdit* makeMessageView(QWidget* parent, const char* name) {
    auto* t = makeWidget<QTextEdit>(parent, name);
    t->setReadOnly(true);
    t->setLineWrapMode(QTextEdit::WidgetWidth);
    t->setFocusPolicy(Qt::NoFocus);
    return t;
}

void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}
