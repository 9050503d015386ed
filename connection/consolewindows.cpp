#include "connection/consolewindows.h"

#include "connection/console.h"
#include "connection/frmmain.h"
#include "diagnostics/consolerunstate.h"
#include "diagnostics/frmdebug.h"
#include "visitors/frmtip.h"
#include "visitors/sharedresources.h"

ConsoleWindows::ConsoleWindows(UserDialogs &dialogs, UrlOpener &urlOpener)
    : m_dialogs(dialogs)
    , m_urlOpener(urlOpener)
{}

ConsoleWindows::~ConsoleWindows()
{
    delete m_debug;
}

void ConsoleWindows::attach(Console &console, const QHostAddress &listenAddress)
{
    m_console = &console;
    // No dialog windows yet: the run-state window lists none.
    m_runState = std::make_unique<ConsoleRunState>(console, listenAddress, [] {
        return QStringList();
    });
    m_main = std::make_unique<frmMain>(console, m_dialogs, m_urlOpener, *this);
    m_tip = std::make_unique<frmTip>(console.roster(), m_urlOpener);
}

void ConsoleWindows::setStatusText(const QString &text)
{
    if (m_main)
        m_main->setStatusText(text);
}

void ConsoleWindows::setOperatorName(const QString &name)
{
    if (m_main)
        m_main->setOperatorName(name);
}

// The update window, the dialog windows and the settings window's service icons are not part
// of this window side yet; what the logic asks of them has no window to go to.
void ConsoleWindows::openUpdateWindow() {}

void ConsoleWindows::openDialogWindow(const QString &, qint16) {}

void ConsoleWindows::OpenTip(const QString &textAndLink)
{
    if (m_tip)
        m_tip->OpenTip(textAndLink);
}

void ConsoleWindows::setTrayIcon(TrayIcon icon)
{
    if (m_main)
        m_main->setTrayIcon(icon);
}

void ConsoleWindows::LoadIcon() {}

void ConsoleWindows::LoadFace()
{
    if (m_main)
        m_main->loadFace();
}

// Of the windows the main window opens, only the run-state window is here so far.
bool ConsoleWindows::canOpen(Window window) const
{
    return window == Window::RunState;
}

void ConsoleWindows::open(Window window, int)
{
    if (window == Window::RunState && m_runState)
        ShowRunStateWindow(m_debug, *m_runState, m_dialogs);
}

bool ConsoleWindows::canUpdateShare() const
{
    return true;
}

void ConsoleWindows::UpdateShare()
{
    if (m_console)
        SharedResources::UpdateShare(m_console->program().folder, m_dialogs);
}
