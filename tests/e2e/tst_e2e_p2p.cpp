// The desk in P2P mode: the service allows it, and a visitor's client (pelora-visitor, as its
// own program) connects straight to the console's port.
#include "connection/frmmain.h"
#include "dialog/frmdialog.h"
#include "e2e/desk.h"
#include "e2e/serviceprocess.h"
#include "visitors/userlist.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTest>

namespace {
// Every wait below gives up after this many milliseconds, generous because each run starts the
// service, the console and a separate visitor program.
constexpr int Deadline = 60000;

// pelora-visitor with one visitor typing on stdin; what it prints is kept line by line.
class VisitorProcess final
{
public:
    VisitorProcess(quint16 port, const QString &visitorNo)
    {
        // Output arrives in chunks that may stop mid-line; keeping the whole text and splitting it
        // anew in lines() lets a partial line complete on a later chunk.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        });
        // The output connection is made before the start so that no early output is lost.
        m_process.start(QStringLiteral(PELORA_VISITOR_PROGRAM),
                        {QStringLiteral("--port"),
                         QString::number(port),
                         QStringLiteral("--visitor-no"),
                         visitorNo,
                         QStringLiteral("--title"),
                         QStringLiteral("产品介绍")});
    }
    // A visitor that already ended needs nothing; otherwise it is killed and given up to ten
    // seconds to finish, so no program outlives the test.
    ~VisitorProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    VisitorProcess(const VisitorProcess &) = delete;
    VisitorProcess &operator=(const VisitorProcess &) = delete;

    void typeLine(const QString &line) { m_process.write((line + u'\n').toUtf8()); }
    // Closing stdin is how the visitor leaves: the test then expects the program to end by itself.
    void endInput() { m_process.closeWriteChannel(); }
    // SkipEmptyParts drops the empty piece after a trailing newline; the last entry may still be
    // an unfinished line.
    QStringList lines() const { return m_output.split(u'\n', Qt::SkipEmptyParts); }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }

private:
    QProcess m_process;
    QString m_output;
};
} // namespace

class tst_E2eP2p : public QObject
{
    Q_OBJECT

private slots:
    void visitorClientChatsOnTheConsolePort();
};

void tst_E2eP2p::visitorClientChatsOnTheConsolePort()
{
    // --allow-p2p is what lets the console settle on P2P mode below instead of the relay or web
    // polling.
    ServiceProcess service({QStringLiteral("--allow-p2p")});
    QVERIFY(service.start());
    Desk desk(service.webHost(), service.relayPort());
    QVERIFY(desk.load());
    Console &console = desk.console();
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, QStringLiteral("P2P"), Deadline);
    QCOMPARE(desk.windows().mainWindow().La[1]->text(), QStringLiteral("连接方式:P2P直连"));
    QVERIFY(console.Timer_Check().isActive());

    const QString number = QStringLiteral("700001");
    const QString key = QStringLiteral("V700001");
    // The client is given the console's own port, not the service's, so it connects straight to
    // the console.
    VisitorProcess visitor(desk.port(), number);
    QTRY_VERIFY_WITH_TIMEOUT(console.visitorList().contains(key), Deadline);
    QTreeWidgetItem *node = desk.windows().userList().node(key);
    QVERIFY(node);
    QCOMPARE(node->text(0), QStringLiteral("本机访客"));
    const qint16 slot = console.visitors().find(number);
    QVERIFY(slot > 0);
    QCOMPARE(console.visitors().at(slot).PageTitle, QStringLiteral("产品介绍"));
    // The visitor's own connection holds the slot.
    QVERIFY(console.Win_Server().at(slot));
    QCOMPARE(console.Win_Server().at(slot)->State(), qint16(7));

    // The invitation goes out on the visitor's connection.
    QPointer<frmDialog> dialog = desk.openFromList(number);
    QVERIFY(dialog);
    // The test waits for the line the client prints for the invitation, prefixed with the visitor
    // number.
    QTRY_VERIFY_WITH_TIMEOUT(visitor.lines().contains(number + QStringLiteral(" < 10")), Deadline);
    visitor.typeLine(QStringLiteral("/accept"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(
                                 QStringLiteral("访客已接受对话邀请")),
                             Deadline);

    visitor.typeLine(QStringLiteral("请问包邮吗？"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(QStringLiteral("请问包邮吗？")),
                             Deadline);

    Desk::type(*dialog, QStringLiteral("全国包邮"));
    QTRY_VERIFY_WITH_TIMEOUT(visitor.lines().join(u'\n').contains(QStringLiteral("全国包邮")),
                             Deadline);
    // first() cannot fail: the wait above only passes once some line holds the answer, and the
    // answer has no newline, so it sits within one line.
    const QString answer = visitor.lines().filter(QStringLiteral("全国包邮")).first();
    QVERIFY(answer.startsWith(number + QStringLiteral(" < 03\t-1\t")));

    // The visitor leaves: its connection closes and the list forgets it.
    visitor.endInput();
    // The console may only see the disconnect once the client has exited, so the list check waits
    // for that first.
    QTRY_VERIFY_WITH_TIMEOUT(visitor.finished(), Deadline);
    QTRY_VERIFY_WITH_TIMEOUT(!console.visitorList().contains(key), Deadline);
    QVERIFY(!desk.windows().userList().node(key));
}

int main(int argc, char *argv[])
{
    // Qt reads this attribute only if it is set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_E2eP2p test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_p2p.moc"
