// VaultixTool's start on the card of the first reader the system lists, then Connect; prints
// the number of certificates listed once the list has been painted, and ends. The Windows
// build's half of the start-to-list figure under Wine (cardtool/wine/bench_wine.sh times the
// process from outside, Wine's own start included).
// usage: vaultixtool_start_probe
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <cstdio>

#include "widget_part.h"
#include "main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 1) {
        std::fprintf(stderr, "usage: vaultixtool_start_probe\n");
        return 2;
    }
    MainWindow window;
    window.show();
    if (!QTest::qWaitFor([&] { return part<QPushButton>(window, "connButton")->isEnabled(); },
                         10000)) {
        std::fprintf(stderr, "vaultixtool_start_probe: no reader with a card\n");
        return 1;
    }
    part<QPushButton>(window, "connButton")->click();
    window.repaint();  // painted now, not at the next turn of the event loop
    std::printf("%d\n", part<QTreeWidget>(window, "certListView")->topLevelItemCount());
    return 0;
}
