// Not a test: prints figures. Run without arguments; the other modes are its client processes.
//   bench_localserver                         every benchmark
//   bench_localserver --chat-only, --files-only, --hostile-only   one of them
//   bench_localserver --chat PORT COUNT       COUNT visitors, each "02" and ten "03"
//   bench_localserver --fetch PORT PATH COUNT COUNT downloads of PATH at once
// The hostile peers come from p2pflood (tests/visitors), a process of their own.
#include "platform/openfilelimit.h"
#include "visitors/localserverdesk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
// There are 2,000 chat connections. Each sends one "02" and ChatsPerVisitor "03", so 2,000 × 11 =
// 22,000 messages.
constexpr int ChatVisitors = 2000;

constexpr int ChatsPerVisitor = 10;
// This many clients download at once in every round, each fetching the 10 MiB file. One complete
// round therefore moves 20 × 10 MiB = 200 MiB.
constexpr int Downloads = 20;
constexpr qint64 SharedFileSize = 10 * 1024 * 1024;
// This is the number of rounds per server in benchFiles. benchHostile declares its own Rounds of
// 15.
constexpr int Rounds = 9;

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    // The flush lets a parent reading this process's output through a pipe see each line at once,
    // such as "ready" from --chat or the figures from --fetch.
    std::fflush(stdout);
}

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The key must start the line and be followed by a colon. The first word after it is
        // parsed, so "VmRSS:   12345 kB" gives 12345. A missing key or an unreadable file gives 0.
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are added, seconds and microseconds separately.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray chatMessage(int number)
{
    // The text is "03\t0\tm" followed by the number and a NUL byte. For example, 3 gives
    // "03\t0\tm3" and a NUL.
    return "03\t0\tm" + QByteArray::number(number) + '\0';
}

// Client process: connects every visitor, says "ready", and on "go" from its input sends each
// visitor's "02" and ten "03". Ends when its input closes. Connections go out in small waves: a
// storm of 2,000 at once would overflow the listener's accept queue, and with SYN cookies the
// kernel then drops connections that the client already counts as open.
int runChat(quint16 port, int count)
{
    constexpr int Wave = 25;
    QObject waves;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int connected = 0;
    // connectWave is a std::function so that a connected handler can schedule it again. Each call
    // opens up to Wave more sockets and never more than count in all.
    std::function<void()> connectWave = [&] {
        const int end = std::min(count, int(sockets.size()) + Wave);
        while (int(sockets.size()) < end) {
            auto socket = std::make_unique<QTcpSocket>();
            // When every socket opened so far is connected, the next wave starts 20 ms later. When
            // connected reaches count, "ready" is printed once. The lambda captures runChat's
            // locals by reference, and they live until exec() returns.
            QObject::connect(socket.get(), &QAbstractSocket::connected, socket.get(), [&] {
                ++connected;
                if (connected == count)
                    print(QStringLiteral("ready"));
                else if (connected == int(sockets.size()))
                    QTimer::singleShot(20, &waves, connectWave);
            });
            // Every visitor from a machine of its own, as on the network.
            const auto n = int(sockets.size());
            socket->bind(QHostAddress(QStringLiteral("127.1.%1.%2").arg(n / 250).arg(n % 250 + 1)));
            socket->connectToHost(QHostAddress::LocalHost, port);
            sockets.push_back(std::move(socket));
        }
    };
    connectWave();
    // Standard input is watched. The line read is not compared with anything, so any line starts
    // the sending.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char command[16] = {};
        // fgets fails once the parent closes the write channel, and that ends the event loop.
        if (!std::fgets(command, sizeof command, stdin)) {
            QCoreApplication::quit();
            return;
        }
        for (int i = 0; i < count; ++i) {
            QTcpSocket &socket = *sockets[size_t(i)];
            // Visitor i uses number 10000 + i. Its "02" goes first, then its ten "03" numbered 0
            // to 9, all on one socket.
            socket.write(visitorInfo("1", QByteArray::number(10000 + i)));
            for (int m = 0; m < ChatsPerVisitor; ++m)
                socket.write(chatMessage(m));
        }
    });
    return QCoreApplication::exec();
}

