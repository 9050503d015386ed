// The console side of the delivery benchmark, as its own process so that it can be stopped and
// killed: the console's relay link and web API client over one ledger, and a P2P listener cut by
// the local server's own framing. Every chat message that reaches a visitor slot is printed as
//   m <path> <monotonic ns> <slot visitor> <text>
// and, when its text asks for it, answered on the same path with the console's send time.
// Command line: web host, relay port, account key. Prints "p2p-port N", then "ready" once the
// relay link is registered.
#include "connection/arrival.h"
#include "connection/consoleui.h"
#include "connection/relaylink.h"
#include "connection/session.h"
#include "connection/visitorside.h"
#include "connection/webapiclient.h"
#include "visitors/p2pframing.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class QuietUi final : public ConsoleUi
{
public:
    void setStatusText(const QString &) override {}
    void setOperatorName(const QString &) override {}
    void openUpdateWindow() override {}
    void openDialogWindow(const QString &, qint16) override {}
    void visitorLeft(const QString &) override {}
    void OpenTip(const QString &) override {}
    void setTrayIcon(TrayIcon) override {}
    void LoadIcon() override {}
    void LoadFace() override {}
};

// Chat texts are "<visitor>-<sequence>-<sent ns>[-e]"; "-e" asks for an answer.
class BenchConsole final : public QObject, public VisitorSide, public WebAnswerHandler
{
public:
    BenchConsole()
        : m_relay(m_session, *this, m_ledger, m_ui)
        , m_web(m_session, *this, m_ledger, *this)
    {
        connect(&m_p2p, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_p2p.nextPendingConnection()) {
                auto framing = std::make_shared<P2pFraming>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, framing] {
                    framing->append(socket->readAll());
                    for (P2pFraming::Piece piece = framing->next();
                         piece.kind != P2pFraming::Kind::Incomplete;
                         piece = framing->next()) {
                        if (piece.kind == P2pFraming::Kind::Message)
                            p2pMessage(socket, QString::fromUtf8(piece.bytes));
                    }
                });
            }
        });
    }

    void start(const QString &webHost, quint16 relayPort, const QString &accountKey)
    {
        m_p2p.listen(QHostAddress::LocalHost);
        std::printf("p2p-port %u\n", unsigned(m_p2p.serverPort()));
        std::fflush(stdout);
        m_web.setWebHost(webHost);
        // A machine of its own per key: the service hands an unknown key the machine's account.
        m_web.EnqueueRequest(QStringLiteral("utype=user&token=01\t2817\tmac-") + accountKey.left(8)
                             + QStringLiteral("\tvol\t") + accountKey + QStringLiteral("\t1.0.0"));
        m_web.Timer2.start();
        m_relay.start(QStringLiteral("127.0.0.1"), relayPort);
    }

    int findVisitor(const QString &visitorNo) const override
    {
        return int(m_numbers.indexOf(visitorNo)) + 1;
    }
    int appendVisitor(const QString &visitorNo) override
    {
        m_numbers.append(visitorNo);
        return int(m_numbers.size());
    }
    QString visitorNo(int index) const override { return m_numbers.value(index - 1); }
    void CheckData(int index, const QString &message) override
    {
        const QStringList fields = message.split(u'\t');
        if (fields.first() != u"03")
            return;
        const QString text = fields.value(2);
        record("relay", visitorNo(index), text);
        if (text.endsWith(u"-e"))
            m_relay.send(answer(text) + u'\t' + visitorNo(index));
    }
    void ExpireVisitors() override {}

    LoginOutcome loginAnswer(const QStringList &fields) override
    {
        m_session.OperatorId = fields.value(1);
        m_session.SessionSecret = fields.value(14);
        m_relay.sendRegistration();
        std::printf("operator %s\n", qPrintable(m_session.OperatorId));
        QTimer::singleShot(200, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
        return LoginOutcome::Done;
    }
    void logoutAnswer() override { QCoreApplication::exit(0); }

private:
    // A P2P visitor's own socket is its slot; it names itself in the text.
    void p2pMessage(QTcpSocket *socket, const QString &message)
    {
        const QString text = message.section(u'\t', 2, 2);
        record("p2p", text.section(u'-', 0, 0), text);
        if (text.endsWith(u"-e"))
            socket->write((answer(text) + QChar(0)).toUtf8());
    }
    static QString answer(const QString &text)
    {
        return u"03\t-1\t" + text.section(u'-', 0, 1) + u'-' + QString::number(nowNs());
    }
    void record(const char *path, const QString &visitor, const QString &text)
    {
        std::printf("m %s %lld %s %s\n",
                    path,
                    static_cast<long long>(nowNs()),
                    qPrintable(visitor),
                    qPrintable(text));
        std::fflush(stdout);
    }

    Session m_session;
    QuietUi m_ui;
    DeliveryLedger m_ledger;
    RelayLink m_relay;
    WebApiClient m_web;
    QStringList m_numbers;
    QTcpServer m_p2p;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_delivery_console WEBHOST RELAYPORT ACCOUNTKEY\n");
        return 2;
    }
    BenchConsole console;
    console.start(args.at(1), args.at(2).toUShort(), args.at(3));
    return app.exec();
}
