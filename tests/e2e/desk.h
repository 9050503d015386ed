#pragma once

#include "connection/console.h"
#include "connection/consoleui.h"
#include "connection/consolewindows.h"
#include "platform/scripteddialogs.h"
#include "platform/soundplayer.h"
#include "platform/urlopener.h"

#include <QTemporaryDir>

#include <memory>

class ConsoleDialogHost;
class DialogRegistry;
class frmDialog;
class frmMain;
class UserList;

// The console's window side as main builds it (ConsoleWindows: the main window with its
// visitor list, the tip window), with the dialogs through their registry, which the main
// window's side does not open yet. The tips are also recorded.
class DeskWindows final : public ConsoleUi
{
public:
    DeskWindows(UserDialogs &dialogs, UrlOpener &urlOpener);
    ~DeskWindows() override;

    void attach(Console &console, const QHostAddress &listenAddress);

    frmMain &mainWindow() { return *m_main.mainWindow(); }
    UserList &userList();
    DialogRegistry &dialogs() { return *m_registry; }
    const QStringList &tips() const { return m_tips; }

    void setStatusText(const QString &text) override { m_main.setStatusText(text); }
    void setOperatorName(const QString &name) override { m_main.setOperatorName(name); }
    void openUpdateWindow() override { m_main.openUpdateWindow(); }
    void openDialogWindow(const QString &Key, qint16 Index) override;
    void visitorLeft(const QString &Key) override;
    void OpenTip(const QString &textAndLink) override;
    void setTrayIcon(TrayIcon icon) override { m_main.setTrayIcon(icon); }
    void LoadIcon() override { m_main.LoadIcon(); }
    void LoadFace() override { m_main.LoadFace(); }

private:
    UrlOpener &m_urlOpener;
    ConsoleWindows m_main;
    QStringList m_tips;
    std::unique_ptr<ConsoleDialogHost> m_host;
    std::unique_ptr<DialogRegistry> m_registry;
};

// One console as main builds it, on a temporary program folder and current folder, talking
// to a service at webHost; its default relay is relayPort on loopback and its listener takes
// a free loopback port.
class Desk final
{
public:
    Desk(const QString &webHost, quint16 relayPort);
    ~Desk();
    Desk(const Desk &) = delete;
    Desk &operator=(const Desk &) = delete;

    // The connection steps of the main window's load.
    bool load() { return m_console->load(); }
    Console &console() { return *m_console; }
    DeskWindows &windows() { return m_windows; }
    QString programFolder() const { return m_home.path(); }
    quint16 port() const { return m_port; }

    // Double-clicks the visitor's node in the visitor list; the open dialog, or null.
    frmDialog *openFromList(const QString &visitorNo);
    // The dialog of the visitor, or null.
    frmDialog *dialog(const QString &visitorNo);
    // Types the text into the dialog's input box and presses the send button.
    static void type(frmDialog &dialog, const QString &text);
    // The transcript's text as shown (empty until the page answers).
    static QString transcript(frmDialog &dialog);

private:
    class QuietPlayer final : public SoundPlayer
    {
    public:
        void playFile(const QString &) override {}
        void playResource(const QString &) override {}
    };
    class NoBrowser final : public UrlOpener
    {
    public:
        bool openUrl(const QUrl &) override { return false; }
    };

    QTemporaryDir m_home;
    QTemporaryDir m_cwd;
    quint16 m_port = 0;
    ScriptedDialogs m_dialogs;
    QuietPlayer m_player;
    NoBrowser m_browser;
    DeskWindows m_windows;
    std::unique_ptr<Console> m_console;
};
