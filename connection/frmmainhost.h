#pragma once

#include <QString>

struct AppSettings;

// What the main window needs of the rest of the console: settings and session values, the
// other windows, the connection commands, the tray flashing and the message box. The console
// implements it; the window holds no logic of its own beyond layout, tray and edge hiding.
class FrmMainHost
{
public:
    // Windows that the menu, the tool bar and the picture open.
    enum class Window { Settings, History, Updater, RunState, Statistics };

    virtual ~FrmMainHost() = default;

    virtual const AppSettings &settings() const = 0;
    virtual QString programFolder() const = 0;
    virtual QString webHost() const = 0;
    virtual QString connectMode() const = 0;

    // Whether the window is part of this build; the commands that open a missing one are
    // shown disabled.
    virtual bool canOpen(Window window) const = 0;
    // Shows and focuses the window; `tab` (from 1) picks the settings window's page.
    virtual void open(Window window, int tab) = 0;
    virtual bool canUpdateShare() const = 0;
    virtual void UpdateShare() = 0;

    virtual void OpenKeyFile() = 0;
    virtual void SaveKeyFile() = 0;
    // The status line's double-click: manual login retry, or relay reconnect.
    virtual void ManualRetry() = 0;
    virtual void EnqueueRequest(const QString &body) = 0;
    // Writes Setting.ini, closes every window and ends the program.
    virtual void SaveAndQuit() = 0;

    // Tray flashing: whether Timer_Flash runs, and the key ("V" & number) of the first
    // visitor, slot 1 upwards, with a number and waiting entries ("" when none).
    virtual bool isFlashing() const = 0;
    virtual QString firstWaitingVisitorKey() const = 0;
    // Stops Timer_Flash; the window puts the normal icon back itself.
    virtual void stopFlashing() = 0;
    virtual void OpenDialog(const QString &key) = 0;

    virtual void information(const QString &title, const QString &text) = 0;
};
