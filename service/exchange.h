#pragma once

#include "service/storage.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

// The switchboard between visitors' browsers and operators' consoles. Every message is stored
// first and removed only once its peer has it (a confirming console says so; for others the
// transport's taking counts), so a restart loses nothing.
class Exchange final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Exchange)

public:
    // A run of waiting console messages of one visitor, for a console that confirms nothing:
    // NUL-joined, "02" first, so the console finds the visitor number in the whole text.
    struct Batch
    {
        QString text;
        QList<qint64> ids;
    };

    // What one visitor may leave waiting for a console that does not collect: enough for any
    // conversation, not enough to fill the disk.
    static constexpr qint64 MaxWaitingFromVisitor = 1000;
    // The most messages one relay write or one poll answer carries.
    static constexpr int MaxBatch = 500;

    explicit Exchange(Storage &storage, QObject *parent = nullptr);
    ~Exchange() override;

    Storage &storage() { return m_storage; }

    // A message from visitor visitorNo in console form without the visitor number; the number is
    // added as field 2 for "02" (already in place) or as the last field otherwise. Refused when
    // the visitor already has MaxWaitingFromVisitor messages waiting. Arrivals are stored
    // together at the end of the event loop's round, in one transaction, and announced then.
    bool fromVisitor(qint64 visitorNo, const QString &message);
    // The page's message number seq came with the last message taken from it: stored in the
    // same transaction, so a repeat is known also after a restart.
    void markPageSent(qint64 visitorNo, const QString &page, qint64 seq)
    {
        m_changes.pageSent.insert({visitorNo, page}, seq);
    }
    // The page's newest number taken, stored or about to be.
    qint64 pageSent(qint64 visitorNo, const QString &page)
    {
        const qint64 taken = m_changes.pageSent.value({visitorNo, page});
        return taken > 0 ? taken : m_storage.pageSent(visitorNo, page);
    }
    // A message from a console for a visitor. fromOperator 0 means "not known" (a relay link
    // that has not registered); otherwise the visitor must belong to that operator.
    bool fromConsole(qint64 visitorNo, const QString &message, qint64 fromOperator);
    // Stores what arrived and what was taken now.
    void commit();
    // Hears what other instances on the database do; before that, it knows only itself.
    bool joinOthers(QString *error);

    // The operator's oldest waiting console messages, all visitors, but those in skip (sent
    // and not yet confirmed): a message stored late by another instance, with a lower number
    // than some already sent, is found all the same.
    QList<QueuedMessage> consoleMessages(qint64 operatorId, const QSet<qint64> &skip = {});
    // A poll answer for a web API console that confirms, and its confirmation: the console
    // has every message of its answers up to and including upTo, in the order they were sent.
    QList<QueuedMessage> consoleAnswer(qint64 operatorId, const QString &consoleId);
    void consoleConfirmed(qint64 operatorId, const QString &consoleId, qint64 upTo);
    // One visitor's run for a console that confirms nothing.
    Batch consoleBatch(qint64 operatorId);
    // One visitor's oldest waiting messages, but those in skip (sent, not yet acknowledged).
    QList<QueuedMessage> visitorPending(qint64 visitorNo, const QSet<qint64> &skip = {});
    // Taken by a peer that confirms nothing, or confirmed by one that does.
    void delivered(const QList<qint64> &ids);

    // Messages each ended with NUL, every one announced by its number ("97" TAB id NUL),
    // for a console that confirms.
    static QString numbered(const QList<QueuedMessage> &messages);

    // One console per account: the newest login or relay registration is the account's console,
    // on whichever instance. A console that gives no id (one that knows nothing of ids) is
    // never told apart.
    void setCurrentConsole(qint64 operatorId, const QString &consoleId);
    bool isReplaced(qint64 operatorId, const QString &consoleId);
    // The operator's relay link is registered on another instance now.
    bool relayElsewhere(qint64 operatorId);

    // Presence, shown on the status picture and to the visitor's page: a relay link registered
    // on any instance, or a web API call on any in the last 30 s.
    void setRelayOnline(qint64 operatorId, bool online);
    void markSeen(qint64 operatorId, const QDateTime &now);
    void markGone(qint64 operatorId);
    bool isOnline(qint64 operatorId, const QDateTime &now) const;
    // The local ports consoles announced at login: the only ports the service ever reads
    // shared files from.
    void setConsolePort(qint64 operatorId, quint16 port)
    {
        m_storage.setConsolePort(operatorId, port);
    }
    bool isConsolePort(quint16 port) { return m_storage.isConsolePort(port); }

Q_SIGNALS:
    void consoleMessagesWaiting(qint64 operatorId);
    void visitorMessagesWaiting(qint64 visitorNo);
    // The operator came on- or went offline by a login, a poll, a relay link or a logout; a
    // poll that stops comes to light only when isOnline is asked again.
    void presenceChanged(qint64 operatorId);
    // Everything taken before is stored now.
    void committed();
    // A newer console of the account logged in; older ones are to be told to end.
    void consoleReplaced(qint64 operatorId);
    // The operator's relay link was registered on another instance: a link here is left over.
    void relayMoved(qint64 operatorId);
    // A console's message to one of its visitors was taken (a file offer names its upload).
    void consoleSent(qint64 operatorId, const QString &message);
    // The database server can no longer be reached; nothing this instance takes is stored.
    void databaseLost();

private:
    void scheduleCommit();
    std::optional<qint64> operatorOf(qint64 visitorNo);
    QList<QueuedMessage> waitingExcept(QueuedMessage::Direction direction,
                                       qint64 operatorId,
                                       qint64 visitorNo,
                                       const QSet<qint64> &skip);
    bool hasRoom(qint64 visitorNo);
    void announceIfChanged(qint64 operatorId, bool wasOnline, const QDateTime &now);
    void heard(const QStringList &events);
    // What other instances stored of the operator's presence.
    void takePresence(const OperatorState &state);
    void refreshPresence(qint64 operatorId);
    // Renews this instance's relay links for the others and reads theirs.
    void sharePresence();

    Storage &m_storage;
    QueueChanges m_changes;
    QHash<qint64, qint64> m_waitingAtMost;   // per visitor: no more than this wait for a console
    QHash<qint64, qint64> m_visitorOperator; // visitors never change operator
    QTimer m_commitTimer;
    QTimer m_presenceTimer;
    QSet<qint64> m_relayOnline;             // registered here
    QHash<qint64, qint64> m_relayElsewhere; // on another instance, until then (epoch seconds)
    QHash<qint64, QDateTime> m_lastSeen;    // here or, as stored, elsewhere
    QHash<qint64, qint64> m_seenStored;     // the last web API call stored, epoch seconds
};
