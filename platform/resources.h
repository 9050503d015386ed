#pragma once

#include <QByteArray>
#include <QString>

// What the program carries inside itself, found by type name and number: resource "CUSTOM" 101
// is ":/CUSTOM/101". Tests give another root folder.
class EmbeddedResources final
{
public:
    explicit EmbeddedResources(const QString &root = QStringLiteral(":/"));

    // The bytes of the resource, empty when there is none.
    QByteArray LoadResData(int resId, const QString &resType) const;

    // Writes the first byteCount bytes of the resource to path: a missing file is created, an
    // existing one is overwritten from its first byte and keeps its length when longer.
    // Failures are not reported.
    void ExtractResourceFile(const QString &path,
                             qint32 byteCount,
                             qint16 resId,
                             const QString &resType) const;

private:
    QString m_root;
};
