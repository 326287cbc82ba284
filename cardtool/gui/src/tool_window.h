// What every window of the tool shares: its object name, icon and font; its texts set again,
// translated with its class name as context, whenever the language changes; and its output
// area.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QKeySequence>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTextEdit>

#include "cardtool/output.h"
#include "gui_resources.h"
#include "output_text.h"

// Window is the window's own class (its name is the translation context and the default object
// name; its outputTextEdit is the output area), QtBase the Qt class it is (QDialog, QMainWindow).
template <class Window, class QtBase>
class ToolWindow : public QtBase {
  protected:
    // The object name is name, or the class name when null.
    ToolWindow(QWidget* parent, Qt::WindowFlags flags, const char* name, int pointSize)
        : QtBase(parent, flags) {
        this->setObjectName(QLatin1String(name ? name : Window::staticMetaObject.className()));
        loadGuiResources();
        this->setWindowIcon(QIcon(QStringLiteral(":/logoTavro.png")));
        QFont f(this->font());
        f.setPointSize(pointSize);
        this->setFont(f);
    }

    // Every visible text of the window.
    virtual void languageChange() = 0;

    // A translator installed or removed: every text again.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) languageChange();
        QtBase::changeEvent(event);
    }

    static QString translated(const char* source) {
        return QCoreApplication::translate(Window::staticMetaObject.className(), source);
    }

    // A button's text and accelerator, each translated.
    static void setButtonText(QAbstractButton* button, const char* text, const char* accelerator) {
        button->setText(translated(text));
        button->setShortcut(QKeySequence(translated(accelerator)));
    }

    // showString: Replace puts the text in place of the output, Append adds it as a paragraph;
    // a null text counts as empty.
    void showString(cardtool::Show mode, const char* text) {
        messageShown_ = true;
        QTextEdit* output = static_cast<Window*>(this)->outputTextEdit;
        const QString t = text ? QString::fromUtf8(text) : QString();
        if (mode == cardtool::Show::Replace)
            output->setPlainText(t);
        else
            appendPlainParagraph(output, t);
    }

    // An operation's output: emptied first when it replaces, then each paragraph added.
    void showOutput(const cardtool::Output& output) {
        if (output.replace) showString(cardtool::Show::Replace, nullptr);
        for (const std::string& p : output.paragraphs)
            showString(cardtool::Show::Append, p.c_str());
    }

    // True once showString wrote to the output: a window's first text no longer comes back.
    bool messageShown() const { return messageShown_; }

  private:
    bool messageShown_ = false;
};
