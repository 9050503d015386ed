/*
 * Runs StartSet against a temporary program folder and a temporary autostart folder. Recording
 * objects take the dialogs, launches, component checks and clock. The tests follow start-up's
 * order: a second instance ends with a message, and a pending pelora.newver hands over to the
 * updater and ends. Next, a leftover updater is deleted, missing components are written from
 * embedded resources into bin and registered, and settings are loaded with auto-start applied. An
 * empty std::optional means start-up ended the program; init rebuilds both folders and writes an
 * ini with AutoRun on.
 */
#include "platform/clock.h"
#include "platform/components.h"
#include "platform/recordinglauncher.h"
#include "platform/regedit.h"
#include "platform/resources.h"
#include "platform/scripteddialogs.h"
#include "platform/testfiles.h"
#include "startup/startset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
// Answers from a list of missing components, noting what start-up had done when first asked.
class ScriptedComponents final : public ComponentProvider
{
public:
    // Identifiers answered as unavailable; every other identifier counts as available.
    QStringList missing;
    // Each identifier asked, in order, for comparison with the component table.
    QStringList asked;
    // Runs once, before the first identifier is recorded, so a test can inspect the folder at that
    // moment.
    std::function<void()> onFirstQuestion;

    bool isAvailable(const QString &identifier) override
    {
        if (asked.isEmpty() && onFirstQuestion)
            onFirstQuestion();
        asked.append(identifier);
        return !missing.contains(identifier);
    }
};

// Repeatable bytes for comparing a written file with its resource, with a different seed per
// resource; seed 1 gives 1, 32, 63, 94 and so on.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + seed);
    return bytes;
}

// Sizes of OCX/101 to OCX/105, indexed like Startup::ComponentTable rows.
const int ResourceSizes[] = {108336, 41044, 518064, 1077344, 140096};
} // namespace

class TestStartSet final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_resourceRoot;
    // Replaced in init, which deletes the previous test's folders and gives each test empty ones.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_autostart;
    ProgramInfo m_program;
    ScriptedDialogs m_dialogs;
    RecordingLauncher m_launcher;
    ScriptedComponents m_components;
    Clock m_clock;
    int m_eventRuns = 0;
    // The CUSTOM/101 resource, expected in the updater file when start-up has to write it.
    const QByteArray m_updaterBytes = pattern(3001, 5);

    // Builds the services on each call. Each event-loop run is counted and advances the clock by
    // 1, so a timed wait in start-up ends after a countable number of runs.
    std::optional<StartedProgram> start()
    {
        const EmbeddedResources resources(m_resourceRoot.path());
        StartupServices services{m_dialogs,
                                 m_launcher,
                                 m_components,
                                 resources,
                                 m_clock,
                                 [this] {
                                     ++m_eventRuns;
                                     m_clock.advance(1);
                                 },
                                 m_autostart->path()};
        return StartSet(m_program, services);
    }

    QString inHome(const QString &name) const { return m_program.filePath(name); }

    QString autostartEntry() const { return m_autostart->filePath(QStringLiteral("Ruvo.desktop")); }

    // Start-up stopped before its component and settings steps: no component was asked, there is
    // no autostart entry and no bin folder.
    void expectEndedBeforeSettings()
    {
        QVERIFY(m_components.asked.isEmpty());
        QVERIFY(!QFile::exists(autostartEntry()));
        QVERIFY(!QFileInfo::exists(inHome(QStringLiteral("bin"))));
    }

