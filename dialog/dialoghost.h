#pragma once

#include "startup/appsettings.h"
#include "visitors/visitorrecord.h"

#include <QDateTime>
#include <QString>

// What a dialog needs of the rest of the console: the visitor table, the outgoing routing,
// sounds, the program's paths and settings and the clock. ConsoleDialogHost gives the
// running console's; tests give their own.
class DialogHost
{
public:
    // Visitor slots are 1 to the upper bound; slot 0 is the blank template.
    virtual int visitorUpperBound() const = 0;
    // The first visitor slot holding this number, or 0 when there is none.
    virtual int findVisitor(const QString &visitorNo) const = 0;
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
