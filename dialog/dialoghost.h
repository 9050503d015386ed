#pragma once

#include "startup/appsettings.h"

#include <QDateTime>
#include <QString>

// Until the visitor table lands: the fields of a visitor's slot that a dialog reads and
// clears.
struct VisitorRecord
{
    QString LinkTag;
    QString VisitorNo;
    QString IP;
    QString Location;
    QDateTime FirstVisit;
    QDateTime LastVisit;
    QString PageCharset;
    QString UserName;
    QString DisplayName;
    QString SysLanguage;
    QString ScreenColors;
    QString ScreenSize;
    QString Referrer;
    QString Keyword;
    QString SearchEngine;
    QString Browser;
    QString OS;
    QString PageTitle;
    QString PageUrl;
    QString Inbox;
    QString TypingText;
    bool ShakePending = false;
    bool InfoChanged = false;
    QDateTime LastActive;
};

// What a dialog needs of the rest of the console: the visitor table, the outgoing routing,
// sounds, the program's paths and settings and the clock.
class DialogHost
{
public:
    // Visitor slots are 1 to the upper bound; slot 0 is the blank template.
    virtual int visitorUpperBound() const = 0;
    virtual VisitorRecord &visitorSlot(int index) = 0;
    virtual void SendToVisitor(const QString &uId, const QString &Msg) = 0;
    virtual void PlaySoundByName(const QString &name) = 0;
    // Opens a web address in the system browser.
    virtual void OpenInExplorer(const QString &address) = 0;
    virtual const AppSettings &settings() const = 0;
    virtual QString programFolder() const = 0;
    // The service's web base address, ending with "/".
    virtual QString WebHost() const = 0;
    virtual QDateTime now() const = 0;

protected:
    ~DialogHost() = default;
};
