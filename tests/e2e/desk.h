#pragma once

#include "connection/console.h"
#include "connection/consoleui.h"
#include "platform/scripteddialogs.h"
#include "platform/soundplayer.h"
#include "platform/urlopener.h"

#include <QTemporaryDir>

#include <memory>

class ConsoleDialogHost;
class DialogRegistry;
class frmDialog;
class UserList;

// The console's window side as far as a run needs it: the visitor list, the dialogs through
// their registry, and a record of the status line, the name and the tips.
class DeskWindows final : public ConsoleUi
{
public:
    DeskWindows();
    ~DeskWindows() override;

    void attach(Console &console, UrlOpener &urlOpener);

    UserList &userList() { return *m_userList; }
    DialogRegistry &dialogs() { return *m_registry; }
    QString status() const { return m_statusTexts.value(m_statusTexts.size() - 1); }
    const QStringList &statusTexts() const { return m_statusTexts; }
    const QStringList &tips() const { return m_tips; }

    void setStatusText(const QString &text) override { m_statusTexts.append(text); }
    void setOperatorName(const QString &) override {}
    void openUpdateWindow() override {}
    void openDialogWindow(const QString &Key, qint16 Index) override;
    void OpenTip(const QString &textAndLink) override { m_tips.append(textAndLink); }
    void setTrayIcon(TrayIcon) override {}
    void LoadIcon() override {}
    void LoadFace() override {}

private:
    QStringList m_statusTexts;
    QStringList m_tips;
    std::unique_ptr<ConsoleDialogHost> m_host;
    std::unique_ptr<DialogRegistry> m_registry;
    std::unique_ptr<UserList> m_userList;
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
    DeskWindows m_windows;
    ScriptedDialogs m_dialogs;
    QuietPlayer m_player;
    NoBrowser m_browser;
    std::unique_ptr<Console> m_console;
};
