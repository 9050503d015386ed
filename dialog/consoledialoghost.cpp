/*
 * Adapts the running Console to the DialogHost interface. Each method forwards to the console's
 * visitor table, sound player, settings, program info or clock, and OpenInExplorer forwards to the
 * URL opener. Nothing is cached, so every call reads the console's current state.
 */
#include "dialog/consoledialoghost.h"

#include "connection/console.h"
#include "platform/urlopener.h"

ConsoleDialogHost::ConsoleDialogHost(Console &console, UrlOpener &urlOpener)
    : m_console(console)
    , m_urlOpener(urlOpener)
{}

int ConsoleDialogHost::visitorUpperBound() const
{
    return m_console.visitors().upperBound();
}

int ConsoleDialogHost::findVisitor(const QString &visitorNo) const
{
    return m_console.visitors().find(visitorNo);
}

VisitorRecord &ConsoleDialogHost::visitorSlot(int index)
{
    // The index is narrowed to qint16 for the visitor table; DialogSession only passes indexes
    // from 1 to visitorUpperBound(), after checking them or getting them from findVisitor.
    return m_console.visitors().edit(qint16(index));
}

void ConsoleDialogHost::SendToVisitor(const QString &uId, const QString &Msg)
{
    m_console.SendToVisitor(uId, Msg);
}

void ConsoleDialogHost::PlaySoundByName(const QString &name)
{
    m_console.sounds().PlaySoundByName(name);
}

void ConsoleDialogHost::OpenInExplorer(const QString &address)
{
    // No filtering happens here: DialogSession::openInfoLink checks for a web address before
    // calling.
    m_urlOpener.openUrl(QUrl(address));
}

const AppSettings &ConsoleDialogHost::settings() const
{
    return m_console.settings();
}

QString ConsoleDialogHost::programFolder() const
{
    return m_console.program().folder;
}

QString ConsoleDialogHost::WebHost() const
{
    return m_console.program().WebHost;
}

QDateTime ConsoleDialogHost::now() const
{
    return m_console.clock().now();
}
