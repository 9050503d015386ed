// Several pelora-service instances on one PostgreSQL database (a throw-away cluster of its own,
// scripts/pg-cluster.sh), the console process of bench/delivery and WebSocket visitors that act
// as the service's page does. In one run, each part on a fresh database:
//   1. 200 visitors on instance A, one message every 2 s each, answered: half talk to an
//      operator whose console is on instance B, half to one whose console is on A. Latency
//      both ways, and the ratio of the p99s.
//   2. 400 visitors across 4 operators, a burst of 20 messages each: everything on one
//      instance, against visitors and consoles spread over two. Messages/s and the ratio.
//   3. The burst again through nginx in front of two instances, one of them killed halfway:
//      consoles and visitors come back through nginx to the other. Lost and duplicated.
// No arguments; two to three minutes.
#include "deliverybench.h"
#include "e2e/frontproxy.h"
#include "e2e/testdatabase.h"

#include <QDir>

#include <array>

using namespace deliverybench;

namespace {
constexpr int Operators = 4;
constexpr int ScaleVisitors = 400;
constexpr int LatencyVisitors = 200;
constexpr int BurstMessages = 20;

QString accountKey(int console)
{
    return QString(255, QChar(u'c' + console));
}

// The run's own PostgreSQL server; databases in it come from TestDatabase.
class Cluster final
{
public:
    ~Cluster() { script(QStringLiteral("stop")); }
    bool start()
    {
        if (!script(QStringLiteral("start")))
            return false;
        qputenv("PELORA_TEST_PG", m_dir.path().toLocal8Bit());
        // The server names its own folder; the first line of its pid file there is its pid.
        QFile portFile(m_dir.filePath(QStringLiteral("port")));
        QProcess psql;
        if (portFile.open(QIODevice::ReadOnly)) {
            psql.start(QStringLiteral("psql"),
                       {QStringLiteral("-h"),
                        QStringLiteral("127.0.0.1"),
                        QStringLiteral("-p"),
                        QString::fromLatin1(portFile.readAll().trimmed()),
                        QStringLiteral("-U"),
                        QStringLiteral("pelora"),
                        QStringLiteral("-d"),
                        QStringLiteral("pelora"),
                        QStringLiteral("-tAc"),
                        QStringLiteral("SHOW data_directory")});
            psql.waitForFinished(30000);
        }
        QFile pidFile(QString::fromLocal8Bit(psql.readAllStandardOutput().trimmed())
                      + QStringLiteral("/postmaster.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            m_server = pidFile.readLine().trimmed().toLongLong();
        else
            std::fprintf(stderr, "the database's CPU is not measured: no pid file found\n");
        return true;
    }
    // The server's CPU time and its connections' (one process each) that are still open.
    double cpuSeconds() const
    {
        double seconds = processCpu(m_server).seconds;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &pid : pids) {
            const ProcessCpu process = processCpu(pid.toLongLong());
            if (process.parent == m_server && m_server != 0)
                seconds += process.seconds;
        }
        return seconds;
    }

private:
    bool script(const QString &action)
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QStringLiteral("bash"),
                  {QStringLiteral(PELORA_SOURCE_DIR "/scripts/pg-cluster.sh"),
                   action,
                   m_dir.path()});
        return run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit
               && run.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    qint64 m_server = 0;
};

// Instances on one fresh database, the consoles and visitors of one part.
class Deployment final
{
public:
    explicit Deployment(int instances, const QStringList &options = {})
        : m_database(TestDatabase::fromEnvironment())
    {
        for (int i = 0; i < instances; ++i) {
            auto service = std::make_unique<ServiceRun>();
            service->options = m_database->serviceOptions() + options;
            services.push_back(std::move(service));
        }
    }
    bool start()
    {
        if (!m_database)
            return false;
        for (auto &service : services) {
            if (!service->start())
                return false;
        }
        return true;
    }
    // A console per operator, each at its own web host and relay port.
    bool addConsole(const QString &webHost, quint16 relayPort)
    {
        auto console = std::make_unique<ConsoleRun>();
        if (!console->start(webHost, relayPort, accountKey(int(consoles.size()))))
            return false;
        consoles.push_back(std::move(console));
        return true;
    }
    bool addVisitor(const QString &webHost, int console, std::vector<qint64> &answers)
    {
        auto visitor = std::make_unique<WebVisitor>(int(visitors.size()), answers);
        if (!visitor->open(webHost, consoles[size_t(console)]->operatorId))
            return false;
        operatorOf[visitor.get()] = console;
        visitors.push_back(std::move(visitor));
        return true;
    }
    std::vector<Visitor *> all() const
    {
        std::vector<Visitor *> result;
        for (const auto &visitor : visitors)
            result.push_back(visitor.get());
        return result;
    }
    // What every console has had since the marks, as one list.
    std::vector<size_t> marks() const
    {
        std::vector<size_t> result;
        for (const auto &console : consoles)
            result.push_back(console->receipts.size());
        return result;
    }
    // What the consoles had since the marks, of sequence numbers below upTo only: a warm-up
    // message that arrives late is no part of a burst.
    std::vector<Receipt> since(const std::vector<size_t> &marks, int upTo) const
    {
        std::vector<Receipt> result;
        for (size_t c = 0; c < consoles.size(); ++c) {
            const auto &receipts = consoles[c]->receipts;
            std::copy_if(receipts.begin() + qsizetype(marks[c]),
                         receipts.end(),
                         std::back_inserter(result),
                         [upTo](const Receipt &r) { return r.sequence < upTo; });
        }
        return result;
    }
    // How many since() would give, without the copy: asked after every event of a wait.
    size_t countSince(const std::vector<size_t> &marks, int upTo) const
    {
        size_t count = 0;
        for (size_t c = 0; c < consoles.size(); ++c) {
            const auto &receipts = consoles[c]->receipts;
            count += size_t(std::count_if(receipts.begin() + qsizetype(marks[c]),
                                          receipts.end(),
                                          [upTo](const Receipt &r) { return r.sequence < upTo; }));
        }
        return count;
    }
    // One message from everyone, waited for: connections, statements and caches warm.
    void warmUp(int sequence)
    {
        const auto from = marks();
        sendRounds(all(), sequence, sequence + 1, 0);
        spin([&] { return countSince(from, sequence + 1) >= visitors.size(); }, 15000);
    }

private:
    // Dropped after the services and consoles are gone.
    std::optional<TestDatabase> m_database;

public:
    std::vector<std::unique_ptr<ServiceRun>> services;
    std::vector<std::unique_ptr<ConsoleRun>> consoles;
    std::vector<std::unique_ptr<WebVisitor>> visitors;
    std::map<const Visitor *, int> operatorOf;
};

std::vector<qint64> inLatencies(const std::vector<Receipt> &receipts)
{
    std::vector<qint64> result;
    for (const Receipt &r : receipts)
        result.push_back(r.ns - r.sentNs);
    return result;
}

// 1. Visitors on A; console 0 on B (across), console 1 on A (same instance).
bool latency()
{
    Deployment deployment(2);
    if (!deployment.start())
        return false;
    ServiceRun &a = *deployment.services[0];
    ServiceRun &b = *deployment.services[1];
    if (!deployment.addConsole(b.base(), b.relayPort)
        || !deployment.addConsole(a.base(), a.relayPort))
        return false;
    std::vector<qint64> backAcross;
    std::vector<qint64> backSame;
    for (int i = 0; i < LatencyVisitors; ++i) {
        if (!deployment.addVisitor(a.base(), i % 2, i % 2 == 0 ? backAcross : backSame))
            return false;
    }
    const auto from = deployment.marks();
    constexpr int periodMs = 2000;
    constexpr int rounds = 5;
    std::vector<int> done(size_t(LatencyVisitors), 0);
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    spin(
        [&] {
            const qint64 now = clock.elapsed();
            for (int i = 0; i < LatencyVisitors; ++i) {
                const int round = done[size_t(i)];
                if (round < rounds
                    && qint64(i) * periodMs / LatencyVisitors + qint64(round) * periodMs <= now) {
                    deployment.visitors[size_t(i)]->send(round, true);
                    ++done[size_t(i)];
                    ++sent;
                }
            }
            return sent == LatencyVisitors * rounds;
        },
        periodMs * (rounds + 1),
        1);
    const size_t each = size_t(LatencyVisitors / 2 * rounds);
    const auto &across = deployment.consoles[0]->receipts;
    const auto &same = deployment.consoles[1]->receipts;
    spin(
        [&] {
            return across.size() - from[0] >= each && same.size() - from[1] >= each
                   && backAcross.size() >= each && backSame.size() >= each;
        },
        15000);
    const auto inAcross = inLatencies({across.begin() + qsizetype(from[0]), across.end()});
    const auto inSame = inLatencies({same.begin() + qsizetype(from[1]), same.end()});

    std::printf("1. %d visitors on instance A x 1 message / 2 s for 10 s, answered; half talk to "
                "a console on B, half to one on A\n",
                LatencyVisitors);
    std::printf("   %-27s %13s %13s %9s\n", "", "console on B", "console on A", "B/A");
    // Nothing measured is shown as "-", never as a figure.
    const auto row = [](const char *name,
                        const std::vector<qint64> &b,
                        const std::vector<qint64> &a) {
        for (const double p : {0.5, 0.99}) {
            const auto cell = [p](const std::vector<qint64> &values) {
                return values.empty() ? QByteArray("-")
                                      : QByteArray::number(percentile(values, p), 'f', 2) + " ms";
            };
            const QByteArray ratio = a.empty() || b.empty()
                                         ? QByteArray("-")
                                         : QByteArray::number(percentile(b, p) / percentile(a, p),
                                                              'f',
                                                              2)
                                               + 'x';
            std::printf("   %-22s p%-3d %13s %13s %9s\n",
                        name,
                        int(p * 100),
                        cell(b).constData(),
                        cell(a).constData(),
                        ratio.constData());
        }
    };
    row("visitor -> console", inAcross, inSame);
    row("console -> visitor", backAcross, backSame);
    std::printf("   arrived: to the console on B %zu of %zu, on A %zu of %zu; answers back %zu and "
                "%zu of %zu\n",
                inAcross.size(),
                each,
                inSame.size(),
                each,
                backAcross.size(),
                backSame.size(),
                each);
    std::printf("   (target: across p99 <= 30 ms and <= 3x the same-instance p99)\n\n");
    return true;
}

struct Throughput
{
    size_t got = 0;
    size_t total = 0;
    double perSecond = 0;
    // Seconds per message: all instances, the database, the consoles, the visitors (this program).
    double serviceCpu = 0;
    double databaseCpu = 0;
    double consoleCpu = 0;
    double visitorCpu = 0;
};

// 2. 400 visitors, 4 operators. On two instances, operators 0 and 1 on A, 2 and 3 on B, and
// each operator's visitors half on A, half on B.
std::optional<Throughput> throughput(const Cluster &cluster, int instances)
{
    Deployment deployment(instances);
    if (!deployment.start())
        return std::nullopt;
    const auto instanceOf = [&](int index) -> ServiceRun & {
        return *deployment.services[size_t(index % instances)];
    };
    for (int c = 0; c < Operators; ++c) {
        ServiceRun &service = instanceOf(c / 2);
        if (!deployment.addConsole(service.base(), service.relayPort))
            return std::nullopt;
    }
    std::vector<qint64> answers;
    for (int i = 0; i < ScaleVisitors; ++i) {
        if (!deployment.addVisitor(instanceOf(i / Operators).base(), i % Operators, answers))
            return std::nullopt;
    }
    deployment.warmUp(100);
    const auto cpu = [&] {
        double services = 0;
        for (const auto &service : deployment.services)
            services += service->cpuSeconds();
        double consoles = 0;
        for (const auto &console : deployment.consoles)
            consoles += console->cpuSeconds();
        return std::array<double, 4>{services,
                                     cluster.cpuSeconds(),
                                     consoles,
                                     processCpu(QCoreApplication::applicationPid()).seconds};
    };
    const auto cpuBefore = cpu();
    const auto from = deployment.marks();
    const qint64 first = nowNs();
    sendRounds(deployment.all(), 0, BurstMessages, 0);
    Throughput result;
    result.total = size_t(ScaleVisitors * BurstMessages);
    spin([&] { return deployment.countSince(from, BurstMessages) >= result.total; }, 60000);
    const auto receipts = deployment.since(from, BurstMessages);
    qint64 lastIn = first;
    for (const Receipt &r : receipts)
        lastIn = std::max(lastIn, r.ns);
    result.got = receipts.size();
    result.perSecond = double(result.got) / (double(lastIn - first) / 1e9);
    if (result.got > 0) {
        const auto cpuAfter = cpu();
        const auto perMessage = [&](size_t i) {
            return (cpuAfter[i] - cpuBefore[i]) / double(result.got);
        };
        result.serviceCpu = perMessage(0);
        result.databaseCpu = perMessage(1);
        result.consoleCpu = perMessage(2);
        result.visitorCpu = perMessage(3);
    }
    return result;
}

// 3. Through nginx; instance A killed after half the rounds.
bool killOne()
{
    FrontProxy proxy;
    Deployment deployment(2,
                          {QStringLiteral("--public-url"),
                           proxy.webHost(),
                           QStringLiteral("--trusted-proxy"),
                           QStringLiteral("127.0.0.1")});
    if (!deployment.start())
        return false;
    ServiceRun &a = *deployment.services[0];
    ServiceRun &b = *deployment.services[1];
    if (!proxy.start({{a.httpPort, a.relayPort}, {b.httpPort, b.relayPort}})) {
        std::fprintf(stderr, "nginx did not start: %s\n", proxy.errorLog().constData());
        return false;
    }
    for (int c = 0; c < Operators; ++c) {
        if (!deployment.addConsole(proxy.webHost(), proxy.relayPort()))
            return false;
    }
    std::vector<qint64> answers;
    for (int i = 0; i < ScaleVisitors; ++i) {
        if (!deployment.addVisitor(proxy.webHost(), i % Operators, answers))
            return false;
    }
    deployment.warmUp(100);
    const auto from = deployment.marks();
    int reconnected = 0;
    sendRounds(deployment.all(), 0, BurstMessages, 100, [&](int sequence) {
        if (sequence != BurstMessages / 2)
            return;
        a.kill();
        // The proxy closes what went to A; whoever lost the link comes back as the page does,
        // with the number and token it had, sending again what was not stored.
        pause(500);
        for (auto &visitor : deployment.visitors) {
            if (!visitor->connected()) {
                const int console = deployment.operatorOf[visitor.get()];
                visitor->open(proxy.webHost(), deployment.consoles[size_t(console)]->operatorId);
                ++reconnected;
            }
        }
    });
    const size_t total = size_t(ScaleVisitors * BurstMessages);
    // Consoles whose relay link went to A reconnect after their 10 s countdown.
    spin([&] { return deployment.countSince(from, BurstMessages) >= total; }, 60000);
    pause(1000); // anything sent twice would show now
    std::printf("3. %d visitors x %d messages (rounds 100 ms apart) across %d operators through "
                "nginx in front of two instances; instance A killed after round %d, %d visitors "
                "came back through nginx\n",
                ScaleVisitors,
                BurstMessages,
                Operators,
                BurstMessages / 2,
                reconnected);
    printAudit("one of two instances killed mid-burst",
               audit(deployment.since(from, BurstMessages), 0, deployment.all(), BurstMessages));
    std::printf("   (target: lost 0, duplicated 0)\n");
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (NginxProcess::program().isEmpty()) {
        std::fprintf(stderr, "nginx is not installed\n");
        return 1;
    }
    Cluster cluster;
    if (!cluster.start()) {
        std::fprintf(stderr, "the PostgreSQL cluster did not start\n");
        return 1;
    }
    std::printf("pelora-service instances on one PostgreSQL database, consoles as processes of "
                "their own, WebSocket visitors\n\n");
    if (!latency()) {
        std::fprintf(stderr, "part 1 could not set up its services, consoles and visitors\n");
        return 1;
    }

    const std::optional<Throughput> one = throughput(cluster, 1);
    const std::optional<Throughput> two = throughput(cluster, 2);
    if (!one || !two) {
        std::fprintf(stderr, "part 2 could not set up its services, consoles and visitors\n");
        return 1;
    }
    std::printf("2. burst of %d visitors x %d messages across %d operators, from the first send "
                "to the last arrival\n",
                ScaleVisitors,
                BurstMessages,
                Operators);
    const auto line = [](const char *name, const Throughput &t) {
        std::printf("   %-15s %zu of %zu arrived, %.0f messages/s; CPU per message: services %.0f "
                    "us, database %.0f us, consoles %.0f us, visitors %.0f us\n",
                    name,
                    t.got,
                    t.total,
                    t.perSecond,
                    t.serviceCpu * 1e6,
                    t.databaseCpu * 1e6,
                    t.consoleCpu * 1e6,
                    t.visitorCpu * 1e6);
    };
    line("one instance:", *one);
    line("two instances:", *two);
    if (one->got == one->total && two->got == two->total)
        std::printf("   two / one: %.2fx (target >= 0.9x)\n\n", two->perSecond / one->perSecond);
    else
        std::printf(
            "   two / one: not comparable, messages did not all arrive (target >= 0.9x)\n\n");

    if (!killOne()) {
        std::fprintf(stderr, "part 3 could not set up its services, proxy, consoles and visitors\n");
        return 1;
    }
    return 0;
}
