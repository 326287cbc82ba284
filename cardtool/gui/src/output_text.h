// Writing the tool's plain message texts into a text widget, never read as markup.
#pragma once

#include <QtCore/QString>

class QTextEdit;

// Appends the text as a new paragraph (the first paragraph of an empty widget).
void appendPlainParagraph(QTextEdit* edit, const QString& text);
