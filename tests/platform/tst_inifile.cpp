/*
 * Tests IniFile::read and IniFile::write against real files in a temporary folder. init runs
 * before every test slot, pointing m_path at Setting.ini and deleting any copy left by an earlier
 * slot, so each test starts with no file. read is data-driven: each row writes raw bytes, then
 * compares the value read for one section and key with the expected text. The write tests compare
 * the exact bytes of the file afterwards, which pins down CRLF line ends, where lines are placed
 * and the GBK encoding of non-ASCII values.
 */
#include "platform/gbk.h"
#include "platform/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestIniFile final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object; init clears the one file inside it between slots.
    QTemporaryDir m_dir;
    QString m_path;

    // Truncates, so a row's bytes fully replace whatever an earlier row or slot wrote.
    void writeFile(const QByteArray &bytes)
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // An empty array when the file cannot be opened, which no write test expects, so a missing
    // file fails the comparison.
    QByteArray fileBytes()
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("Setting.ini"));
        QFile::remove(m_path);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Built with Gbk::encode so the file holds GBK bytes, not UTF-8, and read must decode them
        // back to the same text.
        const QByteArray gbkSkin = Gbk::encode(QStringLiteral("蓝色经典"));
        QTest::newRow("plain") << QByteArray("[Config]\r\nPort=3000\r\n") << "Config"
                               << "Port"
                               << "3000";
        QTest::newRow("case-insensitive names")
            << QByteArray("[CONFIG]\r\nport=3000\r\n") << "config"
            << "PORT"
            << "3000";
        QTest::newRow("blanks trimmed")
            << QByteArray("  [ Config ]  \r\n  Port  =  3000  \r\n") << "Config"
            << "Port"
            << "3000";
        QTest::newRow("double quotes") << QByteArray("[Config]\r\nSkin=\"Blue\"\r\n") << "Config"
                                       << "Skin"
                                       << "Blue";
        QTest::newRow("single quotes") << QByteArray("[Config]\r\nSkin='Blue'\r\n") << "Config"
                                       << "Skin"
                                       << "Blue";
        // The quote is removed only as a matching pair at both ends; a lone opening quote stays in
        // the value.
        QTest::newRow("unmatched quote kept")
            << QByteArray("[Config]\r\nSkin=\"Blue\r\n") << "Config"
            << "Skin"
            << "\"Blue";
        // With a duplicate key, the first occurrence is the one returned.
        QTest::newRow("first key wins")
            << QByteArray("[Config]\r\nPort=1\r\nPort=2\r\n") << "Config"
            << "Port"
            << "1";
        QTest::newRow("other section")
            << QByteArray("[Other]\r\nPort=1\r\n[Config]\r\nPort=2\r\n") << "Config"
            << "Port"
            << "2";
        // A key above any section header belongs to no section, so looking it up under Config
        // finds nothing.
        QTest::newRow("missing section") << QByteArray("Port=1\r\n") << "Config"
                                         << "Port"
                                         << "";
        QTest::newRow("missing key") << QByteArray("[Config]\r\nSkin=a\r\n") << "Config"
                                     << "Port"
                                     << "";
        QTest::newRow("comment line") << QByteArray("[Config]\r\n;Port=1\r\nPort=2\r\n") << "Config"
                                      << "Port"
                                      << "2";
        QTest::newRow("GBK value") << QByteArray("[Config]\r\nSkin=" + gbkSkin + "\r\n") << "Config"
                                   << "Skin" << QStringLiteral("蓝色经典");
        QTest::newRow("LF only") << QByteArray("[Config]\nPort=7\n") << "Config"
                                 << "Port"
                                 << "7";
        // A key made only of blanks trims to an empty name and matches nothing, even though the
        // line "=x" has an empty name too.
        QTest::newRow("empty key name") << QByteArray("[Config]\r\n=x\r\n") << "Config"
                                        << "  "
                                        << "";
        // The size is passed explicitly because the bytes contain NULs, which would otherwise end
        // the literal early.
        QTest::newRow("binary garbage")
            << QByteArray("\xff\xfe\x00[Config\x00]\r\n\x01\x02=\x03", 17) << "Config"
            << "Port"
            << "";
        // 300 bytes of value come back as 255.
        QTest::newRow("value cut to 255 bytes")
            << QByteArray("[Config]\r\nK=" + QByteArray(300, 'x') + "\r\n") << "Config"
            << "K" << QString(255, QLatin1Char('x'));
        // "x" is one byte and each U+4E2D is two GBK bytes, so 255 bytes hold exactly "x" plus 127
        // whole characters.
        QTest::newRow("no half character at the cut")
            << QByteArray("[Config]\r\nK=x" + Gbk::encode(QString(200, QChar(0x4E2D))) + "\r\n")
            << "Config"
            << "K" << (QStringLiteral("x") + QString(127, QChar(0x4E2D)));
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(content);
        QCOMPARE(IniFile::read(section, key, m_path), expected);
    }

    // A file that does not exist reads as an empty string, the same as a missing section or key.
    void readMissingFile()
    {
        QCOMPARE(IniFile::read(QStringLiteral("Config"), QStringLiteral("Port"), m_path), QString());
    }

    // The first write creates the file and the section header; the second appends to that section;
    // the non-ASCII value lands as GBK bytes.
    void writeCreatesFileAndSection()
    {
        QVERIFY(IniFile::write(QStringLiteral("Config"),
                               QStringLiteral("Port"),
                               QStringLiteral("3000"),
                               m_path));
        QVERIFY(IniFile::write(QStringLiteral("Config"),
                               QStringLiteral("Skin"),
                               QStringLiteral("蓝"),
                               m_path));
        QCOMPARE(fileBytes(),
                 QByteArray("[Config]\r\nPort=3000\r\nSkin=" + Gbk::encode(QStringLiteral("蓝"))
                            + "\r\n"));
    }

    // The section matches case-insensitively ([config]), the existing key is replaced in place but
    // takes the caller's spelling (port becomes Port), and the new key goes after the section's
    // last key, before its blank line; the leading comment and [Other] stay as they were.
    void writeReplacesInPlaceAndAppendsToSection()
    {
        writeFile("; settings\r\n[config]\r\nport=1\r\nSkin=a\r\n\r\n[Other]\r\nX=1\r\n");
        QVERIFY(IniFile::write(QStringLiteral("Config"),
                               QStringLiteral("Port"),
                               QStringLiteral("2"),
                               m_path));
        QVERIFY(IniFile::write(QStringLiteral("Config"),
                               QStringLiteral("AutoTip"),
                               QStringLiteral("0"),
                               m_path));
        QCOMPARE(
            fileBytes(),
            QByteArray(
                "; "
                "settings\r\n[config]\r\nPort=2\r\nSkin=a\r\nAutoTip=0\r\n\r\n[Other]\r\nX=1\r\n"));
    }

    // Names of blanks only count as empty: write returns false and creates no file at all.
    void writeRefusesEmptyNames()
    {
        QVERIFY(!IniFile::write(QStringLiteral(" "),
                                QStringLiteral("Port"),
                                QStringLiteral("1"),
                                m_path));
        QVERIFY(!IniFile::write(QStringLiteral("Config"),
                                QStringLiteral(" "),
                                QStringLiteral("1"),
                                m_path));
        QVERIFY(!QFile::exists(m_path));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
