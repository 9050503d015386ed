#pragma once

#include <QString>
#include <QStringList>

// Margin, in twips, that windows keep around their controls.
inline constexpr int LayoutMargin = 40;

// Where the program lives and whom it talks to; fixed for the whole run.
struct ProgramInfo
{
    QString folder;         // the program folder, without a trailing "/"
    QString executableName; // the program file's name (no extension on this platform)
    QString executablePath; // full path of the running program file
    QString WebHost;        // base address of the service's web host, ending with "/"
    // The options that make another start of the program a run like this one ("--home" and
    // "--web-host" when they were given).
    QStringList startArguments;

    // A file of the program folder: filePath("Setting.ini").
    QString filePath(const QString &relative) const;

    // The program folder is the executable's folder unless home is given; WebHost is the
    // built-in one unless webHost is given.
    static ProgramInfo make(const QString &executablePath,
                            const QString &home = {},
                            const QString &webHost = {});
};
