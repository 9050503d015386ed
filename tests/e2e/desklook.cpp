// The console of the end-to-end tests on a display, against a running service, for looking
// at a run by eye: the main window with its visitor list, and the dialogs it opens.
//   e2e_desklook WEB_HOST RELAY_PORT
#include "connection/frmmain.h"
#include "e2e/desk.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: e2e_desklook WEB_HOST RELAY_PORT\n");
        return 2;
    }
    Desk desk(arguments.at(1), arguments.at(2).toUShort());
    if (!desk.load())
        return 1;
    // Below the dialogs, away from the screen's edges (where it would slide out of view).
    desk.windows().mainWindow().move(20, 420);
    std::printf("port %u\n", desk.port());
    std::fflush(stdout);
    return app.exec();
}
