#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What the command line sets. Nothing else configures the service.
struct ServiceConfig
{
    quint16 httpPort = 8080;
    quint16 relayPort = 1728;
    QString dataDir; // database file, uploads and user pictures (default: beside the program)
    QUrl publicUrl;  // empty: http://127.0.0.1:<bound HTTP port>/
    QString dbDriver = QStringLiteral("QSQLITE");
    QString dbHost;
    int dbPort = -1;
    QString dbName; // SQLite: file name inside dataDir; PostgreSQL: database name
    QString dbUser;
    QString dbPasswordFile; // read once, never logged
    bool p2pDefault = false;
    QString latestVersion = QStringLiteral(PELORA_VERSION);
    QString releaseNotesFile;
    QString programFile;
    qint64 maxUploadBytes = 20 * 1024 * 1024;
    // The longest upload request body: "&filedata=" and the Base64 of the largest file, with
    // room for a few more form fields.
    qint64 maxUploadBodyBytes() const { return (maxUploadBytes + 2) / 3 * 4 + 1024; }
    int accountsPerHour = 20; // new accounts one address may make
    int uploadsPerHour = 200; // uploads one address may make
    // The reverse proxy whose X-Forwarded-For is believed; no address believes none.
    QHostAddress trustedProxy;

    // The caller's address: the peer itself, or, when the peer is the trusted proxy, the last
    // address its X-Forwarded-For names (the one the proxy itself saw; earlier ones are the
    // caller's own word).
    QHostAddress clientAddress(const QHostAddress &peer, const QByteArray &forwardedFor) const;

    // Parses the arguments after the program name; on failure returns nothing and sets error.
    static std::optional<ServiceConfig> parse(const QStringList &arguments, QString *error);
};
