// Rich text shown the way Qt 3 laid it out.
#pragma once

#include <QtCore/QString>

class QTextEdit;

// Sets the rich text as the widget's content. A line break that ends a paragraph, or stands
// alone between two paragraphs, takes no line of its own, as in Qt 3: Qt 6 shows each as an
// empty line ("</li><br><li>" gives one between every two list lines). The text is unchanged.
void setCompactHtml(QTextEdit* edit, const QString& html);
