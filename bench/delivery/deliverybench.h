/*
 * ServiceRun and ConsoleRun start the children and read their output line by line, through Lines,
 * into ports, ready flags and Receipts. Visitors send texts built by Visitor::text. After a run,
 * latencies, percentile, countFrom and audit read the receipts from a given index onward. Socket
 * and process output is handled only while spin or pause drives the event loop. ServiceRun::start
 * comes first, because ConsoleRun::start takes the service's base address and relay port.
 */
#pragma once

// The parts of a delivery benchmark: pelora-service and the console process
// (bench_delivery_console) run as children, WebSocket visitors that act as the service's page
// does, latency percentiles, and the count of what was lost, duplicated, misattributed or out
// of order. Chat texts are "<visitor>-<sequence>-<sent ns>[-e]"; "-e" asks for an answer.
// The including program defines PELORA_SERVICE_PROGRAM and PELORA_BENCH_CONSOLE.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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
#include <vector>

#include <unistd.h>

namespace deliverybench {
// The monotonic clock is shared with bench_delivery_console, which computes its times the same
// way, so times from the two processes can be subtracted.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Handles events as they come until done; sleeps in between (a busy loop would take a core
// from the programs measured), woken at least every tickMs to look at done and the clock.
inline bool spin(const std::function<bool()> &done, int ms, int tickMs = 5)
{
    QElapsedTimer timer;
    timer.start();
    // The tick has no slot; its timeouts only wake WaitForMoreEvents, which could otherwise block
    // with no events coming and never reach the deadline check.
    QTimer tick;
    tick.start(tickMs);
    // done is checked before the clock, so a condition that already holds returns true even with
    // ms 0; false comes only after ms has passed.
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void pause(int ms)
{
    // The condition is never met, so it always waits the full ms while handling events.
    spin([] { return false; }, ms);
}

// Turns a byte stream into lines without their '\n'; a partial last line stays in pending until
// its end arrives.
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

// CPU time a process has used, user and system, and its parent, from /proc.
struct ProcessCpu
{
    double seconds = 0;
    qint64 parent = 0;
};

inline ProcessCpu processCpu(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces, so fields are counted after the last ')'.
    // Index 0 is the state, 1 the parent, and 11 and 12 user and system ticks; for example, 250 +
    // 50 ticks at 100 per second give 3.0 s. Zeros come back when the file cannot be opened.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return {double(fields.value(11).toLongLong() + fields.value(12).toLongLong())
                / double(sysconf(_SC_CLK_TCK)),
            fields.value(1).toLongLong()};
}

// Runs pelora-service in a temporary data folder, which is kept across restarts.
class ServiceRun
{
public:
    ServiceRun()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            // On the first start the ports passed are 0. The values the service prints replace
            // them, and later starts pass those back.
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
        // Reset so that start waits for a "demo-page" line from this start, not the previous one.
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
        // Waits up to 10 s for the process to finish before returning.
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort); }
    // CPU time the service has used, user and system, in seconds.
    double cpuSeconds() const { return processCpu(m_process.processId()).seconds; }

    quint16 httpPort = 0;
    quint16 relayPort = 0;
    QStringList options;

private:
    QTemporaryDir m_data;
    QProcess m_process;
    Lines m_lines;
    bool m_up = false;
};

// One "m" line: the console's arrival time, the slot it came in on, the fields of its text, and
// which console start saw it.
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
    bool start(const QString &webHost, quint16 relayPort, const QString &accountKey)
    {
        // Receipts after a restart carry a new run number, which audit uses to tell a repeat
        // within one start from one seen again after a restart.
        ++m_run;
        ready = false;
        m_process.start(QStringLiteral(PELORA_BENCH_CONSOLE),
                        {webHost, QString::number(relayPort), accountKey});
        return spin([this] { return ready; }, 30000);
    }
    // Sends a raw signal, for instance SIGSTOP to freeze the console without closing its sockets.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    double cpuSeconds() const { return processCpu(m_process.processId()).seconds; }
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
            // "p3-7-123456789-e" gives visitor "p3", sequence 7, sent at 123456789 ns; lines with
            // other word counts are dropped.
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

