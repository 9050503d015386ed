#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Console;
struct AppSettings;
struct ProgramInfo;
struct Session;
class Clock;

// What the settings windows work on: the in-memory settings and session of the console,
// where the program lives, its clock, and the request queue of the web API.
struct ConfigContext
{
    AppSettings &settings;
    Session &session;
    const ProgramInfo &program;
    const Clock &clock;
    std::function<void(const QString &body)> EnqueueRequest;

    static ConfigContext of(Console &console);
};

// The request bodies and texts of the settings window.
namespace ConfigRequests {
// Texts of the settings window are kept to this many characters when saved.
constexpr int MaxTextLength = 255;
QString cut(const QString &text);

// The port text as a 32-bit integer; nothing when it is not a whole decimal number in range.
std::optional<qint32> portFromText(const QString &text);

// "utype=user&token=20", then TAB and each value: the name and the six profile texts, as
// they stand.
QString profileBody(const QString &operatorName, const QStringList &accountProfile);
// Token 21: a custom icon for "Online" or "Offline".
QString iconBody(const QString &state, const QByteArray &fileBytes);
// Token 22: a new avatar picture.
QString faceBody(const QByteArray &fileBytes);
// Token 23: back to the default icons.
QString defaultIconsBody();

// The current date and time as the panels' addresses carry it.
QString stamp(const QDateTime &now);
// FlashVars of the icon panel: the operator's own icons and the defaults, each with T.
QString iconFlashVars(const QString &webHost, const QString &operatorId, const QString &t);
// FlashVars of the icon panel after "使用默认图标": the defaults in both places, without T.
QString defaultIconFlashVars(const QString &webHost);
// The icon panel's movie.
QString iconMovie(const QString &webHost, const QString &t);
} // namespace ConfigRequests
