/*
 * Reads resources as files under a root folder at "<root><type>/<number>", and copies the first
 * bytes of one into a file on disk.
 */
#include "platform/resources.h"

#include <QFile>

// A root without a trailing slash gets one: "/tmp/res" becomes "/tmp/res/", while ":/" stays as it
// is.
EmbeddedResources::EmbeddedResources(const QString &root)
    : m_root(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'))
{}

QByteArray EmbeddedResources::LoadResData(int resId, const QString &resType) const
{
    QFile file(m_root + resType + QLatin1Char('/') + QString::number(resId));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void EmbeddedResources::ExtractResourceFile(const QString &path,
                                            qint32 byteCount,
                                            qint16 resId,
                                            const QString &resType) const
{
    const QByteArray data = LoadResData(resId, resType);
    // Nothing is written for a missing or empty resource or a byteCount of zero or less. A
    // byteCount larger than the resource writes the whole resource; for example, 100 of 300 bytes
    // writes only the first 100.
    if (data.isEmpty() || byteCount <= 0)
        return;
    QFile file(path);
    // ReadWrite keeps an existing file's bytes past the written part.
    if (!file.open(QIODevice::ReadWrite))
        return;
    file.write(data.constData(), std::min<qint64>(byteCount, data.size()));
}
