/*
 * Tests P2pVisitor, which connects to a console over TCP and sends and receives NUL-ended GBK
 * messages, and the separate visitor program that runs many of them. ConsolePort plays the
 * console: it listens on localhost, keeps every arrival of each connection as decoded text, and
 * can write raw bytes back to a connection. The tests check the messages sent after connecting,
 * how received bytes are split into messages, a load run of five visitors, and the program
 * refusing a host other than this machine.
 */
#include "service/visitor/p2pvisitor.h"

#include "platform/gbk.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {
// The console's listener: keeps every arrival of every connection apart.
class ConsolePort
{
public:
    ConsolePort()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Loops because one newConnection signal can stand for several pending sockets; each
            // gets the next index, the same position in m_sockets and in m_arrivals.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const int index = int(m_sockets.size());
                m_sockets.append(socket);
                m_arrivals.append(QStringList());
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    // Each readyRead is stored as its own entry, so tests can see how the bytes
                    // were split into arrivals and not only their joined text.
                    m_arrivals[index].append(Gbk::decode(socket->readAll()));
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_sockets.size()); }
    // The messages of one connection, as the console's dispatcher gets them: NULs removed.
    QStringList messages(int index) const
    {
        QStringList result;
        // value gives an empty list for an index not yet reached, so a connection that has not
        // arrived reads as no messages instead of failing.
        for (QString arrival : m_arrivals.value(index))
            result.append(arrival.remove(QChar(0)));
        return result;
    }
    // Unlike messages, this indexes directly and keeps the NULs; the index must already exist.
    const QStringList &arrivals(int index) const { return m_arrivals[index]; }
    void write(int index, const QByteArray &bytes) { m_sockets[index]->write(bytes); }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QList<QStringList> m_arrivals;
};
} // namespace

class tst_P2pVisitor : public QObject
{
    Q_OBJECT

private slots:
    void reportsVisitThenChats();
    void receivesNulTerminatedMessages();
    void loadRunOfManyVisitors();
    void refusesOtherMachines();
};

void tst_P2pVisitor::reportsVisitThenChats()
{
    ConsolePort console;
    P2pVisitor::Visit visit;
    visit.visitorNo = QStringLiteral("4711");
    visit.pageTitle = QStringLiteral("首页");
    P2pVisitor visitor(visit, 20);
    // chat and send come before connectTo, so these messages wait and must reach the console after
    // the visit report, in the order they were called.
    visitor.chat(QStringLiteral("你好"));
    visitor.send(QStringLiteral("07"));
    visitor.connectTo(QHostAddress::LocalHost, console.port());
    // Three messages are expected: the visit report, the chat line and the bare 07.
    QTRY_COMPARE_WITH_TIMEOUT(console.messages(0).size(), 3, 10000);

    // One message per arrival, each ended by NUL, in GBK.
    for (const QString &arrival : console.arrivals(0))
        QCOMPARE(arrival.count(QChar(0)), 1);
    // The visit report is tab-separated: 02 first, the visitor number at index 2, a fixed
    // percent-encoded value at index 4, and the page title at index 18.
    const QStringList info = console.messages(0).at(0).split(u'\t');
    QCOMPARE(info.size(), 20);
    QCOMPARE(info.at(0), QStringLiteral("02"));
    QCOMPARE(info.at(2), QStringLiteral("4711"));
    QCOMPARE(info.at(4), QStringLiteral("%B1%BE%BB%FA"));
    QCOMPARE(info.at(18), QStringLiteral("首页"));
    // chat sends its text as 03, a 0 field, then the text.
    QCOMPARE(console.messages(0).at(1), QStringLiteral("03\t0\t你好"));
    QCOMPARE(console.messages(0).at(2), QStringLiteral("07"));
    QCOMPARE(visitor.sent(), 3);
}

