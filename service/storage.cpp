/*
 * Keeps the service's lasting state in one SQL database through Qt SQL, on SQLite or PostgreSQL.
 * That state covers accounts with sealed keys, machines, sessions, visitors, visits, the message
 * queue in both directions, per-console delivery streams and per-operator relay state. Every query
 * uses one named connection opened by open, which must succeed first. On PostgreSQL a second
 * connection only listens for other instances' events. Secrets, keys and machine ids are stored as
 * SHA-256 hashes and found by hashing the presented value. Queue changes pass through applyInside
 * inside a transaction, so other instances are notified only of committed arrivals.
 */
#include "service/storage.h"

#include "service/config.h"
#include "service/migrations.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {
// Hex SHA-256 of the UTF-8 text, so a lookup compares hashes and the plain value is never stored.
QString keyHash(const QString &key)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A fresh unguessable secret: 32 bytes from the system's generator, as hex.
QString newSecret()
{
    // 32 bytes filled as eight 32-bit words, which gives 64 hex characters.
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// The profile columns after name: gender, city, phone, email, im and signature, in the order
// account reads them.
constexpr int profileFields = 6;
// openSession keeps this many newest sessions per operator.
constexpr int sessionsPerAccount = 8;
// The instances of one database talk on this channel.
const QString eventChannel = QStringLiteral("pelora_events");
// PostgreSQL takes payloads below 8000 bytes.
constexpr qsizetype maxPayload = 7000;
// A console's id as the web API header gives it: never longer than the column.
constexpr qsizetype maxConsoleId = 64;

// Example: ids 7, 5, 6 give "7,5,6"; no ids give an empty but non-null text.
QString joinIds(const QList<qint64> &ids)
{
    // Never a null text: that would be stored as NULL.
    QString text = QStringLiteral("");
    for (const qint64 id : ids)
        text += (text.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(id);
    return text;
}

// Empty parts are skipped, so an empty text gives no ids. A part that is not a number becomes 0.
QList<qint64> splitIds(const QString &text)
{
    QList<qint64> ids;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts))
        ids.append(part.toLongLong());
    return ids;
}
} // namespace

// Random connection names let several Storage objects in one process keep apart their Qt
// connections. The instance id tags this storage in notifications and relay rows.
Storage::Storage()
    : m_connection(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_listenConnection(m_connection + QStringLiteral("-listen"))
    , m_instance(QUuid::createUuid().toString(QUuid::Id128))
{}

// The inner block drops the QSqlDatabase handle before removeDatabase, which Qt expects once no
// handle to the connection is left.
Storage::~Storage()
{
    for (const QString &name : {m_listenConnection, m_connection}) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

// The false argument looks the connection up without opening it.
bool Storage::isPostgres() const
{
    return QSqlDatabase::database(m_connection, false).driverName() == QStringLiteral("QPSQL");
}

bool Storage::open(const ServiceConfig &config, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(config.dbDriver, m_connection);
    if (config.dbDriver == QStringLiteral("QSQLITE")) {
        // The SQLite file always lies in the data folder. Only the file-name part of dbName is
        // used, so any directory given there is ignored.
        const QString name = config.dbName.isEmpty() ? QStringLiteral("pelora-service.sqlite")
                                                     : QFileInfo(config.dbName).fileName();
        db.setDatabaseName(QDir(config.dataDir).filePath(name));
    } else {
        db.setDatabaseName(config.dbName);
        db.setHostName(config.dbHost);
        // A negative port leaves the driver's default port.
        if (config.dbPort >= 0)
            db.setPort(config.dbPort);
        db.setUserName(config.dbUser);
        if (!config.dbPasswordFile.isEmpty()) {
            QFile file(config.dbPasswordFile);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read the database password file");
                return false;
            }
            // Trimmed so that a trailing newline in the file is not taken as part of the password.
            db.setPassword(QString::fromUtf8(file.readAll()).trimmed());
        }
    }
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    // Without the key vault no key can be sealed or unsealed, so open fails.
    if (!m_vault.open(QDir(config.dataDir).filePath(QStringLiteral("account-keys.secret")), error))
        return false;
    const bool isSqlite = config.dbDriver == QStringLiteral("QSQLITE");
    // A batch of arrivals is one transaction, appended to the write-ahead log; the log is
    // synced at checkpoints (SQLite) or by the server's writer a moment later (PostgreSQL), not
    // at every commit. A committed batch survives the end of the service (a crash, a kill);
    // only a failure of the machine or database server may take back the last ones. A sync
    // per commit would stall the event loop for milliseconds each time.
    const QStringList settings = isSqlite
                                     ? QStringList{QStringLiteral("PRAGMA journal_mode = WAL"),
                                                   QStringLiteral("PRAGMA synchronous = NORMAL")}
                                     : QStringList{QStringLiteral("SET synchronous_commit TO OFF")};
    for (const QString &statement : settings) {
        if (!exec(statement)) {
            *error = db.lastError().text();
            return false;
        }
    }
    // Brings the schema up to date before any other statement touches the tables.
    if (!Migrations::upgrade(db, error))
        return false;
    // A page left for a day sends nothing again.
    QSqlQuery forget(db);
    forget.prepare(QStringLiteral("DELETE FROM page_sent WHERE at < ?"));
    // 24 hours back, in seconds, the unit the at column uses.
    forget.addBindValue(QDateTime::currentSecsSinceEpoch() - 24 * 3600);
    if (!forget.exec()) {
        *error = forget.lastError().text();
        return false;
    }
    return true;
}

bool Storage::exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    return query.exec(statement);
}

