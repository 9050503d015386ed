/*
 * Tests the account key. AccountKeyDigest turns the adapter address, volume serial and time text
 * into a 32-character lowercase hex digest, and the row names say the time text is hashed as GBK
 * bytes. MakeAccountKey puts that digest, computed from the identity and the system-locale short
 * time, before random characters up to the requested length. LoadAccountKey takes key.plr at
 * start-up and never writes it, while SaveKeyFile and OpenKeyFile move the key through a .plr file
 * chosen in ScriptedDialogs, which records every request and message.
 */
#include "platform/gbk.h"
#include "platform/scripteddialogs.h"
#include "platform/testfiles.h"
#include "startup/accountkey.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestAccountKey final : public QObject
{
    Q_OBJECT

private:
    // Holds the key file written and read back in the save and import round trip.
    QTemporaryDir m_dir;
    // A fixed moment keeps the digest part of generated keys the same from run to run.
    const QDateTime m_now{QDate(2026, 12, 13), QTime(15, 5, 0)};

    // Fixed adapter and volume values keep the digest independent of the machine running the test.
    static Identity knownIdentity()
    {
        Identity identity;
        identity.AdapterAddress = QStringLiteral("00-1A-2B-3C-4D-5E");
        identity.VolumeSerial = QStringLiteral("1A2B-3C4D");
        return identity;
    }

    // Records the status texts and counts the login repeats that an import triggers. actions()
    // hands out callbacks that capture this, so the Recorded must outlive the OpenKeyFile call.
    struct Recorded
    {
        QStringList statuses;
        int loginRepeats = 0;
        KeyImportActions actions()
        {
            return {[this](const QString &text) { statuses.append(text); },
                    [this] { ++loginRepeats; }};
        }
    };

private slots:
    void digest_data()
    {
        QTest::addColumn<QString>("timeText");
        QTest::addColumn<QString>("digest");
        QTest::newRow("ASCII") << QStringLiteral("2026/12/13 0:05")
                               << QStringLiteral("f986054fe720b329f9c2603bbe6d9b7a");
        // The time text holds non-ASCII characters, so this expected digest depends on hashing the
        // GBK bytes of the text.
        QTest::newRow("GBK bytes hashed") << QStringLiteral("2026/12/13 下午3:05")
                                          << QStringLiteral("db05e7fa22553887432a379aa7231f4e");
    }

    void digest()
    {
        QFETCH(QString, timeText);
        QFETCH(QString, digest);
        QCOMPARE(AccountKeyDigest(QStringLiteral("00-1A-2B-3C-4D-5E"),
                                  QStringLiteral("1A2B-3C4D"),
                                  timeText),
                 digest);
        QCOMPARE(AccountKeyDigest({}, {}, {}), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    }

    void generatedKey()
    {
        Identity identity = knownIdentity();
        // With length 255, the first 32 characters are the digest and the remaining 223 are
        // random.
        const QString key = MakeAccountKey(identity, m_now, 255);
        QCOMPARE(key.size(), 255);
        QCOMPARE(key.left(32),
                 AccountKeyDigest(identity.AdapterAddress,
                                  identity.VolumeSerial,
                                  QLocale::system().toString(m_now, QLocale::ShortFormat)));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key.left(32)).hasMatch());
        for (const QChar c : key.mid(32)) {
            // Random characters lie in codes 35 to 96. That range already leaves out the double
            // quote, 34, but & (38) and ' (39) fall inside it, so the generator must skip them.
            QVERIFY2(c.unicode() >= 35 && c.unicode() <= 96, qPrintable(QString(c)));
            QVERIFY(c != QLatin1Char('&') && c != QLatin1Char('\'') && c != QLatin1Char('"'));
        }
        // Two keys made at the same moment still differ in their random part.
        const QString other = MakeAccountKey(identity, m_now, 255);
        QCOMPARE(other.left(32), key.left(32));
        QVERIFY(other.mid(32) != key.mid(32));
    }

    void generationGathersTheIdentity()
    {
        // An empty identity is filled in by MakeAccountKey: the adapter address comes back 17
        // characters long, in the form of the known "00-1A-2B-3C-4D-5E". The digest is taken over
        // those gathered values.
        Identity identity;
        const QString key = MakeAccountKey(identity, m_now, 40);
        QCOMPARE(key.size(), 40);
        QCOMPARE(identity.AdapterAddress.size(), 17);
        QCOMPARE(key.left(32),
                 AccountKeyDigest(identity.AdapterAddress,
                                  identity.VolumeSerial,
                                  QLocale::system().toString(m_now, QLocale::ShortFormat)));
    }

    void startUpTakesTheKeyFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<none>": no key file
        QTest::addColumn<QString>("expected");   // "": a new key
        // A key file's trailing CR LF is dropped but an inner one is kept, so "abc\r\ndef\r\n"
        // becomes "abc\r\ndef". A short key containing & and ' is taken unchanged, even though
        // generated keys never contain those characters. An empty file leads to a new
        // 255-character key.
        QTest::newRow("key file") << QByteArray("abc\r\ndef\r\n") << QStringLiteral("abc\r\ndef");
        QTest::newRow("short key taken unchanged") << QByteArray("x&'") << QStringLiteral("x&'");
        QTest::newRow("empty key file") << QByteArray() << QString();
        QTest::newRow("no key file") << QByteArray("<none>") << QString();
    }

    void startUpTakesTheKeyFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        if (content != "<none>")
            QVERIFY(TestFiles::put(folder.filePath(QStringLiteral("key.plr")), content));
        Identity identity = knownIdentity();
        LoadAccountKey(identity, folder.path(), m_now);
        if (expected.isEmpty())
            QCOMPARE(identity.AccountKey.size(), 255);
        else
            QCOMPARE(identity.AccountKey, expected);
        // Start-up never writes the key file.
        QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("key.plr"))), content != "<none>");
    }

    void saveThenImportGivesTheKeyBack()
    {
        Identity saved = knownIdentity();
        saved.AccountKey = MakeAccountKey(saved, m_now, 255);
        const QString path = m_dir.filePath(QStringLiteral("8001"));
        ScriptedDialogs dialogs;
        dialogs.chosenFiles.enqueue(path);

        // Asks for a file with the account number as the suggested name and the .plr filter. It
        // writes the key as GBK bytes plus CR LF to exactly the chosen path, limits the file to
        // owner read and write, then shows one success message.
        SaveKeyFile(saved, QStringLiteral("8001"), dialogs);

        QCOMPARE(dialogs.saveRequests.size(), 1);
        QCOMPARE(dialogs.saveRequests[0].fileName, QStringLiteral("8001"));
        QCOMPARE(dialogs.saveRequests[0].filter, QStringLiteral("悦语台特征文件(*.plr)|*.plr"));
        QCOMPARE(dialogs.saveRequests[0].options, AccountKeyFile::options());
        QCOMPARE(TestFiles::content(path),
                 Gbk::encode(saved.AccountKey) + "\r\n"); // no extension added
        // The POSIX stat mode masked with 0777 must be 0600: readable and writable by the owner
        // only.
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].text,
                 QStringLiteral("您可以在其他机器上通过导入此文件继续使用当前账号!\r\n\r\n"
                                "此文件可能会给您的账号带来安全隐患，请勿泄漏给任何人！"));
        QCOMPARE(dialogs.messages[0].title, QStringLiteral("保存特征文件成功"));
        QCOMPARE(dialogs.messages[0].icon, Dialog::Icon::Information);

        Identity imported = knownIdentity();
        imported.AccountKey = QStringLiteral("old");
        dialogs.chosenFiles.enqueue(path);
        Recorded recorded;
        // Opens with no suggested name and the same filter, and replaces "old" with the file's key
        // without its CR LF. It reports the parsing status once and repeats the login once.
        OpenKeyFile(imported, dialogs, recorded.actions());
        QCOMPARE(imported.AccountKey, saved.AccountKey);
        QCOMPARE(dialogs.openRequests.size(), 1);
        QCOMPARE(dialogs.openRequests[0].fileName, QString());
        QCOMPARE(dialogs.openRequests[0].filter, QStringLiteral("悦语台特征文件(*.plr)|*.plr"));
        QCOMPARE(dialogs.openRequests[0].options,
                 Dialog::FileOption::HideReadOnly | Dialog::FileOption::NoChangeDir
                     | Dialog::FileOption::PathMustExist | Dialog::FileOption::FileMustExist
                     | Dialog::FileOption::OverwritePrompt);
        QCOMPARE(recorded.statuses, QStringList{QStringLiteral("正在解析特征文件...")});
        QCOMPARE(recorded.loginRepeats, 1);
    }

    // Whether the choice is cancelled, names a missing file or names a folder, the import leaves
    // the key alone, reports no status, repeats no login and shows no message.
    void importChangesNothingWithoutAReadableFile_data()
    {
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::newRow("cancelled") << std::optional<QString>();
        QTest::newRow("missing file") << std::optional(QStringLiteral("/no/such/key.plr"));
        QTest::newRow("a folder") << std::optional(QDir::tempPath());
    }

    void importChangesNothingWithoutAReadableFile()
    {
        QFETCH(std::optional<QString>, chosen);
        Identity identity = knownIdentity();
        identity.AccountKey = QStringLiteral("kept");
        ScriptedDialogs dialogs;
        dialogs.chosenFiles.enqueue(chosen);
        Recorded recorded;
        OpenKeyFile(identity, dialogs, recorded.actions());
        QCOMPARE(identity.AccountKey, QStringLiteral("kept"));
        QVERIFY(recorded.statuses.isEmpty());
        QCOMPARE(recorded.loginRepeats, 0);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Whether the save is cancelled or aimed at a folder that doesn't exist, the dialog is asked
    // exactly once and no success message appears.
    void saveCancelledOrFailedShowsNoSuccess_data()
    {
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::newRow("cancelled") << std::optional<QString>();
        QTest::newRow("unwritable") << std::optional(QStringLiteral("/no/such/folder/key.plr"));
    }

    void saveCancelledOrFailedShowsNoSuccess()
    {
        QFETCH(std::optional<QString>, chosen);
        Identity identity = knownIdentity();
        identity.AccountKey = QStringLiteral("secret");
        ScriptedDialogs dialogs;
        dialogs.chosenFiles.enqueue(chosen);
        SaveKeyFile(identity, QStringLiteral("8001"), dialogs);
        QCOMPARE(dialogs.saveRequests.size(), 1);
        QVERIFY(dialogs.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAccountKey)
#include "tst_accountkey.moc"
