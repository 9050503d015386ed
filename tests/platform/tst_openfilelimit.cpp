/*
 * Checks that OpenFileLimit::raise lifts the process's soft open-file limit to its hard limit and
 * returns the new value, after the test first lowers the soft limit to 64 with setrlimit.
 */
#include "platform/openfilelimit.h"

#include <QTest>

#include <sys/resource.h>

class tst_OpenFileLimit final : public QObject
{
    Q_OBJECT

private slots:
    // A process started at a low soft limit ends up at its hard limit.
    void raisesSoftToHard()
    {
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        // With a finite hard limit of 64 or less, lowering the soft limit to 64 would leave no
        // raise to observe, so the test is skipped.
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 64)
            QSKIP("the hard limit leaves nothing to raise");
        // Only the soft limit is lowered, which a process may do freely and later undo up to the
        // unchanged hard limit.
        limit.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        QCOMPARE(OpenFileLimit::current(), qint64(64));

        const qint64 raised = OpenFileLimit::raise();
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        QCOMPARE(limit.rlim_cur, limit.rlim_max);
        QCOMPARE(raised, OpenFileLimit::current());
        QVERIFY(raised > 64);
        // Raising again changes nothing.
        QCOMPARE(OpenFileLimit::raise(), raised);
    }
};

QTEST_GUILESS_MAIN(tst_OpenFileLimit)
#include "tst_openfilelimit.moc"
