// What keeping an open conversation's history file current costs, for a history of 1,000 and
// of 10,000 messages: a line added (the typing path), the part of each write that runs on the
// GUI thread (serialising), the part that runs on the writer's thread (file, sync, rename),
// and the longest the event loop waits while a conversation goes on with the writer at work,
// against the same conversation without it. Run with
//   bench_history
#include "dialog/chathistory.h"
#include "dialog/historywriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {
constexpr int ConversationMs = 4000;
constexpr int LineEveryMs = 50;

QString message(int i)
{
    return QStringLiteral("<span style=\"font-weight:bold;color:#FF0000\">第%1句：您好，请问这件"
                          "商品还有货吗？😀</span>")
        .arg(i);
}

void addLine(ChatHistory &history, int i)
{
    const bool visitor = i % 2 == 0;
    history.AddNode(visitor ? QStringLiteral("im_from") : QStringLiteral("im_to"),
                    visitor ? QStringLiteral("北京访客") : QStringLiteral("您"),
                    QStringLiteral("2009-3-%1 9:04:07").arg(5 + i / 4000),
                    message(i));
}

ChatHistory historyOf(int messages)
{
    ChatHistory history;
    history.setVisitor(QStringLiteral("1001"), QStringLiteral("北京"));
    for (int i = 0; i < messages; ++i)
        addLine(history, i);
    return history;
}

// Milliseconds per call, over the given number of calls.
double timed(int calls, const std::function<void()> &call)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        call();
    return double(timer.nsecsElapsed()) / 1e6 / calls;
}

// A conversation of ConversationMs: a line every LineEveryMs, with or without the writer;
// the longest gap between two ticks of a 1 ms timer, in milliseconds.
double longestWait(ChatHistory &history, const QString &path, bool writing)
{
    HistoryWriter writer(history);
    if (writing)
        writer.start(path);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    QTimer talk;
    talk.setInterval(LineEveryMs);
    int line = 0;
    QObject::connect(&talk, &QTimer::timeout, [&] { addLine(history, line++); });
    QEventLoop loop;
    QTimer::singleShot(ConversationMs, &loop, &QEventLoop::quit);
    beat.start();
    talk.start();
    loop.exec();
    return double(longest) / 1e6;
}

QString ms(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" ms");
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir folder;
    QList<double> serialising;
    for (const int messages : {1000, 10000}) {
        ChatHistory history = historyOf(messages);
        const QString path = ChatHistory::filePath(folder.path(), QString::number(messages));
        const QByteArray bytes = history.serialise();
        const double serialise = timed(10, [&] { history.serialise(); });
        const double writing = timed(10, [&] { ChatHistory::write(path, bytes); });
        int next = messages;
        const double adding = timed(100, [&] { addLine(history, next++); });
        const double quiet = longestWait(history, path, false);
        const double busy = longestWait(history, path, true);
        serialising.append(serialise);
        out << messages << " messages (" << bytes.size() / 1024 << " KiB):\n"
            << "  a line added: " << ms(adding) << "\n"
            << "  a write, GUI thread (serialising): " << ms(serialise) << "\n"
            << "  a write, writer thread (file, sync, rename): " << ms(writing) << "\n"
            << "  longest event-loop wait in " << ConversationMs / 1000
            << " s of conversation: without writer " << ms(quiet) << ", with writer " << ms(busy)
            << " (ratio " << QString::number(busy / quiet, 'f', 2) << ")\n";
    }
    out << "serialising 10,000 / 1,000 messages: "
        << QString::number(serialising.last() / serialising.first(), 'f', 2) << Qt::endl;
    return 0;
}
