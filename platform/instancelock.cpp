#include "platform/instancelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

QString InstanceLock::lockPathFor(const QString &programFolder)
{
    const QFileInfo folder(programFolder);
    const QString canonical = folder.canonicalFilePath();
    const QString path = canonical.isEmpty() ? folder.absoluteFilePath() : canonical;
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    // Per user, as a desktop session is, and in one fixed place whatever a session's settings.
    return QDir(QStringLiteral("/tmp"))
        .filePath(QStringLiteral("pelora-%1-%2.lock")
                      .arg(QString::number(::getuid()), QString::fromLatin1(hash)));
}

InstanceLock::InstanceLock(const QString &programFolder)
    : m_lock(lockPathFor(programFolder))
{
    // A lock is stale only when its owner is gone, however long the owner has been running.
    m_lock.setStaleLockTime(0);
}

bool InstanceLock::tryAcquire()
{
    if (m_lock.tryLock(0))
        return true;
    return m_lock.error() != QLockFile::LockFailedError;
}