// Gives 0 on failure, which every caller checks. On PostgreSQL the value comes from a sequence
// named after the table plus "_numbers".
qint64 Storage::nextId(const QString &table, qint64 base)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (isPostgres()) {
        return query.exec(QStringLiteral("SELECT nextval('") + table + QStringLiteral("_numbers')"))
                       && query.next()
                   ? query.value(0).toLongLong()
                   : 0;
    }
    // SQLite has one process on the database, so MAX + 1 is safe.
    if (!query.exec(QStringLiteral("SELECT MAX(id) FROM ") + table) || !query.next())
        return 0;
    const QVariant max = query.value(0);
    // Never at or below base. Example with base 10000: empty table gives 10001, MAX 10005 gives
    // 10006, MAX 42 gives 10001.
    return max.isNull() ? base + 1 : qMax(max.toLongLong(), base) + 1;
}

// Looks the key up first. On a match, the Login's second member is left empty because the caller
// already holds the key. Failing that, it looks the machine up, unseals that account's key from
// the vault and returns it too. Any failed step gives nullopt.
std::optional<Storage::Login> Storage::knownLogin(const QString &accountKey, const QString &machine)
{
    if (accountKey.isEmpty())
        return std::nullopt;
    QSqlQuery byKey(QSqlDatabase::database(m_connection));
    byKey.prepare(QStringLiteral("SELECT id, key_sealed FROM accounts WHERE key_hash = ?"));
    byKey.addBindValue(keyHash(accountKey));
    if (!byKey.exec())
        return std::nullopt;
    if (byKey.next()) {
        const qint64 id = byKey.value(0).toLongLong();
        // Accounts made before keys were sealed get theirs sealed at their next login.
        if (byKey.value(1).isNull())
            sealKey(id, accountKey);
        if (const std::optional<Account> found = account(id))
            return Login{*found, {}};
        return std::nullopt;
    }
    if (machine.isEmpty())
        return std::nullopt;
    QSqlQuery byMachine(QSqlDatabase::database(m_connection));
    byMachine.prepare(QStringLiteral("SELECT accounts.id, accounts.key_sealed FROM machines "
                                     "JOIN accounts ON accounts.id = machines.account_id "
                                     "WHERE machines.machine_hash = ?"));
    byMachine.addBindValue(keyHash(machine));
    if (!byMachine.exec() || !byMachine.next())
        return std::nullopt;
    const std::optional<QString> key = m_vault.unseal(byMachine.value(1).toString());
    const std::optional<Account> found = account(byMachine.value(0).toLongLong());
    if (!key || !found)
        return std::nullopt;
    return Login{*found, *key};
}

std::optional<Account> Storage::createAccount(const QString &accountKey, bool p2pDefault)
{
    if (accountKey.isEmpty())
        return std::nullopt;
    // With base 10000 the first account is 10001.
    const qint64 id = nextId(QStringLiteral("accounts"), 10000);
    if (id == 0)
        return std::nullopt;
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare(QStringLiteral(
        "INSERT INTO accounts (id, key_hash, name, gender, city, phone, email, im, signature, "
        "p2p, created) VALUES (?, ?, '', '', '', '', '', '', '', ?, ?)"));
    insert.addBindValue(id);
    insert.addBindValue(keyHash(accountKey));
    insert.addBindValue(p2pDefault ? 1 : 0);
    insert.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (!insert.exec() || !sealKey(id, accountKey))
        return std::nullopt;
    return account(id);
}

// An empty sealed text means the vault could not seal, and nothing is written.
bool Storage::sealKey(qint64 accountId, const QString &accountKey)
{
    const QString sealed = m_vault.seal(accountKey);
    if (sealed.isEmpty())
        return false;
    QSqlQuery update(QSqlDatabase::database(m_connection));
    update.prepare(QStringLiteral("UPDATE accounts SET key_sealed = ? WHERE id = ?"));
    update.addBindValue(sealed);
    update.addBindValue(accountId);
    return update.exec();
}

