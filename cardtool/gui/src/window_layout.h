// The windows' geometry as designed, one table per window: its sizes and the place (x, y,
// width, height) of each of its widgets by object name. Each window takes its geometry from
// here, and the layout tests check the windows against the same tables.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QSize>

#include <span>

class QWidget;

namespace layout {

struct Place {
    const char* name;  // the widget's object name
    QRect geometry;
};

struct Window {
    QSize minimum;
    QSize maximum;  // empty: no maximum; equal to minimum: a window of fixed size
    QSize start;    // the size asked for once it is built (its minimum size hint may raise it)
    std::span<const Place> places;
};

extern const Window kMainWindow;  // the places inside its central widget
extern const Window kCertDialog;
extern const Window kChangeUnblockDialog;
extern const Window kCheckFixDialog;
extern const Window kDeleteDialog;
extern const Window kImportDialog;
extern const Window kUpdateCertDialog;

// Sets the window's minimum and maximum sizes and asks for its start size (for a window of
// fixed size, what QWidget::setFixedSize does). A window whose minimum size hint may exceed the
// start size asks again once it is built.
void setSizes(QWidget* window, const Window& layout);
// Gives every widget of the table, found among parent's descendants by object name, its place.
void placeWidgets(QWidget* parent, const Window& layout);

}  // namespace layout
