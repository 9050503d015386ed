#include "service/migrations.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace {
bool isSqlite(const QSqlDatabase &db)
{
    return db.driverName() == QStringLiteral("QSQLITE");
}

// Runs statements in order; the first failure names itself in error.
bool run(QSqlDatabase &db, const QStringList &statements, QString *error)
{
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

bool addMissingColumn(QSqlDatabase &db,
                      const QString &table,
                      const QString &column,
                      const QString &type,
                      QString *error)
{
    // Our own names only, never outside input.
    if (db.record(table).contains(column))
        return true;
    return run(db,
               {QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + column
                + u' ' + type},
               error);
}

// Every step creates only what is missing: databases made before the steps were numbered have
// some of it already.
bool accountsAndVisitors(QSqlDatabase &db, QString *error)
{
    return run(db,
               {QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS accounts (id BIGINT PRIMARY KEY, "
                    "key_hash VARCHAR(64) NOT NULL UNIQUE, name TEXT NOT NULL, gender TEXT, "
                    "city TEXT, phone TEXT, email TEXT, im TEXT, signature TEXT, "
                    "p2p INTEGER NOT NULL, created BIGINT NOT NULL)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS visitors (id BIGINT PRIMARY KEY, "
                               "operator_id BIGINT NOT NULL, last_visit BIGINT)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS visits (id BIGINT PRIMARY KEY, "
                               "operator_id BIGINT NOT NULL, visitor_id BIGINT NOT NULL, "
                               "at BIGINT NOT NULL, ip TEXT, page_url TEXT, page_title TEXT, "
                               "referrer TEXT, keyword TEXT, engine TEXT)"),
                QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS visits_by_operator ON visits (operator_id, at)"),
                QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS sessions (secret_hash VARCHAR(64) PRIMARY KEY, "
                    "operator_id BIGINT NOT NULL, created BIGINT NOT NULL)"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_by_operator ON sessions "
                               "(operator_id, created)"),
                QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS machines (machine_hash VARCHAR(64) PRIMARY "
                    "KEY, account_id BIGINT NOT NULL, seen BIGINT NOT NULL)")},
               error);
}

bool messageQueue(QSqlDatabase &db, QString *error)
{
    // The database numbers the messages; the numbers are never given twice, so a console can
    // tell a message it already has by its number.
    const QString idColumn = isSqlite(db) ? QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")
                                          : QStringLiteral("id BIGSERIAL PRIMARY KEY");
    if (!run(db,
             {QStringLiteral("CREATE TABLE IF NOT EXISTS messages (") + idColumn
                  + QStringLiteral(", direction INTEGER NOT NULL, operator_id BIGINT NOT NULL, "
                                   "visitor_id BIGINT NOT NULL, body TEXT NOT NULL)"),
              QStringLiteral("CREATE INDEX IF NOT EXISTS messages_by_operator ON messages "
                             "(direction, operator_id, id)"),
              QStringLiteral("CREATE INDEX IF NOT EXISTS messages_by_visitor ON messages "
                             "(direction, visitor_id, id)"),
              // A page numbers what it sends and sends it again until it hears it was stored:
              // the newest stored number per page tells a repeat, also after a restart.
              QStringLiteral("CREATE TABLE IF NOT EXISTS page_sent (visitor_id BIGINT NOT NULL, "
                             "page VARCHAR(32) NOT NULL, seq BIGINT NOT NULL, at BIGINT NOT NULL, "
                             "PRIMARY KEY (visitor_id, page))")},
             error))
        return false;
    if (!db.tables().contains(QStringLiteral("queue")))
        return true;
    // The earlier table numbered its rows itself: its messages move over in their order.
    return run(db,
               {QStringLiteral("INSERT INTO messages (direction, operator_id, visitor_id, body) "
                               "SELECT direction, operator_id, visitor_id, body FROM queue "
                               "ORDER BY id"),
                QStringLiteral("DROP TABLE queue")},
               error);
}

// Visitors stored before tokens existed hold none and get a new number on their next visit;
// accounts made before keys were sealed get theirs sealed at their next login.
bool tokensAndSealedKeys(QSqlDatabase &db, QString *error)
{
    return addMissingColumn(db,
                            QStringLiteral("visitors"),
                            QStringLiteral("token_hash"),
                            QStringLiteral("VARCHAR(64)"),
                            error)
           && addMissingColumn(db,
                               QStringLiteral("accounts"),
                               QStringLiteral("key_sealed"),
                               QStringLiteral("TEXT"),
                               error);
}

// What several instances of the service on one database share beyond the queue: who is online
// where, the account's current console, and what each web API console was sent. On a server
// database, numbers of accounts, visitors and visits come from sequences, so that instances
// never hand out the same one; each starts after what its table holds (and its first number).
bool sharedState(QSqlDatabase &db, QString *error)
{
    if (!run(db,
             {QStringLiteral("CREATE TABLE IF NOT EXISTS operator_state (operator_id BIGINT "
                             "PRIMARY KEY, console_id VARCHAR(64), console_port INTEGER NOT "
                             "NULL DEFAULT 0, seen BIGINT NOT NULL DEFAULT 0, relay_instance "
                             "VARCHAR(40), relay_until BIGINT NOT NULL DEFAULT 0)"),
              QStringLiteral("CREATE TABLE IF NOT EXISTS console_streams (operator_id BIGINT "
                             "NOT NULL, console_id VARCHAR(64) NOT NULL, sent TEXT NOT NULL, "
                             "PRIMARY KEY (operator_id, console_id))")},
             error))
        return false;
    if (isSqlite(db))
        return true;
    const std::pair<QString, qint64> numbered[] = {{QStringLiteral("accounts"), 10000},
                                                   {QStringLiteral("visitors"), 100000},
                                                   {QStringLiteral("visits"), 0}};
    for (const auto &[table, base] : numbered) {
        // Our own names only.
        const QString sequence = table + QStringLiteral("_numbers");
        if (!run(db,
                 {QStringLiteral("CREATE SEQUENCE IF NOT EXISTS ") + sequence,
                  QStringLiteral("SELECT setval('%1', GREATEST(COALESCE(MAX(id), 0), %2) + 1, "
                                 "false) FROM %3")
                      .arg(sequence)
                      .arg(base)
                      .arg(table)},
                 error))
            return false;
    }
    return true;
}

using Step = std::function<bool(QSqlDatabase &, QString *)>;

// Step n is steps()[n - 1]. Steps are only ever appended: a database records how far it got.
const QList<Step> &steps()
{
    static const QList<Step> all = {accountsAndVisitors,
                                    messageQueue,
                                    tokensAndSealedKeys,
                                    sharedState};
    return all;
}

// Serialises upgrades of services that start together on one server database; the number is
// this program's own.
constexpr qint64 upgradeLock = 0x70656c6f7261;
} // namespace