// Delete and insert share one transaction, so a machine maps only to its latest account. On
// failure its earlier mapping stays.
void Storage::rememberMachine(const QString &machine, qint64 accountId)
{
    if (machine.isEmpty())
        return;
    const QString hash = keyHash(machine);
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    db.transaction();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM machines WHERE machine_hash = ?"));
    remove.addBindValue(hash);
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO machines (machine_hash, account_id, seen) VALUES (?, ?, ?)"));
    insert.addBindValue(hash);
    insert.addBindValue(accountId);
    insert.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (remove.exec() && insert.exec())
        db.commit();
    else
        db.rollback();
}

std::optional<Account> Storage::account(qint64 id)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT name, gender, city, phone, email, im, signature, p2p "
                                 "FROM accounts WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    Account result;
    result.id = id;
    result.name = query.value(0).toString();
    // Columns 1 to 6 fill the profile in order; column 0 is the name and column 7 is p2p.
    for (int i = 1; i <= profileFields; ++i)
        result.profile.append(query.value(i).toString());
    result.p2pAllowed = query.value(7).toInt() != 0;
    return result;
}

qint64 Storage::newestAccountId()
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT MAX(id) FROM accounts")) || !query.next())
        return 0;
    // An empty table gives NULL, read as 0, so the result is 10000. A failed query gives 0.
    return qMax(query.value(0).toLongLong(), qint64(10000));
}

bool Storage::updateProfile(qint64 id, const QString &name, const QStringList &profile)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("UPDATE accounts SET name = ?, gender = ?, city = ?, phone = ?, "
                                 "email = ?, im = ?, signature = ? WHERE id = ?"));
    // A null text would bind as NULL.
    query.addBindValue(name.isNull() ? QStringLiteral("") : name);
    for (int i = 0; i < profileFields; ++i)
        query.addBindValue(profile.value(i).isNull() ? QStringLiteral("") : profile.value(i));
    query.addBindValue(id);
    // True only when exactly one row changed, so an unknown id gives false.
    return query.exec() && query.numRowsAffected() == 1;
}

bool Storage::setP2pAllowed(qint64 id, bool allowed)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("UPDATE accounts SET p2p = ? WHERE id = ?"));
    query.addBindValue(allowed ? 1 : 0);
    query.addBindValue(id);
    return query.exec() && query.numRowsAffected() == 1;
}

QString Storage::openSession(qint64 operatorId)
{
    // Only the hash is stored; the plain secret exists only in the value returned.
    const QString secret = newSecret();
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare(QStringLiteral(
        "INSERT INTO sessions (secret_hash, operator_id, created) VALUES (?, ?, ?)"));
    insert.addBindValue(keyHash(secret));
    insert.addBindValue(operatorId);
    // Creation time is stored in milliseconds, so the pruning below can order sessions opened
    // within one second.
    insert.addBindValue(QDateTime::currentMSecsSinceEpoch());
    if (!insert.exec())
        return {};
    QSqlQuery prune(QSqlDatabase::database(m_connection));
    // Keeps the 8 newest sessions of this operator and deletes the rest. A failed prune is
    // ignored, and the new secret is still returned.
    prune.prepare(QStringLiteral(
        "DELETE FROM sessions WHERE operator_id = ? AND secret_hash NOT IN (SELECT secret_hash "
        "FROM sessions WHERE operator_id = ? ORDER BY created DESC LIMIT ?)"));
    prune.addBindValue(operatorId);
    prune.addBindValue(operatorId);
    prune.addBindValue(sessionsPerAccount);
    prune.exec();
    return secret;
}

std::optional<qint64> Storage::sessionOperator(const QString &secret)
{
    // An empty secret never matches.
    if (secret.isEmpty())
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT operator_id FROM sessions WHERE secret_hash = ?"));
    query.addBindValue(keyHash(secret));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

void Storage::closeSession(const QString &secret)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE secret_hash = ?"));
    query.addBindValue(keyHash(secret));
    query.exec();
}

