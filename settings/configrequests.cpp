/*
 * Builds the request bodies the settings window queues for the web API, and the addresses and
 * FlashVars of its Flash panels. Each body is "utype=user&token=" and the token, then TAB and each
 * parameter, the layout WebApi::answer splits. ConfigContext::of binds the window to a console's
 * settings, session, program info, clock and request queue.
 */
#include "settings/configrequests.h"

#include "connection/console.h"
#include "dialog/chattime.h"

ConfigContext ConfigContext::of(Console &console)
{
    // Every member refers into console and the lambda captures it by reference, so the context is
    // usable only while the console lives.
    return {console.settings(),
            console.session(),
            console.program(),
            console.clock(),
            [&console](const QString &body) { console.webApi().EnqueueRequest(body); }};
}

QString ConfigRequests::cut(const QString &text)
{
    // Example: a 300-character text keeps its first 255; shorter texts come back unchanged.
    return text.size() > MaxTextLength ? text.left(MaxTextLength) : text;
}

std::optional<qint32> ConfigRequests::portFromText(const QString &text)
{
    bool ok = false;
    // toInt fails on non-digits and on numbers outside the 32-bit range; no port range is checked
    // here, so "70000" gives 70000.
    const qint32 port = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return port;
}

QString ConfigRequests::profileBody(const QString &operatorName, const QStringList &accountProfile)
{
    QString body = QStringLiteral("utype=user&token=20\t") + operatorName;
    // Exactly six profile values follow the name; missing entries become empty fields, so a
    // four-entry list ends with two empty ones.
    for (qsizetype i = 0; i < 6; ++i)
        body += QLatin1Char('\t') + accountProfile.value(i);
    return body;
}

QString ConfigRequests::iconBody(const QString &state, const QByteArray &fileBytes)
{
    // Base64 text is plain ASCII, so fromLatin1 keeps it byte for byte.
    return QStringLiteral("utype=user&token=21\t") + state + QLatin1Char('\t')
           + QString::fromLatin1(fileBytes.toBase64());
}

QString ConfigRequests::faceBody(const QByteArray &fileBytes)
{
    return QStringLiteral("utype=user&token=22\t") + QString::fromLatin1(fileBytes.toBase64());
}

QString ConfigRequests::defaultIconsBody()
{
    return QStringLiteral("utype=user&token=23");
}

QString ConfigRequests::stamp(const QDateTime &now)
{
    // Delegates to ChatTime, so the panels' stamp and the chat times share one format.
    return ChatTime::dateTimeText(now);
}

QString ConfigRequests::iconFlashVars(const QString &webHost,
                                      const QString &operatorId,
                                      const QString &t)
{
    // webHost must end with "/" because the paths are appended directly to it.
    const QString own = webHost + QStringLiteral("peloradata/userdata/") + operatorId
                        + QStringLiteral("/icon/");
    const QString defaults = webHost + QStringLiteral("themes/hosk/icon/default/");
    // The same T ends all four addresses, so a new T changes every one of them at once.
    return QStringLiteral("&piconline=") + own + QStringLiteral("online.gif?t=") + t
           + QStringLiteral("&picoffline=") + own + QStringLiteral("offline.gif?t=") + t
           + QStringLiteral("&defaultonline=") + defaults + QStringLiteral("online.gif?t=") + t
           + QStringLiteral("&defaultoffline=") + defaults + QStringLiteral("offline.gif?t=") + t;
}

QString ConfigRequests::defaultIconFlashVars(const QString &webHost)
{
    const QString online = webHost + QStringLiteral("themes/hosk/icon/default/online.gif");
    const QString offline = webHost + QStringLiteral("themes/hosk/icon/default/offline.gif");
    return QStringLiteral("&piconline=") + online + QStringLiteral("&picoffline=") + offline
           + QStringLiteral("&defaultonline=") + online + QStringLiteral("&defaultoffline=")
           + offline;
}

QString ConfigRequests::iconMovie(const QString &webHost, const QString &t)
{
    return webHost + QStringLiteral("api/showpic.swf?") + t;
}
