#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Start with the desktop session through the XDG autostart folder of the machine: the folder
// stands for the Run key, "<value name>.desktop" for a value, and the entry's Exec line for
// its text. Failures are silent: without the right to write the folder, auto-start stays as
// it was.
class Regedit final
{
public:
    static constexpr const char *DefaultFolder = "/etc/xdg/autostart";

    explicit Regedit(const QString &autostartFolder = QString::fromLatin1(DefaultFolder));

    // Adds the "Ruvo" entry that starts executablePath with arguments when IsAuto is 1 and the
    // entry differs; removes it when IsAuto is 0 and it starts this very command.
    void AutoRun(qint16 IsAuto, const QString &executablePath, const QStringList &arguments = {});

    // The Exec line of the entry, "" when the entry or the line is missing.
    QString QueryValue(const QString &sValueName) const;
    // Writes the entry; the folder is not created.
    void SetKeyValue(const QString &sValueName, const QString &vValueSetting);
    void DeleteValue(const QString &sValueName);

    // The Exec line that starts executablePath with arguments, quoted as desktop entries need.
    static QString execLine(const QString &executablePath, const QStringList &arguments = {});

private:
    QString entryPath(const QString &valueName) const;

    QString m_folder;
};
