/*
 * Builds the run's fixed description from the executable path and the two optional overrides, and
 * joins relative names onto the program folder.
 */
#include "startup/programinfo.h"

#include <QDir>
#include <QFileInfo>

QString ProgramInfo::filePath(const QString &relative) const
{
    return folder + QLatin1Char('/') + relative;
}

ProgramInfo ProgramInfo::make(const QString &executablePath,
                              const QString &home,
                              const QString &webHost)
{
    const QFileInfo executable(executablePath);
    ProgramInfo info;
    info.executablePath = executable.absoluteFilePath();
    info.executableName = executable.fileName();
    // cleanPath drops a trailing "/", so the "/" that filePath adds never doubles: home "/tmp/h/"
    // gives folder "/tmp/h".
    info.folder = QDir::cleanPath(home.isEmpty() ? executable.absolutePath()
                                                 : QDir(home).absolutePath());
    info.WebHost = webHost.isEmpty() ? QStringLiteral(PELORA_WEB_HOST_DEFAULT) : webHost;
    // Every service address is WebHost followed by a relative path.
    if (!info.WebHost.endsWith(QLatin1Char('/')))
        info.WebHost += QLatin1Char('/');
    // Only the overrides actually given are passed on, in their resolved form, so a restart sees
    // the same folder and host.
    if (!home.isEmpty())
        info.startArguments << QStringLiteral("--home") << info.folder;
    if (!webHost.isEmpty())
        info.startArguments << QStringLiteral("--web-host") << info.WebHost;
    return info;
}
