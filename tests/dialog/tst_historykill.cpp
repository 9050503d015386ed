/*
 * Runs a conversation in a child process, kills it, and checks that the history file left on disk
 * holds every exchange reported before the kill. The file must also stay in order and be accepted
 * by libxml2. The child writes its folder on the first line of its standard output and then a
 * running exchange count on each later line. The lines lambda collects that output.
 */
#include "dialog/chathistory.h"
#include "platform/xmllint.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Number of messages the history must hold before the conversation's own exchanges begin.
constexpr int EarlierMessages = 5000;

// The number of exchanges the history file holds, checking that they come whole and in order
// after the earlier history; -1 when the file is not a history of that form.
int exchangesOnDisk(const QString &path)
{
    // Messages are gathered in document order from the root's day elements and their children.
    ChatHistory history;
    history.load(path);
    QStringList texts;
    const QDomElement root = history.document().documentElement();
    for (QDomElement day = root.firstChildElement(); !day.isNull(); day = day.nextSiblingElement())
        for (QDomElement m = day.firstChildElement(); !m.isNull(); m = m.nextSiblingElement())
            texts << m.text();
    // Fewer texts than the earlier history, or an odd count (a message without its reply), mean
    // the file is not in the expected form.
    if (texts.size() < EarlierMessages || texts.size() % 2 != 0)
        return -1;
    for (int i = 0; i < EarlierMessages; ++i) {
        if (texts.at(i) != QStringLiteral("以前的第%1句").arg(i + 1))
            return -1;
    }
    // For example, 5104 texts give 52 exchanges. Exchange n sits at index 5000+2n−2 for the
    // message and 5000+2n−1 for its reply.
    const int exchanges = (texts.size() - EarlierMessages) / 2;
    for (int n = 1; n <= exchanges; ++n) {
        if (texts.at(EarlierMessages + 2 * n - 2) != QStringLiteral("第%1句").arg(n)
            || texts.at(EarlierMessages + 2 * n - 1) != QStringLiteral("答%1").arg(n))
            return -1;
    }
    return exchanges;
}
} // namespace

// A conversation killed with SIGKILL leaves a whole history with all but its last seconds.
class TestHistoryKill final : public QObject
{
    Q_OBJECT

private slots:
    void killedConversationKeepsItsHistory()
    {
        QTemporaryDir temporary;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(CONVERSATION_CHILD));
        QVERIFY(child.waitForStarted());
        QByteArray output;
        // readAllStandardOutput returns only new bytes, so output accumulates them across calls.
        // The last element of the split is whatever follows the final newline, so a size above 1
        // means the first line is complete.
        const auto lines = [&] {
            output += child.readAllStandardOutput();
            return output.split('\n');
        };
        QTRY_VERIFY_WITH_TIMEOUT(lines().size() > 1, 30000);
        const QString folder = QString::fromLocal8Bit(lines().constFirst());
        const QString path = ChatHistory::filePath(folder, QStringLiteral("1001"));
        const auto lastExchange = [&] {
            const QList<QByteArray> all = lines();
            // The count of the last complete line is at size−2, because the final element may be a
            // partial line; the count is 0 until two lines exist.
            return all.size() > 2 ? all.at(all.size() - 2).toInt() : 0;
        };

        QTRY_VERIFY_WITH_TIMEOUT(lastExchange() >= 50, 30000);
        const int said = lastExchange();
        // While the conversation goes on, the file catches up within seconds.
        const QDeadlineTimer patience(15000);
        // The file is polled every 100 ms for up to 15 seconds until it holds at least the
        // exchanges said so far.
        while (exchangesOnDisk(path) < said && !patience.hasExpired())
            QTest::qWait(100);
        QVERIFY(exchangesOnDisk(path) >= said);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const int recorded = exchangesOnDisk(path);
        // lastExchange is read again after the kill, picking up any output written before the
        // child died. The file may hold more than was said before the kill, but never more than
        // the child reported in all.
        QVERIFY2(recorded >= said && recorded <= lastExchange(),
                 qPrintable(QStringLiteral("%1 recorded, %2 said before, %3 in all")
                                .arg(recorded)
                                .arg(said)
                                .arg(lastExchange())));
        const Xmllint::Reading libxml2 = Xmllint::read(path);
        QVERIFY2(libxml2.accepted, libxml2.errors.constData());
        // No other .xml file is left in the History folder beside 1001.xml.
        QCOMPARE(QDir(folder + QStringLiteral("/History")).entryList({QStringLiteral("*.xml")}),
                 QStringList{QStringLiteral("1001.xml")});
    }
};

QTEST_GUILESS_MAIN(TestHistoryKill)
#include "tst_historykill.moc"
