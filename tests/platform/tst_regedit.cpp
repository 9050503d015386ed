/*
 * Tests Regedit as a manager of a login autostart entry kept as Ruvo.desktop in a given folder.
 * AutoRun with 1 writes or rewrites the entry for a program and its arguments, and AutoRun with 0
 * removes it when its Exec line matches. QueryValue reads the Exec line back from the Desktop
 * Entry group. Each test function gets its own subfolder, prepared in init, and the file bytes are
 * read directly through TestFiles to tell a rewrite from an untouched file.
 */
#include "platform/regedit.h"
#include "platform/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestRegedit final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_entry;
    // Autostart target for most tests; it holds no character that needs quoting.
    const QString m_program = QStringLiteral("/opt/pelora/pelora");

    void writeEntry(const QByteArray &content) { QVERIFY(TestFiles::put(m_entry, content)); }
    QByteArray entryContent() const { return TestFiles::content(m_entry); }

private slots:
    void init()
    {
        // init runs before every test function, so each gets a folder named after itself under the
        // one temporary directory.
        m_folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QVERIFY(QDir().mkpath(m_folder));
        m_entry = m_folder + QStringLiteral("/Ruvo.desktop");
        // Data-driven rows share a function name and so a folder, so an entry left by an earlier
        // row is removed first.
        QFile::remove(m_entry);
    }

    void onWithoutEntryWritesIt()
    {
        Regedit(m_folder).AutoRun(1, m_program);
        QCOMPARE(Regedit(m_folder).QueryValue(QStringLiteral("Ruvo")), m_program);
        const QByteArray content = entryContent();
        QVERIFY(content.startsWith("[Desktop Entry]\n"));
        QVERIFY(content.contains("\nType=Application\n"));
        QVERIFY(content.contains("\nExec=/opt/pelora/pelora\n"));
    }

    void onWithSameEntryWritesNothing()
    {
        // Our own text, so any rewrite would show.
        writeEntry("# kept\n[Desktop Entry]\nExec=/opt/pelora/pelora\n");
        Regedit(m_folder).AutoRun(1, m_program);
        // Byte-for-byte equality shows the comment line survived, so a matching Exec line made
        // AutoRun skip writing.
        QCOMPARE(entryContent(), QByteArray("# kept\n[Desktop Entry]\nExec=/opt/pelora/pelora\n"));
    }

    void onWithOtherEntryRewritesIt()
    {
        writeEntry("[Desktop Entry]\nExec=/elsewhere/pelora\n");
        Regedit(m_folder).AutoRun(1, m_program);
        // An Exec line for another program does not match, so turning autorun on replaces it with
        // this program.
        QCOMPARE(Regedit(m_folder).QueryValue(QStringLiteral("Ruvo")), m_program);
    }

    void offWithOwnEntryRemovesIt()
    {
        writeEntry("[Desktop Entry]\nExec=/opt/pelora/pelora\n");
        Regedit(m_folder).AutoRun(0, m_program);
        QVERIFY(!QFile::exists(m_entry));
    }

    void offWithOtherEntryKeepsIt()
    {
        writeEntry("[Desktop Entry]\nExec=/elsewhere/pelora\n");
        Regedit(m_folder).AutoRun(0, m_program);
        // An entry for another program is left byte for byte as it was when autorun is turned off.
        QCOMPARE(entryContent(), QByteArray("[Desktop Entry]\nExec=/elsewhere/pelora\n"));
    }

    void offWithoutEntryDoesNothing()
    {
        Regedit(m_folder).AutoRun(0, m_program);
        // An empty folder shows that turning off with no entry writes nothing at all.
        QVERIFY(QDir(m_folder).isEmpty());
    }

    void missingFolderIsNotCreated()
    {
        const QString missing = m_folder + QStringLiteral("/autostart");
        Regedit(missing).AutoRun(1, m_program);
        // AutoRun does not create a missing folder; it just has nowhere to write.
        QVERIFY(!QFileInfo::exists(missing));
    }

    // A run with its own program folder starts the same way at the next login.
    void argumentsFollowTheProgram()
    {
        const QStringList arguments{QStringLiteral("--home"), QStringLiteral("/home/op/desk 1")};
        Regedit(m_folder).AutoRun(1, m_program, arguments);
        // Arguments follow the program separated by spaces; the one containing a space is wrapped
        // in double quotes.
        QCOMPARE(Regedit(m_folder).QueryValue(QStringLiteral("Ruvo")),
                 QStringLiteral("/opt/pelora/pelora --home \"/home/op/desk 1\""));
        // Turning off without the arguments builds a different Exec line, which does not match the
        // entry written with them, so the entry stays.
        Regedit(m_folder).AutoRun(0, m_program);
        QVERIFY(QFile::exists(m_entry));
        Regedit(m_folder).AutoRun(0, m_program, arguments);
        QVERIFY(!QFile::exists(m_entry));
    }

    void execLineOnlyInTheDesktopEntryGroup()
    {
        // The Exec key sits in another group, so QueryValue finds none and turning off finds
        // nothing that matches.
        writeEntry("[Other]\nExec=/opt/pelora/pelora\n[Desktop Entry]\nName=x\n");
        QCOMPARE(Regedit(m_folder).QueryValue(QStringLiteral("Ruvo")), QString());
        Regedit(m_folder).AutoRun(0, m_program);
        QVERIFY(QFile::exists(m_entry));
    }

    void execLineQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // A path with no special characters stays bare, non-ASCII ones included; a space makes the
        // whole path double-quoted.
        QTest::newRow("plain") << QStringLiteral("/opt/pelora/pelora")
                               << QStringLiteral("/opt/pelora/pelora");
        QTest::newRow("Chinese") << QStringLiteral("/opt/悦语台/pelora")
                                 << QStringLiteral("/opt/悦语台/pelora");
        QTest::newRow("space") << QStringLiteral("/opt/my apps/pelora")
                               << QStringLiteral("\"/opt/my apps/pelora\"");
        // Inside quotes, each dollar, double quote and backslash gets an escaping backslash, and
        // every backslash is then doubled again. So $ is written with two backslashes before it,
        // and one backslash in the path becomes four.
        QTest::newRow("dollar and quote")
            << QStringLiteral("/opt/$x\"/pelora") << QStringLiteral("\"/opt/\\\\$x\\\\\"/pelora\"");
        QTest::newRow("backslash")
            << QStringLiteral("/opt/a\\b/pelora") << QStringLiteral("\"/opt/a\\\\\\\\b/pelora\"");
        // A percent sign is doubled to %% and, even with no space in the path, the result is
        // quoted.
        QTest::newRow("percent doubled")
            << QStringLiteral("/opt/100%/pelora") << QStringLiteral("\"/opt/100%%/pelora\"");
    }

    void execLineQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // execLine is given the path alone, so the expected strings are the no-argument form.
        QCOMPARE(Regedit::execLine(path), exec);
        // What is written is what the next start compares against.
        Regedit(m_folder).AutoRun(1, path);
        QCOMPARE(Regedit(m_folder).QueryValue(QStringLiteral("Ruvo")), exec);
        // Turning off with the same path must rebuild the very same Exec line for the entry to be
        // removed.
        Regedit(m_folder).AutoRun(0, path);
        QVERIFY(!QFile::exists(m_entry));
    }
};

QTEST_GUILESS_MAIN(TestRegedit)
#include "tst_regedit.moc"
