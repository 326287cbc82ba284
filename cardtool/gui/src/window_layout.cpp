/*
 * Keeps the geometry of the tool's windows as constant tables in pixels and applies it to live
 * widgets. Each Window record joins its size limits and start size with a span over one of the
 * Place tables. A window calls setSizes for itself and placeWidgets once its children exist, since
 * the rows are matched to widgets by object name. A new widget therefore needs a row whose name
 * equals its object name exactly.
 */
#include "window_layout.h"

#include <QtWidgets/QWidget>

namespace layout {
namespace {

// The bottom rows join without gaps: 20 + 160 = 180, 180 + 160 = 340, 340 + 180 = 520, and 520 +
// 110 = 630, which is also the right edge of the list (20 + 610).
constexpr Place kMainWindowPlaces[] = {
    {"readerTextLabel", {20, 2, 200, 25}},
    {"readerComboBox", {20, 32, 490, 23}},
    {"connButton", {520, 30, 110, 27}},
    {"certListView", {20, 70, 610, 300}},
    {"outputTextEdit", {20, 380, 610, 80}},
    {"pinChangeButton", {20, 470, 160, 27}},
    {"pinUnblockButton", {180, 470, 160, 27}},
    // Not placed by design; it would cover the reader label when shown, so it takes the free
    // place between the PIN buttons and Check.
    {"registerCertsButton", {340, 470, 180, 27}},
    {"checkButton", {520, 470, 110, 27}},
    {"importButton", {20, 500, 160, 27}},
    {"deleteButton", {180, 500, 160, 27}},
    {"updateCertButton", {340, 500, 180, 27}},
    {"closeButton", {520, 500, 110, 27}},
};

constexpr Place kCertDialogPlaces[] = {
    {"infoTextEdit", {10, 10, 680, 170}},
    {"saveButton", {195, 190, 120, 29}},
    {"closeButton", {350, 190, 90, 29}},
};

constexpr Place kChangeUnblockDialogPlaces[] = {
    {"firstPinLabel", {20, 20, 160, 20}},       {"firstPinLineEdit", {190, 10, 130, 27}},
    {"newPinLabel", {20, 60, 160, 20}},         {"newPinLineEdit", {190, 50, 130, 27}},
    {"confirmNewPinLabel", {20, 100, 160, 20}}, {"confPinLineEdit", {190, 90, 130, 27}},
    {"outputLineEdit", {20, 140, 300, 23}},     {"changeUnblockButton", {70, 180, 100, 29}},
    {"closeButton", {225, 180, 100, 29}},
};

constexpr Place kCheckFixDialogPlaces[] = {
    {"checkButton", {300, 10, 110, 29}},    {"pinLabel", {120, 15, 40, 20}},
    {"pinLineEdit", {160, 10, 110, 30}},    {"line4", {10, 50, 580, 20}},
    {"outputTextEdit", {10, 80, 580, 410}}, {"fixButton", {35, 500, 90, 29}},
    {"ignoreButton", {150, 500, 90, 29}},   {"line2", {10, 530, 580, 20}},
    {"saveButton", {320, 550, 110, 29}},    {"closeButton", {470, 550, 90, 29}},
};

constexpr Place kDeleteDialogPlaces[] = {
    {"selectTextLabel", {20, 20, 410, 20}},  {"keyComboBox", {20, 50, 420, 23}},
    {"pinTextLabel", {20, 100, 40, 20}},     {"pinLineEdit", {60, 100, 130, 23}},
    {"outputTextEdit", {20, 150, 420, 140}}, {"deleteButton", {90, 300, 92, 29}},
    {"closeButton", {270, 300, 92, 29}},
};

// The separators may reach past the window, which clips them: line3 runs from -30 to 520, exactly
// the window's width, and line1 ends at 530.
constexpr Place kImportDialogPlaces[] = {
    {"outputTextEdit", {10, 10, 490, 110}},
    {"line2", {0, 130, 520, 20}},
    {"fileTextLabel", {10, 162, 40, 20}},
    {"fileLineEdit", {50, 160, 370, 23}},
    {"browseButton", {425, 155, 80, 29}},
    {"passwordTextLabel", {10, 210, 80, 20}},
    {"passwordLineEdit", {90, 210, 250, 23}},
    {"loadButton", {420, 210, 85, 29}},
    {"line1", {0, 240, 530, 20}},
    {"labelTtextLabel", {10, 270, 50, 20}},
    {"labelLineEdit", {60, 270, 430, 23}},
    {"pinTextLabel", {10, 310, 50, 20}},
    {"pinLineEdit", {60, 310, 140, 23}},
    {"importButton", {410, 310, 85, 29}},
    {"line3", {-30, 340, 550, 20}},
    {"closeButton", {210, 370, 85, 29}},
};

constexpr Place kUpdateCertDialogPlaces[] = {
    {"outputTextEdit", {10, 10, 490, 90}}, {"line4", {0, 110, 510, 20}},
    {"fileTextLabel", {10, 145, 30, 20}},  {"fileLineEdit", {40, 145, 380, 23}},
    {"browseButton", {430, 140, 70, 29}},  {"loadButton", {200, 185, 90, 29}},
    {"line1", {0, 225, 530, 20}},          {"pinTextLabel", {10, 265, 30, 20}},
    {"pinLineEdit", {40, 265, 140, 23}},   {"updateButton", {200, 260, 90, 29}},
    {"line3", {0, 305, 550, 20}},          {"closeButton", {200, 335, 90, 29}},
};

// A window whose size cannot change.
constexpr Window fixed(QSize size, std::span<const Place> places) {
    // The span does not own the rows; it stays valid because the tables have static storage.
    return {size, size, size, places};
}

}  // namespace

// The start size lies below the minimum, so the window opens at 650 x 560 rather than 648 x 551.
const Window kMainWindow = {{650, 560}, {660, 570}, {648, 551}, kMainWindowPlaces};
// The {} is a default QSize, -1 x -1, which counts as empty and so means no maximum.
const Window kCertDialog = {{200, 100}, {}, {702, 229}, kCertDialogPlaces};
const Window kChangeUnblockDialog = fixed({335, 220}, kChangeUnblockDialogPlaces);
const Window kCheckFixDialog = fixed({605, 590}, kCheckFixDialogPlaces);
const Window kDeleteDialog = fixed({455, 340}, kDeleteDialogPlaces);
const Window kImportDialog = fixed({520, 410}, kImportDialogPlaces);
const Window kUpdateCertDialog = fixed({516, 402}, kUpdateCertDialogPlaces);

void setSizes(QWidget* window, const Window& layout) {
    window->setMinimumSize(layout.minimum);
    // QWIDGETSIZE_MAX is Qt's own value for an unlimited widget; passing the empty size on would
    // not mean that.
    window->setMaximumSize(layout.maximum.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)
                                                    : layout.maximum);
    // Comes after the limits, so that the start size is clamped to them.
    window->resize(layout.start);
}

// A name without a widget is skipped silently, which leaves a misspelt row without effect here;
// the tests' checkPlaces fails on it. The search goes through all descendants, but setGeometry
// counts from a widget's direct parent, so the widgets have to be direct children of parent for
// the table's coordinates to hold.
void placeWidgets(QWidget* parent, const Window& layout) {
    for (const Place& place : layout.places)
        if (auto* w = parent->findChild<QWidget*>(QLatin1String(place.name)))
            w->setGeometry(place.geometry);
}

}  // namespace layout
