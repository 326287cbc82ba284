/*
 * Adds text at the document's end; insertText keeps markup literal, and an empty document gets no
 * blank first paragraph.
 */
#include "output_text.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

void appendPlainParagraph(QTextEdit* edit, const QString& text) {
    QTextDocument* doc = edit->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty()) cursor.insertBlock();
    cursor.insertText(text);
}
