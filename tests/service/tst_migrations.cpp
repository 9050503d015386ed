/*
 * Tests Migrations and Storage together on a database chosen per run: SQLite in a temporary
 * folder, or the server database that TestDatabase reads from the environment. init builds a fresh
 * ServiceConfig and a unique connection name for each test. raw opens a second connection of the
 * test's own to the same database, and sql and count use it to shape and inspect the tables behind
 * Storage's back. cleanup closes and removes that connection before dropping the folder. The cases
 * are a new database, tables made without numbering, a version above Migrations::latest, and four
 * service processes creating the tables at the same moment.
 */
#include "service/config.h"
#include "service/migrations.h"
#include "service/storage.h"

#include "e2e/testdatabase.h"

#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

// The schema's numbered steps on SQLite, and on PostgreSQL when the suite runs against the test
// cluster: a new database, one made before the steps were numbered, one of a newer program.
class tst_Migrations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newDatabaseTakesEveryStep();
    void unnumberedDatabaseIsBroughtAlongWithItsData();
    void newerDatabaseIsRefusedAndLeftAsItWas();
    void servicesStartingTogetherTakeTurns();

private:
    // A connection of the test's own to the database the storage opens.
    QSqlDatabase raw();
    bool sql(const QString &statement);
    int count(const QString &table);

    // Recreated in init, so each test's SQLite file and data folder start empty.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds a value only when the environment names a server database; tests read its presence as
    // the choice between that server and SQLite.
    std::optional<TestDatabase> m_database;
    ServiceConfig m_config;
    // A new UUID for each test, so the named Qt connection never meets one left by an earlier
    // test.
    QString m_connection;
};

