// The console side of the delivery benchmarks, as its own process so that it can be stopped and
// killed: the console's relay link and web API client over one ledger (DeliveryConsole), and a
// P2P listener cut by the local server's own framing. Every chat message that reaches a visitor
// slot is printed as
//   m <path> <monotonic ns> <slot visitor> <text>
// and, when its text asks for it, answered on the same path with the console's send time.
// Command line: web host, relay port, account key. Prints "p2p-port N", then "ready" once the
// relay link is registered.
#include "service/deliveryconsole.h"
#include "visitors/p2pframing.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Chat texts are "<visitor>-<sequence>-<sent ns>[-e]"; "-e" asks for an answer.
class BenchConsole final : public QObject
{
public:
    BenchConsole()
    {
        m_console.onChat = [this](const QString &visitorNo, const QString &text) {
            record("relay", visitorNo, text);
            if (text.endsWith(u"-e"))
                m_console.relay.send(answer(text) + u'\t' + visitorNo);
        };
        m_console.onLogin = [this] {
            m_console.relay.sendRegistration();
            std::printf("operator %s\n", qPrintable(m_console.session.OperatorId));
            QTimer::singleShot(200, this, [] {
                std::printf("ready\n");
                std::fflush(stdout);
            });
        };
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
        m_console.useWebHost(webHost);
        // A machine of its own per key, so that every key gets an account of its own.
        m_console.logIn(accountKey, QStringLiteral("mac-") + accountKey.left(8));
        m_console.connectRelay(relayPort);
    }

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
    static void record(const char *path, const QString &visitor, const QString &text)
    {
        std::printf("m %s %lld %s %s\n",
                    path,
                    static_cast<long long>(nowNs()),
                    qPrintable(visitor),
                    qPrintable(text));
        std::fflush(stdout);
    }

    DeliveryConsole m_console;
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
