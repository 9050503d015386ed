#pragma once

#include "connection/consoleui.h"
#include "connection/frmmainwindows.h"

#include <QHostAddress>
#include <QPointer>

#include <memory>

class Console;
class ConsoleRunState;
class frmDebug;
class frmMain;
class frmTip;
class UrlOpener;
class UserDialogs;

// The console's window side as far as the main window reaches: what the logic shows goes to
// the main window and the tip window, and the main window's menu opens the run-state window
// and refreshes the share list. The dialog, settings, history, update and statistics windows
// join here as they come; until then their commands stay disabled and their calls are dropped.
//
// Order of making: this, then the Console with this as its ConsoleUi, then attach(), then
// Console::load(). What the logic shows before attach() is dropped.
class ConsoleWindows final : public ConsoleUi, public FrmMainWindows
{
public:
    ConsoleWindows(UserDialogs &dialogs, UrlOpener &urlOpener);
    ~ConsoleWindows() override;

    // Makes the main window and the tip window of the console; `listenAddress` is the one its
    // listener is opened on (the run-state repair listens there again).
    void attach(Console &console, const QHostAddress &listenAddress);
    frmMain *mainWindow() const { return m_main.get(); }

    // ConsoleUi
    void setStatusText(const QString &text) override;
    void setOperatorName(const QString &name) override;
    void openUpdateWindow() override;
    void openDialogWindow(const QString &Key, qint16 Index) override;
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
    std::unique_ptr<ConsoleRunState> m_runState;
    std::unique_ptr<frmMain> m_main;
    std::unique_ptr<frmTip> m_tip;
    QPointer<frmDebug> m_debug;
};
