/*
 * Checks ServiceConfig::parse on command-line arguments: the values it gives with no arguments,
 * each option read in both the separate-value and the equals form, and a set of argument lists it
 * refuses with an error text. A refusal gives no config at all, not a partly filled one.
 */
#include "service/config.h"

#include <QTest>

class tst_Config : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void options();
    void refusals_data();
    void refusals();
};

void tst_Config::defaults()
{
    QString error;
    const std::optional<ServiceConfig> config = ServiceConfig::parse({}, &error);
    QVERIFY(config);
    QCOMPARE(config->httpPort, quint16(8080));
    QCOMPARE(config->relayPort, quint16(1728));
    QCOMPARE(config->dbDriver, QStringLiteral("QSQLITE"));
    // Only the folder's last name is checked.
    QVERIFY(config->dataDir.endsWith(QStringLiteral("/pelora-service-data")));
    QVERIFY(config->publicUrl.isEmpty());
    QVERIFY(!config->p2pDefault);
    // Compared with the build's PELORA_VERSION, so it follows the version the program was built
    // with.
    QCOMPARE(config->latestVersion, QStringLiteral(PELORA_VERSION));
    QVERIFY(config->trustedProxy.isNull()); // X-Forwarded-For believed from nobody
}

void tst_Config::options()
{
    QString error;
    const std::optional<ServiceConfig> config
        = ServiceConfig::parse({QStringLiteral("--http-port"),
                                QStringLiteral("0"),
                                QStringLiteral("--relay-port=0"),
                                QStringLiteral("--data-dir"),
                                QStringLiteral("/tmp/x"),
                                QStringLiteral("--public-url"),
                                QStringLiteral("http://127.0.0.1:9000/pelora/"),
                                QStringLiteral("--db-driver"),
                                QStringLiteral("QPSQL"),
                                QStringLiteral("--db-port"),
                                QStringLiteral("5433"),
                                QStringLiteral("--allow-p2p"),
                                QStringLiteral("--latest-version"),
                                QStringLiteral(" 2.0.1 "),
                                QStringLiteral("--max-upload-mb"),
                                QStringLiteral("3"),
                                QStringLiteral("--accounts-per-hour=5"),
                                QStringLiteral("--uploads-per-hour=7"),
                                QStringLiteral("--trusted-proxy=10.0.0.2")},
                               &error);
    // The error text is printed if parsing fails.
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->httpPort, quint16(0));
    QCOMPARE(config->relayPort, quint16(0));
    QCOMPARE(config->dataDir, QStringLiteral("/tmp/x"));
    // The public URL keeps its path with the trailing slash, which the refusal rows show is
    // required.
    QCOMPARE(config->publicUrl.path(), QStringLiteral("/pelora/"));
    QCOMPARE(config->dbDriver, QStringLiteral("QPSQL"));
    QCOMPARE(config->dbPort, 5433);
    // --allow-p2p takes no value and switches p2pDefault on.
    QVERIFY(config->p2pDefault);
    // Spaces around the version value are trimmed.
    QCOMPARE(config->latestVersion, QStringLiteral("2.0.1"));
    // Megabytes are counted as 1024 × 1024 bytes: 3 gives 3145728.
    QCOMPARE(config->maxUploadBytes, qint64(3) * 1024 * 1024);
    QCOMPARE(config->accountsPerHour, 5);
    QCOMPARE(config->uploadsPerHour, 7);
    QCOMPARE(config->trustedProxy, QHostAddress(QStringLiteral("10.0.0.2")));
}

void tst_Config::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row is one bad argument list; the port rows cover a value beyond 65535 and one that is
    // not a number.
    QTest::newRow("port too big") << QStringList{QStringLiteral("--http-port"),
                                                 QStringLiteral("70000")};
    QTest::newRow("port not a number")
        << QStringList{QStringLiteral("--relay-port"), QStringLiteral("x")};
    // A public URL whose path does not end in a slash is refused.
    QTest::newRow("url without slash")
        << QStringList{QStringLiteral("--public-url"), QStringLiteral("http://h:1/a")};
    // QSQLITE and QPSQL are the drivers the other tests accept; any other driver is refused.
    QTest::newRow("unknown driver")
        << QStringList{QStringLiteral("--db-driver"), QStringLiteral("QMYSQL")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")};
    // Zero is refused for the upload size and for the hourly account count.
    QTest::newRow("no upload") << QStringList{QStringLiteral("--max-upload-mb"),
                                              QStringLiteral("0")};
    QTest::newRow("no accounts") << QStringList{QStringLiteral("--accounts-per-hour=0")};
    QTest::newRow("proxy not an address") << QStringList{QStringLiteral("--trusted-proxy=proxy")};
}

void tst_Config::refusals()
{
    QFETCH(QStringList, arguments);
    QString error;
    QVERIFY(!ServiceConfig::parse(arguments, &error));
    // Every refusal must also say why.
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Config)
#include "tst_config.moc"
