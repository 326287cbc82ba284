// Driving a window's modal dialog from code, for the programs that run the windows unattended
// (the screenshots, the Qt Test program on a served card).
#pragma once

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <functional>

namespace drive {

// Runs `open` (which starts a modal run) and, once a modal dialog is up, laid out and painted,
// `act` on it; the dialog is closed after `act`, which ends the modal run.
inline void onModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act) {
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer.stop();
        QTest::qWait(50);
        act(modal);
        modal->close();
    });
    timer.start();
    open();
}

}  // namespace drive
