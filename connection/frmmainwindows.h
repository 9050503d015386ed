#pragma once

// The windows that the main window's menu, tool bar and picture open, and the share list
// refresh. Each comes with its own part of the console; a build without it answers false
// to canOpen, and the main window then shows the command disabled.
class FrmMainWindows
{
public:
    enum class Window { Settings, History, Updater, RunState, Statistics };

    virtual ~FrmMainWindows() = default;

    virtual bool canOpen(Window window) const = 0;
    // Shows and focuses the window; `tab` (from 1) picks the settings window's page.
    virtual void open(Window window, int tab) = 0;
    virtual bool canUpdateShare() const = 0;
    virtual void UpdateShare() = 0;
};
