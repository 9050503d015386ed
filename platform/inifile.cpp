/*
 * Reads and writes single values in GBK-encoded INI files, matching trimmed section and key names
 * without regard to case. Both parse the file line by line with sectionOf and keyOf. read returns
 * the first match in any section of the wanted name; write edits only the first such section, or
 * appends a new one. Writes replace the whole file through QSaveFile, with CRLF line ends.
 */
#include "platform/inifile.h"

#include "platform/gbk.h"

#include <QFile>
#include <QSaveFile>

#include <optional>

namespace {

// Blanks are spaces and tabs at the front; at the end a trailing CR is also dropped.
QByteArray trimmedBlanks(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\t'))
        ++begin;
    while (end > begin
           && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t' || bytes[end - 1] == '\r'))
        --end;
    return bytes.mid(begin, end - begin);
}

QList<QByteArray> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting on LF and chopping CR accepts both CRLF and LF files.
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A file ending in a newline leaves an empty last piece; removing it keeps write from adding a
    // blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, compared in folded case.
std::optional<QString> sectionOf(const QByteArray &line)
{
    const QByteArray text = trimmedBlanks(line);
    if (!text.startsWith('['))
        return std::nullopt;
    // A missing ']' takes the rest of the line, so "[main" names the section "main".
    qsizetype close = text.indexOf(']');
    if (close < 0)
        close = text.size();
    return Gbk::decode(trimmedBlanks(text.mid(1, close - 1))).toCaseFolded();
}

struct KeyLine
{
    QString key;
    QByteArray value;
};

std::optional<KeyLine> keyOf(const QByteArray &line)
{
    const QByteArray text = trimmedBlanks(line);
    // Blank lines and comment lines starting with ';' never match a key.
    if (text.isEmpty() || text.startsWith(';'))
        return std::nullopt;
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine{Gbk::decode(trimmedBlanks(text.left(eq))).toCaseFolded(),
                   trimmedBlanks(text.mid(eq + 1))};
}

QByteArray unquoted(const QByteArray &value)
{
    // Only matching outer quotes are stripped: 'a' gives a, while "a' stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Cuts to the byte limit without leaving half of a two-byte character behind.
QByteArray cutToLimit(const QByteArray &value)
{
    if (value.size() <= IniFile::MaxValueBytes)
        return value;
    qsizetype cut = 0;
    while (cut < IniFile::MaxValueBytes) {
        // Any byte of 0x81 or above counts as a GBK lead byte and stays with the byte after it; if
        // only the lead byte would fit, the cut stops one byte short.
        const bool lead = static_cast<unsigned char>(value[cut]) >= 0x81;
        const qsizetype width = lead ? 2 : 1;
        if (cut + width > IniFile::MaxValueBytes)
            break;
        cut += width;
    }
    return value.left(cut);
}

} // namespace

QString IniFile::read(const QString &section, const QString &key, const QString &path)
{
    const QString wantedSection = section.trimmed().toCaseFolded();
    const QString wantedKey = key.trimmed().toCaseFolded();
    // An empty key matches nothing.
    if (wantedKey.isEmpty())
        return {};
    bool inSection = false;
    for (const QByteArray &line : readLines(path)) {
        if (const auto name = sectionOf(line)) {
            // Every section with the wanted name is searched, in file order, until one holds the
            // key.
            inSection = *name == wantedSection;
            continue;
        }
        if (!inSection)
            continue;
        const auto entry = keyOf(line);
        if (entry && entry->key == wantedKey)
            return Gbk::decode(cutToLimit(unquoted(entry->value))).remove(QChar(0));
    }
    return {};
}

bool IniFile::write(const QString &section,
                    const QString &key,
                    const QString &value,
                    const QString &path)
{
    const QString wantedSection = section.trimmed().toCaseFolded();
    const QString wantedKey = key.trimmed().toCaseFolded();
    // Unlike read, write also refuses an empty section name.
    if (wantedKey.isEmpty() || wantedSection.isEmpty())
        return false;
    QList<QByteArray> lines = readLines(path);
    // The key keeps the caller's spelling; the value is written unquoted and uncut.
    const QByteArray newLine = Gbk::encode(key.trimmed()) + '=' + Gbk::encode(value);

    qsizetype sectionLine = -1;
    qsizetype lastEntry = -1;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        if (const auto name = sectionOf(lines[i])) {
            // Only the first matching section is edited; a later section of the same name is never
            // searched.
            if (sectionLine >= 0)
                break; // past the end of the first matching section
            if (*name == wantedSection)
                sectionLine = lastEntry = i;
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (const auto entry = keyOf(lines[i])) {
            lastEntry = i;
            if (entry->key == wantedKey) {
                lines[i] = newLine;
                done = true;
            }
        }
    }
    if (!done) {
        if (sectionLine >= 0) {
            // Example: a header at index 3 with entries at 4 and 6 gets the new key at 7, before
            // any trailing comments or blank lines.
            lines.insert(lastEntry + 1, newLine);
        } else {
            // A missing or unreadable file counts as empty and ends up holding just this section.
            lines.append('[' + Gbk::encode(section.trimmed()) + ']');
            lines.append(newLine);
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : std::as_const(lines))
        file.write(line + "\r\n");
    // The old file is replaced only if every write succeeded and the commit works; otherwise it
    // stays as it was.
    return file.commit();
}
