#pragma once

#include "visitors/visitorui.h"

#include <QObject>
#include <QString>

struct AppSettings;
class Clock;
class Sounds;
class VisitorList;
class VisitorTransport;
class Visitors;

// Puts visitors into the list and takes them out, and opens their dialogs.
class VisitorRoster final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VisitorRoster)

public:
    VisitorRoster(const AppSettings &settings,
                  const Clock &clock,
                  Visitors &visitors,
                  VisitorList &list,
                  Sounds &sounds,
                  VisitorTransport &transport,
                  VisitorUi &ui,
                  QObject *parent = nullptr);

    // Lists the visitor of the slot with the "online" sound and, when AutoTip is on, a tip.
    void VisitorOnline(qint16 Index);
    // Unlists the visitor of the slot and tells the windows; the slot itself is not changed.
    void VisitorOffline(qint16 Index);
    // Unlists visitors whose connection is gone and who stayed silent for over 10 seconds.
    void ExpireVisitors();
    // Opens or brings forward the dialog for the key "V" + visitor number; a key without a
    // slot gets one. Invites the visitor ("10") when the slot carries no visit.
    void OpenDialog(const QString &Key, DialogOpening opening = DialogOpening::ByOperator);

    static QString keyOf(const QString &visitorNo) { return u'V' + visitorNo; }

private:
    const AppSettings &m_settings;
    const Clock &m_clock;
    Visitors &m_visitors;
    VisitorList &m_list;
    Sounds &m_sounds;
    VisitorTransport &m_transport;
    VisitorUi &m_ui;
};
