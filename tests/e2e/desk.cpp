/*
 * Builds a console with its real windows for end-to-end tests and drives its dialogs as an
 * operator would. DeskWindows passes each ConsoleUi call on to ConsoleWindows but opens dialogs
 * through a DialogRegistry made in attach(). Before attach(), dialog opens and visitor departures
 * are dropped. Desk owns the temporary folders, the silent sound and URL stubs and a free port,
 * builds the Console from them, then attaches the windows. Its helpers click the visitor list,
 * type into a dialog and read its transcript.
 */
#include "e2e/desk.h"

#include "connection/frmmain.h"
#include "dialog/consoledialoghost.h"
#include "dialog/dialogregistry.h"
#include "dialog/frmdialog.h"
#include "dialog/transcriptview.h"
#include "e2e/browser.h"
#include "visitors/userlist.h"
#include "visitors/visitorroster.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>

namespace {
// Listening on port 0 lets the system choose an unused loopback port; the probe closes when it
// goes out of scope, which leaves the port for the console.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

DeskWindows::DeskWindows(UserDialogs &dialogs, UrlOpener &urlOpener)
    : m_urlOpener(urlOpener)
    , m_main(dialogs, urlOpener)
{}

DeskWindows::~DeskWindows() = default;

void DeskWindows::attach(Console &console, const QHostAddress &listenAddress)
{
    m_main.attach(console, listenAddress);
    // The host and registry need the console, so they can only be built here rather than in the
    // constructor; the registry is built on the host, so the host comes first.
    m_host = std::make_unique<ConsoleDialogHost>(console, m_urlOpener);
    m_registry = std::make_unique<DialogRegistry>(*m_host);
    mainWindow().show();
}

UserList &DeskWindows::userList()
{
    return *qobject_cast<UserList *>(mainWindow().UserList);
}

void DeskWindows::openDialogWindow(const QString &Key, qint16 Index)
{
    if (m_registry)
        m_registry->open(Key, Index);
}

void DeskWindows::visitorLeft(const QString &Key)
{
    if (frmDialog *dialog = m_registry ? m_registry->find(Key) : nullptr)
        dialog->session().visitorLeft();
}

void DeskWindows::OpenTip(const QString &textAndLink)
{
    m_tips.append(textAndLink);
    m_main.OpenTip(textAndLink);
}

Desk::Desk(const QString &webHost, quint16 relayPort)
    : m_port(freePort())
    , m_windows(m_dialogs, m_browser)
{
    ConsoleSetup setup;
    setup.program = {m_home.path(),
                     QStringLiteral("pelora"),
                     m_home.filePath(QStringLiteral("pelora")),
                     webHost,
                     {}};
    setup.currentFolder = m_cwd.path();
    setup.defaultRelayHost = QStringLiteral("127.0.0.1");
    setup.defaultRelayPort = relayPort;
    setup.listenAddress = QHostAddress::LocalHost;
    AppSettings settings;
    settings.Port = m_port;
    m_console = std::make_unique<Console>(setup,
                                          settings,
                                          ConsoleViews{m_windows, m_dialogs, m_player, {}});
    m_windows.attach(*m_console, setup.listenAddress);
}

Desk::~Desk()
{
    // Each dialog writes its history and goes before the console it refers to.
    m_windows.dialogs().closeAll();
    // Closed dialogs may be queued for deleteLater; flushing deferred deletes here destroys them
    // while m_console still exists, because members are destroyed only after this body.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

frmDialog *Desk::openFromList(const QString &visitorNo)
{
    UserList &list = m_windows.userList();
    QTreeWidgetItem *node = list.node(VisitorRoster::keyOf(visitorNo));
    if (!node)
        return nullptr;
    list.scrollToItem(node);
    const QPoint centre = list.visualItemRect(node).center();
    // visualItemRect gives viewport coordinates, so both the single click and the double-click go
    // to the viewport at the node's centre.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
    return dialog(visitorNo);
}

frmDialog *Desk::dialog(const QString &visitorNo)
{
    return m_windows.dialogs().find(VisitorRoster::keyOf(visitorNo));
}

void Desk::type(frmDialog &dialog, const QString &text)
{
    dialog.InputBox->setPlainText(text);
    dialog.SendBtn->trigger();
}

QString Desk::transcript(frmDialog &dialog)
{
    // The page runs no script of its own world; ours runs beside it.
    return runScript(*dialog.Web1->page(),
                     QStringLiteral("document.body ? document.body.innerText : ''"),
                     QWebEngineScript::ApplicationWorld)
        .toString();
}