private slots:
    void initTestCase()
    {
        // Resources are laid out as OCX/101 to OCX/105 and CUSTOM/101, shared by all tests.
        QDir root(m_resourceRoot.path());
        QVERIFY(root.mkpath(QStringLiteral("OCX")) && root.mkpath(QStringLiteral("CUSTOM")));
        for (int i = 0; i < 5; ++i)
            QVERIFY(TestFiles::put(root.filePath(QStringLiteral("OCX/%1").arg(101 + i)),
                                   pattern(ResourceSizes[i], i)));
        QVERIFY(TestFiles::put(root.filePath(QStringLiteral("CUSTOM/101")), m_updaterBytes));
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_autostart = std::make_unique<QTemporaryDir>();
        m_program = ProgramInfo::make(m_home->filePath(QStringLiteral("pelora")));
        m_dialogs = {};
        m_launcher.starts.clear();
        m_components.missing.clear();
        m_components.asked.clear();
        m_components.onFirstQuestion = {};
        // A fixed clock keeps timed waits repeatable.
        m_clock.set(QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
        m_eventRuns = 0;
        // Auto-start on, so that a start-up that got as far as the settings would show.
        QVERIFY(TestFiles::put(inHome(QStringLiteral("Setting.ini")),
                               "[Config]\r\nAutoRun=1\r\nPort=3000\r\n"));
    }

    void secondInstanceEnds()
    {
        // The lock is held as a running copy would hold it. A pending update is then ignored too,
        // so the single-instance check comes before everything else.
        InstanceLock running(m_program.folder);
        QVERIFY(running.tryAcquire());
        QVERIFY(TestFiles::put(inHome(QStringLiteral("pelora.newver")), "new"));

        QVERIFY(!start());

        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("本软件已经在运行中了,请勿重复打开！"));
        QCOMPARE(m_dialogs.messages[0].title, QStringLiteral("提示"));
        QCOMPARE(m_dialogs.messages[0].icon, Dialog::Icon::Information);
        QCOMPARE(m_dialogs.messages[0].buttons, Dialog::Buttons::Ok);
        QVERIFY(m_launcher.starts.isEmpty());
        QVERIFY(!QFile::exists(inHome(QStringLiteral("update"))));
        expectEndedBeforeSettings();
    }

    void pendingUpdateIsHandedOver_data()
    {
        QTest::addColumn<bool>("updaterPresent");
        QTest::newRow("updater present") << true;
        QTest::newRow("updater missing") << false;
    }

    // With pelora.newver present, start-up launches the updater hidden and ends. An existing
    // updater is used as it is; a missing one is written from CUSTOM/101 and made executable. The
    // new-version file stays for the updater.
    void pendingUpdateIsHandedOver()
    {
        QFETCH(bool, updaterPresent);
        QVERIFY(TestFiles::put(inHome(QStringLiteral("pelora.newver")), "new program"));
        if (updaterPresent)
            QVERIFY(TestFiles::put(inHome(QStringLiteral("update")), "the updater already there"));

        QVERIFY(!start());

        const QString updater = inHome(QStringLiteral("update"));
        QCOMPARE(TestFiles::content(updater),
                 updaterPresent ? QByteArray("the updater already there") : m_updaterBytes);
        if (!updaterPresent)
            QVERIFY(QFileInfo(updater).isExecutable());
        QCOMPARE(m_launcher.starts.size(), 1);
        QCOMPARE(m_launcher.starts[0].program, updater);
        // The updater waits for this process, replaces the program file that runs and starts
        // the new version as this one was started.
        QCOMPARE(m_launcher.starts[0].arguments,
                 (QStringList{QStringLiteral("pelora"),
                              QStringLiteral("--wait"),
                              QString::number(QCoreApplication::applicationPid()),
                              QStringLiteral("--program"),
                              m_program.executablePath,
                              QStringLiteral("--")}
                  + m_program.startArguments));
        QCOMPARE(m_launcher.starts[0].workingFolder, m_program.folder);
        QCOMPARE(m_launcher.starts[0].style, WindowStyle::Hidden);
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(TestFiles::content(inHome(QStringLiteral("pelora.newver"))),
                 QByteArray("new program"));
        expectEndedBeforeSettings();
    }

    void componentCheck_data()
    {
        // Rows name the Startup::ComponentTable indexes to report as missing.
        QTest::addColumn<QList<int>>("missingRows");
        QTest::newRow("all there") << QList<int>{};
        QTest::newRow("only the tray control missing") << QList<int>{1};
        QTest::newRow("first and last missing") << QList<int>{0, 4};
        QTest::newRow("all missing") << QList<int>{0, 1, 2, 3, 4};
    }

    void componentCheck()
    {
        QFETCH(QList<int>, missingRows);
        for (const int row : missingRows)
            m_components.missing.append(
                QString::fromLatin1(Startup::ComponentTable[row].identifier));

        QVERIFY(start());

        QStringList identifiers;
        for (const Startup::Component &row : Startup::ComponentTable)
            identifiers.append(QString::fromLatin1(row.identifier));
        QCOMPARE(m_components.asked, identifiers);
        QCOMPARE(QFileInfo::exists(inHome(QStringLiteral("bin"))), !missingRows.isEmpty());
        QCOMPARE(m_launcher.starts.size(), missingRows.size());
        QStringList written;
        if (!missingRows.isEmpty())
            written = QDir(inHome(QStringLiteral("bin"))).entryList(QDir::Files);
        QCOMPARE(written.size(), missingRows.size());
        for (qsizetype i = 0; i < missingRows.size(); ++i) {
            const int row = missingRows[i];
            // The table's file is relative to the home folder, and regsvr32 is given that relative
            // path.
            const QString file = QString::fromLatin1(Startup::ComponentTable[row].file);
            QCOMPARE(TestFiles::content(inHome(file)),
                     pattern(ResourceSizes[row], row).left(Startup::ComponentTable[row].byteCount));
            const RecordingLauncher::Start &command = m_launcher.starts[i];
            QCOMPARE(command.program, QStringLiteral("regsvr32"));
            QCOMPARE(command.arguments, (QStringList{QStringLiteral("/s"), file}));
            QCOMPARE(command.workingFolder, m_program.folder);
            QCOMPARE(command.style, WindowStyle::Hidden);
        }
    }

    void trayControlFileIsThreeBytesShort()
    {
        // The written tray control file is 41041 bytes, three short of its 41044-byte resource.
        m_components.missing = {QStringLiteral("SysTrayCtl.cSysTray")};
        QVERIFY(start());
        QCOMPARE(QFileInfo(inHome(QStringLiteral("bin/Systray.ocx"))).size(), 41041);
        QCOMPARE(m_launcher.starts.size(), 1);
        QCOMPARE(m_launcher.starts[0].arguments.join(QLatin1Char(' ')),
                 QStringLiteral("/s bin/Systray.ocx"));
    }

    void leftoverUpdaterIsDeletedBeforeTheComponentCheck()
    {
        const QString updater = inHome(QStringLiteral("update"));
        QVERIFY(TestFiles::put(updater, "left over"));
        bool updaterThereAtCheck = true;
        // The check runs at the first component question, so it proves the leftover updater was
        // gone by then and not only at the end.
        m_components.onFirstQuestion = [&] { updaterThereAtCheck = QFileInfo::exists(updater); };

        QVERIFY(start());

        QVERIFY(!updaterThereAtCheck);
        QVERIFY(!QFileInfo::exists(updater));
        QVERIFY(m_launcher.starts.isEmpty());
    }

    void undeletableUpdaterIsGivenUpOn()
    {
        // A folder with something in it can never be deleted as a file, even by root.
        const QString updater = inHome(QStringLiteral("update"));
        QVERIFY(QDir().mkpath(updater + QStringLiteral("/inside")));

        const auto started = start();

        QVERIFY(started);
        // Start-up keeps retrying for Startup::LeftoverRetryMs, and each event-loop run advances
        // the clock by 1. A limit of 5000 would therefore give 5 runs. It then goes on to ask
        // about all five components and load the settings.
        QCOMPARE(m_eventRuns, int(Startup::LeftoverRetryMs / 1000));
        QCOMPARE(m_components.asked.size(), 5);
        QCOMPARE(started->settings.Port, 3000);
    }

    // With AutoRun=1, the executable path is registered under "Ruvo" in the autostart folder.
    void settingsAndAutoRunApplied()
    {
        auto started = start();
        QVERIFY(started);
        QCOMPARE(started->settings.Port, 3000);
        QCOMPARE(started->settings.AutoRun, qint16(1));
        QCOMPARE(Regedit(m_autostart->path()).QueryValue(QStringLiteral("Ruvo")),
                 m_program.executablePath);
        QVERIFY(m_dialogs.messages.isEmpty());

        // The lock is held while the program runs and given back when it ends.
        QVERIFY(!InstanceLock(m_program.folder).tryAcquire());
        // While the first result holds the lock, a new start ends with the message even though the
        // ini changed.
        QVERIFY(TestFiles::put(inHome(QStringLiteral("Setting.ini")), "[Config]\r\nAutoRun=0\r\n"));
        QVERIFY(!start());
        QCOMPARE(m_dialogs.messages.size(), 1);
        // Resetting the instance member gives the lock back. The next start succeeds and, with
        // AutoRun=0, removes the autostart entry.
        started->instance.reset();
        QVERIFY(start());
        QVERIFY(!QFile::exists(autostartEntry()));
    }

    void readOnlyFolderStillStarts()
    {
        // In a read-only folder, start-up can neither delete the leftover nor write bin, yet it
        // still returns the settings. Root is skipped because it could write there.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(TestFiles::put(inHome(QStringLiteral("update")), "left over"));
        m_components.missing = {QStringLiteral("SysTrayCtl.cSysTray")};
        QVERIFY(QFile::setPermissions(m_program.folder,
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto started = start();
        // Write access is restored before the checks, so a failed QVERIFY does not leave a folder
        // that cannot be cleaned up.
        QFile::setPermissions(m_program.folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QVERIFY(started);
        QCOMPARE(started->settings.Port, 3000);
    }

    void programInfo_data()
    {
        // The home option replaces the folder, without its trailing slash. The web host gets a
        // trailing slash when it lacks one. startArguments repeat only the options given, in that
        // normalised form, so the new version starts the same way.
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("webHost");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expectedWebHost");
        QTest::addColumn<QStringList>("startArguments");
        QTest::newRow("defaults") << QString() << QString() << QStringLiteral("/opt/pelora")
                                  << QStringLiteral(PELORA_WEB_HOST_DEFAULT) << QStringList();
        QTest::newRow("home and host")
            << QStringLiteral("/srv/desk/") << QStringLiteral("http://127.0.0.1:9000/im/")
            << QStringLiteral("/srv/desk") << QStringLiteral("http://127.0.0.1:9000/im/")
            << QStringList{QStringLiteral("--home"),
                           QStringLiteral("/srv/desk"),
                           QStringLiteral("--web-host"),
                           QStringLiteral("http://127.0.0.1:9000/im/")};
        QTest::newRow("host without the last slash")
            << QString() << QStringLiteral("http://127.0.0.1:9000") << QStringLiteral("/opt/pelora")
            << QStringLiteral("http://127.0.0.1:9000/")
            << QStringList{QStringLiteral("--web-host"), QStringLiteral("http://127.0.0.1:9000/")};
    }

    void programInfo()
    {
        QFETCH(QString, home);
        QFETCH(QString, webHost);
        QFETCH(QString, folder);
        QFETCH(QString, expectedWebHost);
        QFETCH(QStringList, startArguments);
        const ProgramInfo info = ProgramInfo::make(QStringLiteral("/opt/pelora/pelora"),
                                                   home,
                                                   webHost);
        QCOMPARE(info.folder, folder);
        QCOMPARE(info.executableName, QStringLiteral("pelora"));
        QCOMPARE(info.executablePath, QStringLiteral("/opt/pelora/pelora"));
        QCOMPARE(info.WebHost, expectedWebHost);
        QVERIFY(info.WebHost.endsWith(QLatin1Char('/')));
        QCOMPARE(info.startArguments, startArguments);
        QCOMPARE(info.filePath(QStringLiteral("Setting.ini")),
                 folder + QStringLiteral("/Setting.ini"));
    }
};

QTEST_GUILESS_MAIN(TestStartSet)
#include "tst_startset.moc"