Storage::VisitorPass Storage::visitorFor(qint64 operatorId,
                                         qint64 knownVisitorNo,
                                         const QString &knownToken)
{
    // A known visitor is kept only when its row belongs to this operator and the token's hash
    // matches. Otherwise a new visitor with a fresh token is made.
    if (knownVisitorNo > 0 && !knownToken.isEmpty()) {
        QSqlQuery query(QSqlDatabase::database(m_connection));
        query.prepare(QStringLiteral("SELECT operator_id, token_hash FROM visitors WHERE id = ?"));
        query.addBindValue(knownVisitorNo);
        if (query.exec() && query.next() && query.value(0).toLongLong() == operatorId
            && query.value(1).toString() == keyHash(knownToken))
            return {knownVisitorNo, knownToken};
    }
    // With base 100000 the first visitor is 100001. A failure gives a default pass.
    const qint64 id = nextId(QStringLiteral("visitors"), 100000);
    if (id == 0)
        return {};
    const QString token = newSecret();
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare(
        QStringLiteral("INSERT INTO visitors (id, operator_id, token_hash) VALUES (?, ?, ?)"));
    insert.addBindValue(id);
    insert.addBindValue(operatorId);
    insert.addBindValue(keyHash(token));
    if (!insert.exec())
        return {};
    return {id, token};
}

std::optional<qint64> Storage::visitorOperator(qint64 visitorNo)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT operator_id FROM visitors WHERE id = ?"));
    query.addBindValue(visitorNo);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

QDateTime Storage::touchVisitor(qint64 visitorNo, const QDateTime &now)
{
    QDateTime previous;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT last_visit FROM visitors WHERE id = ?"));
    query.addBindValue(visitorNo);
    // The previous visit stays an invalid QDateTime for an unknown visitor or one never seen. A
    // failed update is ignored.
    if (query.exec() && query.next() && !query.value(0).isNull())
        previous = QDateTime::fromSecsSinceEpoch(query.value(0).toLongLong());
    QSqlQuery update(QSqlDatabase::database(m_connection));
    update.prepare(QStringLiteral("UPDATE visitors SET last_visit = ? WHERE id = ?"));
    update.addBindValue(now.toSecsSinceEpoch());
    update.addBindValue(visitorNo);
    update.exec();
    return previous;
}

qint64 Storage::enqueue(QueuedMessage::Direction direction, const QueuedMessage &message)
{
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare(QStringLiteral("INSERT INTO messages (direction, operator_id, visitor_id, "
                                  "body) VALUES (?, ?, ?, ?) RETURNING id"));
    insert.addBindValue(int(direction));
    insert.addBindValue(message.operatorId);
    insert.addBindValue(message.visitorNo);
    insert.addBindValue(message.text);
    // The new row's id comes back through RETURNING; 0 means the insert failed.
    return insert.exec() && insert.next() ? insert.value(0).toLongLong() : 0;
}

