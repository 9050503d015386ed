/*
 * Runs the service program as a child process and learns its ports and demo page from lines it
 * prints on stdout. The constructor adds database options unless the caller named a driver.
 * readAnnouncements fills in the fields as output arrives, and start() waits until the demo page
 * is set.
 */
#include "e2e/serviceprocess.h"

#include <QTest>

#include <utility>

// A TestDatabase is created only when no --db-driver option was given, so explicit database
// options win and no extra database is made.
ServiceProcess::ServiceProcess(const QStringList &options)
    : m_database(options.contains(QStringLiteral("--db-driver")) ? std::nullopt
                                                                 : TestDatabase::fromEnvironment())
    , m_options(options)
{
    if (m_database)
        m_options += m_database->serviceOptions();
    m_process.setProgram(QStringLiteral(PELORA_SERVICE_PROGRAM));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
        readAnnouncements();
    });
}

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Terminate first so the program can shut down; it is killed only if it has not finished
    // within 10 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

bool ServiceProcess::start()
{
    // After a kill, the same ports again: pages and consoles come back where they were.
    const QString httpPort = QString::number(std::exchange(m_httpPort, 0));
    const QString relayPort = QString::number(std::exchange(m_relayPort, 0));
    m_output.clear();
    m_demoPage.clear();
    m_process.setArguments(QStringList{QStringLiteral("--http-port"),
                                       httpPort,
                                       QStringLiteral("--relay-port"),
                                       relayPort,
                                       QStringLiteral("--data-dir"),
                                       m_data.path()}
                           + m_options);
    m_process.start();
    // Under parallel load the program may take a while to open its database.
    const bool announced = QTest::qWaitFor(
        [this] { return !m_demoPage.isEmpty() || m_process.state() == QProcess::NotRunning; },
        60000);
    if (!announced || m_demoPage.isEmpty()) {
        qWarning("pelora-service did not start: %s",
                 qPrintable(QString::fromLocal8Bit(m_process.readAllStandardError())));
        return false;
    }
    return true;
}

std::optional<int> ServiceProcess::endedWith(int waitMs)
{
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, waitMs)
        || m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

void ServiceProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString ServiceProcess::webHost() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_httpPort);
}

void ServiceProcess::readAnnouncements()
{
    m_output += m_process.readAllStandardOutput();
    // Only whole lines: the last one may still be on its way.
    const QList<QByteArray> lines = m_output.left(m_output.lastIndexOf('\n') + 1).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 2)
            continue;
        if (words.first() == "http-port")
            m_httpPort = words.last().toUShort();
        else if (words.first() == "relay-port")
            m_relayPort = words.last().toUShort();
        else if (words.first() == "demo-page" && m_httpPort != 0 && m_relayPort != 0)
            m_demoPage = QString::fromUtf8(words.last());
    }
}
