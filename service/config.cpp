/*
 * Turns the service's command-line arguments into a ServiceConfig, checking each value as it goes.
 * Any bad value, an unknown option or --help stores a message in *error and returns nothing, so
 * the caller must pass a non-null error pointer. clientAddress later uses the parsed trusted proxy
 * to pick the address that rate limits apply to.
 */
#include "service/config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace {
// Accepts only an unsigned decimal up to 65535: "0" passes (for the free-port case), while "-1",
// "abc" and "70000" fail, and *port is left untouched on failure.
bool toPort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}
} // namespace

// Returns the connection's peer unless the trusted proxy is set and is that peer.
QHostAddress ServiceConfig::clientAddress(const QHostAddress &peer,
                                          const QByteArray &forwardedFor) const
{
    if (trustedProxy.isNull() || !peer.isEqual(trustedProxy, QHostAddress::TolerantConversion))
        return peer;
    const QHostAddress forwarded(QString::fromLatin1(forwardedFor.split(',').last().trimmed()));
    return forwarded.isNull() ? peer : forwarded;
}

std::optional<ServiceConfig> ServiceConfig::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("悦语台 reference service"));
    const QCommandLineOption http(QStringLiteral("http-port"),
                                  QStringLiteral("HTTP and WebSocket port (0 = any free port)."),
                                  QStringLiteral("port"),
                                  QStringLiteral("8080"));
    const QCommandLineOption relay(QStringLiteral("relay-port"),
                                   QStringLiteral("Relay TCP port (0 = any free port)."),
                                   QStringLiteral("port"),
                                   QStringLiteral("1728"));
    const QCommandLineOption data(QStringLiteral("data-dir"),
                                  QStringLiteral("Folder for the database and stored files."),
                                  QStringLiteral("dir"));
    const QCommandLineOption url(QStringLiteral("public-url"),
                                 QStringLiteral("Base address the pages use, ending with /."),
                                 QStringLiteral("url"));
    const QCommandLineOption driver(QStringLiteral("db-driver"),
                                    QStringLiteral("QSQLITE (default) or QPSQL."),
                                    QStringLiteral("driver"),
                                    QStringLiteral("QSQLITE"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"),
                                    QStringLiteral("Database host."),
                                    QStringLiteral("host"));
    const QCommandLineOption dbPort(QStringLiteral("db-port"),
                                    QStringLiteral("Database port."),
                                    QStringLiteral("port"));
    const QCommandLineOption dbName(QStringLiteral("db-name"),
                                    QStringLiteral("Database name (SQLite: file in the data dir)."),
                                    QStringLiteral("name"));
    const QCommandLineOption dbUser(QStringLiteral("db-user"),
                                    QStringLiteral("Database user."),
                                    QStringLiteral("user"));
    const QCommandLineOption dbPassword(QStringLiteral("db-password-file"),
                                        QStringLiteral("File holding the database password."),
                                        QStringLiteral("file"));
    const QCommandLineOption p2p(QStringLiteral("allow-p2p"),
                                 QStringLiteral("New accounts may use P2P."));
    const QCommandLineOption version(QStringLiteral("latest-version"),
                                     QStringLiteral("Newest console version offered."),
                                     QStringLiteral("x.y.z"));
    const QCommandLineOption notes(QStringLiteral("release-notes"),
                                   QStringLiteral("UTF-8 file with the release notes."),
                                   QStringLiteral("file"));
    const QCommandLineOption program(QStringLiteral("program-file"),
                                     QStringLiteral("Console program served as the update."),
                                     QStringLiteral("file"));
    const QCommandLineOption upload(QStringLiteral("max-upload-mb"),
                                    QStringLiteral("Largest accepted upload in MiB."),
                                    QStringLiteral("mb"),
                                    QStringLiteral("20"));
    const QCommandLineOption accounts(QStringLiteral("accounts-per-hour"),
                                      QStringLiteral("New accounts one address may make per hour."),
                                      QStringLiteral("n"),
                                      QStringLiteral("20"));
    const QCommandLineOption uploads(QStringLiteral("uploads-per-hour"),
                                     QStringLiteral("Uploads one address may make per hour."),
                                     QStringLiteral("n"),
                                     QStringLiteral("200"));
    const QCommandLineOption proxy(QStringLiteral("trusted-proxy"),
                                   QStringLiteral("Reverse proxy whose X-Forwarded-For is taken."),
                                   QStringLiteral("address"));
    parser.addOptions({http,
                       relay,
                       data,
                       url,
                       driver,
                       dbHost,
                       dbPort,
                       dbName,
                       dbUser,
                       dbPassword,
                       p2p,
                       version,
                       notes,
                       program,
                       upload,
                       accounts,
                       uploads,
                       proxy});
    parser.addHelpOption();

    // QCommandLineParser treats the first element as the program name, so arguments must not
    // contain it; parse() rather than process() keeps the parser from exiting the program.
    if (!parser.parse(QStringList{QStringLiteral("pelora-service")} + arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // The help text is returned as the "error", so the caller prints it and stops.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return std::nullopt;
    }
    ServiceConfig config;
    // The defaults 8080 and 1728 go through the same check as given values.
    if (!toPort(parser.value(http), &config.httpPort)
        || !toPort(parser.value(relay), &config.relayPort)) {
        *error = QStringLiteral("invalid port");
        return std::nullopt;
    }
    // By default the database and the stored files live beside the program.
    config.dataDir = parser.isSet(data) ? parser.value(data)
                                        : QDir(QCoreApplication::applicationDirPath())
                                              .filePath(QStringLiteral("pelora-service-data"));
    // Without this option publicUrl keeps its default.
    if (parser.isSet(url)) {
        config.publicUrl = QUrl(parser.value(url));
        if (!config.publicUrl.isValid() || !config.publicUrl.path().endsWith(u'/')) {
            *error = QStringLiteral("the public URL must be valid and end with /");
            return std::nullopt;
        }
    }
    config.dbDriver = parser.value(driver);
    // The comparison is case-sensitive, so "qsqlite" is rejected.
    if (config.dbDriver != QStringLiteral("QSQLITE") && config.dbDriver != QStringLiteral("QPSQL")) {
        *error = QStringLiteral("unknown database driver");
        return std::nullopt;
    }
    config.dbHost = parser.value(dbHost);
    // An unset database port leaves config.dbPort at its default rather than 0.
    if (parser.isSet(dbPort)) {
        quint16 port = 0;
        if (!toPort(parser.value(dbPort), &port)) {
            *error = QStringLiteral("invalid database port");
            return std::nullopt;
        }
        config.dbPort = port;
    }
    // Unset options yield empty strings here.
    config.dbName = parser.value(dbName);
    config.dbUser = parser.value(dbUser);
    config.dbPasswordFile = parser.value(dbPassword);
    config.p2pDefault = parser.isSet(p2p);
    if (parser.isSet(version))
        config.latestVersion = parser.value(version).trimmed();
    config.releaseNotesFile = parser.value(notes);
    config.programFile = parser.value(program);
    bool ok = false;
    const qint64 megabytes = parser.value(upload).toLongLong(&ok);
    if (!ok || megabytes <= 0) {
        *error = QStringLiteral("invalid upload limit");
        return std::nullopt;
    }
    // The 20 MiB default becomes 20971520 bytes.
    config.maxUploadBytes = megabytes * 1024 * 1024;
    const int perHourAccounts = parser.value(accounts).toInt(&ok);
    // The result is captured now because the next toInt() overwrites ok.
    const bool accountsOk = ok && perHourAccounts > 0;
    const int perHourUploads = parser.value(uploads).toInt(&ok);
    // Both hourly limits must parse and be at least 1, and one message covers either failure.
    if (!accountsOk || !ok || perHourUploads <= 0) {
        *error = QStringLiteral("invalid rate limit");
        return std::nullopt;
    }
    config.accountsPerHour = perHourAccounts;
    config.uploadsPerHour = perHourUploads;
    // Left unset, trustedProxy stays null, and clientAddress then always returns the peer.
    if (parser.isSet(proxy)) {
        config.trustedProxy = QHostAddress(parser.value(proxy));
        if (config.trustedProxy.isNull()) {
            *error = QStringLiteral("invalid trusted proxy address");
            return std::nullopt;
        }
    }
    return config;
}
