/*
 * Starts a program with QProcess::startDetached, using the program, arguments and folder set on a
 * local QProcess that is dropped once the call returns.
 */
#include "platform/processlauncher.h"

#include <QProcess>

bool DetachedProcessLauncher::start(const QString &program,
                                    const QStringList &arguments,
                                    const QString &workingFolder,
                                    WindowStyle style)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    // With Normal the child shares this process's standard streams; Hidden points all three at the
    // null device.
    if (style == WindowStyle::Hidden) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    return process.startDetached();
}
