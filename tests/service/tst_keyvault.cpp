/*
 * Checks KeyVault from the outside: open creates or reads a secret file at a given path, seal
 * turns text into a form that does not contain it, and unseal gives the text back only to a vault
 * opened on the same file. The second test has four vaults open one new path from separate threads
 * at once, and expects all of them to end up on one shared secret in a single file.
 */
#include "service/keyvault.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <thread>
#include <vector>

// The secret that seals account keys: kept private, read back after a restart, and the same
// for services that start together on one data folder.
class tst_KeyVault : public QObject
{
    Q_OBJECT

private slots:
    void sealsUnderItsOwnSecret()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("account-keys.secret"));
        KeyVault first;
        QString error;
        QVERIFY2(first.open(path, &error), qPrintable(error));
        // 0x0077 masks the group and other bits of Qt's permission flags, so the secret file must
        // grant nothing to anyone but its owner.
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
        const QString sealed = first.seal(QStringLiteral("ACCOUNT-KEY"));
        QVERIFY(!sealed.contains(QStringLiteral("ACCOUNT-KEY")));

        KeyVault reopened;
        QVERIFY(reopened.open(path, &error));
        QCOMPARE(reopened.unseal(sealed), std::optional<QString>(QStringLiteral("ACCOUNT-KEY")));

        QTemporaryDir elsewhere;
        KeyVault other;
        // A vault on another file holds another secret, so unseal gives nullopt rather than a
        // wrong text, as it does for input that was never sealed.
        QVERIFY(other.open(QDir(elsewhere.path()).filePath(QStringLiteral("s")), &error));
        QCOMPARE(other.unseal(sealed), std::nullopt);
        QCOMPARE(reopened.unseal(QStringLiteral("not sealed")), std::nullopt);
    }

    void servicesStartingTogetherShareOneSecret()
    {
        // Fifty rounds, each in a fresh folder, give the race between creating the file and
        // reading it several chances to show.
        for (int round = 0; round < 50; ++round) {
            QTemporaryDir dir;
            const QString path = QDir(dir.path()).filePath(QStringLiteral("account-keys.secret"));
            std::array<KeyVault, 4> vaults;
            std::array<bool, 4> opened{};
            std::vector<std::thread> starting;
            for (size_t i = 0; i < vaults.size(); ++i) {
                starting.emplace_back([&, i] {
                    QString error;
                    opened[i] = vaults[i].open(path, &error);
                });
            }
            for (std::thread &thread : starting)
                thread.join();
            // Sealing with one vault and unsealing with all four shows they loaded the same
            // secret; the count of one file shows nothing else was left in the folder.
            const QString sealed = vaults[0].seal(QStringLiteral("K"));
            for (size_t i = 0; i < vaults.size(); ++i) {
                QVERIFY(opened[i]);
                QCOMPARE(vaults[i].unseal(sealed), std::optional<QString>(QStringLiteral("K")));
            }
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(tst_KeyVault)
#include "tst_keyvault.moc"
