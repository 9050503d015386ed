#pragma once

#include "dialog/dialoghost.h"
#include "platform/clock.h"
#include "visitors/visitors.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

// The rest of the console as a dialog sees it: a real visitor table, a program folder and a
// clock of the test's own, and a record of what was sent, played and opened.
class FakeDialogHost final : public DialogHost
{
public:
    Visitors visitors;
    QList<QPair<QString, QString>> sent;
    QStringList sounds;
    QStringList opened;
    AppSettings appSettings;
    QTemporaryDir folder;
    Clock clock;
    QString webHost = QStringLiteral("http://127.0.0.1:8080/");

    // Appends a visitor slot with visit information and returns its index.
    int addVisitor(const QString &visitorNo, const QString &location = QStringLiteral("北京"))
    {
        const qint16 index = visitors.append(visitorNo).value_or(0);
        VisitorRecord &record = visitors.edit(index);
        record.LinkTag = QStringLiteral("1");
        record.Location = location;
        record.DisplayName = location + QStringLiteral("访客");
        return index;
    }

    int visitorUpperBound() const override { return visitors.upperBound(); }
    int findVisitor(const QString &visitorNo) const override { return visitors.find(visitorNo); }
    VisitorRecord &visitorSlot(int index) override { return visitors.edit(qint16(index)); }
    void SendToVisitor(const QString &uId, const QString &Msg) override { sent.append({uId, Msg}); }
    void PlaySoundByName(const QString &name) override { sounds.append(name); }
    void OpenInExplorer(const QString &address) override { opened.append(address); }
    const AppSettings &settings() const override { return appSettings; }
    QString programFolder() const override { return folder.path(); }
    QString WebHost() const override { return webHost; }
    QDateTime now() const override { return clock.now(); }
};
