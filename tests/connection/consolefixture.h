#pragma once

#include "connection/console.h"
#include "httptestserver.h"
#include "platform/scripteddialogs.h"
#include "platform/soundplayer.h"
#include "recordingconsoleui.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

// A console over a temporary program folder, with a web API on loopback that holds every
// request unanswered, a relay port where nobody listens and a listener on loopback.
struct ConsoleFixture
{
    class QuietPlayer final : public SoundPlayer
    {
    public:
        void playFile(const QString &) override {}
        void playResource(const QString &) override {}
    };

    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    ConsoleFixture()
    {
        web.listen();
        settings.Port = freePort();
    }

    void makeConsole() { makeConsole(ui); }

    // A console whose logic shows what it shows on `views`.
    void makeConsole(ConsoleUi &views)
    {
        console = std::make_unique<Console>(
            setup(),
            settings,
            ConsoleViews{views,
                         dialogs,
                         player,
                         {[this] { quitSteps.append(QStringLiteral("close")); },
                          [this] { quitSteps.append(QStringLiteral("end")); }}});
    }

    // The temporary program folder, the web API on loopback, a relay port where nobody
    // listens and the listener on loopback.
    ConsoleSetup setup() const
    {
        ConsoleSetup setup;
        setup.program = {home.path(),
                         QStringLiteral("pelora"),
                         home.filePath(QStringLiteral("pelora")),
                         web.baseUrl(),
                         {}};
        setup.currentFolder = cwd.path();
        setup.defaultRelayHost = QStringLiteral("127.0.0.1");
        setup.defaultRelayPort = freePort();
        setup.listenAddress = listenAddress();
        return setup;
    }

    QHostAddress listenAddress() const { return QHostAddress::LocalHost; }
    QString iniPath() const { return home.filePath(QStringLiteral("Setting.ini")); }

    QTemporaryDir home;
    QTemporaryDir cwd;
    HttpTestServer web;
    AppSettings settings;
    RecordingConsoleUi ui;
    ScriptedDialogs dialogs;
    QuietPlayer player;
    QStringList quitSteps;
    std::unique_ptr<Console> console;
};
