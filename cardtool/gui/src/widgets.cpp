#include "widgets.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, bool autoDefault) {
    auto* b = makeWidget<QPushButton>(parent, name, geometry);
    b->setAutoDefault(autoDefault);
    return b;
}

QFrame* makeLine(QWidget* parent, const char* name, QRect geometry) {
    auto* f = makeWidget<QFrame>(parent, name, geometry);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QLineEdit* makeSecretEdit(QWidget* parent, const char* name, QRect geometry) {
    auto* e = makeWidget<QLineEdit>(parent, name, geometry);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QTextEdit* makeMessageView(QWidget* parent, const char* name, QRect geometry) {
    auto* t = makeWidget<QTextEdit>(parent, name, geometry);
    t->setReadOnly(true);
    t->setLineWrapMode(QTextEdit::WidgetWidth);
    t->setFocusPolicy(Qt::NoFocus);
    return t;
}

void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}