inline void takeAnswer(const QString &message, std::vector<qint64> &into)
{
    // Only answers start with "03\t-1\t"; their text carries the console's send time third, so for
    // example 1000 sent and 1500 now records 500 ns.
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
        // For example number "p4", sequence 2, with an answer asked for: "p4-2-<ns>-e".
        return number + u'-' + QString::number(sequence) + u'-' + QString::number(nowNs())
               + (answer ? QStringLiteral("-e") : QString());
    }
};

// As the service's page does: every message numbered and kept until the service says it is
// stored, sent again in order after the visitor comes back.
class WebVisitor final : public Visitor
{
public:
    // answers: where the latencies of the console's answers go.
    WebVisitor(int index, std::vector<qint64> &answers)
        : m_page(QStringLiteral("bench") + QString::number(index))
        , m_answers(answers)
    {}
    bool connected() const
    {
        return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    }
    bool open(const QString &base, const QString &operatorId)
    {
        // Each open makes a new socket, so reopening after the service restarts replaces the old
        // one.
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
        // On a reopen the old number and token are sent back so the visitor returns as the same
        // one; the first open sends nothing there.
        const QString known = number.isEmpty() ? QString() : number + u'\t' + m_token;
        // Cleared so that the spin below waits for this hello's reply.
        number.clear();
        m_socket->sendTextMessage(QStringLiteral("hello\t") + operatorId + u'\t' + known);
        if (!spin([this] { return !number.isEmpty(); }, 10000))
            return false;
        // Whatever the service had not confirmed is sent again, in the order it was first sent.
        for (const auto &[seq, frame] : std::as_const(m_unstored))
            m_socket->sendTextMessage(frame);
        return true;
    }
    void send(int sequence, bool answer) override
    {
        // m_sent is never reset, so page numbers keep rising across reopens.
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
            // Confirmations are cumulative: "stored 5" drops every frame numbered 1 to 5.
            const qint64 upTo = fields.value(1).toLongLong();
            m_unstored.removeIf([upTo](const auto &item) { return item.first <= upTo; });
        } else {
            takeAnswer(frame, m_answers);
        }
    }

    std::unique_ptr<QWebSocket> m_socket;
    const QString m_page;
    std::vector<qint64> &m_answers;
    QString m_token;
    qint64 m_sent = 0;
    QList<std::pair<qint64, QString>> m_unstored;
};

inline double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(p * double(values.size())))]) / 1e6;
}

inline std::vector<qint64> latencies(const std::vector<Receipt> &receipts, bool relay, size_t from)
{
    std::vector<qint64> result;
    for (size_t i = from; i < receipts.size(); ++i) {
        if (receipts[i].relay == relay)
            result.push_back(receipts[i].ns - receipts[i].sentNs);
    }
    return result;
}

inline size_t countFrom(const std::vector<Receipt> &receipts, bool relay, size_t from)
{
    return size_t(std::count_if(receipts.begin() + qsizetype(from),
                                receipts.end(),
                                [relay](const Receipt &r) { return r.relay == relay; }));
}

// Sends sequence numbers from..to-1 from every visitor, one round every gapMs.
inline void sendRounds(const std::vector<Visitor *> &visitors,
                       int from,
                       int to,
                       int gapMs,
                       const std::function<void(int)> &afterRound = {})
{
    // afterRound runs after a round's sends and before the gap, with that round's sequence, so a
    // hook at from + 10 fires after 11 rounds.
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

inline Audit audit(const std::vector<Receipt> &receipts,
                   size_t from,
                   const std::vector<Visitor *> &visitors,
                   int messages)
{
    Audit result;
    // Relay receipts only. Sequences must start at 0, as faultRun makes them by subtracting its
    // base.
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
        // A second arrival in the same run is a duplicate; one first seen in another run counts as
        // shown again.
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
        // With -1 when nothing arrived, every missing message is lost but none is a hole. For
        // example, of 20 messages with 0 to 9 and 12 to 19 seen, 2 are lost and both are holes;
        // with only 0 to 9 seen, 10 are lost and none are holes.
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

inline void printAudit(const char *name, const Audit &a)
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
} // namespace deliverybench
