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
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

namespace {
constexpr int Visitors = 200;
constexpr int BurstMessages = 20;
const QString accountKey = QString(255, u'b');

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool spin(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pause(int ms)
{
    spin([] { return false; }, ms);
}

struct Lines
{
    QByteArray pending;
    template<typename F>
    void feed(const QByteArray &bytes, F &&take)
    {
        pending += bytes;
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            take(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
};

class ServiceRun
{
public:
    ServiceRun()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_lines.feed(m_process.readAllStandardOutput(), [this](const QByteArray &line) {
                const QList<QByteArray> words = line.split(' ');
                if (words.value(0) == "http-port")
                    httpPort = words.value(1).toUShort();
                if (words.value(0) == "relay-port")
                    relayPort = words.value(1).toUShort();
                if (words.value(0) == "demo-page")
                    m_up = true;
            });
        });
    }
    ~ServiceRun() { kill(); }
    // The same ports again after a kill, so the console finds it where it was.
    bool start()
    {
        m_up = false;
        m_process.start(QStringLiteral(PELORA_SERVICE_PROGRAM),
                        QStringList{QStringLiteral("--http-port"),
                                    QString::number(httpPort),
                                    QStringLiteral("--relay-port"),
                                    QString::number(relayPort),
                                    QStringLiteral("--data-dir"),
                                    m_data.path()}
                            + options);
        return spin([this] { return m_up; }, 30000);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort); }
    // CPU time the service has used, user and system, in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return double(fields.value(11).toLongLong() + fields.value(12).toLongLong())
               / double(sysconf(_SC_CLK_TCK));
    }

    quint16 httpPort = 0;
    quint16 relayPort = 0;
    QStringList options;

private:
    QTemporaryDir m_data;
    QProcess m_process;
    Lines m_lines;
    bool m_up = false;
};

struct Receipt
{
    bool relay = true;
    qint64 ns = 0;
    QString slotVisitor;
    QString visitor;
    int sequence = 0;
    qint64 sentNs = 0;
    int run = 0;
};

class ConsoleRun
{
public:
    ConsoleRun()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_lines.feed(m_process.readAllStandardOutput(),
                         [this](const QByteArray &line) { take(QString::fromUtf8(line)); });
        });
    }
    ~ConsoleRun() { kill(); }
    bool start(const QString &webHost, quint16 relayPort)
    {
        ++m_run;
        ready = false;
        m_process.start(QStringLiteral(PELORA_BENCH_CONSOLE),
                        {webHost, QString::number(relayPort), accountKey});
        return spin([this] { return ready; }, 30000);
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    std::vector<Receipt> receipts;
    QString operatorId;
    quint16 p2pPort = 0;
    bool ready = false;

private:
    void take(const QString &line)
    {
        const QStringList words = line.split(u' ');
        if (words.value(0) == u"p2p-port")
            p2pPort = words.value(1).toUShort();
        else if (words.value(0) == u"ready")
            ready = true;
        else if (words.value(0) == u"operator")
            operatorId = words.value(1);
        else if (words.value(0) == u"m" && words.size() == 5) {
            const QStringList parts = words.at(4).split(u'-');
            receipts.push_back({words.at(1) == u"relay",
                                words.at(2).toLongLong(),
                                words.at(3),
                                parts.value(0),
                                parts.value(1).toInt(),
                                parts.value(2).toLongLong(),
                                m_run});
        }
    }

    QProcess m_process;
    Lines m_lines;
    int m_run = 0;
};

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

void takeAnswer(const QString &message, std::vector<qint64> &into)
{
    if (!message.startsWith(u"03\t-1\t"))
        return;
    const QStringList parts = message.section(u'\t', 2, 2).split(u'-');
    into.push_back(nowNs() - parts.value(2).toLongLong());
}

class Visitor
{
public:
    virtual ~Visitor() = default;
    virtual void send(int sequence, bool answer) = 0;
    QString number;

protected:
    QString text(int sequence, bool answer) const
    {
        return number + u'-' + QString::number(sequence) + u'-' + QString::number(nowNs())
               + (answer ? QStringLiteral("-e") : QString());
    }
};

// As the service's page does: every message numbered and kept until the service says it is
// stored, sent again in order after the visitor comes back.
class WebVisitor final : public Visitor
{
public:
    explicit WebVisitor(int index)
        : m_page(QStringLiteral("bench") + QString::number(index))
    {}
    bool open(const QString &base, const QString &operatorId)
    {
        m_socket = std::make_unique<QWebSocket>();
        QObject::connect(m_socket.get(),
                         &QWebSocket::textMessageReceived,
                         m_socket.get(),
                         [this](const QString &frame) { receive(frame); });
        QString ws = base;
        ws.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
        bool connected = false;
        QObject::connect(m_socket.get(), &QWebSocket::connected, m_socket.get(), [&connected] {
            connected = true;
        });
        m_socket->open(QUrl(ws + QStringLiteral("ws")));
        if (!spin([&connected] { return connected; }, 10000))
            return false;
        const QString known = number.isEmpty() ? QString() : number + u'\t' + m_token;
        number.clear();
        m_socket->sendTextMessage(QStringLiteral("hello\t") + operatorId + u'\t' + known);
        if (!spin([this] { return !number.isEmpty(); }, 10000))
            return false;
        for (const auto &[seq, frame] : std::as_const(m_unstored))
            m_socket->sendTextMessage(frame);
        return true;
    }
    void send(int sequence, bool answer) override
    {
        const QString frame = QStringLiteral("numbered\t") + m_page + u'\t'
                              + QString::number(++m_sent) + u"\t03\t" + text(sequence, answer);
        m_unstored.append({m_sent, frame});
        m_socket->sendTextMessage(frame);
    }

private:
    void receive(const QString &frame)
    {
        const QStringList fields = frame.split(u'\t');
        if (fields.first() == u"hello") {
            number = fields.value(1);
            m_token = fields.value(4);
        } else if (fields.first() == u"stored") {
            const qint64 upTo = fields.value(1).toLongLong();
            m_unstored.removeIf([upTo](const auto &item) { return item.first <= upTo; });
        } else {
            takeAnswer(frame, g_backRelay);
        }
    }

