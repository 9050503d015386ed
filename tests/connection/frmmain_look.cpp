// Shows the main window of a console with three listed visitors, and the run-state window
// beside it, for a look at the layout under a real display. Not a test: run it, then take a
// screenshot.
#include "connection/console.h"
#include "connection/consolewindows.h"
#include "connection/frmmain.h"
#include "diagnostics/frmdebug.h"
#include "platform/desktopurlopener.h"
#include "platform/soundplayer.h"
#include "platform/widgetdialogs.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Plays nothing, so the preview makes no sound.
class Mute final : public SoundPlayer
{
public:
    void playFile(const QString &) override {}
    void playResource(const QString &) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Closing the windows does not end the program; it ends only through the console's end
    // callback, QCoreApplication::quit, passed below.
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir home;
    ConsoleSetup setup;
    setup.program = {home.path(),
                     QStringLiteral("pelora"),
                     home.filePath(QStringLiteral("pelora")),
                     QStringLiteral("http://127.0.0.1:9/"),
                     {}};
    setup.currentFolder = home.path();
    setup.listenAddress = QHostAddress::LocalHost;
    WidgetDialogs dialogs;
    DesktopUrlOpener opener;
    Mute mute;
    ConsoleWindows windows(dialogs, opener);
    Console console(setup,
                    AppSettings(),
                    {windows, dialogs, mute, {[] {}, &QCoreApplication::quit}});
    // attach needs the console, so the windows are wired up only after it is built.
    windows.attach(console, setup.listenAddress);

    frmMain &window = *windows.mainWindow();
    window.setOperatorName(QStringLiteral("小悦"));
    window.setStatusText(QStringLiteral("连接方式:P2P直连"));
    for (const char *place : {"北京市", "上海市", "广东省深圳市"}) {
        // Each number is the current upper bound plus 10231; if the bound starts at 0 and each
        // append raises it by one, the three visitors are 10231, 10232 and 10233.
        const QString number = QString::number(console.visitors().upperBound() + 10231);
        console.visitors().append(number);
        // Keys in the visitor list are the number prefixed with 'V'.
        console.visitorList().add(u'V' + number, QString::fromUtf8(place) + u"访客");
    }
    window.Timer1.stop();
    window.showMainWindow();
    window.move(40, 40);

    // Triggering the menu item opens the run-state window, but the action returns no handle to it,
    // so it is found among the top-level widgets.
    window.menuItem(QStringLiteral("MyDebug"))->trigger();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *debug = qobject_cast<frmDebug *>(widget)) {
            debug->move(320, 40);
            debug->TreeView1->expandAll();
        }
    }
    return app.exec();
}
