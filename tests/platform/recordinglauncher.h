/*
 * Stands in for a ProcessLauncher in tests: each start call appends its program, arguments, folder
 * and window style to starts, in call order, and always reports success without running anything.
 */
#pragma once

#include "platform/processlauncher.h"

#include <QList>

// A launcher for tests: records each start instead of running anything.
class RecordingLauncher final : public ProcessLauncher
{
public:
    struct Start
    {
        QString program;
        QStringList arguments;
        QString workingFolder;
        WindowStyle style;
    };

    QList<Start> starts;

    bool start(const QString &program,
               const QStringList &arguments,
               const QString &workingFolder,
               WindowStyle style) override
    {
        starts.append({program, arguments, workingFolder, style});
        return true;
    }
};
