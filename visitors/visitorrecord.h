#pragma once

#include <QDateTime>
#include <QString>

// One visitor slot of the table. A default-constructed record is the blank template: texts
// empty, flags false, dates null.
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

    bool operator==(const VisitorRecord &) const = default;
};
