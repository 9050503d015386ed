// A hostile peer of the local server, as its own process: p2pflood PORT COUNT BYTES ADDRESS...
// opens COUNT connections to 127.0.0.1:PORT, bound in turn to the ADDRESSes given, and sends
// BYTES bytes without an end on each (0: stays silent). Prints "ready" once every connection
// has been answered or failed, then holds them until its input closes.
#include "platform/openfilelimit.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    OpenFileLimit::raise();
    const auto port = quint16(args.at(1).toUInt());
    const int count = args.at(2).toInt();
    const QByteArray load(args.at(3).toLongLong(), 'x');
    const QStringList addresses = args.mid(4);

    // Connections go out in small waves: a storm would overflow the listener's accept queue.
    constexpr int Wave = 25;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int settled = 0;
    QObject waves;
    std::function<void()> connectWave;
    const auto settle = [&] {
        if (++settled == count) {
            std::printf("ready\n");
            std::fflush(stdout);
        } else if (settled == int(sockets.size())) {
            QTimer::singleShot(5, &waves, connectWave);
        }
    };
    connectWave = [&] {
        const int end = std::min(count, int(sockets.size()) + Wave);
        while (int(sockets.size()) < end) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket *raw = socket.get();
            auto done = std::make_shared<bool>(false);
            const auto once = [settle, done] {
                if (!std::exchange(*done, true))
                    settle();
            };
            QObject::connect(raw, &QAbstractSocket::connected, raw, [raw, &load, once] {
                if (!load.isEmpty())
                    raw->write(load);
                once();
            });
            QObject::connect(raw, &QAbstractSocket::errorOccurred, raw, once);
            raw->bind(QHostAddress(addresses.at(int(sockets.size()) % addresses.size())));
            raw->connectToHost(QHostAddress::LocalHost, port);
            sockets.push_back(std::move(socket));
        }
    };
    connectWave();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
