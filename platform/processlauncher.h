#pragma once

#include <QString>
#include <QStringList>

enum class WindowStyle { Hidden, Normal };

// Starts a program without waiting for it. The command is a program and its arguments; no
// shell ever sees it.
class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;

    // False when the program could not be started.
    virtual bool start(const QString &program,
                       const QStringList &arguments,
                       const QString &workingFolder,
                       WindowStyle style)
        = 0;
};

// A real, detached process. Without a console window to hide, a hidden start detaches the
// standard streams instead.
class DetachedProcessLauncher final : public ProcessLauncher
{
public:
    bool start(const QString &program,
               const QStringList &arguments,
               const QString &workingFolder,
               WindowStyle style) override;
};
