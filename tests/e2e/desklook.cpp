// The console of the end-to-end tests on a display, against a running service, for looking
// at a run by eye: the visitor list and the dialogs it opens.
//   e2e_desklook WEB_HOST RELAY_PORT
#include "e2e/desk.h"
#include "visitors/userlist.h"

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
    UserList &list = desk.windows().userList();
    list.setWindowTitle(QStringLiteral("悦语台"));
    list.resize(260, 340);
    list.move(0, 430);
    std::printf("port %u\n", desk.port());
    std::fflush(stdout);
    return app.exec();
}
