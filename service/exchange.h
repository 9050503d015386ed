#pragma once

#include "service/storage.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

// The switchboard between visitors' browsers and operators' consoles. Every message is stored
// first and removed only once a transport has taken it, so a restart loses nothing.
class Exchange final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Exchange)

public:
    // A run of waiting console messages of one visitor, ready for one relay write or one poll
    // answer: NUL-joined, "02" first, so the console finds the visitor number in the whole text.
    struct Batch
    {
        QString text;
        QList<qint64> ids;
    };

    // What one visitor may leave waiting for a console that does not collect: enough for any
    // conversation, not enough to fill the disk.
    static constexpr qint64 MaxWaitingFromVisitor = 1000;

    explicit Exchange(Storage &storage, QObject *parent = nullptr);

    Storage &storage() { return m_storage; }

    // A message from visitor visitorNo in console form without the visitor number; the number is
    // added as field 2 for "02" (already in place) or as the last field otherwise. Refused when
    // the visitor already has MaxWaitingFromVisitor messages waiting.
    bool fromVisitor(qint64 visitorNo, const QString &message);
    // A message from a console for a visitor. fromOperator 0 means "not known" (a relay link
    // that has not registered); otherwise the visitor must belong to that operator.
    bool fromConsole(qint64 visitorNo, const QString &message, qint64 fromOperator);

    Batch consoleBatch(qint64 operatorId);
    QList<QueuedMessage> visitorPending(qint64 visitorNo);
    void delivered(const QList<qint64> &ids);

    // Presence, shown on the status picture and to the visitor's page.
    void setRelayOnline(qint64 operatorId, bool online);
    void markSeen(qint64 operatorId, const QDateTime &now);
    void markGone(qint64 operatorId);
    bool isOnline(qint64 operatorId, const QDateTime &now) const;
    // The local ports consoles announced at login: the only ports the service ever reads
    // shared files from.
    void setConsolePort(qint64 operatorId, quint16 port)
    {
        m_consolePorts.insert(operatorId, port);
    }
    bool isConsolePort(quint16 port) const;

Q_SIGNALS:
    void consoleMessagesWaiting(qint64 operatorId);
    void visitorMessagesWaiting(qint64 visitorNo);
    // The operator came on- or went offline by a login, a poll, a relay link or a logout; a
    // poll that stops comes to light only when isOnline is asked again.
    void presenceChanged(qint64 operatorId);

private:
    void announceIfChanged(qint64 operatorId, bool wasOnline, const QDateTime &now);

    Storage &m_storage;
    QSet<qint64> m_relayOnline;
    QHash<qint64, QDateTime> m_lastSeen;
    QHash<qint64, quint16> m_consolePorts;
};
