#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Real files for tests: what a test puts in place and what it finds there.
namespace TestFiles {
// Creates or replaces the file with exactly these bytes.
inline bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// The file's bytes, "<missing>" when it cannot be read.
inline QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace TestFiles