void tst_P2pVisitor::receivesNulTerminatedMessages()
{
    ConsolePort console;
    P2pVisitor::Visit visit;
    visit.visitorNo = QStringLiteral("1");
    P2pVisitor visitor(visit, 20);
    QSignalSpy received(&visitor, &P2pVisitor::messageReceived);
    visitor.connectTo(QHostAddress::LocalHost, console.port());
    QTRY_COMPARE_WITH_TIMEOUT(console.connections(), 1, 10000);
    // A keep-alive, two messages in one arrival, and one cut in the middle of a character.
    const QByteArray bytes = QByteArray(1, '\0') + Gbk::encode(QStringLiteral("03\t-1\t欢迎"))
                             + '\0' + Gbk::encode(QStringLiteral("10")) + '\0';
    const QByteArray cut = Gbk::encode(QStringLiteral("03\t-1\t再见")) + '\0';
    // Holds back the last two bytes of the final message, its NUL and the second byte of its last
    // two-byte GBK character; only the two complete messages may be signalled, and the lone
    // leading NUL must signal nothing.
    console.write(0, bytes + cut.left(cut.size() - 2));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 10000);
    // The two held-back bytes complete the character and the message, which must then arrive
    // whole.
    console.write(0, cut.right(2));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 10000);
    QCOMPARE(received.at(0).first().toString(), QStringLiteral("03\t-1\t欢迎"));
    QCOMPARE(received.at(1).first().toString(), QStringLiteral("10"));
    QCOMPARE(received.at(2).first().toString(), QStringLiteral("03\t-1\t再见"));
}

void tst_P2pVisitor::loadRunOfManyVisitors()
{
    ConsolePort console;
    QProcess process;
    process.start(QStringLiteral(PELORA_VISITOR_PROGRAM),
                  {QStringLiteral("--port"),
                   QString::number(console.port()),
                   QStringLiteral("--count"),
                   QStringLiteral("5"),
                   QStringLiteral("--messages"),
                   QStringLiteral("2"),
                   QStringLiteral("--interval"),
                   QStringLiteral("50"),
                   QStringLiteral("--gap"),
                   QStringLiteral("20"),
                   QStringLiteral("--duration"),
                   QStringLiteral("2"),
                   QStringLiteral("--visitor-no"),
                   QStringLiteral("500"),
                   QStringLiteral("--quiet")});
    // The console side must keep running while the program does.
    QSignalSpy finished(&process, &QProcess::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitCode(), 0);
    // The summary line is compared only up to " seconds", leaving out the timing; five visitors
    // each sending the visit report and two messages make 15 sent.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput())
                 .trimmed()
                 .section(QStringLiteral(" seconds"), 0, 0),
             QStringLiteral("visitors 5 connected 5 sent 15 received 0 failed 0"));
    QTRY_COMPARE_WITH_TIMEOUT(console.connections(), 5, 10000);
    QStringList numbers;
    for (int i = 0; i < 5; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(console.messages(i).size(), 3, 10000);
        numbers.append(console.messages(i).first().split(u'\t').at(2));
    }
    // Connections can arrive in any order, so the numbers are sorted; each visitor takes the next
    // number from --visitor-no 500 upward.
    numbers.sort();
    QCOMPARE(numbers,
             (QStringList{QStringLiteral("500"),
                          QStringLiteral("501"),
                          QStringLiteral("502"),
                          QStringLiteral("503"),
                          QStringLiteral("504")}));
}

void tst_P2pVisitor::refusesOtherMachines()
{
    QProcess process;
    process.start(QStringLiteral(PELORA_VISITOR_PROGRAM),
                  {QStringLiteral("--host"),
                   QStringLiteral("192.0.2.1"),
                   QStringLiteral("--count"),
                   QStringLiteral("2")});
    QVERIFY(process.waitForFinished(30000));
    // A host other than this machine must make the program end with code 2 instead of running.
    QCOMPARE(process.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_P2pVisitor)
#include "tst_p2pvisitor.moc"
