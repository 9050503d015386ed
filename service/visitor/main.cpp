// pelora-visitor: one visitor typing on stdin, or many simulated visitors for load runs, on the
// console's own TCP port.
#include "service/visitor/p2pvisitor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
// Flushes after every line so output shows at once when stdout is a pipe.
void print(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// What a typed line means: a chat text, or one of the visitor's other messages.
QString messageForLine(const QString &line)
{
    // Commands must match the whole trimmed line; anything else, including unknown slash words, is
    // sent as chat in the same "03\t0\t" form as P2pVisitor::chat.
    if (line == QStringLiteral("/shake"))
        return QStringLiteral("07");
    if (line == QStringLiteral("/accept"))
        return QStringLiteral("04\t01");
    if (line == QStringLiteral("/decline"))
        return QStringLiteral("04\t03");
    // Strips the 8 characters of "/typing " and sends the rest as the text.
    if (line.startsWith(QStringLiteral("/typing ")))
        return QStringLiteral("05\t") + line.mid(8);
    // A typed backslash-t becomes a real TAB, so "/raw 04\t02" typed literally sends the fields
    // "04" and "02".
    if (line.startsWith(QStringLiteral("/raw ")))
        return line.mid(5).replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return QStringLiteral("03\t0\t") + line;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Visitors' clients on the console's P2P port. With one visitor, lines "
                       "typed on stdin are chat messages (/shake, /accept, /decline, /typing "
                       "TEXT, /raw FIELDS with \\t, /quit)."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("Console address (loopback only)."),
                                  QStringLiteral("address"),
                                  QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Console port."),
                                  QStringLiteral("port"),
                                  QStringLiteral("2817"));
    const QCommandLineOption number(QStringLiteral("visitor-no"),
                                    QStringLiteral("Number of the first visitor."),
                                    QStringLiteral("n"),
                                    QStringLiteral("900001"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Simulated visitors."),
                                   QStringLiteral("n"),
                                   QStringLiteral("1"));
    const QCommandLineOption messages(QStringLiteral("messages"),
                                      QStringLiteral("Chat messages each visitor sends."),
                                      QStringLiteral("n"),
                                      QStringLiteral("0"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Milliseconds between a visitor's messages."),
                                      QStringLiteral("ms"),
                                      QStringLiteral("1000"));
    const QCommandLineOption gap(QStringLiteral("gap"),
                                 QStringLiteral("Least milliseconds between two writes."),
                                 QStringLiteral("ms"),
                                 QStringLiteral("100"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("Seconds to run (default: until stdin ends "
                                                     "for one visitor, 10 for many)."),
                                      QStringLiteral("s"));
    const QCommandLineOption tag(QStringLiteral("tag"),
                                 QStringLiteral("Connection tag of the \"02\"."),
                                 QStringLiteral("tag"));
    const QCommandLineOption title(QStringLiteral("title"),
                                   QStringLiteral("Page title reported."),
                                   QStringLiteral("text"),
                                   QStringLiteral("pelora-visitor"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Print only the summary."));
    parser.addOptions(
        {host, port, number, count, messages, interval, gap, duration, tag, title, quiet});
    parser.process(app);

    const QHostAddress address(parser.value(host));
    // An address that does not parse is null, is not loopback, and is refused here too, with exit
    // code 2.
    if (!address.isLoopback()) {
        std::fprintf(stderr, "pelora-visitor: only consoles on this machine (127.0.0.0/8)\n");
        return 2;
    }
    // Text that is not a number reads as 0, so "--count abc" gives one visitor, a negative message
    // count gives none, and the interval is at least 1 ms.
    const int visitors = qMax(1, parser.value(count).toInt());
    const int perVisitor = qMax(0, parser.value(messages).toInt());
    const int intervalMs = qMax(1, parser.value(interval).toInt());
    const qint64 firstNo = parser.value(number).toLongLong();
    // Stdin drives the run only for a lone visitor with no scripted messages and no time limit;
    // every other case runs on a timer.
    const bool interactive = visitors == 1 && perVisitor == 0 && !parser.isSet(duration);
    const bool verbose = !parser.isSet(quiet);

    std::vector<std::unique_ptr<P2pVisitor>> clients;
    int failures = 0;
    int connectedCount = 0;
    QElapsedTimer clock;
    clock.start();
    // Totals are read at the end over every client, and elapsed time is shown in seconds with one
    // decimal.
    auto summary = [&] {
        int sent = 0;
        int received = 0;
        for (const auto &client : clients) {
            sent += client->sent();
            received += client->received();
        }
        print(QStringLiteral("visitors %1 connected %2 sent %3 received %4 failed %5 seconds %6")
                  .arg(visitors)
                  .arg(connectedCount)
                  .arg(sent)
                  .arg(received)
                  .arg(failures)
                  .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    };

    for (int i = 0; i < visitors; ++i) {
        P2pVisitor::Visit visit;
        // Visitor numbers are consecutive: first 900001 with count 3 gives 900001, 900002 and
        // 900003.
        visit.visitorNo = QString::number(firstNo + i);
        visit.tag = parser.value(tag);
        visit.pageTitle = parser.value(title);
        // The gap is passed as given, without the clamping the other numbers get.
        auto client = std::make_unique<P2pVisitor>(visit, parser.value(gap).toInt(), &app);
        // The unique_ptr is moved into clients below, so the object and this pointer stay the same
        // for the lambdas.
        P2pVisitor *raw = client.get();
        QObject::connect(raw, &P2pVisitor::messageReceived, &app, [raw, verbose](const QString &m) {
            if (verbose)
                print(raw->visitorNo() + QStringLiteral(" < ") + m);
        });
        QObject::connect(raw,
                         &P2pVisitor::failed,
                         &app,
                         [&failures, raw, verbose](const QString &why) {
                             // Counts every failed signal, so one visitor with several socket
                             // errors adds more than one.
                             ++failures;
                             if (verbose)
                                 print(raw->visitorNo() + QStringLiteral(" ! ") + why);
                         });
        QObject::connect(raw, &P2pVisitor::connected, &app, [&, raw] {
            ++connectedCount;
            if (verbose)
                print(raw->visitorNo() + QStringLiteral(" connected"));
            // Chats are scheduled from the moment of connecting: interval 1000 and messages 3
            // queue at 1, 2 and 3 seconds. The timers have raw as context, and chat only queues;
            // the pace timer does the writing.
            for (int m = 0; m < perVisitor; ++m) {
                QTimer::singleShot(intervalMs * (m + 1), raw, [raw, m] {
                    raw->chat(QStringLiteral("消息 ") + QString::number(m + 1));
                });
            }
        });
        QObject::connect(raw, &P2pVisitor::disconnected, &app, [raw, verbose, interactive] {
            if (verbose)
                print(raw->visitorNo() + QStringLiteral(" closed"));
            // A lone typing visitor ends the program when the console closes the connection.
            if (interactive)
                QCoreApplication::quit();
        });
        // The port text is cut to 16 bits by the cast.
        raw->connectTo(address, quint16(parser.value(port).toUInt()));
        clients.push_back(std::move(client));
    }

    std::unique_ptr<QSocketNotifier> input;
    if (interactive) {
        P2pVisitor *only = clients.front().get();
        // Watches the stdin descriptor so typed lines arrive through the event loop.
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&input, only] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // Zero is end of input and a negative count is a read error; both disable the notifier
            // so it stops firing.
            if (n <= 0) {
                input->setEnabled(false);
                // Let what is queued go out, then end.
                auto *drain = new QTimer(only);
                QObject::connect(drain, &QTimer::timeout, only, [only] {
                    if (!only->hasPending())
                        QCoreApplication::quit();
                });
                drain->start(50);
                return;
            }
            // Empty lines are skipped; each line is trimmed before it is matched or sent.
            const QStringList lines = QString::fromUtf8(buffer, n).split(u'\n', Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                if (line.trimmed() == QStringLiteral("/quit")) {
                    // Quits at once: lines after "/quit" in the same chunk and anything still
                    // queued are not sent.
                    QCoreApplication::quit();
                    return;
                }
                only->send(messageForLine(line.trimmed()));
            }
        });
    } else {
        // Many visitors, or an explicit duration, end by timer; the default is 10 seconds.
        const int seconds = parser.isSet(duration) ? parser.value(duration).toInt() : 10;
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    }
    const int code = app.exec();
    // The summary is printed even with --quiet.
    summary();
    // A nonzero loop code wins; otherwise any failure gives 1, else 0.
    return code != 0 ? code : (failures > 0 ? 1 : 0);
}
