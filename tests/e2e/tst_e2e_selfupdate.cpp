#include "e2e/serviceprocess.h"
#include "startup/inis.h"
#include "startup/programversion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// The file a live process runs, as the kernel names it ("… (deleted)" once replaced); empty
// for a zombie or a process of somebody else.
QString executableOf(qint64 pid)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

QStringList commandLineOf(qint64 pid)
{
    QStringList arguments;
    const QByteArray bytes = contents(u"/proc/"_s + QString::number(pid) + u"/cmdline"_s);
    for (const QByteArray &argument : bytes.split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    return arguments;
}

// Live processes whose program file (as the kernel names it) passes `runs`.
QList<qint64> processes(const std::function<bool(const QString &)> &runs)
{
    QList<qint64> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && runs(executableOf(pid)))
            found.append(pid);
    }
    return found;
}

// Live processes running the file at path, or the file that was there before it was replaced.
QList<qint64> processesRunning(const QString &path)
{
    return processes([&path](const QString &executable) {
        return executable == path || executable == path + u" (deleted)"_s;
    });
}

// The console's program folder with the older console installed, started as the operator
// would start it; every program that ran from here is ended when the test ends, however it
// ends.
class Installation final
{
public:
    Installation()
    {
        m_program = m_bin.filePath(u"pelora"_s);
        m_home = m_homeDir.path();
    }
    ~Installation()
    {
        m_console.kill();
        m_console.waitForFinished(10000);
        // Whatever started from the two folders, also a console an update put in a wrong place.
        const auto fromHere = [this](const QString &executable) {
            return executable.startsWith(m_bin.path() + u'/')
                   || executable.startsWith(m_home + u'/');
        };
        for (qint64 pid : processes(fromHere))
            ::kill(pid_t(pid), SIGKILL);
        if (!QTest::qWaitFor([&] { return processes(fromHere).isEmpty(); }, 10000))
            qWarning("a program of the test outlived it");
    }
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    QString program() const { return m_program; }
    QString homeFile(const QString &name) const { return m_homeDir.filePath(name); }
    QProcess &console() { return m_console; }
    QStringList handSaid() const { return m_handSaid; }

    // The older console at the executable's place with permissions of its own, settings of
    // its own (a free P2P port, the upgrade offer on) and the service's relay in server.xml
    // of the folder it starts in.
    bool install(quint16 relayPort)
    {
        if (!QFile::copy(QStringLiteral(OLDER_CONSOLE_PROGRAM), m_program)
            || !QFile::setPermissions(m_program, Permissions))
            return false;
        m_port = QString::number(freePort());
        WriteIniValue(u"Config"_s, u"Port"_s, m_port, settingsFile());
        WriteIniValue(u"Config"_s, u"AutoTip"_s, u"0"_s, settingsFile());
        // A key missing from an existing file reads as 0.
        WriteIniValue(u"Config"_s, u"AutoUpdate"_s, u"1"_s, settingsFile());
        return writeFile(homeFile(u"server.xml"_s),
                         "<?xml version=\"1.0\"?><root><server domain=\"127.0.0.1\" port=\""
                             + QByteArray::number(relayPort) + "\"/></root>");
    }

    bool start(const QString &webHost)
    {
        m_arguments = {u"--home"_s, m_home, u"--web-host"_s, webHost};
        m_console.setWorkingDirectory(m_home);
        m_console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_console, &QProcess::readyReadStandardOutput, &m_console, [this] {
            while (m_console.canReadLine())
                m_handSaid.append(QString::fromUtf8(m_console.readLine()).trimmed());
        });
        m_console.start(m_program, m_arguments);
        return m_console.waitForStarted();
    }
    QStringList arguments() const { return m_arguments; }
    QString port() const { return m_port; }
    QString settingsFile() const { return homeFile(u"Setting.ini"_s); }

    static constexpr QFileDevice::Permissions Permissions = QFileDevice::ReadOwner
                                                            | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner
                                                            | QFileDevice::ReadGroup
                                                            | QFileDevice::ExeGroup;

private:
    QTemporaryDir m_bin;
    QTemporaryDir m_homeDir;
    QString m_program;
    QString m_home;
    QString m_port;
    QStringList m_arguments;
    QProcess m_console;
    QStringList m_handSaid;
};

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The console updates itself for real: an older console, driven by an operator's hand that
// accepts every question, against the real service offering the real console as the new
// version.
class tst_E2eSelfUpdate final : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheRunningConsole();
    void failedDownloadKeepsTheOldConsole_data();
    void failedDownloadKeepsTheOldConsole();
};

