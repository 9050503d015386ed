#pragma once

#include <QObject>
#include <QString>

struct AppSettings;
class Clock;
class SearchKeywords;
class Sounds;
class TrayFlasher;
class VisitorRoster;
class VisitorTransport;
class VisitorUi;
class Visitors;

// What the transport that knows the peers behind the slots (the local P2P server) decides for
// the dispatcher. Without it every takeover and every dialog is allowed.
class PeerRules
{
public:
    virtual ~PeerRules() = default;
    // Whether the connection of slot `newer` may take over the visitor of slot `older`.
    virtual bool maySupersede(qint16 older, qint16 newer) const = 0;
    // Notes, for the operator, that `refused` claimed the visitor of `holder` and was refused.
    virtual void noteRefusedTakeover(qint16 refused, qint16 holder) = 0;
    // Whether the peer of the slot may open the dialog `key` without the operator's action
    // now; counts the opening when it may.
    virtual bool mayOpenUnasked(qint16 Index, const QString &key) = 0;
};

// Handles every incoming visitor message for the slot the transport chose: updates the
// slot, queues entries in its Inbox for the dialog, plays sounds, shows tips and opens
// dialogs as the settings say.
class Dispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dispatcher)

public:
    Dispatcher(const AppSettings &settings,
               const Clock &clock,
               Visitors &visitors,
               VisitorRoster &roster,
               Sounds &sounds,
               SearchKeywords &keywords,
               TrayFlasher &flasher,
               VisitorTransport &transport,
               VisitorUi &ui,
               const QString &webHost,
               QObject *parent = nullptr);

    // One message (TAB-separated fields, field 0 the code) for the visitor slot Index.
    void CheckData(qint16 Index, const QString &tmpData);
    // The rules of the peers behind the slots; nullptr takes them away.
    void setPeerRules(PeerRules *rules) { m_rules = rules; }

private:
    void handleVisitorInfo(qint16 Index, const QStringList &fields);
    // Refuses this connection ("88", cleared, closed) when a holder of the number may not be
    // taken over by it; true when refused. The caller has unlisted it under any other number.
    bool refuseTakeover(qint16 Index, const QString &number);
    // Resolves older connections of the same visitor; false when this message is done.
    bool supersede(qint16 Index, const QStringList &fields);
    void handleInvitationAnswer(qint16 Index, const QStringList &fields);
    void handleFileOffer(qint16 Index, const QStringList &fields);
    void openDialogOf(qint16 Index);
    // Opens the dialog when AutoDialogMsg is on, otherwise lets the tray icon flash.
    void openOrCount(qint16 Index);

    const AppSettings &m_settings;
    const Clock &m_clock;
    Visitors &m_visitors;
    VisitorRoster &m_roster;
    Sounds &m_sounds;
    SearchKeywords &m_keywords;
    TrayFlasher &m_flasher;
    VisitorTransport &m_transport;
    VisitorUi &m_ui;
    QString m_webHost;
    PeerRules *m_rules = nullptr;
};

// A date-time text of the visitor's client; an invalid QDateTime when it does not convert.
QDateTime parseDateTimeText(const QString &text);