    std::unique_ptr<QWebSocket> m_socket;
    const QString m_page;
    QString m_token;
    qint64 m_sent = 0;
    QList<std::pair<qint64, QString>> m_unstored;
};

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

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(p * double(values.size())))]) / 1e6;
}

std::vector<qint64> latencies(const std::vector<Receipt> &receipts, bool relay, size_t from)
{
    std::vector<qint64> result;
    for (size_t i = from; i < receipts.size(); ++i) {
        if (receipts[i].relay == relay)
            result.push_back(receipts[i].ns - receipts[i].sentNs);
    }
    return result;
}

size_t countFrom(const std::vector<Receipt> &receipts, bool relay, size_t from)
{
    return size_t(std::count_if(receipts.begin() + qsizetype(from),
                                receipts.end(),
                                [relay](const Receipt &r) { return r.relay == relay; }));
}

// Sends sequence numbers from..to-1 from every visitor, one round every gapMs.
void sendRounds(const std::vector<Visitor *> &visitors,
                int from,
                int to,
                int gapMs,
                const std::function<void(int)> &afterRound = {})
{
    for (int sequence = from; sequence < to; ++sequence) {
        for (Visitor *visitor : visitors)
            visitor->send(sequence, false);
        if (afterRound)
            afterRound(sequence);
        if (gapMs > 0)
            pause(gapMs);
    }
}

struct Audit
{
    int expected = 0;
    int lost = 0;
    int holes = 0; // lost below a later message of the same visitor from the same run of sends
    int duplicated = 0;
    int again = 0; // had by the console before its restart and shown again after it
    int misattributed = 0;
    int outOfOrder = 0;
};

Audit audit(const std::vector<Receipt> &receipts,
            size_t from,
            const std::vector<Visitor *> &visitors,
            int messages)
{
    Audit result;
    std::map<QString, std::map<int, std::set<int>>> seen; // visitor -> sequence -> runs
    std::map<std::pair<QString, int>, int> lastInRun;
    for (size_t i = from; i < receipts.size(); ++i) {
        const Receipt &r = receipts[i];
        if (!r.relay)
            continue;
        if (r.slotVisitor != r.visitor)
            ++result.misattributed;
        auto &runs = seen[r.visitor][r.sequence];
        const bool twiceInRun = runs.count(r.run) > 0;
        if (twiceInRun)
            ++result.duplicated;
        else if (!runs.empty())
            ++result.again;
        runs.insert(r.run);
        const auto key = std::make_pair(r.visitor, r.run);
        const auto last = lastInRun.find(key);
        if (last == lastInRun.end()) {
            lastInRun[key] = r.sequence;
        } else if (!twiceInRun) {
            if (r.sequence < last->second)
                ++result.outOfOrder;
            last->second = std::max(last->second, r.sequence);
        }
    }
    for (const Visitor *visitor : visitors) {
        const auto &had = seen[visitor->number];
        const int highest = had.empty() ? -1 : had.rbegin()->first;
        for (int sequence = 0; sequence < messages; ++sequence) {
            ++result.expected;
            if (had.count(sequence))
                continue;
            ++result.lost;
            if (sequence < highest)
                ++result.holes;
        }
    }
    return result;
}

void printAudit(const char *name, const Audit &a)
{
    std::printf("  %-44s expected %5d  lost %d (holes %d)  duplicated %d  shown again after a "
                "restart %d  misattributed %d  out of order %d\n",
                name,
                a.expected,
                a.lost,
                a.holes,
                a.duplicated,
                a.again,
                a.misattributed,
                a.outOfOrder);
}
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
    if (!console.start(service.base(), link.port())) {
        std::fprintf(stderr, "the console did not log in\n");
        return 1;
    }
    const QString operatorId = console.operatorId;

    std::vector<std::unique_ptr<WebVisitor>> web(Visitors);
    std::vector<std::unique_ptr<P2pVisitor>> p2p(Visitors);
    std::vector<Visitor *> webVisitors;
    std::vector<Visitor *> p2pVisitors;
    for (int i = 0; i < Visitors; ++i) {
        web[size_t(i)] = std::make_unique<WebVisitor>(i);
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
            console.start(service.base(), link.port());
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
