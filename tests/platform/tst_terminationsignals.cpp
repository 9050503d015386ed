#include "platform/terminationsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TestTerminationSignals final : public QObject
{
    Q_OBJECT

private slots:
    // Each of the signals arrives in the event loop, once per signal, and the program lives on.
    void signalsReachTheEventLoop()
    {
        TerminationSignals termination;
        QSignalSpy received(&termination, &TerminationSignals::received);
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            const qsizetype before = received.size();
            QCOMPARE(::raise(signalNumber), 0);
            QTRY_COMPARE(received.size(), before + 1);
        }
    }

    // A second watcher after the first one is gone works as well.
    void watchersFollowEachOther()
    {
        for (int round = 0; round < 2; ++round) {
            TerminationSignals termination;
            QSignalSpy received(&termination, &TerminationSignals::received);
            QCOMPARE(::raise(SIGTERM), 0);
            QTRY_COMPARE(received.size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
