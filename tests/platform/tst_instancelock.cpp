/*
 * Checks that InstanceLock gives the lock for a program folder to one holder at a time and gives
 * it up when the holder is destroyed. The same folder reached through a trailing slash or a
 * symbolic link counts as the same folder. A lock file left by a process that has exited is taken
 * over.
 */
#include "platform/instancelock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TestInstanceLock final : public QObject
{
    Q_OBJECT

private slots:
    void onePerProgramFolder()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        // Kept on the heap so reset() can destroy the holder partway through the test and show
        // that destruction releases the lock.
        auto running = std::make_unique<InstanceLock>(first.path());
        QVERIFY(running->tryAcquire());

        // Each probe is a temporary destroyed at the end of its statement, so a probe never holds
        // the lock past its own check.
        QVERIFY(!InstanceLock(first.path()).tryAcquire());
        // A trailing slash must still count as the same folder and be refused.
        QVERIFY(!InstanceLock(first.path() + QStringLiteral("/")).tryAcquire());
        QVERIFY(InstanceLock(second.path()).tryAcquire());

        running.reset();
        QVERIFY(InstanceLock(first.path()).tryAcquire());
    }

    void sameFolderThroughALink()
    {
        QTemporaryDir base;
        const QString real = base.filePath(QStringLiteral("real"));
        const QString link = base.filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkdir(real));
        QVERIFY(QFile::link(real, link));
        InstanceLock running(real);
        QVERIFY(running.tryAcquire());
        QVERIFY(!InstanceLock(link).tryAcquire());
    }

    void lockOfAnEndedCopyIsTakenOver()
    {
        QTemporaryDir folder;
        QProcess ended;
        // The true program exits at once, so its process id belongs to a process that has ended by
        // the time the owner record is written.
        ended.start(QStringLiteral("true"), QStringList());
        QVERIFY(ended.waitForStarted());
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        // lockPathFor gives the file the lock uses for a folder; writing that file directly stages
        // a lock left behind by an ended process.
        QFile lock(InstanceLock::lockPathFor(folder.path()));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The same owner record QLockFile writes, for a process that no longer exists.
        lock.write(QByteArray::number(deadPid) + '\n' + QCoreApplication::applicationName().toUtf8()
                   + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
        lock.close();
        QVERIFY(InstanceLock(folder.path()).tryAcquire());
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
