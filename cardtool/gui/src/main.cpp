// VaultixTool: the card management tool's window program.
// usage: VaultixTool [--image CARD.json]   (--image: a card image in an in-process reader)
#include <QtWidgets/QApplication>

#include <cstdio>
#include <exception>
#include <string>

#include "image_reader.h"
#include "main_window.h"

namespace {

// The program's own arguments, after Qt has taken its own. False for an unknown argument.
bool takeArguments(const QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--image") && i + 1 < args.size()) {
            attachImageReader(args[++i].toStdString());
        } else {
            std::fprintf(stderr, "usage: VaultixTool [--image CARD.json]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        if (!takeArguments(QCoreApplication::arguments())) return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VaultixTool: %s\n", e.what());
        return 1;
    }
    MainWindow window(nullptr, nullptr, Qt::Window);
    window.show();
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