// Client process: COUNT downloads at once; prints the bytes received and the milliseconds
// from the first connect to the last close.
int runFetch(quint16 port, const QByteArray &path, int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<qint64> received(size_t(count), 0);
    // One 256 KiB buffer serves every socket and is overwritten on each read. Only the byte counts
    // are kept.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    int finished = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        QObject::connect(raw, &QAbstractSocket::connected, raw, [raw, path] {
            raw->write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        });
        // Read into one buffer: the client should cost as little as it can.
        QObject::connect(raw, &QIODevice::readyRead, raw, [raw, &received, &buffer, i] {
            // Reads until read() returns 0 or -1, so one readyRead drains everything available.
            for (qint64 got = raw->read(buffer.data(), buffer.size()); got > 0;
                 got = raw->read(buffer.data(), buffer.size()))
                received[size_t(i)] += got;
        });
        // After the count-th disconnect, the handler prints the total bytes, the smallest per
        // download, and nsecsElapsed() (nanoseconds). fetchRound parses the three in that order.
        // The smallest shows whether any download came back short.
        QObject::connect(raw, &QAbstractSocket::disconnected, raw, [&, count] {
            if (++finished < count)
                return;
            qint64 smallest = received.front();
            qint64 total = 0;
            for (qint64 bytes : received) {
                smallest = std::min(smallest, bytes);
                total += bytes;
            }
            print(QStringLiteral("%1 %2 %3").arg(total).arg(smallest).arg(clock.nsecsElapsed()));
            QCoreApplication::quit();
        });
        raw->connectToHost(QHostAddress::LocalHost, port);
        sockets.push_back(std::move(socket));
    }
    return QCoreApplication::exec();
}

// Runs the event loop until done() or the deadline; checks every millisecond. (QTest::qWaitFor
// sleeps between its checks, which would stall the server under measure.)
bool waitFor(const std::function<bool()> &done, int seconds)
{
    // The 1 ms timer polls done(), and the single-shot timer ends the loop at the deadline.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    // done() is evaluated again after the loop, so the result reflects the state at exit,
    // whichever timer ended it.
    return done();
}

void benchChat()
{
    LocalServerDesk desk;
    if (!desk.listening) {
        print(QStringLiteral("chat: cannot listen"));
        return;
    }
    // The baseline memory and CPU are taken before any client exists. The figures below are then
    // growth caused by the connections.
    const qint64 baselineKb = statusKb("VmRSS");
    const double cpuStart = cpuSeconds();

    QProcess clients;
    clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clients run in a child process of this same program, so their CPU and memory stay out of
    // this process's figures.
    clients.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--chat"),
                   QString::number(desk.port()),
                   QString::number(ChatVisitors)});
    // Three things must hold: Win_Server has at least 2,000 slots, slots 1 to 2,000 are all
    // StateConnected, and the client has printed a line. The line is left unread.
    const auto allConnected = [&] {
        if (desk.Win_Server.ubound() < ChatVisitors)
            return false;
        for (int i = 1; i <= ChatVisitors; ++i) {
            if (desk.Win_Server.at(i)->State() != SocketControl::StateConnected)
                return false;
        }
        return clients.canReadLine();
    };
    if (!waitFor(allConnected, 120)) {
        // On a timeout, this counts the connected slots for the report and kills the client.
        int connected = 0;
        for (int i = 1; i <= desk.Win_Server.ubound(); ++i)
            connected += desk.Win_Server.at(i)->State() == SocketControl::StateConnected;
        print(QStringLiteral("chat: only %1 connections accepted, client ready: %2")
                  .arg(connected)
                  .arg(clients.canReadLine()));
        clients.kill();
        clients.waitForFinished();
        return;
    }
    // CPU up to this point counts as accepting, and CPU after it as dispatching.
    const double cpuAccepted = cpuSeconds();

    const qsizetype expectedSounds = ChatVisitors * (1 + ChatsPerVisitor); // "online" and "msg"
    QElapsedTimer clock;
    clock.start();
    clients.write("go\n");
    // The timed span runs from "go" until player.played reaches 22,000 entries, or until 120 s
    // pass.
    const bool complete = waitFor([&] { return desk.player.played.size() >= expectedSounds; }, 120);
    const qint64 nanoseconds = clock.nsecsElapsed();
    const double cpuEnd = cpuSeconds();
    const qint64 peakKb = statusKb("VmHWM");

    // Every visitor listed, every chat line in its own slot's Inbox, in order.
    int lost = 0;
    QString expectedInbox;
    // Each of the ten expected entries is a NUL character followed by "03\t0\tm<n>\t". For
    // example, m = 0 adds a NUL and "03\t0\tm0\t".
    for (int m = 0; m < ChatsPerVisitor; ++m)
        expectedInbox += QChar(0) + QStringLiteral("03\t0\tm%1\t").arg(m);
    for (int i = 1; i <= ChatVisitors; ++i) {
        const VisitorRecord &slot = desk.visitors.at(qint16(i));
        // A visitor counts as lost if its Inbox differs in any way from the expected text, or if
        // "V" plus its VisitorNo is missing from list.
        if (slot.Inbox != expectedInbox || !desk.list.contains(u'V' + slot.VisitorNo))
            ++lost;
    }
    const int messages = ChatVisitors * (1 + ChatsPerVisitor);
    print(QStringLiteral("chat: %1 connections, %2 messages, complete: %3, visitors with a lost "
                         "or wrong message: %4")
              .arg(ChatVisitors)
              .arg(messages)
              .arg(complete ? QStringLiteral("yes") : QStringLiteral("NO"))
              .arg(lost));
    // For example, 22,000 messages in 500 ms give 44,000 messages/s.
    print(QStringLiteral("chat: %1 messages/s (%2 ms from the first send to the last dispatch)")
              .arg(double(messages) / (double(nanoseconds) / 1e9), 0, 'f', 0)
              .arg(double(nanoseconds) / 1e6, 0, 'f', 1));
    print(QStringLiteral("chat: console CPU %1 s accepting, %2 s dispatching")
              .arg(cpuAccepted - cpuStart, 0, 'f', 3)
              .arg(cpuEnd - cpuAccepted, 0, 'f', 3));
    // The figure is peak minus baseline divided by 2,000. For example, 20,000 KB of growth gives
    // 10.0 KB per connection.
    print(QStringLiteral("chat: peak memory %1 KB over a baseline of %2 KB: %3 KB per connection")
              .arg(peakKb - baselineKb)
              .arg(baselineKb)
              .arg(double(peakKb - baselineKb) / ChatVisitors, 0, 'f', 1));
    // Closing the client's input makes its fgets fail, so it quits. It is killed if it is still
    // running after 30 s.
    clients.closeWriteChannel();
    if (!clients.waitForFinished(30000))
        clients.kill();
}

