/*
 * Reads and writes whole GBK text files with CR LF line ends. Writes go through QSaveFile, so a
 * failed write leaves the old file as it was.
 */
#include "platform/textfile.h"

#include "platform/gbk.h"

#include <QFile>
#include <QSaveFile>

std::optional<QString> ReadTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<QByteArray> lines = file.readAll().split('\n');
    // A final line break leaves an empty last piece, which is dropped: "a\r\nb\r\n" becomes "a",
    // "b", which is joined as "a\r\nb".
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return Gbk::decode(lines.join("\r\n"));
}

bool WriteTextFile(const QString &path, const QString &text, FileAccess access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (access == FileAccess::OwnerOnly
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    file.write(Gbk::encode(text) + "\r\n");
    return file.commit();
}