int Migrations::latest()
{
    return int(steps().size());
}

int Migrations::version(const QSqlDatabase &db)
{
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool Migrations::upgrade(QSqlDatabase &db, QString *error)
{
    const bool serverDatabase = !isSqlite(db);
    if (serverDatabase
        && !run(db, {QStringLiteral("SELECT pg_advisory_lock(%1)").arg(upgradeLock)}, error))
        return false;
    bool upgraded = run(db,
                        {QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version "
                                        "INTEGER PRIMARY KEY, applied BIGINT NOT NULL)")},
                        error);
    const int from = upgraded ? version(db) : 0;
    if (upgraded && from > latest()) {
        *error = QStringLiteral("the database was upgraded by a newer service (schema %1; this "
                                "one knows %2)")
                     .arg(from)
                     .arg(latest());
        upgraded = false;
    }
    for (int step = from + 1; upgraded && step <= latest(); ++step) {
        upgraded = db.transaction();
        if (!upgraded)
            *error = db.lastError().text();
        else
            upgraded = steps().at(step - 1)(db, error);
        if (upgraded) {
            QSqlQuery record(db);
            record.prepare(
                QStringLiteral("INSERT INTO schema_version (version, applied) VALUES (?, ?)"));
            record.addBindValue(step);
            record.addBindValue(QDateTime::currentSecsSinceEpoch());
            upgraded = record.exec() && db.commit();
            if (!upgraded && error->isEmpty())
                *error = record.lastError().text();
        }
        if (!upgraded) {
            db.rollback();
            *error = QStringLiteral("schema step %1: %2").arg(step).arg(*error);
        }
    }
    if (serverDatabase) {
        QString ignored;
        run(db, {QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(upgradeLock)}, &ignored);
    }
    return upgraded;
}
