#include "startup/appsettings.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString iniPath = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("Setting.ini"));
    const AppSettings settings = AppSettings::load(iniPath);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("悦语台"));
    window.resize(260, 560);
    window.show();
    const int code = app.exec();
    settings.save(iniPath);
    return code;
}
