/*
 * Checks AppSettings::load and SaveAndQuit against a Setting.ini that the tests write and read as
 * raw bytes. load is tried on a missing file, on a file holding only Port, and on malformed,
 * GBK-encoded, binary and over-long values. SaveAndQuit is checked for the order of its steps: it
 * stops the timer, writes every key into [Config] and keeps the other lines, runs the close action
 * after the write, and runs the end action last, even when the write fails.
 */
#include "platform/gbk.h"
#include "platform/testfiles.h"
#include "startup/appsettings.h"
#include "startup/saveandquit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestAppSettings final : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run; init removes the ini before each test function, so every
    // test starts with no file.
    QTemporaryDir m_dir;
    QString m_ini;

    // A failed QVERIFY here returns only from this helper: the test is marked failed, but the
    // caller keeps running.
    void writeIni(const QByteArray &bytes) { QVERIFY(TestFiles::put(m_ini, bytes)); }
    QByteArray iniBytes() const { return TestFiles::content(m_ini); }

    // Every field differs from the defaults that quitWithoutAFileWritesTheDefaults lists, so a
    // dropped key shows as a mismatch after reloading. DialogCss and Skin hold non-ASCII text,
    // which tests the GBK writing.
    static AppSettings changedSettings()
    {
        AppSettings s;
        s.DialogCss = QStringLiteral("宋体\t12\t1\t0\t1");
        s.AutoTip = 0;
        s.AutoRun = 1;
        s.AutoUpdate = 0;
        s.AutoDialogMsg = 0;
        s.AutoDialogAgree = 1;
        s.AutoDialogNotAgree = 1;
        s.AutoDialogHit = 1;
        s.AutoHide = 0;
        s.PlaySound = 0;
        s.Skin = QStringLiteral("蓝色");
        s.SendKey = 0;
        s.OpenRight = 0;
        s.Port = 3001;
        return s;
    }

