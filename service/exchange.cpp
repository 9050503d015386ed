#include "service/exchange.h"

#include <algorithm>

namespace {
constexpr qint64 presenceSeconds = 30;
constexpr QChar tab = u'\t';
constexpr QChar nul = QChar(0);
} // namespace

Exchange::Exchange(Storage &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{}

bool Exchange::fromVisitor(qint64 visitorNo, const QString &message)
{
    const std::optional<qint64> operatorId = m_storage.visitorOperator(visitorNo);
    if (!operatorId || message.isEmpty() || message.contains(nul)
        || m_storage.waitingCount(QueuedMessage::ToConsole, visitorNo) >= MaxWaitingFromVisitor)
        return false;
    const QString text = message.startsWith(QStringLiteral("02\t"))
                             ? message
                             : message + tab + QString::number(visitorNo);
    if (m_storage.enqueue(QueuedMessage::ToConsole, {0, *operatorId, visitorNo, text}) == 0)
        return false;
    Q_EMIT consoleMessagesWaiting(*operatorId);
    return true;
}

bool Exchange::fromConsole(qint64 visitorNo, const QString &message, qint64 fromOperator)
{
    const std::optional<qint64> operatorId = m_storage.visitorOperator(visitorNo);
    if (!operatorId || (fromOperator != 0 && fromOperator != *operatorId) || message.isEmpty())
        return false;
    if (m_storage.enqueue(QueuedMessage::ToVisitor, {0, *operatorId, visitorNo, message}) == 0)
        return false;
    Q_EMIT visitorMessagesWaiting(visitorNo);
    return true;
}

Exchange::Batch Exchange::consoleBatch(qint64 operatorId)
{
    QList<QueuedMessage> waiting = m_storage.pending(QueuedMessage::ToConsole, operatorId);
    if (waiting.isEmpty())
        return {};
    const qint64 visitorNo = waiting.first().visitorNo;
    waiting.removeIf([visitorNo](const QueuedMessage &m) { return m.visitorNo != visitorNo; });
    std::stable_partition(waiting.begin(), waiting.end(), [](const QueuedMessage &m) {
        return m.text.startsWith(QStringLiteral("02\t"));
    });
    Batch batch;
    QStringList texts;
    for (const QueuedMessage &m : std::as_const(waiting)) {
        texts.append(m.text);
        batch.ids.append(m.id);
    }
    batch.text = texts.join(nul);
    return batch;
}

QList<QueuedMessage> Exchange::visitorPending(qint64 visitorNo)
{
    return m_storage.pending(QueuedMessage::ToVisitor, 0, visitorNo);
}

void Exchange::delivered(const QList<qint64> &ids)
{
    if (!ids.isEmpty())
        m_storage.remove(ids);
}

void Exchange::setRelayOnline(qint64 operatorId, bool online)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool wasOnline = isOnline(operatorId, now);
    if (online)
        m_relayOnline.insert(operatorId);
    else
        m_relayOnline.remove(operatorId);
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::markSeen(qint64 operatorId, const QDateTime &now)
{
    const bool wasOnline = isOnline(operatorId, now);
    m_lastSeen.insert(operatorId, now);
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::markGone(qint64 operatorId)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool wasOnline = isOnline(operatorId, now);
    m_lastSeen.remove(operatorId);
    m_relayOnline.remove(operatorId);
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::announceIfChanged(qint64 operatorId, bool wasOnline, const QDateTime &now)
{
    if (isOnline(operatorId, now) != wasOnline)
        Q_EMIT presenceChanged(operatorId);
}

bool Exchange::isOnline(qint64 operatorId, const QDateTime &now) const
{
    if (m_relayOnline.contains(operatorId))
        return true;
    const auto seen = m_lastSeen.constFind(operatorId);
    return seen != m_lastSeen.cend() && seen->secsTo(now) <= presenceSeconds;
}

bool Exchange::isConsolePort(quint16 port) const
{
    for (const quint16 known : m_consolePorts) {
        if (known == port)
            return true;
    }
    return false;
}
