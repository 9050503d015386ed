/*
 * Forwards what the console logic shows, and what the main window's menu asks for, to whichever
 * window currently exists: the main window, the tip window, the run-state window, or the windows
 * supplied by join(). attach() creates the run-state model, the main window and the tip window.
 * join() supplies everything else. Each forwarding method checks that its target exists and
 * otherwise drops the call. LoadFace is the one exception: with nothing joined, it falls back to
 * the main window's own picture.
 */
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
    // m_debug is a QPointer, so a debug window already destroyed elsewhere leaves it null, and the
    // delete does nothing.
    delete m_debug;
}

void ConsoleWindows::attach(Console &console, const QHostAddress &listenAddress)
{
    m_console = &console;
    // The lambda reads m_joined each time it runs, so windows joined later still supply their
    // titles; before that, the run-state window sees an empty list.
    m_runState = std::make_unique<ConsoleRunState>(console, listenAddress, [this] {
        return m_joined ? m_joined->dialogTitles() : QStringList();
    });
    // The main window's constructor calls canOpen and canUpdateShare on this object to enable its
    // commands, so m_joined must already be set here.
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

void ConsoleWindows::openUpdateWindow()
{
    if (m_joined)
        m_joined->openUpdateWindow();
}

void ConsoleWindows::openDialogWindow(const QString &Key, qint16 Index)
{
    if (m_joined)
        m_joined->openDialogWindow(Key, Index, DialogOpening::ByOperator);
}

void ConsoleWindows::openDialogWindowByItself(const QString &Key, qint16 Index)
{
    if (m_joined)
        m_joined->openDialogWindow(Key, Index, DialogOpening::ByItself);
}

void ConsoleWindows::visitorLeft(const QString &Key)
{
    if (m_joined)
        m_joined->visitorLeft(Key);
}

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

void ConsoleWindows::LoadIcon()
{
    if (m_joined)
        m_joined->LoadIcon();
}

void ConsoleWindows::LoadFace()
{
    // Joined windows take over the picture; without them, only the main window reloads its own.
    if (m_joined)
        m_joined->LoadFace();
    else if (m_main)
        m_main->loadFace();
}

// The run-state window is here; the others are joined.
bool ConsoleWindows::canOpen(Window window) const
{
    return window == Window::RunState || (m_joined && m_joined->canOpen(window));
}

void ConsoleWindows::open(Window window, int tab)
{
    if (window == Window::RunState) {
        if (m_runState)
            ShowRunStateWindow(m_debug, *m_runState, m_dialogs);
    } else if (m_joined && m_joined->canOpen(window)) {
        m_joined->open(window, tab);
    }
}

bool ConsoleWindows::canUpdateShare() const
{
    // Always offered, because UpdateShare itself checks whether a console is attached.
    return true;
}

void ConsoleWindows::UpdateShare()
{
    if (m_console)
        SharedResources::UpdateShare(m_console->program().folder, m_dialogs);
}