void tst_Migrations::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_database.reset();
    if (std::optional<TestDatabase> database = TestDatabase::fromEnvironment())
        m_database.emplace(std::move(*database));
    m_config = {};
    m_config.dataDir = m_dir->path();
    if (m_database)
        m_database->applyTo(m_config);
    m_connection = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void tst_Migrations::cleanup()
{
    {
        // The handle lives in its own scope so it is destroyed before removeDatabase; Qt warns
        // about a connection that is still in use if a handle outlives that call.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_database.reset();
    m_dir.reset();
}

QSqlDatabase tst_Migrations::raw()
{
    // Reuses the named connection once it exists, so every sql and count call in one test shares a
    // single open connection.
    if (QSqlDatabase::contains(m_connection))
        return QSqlDatabase::database(m_connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(m_config.dbDriver, m_connection);
    if (m_database) {
        db.setHostName(m_config.dbHost);
        db.setPort(m_config.dbPort);
        db.setDatabaseName(m_config.dbName);
        db.setUserName(m_config.dbUser);
    } else {
        // This must be the file that Storage opens in dataDir; otherwise the checks would read a
        // separate, empty database.
        db.setDatabaseName(QDir(m_dir->path()).filePath(QStringLiteral("pelora-service.sqlite")));
    }
    // A failed open only warns; the query that follows then fails, so sql returns false or count
    // returns -1 and the test's own check fails.
    if (!db.open())
        qWarning("test connection: %s", qPrintable(db.lastError().text()));
    return db;
}

bool tst_Migrations::sql(const QString &statement)
{
    QSqlQuery query(raw());
    if (query.exec(statement))
        return true;
    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

int tst_Migrations::count(const QString &table)
{
    QSqlQuery query(raw());
    // Returns -1 when the table is missing or the query fails, which no real row count can be.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void tst_Migrations::newDatabaseTakesEveryStep()
{
    {
        // Scoped so this Storage is gone before the checks, leaving the test's connection to read
        // the result.
        Storage storage;
        QString error;
        QVERIFY2(storage.open(m_config, &error), qPrintable(error));
        QVERIFY(storage.createAccount(QStringLiteral("KEY-1"), false));
    }
    QSqlDatabase db = raw();
    QCOMPARE(Migrations::version(db), Migrations::latest());
    // schema_version holds one row per step taken, so a row count equal to latest means each step
    // ran exactly once.
    QCOMPARE(count(QStringLiteral("schema_version")), Migrations::latest());
    QVERIFY(db.record(QStringLiteral("visitors")).contains(QStringLiteral("token_hash")));
    QVERIFY(db.record(QStringLiteral("accounts")).contains(QStringLiteral("key_sealed")));

    // Opening again takes no step twice and keeps what was stored.
    Storage again;
    QString error;
    QVERIFY2(again.open(m_config, &error), qPrintable(error));
    QCOMPARE(count(QStringLiteral("schema_version")), Migrations::latest());
    QVERIFY(again.knownLogin(QStringLiteral("KEY-1"), {}));
}

// The first versions made their tables without numbering: older columns, the earlier queue.
void tst_Migrations::unnumberedDatabaseIsBroughtAlongWithItsData()
{
    // These tables follow the unnumbered layout: there is no schema_version table, accounts has
    // key_hash but no key_sealed, and visitors has no token_hash.
    QVERIFY(sql(QStringLiteral(
        "CREATE TABLE accounts (id BIGINT PRIMARY KEY, key_hash VARCHAR(64) NOT NULL UNIQUE, "
        "name TEXT NOT NULL, gender TEXT, city TEXT, phone TEXT, email TEXT, im TEXT, "
        "signature TEXT, p2p INTEGER NOT NULL, created BIGINT NOT NULL)")));
    QVERIFY(sql(
        QStringLiteral("CREATE TABLE visitors (id BIGINT PRIMARY KEY, operator_id BIGINT NOT NULL, "
                       "last_visit BIGINT)")));
    QVERIFY(sql(QStringLiteral(
        "CREATE TABLE queue (id BIGINT PRIMARY KEY, direction INTEGER NOT NULL, "
        "operator_id BIGINT NOT NULL, visitor_id BIGINT NOT NULL, body TEXT NOT NULL)")));
    QVERIFY(sql(QStringLiteral("INSERT INTO accounts VALUES (10001, 'h', '小王', '', '', '', '', "
                               "'', '', 0, 0)")));
    QVERIFY(sql(QStringLiteral("INSERT INTO visitors VALUES (100001, 10001, 0)")));
    // Stored out of their numbers' order on purpose: the queue's own numbers give the order.
    QVERIFY(sql(QStringLiteral("INSERT INTO queue VALUES (3, 1, 10001, 100001, 'third')")));
    QVERIFY(sql(QStringLiteral("INSERT INTO queue VALUES (1, 1, 10001, 100001, 'first')")));
    QVERIFY(sql(QStringLiteral("INSERT INTO queue VALUES (2, 2, 10001, 100001, 'second')")));

    Storage storage;
    QString error;
    QVERIFY2(storage.open(m_config, &error), qPrintable(error));
    QSqlDatabase db = raw();
    QCOMPARE(Migrations::version(db), Migrations::latest());
    // The old queue table must be gone after its rows move to messages, which keep the queue's
    // ids: rows inserted as 3, 1, 2 read back by id as first, second, third.
    QVERIFY(!db.tables().contains(QStringLiteral("queue")));
    QSqlQuery moved(db);
    QVERIFY(moved.exec(QStringLiteral("SELECT body FROM messages ORDER BY id")));
    QStringList bodies;
    while (moved.next())
        bodies.append(moved.value(0).toString());
    QCOMPARE(bodies,
             QStringList(
                 {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    // Reading account 10001 through Storage shows the old row survived, its non-ASCII name
    // included.
    const std::optional<Account> kept = storage.account(10001);
    QVERIFY(kept);
    QCOMPARE(kept->name, QStringLiteral("小王"));
    QCOMPARE(storage.visitorOperator(100001), std::optional<qint64>(10001));
    QVERIFY(db.record(QStringLiteral("visitors")).contains(QStringLiteral("token_hash")));
}

void tst_Migrations::newerDatabaseIsRefusedAndLeftAsItWas()
{
    {
        Storage storage;
        QString error;
        QVERIFY2(storage.open(m_config, &error), qPrintable(error));
        QVERIFY(storage.createAccount(QStringLiteral("KEY-2"), false));
    }
    // A version row one above latest marks the database as written by a newer program; the second
    // column gets 0.
    QVERIFY(sql(
        QStringLiteral("INSERT INTO schema_version VALUES (%1, 0)").arg(Migrations::latest() + 1)));
    Storage storage;
    QString error;
    // open must fail with an error that mentions newer, and the checks after it show it changed
    // neither the stored account nor the recorded version.
    QVERIFY(!storage.open(m_config, &error));
    QVERIFY2(error.contains(QStringLiteral("newer")), qPrintable(error));
    QCOMPARE(count(QStringLiteral("accounts")), 1);
    QCOMPARE(Migrations::version(raw()), Migrations::latest() + 1);
}

// Two services on a new server database create its tables at the same moment.
void tst_Migrations::servicesStartingTogetherTakeTurns()
{
    // Four processes share one database here, so the test needs a server database and is skipped
    // on SQLite.
    if (!m_database)
        QSKIP("one process owns an SQLite database");
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    std::vector<std::unique_ptr<QProcess>> services;
    for (int i = 0; i < 4; ++i) {
        // Each service gets its own data folder and port 0 for both listeners, so the database is
        // the only thing they share.
        folders.push_back(std::make_unique<QTemporaryDir>());
        auto service = std::make_unique<QProcess>();
        service->setProgram(QStringLiteral(PELORA_SERVICE_PROGRAM));
        service->setArguments(QStringList{QStringLiteral("--http-port"),
                                          QStringLiteral("0"),
                                          QStringLiteral("--relay-port"),
                                          QStringLiteral("0"),
                                          QStringLiteral("--data-dir"),
                                          folders.back()->path()}
                              + m_database->serviceOptions());
        services.push_back(std::move(service));
    }
    for (const auto &service : services)
        service->start();
    // Each announces its demo page once its database is ready, or ends when it is not.
    for (const auto &service : services) {
        QByteArray said;
        // Waits up to 60 seconds per service and stops early if the service has quit; the check
        // after it tells the two cases apart and prints standard error when the page was never
        // announced.
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += service->readAllStandardOutput();
                return said.contains("demo-page") || service->state() == QProcess::NotRunning;
            },
            60000));
        QVERIFY2(said.contains("demo-page"), service->readAllStandardError().constData());
    }
    for (const auto &service : services) {
        service->terminate();
        service->waitForFinished(10000);
    }
    QSqlDatabase db = raw();
    QCOMPARE(Migrations::version(db), Migrations::latest());
    // With four services racing, a row count equal to latest shows no step was recorded twice.
    QCOMPARE(count(QStringLiteral("schema_version")), Migrations::latest());
}

QTEST_GUILESS_MAIN(tst_Migrations)
#include "tst_migrations.moc"
