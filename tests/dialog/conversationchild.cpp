// A conversation that goes on until the process is killed: the real dialog session over a
// visitor table, with a long earlier history. Prints its program folder, then the number of
// each exchange (the operator's line and the visitor's answer) once the session has it.
#include "dialog/chathistory.h"
#include "dialog/dialogsession.h"
#include "fakedialoghost.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int EarlierMessages = 5000;
constexpr int ExchangeInterval = 20;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    FakeDialogHost host;
    host.clock.set(QDateTime(QDate(2009, 3, 5), QTime(9, 0)));
    const int index = host.addVisitor(QStringLiteral("1001"));

    ChatHistory earlier;
    for (int i = 1; i <= EarlierMessages; ++i)
        earlier.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-4 9:00:00"),
                        QStringLiteral("以前的第%1句").arg(i));
    if (!earlier.save(ChatHistory::filePath(host.programFolder(), QStringLiteral("1001"))))
        return 1;

    DialogSession session(host);
    session.SetClient(index);
    std::printf("%s\n", qPrintable(host.programFolder()));
    std::fflush(stdout);

    int exchange = 0;
    QTimer talk;
    talk.setInterval(ExchangeInterval);
    QObject::connect(&talk, &QTimer::timeout, &app, [&] {
        ++exchange;
        session.Send(QStringLiteral("第%1句").arg(exchange), MessageStyle::base());
        host.visitorSlot(index).Inbox += QChar(0) + QStringLiteral("03\t0\t答%1\t").arg(exchange);
        session.Timer1Tick();
        std::printf("%d\n", exchange);
        std::fflush(stdout);
    });
    talk.start();
    return app.exec();
}
