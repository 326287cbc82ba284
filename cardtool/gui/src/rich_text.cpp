#include "rich_text.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

namespace {

// Removes a line break at the end of the block, and the block itself when nothing else is in
// it. Blocks after it keep their positions, so the caller walks the document backwards.
void dropTrailingBreak(QTextDocument* doc, const QTextBlock& block) {
    const QString text = block.text();
    if (!text.endsWith(QChar::LineSeparator)) return;
    QTextCursor cursor(doc);
    const int end = block.position() + static_cast<int>(text.size());
    cursor.setPosition(end - 1);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (text.size() > 1 || doc->blockCount() == 1) return;
    // Now empty: joined to the block before it (or the one after, for the first block).
    cursor.setPosition(block.position());
    if (block.previous().isValid())
        cursor.deletePreviousChar();
    else
        cursor.deleteChar();
}

}  // namespace

void setCompactHtml(QTextEdit* edit, const QString& html) {
    edit->setHtml(html);
    QTextDocument* doc = edit->document();
    for (QTextBlock block = doc->lastBlock(); block.isValid();) {
        const QTextBlock previous = block.previous();
        dropTrailingBreak(doc, block);
        block = previous;
    }
}
