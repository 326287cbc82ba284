// VaultixTool: the card management tool's window program.
// usage: VaultixTool [--admin] [--image CARD.json]
//   --admin: the administrator mode (the management buttons); --image: a card image in an
//   in-process reader
#include <QtWidgets/QApplication>

#include <cstdio>
#include <exception>
#include <string>

#include "main_window.h"
#include "file_replace/file_replace.h"
#include "simcard/image_reader.h"

namespace {

// The program's own arguments, after Qt has taken its own. False for an unknown argument.
bool takeArguments(const QStringList& args, bool* admin) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--image") && i + 1 < args.size()) {
            simcard::attach_image_reader("Vaultix Virtual Reader 0", args[++i].toStdString());
        } else if (args[i] == QLatin1String("--admin")) {
            *admin = true;
        } else {
            std::fprintf(stderr, "usage: VaultixTool [--admin] [--image CARD.json]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    file_replace::failWritesPastSizeLimit();
    QApplication app(argc, argv);
    bool admin = false;
    try {
        if (!takeArguments(QCoreApplication::arguments(), &admin)) return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VaultixTool: %s\n", e.what());
        return 1;
    }
    MainWindow window(nullptr, nullptr, Qt::Window);
    if (admin) window.setAdminMode(true);
    window.show();
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
