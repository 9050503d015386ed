#pragma once

#include "e2e/testdatabase.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real pelora-service as a child process on free loopback ports, with its data in a
// temporary folder. It announces its ports and demo page on stdout; start() waits for them.
class ServiceProcess final
{
public:
    explicit ServiceProcess(const QStringList &options = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // False (with a warning naming the cause) when the program did not announce its ports.
    // Called again after kill(), it starts the program anew on the same data and ports.
    bool start();
    // Ends the program at once (SIGKILL), as a crash would.
    void kill();
    qint64 processId() const { return m_process.processId(); }
    // The program's exit code once it has ended by itself within waitMs, else nothing.
    std::optional<int> endedWith(int waitMs);

    quint16 httpPort() const { return m_httpPort; }
    quint16 relayPort() const { return m_relayPort; }
    QString demoPage() const { return m_demoPage; }
    // The web host as the console takes it: "http://127.0.0.1:N/".
    QString webHost() const;

private:
    void readAnnouncements();

    QTemporaryDir m_data;
    // PostgreSQL when the suite runs against the test cluster and no database was named.
    std::optional<TestDatabase> m_database;
    QStringList m_options;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_httpPort = 0;
    quint16 m_relayPort = 0;
    QString m_demoPage;
};