// One round of downloads from one server: its throughput (0 when a download came back short)
// and the CPU time the server spent.
struct Round
{
    // A throughput of 0 marks a round with a short download or a timeout.
    double bytesPerSecond = 0;
    double serverCpu = 0;
};

Round fetchRound(quint16 port, qint64 minimumBytes, const std::function<double()> &serverCpu)
{
    QProcess fetch;
    fetch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    // The loop ends when the client process exits, or after 120 s.
    QObject::connect(&fetch, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120 * 1000, &loop, &QEventLoop::quit);
    // The server's CPU is sampled around the whole round, including the client's start and exit.
    const double cpuStart = serverCpu();
    fetch.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--fetch"),
                 QString::number(port),
                 QStringLiteral("/big.bin"),
                 QString::number(Downloads)});
    loop.exec();
    Round round;
    round.serverCpu = serverCpu() - cpuStart;
    // A client still running means the deadline passed. It is killed, and the round returns with
    // throughput 0 but with its CPU counted.
    if (fetch.state() != QProcess::NotRunning) {
        fetch.kill();
        fetch.waitForFinished();
        return round;
    }
    // The output should be "total smallest nanoseconds". Any missing field becomes 0, which fails
    // the check below.
    const QList<QByteArray> figures = fetch.readAllStandardOutput().trimmed().split(' ');
    const qint64 total = figures.value(0).toLongLong();
    const qint64 smallest = figures.value(1).toLongLong();
    const qint64 nanoseconds = figures.value(2).toLongLong();
    // The throughput is counted only if every download got at least minimumBytes. For example,
    // 209,715,200 bytes in 0.5 s gives 419,430,400 bytes/s. The counts also include the HTTP
    // response headers.
    if (smallest >= minimumBytes && nanoseconds > 0)
        round.bytesPerSecond = double(total) / (double(nanoseconds) / 1e9);
    return round;
}

// The best throughput of the rounds and the CPU time per GB served, over all rounds.
struct Served
{
    double best = 0;
    double cpu = 0;
    int rounds = 0;

