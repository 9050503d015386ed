/*
 * Checks the names before each INI access and leaves the file work itself to IniFile.
 */
#include "startup/inis.h"

#include "platform/inifile.h"

QString ReadIniValue(const QString &section, const QString &key, const QString &file)
{
    // A key made only of spaces counts as blank and reads as an empty string without the file
    // being opened.
    if (key.trimmed().isEmpty())
        return {};
    return IniFile::read(section, key, file);
}

int WriteIniValue(const QString &section,
                  const QString &key,
                  const QString &value,
                  const QString &file)
{
    if (key.trimmed().isEmpty() || section.trimmed().isEmpty())
        return 0;
    IniFile::write(section, key, value, file); // failures are ignored
    return 0;
}
