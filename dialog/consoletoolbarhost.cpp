/*
 * Adapts the running Console to the ToolbarHost interface used by the tool bar, uploads and
 * pickers. Settings come back writable, and dialogs() returns the UserDialogs given at
 * construction. The upload limit, session secret, connect mode and console IP are read from the
 * console's session on each call, so callers see its current values.
 */
#include "dialog/consoletoolbarhost.h"

#include "connection/console.h"

ConsoleToolbarHost::ConsoleToolbarHost(Console &console, UserDialogs &dialogs)
    : m_console(console)
    , m_dialogs(dialogs)
{}

AppSettings &ConsoleToolbarHost::settings()
{
    // Unlike DialogHost::settings(), this reference is non-const, so toolbar code can change the
    // stored settings.
    return m_console.settings();
}

UserDialogs &ConsoleToolbarHost::dialogs()
{
    return m_dialogs;
}

void ConsoleToolbarHost::SendToVisitor(const QString &uId, const QString &Msg)
{
    m_console.SendToVisitor(uId, Msg);
}

void ConsoleToolbarHost::PlaySoundByName(const QString &name)
{
    m_console.sounds().PlaySoundByName(name);
}

QString ConsoleToolbarHost::programFolder() const
{
    return m_console.program().folder;
}

QString ConsoleToolbarHost::WebHost() const
{
    return m_console.program().WebHost;
}

qint64 ConsoleToolbarHost::UploadLimit() const
{
    return m_console.session().UploadLimit;
}

QString ConsoleToolbarHost::SessionSecret() const
{
    return m_console.session().SessionSecret;
}

QString ConsoleToolbarHost::ConnectMode() const
{
    return m_console.session().ConnectMode;
}

QString ConsoleToolbarHost::ConsoleIp() const
{
    return m_console.session().ConsoleIp;
}

QDateTime ConsoleToolbarHost::now() const
{
    return m_console.clock().now();
}