void tst_E2eSelfUpdate::replacesTheRunningConsole()
{
    QVERIFY(programVersion() != u"0.9.0"_s);
    QTemporaryDir served;
    const QString newProgram = served.filePath(u"pelora"_s);
    QVERIFY(QFile::copy(QStringLiteral(PELORA_PROGRAM), newProgram));
    ServiceProcess service(
        {u"--latest-version"_s, programVersion(), u"--program-file"_s, newProgram});
    QVERIFY(service.start());
    Installation installed;
    QVERIFY(installed.install(service.relayPort()));
    QVERIFY(installed.start(service.webHost()));
    const qint64 oldConsole = installed.console().processId();

    // The offer, "升级", the question to quit: then the console ends by itself.
    QTRY_VERIFY2_WITH_TIMEOUT(installed.console().state() == QProcess::NotRunning,
                              qPrintable(installed.handSaid().join(u'\n')),
                              120000);
    QCOMPARE(installed.console().exitStatus(), QProcess::NormalExit);
    QCOMPARE(installed.console().exitCode(), 0);
    const QStringList said = installed.handSaid();
    QVERIFY2(said.size() == 3, qPrintable(said.join(u'\n')));
    QCOMPARE(said.at(0),
             u"box\t发现最新版本\t发现新版本 "_s + programVersion()
                 + u"，可以在“检查最新版本”中下载。 是否立即升级？"_s);
    QCOMPARE(said.at(1), u"upgrade"_s);
    QCOMPARE(said.at(2), u"box\t升级提示\t下载完成，但需要重新启动才能生效，是否现在退出？"_s);

    // Exactly one console runs afterwards: the new version, from the same executable path,
    // with the same program folder and web host.
    QTRY_COMPARE_WITH_TIMEOUT(processesRunning(installed.program()).size(), 1, 60000);
    const qint64 newConsole = processesRunning(installed.program()).constFirst();
    QVERIFY(newConsole != oldConsole);
    QCOMPARE(executableOf(newConsole), installed.program());
    QCOMPARE(commandLineOf(newConsole), QStringList{installed.program()} + installed.arguments());
    QCOMPARE(contents(installed.program()), contents(QStringLiteral(PELORA_PROGRAM)));
    QCOMPARE(QFile::permissions(installed.program()) & 0x7077, Installation::Permissions);
    QProcess version;
    version.start(installed.program(), {u"--version"_s});
    QVERIFY(version.waitForFinished(30000));
    QCOMPARE(version.readAllStandardOutput().trimmed(), "pelora " + programVersion().toLatin1());

    // The new console cleaned up after the hand-off, and the settings are the operator's.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installed.homeFile(u"update"_s)), 30000);
    QVERIFY(!QFile::exists(installed.homeFile(u"pelora.newver"_s)));
    QCOMPARE(ReadIniValue(u"Config"_s, u"AutoTip"_s, installed.settingsFile()), u"0"_s);
    QCOMPARE(ReadIniValue(u"Config"_s, u"Port"_s, installed.settingsFile()), installed.port());
    QVERIFY(processesRunning(installed.program()) == QList<qint64>{newConsole});
}

void tst_E2eSelfUpdate::failedDownloadKeepsTheOldConsole_data()
{
    QTest::addColumn<bool>("served");
    QTest::newRow("no program file (404)") << false;
    QTest::newRow("digest mismatch") << true;
}

void tst_E2eSelfUpdate::failedDownloadKeepsTheOldConsole()
{
    QFETCH(bool, served);
    QTemporaryDir servedDir;
    const QString newProgram = servedDir.filePath(u"pelora"_s);
    const QByteArray announced = contents(QStringLiteral(PELORA_PROGRAM));
    QVERIFY(writeFile(newProgram, announced));
    QStringList options{u"--latest-version"_s, programVersion()};
    if (served)
        options << u"--program-file"_s << newProgram;
    ServiceProcess service(options);
    QVERIFY(service.start());
    Installation installed;
    QVERIFY(installed.install(service.relayPort()));
    // The hand clicks "升级" only once the served file has changed after the version answer.
    const QString gate = installed.homeFile(u"gate"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PELORA_HAND_UPGRADE_GATE"_s, gate);
    installed.console().setProcessEnvironment(environment);
    QVERIFY(installed.start(service.webHost()));
    const qint64 oldConsole = installed.console().processId();

    if (served) {
        QTRY_VERIFY_WITH_TIMEOUT(contents(installed.homeFile(u"version.txt"_s))
                                     .contains(sha256(announced).toLatin1()),
                                 60000);
        QVERIFY(writeFile(newProgram, announced + "changed on the way"));
    }
    QVERIFY(writeFile(gate, {}));

    // The operator is told, and the old console goes on as it was.
    const QString failure = u"box\t提示\t下载升级文件失败"_s;
    QTRY_VERIFY_WITH_TIMEOUT(installed.handSaid().contains(failure), 60000);
    QVERIFY(installed.handSaid().contains(u"upgrade"_s));
    QVERIFY(!installed.handSaid().join(u'\n').contains(u"升级提示"_s));
    QCOMPARE(installed.console().state(), QProcess::Running);
    QCOMPARE(installed.console().processId(), oldConsole);
    QVERIFY(processesRunning(installed.program()) == QList<qint64>{oldConsole});
    QCOMPARE(contents(installed.program()), contents(QStringLiteral(OLDER_CONSOLE_PROGRAM)));
    QVERIFY(!QFile::exists(installed.homeFile(u"pelora.newver"_s)));
    QVERIFY(!QFile::exists(installed.homeFile(u"update"_s)));
}

QTEST_GUILESS_MAIN(tst_E2eSelfUpdate)
#include "tst_e2e_selfupdate.moc"
