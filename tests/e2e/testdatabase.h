#pragma once

#include "service/config.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A database of its own in the PostgreSQL test cluster that scripts/pg-cluster.sh started, named
// by PELORA_TEST_PG (the cluster's folder); dropped again at the end. Without the variable the
// services keep their SQLite file.
class TestDatabase final
{
public:
    // The cluster's database for this run, or nothing when tests run on SQLite.
    static std::optional<TestDatabase> fromEnvironment()
    {
        const QString cluster = qEnvironmentVariable("PELORA_TEST_PG");
        if (cluster.isEmpty())
            return std::nullopt;
        QFile portFile(cluster + QStringLiteral("/port"));
        if (!portFile.open(QIODevice::ReadOnly)) {
            qWarning("PELORA_TEST_PG names %s, which has no port file", qPrintable(cluster));
            return std::nullopt;
        }
        return TestDatabase(QString::fromLatin1(portFile.readAll().trimmed()));
    }

    TestDatabase(TestDatabase &&other) noexcept
        : m_port(other.m_port)
        , m_name(std::exchange(other.m_name, QString()))
    {}
    TestDatabase &operator=(TestDatabase &&) = delete;
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;
    ~TestDatabase()
    {
        if (!m_name.isEmpty())
            sql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }

    QString port() const { return m_port; }
    QString name() const { return m_name; }

    // The command line that points pelora-service at this database.
    QStringList serviceOptions() const
    {
        return {QStringLiteral("--db-driver"),
                QStringLiteral("QPSQL"),
                QStringLiteral("--db-host"),
                QStringLiteral("127.0.0.1"),
                QStringLiteral("--db-port"),
                m_port,
                QStringLiteral("--db-name"),
                m_name,
                QStringLiteral("--db-user"),
                QStringLiteral("pelora")};
    }

    // Points an in-process service at this database.
    void applyTo(ServiceConfig &config) const
    {
        config.dbDriver = QStringLiteral("QPSQL");
        config.dbHost = QStringLiteral("127.0.0.1");
        config.dbPort = m_port.toInt();
        config.dbName = m_name;
        config.dbUser = QStringLiteral("pelora");
    }

    // Everything the database holds, as SQL text.
    QByteArray dump() const
    {
        QProcess pgDump;
        pgDump.start(QStringLiteral("pg_dump"), clientOptions() << m_name);
        pgDump.waitForFinished(60000);
        return pgDump.readAllStandardOutput();
    }

private:
    explicit TestDatabase(QString port)
        : m_port(std::move(port))
    {
        static QAtomicInteger<int> made;
        m_name = QStringLiteral("t%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(made.fetchAndAddRelaxed(1));
        if (!sql(QStringLiteral("CREATE DATABASE %1").arg(m_name)))
            qWarning("could not make the test database %s", qPrintable(m_name));
    }

    // How the server's own clients reach the cluster as the role that owns the databases.
    QStringList clientOptions() const
    {
        return {QStringLiteral("-h"),
                QStringLiteral("127.0.0.1"),
                QStringLiteral("-p"),
                m_port,
                QStringLiteral("-U"),
                QStringLiteral("pelora")};
    }

    bool sql(const QString &statement) const
    {
        QProcess psql;
        psql.start(QStringLiteral("psql"),
                   clientOptions()
                       << QStringLiteral("-d") << QStringLiteral("pelora") << QStringLiteral("-v")
                       << QStringLiteral("ON_ERROR_STOP=1") << QStringLiteral("-qc") << statement);
        return psql.waitForFinished(60000) && psql.exitStatus() == QProcess::NormalExit
               && psql.exitCode() == 0;
    }

    QString m_port;
    QString m_name;
};
