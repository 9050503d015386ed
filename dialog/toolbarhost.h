#pragma once

#include <QDateTime>
#include <QString>

class UserDialogs;
struct AppSettings;

// What the tool bar, uploads and pickers need of the rest of the console.
class ToolbarHost
{
public:
    virtual AppSettings &settings() = 0;
    virtual UserDialogs &dialogs() = 0;
    virtual void SendToVisitor(const QString &uId, const QString &Msg) = 0;
    virtual void PlaySoundByName(const QString &name) = 0;
    virtual QString programFolder() const = 0;
    // The service's web base address, ending with "/".
    virtual QString WebHost() const = 0;
    // "", "P2P", "SERVER" or "WEB".
    virtual QString ConnectMode() const = 0;
    virtual QString ConsoleIp() const = 0;
    // The service's session secret for uploads; "" when it issued none.
    virtual QString SessionSecret() const = 0;
    // The service's upload limit in bytes; 0 when it names none.
    virtual qint64 UploadLimit() const = 0;
    virtual QDateTime now() const = 0;

protected:
    ~ToolbarHost() = default;
};
