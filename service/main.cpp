#include "service/service.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<ServiceConfig> config = ServiceConfig::parse(app.arguments().mid(1), &error);
    if (!config) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    Service service(*config);
    if (!service.start(&error)) {
        std::fprintf(stderr, "pelora-service: %s\n", qPrintable(error));
        return 1;
    }
    // Ended rather than left deaf: consoles and visitors go to another instance, and whoever
    // supervises this one starts it again.
    QObject::connect(&service.exchange(), &Exchange::databaseLost, &app, [] {
        std::fprintf(stderr, "pelora-service: lost the connection to the database\n");
        QCoreApplication::exit(3);
    });
    // One line each, read by scripts and tests.
    std::printf("http-port %u\nrelay-port %u\ndemo-page %sdemo.htm\n",
                service.httpPort(),
                service.relayPort(),
                qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
