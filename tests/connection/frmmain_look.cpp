// Shows the main window of a console with three listed visitors, and the run-state window
// beside it, for a look at the layout under a real display. Not a test: run it, then take a
// screenshot.
#include "connection/console.h"
#include "connection/consoleui.h"
#include "connection/frmmain.h"
#include "diagnostics/consolerunstate.h"
#include "diagnostics/frmdebug.h"
#include "platform/desktopurlopener.h"
#include "platform/soundplayer.h"
#include "platform/widgetdialogs.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// The main window's part of the console's window side.
class LookUi final : public ConsoleUi
{
public:
    void setStatusText(const QString &text) override { window->setStatusText(text); }
    void setOperatorName(const QString &name) override { window->setOperatorName(name); }
    void setTrayIcon(TrayIcon icon) override { window->setTrayIcon(icon); }
    void openUpdateWindow() override {}
    void openDialogWindow(const QString &, qint16) override {}
    void OpenTip(const QString &) override {}
    void LoadIcon() override {}
    void LoadFace() override {}

    frmMain *window = nullptr;
};

class NoWindows final : public FrmMainWindows
{
public:
    bool canOpen(Window window) const override { return window == Window::RunState; }
    void open(Window, int) override { ShowRunStateWindow(debug, *state, *dialogs); }
    bool canUpdateShare() const override { return false; }
    void UpdateShare() override {}

    RunStateAccess *state = nullptr;
    UserDialogs *dialogs = nullptr;
    QPointer<frmDebug> debug;
};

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
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir home;
    ConsoleSetup setup;
    setup.program = {home.path(),
                     QStringLiteral("pelora"),
                     home.filePath(QStringLiteral("pelora")),
                     QStringLiteral("http://127.0.0.1:9/")};
    setup.currentFolder = home.path();
    setup.defaultRelayHost = QStringLiteral("127.0.0.1");
    setup.defaultRelayPort = 9;
    setup.listenAddress = QHostAddress::LocalHost;
    AppSettings settings;
    settings.Port = 0;
    LookUi ui;
    WidgetDialogs dialogs;
    Mute mute;
    Console console(setup, settings, {ui, dialogs, mute, {[] {}, &QCoreApplication::quit}});

    DesktopUrlOpener opener;
    NoWindows windows;
    frmMain window(console, dialogs, opener, windows);
    ui.window = &window;
    window.setOperatorName(QStringLiteral("小悦"));
    window.setStatusText(QStringLiteral("连接方式:P2P直连"));
    for (const char *place : {"北京市", "上海市", "广东省深圳市"}) {
        const QString number = QString::number(console.visitors().upperBound() + 10231);
        console.visitors().append(number);
        console.visitorList().add(u'V' + number, QString::fromUtf8(place) + u"访客");
    }
    window.Timer1.stop();
    window.showMainWindow();
    window.move(40, 40);

    ConsoleRunState state(console, setup.listenAddress, [] { return QStringList(); });
    windows.state = &state;
    windows.dialogs = &dialogs;
    window.menuItem(QStringLiteral("MyDebug"))->trigger();
    windows.debug->move(320, 40);
    windows.debug->TreeView1->expandAll();
    return app.exec();
}
