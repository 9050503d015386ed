#pragma once

#include "connection/console.h"
#include "connection/consolewindows.h"
#include "dialog/consoledialoghost.h"
#include "dialog/consoletoolbarhost.h"
#include "dialog/dialogregistry.h"
#include "dialog/toolbar2.h"
#include "platform/skinengine.h"
#include "settings/dialogmessages.h"
#include "settings/settingswindows.h"
#include "update/frmupdate.h"
#include "update/updatehost.h"

#include <QPointer>

class EmbeddedResources;
class ProcessLauncher;
class SoundPlayer;
class UrlOpener;
class UserDialogs;

// The platform services the running console works with; the program passes the real ones.
struct ProgramServices
{
    UserDialogs &dialogs;
    UrlOpener &urlOpener;
    ProcessLauncher &launcher;
    const EmbeddedResources &resources;
    SoundPlayer &player;
};

// The console with all its windows joined: the main window side, the dialog windows with
// their tool bars, the settings, history, statistics and update windows, and the skin.
class ConsoleProgram final : public JoinedWindows, private UpdateHost
{
public:
    ConsoleProgram(const ConsoleSetup &setup,
                   const AppSettings &settings,
                   const ProgramServices &services,
                   const QuitActions &quit);
    ~ConsoleProgram() override;
    Q_DISABLE_COPY_MOVE(ConsoleProgram)

    // The main window's load: default files, skin, the connection steps, then the window is
    // shown. False when the operator ended the program at the port-taken question.
    bool load();

    Console &console() { return m_console; }
    ConsoleWindows &windows() { return m_windows; }
    DialogRegistry &dialogRegistry() { return m_registry; }
    SettingsWindows &settingsWindows() { return m_settingsWindows; }
    SkinEngine &skin() { return m_skin; }
    frmUpdate *updateWindow() const { return m_update; }

    // JoinedWindows
    void openDialogWindow(const QString &Key, qint16 Index, DialogOpening opening) override;
    void visitorLeft(const QString &Key) override;
    QStringList dialogTitles() const override;
    void openUpdateWindow() override;
    void LoadIcon() override;
    void LoadFace() override;
    bool canOpen(FrmMainWindows::Window window) const override;
    void open(FrmMainWindows::Window window, int tab) override;

private:
    // UpdateHost
    bool extractUpdater(const QString &path) override;
    void quitConsole() override;
    bool startUpdater(const QString &updater) override;
    void openInExplorer(const QString &address) override;

    ProgramServices m_services;
    SkinEngine m_skin;
    ConsoleWindows m_windows;
    Console m_console;
    ConsoleDialogHost m_dialogHost;
    DialogRegistry m_registry;
    ConsoleToolbarHost m_toolbarHost;
    DialogTools m_tools;
    SettingsWindows m_settingsWindows;
    DialogMessages m_messages;
    QPointer<frmUpdate> m_update;
};