    void add(const Round &round)
    {
        // best keeps the fastest round. cpu adds every round, complete or not, and rounds counts
        // only complete ones.
        best = std::max(best, round.bytesPerSecond);
        cpu += round.serverCpu;
        rounds += round.bytesPerSecond > 0;
    }
    double cpuPerGb() const
    {
        // For example, 9 complete rounds × 20 × 10 MiB = 1,800 MiB, which is about 1.758 GB.
        const double gb = double(rounds) * Downloads * SharedFileSize / (1024.0 * 1024 * 1024);
        return gb > 0 ? cpu / gb : 0;
    }
};

quint16 freePort()
{
    // The port is chosen by the system. The probe closes on return, so the port is free at that
    // moment but not reserved.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// An nginx of the Debian package serving `root` on a free loopback port, with its own
// configuration in a temporary folder.
class Nginx final
{
public:
    Nginx(const QString &root, const QByteArray &workers)
        : port(freePort())
    {
        QFile config(m_dir.filePath(QStringLiteral("nginx.conf")));
        // If the configuration cannot be written, the constructor returns with up false and no
        // process started.
        if (!config.open(QIODevice::WriteOnly))
            return;
        const QByteArray prefix = m_dir.path().toUtf8();
        config.write("daemon off;\nuser root;\nworker_processes " + workers + ";\npid " + prefix
                     + "/nginx.pid;\nerror_log " + prefix
                     + "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
                       "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                       "  client_body_temp_path "
                     + prefix + "/body;\n  proxy_temp_path " + prefix
                     + "/proxy;\n  fastcgi_temp_path " + prefix + "/fastcgi;\n  uwsgi_temp_path "
                     + prefix + "/uwsgi;\n  scgi_temp_path " + prefix
                     + "/scgi;\n  server {\n    listen 127.0.0.1:" + QByteArray::number(port)
                     + ";\n    root " + root.toUtf8() + ";\n  }\n}\n");
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process
            .start(QStringLiteral("nginx"),
                   {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), config.fileName()});
        // up becomes true once a TCP connect to the port succeeds within 10 s. Each probe waits up
        // to 100 ms.
        up = waitFor(
            [this] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(100);
            },
            10);
    }
    ~Nginx()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    Nginx(const Nginx &) = delete;
    Nginx &operator=(const Nginx &) = delete;

    // CPU seconds of the worker processes so far.
    double cpuSeconds() const
    {
        // The worker processes are read as the children of the process started above, from its
        // /proc task entry.
        const QString master = QString::number(m_process.processId());
        QFile children(u"/proc/" + master + u"/task/" + master + u"/children");
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        double seconds = 0;
        for (const QByteArray &pid : children.readAll().trimmed().split(' ')) {
            QFile stat(u"/proc/" + QString::fromLatin1(pid) + u"/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // Fields 14 and 15, counted after the command name in parentheses.
            const QByteArray line = stat.readAll();
            // The search uses the last ')' so that a command name containing spaces or parentheses
            // does not shift the fields. After ") ", index 0 is field 3, so indices 11 and 12 are
            // fields 14 and 15, counted in clock ticks.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            seconds += double(fields.value(11).toLongLong() + fields.value(12).toLongLong())
                       / double(sysconf(_SC_CLK_TCK));
        }
        return seconds;
    }

    const quint16 port;
    bool up = false;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

void benchFiles()
{
    LocalServerDesk desk;
    QDir(desk.folder()).mkpath(QStringLiteral("share"));
    QFile big(desk.home.filePath(QStringLiteral("share/big.bin")));
    if (!desk.listening || !big.open(QIODevice::WriteOnly)) {
        print(QStringLiteral("files: cannot set up"));
        return;
    }
    QByteArray content(SharedFileSize, Qt::Uninitialized);
    // fillRange writes quint32 words, so 10 MiB / 4 = 2,621,440 words fill the whole buffer.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()),
                                          content.size() / 4);
    big.write(content);
    big.close();

    // One worker, as the console serves from its one thread; and Debian's default, one per core.
    const QString root = desk.home.filePath(QStringLiteral("share"));
    // The two servers run side by side, on separate ports, serving the same folder.
    Nginx single(root, "1");
    Nginx perCore(root, "auto");
    if (!single.up || !perCore.up) {
        print(QStringLiteral("files: nginx did not start"));
        return;
    }
    // Rounds alternate between the servers, so that other load on the machine falls on all
    // alike.
    Served ours;
    Served theirsSingle;
    Served theirsPerCore;
    for (int round = 0; round < Rounds; ++round) {
        // The local server runs inside this process, so its CPU is this process's CPU from
        // cpuSeconds().
        ours.add(fetchRound(desk.port(), SharedFileSize, cpuSeconds));
        theirsSingle.add(
            fetchRound(single.port, SharedFileSize, [&] { return single.cpuSeconds(); }));
        theirsPerCore.add(
            fetchRound(perCore.port, SharedFileSize, [&] { return perCore.cpuSeconds(); }));
    }
    // The ratio is ours.best / served.best, so the local server's own line always shows 1.00 when
    // it finished a round, and 0 when the compared server has no complete round.
    const auto line = [&ours](const QString &name, const Served &served) {
        print(QStringLiteral("files: %1: best %2 MB/s (local server / this: %3), %4 CPU s per "
                             "GB served (%5 rounds complete)")
                  .arg(name)
                  .arg(served.best / (1024 * 1024), 0, 'f', 0)
                  .arg(served.best > 0 ? ours.best / served.best : 0.0, 0, 'f', 2)
                  .arg(served.cpuPerGb(), 0, 'f', 2)
                  .arg(served.rounds));
    };
    print(QStringLiteral("files: %1 clients at once, %2 MB each, %3 rounds per server")
              .arg(Downloads)
              .arg(SharedFileSize / (1024 * 1024))
              .arg(Rounds));
    line(QStringLiteral("local server"), ours);
    line(QStringLiteral("nginx, 1 worker"), theirsSingle);
    line(QStringLiteral("nginx, a worker per core"), theirsPerCore);
}
// Forgets the peak memory so far, so that VmHWM shows the peak from here on.
void resetPeakMemory()
{
    // Writing "5" to clear_refs resets the peak resident size the kernel reports as VmHWM.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// p2pflood: `count` connections from `addresses` in turn, `bytes` without an end on each.
std::unique_ptr<QProcess> startFlood(quint16 port,
                                     int count,
                                     qint64 bytes,
                                     const QStringList &addresses)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The arguments are the port, the connection count, the bytes per connection, and then every
    // address.
    process->start(QStringLiteral(P2PFLOOD),
                   QStringList{QString::number(port), QString::number(count), QString::number(bytes)}
                       + addresses);
    return process;
}

