#pragma once

#include "connection/consoleui.h"
#include "connection/frmmainwindows.h"

#include <QHostAddress>
#include <QPointer>
#include <QStringList>

#include <memory>

class Console;
class ConsoleRunState;
class frmDebug;
class frmMain;
class frmTip;
class UrlOpener;
class UserDialogs;

// The windows whose targets sit above this one (dialogs, settings, history, statistics, update);
// the program joins them to the window side with ConsoleWindows::join().
class JoinedWindows
{
public:
    virtual ~JoinedWindows() = default;
    virtual void openDialogWindow(const QString &Key, qint16 Index, DialogOpening opening) = 0;
    // The open dialog with the key, if any, says that its visitor left.
    virtual void visitorLeft(const QString &Key) = 0;
    // The titles of the open dialog windows, for the run-state window.
    virtual QStringList dialogTitles() const = 0;
    virtual void openUpdateWindow() = 0;
    virtual void LoadIcon() = 0;
    virtual void LoadFace() = 0;
    virtual bool canOpen(FrmMainWindows::Window window) const = 0;
    virtual void open(FrmMainWindows::Window window, int tab) = 0;
};

// The console's window side as far as the main window reaches: what the logic shows goes to
// the main window and the tip window, and the main window's menu opens the run-state window
// and refreshes the share list. The other windows come through join(); without it their
// commands stay disabled and their calls are dropped.
//
// Order of making: this, then the Console with this as its ConsoleUi, then join() (the main
// window reads canOpen when it is made), then attach(), then Console::load(). What the logic
// shows before attach() is dropped.
class ConsoleWindows final : public ConsoleUi, public FrmMainWindows
{
public:
    ConsoleWindows(UserDialogs &dialogs, UrlOpener &urlOpener);
    ~ConsoleWindows() override;

    // Makes the main window and the tip window of the console; `listenAddress` is the one its
    // listener is opened on (the run-state repair listens there again).
    void attach(Console &console, const QHostAddress &listenAddress);
    frmMain *mainWindow() const { return m_main.get(); }
    // The other windows; `joined` outlives this window side's use of it.
    void join(JoinedWindows &joined) { m_joined = &joined; }

    // ConsoleUi
    void setStatusText(const QString &text) override;
    void setOperatorName(const QString &name) override;
    void openUpdateWindow() override;
    void openDialogWindow(const QString &Key, qint16 Index) override;
    void openDialogWindowByItself(const QString &Key, qint16 Index) override;
    void visitorLeft(const QString &Key) override;
    void OpenTip(const QString &textAndLink) override;
    void setTrayIcon(TrayIcon icon) override;
    void LoadIcon() override;
    void LoadFace() override;

    // FrmMainWindows
    bool canOpen(Window window) const override;
    void open(Window window, int tab) override;
    bool canUpdateShare() const override;
    void UpdateShare() override;

private:
    UserDialogs &m_dialogs;
    UrlOpener &m_urlOpener;
    Console *m_console = nullptr;
    JoinedWindows *m_joined = nullptr;
    std::unique_ptr<ConsoleRunState> m_runState;
    std::unique_ptr<frmMain> m_main;
    std::unique_ptr<frmTip> m_tip;
    QPointer<frmDebug> m_debug;
};