private slots:
    void init()
    {
        m_ini = m_dir.filePath(QStringLiteral("Setting.ini"));
        QFile::remove(m_ini);
    }

    // The defaults come only from a missing file, and loading must not create it.
    void noFileGivesTheDefaults()
    {
        const AppSettings s = AppSettings::load(m_ini);
        QCOMPARE(s.Port, 2817);
        QCOMPARE(s.Skin, QStringLiteral("Office2007"));
        QCOMPARE(s.AutoRun, qint16(0));
        QCOMPARE(s.AutoTip, qint16(1));
        QCOMPARE(s.DialogCss, QString());
        QCOMPARE(s, AppSettings());
        QVERIFY(!QFile::exists(m_ini));
    }

    // Once the file exists, every key it lacks reads as empty or zero, not as its default.
    void onlyPortGivesZeroesNotDefaults()
    {
        writeIni("[Config]\r\nPort=3000\r\n");
        const AppSettings s = AppSettings::load(m_ini);
        QCOMPARE(s.Port, 3000);
        QCOMPARE(s.Skin, QString());
        // All eleven options.
        for (const qint16 option : {s.AutoTip,
                                    s.AutoRun,
                                    s.AutoUpdate,
                                    s.AutoDialogMsg,
                                    s.AutoDialogAgree,
                                    s.AutoDialogNotAgree,
                                    s.AutoDialogHit,
                                    s.AutoHide,
                                    s.PlaySound,
                                    s.SendKey,
                                    s.OpenRight})
            QCOMPARE(option, qint16(0));
    }

    // Each row gives file bytes and the expected Port, AutoTip and Skin. A port of 0, a
    // non-numeric port or an out-of-range port falls back to 2817, while an unreadable option
    // becomes 0. Section and key names match in any case, blanks are dropped and double quotes
    // removed. Keys outside [Config] are ignored.
    void values_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint32>("port");
        QTest::addColumn<qint16>("autoTip");
        QTest::addColumn<QString>("skin");

        // A stored zero counts as no port, yet AutoTip in the same file is still read.
        QTest::newRow("stored port 0")
            << QByteArray("[Config]\r\nPort=0\r\nAutoTip=1\r\n") << 2817 << qint16(1) << QString();
        QTest::newRow("port of letters")
            << QByteArray("[Config]\r\nPort=abc\r\n") << 2817 << qint16(0) << QString();
        QTest::newRow("port out of range")
            << QByteArray("[Config]\r\nPort=99999999999\r\n") << 2817 << qint16(0) << QString();
        // A small valid port is kept beside a bad option: Port=1 stays 1.
        QTest::newRow("option without a number")
            << QByteArray("[Config]\r\nAutoTip=yes\r\nPort=1\r\n") << 1 << qint16(0) << QString();
        // 70000 does not fit in 16 bits, so the option reads as 0 and does not wrap.
        QTest::newRow("option out of 16 bits")
            << QByteArray("[Config]\r\nAutoTip=70000\r\n") << 2817 << qint16(0) << QString();
        QTest::newRow("blanks and quotes")
            << QByteArray("[config]\r\n  autotip = \"1\" \r\n port = 4000\r\n") << 4000 << qint16(1)
            << QString();
        QTest::newRow("missing section")
            << QByteArray("[Other]\r\nPort=5\r\nAutoTip=1\r\n") << 2817 << qint16(0) << QString();
        // The Skin bytes on disk are GBK; load returns the Unicode text.
        QTest::newRow("GBK skin from a Windows file")
            << QByteArray("[Config]\r\nSkin=" + Gbk::encode(QStringLiteral("蓝色经典"))
                          + "\r\nPort=2900\r\n")
            << 2900 << qint16(0) << QStringLiteral("蓝色经典");
        // The explicit length 24 covers the whole literal, including the zero bytes at which a C
        // string would stop. No key is read from it.
        QTest::newRow("binary garbage")
            << QByteArray("\x00\xff\xfe[Config]\x00\r\nPort=\x81\x82\r\n\x01", 24) << 2817
            << qint16(0) << QString();
        // A 1000-byte value is cut to its first 255 bytes, and the key on the next line is still
        // read.
        QTest::newRow("line longer than 255 bytes")
            << QByteArray("[Config]\r\nSkin=" + QByteArray(1000, 'k') + "\r\nPort=2818\r\n") << 2818
            << qint16(0) << QString(255, QLatin1Char('k'));
    }

    void values()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint32, port);
        QFETCH(qint16, autoTip);
        QFETCH(QString, skin);
        writeIni(content);
        const AppSettings s = AppSettings::load(m_ini);
        QCOMPARE(s.Port, port);
        QCOMPARE(s.AutoTip, autoTip);
        QCOMPARE(s.Skin, skin);
    }

    void quitWritesAllKeysThenClosesAndEnds()
    {
        // The expected bytes keep the comment and [Other] as they were. AutoTip stays first, where
        // it already stood, and the other keys follow in the order a fresh file uses.
        writeIni("; mine\r\n[Other]\r\nX=1\r\n[Config]\r\nAutoTip=1\r\n");
        const AppSettings changed = changedSettings();
        // An active timer, so the test can see that SaveAndQuit stops it.
        QTimer Timer3;
        Timer3.setInterval(5000);
        Timer3.start();
        QStringList steps;
        // The close action records whether the file exists when it runs, which proves the write
        // comes first. The end action records that it ran after that.
        const QuitActions actions{[&] {
                                      steps.append(QFile::exists(m_ini)
                                                       ? QStringLiteral("close after write")
                                                       : QStringLiteral("close"));
                                  },
                                  [&] { steps.append(QStringLiteral("end")); }};

        SaveAndQuit(&Timer3, changed, m_ini, actions);

        QVERIFY(!Timer3.isActive());
        QCOMPARE(steps, (QStringList{QStringLiteral("close after write"), QStringLiteral("end")}));
        // Reloading returns every changed value, so the writer and load agree on keys and
        // encoding.
        QCOMPARE(AppSettings::load(m_ini), changed);
        const QByteArray expected
            = "; mine\r\n[Other]\r\nX=1\r\n[Config]\r\nAutoTip=0\r\nDialogCss="
              + Gbk::encode(changed.DialogCss)
              + "\r\nAutoRun=1\r\nAutoUpdate=0\r\nAutoDialogMsg=0\r\nAutoDialogAgree=1\r\n"
                "AutoDialogNotAgree=1\r\nAutoDialogHit=1\r\nAutoHide=0\r\nPlaySound=0\r\nSkin="
              + Gbk::encode(changed.Skin) + "\r\nSendKey=0\r\nOpenRight=0\r\nPort=3001\r\n";
        QCOMPARE(iniBytes(), expected);
    }

    void quitWithoutAFileWritesTheDefaults()
    {
        // A null timer is accepted. With no file, a new one is created with only [Config] and the
        // defaults.
        SaveAndQuit(nullptr, AppSettings(), m_ini, {[] {}, [] {}});
        QCOMPARE(iniBytes(),
                 QByteArray("[Config]\r\nDialogCss=\r\nAutoTip=1\r\nAutoRun=0\r\nAutoUpdate=1\r\n"
                            "AutoDialogMsg=1\r\nAutoDialogAgree=0\r\nAutoDialogNotAgree=0\r\n"
                            "AutoDialogHit=0\r\nAutoHide=1\r\nPlaySound=1\r\nSkin=Office2007\r\n"
                            "SendKey=1\r\nOpenRight=1\r\nPort=2817\r\n"));
    }

    void quitEndsEvenWhenTheFileCannotBeWritten()
    {
        int ends = 0;
        // The folder does not exist, so the write fails; the end action must still run exactly
        // once.
        SaveAndQuit(nullptr,
                    changedSettings(),
                    m_dir.filePath(QStringLiteral("no/such/folder/Setting.ini")),
                    {[] {}, [&] { ++ends; }});
        QCOMPARE(ends, 1);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