bool Storage::apply(const QueueChanges &changes)
{
    // An empty batch opens no transaction.
    if (changes.isEmpty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    if (!db.transaction())
        return false;
    // Any failing part or commit rolls the whole batch back.
    if (applyInside(changes) && db.commit())
        return true;
    db.rollback();
    return false;
}

// Must run inside a transaction opened by the caller, apply or confirmConsole, so that its parts
// and its notifications stand or fall together.
bool Storage::applyInside(const QueueChanges &changes)
{
    const QSqlDatabase db = QSqlDatabase::database(m_connection);
    // Many rows per statement: one round trip to a database server for a whole batch.
    constexpr qsizetype rowsPerStatement = 200;
    // Example: 450 added messages make statements of 200, 200 and 50 rows, with four bound values
    // per row.
    for (qsizetype first = 0; first < changes.added.size(); first += rowsPerStatement) {
        const qsizetype rows = qMin(rowsPerStatement, changes.added.size() - first);
        QStringList values;
        values.fill(QStringLiteral("(?, ?, ?, ?)"), rows);
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO messages (direction, operator_id, visitor_id, "
                                      "body) VALUES ")
                       + values.join(QStringLiteral(", ")));
        for (qsizetype row = first; row < first + rows; ++row) {
            const auto &[direction, message] = changes.added.at(row);
            insert.addBindValue(int(direction));
            insert.addBindValue(message.operatorId);
            insert.addBindValue(message.visitorNo);
            insert.addBindValue(message.text);
        }
        if (!insert.exec())
            return false;
    }
    for (qsizetype first = 0; first < changes.removed.size(); first += rowsPerStatement) {
        const qsizetype rows = qMin(rowsPerStatement, changes.removed.size() - first);
        QStringList marks;
        marks.fill(QStringLiteral("?"), rows);
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM messages WHERE id IN (")
                       + marks.join(QStringLiteral(", ")) + u')');
        for (qsizetype row = first; row < first + rows; ++row)
            remove.addBindValue(changes.removed.at(row));
        if (!remove.exec())
            return false;
    }
    if (!changes.pageSent.isEmpty()) {
        QSqlQuery mark(db);
        // One row per visitor and page: a later batch overwrites the stored seq and time.
        mark.prepare(QStringLiteral("INSERT INTO page_sent (visitor_id, page, seq, at) "
                                    "VALUES (?, ?, ?, ?) ON CONFLICT (visitor_id, page) "
                                    "DO UPDATE SET seq = excluded.seq, at = excluded.at"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (auto it = changes.pageSent.cbegin(); it != changes.pageSent.cend(); ++it) {
            mark.bindValue(0, it.key().first);
            mark.bindValue(1, it.key().second);
            mark.bindValue(2, it.value());
            mark.bindValue(3, now);
            if (!mark.exec())
                return false;
        }
    }
    // The other instances hear of the arrivals with the commit, never before and never of a
    // batch that was rolled back.
    QSet<QString> events;
    // A set, so several arrivals for one target give one event. Example: three messages to
    // operator 10001's console give "c10001"; messages the other way give "v" and the visitor
    // number.
    for (const auto &[direction, message] : changes.added) {
        events.insert(direction == QueuedMessage::ToConsole
                          ? u'c' + QString::number(message.operatorId)
                          : u'v' + QString::number(message.visitorNo));
    }
    return notifyOthers(events.values());
}

QList<QueuedMessage> Storage::pending(QueuedMessage::Direction direction,
                                      qint64 operatorId,
                                      qint64 visitorNo,
                                      int limit)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    // A visitor number above 0 selects that visitor's messages, otherwise the operator's. Both are
    // in id order and at most limit.
    query.prepare(visitorNo > 0
                      ? QStringLiteral("SELECT id, operator_id, visitor_id, body FROM messages "
                                       "WHERE direction = ? AND visitor_id = ? "
                                       "ORDER BY id LIMIT ?")
                      : QStringLiteral("SELECT id, operator_id, visitor_id, body FROM messages "
                                       "WHERE direction = ? AND operator_id = ? "
                                       "ORDER BY id LIMIT ?"));
    query.addBindValue(int(direction));
    query.addBindValue(visitorNo > 0 ? visitorNo : operatorId);
    query.addBindValue(limit);
    QList<QueuedMessage> result;
    if (!query.exec())
        return result;
    while (query.next()) {
        result.append({query.value(0).toLongLong(),
                       query.value(1).toLongLong(),
                       query.value(2).toLongLong(),
                       query.value(3).toString()});
    }
    return result;
}

qint64 Storage::pageSent(qint64 visitorNo, const QString &page)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT seq FROM page_sent WHERE visitor_id = ? AND page = ?"));
    query.addBindValue(visitorNo);
    query.addBindValue(page);
    // 0 when nothing was recorded for this visitor and page.
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

qint64 Storage::waitingCount(QueuedMessage::Direction direction, qint64 visitorNo)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM messages WHERE direction = ? AND visitor_id = ?"));
    query.addBindValue(int(direction));
    query.addBindValue(visitorNo);
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

// Goes through apply, so removal shares its transaction handling.
bool Storage::remove(const QList<qint64> &ids)
{
    QueueChanges changes;
    changes.removed = ids;
    return apply(changes);
}

bool Storage::addVisit(const Visit &visit)
{
    // With base 0 the first visit is 1.
    const qint64 id = nextId(QStringLiteral("visits"), 0);
    if (id == 0)
        return false;
    QSqlQuery insert(QSqlDatabase::database(m_connection));
    insert.prepare(QStringLiteral(
        "INSERT INTO visits (id, operator_id, visitor_id, at, ip, page_url, page_title, referrer, "
        "keyword, engine) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &value : {QVariant(id),
                                  QVariant(visit.operatorId),
                                  QVariant(visit.visitorNo),
                                  QVariant(visit.at.toSecsSinceEpoch()),
                                  QVariant(visit.ip),
                                  QVariant(visit.pageUrl),
                                  QVariant(visit.pageTitle),
                                  QVariant(visit.referrer),
                                  QVariant(visit.keyword),
                                  QVariant(visit.engine)}) {
        insert.addBindValue(value);
    }
    return insert.exec();
}

// Gives the ten most frequent non-empty values since the given time, ties in ascending order of
// value. The column name is pasted into the SQL text, so only fixed column names may be passed.
QList<std::pair<QString, int>> Storage::top(const QString &column, qint64 operatorId, qint64 since)
{
    // column is one of our own names, never outside input.
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT ") + column
                  + QStringLiteral(", COUNT(*) AS n FROM visits "
                                   "WHERE operator_id = ? AND at >= ? AND ")
                  + column + QStringLiteral(" <> '' GROUP BY ") + column
                  + QStringLiteral(" ORDER BY n DESC, ") + column + QStringLiteral(" LIMIT 10"));
    query.addBindValue(operatorId);
    query.addBindValue(since);
    QList<std::pair<QString, int>> result;
    if (!query.exec())
        return result;
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toInt()});
    return result;
}