bool floodReady(QProcess &flood)
{
    // Ready means the first line, read within 120 s, is exactly "ready\n".
    return waitFor([&flood] { return flood.canReadLine(); }, 120) && flood.readLine() == "ready\n";
}

void endFlood(QProcess &flood)
{
    // Closing the flood's input ends it. It is killed if it is still running after 30 s.
    flood.closeWriteChannel();
    if (!flood.waitForFinished(30000))
        flood.kill();
}

// Milliseconds from a new visitor's connect to its "02" listed and its "03" in its slot.
double serveVisitor(LocalServerDesk &desk, int number)
{
    const QByteArray visitorNo = QByteArray::number(number);
    const QString key = QStringLiteral("V") + QString::fromLatin1(visitorNo);
    QElapsedTimer clock;
    clock.start();
    Peer visitor(desk.port(), QStringLiteral("127.0.0.3"));
    waitFor([&visitor] { return visitor.isConnected(); }, 10);
    // A single send carries both the "02" and the "03".
    visitor.send(visitorInfo("1", visitorNo) + "03\t0\thello" + '\0');
    const bool served = waitFor(
        [&] {
            // A slot of 0 is treated as no slot found.
            const qint16 slot = desk.visitors.find(QString::fromLatin1(visitorNo));
            return desk.list.contains(key) && slot != 0 && !desk.visitors.at(slot).Inbox.isEmpty();
        },
        10);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    visitor.close();
    // Waits for the visitor to leave the list, outside the timed span, so the next round starts
    // without it.
    waitFor([&] { return !desk.list.contains(key); }, 10);
    // -1 marks a visitor not served within 10 s. It still enters the median as a value.
    return served ? ms : -1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value. With 15 values it takes index 7, and an
    // empty list gives 0.
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// A real visitor served beside 3,000 idle connections from one address, against the same
// visitor on a quiet server; then 1,000 connections of 1 MB each without an end.
void benchHostile()
{
    constexpr int Rounds = 15;
    constexpr int Idle = 3000;
    LocalServerDesk desk;
    if (!desk.listening) {
        print(QStringLiteral("hostile: cannot listen"));
        return;
    }
    QList<double> quiet;
    for (int round = 0; round < Rounds; ++round)
        quiet << serveVisitor(desk, 100 + round);
    const std::unique_ptr<QProcess> idle = startFlood(desk.port(),
                                                      Idle,
                                                      0,
                                                      {QStringLiteral("127.0.0.2")});
    if (!floodReady(*idle)) {
        print(QStringLiteral("hostile: the idle connections did not get through"));
        return;
    }
    // Counted once the flood reports ready, this is the number of those 3,000 connections the
    // console still holds open.
    const int held = desk.server.openConnections();
    QList<double> flooded;
    for (int round = 0; round < Rounds; ++round)
        flooded << serveVisitor(desk, 200 + round);
    endFlood(*idle);
    print(QStringLiteral("hostile: %1 idle connections from one address, %2 held by the console")
              .arg(Idle)
              .arg(held));
    print(QStringLiteral(
              "hostile: a visitor from elsewhere served in %1 ms (median of %2, worst %3 ms); "
              "on a quiet console %4 ms: ratio %5")
              .arg(median(flooded), 0, 'f', 2)
              .arg(Rounds)
              .arg(*std::max_element(flooded.cbegin(), flooded.cend()), 0, 'f', 2)
              .arg(median(quiet), 0, 'f', 2)
              .arg(median(quiet) > 0 ? median(flooded) / median(quiet) : 0.0, 0, 'f', 2));

    constexpr int Hogs = 1000;
    constexpr qint64 Pending = 1000 * 1000;
    QStringList addresses;
    for (int i = 1; i <= 25; ++i)
        addresses << QStringLiteral("127.0.2.%1").arg(i);
    // Waits up to 30 s for earlier connections to close, so the baseline excludes them.
    waitFor([&desk] { return desk.server.openConnections() == 0; }, 30);
    const qint64 baselineKb = statusKb("VmRSS");
    resetPeakMemory();
    const std::unique_ptr<QProcess> hogs = startFlood(desk.port(), Hogs, Pending, addresses);
    // Settled once every connection still open holds its whole megabyte.
    const bool settled = floodReady(*hogs)
                         && waitFor(
                             [&desk] {
                                 const int open = desk.server.openConnections();
                                 // Settled means every open connection has all its bytes buffered.
                                 // For example, 1,000 open connections must show 1,000,000,000
                                 // pending bytes.
                                 return open > 0 && desk.server.pendingBytes() == open * Pending;
                             },
                             120);
    const qint64 peakKb = statusKb("VmHWM");
    const int open = desk.server.openConnections();
    endFlood(*hogs);
    print(
        QStringLiteral("hostile: %1 connections x %2 bytes without an end (settled: %3): %4 kept, "
                       "%5 MB buffered")
            .arg(Hogs)
            .arg(Pending)
            .arg(settled ? QStringLiteral("yes") : QStringLiteral("NO"))
            .arg(open)
            .arg(double(desk.server.pendingBytes()) / (1024 * 1024), 0, 'f', 1));
    print(QStringLiteral("hostile: console peak memory %1 MB (baseline %2 MB, growth %3 MB = %4 of "
                         "the %5 MB sent)")
              .arg(double(peakKb) / 1024, 0, 'f', 1)
              .arg(double(baselineKb) / 1024, 0, 'f', 1)
              .arg(double(peakKb - baselineKb) / 1024, 0, 'f', 1)
              .arg(double(peakKb - baselineKb) * 1024 / (double(Hogs) * double(Pending)), 0, 'f', 3)
              .arg(double(Hogs) * double(Pending) / (1024 * 1024), 0, 'f', 0));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The client modes are handled before the open-file limit is raised and before any benchmark
    // runs.
    if (args.value(1) == QLatin1String("--chat"))
        return runChat(quint16(args.value(2).toUInt()), args.value(3).toInt());
    if (args.value(1) == QLatin1String("--fetch"))
        return runFetch(quint16(args.value(2).toUInt()),
                        args.value(3).toUtf8(),
                        args.value(4).toInt());
    OpenFileLimit::raise();
    // With no "-only" option every benchmark runs. Otherwise only the named ones run, always in
    // the order hostile, chat, files.
    const auto only = [&args](const char *name) {
        const bool any = args.contains(QLatin1String("--chat-only"))
                         || args.contains(QLatin1String("--files-only"))
                         || args.contains(QLatin1String("--hostile-only"));
        return !any
               || args.contains(QLatin1String("--") + QLatin1String(name) + QLatin1String("-only"));
    };
    if (only("hostile"))
        benchHostile();
    if (only("chat"))
        benchChat();
    if (only("files"))
        benchFiles();
    return 0;
}
