/*
 * Runs the updater extracted from the console's embedded resources against real files in a fresh
 * temporary folder, with shell scripts as the programs it may start. Each script writes its label,
 * working folder and arguments to a started file beside it, so a test can read which version ran
 * and how. The process first registers as a child subreaper, so a program the updater starts
 * becomes this process's child after the updater exits; adoptedChildEnded() reaps it and
 * nothingStarted() proves no child is left. Tests cover missing or bad names, no pending file,
 * replacement with or without the old program, waiting for a running console, and an old program
 * that cannot be removed.
 */
#include "platform/resources.h"
#include "platform/testfiles.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/wait.h>

// The updater program as the console writes it out, run on real files. This test process
// adopts whatever the updater starts, so a started program can be waited for and a start that
// must not happen can be ruled out.
class TestUpdater final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    // Set once the adopted program is reaped, because waitpid never reports the same child twice.
    bool m_childEnded = false;

    QString inFolder(const QString &name) const { return m_folder->filePath(name); }

    // A program that notes its label, working folder and arguments in "started" beside it.
    void putProgram(const QString &name, const QByteArray &label, bool runnable)
    {
        const QString path = inFolder(name);
        // The echo records the working folder the updater chose, but writes the note beside the
        // script, not into that folder.
        QVERIFY(TestFiles::put(path,
                               "#!/bin/sh\necho \"" + label
                                   + " $PWD $*\" > \"$(dirname \"$0\")/started\"\n"));
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // Downloads are made without execute bits so a test can see whether the updater adds them.
        if (runnable)
            mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(path, mode));
    }

    void runUpdater(const QStringList &arguments)
    {
        QProcess updater;
        updater.start(inFolder(QStringLiteral("update")), arguments);
        // Every case, including those that give up, must end normally with exit code 0 within 30
        // s.
        QVERIFY(updater.waitForFinished(30'000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
    }

    // Reaps the adopted program once it has ended; asking again keeps the answer.
    bool adoptedChildEnded()
    {
        int status = 0;
        // WNOHANG makes this a poll that QTRY_VERIFY can repeat; a positive pid means the adopted
        // program ended and has been reaped.
        if (!m_childEnded)
            m_childEnded = ::waitpid(-1, &status, WNOHANG) > 0;
        return m_childEnded;
    }

    // No program was started: this process has no child left at all.
    static bool nothingStarted()
    {
        int status = 0;
        // waitpid fails with ECHILD only when this process has no children at all, running or
        // ended.
        return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
    }

    QByteArray startedNote() const { return contentOf(QStringLiteral("started")).trimmed(); }

    QByteArray contentOf(const QString &name) const { return TestFiles::content(inFolder(name)); }

private slots:
    // As a subreaper this process inherits orphans the updater leaves behind, instead of init
    // taking them.
    void initTestCase() { QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        // Reset so a child reaped in the previous test does not count here.
        m_childEnded = false;
        const QString updater = inFolder(QStringLiteral("update"));
        const EmbeddedResources resources;
        // The resource is read once to learn its size, then extracted to update the way the
        // console does it.
        const QByteArray embedded = resources.LoadResData(101, QStringLiteral("CUSTOM"));
        resources.ExtractResourceFile(updater,
                                      static_cast<qint32>(embedded.size()),
                                      101,
                                      QStringLiteral("CUSTOM"));
        // The owner execute bit is added so QProcess can start the extracted file.
        QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner));
    }

    void embeddedResourceIsTheUpdater()
    {
        // PELORA_UPDATER names the built updater; the embedded copy must match it byte for byte.
        QFile built(QStringLiteral(PELORA_UPDATER));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QCOMPARE(contentOf(QStringLiteral("update")), built.readAll());
    }

    void withoutANameNothingHappens_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Without a bare program name the updater starts nothing and touches neither file; a name
        // containing a path is refused too.
        QTest::newRow("no argument") << QStringList();
        QTest::newRow("blank argument") << QStringList{QStringLiteral("  ")};
        QTest::newRow("a path, not a name") << QStringList{QStringLiteral("../pelora")};
    }

    void withoutANameNothingHappens()
    {
        QFETCH(QStringList, arguments);
        putProgram(QStringLiteral("pelora"), "old", true);
        putProgram(QStringLiteral("pelora.newver"), "new", false);

        runUpdater(arguments);

        QVERIFY(nothingStarted());
        QVERIFY(QFile::exists(inFolder(QStringLiteral("pelora.newver"))));
        QVERIFY(contentOf(QStringLiteral("pelora")).contains("old"));
    }

    void withoutAPendingFileTheOldProgramStarts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("name") << QStringList{QStringLiteral("pelora")};
        // Blanks around the name are trimmed.
        QTest::newRow("name with blanks") << QStringList{QStringLiteral(" pelora ")};
    }

    void withoutAPendingFileTheOldProgramStarts()
    {
        QFETCH(QStringList, arguments);
        putProgram(QStringLiteral("pelora"), "old", true);

        runUpdater(arguments);

        QTRY_VERIFY(adoptedChildEnded());
        // With no pelora.newver the old program runs, with the updater's folder as working folder;
        // the folder is compared in canonical form.
        QCOMPARE(startedNote(), "old " + QFile::encodeName(QDir(m_folder->path()).canonicalPath()));
        // After the one started program is reaped no child remains, so nothing else was started.
        QVERIFY(nothingStarted());
    }

    void pendingFileReplacesTheProgramAndStartsIt_data()
    {
        QTest::addColumn<bool>("oldPresent");
        QTest::newRow("old program present") << true;
        QTest::newRow("old program missing") << false;
    }

    void pendingFileReplacesTheProgramAndStartsIt()
    {
        QFETCH(bool, oldPresent);
        if (oldPresent)
            putProgram(QStringLiteral("pelora"), "old", true);
        // A download arrives without the right to run.
        putProgram(QStringLiteral("pelora.newver"), "new", false);
        // Read before the run so the replaced file can be compared with it afterwards.
        const QByteArray newProgram = contentOf(QStringLiteral("pelora.newver"));

        runUpdater({QStringLiteral("pelora")});

        QTRY_VERIFY(adoptedChildEnded());
        QCOMPARE(startedNote(), "new " + QFile::encodeName(QDir(m_folder->path()).canonicalPath()));
        // The old file, if there was one, now holds the download's bytes, and the next checks show
        // the pending file gone and the result executable.
        QCOMPARE(contentOf(QStringLiteral("pelora")), newProgram);
        QVERIFY(!QFile::exists(inFolder(QStringLiteral("pelora.newver"))));
        QVERIFY(QFileInfo(inFolder(QStringLiteral("pelora"))).isExecutable());
        QVERIFY(nothingStarted());
    }

    // The console ran from its installed file with a program folder of its own (--home): the
    // updater waits for it to end, replaces the installed file in place with its permissions,
    // and starts the new version with the same options.
    void replacesTheRunningProgramOnceItEnded()
    {
        QVERIFY(QDir().mkpath(inFolder(QStringLiteral("install"))));
        putProgram(QStringLiteral("install/pelora"), "old", true);
        const QString installed = inFolder(QStringLiteral("install/pelora"));
        // Owner rwx, group rx and nothing for others, a mode unlike the script's default, so the
        // check can tell it was kept.
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup;
        QVERIFY(QFile::setPermissions(installed, mode));
        putProgram(QStringLiteral("pelora.newver"), "new", false);
        const QByteArray newProgram = contentOf(QStringLiteral("pelora.newver"));

        QProcess console; // still ending for a second
        // The updater gets this process id with --wait and must not go on until it ends about a
        // second later.
        console.start(QStringLiteral("sleep"), {QStringLiteral("1")});
        QVERIFY(console.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // Everything after -- is passed on unchanged to the started program.
        runUpdater({QStringLiteral("pelora"),
                    QStringLiteral("--wait"),
                    QString::number(console.processId()),
                    QStringLiteral("--program"),
                    installed,
                    QStringLiteral("--"),
                    QStringLiteral("--home"),
                    m_folder->path(),
                    QStringLiteral("--web-host"),
                    QStringLiteral("http://127.0.0.1:9/")});
        // At least 900 ms shows the updater waited; the margin allows for the time the sleep took
        // to start.
        QVERIFY(clock.elapsed() >= 900);
        QVERIFY(console.waitForFinished(0) || console.state() == QProcess::NotRunning);

        QTRY_VERIFY(adoptedChildEnded());
        // The new program runs from the updater's folder and gets the options after -- in their
        // order.
        QCOMPARE(TestFiles::content(inFolder(QStringLiteral("install/started"))).trimmed(),
                 "new " + QFile::encodeName(QDir(m_folder->path()).canonicalPath()) + " --home "
                     + QFile::encodeName(m_folder->path()) + " --web-host http://127.0.0.1:9/");
        QCOMPARE(TestFiles::content(installed), newProgram);
        // The user bits depend on which user runs the test, so the mask leaves them out of the
        // comparison.
        QCOMPARE(QFile::permissions(installed) & 0x7077, mode & 0x7077); // owner, group, others
        // With --program given, nothing named pelora is written into the updater's own folder.
        QVERIFY(!QFile::exists(inFolder(QStringLiteral("pelora"))));
        QVERIFY(!QFile::exists(inFolder(QStringLiteral("pelora.newver"))));
        // Hidden files are listed too, so any leftover temporary or backup file in the install
        // folder fails the check.
        QCOMPARE(QDir(inFolder(QStringLiteral("install"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("pelora"), QStringLiteral("started")}));
    }

    void oldProgramThatCannotBeDeletedGivesUp()
    {
        // A folder with something in it can never be deleted as a file, even by root.
        QVERIFY(QDir().mkpath(inFolder(QStringLiteral("pelora/inside"))));
        putProgram(QStringLiteral("pelora.newver"), "new", false);

        // The updater still ends normally but starts nothing, and leaves both the download and the
        // folder in place.
        runUpdater({QStringLiteral("pelora")});

        QVERIFY(nothingStarted());
        QVERIFY(QFile::exists(inFolder(QStringLiteral("pelora.newver"))));
        QVERIFY(QFileInfo(inFolder(QStringLiteral("pelora"))).isDir());
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
