// Dispatch speed of "02" and "03" with 10, 1,000 and 30,000 visitors: each message is looked
// up by visitor number (as the relay link and the web API do) and handed to CheckData.
// Sounds, tips and automatic dialogs are off.

#include "visitors/visitordesk.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <ctime>
#include <utility>

namespace {

constexpr int Rounds = 3;

QString visitorInfo(const QString &number)
{
    return QStringLiteral("02\t1\t") + number
           + QStringLiteral("\t10.0.0.7\t%B1%B1%BE%A9\t2009-3-5 9:04:07\t2009-3-1 18:30:00\tgb2312"
                            "\t\tzh-cn\t32\t1024x768\thttp://www.baidu.com/s?wd=%D6%D0%CE%C4"
                            "\t\t\tIE 8.0\tWindows XP\t\t首页\thttp://shop.example/");
}

// CPU time of this thread: other work on a shared machine does not count.
qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Nanoseconds per message, best of a few rounds. Each text is made afresh from the visitor's
// number, as a socket read hands it over, so reading it costs what it costs there.
double run(VisitorDesk &desk, const QList<int> &order, QString (*message)(int), int messages)
{
    double best = 0;
    for (int round = 0; round < Rounds; ++round) {
        const qint64 start = threadNanoseconds();
        for (int i = 0; i < messages; ++i) {
            const QString text = message(order.at(i % order.size()));
            // As the relay link does: "02" names the visitor in field 2, others last.
            const QString number = text.startsWith(QLatin1String("02\t"))
                                       ? text.section(u'\t', 2, 2)
                                       : text.section(u'\t', -1);
            const auto index = desk.visitors.findOrAppend(number);
            desk.dispatcher.CheckData(*index, text);
        }
        const double perMessage = double(threadNanoseconds() - start) / messages;
        best = round == 0 ? perMessage : std::min(best, perMessage);
        // The dialogs take the entries now and then.
        for (int slot = 1; slot <= desk.visitors.upperBound(); ++slot)
            desk.visitors.edit(qint16(slot)).Inbox.clear();
    }
    return best;
}

QString chatMessage(int number)
{
    return QStringLiteral("03\t0\t<p>你好，请问有货吗？</p>\t") + QString::number(number);
}

QString infoMessage(int number)
{
    return visitorInfo(QString::number(number));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Messages per round; the first argument changes it.
    const int messages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300000;
    if (messages <= 0)
        return 1;
    // Random: each message is for any visitor (the worst case for the memory caches).
    // In turn: the visitors write one after another, in the order they arrived.
    for (const bool random : {true, false}) {
        QRandomGenerator generator(2817);
        std::printf("%s\n%8s %14s %14s\n",
                    random ? "messages for random visitors" : "messages for visitors in turn",
                    "visitors",
                    "\"02\"/s",
                    "\"03\"/s");
        double base02 = 0;
        double base03 = 0;
        for (const int count : {10, 1000, 30000}) {
            VisitorDesk desk;
            desk.settings.PlaySound = 0;
            desk.settings.AutoTip = 0;
            desk.settings.AutoDialogMsg = 0;
            QList<int> numbers;
            for (int i = 0; i < count; ++i) {
                numbers << 10000000 + int(generator.bounded(90000000));
                desk.dispatcher.CheckData(*desk.visitors.findOrAppend(
                                              QString::number(numbers.last())),
                                          infoMessage(numbers.last()));
            }
            QList<int> order;
            for (int i = 0; i < count; ++i)
                order << numbers.at(random ? int(generator.bounded(count)) : i);
            const double ns02 = run(desk, order, infoMessage, messages);
            const double ns03 = run(desk, order, chatMessage, messages);
            if (count == 10) {
                base02 = ns02;
                base03 = ns03;
            }
            std::printf("%8d %14.0f %14.0f\n", count, 1e9 / ns02, 1e9 / ns03);
            if (count == 30000)
                std::printf("time per message, 30,000 vs 10: \"02\" %.2f, \"03\" %.2f\n\n",
                            ns02 / base02,
                            ns03 / base03);
        }
    }
    return 0;
}
