#pragma once

#include <QString>

#include <functional>

class QObject;

/// Message boxes as the update side needs them (information icon; OK and Cancel).
/// The window build shows real boxes, tests script the answers. They are raised by download
/// and timer events, so a box opens only after the raising handler has returned; what follows
/// it runs once the operator has answered, unless `context` is gone by then.
class UpdateMessages
{
public:
    virtual ~UpdateMessages() = default;
    /// `closed` may be empty.
    virtual void information(const QString &text,
                             const QString &title,
                             QObject *context,
                             std::function<void()> closed)
        = 0;
    /// `answered` gets true for OK.
    virtual void okCancel(const QString &text,
                          const QString &title,
                          QObject *context,
                          std::function<void(bool)> answered)
        = 0;
};

/// What the update window needs of the rest of the console for the hand-off.
class UpdateHost
{
public:
    virtual ~UpdateHost() = default;
    /// Writes the embedded updater program to `path`; called only when it is missing.
    virtual bool extractUpdater(const QString &path) = 0;
    /// The main window's quit command: hides the windows, logs out, ends soon after.
    virtual void quitConsole() = 0;
    /// Starts the updater program without a window, told which console to wait for, which
    /// program file to replace and how to start the new version.
    virtual bool startUpdater(const QString &updater) = 0;
    /// Opens a web address in the browser.
    virtual void openInExplorer(const QString &address) = 0;
};