Statistics Storage::statistics(qint64 operatorId, int days, const QDateTime &now)
{
    Statistics result;
    const QDate today = now.date();
    // The window holds days days ending today. Example: days 7 and today the 10th gives the 4th to
    // the 10th, counted from the start of the 4th in local time.
    const QDate first = today.addDays(1 - days);
    const qint64 since = first.startOfDay().toSecsSinceEpoch();

    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT at, visitor_id FROM visits WHERE operator_id = ? AND "
                                 "at >= ? ORDER BY at"));
    query.addBindValue(operatorId);
    query.addBindValue(since);
    QMap<QDate, QSet<qint64>> perDay;
    QSet<qint64> all;
    if (query.exec()) {
        while (query.next()) {
            // Days are taken in local time, matching the window's start.
            const QDate day = QDateTime::fromSecsSinceEpoch(query.value(0).toLongLong()).date();
            perDay[day].insert(query.value(1).toLongLong());
            all.insert(query.value(1).toLongLong());
            ++result.visits;
        }
    }
    // Each day of the window appears in order, with 0 where nobody visited. A days value of 0 or
    // less leaves the list empty.
    for (QDate day = first; day <= today; day = day.addDays(1))
        result.perDay.append({day.toString(Qt::ISODate), int(perDay.value(day).size())});
    result.visitors = int(all.size());
    result.pages = top(QStringLiteral("page_url"), operatorId, since);
    result.referrers = top(QStringLiteral("referrer"), operatorId, since);
    result.keywords = top(QStringLiteral("keyword"), operatorId, since);
    return result;
}

QList<QueuedMessage> Storage::answerConsole(qint64 operatorId, const QString &consoleId, int limit)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    // Cut to the column's length, so longer ids that share the first 64 characters share one
    // stream.
    const QString console = consoleId.left(maxConsoleId);
    if (!db.transaction())
        return {};
    // Instances may answer the same console at once: its stream is read and written by one
    // at a time.
    QSqlQuery make(db);
    // Creates the stream row with an empty list if missing, so the read below always finds a row.
    make.prepare(QStringLiteral("INSERT INTO console_streams (operator_id, console_id, sent) "
                                "VALUES (?, ?, '') ON CONFLICT (operator_id, console_id) DO "
                                "NOTHING"));
    make.addBindValue(operatorId);
    make.addBindValue(console);
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT sent FROM console_streams WHERE operator_id = ? AND "
                                "console_id = ?")
                 + (isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()));
    read.addBindValue(operatorId);
    read.addBindValue(console);
    if (!make.exec() || !read.exec() || !read.next()) {
        db.rollback();
        return {};
    }
    const QList<qint64> sent = splitIds(read.value(0).toString());
    read.finish(); // SQLite commits only once no statement is left reading
    // Fetches enough that, even if every id already sent is still waiting, up to limit messages
    // beyond them are available.
    const QList<QueuedMessage> waiting = pending(QueuedMessage::ToConsole,
                                                 operatorId,
                                                 0,
                                                 int(sent.size()) + limit);
    // What was sent before comes again in its order, then what is new in the order stored:
    // a message that was stored late never lands before a number the console already has.
    QHash<qint64, QueuedMessage> byId;
    for (const QueuedMessage &m : waiting)
        byId.insert(m.id, m);
    QList<QueuedMessage> answer;
    // Ids already sent but removed from the queue are not found here and drop out of the stream.
    // Example: sent "7,5", waiting 5, 6, 7, 8 and limit 3 answer 7, 5, 6, and the stream becomes
    // "7,5,6".
    for (const qint64 id : sent) {
        if (byId.contains(id) && answer.size() < limit)
            answer.append(byId.take(id));
    }
    for (const QueuedMessage &m : waiting) {
        if (byId.contains(m.id) && answer.size() < limit)
            answer.append(m);
    }
    QList<qint64> ids;
    for (const QueuedMessage &m : std::as_const(answer))
        ids.append(m.id);
    QSqlQuery write(db);
    write.prepare(QStringLiteral(
        "UPDATE console_streams SET sent = ? WHERE operator_id = ? AND console_id = ?"));
    // The stream becomes exactly what this answer carries.
    write.addBindValue(joinIds(ids));
    write.addBindValue(operatorId);
    write.addBindValue(console);
    if (!write.exec() || !db.commit()) {
        db.rollback();
        return {};
    }
    return answer;
}

