// Delivery between visitors and the console: the real pelora-service, the console's own relay
// link and web API client (bench_delivery_console, a process of its own), and visitors on
// loopback, against visitors talking to the same console over P2P in the same run.
//   1. 200 visitors, one message every 2 s each, answered by the console: latency both ways.
//   2. A burst of 200 visitors x 20 messages: time to the last one after the last send.
//   3. The burst again through three faults: the console stopped 10 s then killed and started
//      again; the service killed and started again; the relay link cut with data in flight.
//      Lost, duplicated, misattributed and out-of-order messages are counted.
// Arguments, all optional, go to pelora-service as they are (for instance "--db-driver QPSQL
// --db-host 127.0.0.1 --db-port 5432 --db-name pelora --db-user pelora"). About a minute.
#include "deliverybench.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace deliverybench;

namespace {
constexpr int Visitors = 200;
constexpr int BurstMessages = 20;
const QString accountKey = QString(255, u'b');

// Between the console and the relay: passes everything on, or holds what the relay writes
// and loses it with the link.
class LinkBreaker final : public QObject
{
public:
    explicit LinkBreaker(quint16 relayPort)
        : m_relayPort(relayPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_console.reset(m_server.nextPendingConnection());
            m_relay = std::make_unique<QTcpSocket>();
            m_relay->connectToHost(QHostAddress::LocalHost, m_relayPort);
            m_relay->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_console->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(m_console.get(), &QTcpSocket::readyRead, this, [this] {
                m_relay->write(m_console->readAll());
            });
            connect(m_console.get(), &QTcpSocket::disconnected, this, [this] {
                m_relay->disconnectFromHost();
            });
            connect(m_relay.get(), &QTcpSocket::readyRead, this, [this] {
                m_held += m_relay->readAll();
                if (!m_holding)
                    m_console->write(std::exchange(m_held, {}));
            });
            connect(m_relay.get(), &QTcpSocket::disconnected, this, [this] {
                m_console->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void hold() { m_holding = true; }
    qsizetype held() const { return m_held.size(); }
    void cut()
    {
        m_console->abort();
        m_relay->abort();
        m_held.clear();
        m_holding = false;
    }

private:
    quint16 m_relayPort;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_console;
    std::unique_ptr<QTcpSocket> m_relay;
    QByteArray m_held;
    bool m_holding = false;
};

// Latencies of the console's answers, as the visitors measured them.
std::vector<qint64> g_backRelay;
std::vector<qint64> g_backP2p;

class P2pVisitor final : public Visitor
{
public:
    bool open(quint16 port, int index)
    {
        number = QStringLiteral("p") + QString::number(index);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
            m_pending += m_socket.readAll();
            qsizetype end;
            while ((end = m_pending.indexOf('\0')) >= 0) {
                takeAnswer(QString::fromUtf8(m_pending.left(end)), g_backP2p);
                m_pending.remove(0, end + 1);
            }
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return spin([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    void send(int sequence, bool answer) override
    {
        m_socket.write((u"03\t0\t" + text(sequence, answer)).toUtf8() + '\0');
    }

private:
    QTcpSocket m_socket;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServiceRun service;
    service.options = app.arguments().mid(1);
    if (!service.start()) {
        std::fprintf(stderr, "pelora-service did not start\n");
        return 1;
    }
    LinkBreaker link(service.relayPort);
    ConsoleRun console;
    if (!console.start(service.base(), link.port(), accountKey)) {
        std::fprintf(stderr, "the console did not log in\n");
        return 1;
    }
    const QString operatorId = console.operatorId;

    std::vector<std::unique_ptr<WebVisitor>> web(Visitors);
    std::vector<std::unique_ptr<P2pVisitor>> p2p(Visitors);
    std::vector<Visitor *> webVisitors;
    std::vector<Visitor *> p2pVisitors;
    for (int i = 0; i < Visitors; ++i) {
        web[size_t(i)] = std::make_unique<WebVisitor>(i, g_backRelay);
        p2p[size_t(i)] = std::make_unique<P2pVisitor>();
        if (!web[size_t(i)]->open(service.base(), operatorId)
            || !p2p[size_t(i)]->open(console.p2pPort, i)) {
            std::fprintf(stderr, "visitor %d could not connect\n", i);
            return 1;
        }
        webVisitors.push_back(web[size_t(i)].get());
        p2pVisitors.push_back(p2p[size_t(i)].get());
    }
    std::printf("%d visitors through the service (relay), %d over P2P, one console\n\n",
                Visitors,
                Visitors);

    // 1. Steady chat: every visitor once every 2 s, staggered, for 10 s; the console answers.
    {
        const size_t from = console.receipts.size();
        QElapsedTimer clock;
        clock.start();
        constexpr int periodMs = 2000;
        constexpr int rounds = 5;
        int sent = 0;
        while (sent < 2 * Visitors * rounds) {
            const qint64 now = clock.elapsed();
            // Whoever is due and has not yet sent this round sends now.
            static std::vector<int> done(size_t(Visitors), 0);
            for (int i = 0; i < Visitors; ++i) {
                const int round = done[size_t(i)];
                if (round < rounds
                    && qint64(i) * periodMs / Visitors + qint64(round) * periodMs <= now) {
                    webVisitors[size_t(i)]->send(round, true);
                    p2pVisitors[size_t(i)]->send(round, true);
                    ++done[size_t(i)];
                    sent += 2;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        spin(
            [&] {
                return countFrom(console.receipts, true, from) >= size_t(Visitors * rounds)
                       && g_backRelay.size() >= size_t(Visitors * rounds)
                       && g_backP2p.size() >= size_t(Visitors * rounds);
            },
            10000);
        const auto relayIn = latencies(console.receipts, true, from);
        const auto p2pIn = latencies(console.receipts, false, from);
        std::printf("1. %d visitors x 1 message / 2 s for 10 s, answered by the console\n",
                    Visitors);
        std::printf("   %-28s %10s %10s %10s\n", "", "relay", "P2P", "relay/P2P");
        const auto row = [](const char *name, double relay, double p2pValue) {
            std::printf("   %-28s %8.2f ms %7.2f ms %9.1fx\n",
                        name,
                        relay,
                        p2pValue,
                        p2pValue > 0 ? relay / p2pValue : 0.0);
        };
        row("visitor -> console p50", percentile(relayIn, 0.5), percentile(p2pIn, 0.5));
        row("visitor -> console p99", percentile(relayIn, 0.99), percentile(p2pIn, 0.99));
        row("console -> visitor p50", percentile(g_backRelay, 0.5), percentile(g_backP2p, 0.5));
        row("console -> visitor p99", percentile(g_backRelay, 0.99), percentile(g_backP2p, 0.99));
        std::printf("   received: relay %zu, P2P %zu; answers: relay %zu, P2P %zu "
                    "(target: relay p50 <= 5 ms, p99 <= 20 ms both ways)\n\n",
                    relayIn.size(),
                    p2pIn.size(),
                    g_backRelay.size(),
                    g_backP2p.size());
    }

    // 2. Burst: 200 x 20 as fast as the visitors can write.
    {
        std::printf("2. burst of %d visitors x %d messages\n", Visitors, BurstMessages);
        for (const bool relay : {true, false}) {
            const size_t from = console.receipts.size();
            const double cpuBefore = service.cpuSeconds();
            const qint64 first = nowNs();
            sendRounds(relay ? webVisitors : p2pVisitors, 100, 100 + BurstMessages, 0);
            // The last write leaves when the sockets are flushed.
            QCoreApplication::processEvents();
            const qint64 lastSend = nowNs();
            const size_t total = size_t(Visitors * BurstMessages);
            spin([&] { return countFrom(console.receipts, relay, from) >= total; }, 30000);
            qint64 lastIn = 0;
            for (size_t i = from; i < console.receipts.size(); ++i)
                lastIn = std::max(lastIn, console.receipts[i].ns);
            const size_t got = countFrom(console.receipts, relay, from);
            std::printf("   %-6s %zu of %zu in the console, the last %.1f ms after the last send; "
                        "%.0f messages/s from the first send to the last arrival\n",
                        relay ? "relay" : "P2P",
                        got,
                        total,
                        double(lastIn - lastSend) / 1e6,
                        double(got) / (double(lastIn - first) / 1e9));
            if (relay) {
                const double cpu = service.cpuSeconds() - cpuBefore;
                std::printf("          service CPU for it: %.0f ms, %.0f messages per CPU second "
                            "(WebSocket in, stored, relayed, confirmed)\n",
                            cpu * 1000,
                            cpu > 0 ? double(got) / cpu : 0.0);
            }
        }
        std::printf("   (target: all within 1,000 ms of the last send; intake >= 10,000/s)\n\n");
    }

    // 3. Faults in the middle of a burst sent in 20 rounds 100 ms apart.
    std::printf("3. faults in the middle of a burst of %d x %d (rounds 100 ms apart)\n",
                Visitors,
                BurstMessages);
    int base = 200;
    const auto faultRun = [&](const char *name,
                              const std::function<void(int)> &atRound,
                              const std::function<void()> &after) {
        const size_t from = console.receipts.size();
        sendRounds(webVisitors, base, base + BurstMessages, 100, atRound);
        after();
        const size_t total = size_t(Visitors * BurstMessages);
        spin([&] { return countFrom(console.receipts, true, from) >= total; }, 30000);
        pause(500); // anything sent twice would show now
        std::vector<Receipt> shifted(console.receipts.begin() + qsizetype(from),
                                     console.receipts.end());
        for (Receipt &r : shifted)
            r.sequence -= base;
        printAudit(name, audit(shifted, 0, webVisitors, BurstMessages));
        base += 100;
    };

    faultRun(
        "console stopped 10 s, killed, started again",
        [&](int sequence) {
            if (sequence != base + BurstMessages / 2)
                return;
            console.signal(SIGSTOP);
            pause(10000);
            console.kill();
            console.start(service.base(), link.port(), accountKey);
        },
        [] {});

    faultRun(
        "service killed, started again",
        [&](int sequence) {
            if (sequence != base + BurstMessages / 2)
                return;
            service.kill();
            service.start();
            // Visitors come back as the page does: with the number and token they had, sending
            // again what was not stored.
            for (auto &visitor : web)
                visitor->open(service.base(), operatorId);
        },
        [] {});

    faultRun(
        "relay link cut with data in flight",
        [&](int sequence) {
            if (sequence != base + BurstMessages / 2)
                return;
            link.hold();
            spin([&] { return link.held() > 0; }, 5000);
            std::printf("  (cut with %lld bytes in flight; the console reconnects after its "
                        "10 s countdown)\n",
                        static_cast<long long>(link.held()));
            link.cut();
        },
        [] {});
    return 0;
}
