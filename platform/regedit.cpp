/*
 * Manages auto-start as a desktop entry file in one folder. execLine quotes a command into Exec
 * form, QueryValue reads back an entry's Exec line, SetKeyValue writes a whole entry and
 * DeleteValue removes it. AutoRun compares the stored line with the wanted one and writes or
 * deletes only on a mismatch or a match, so repeated calls leave the file alone.
 */
#include "platform/regedit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const QString ValueName = QStringLiteral("Ruvo");
const QString ExecKey = QStringLiteral("Exec=");

// One argument of an Exec line, quoted when it needs to be.
QString quotedArgument(const QString &argument)
{
    // Reserved characters force quotes; '%' is doubled, which the quoted form takes care of.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`%");
    // An argument with none of the reserved characters goes out as it is; for example,
    // /opt/app/run stays unquoted.
    const bool plain = std::none_of(argument.cbegin(), argument.cend(), [](QChar c) {
        return reserved.contains(c);
    });
    if (plain)
        return argument;
    // Quoted argument: ", `, $ and \ escaped inside the quotes, and each backslash doubled
    // once more for the string escaping of the desktop entry.
    QString quoted;
    for (const QChar c : argument) {
        // Each escape is written before the character itself: a double quote becomes \\", a
        // backslash becomes four backslashes and % becomes %%. A newline or carriage return is
        // written as the two characters \n or \r instead. For example, 50% off becomes "50%% off".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        if (c == QLatin1Char('\n'))
            quoted += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            quoted += QStringLiteral("\\r");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

Regedit::Regedit(const QString &autostartFolder)
    : m_folder(autostartFolder)
{}

QString Regedit::entryPath(const QString &valueName) const
{
    return QDir(m_folder).filePath(valueName + QStringLiteral(".desktop"));
}

QString Regedit::execLine(const QString &executablePath, const QStringList &arguments)
{
    QString line = quotedArgument(executablePath);
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + quotedArgument(argument);
    return line;
}

QString Regedit::QueryValue(const QString &sValueName) const
{
    QFile file(entryPath(sValueName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        // Lines are trimmed, so indented keys and headers still match. Only the [Desktop Entry]
        // group is searched, and its first Exec= line wins.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(ExecKey))
            return line.mid(ExecKey.size()).trimmed();
    }
    return {};
}

void Regedit::SetKeyValue(const QString &sValueName, const QString &vValueSetting)
{
    if (!QFileInfo(m_folder).isDir())
        return;
    QSaveFile file(entryPath(sValueName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The owner may read and write; group and others may only read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    file.write("[Desktop Entry]\nType=Application\nName=" + QStringLiteral("悦语台").toUtf8()
               + "\nExec=" + vValueSetting.toUtf8() + "\n");
    // Until commit the entry file on disk is untouched, so a failed write leaves the old entry in
    // place.
    file.commit();
}

void Regedit::DeleteValue(const QString &sValueName)
{
    QFile::remove(entryPath(sValueName));
}

void Regedit::AutoRun(qint16 IsAuto, const QString &executablePath, const QStringList &arguments)
{
    QString entry = QueryValue(ValueName);
    // Anything from a NUL character on is dropped before the comparison.
    if (const qsizetype nul = entry.indexOf(QChar(0)); nul >= 0)
        entry.truncate(nul);
    const QString target = execLine(executablePath, arguments);
    // IsAuto values other than 0 and 1 change nothing. IsAuto 1 with the same line already stored
    // writes nothing. IsAuto 0 with a different command stored leaves that entry in place.
    if (entry != target) {
        if (IsAuto == 1)
            SetKeyValue(ValueName, target);
    } else if (IsAuto == 0) {
        DeleteValue(ValueName);
    }
}