// Removes from the queue every id of the stream up to and including upTo, and keeps the rest as
// the stream. Example: stream "7,5,6" with upTo 5 deletes 7 and 5 and leaves "6". A missing stream
// row gives false.
bool Storage::confirmConsole(qint64 operatorId, const QString &consoleId, qint64 upTo)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    const QString console = consoleId.left(maxConsoleId);
    if (!db.transaction())
        return false;
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT sent FROM console_streams WHERE operator_id = ? AND "
                                "console_id = ?")
                 + (isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()));
    read.addBindValue(operatorId);
    read.addBindValue(console);
    if (!read.exec() || !read.next()) {
        db.rollback();
        return false;
    }
    QList<qint64> sent = splitIds(read.value(0).toString());
    read.finish(); // SQLite commits only once no statement is left reading
    const qsizetype at = sent.indexOf(upTo);
    if (at < 0) {
        db.rollback(); // a number of an answer that is no longer the stream's: nothing is known
        return true;
    }
    QueueChanges changes;
    changes.removed = sent.mid(0, at + 1);
    sent.remove(0, at + 1);
    QSqlQuery write(db);
    write.prepare(QStringLiteral(
        "UPDATE console_streams SET sent = ? WHERE operator_id = ? AND console_id = ?"));
    write.addBindValue(joinIds(sent));
    write.addBindValue(operatorId);
    write.addBindValue(console);
    // applyInside only removes here, so it raises no events.
    if (applyInside(changes) && write.exec() && db.commit())
        return true;
    db.rollback();
    return false;
}

// Makes sure the operator's state row exists. True when the statement ran, whether or not the row
// was already there.
bool Storage::hasOperatorRow(qint64 operatorId)
{
    QSqlQuery make(QSqlDatabase::database(m_connection));
    make.prepare(QStringLiteral("INSERT INTO operator_state (operator_id) VALUES (?) "
                                "ON CONFLICT (operator_id) DO NOTHING"));
    make.addBindValue(operatorId);
    return make.exec();
}

std::optional<QString> Storage::currentConsole(qint64 operatorId)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT console_id FROM operator_state WHERE operator_id = ?"));
    query.addBindValue(operatorId);
    // nullopt for no row or a NULL console; an empty text is a real answer.
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return std::nullopt;
    return query.value(0).toString();
}

bool Storage::setCurrentConsole(qint64 operatorId, const QString &consoleId)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    const QString console = consoleId.left(maxConsoleId);
    QSqlQuery update(db);
    update.prepare(
        QStringLiteral("UPDATE operator_state SET console_id = ? WHERE operator_id = ?"));
    // A console without an id is stored as an empty one, never as none.
    update.addBindValue(console.isNull() ? QStringLiteral("") : console);
    update.addBindValue(operatorId);
    // The streams of earlier consoles of the account are of no more use.
    QSqlQuery forget(db);
    forget.prepare(
        QStringLiteral("DELETE FROM console_streams WHERE operator_id = ? AND console_id <> ?"));
    forget.addBindValue(operatorId);
    forget.addBindValue(console.isNull() ? QStringLiteral("") : console);
    // The statements are prepared above but run only after the row is made, so the update always
    // has a row to change. The three statements run without a transaction of their own.
    return hasOperatorRow(operatorId) && update.exec() && forget.exec();
}

void Storage::setConsolePort(qint64 operatorId, quint16 port)
{
    QSqlQuery update(QSqlDatabase::database(m_connection));
    update.prepare(
        QStringLiteral("UPDATE operator_state SET console_port = ? WHERE operator_id = ?"));
    update.addBindValue(int(port));
    update.addBindValue(operatorId);
    if (hasOperatorRow(operatorId))
        update.exec();
}

bool Storage::isConsolePort(quint16 port)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    // True when any operator's row holds this port.
    query.prepare(QStringLiteral("SELECT 1 FROM operator_state WHERE console_port = ?"));
    query.addBindValue(int(port));
    return query.exec() && query.next();
}

std::optional<OperatorState> Storage::operatorState(qint64 operatorId)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT seen, relay_instance, relay_until FROM operator_state "
                                 "WHERE operator_id = ?"));
    query.addBindValue(operatorId);
    if (!query.exec() || !query.next())
        return std::nullopt;
    // A NULL relay instance reads as an empty text.
    return OperatorState{operatorId,
                         query.value(0).toLongLong(),
                         query.value(1).toString(),
                         query.value(2).toLongLong()};
}

QList<OperatorState> Storage::activeOperators(qint64 seenSince, qint64 now)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    // An operator counts as active when it was seen since seenSince or when its relay lease runs
    // past now.
    query.prepare(QStringLiteral("SELECT operator_id, seen, relay_instance, relay_until FROM "
                                 "operator_state WHERE seen >= ? OR relay_until > ?"));
    query.addBindValue(seenSince);
    query.addBindValue(now);
    QList<OperatorState> result;
    if (!query.exec())
        return result;
    while (query.next()) {
        result.append({query.value(0).toLongLong(),
                       query.value(1).toLongLong(),
                       query.value(2).toString(),
                       query.value(3).toLongLong()});
    }
    return result;
}

void Storage::setSeen(qint64 operatorId, qint64 seen)
{
    QSqlQuery update(QSqlDatabase::database(m_connection));
    update.prepare(QStringLiteral("UPDATE operator_state SET seen = ? WHERE operator_id = ?"));
    update.addBindValue(seen);
    update.addBindValue(operatorId);
    if (hasOperatorRow(operatorId))
        update.exec();
}

void Storage::setRelay(qint64 operatorId, qint64 until)
{
    QSqlQuery update(QSqlDatabase::database(m_connection));
    // A positive until claims the relay for this instance until that time. Otherwise the claim is
    // cleared, but only if this instance still holds it.
    if (until > 0) {
        update.prepare(QStringLiteral("UPDATE operator_state SET relay_instance = ?, "
                                      "relay_until = ? WHERE operator_id = ?"));
        update.addBindValue(m_instance);
        update.addBindValue(until);
    } else {
        // Only our own: the link may have moved to another instance meanwhile.
        update.prepare(QStringLiteral("UPDATE operator_state SET relay_instance = NULL, "
                                      "relay_until = 0 WHERE operator_id = ? AND "
                                      "relay_instance = ?"));
    }
    // The operator binds before the instance, matching the order of the placeholders in the
    // clearing statement.
    update.addBindValue(operatorId);
    if (until <= 0)
        update.addBindValue(m_instance);
    if (hasOperatorRow(operatorId))
        update.exec();
}

void Storage::renewRelays(qint64 until)
{
    QSqlQuery update(QSqlDatabase::database(m_connection));
    // Extends every lease this instance holds, whatever the operator.
    update.prepare(
        QStringLiteral("UPDATE operator_state SET relay_until = ? WHERE relay_instance = ?"));
    update.addBindValue(until);
    update.addBindValue(m_instance);
    update.exec();
}

bool Storage::notifyOthers(const QStringList &events)
{
    // SQLite has one process, which hears its own events, so there is nobody else to tell.
    if (events.isEmpty() || !isPostgres())
        return true;
    QSqlQuery notify(QSqlDatabase::database(m_connection));
    notify.prepare(QStringLiteral("SELECT pg_notify(?, ?)"));
    // Many small payloads rather than one beyond the server's limit.
    QString payload = m_instance;
    const auto send = [&] {
        notify.bindValue(0, eventChannel);
        notify.bindValue(1, payload);
        return notify.exec();
    };
    for (const QString &event : events) {
        // Each payload starts with the instance id and is sent before it would pass maxPayload.
        // Example: with a 32-character id, events go out in several messages once their total
        // nears 7000 characters.
        if (payload.size() + 1 + event.size() > maxPayload) {
            if (!send())
                return false;
            payload = m_instance;
        }
        payload += u' ' + event;
    }
    return send();
}

bool Storage::listenToOthers(std::function<void(const QStringList &)> heard, QString *error)
{
    if (!isPostgres())
        return true; // one process: it hears its own signals
    // Notifications reach a connection only while it is idle, so the listener has its own,
    // named after the process so that the server's activity list tells whose it is.
    QSqlDatabase db = QSqlDatabase::cloneDatabase(m_connection, m_listenConnection);
    db.setConnectOptions(QStringLiteral("application_name=pelora-service-%1-events")
                             .arg(QCoreApplication::applicationPid()));
    // The listener's connection opens separately from the main one. If it cannot open or
    // subscribe, the error is reported and listening fails.
    if (!db.open() || !db.driver()->subscribeToNotification(eventChannel)) {
        *error = db.lastError().text();
        return false;
    }
    QObject::connect(db.driver(),
                     &QSqlDriver::notification,
                     db.driver(),
                     [this, heard = std::move(heard)](const QString &name,
                                                      QSqlDriver::NotificationSource,
                                                      const QVariant &payload) {
                         if (name != eventChannel)
                             return;
                         // The first word names the sending instance and is removed. Messages this
                         // instance sent itself are dropped.
                         QStringList events = payload.toString().split(u' ', Qt::SkipEmptyParts);
                         // Our own come back too: those were told here already.
                         if (events.isEmpty() || events.takeFirst() == m_instance)
                             return;
                         heard(events);
                     });
    return true;
}

bool Storage::stillConnected()
{
    if (!isPostgres())
        return true;
    // A server connection that broke stays broken: Qt's driver does not open it again.
    for (const QString &name : {m_connection, m_listenConnection}) {
        // Probes each named connection with a trivial query. Any failure means the service has
        // lost its database.
        QSqlQuery probe(QSqlDatabase::database(name, false));
        if (!probe.exec(QStringLiteral("SELECT 1")))
            return false;
    }
    return true;
}
