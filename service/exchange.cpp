#include "service/exchange.h"

#include <algorithm>
#include <utility>

namespace {
constexpr qint64 presenceSeconds = 30;
constexpr int retryMs = 1000;
constexpr QChar tab = u'\t';
constexpr QChar nul = QChar(0);
} // namespace

Exchange::Exchange(Storage &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{
    m_commitTimer.setSingleShot(true);
    connect(&m_commitTimer, &QTimer::timeout, this, &Exchange::commit);
}

Exchange::~Exchange()
{
    m_storage.apply(m_changes);
}

std::optional<qint64> Exchange::operatorOf(qint64 visitorNo)
{
    const auto known = m_visitorOperator.constFind(visitorNo);
    if (known != m_visitorOperator.cend())
        return *known;
    const std::optional<qint64> operatorId = m_storage.visitorOperator(visitorNo);
    if (operatorId)
        m_visitorOperator.insert(visitorNo, *operatorId);
    return operatorId;
}

bool Exchange::fromVisitor(qint64 visitorNo, const QString &message)
{
    const std::optional<qint64> operatorId = operatorOf(visitorNo);
    if (!operatorId || message.isEmpty() || message.contains(nul) || !hasRoom(visitorNo))
        return false;
    const QString text = message.startsWith(QStringLiteral("02\t"))
                             ? message
                             : message + tab + QString::number(visitorNo);
    m_changes.added.append({QueuedMessage::ToConsole, {0, *operatorId, visitorNo, text}});
    ++m_waitingAtMost[visitorNo];
    scheduleCommit();
    return true;
}

bool Exchange::hasRoom(qint64 visitorNo)
{
    // Messages only ever leave behind our back, so the count last read plus what came since
    // is an upper bound; the database is asked again only when that bound reaches the cap.
    auto bound = m_waitingAtMost.find(visitorNo);
    if (bound == m_waitingAtMost.end() || *bound >= MaxWaitingFromVisitor) {
        qint64 notStored = 0;
        for (const auto &[direction, m] : std::as_const(m_changes.added))
            notStored += direction == QueuedMessage::ToConsole && m.visitorNo == visitorNo;
        bound = m_waitingAtMost.insert(visitorNo,
                                       m_storage.waitingCount(QueuedMessage::ToConsole, visitorNo)
                                           + notStored);
    }
    return *bound < MaxWaitingFromVisitor;
}

bool Exchange::fromConsole(qint64 visitorNo, const QString &message, qint64 fromOperator)
{
    const std::optional<qint64> operatorId = operatorOf(visitorNo);
    if (!operatorId || (fromOperator != 0 && fromOperator != *operatorId) || message.isEmpty())
        return false;
    m_changes.added.append({QueuedMessage::ToVisitor, {0, *operatorId, visitorNo, message}});
    scheduleCommit();
    Q_EMIT consoleSent(*operatorId, message);
    return true;
}

void Exchange::scheduleCommit()
{
    if (!m_commitTimer.isActive())
        m_commitTimer.start(0);
}

void Exchange::commit()
{
    m_commitTimer.stop();
    if (m_changes.isEmpty())
        return;
    if (!m_storage.apply(m_changes)) {
        // Kept for the next try; nothing was announced, so nothing is missed.
        m_commitTimer.start(retryMs);
        return;
    }
    const QueueChanges done = std::exchange(m_changes, {});
    QSet<qint64> operators;
    QSet<qint64> visitors;
    for (const auto &[direction, message] : done.added) {
        if (direction == QueuedMessage::ToConsole)
            operators.insert(message.operatorId);
        else
            visitors.insert(message.visitorNo);
    }
    for (const qint64 operatorId : std::as_const(operators))
        Q_EMIT consoleMessagesWaiting(operatorId);
    for (const qint64 visitorNo : std::as_const(visitors))
        Q_EMIT visitorMessagesWaiting(visitorNo);
    Q_EMIT committed();
}

QList<QueuedMessage> Exchange::consoleMessages(qint64 operatorId, qint64 afterId)
{
    commit();
    return m_storage.pending(QueuedMessage::ToConsole, operatorId, 0, afterId, MaxBatch);
}

Exchange::Batch Exchange::consoleBatch(qint64 operatorId)
{
    QList<QueuedMessage> waiting = consoleMessages(operatorId);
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

QString Exchange::numbered(const QList<QueuedMessage> &messages)
{
    QString text;
    for (const QueuedMessage &m : messages)
        text += QStringLiteral("97\t") + QString::number(m.id) + nul + m.text + nul;
    return text;
}

QList<QueuedMessage> Exchange::visitorPending(qint64 visitorNo)
{
    commit();
    return m_storage.pending(QueuedMessage::ToVisitor, 0, visitorNo, 0, MaxBatch);
}

void Exchange::delivered(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    m_changes.removed += ids;
    scheduleCommit();
}

void Exchange::confirmed(qint64 operatorId, qint64 upToId)
{
    if (upToId <= m_changes.confirmedUpTo.value(operatorId))
        return;
    m_changes.confirmedUpTo.insert(operatorId, upToId);
    scheduleCommit();
}

void Exchange::setCurrentConsole(qint64 operatorId, const QString &consoleId)
{
    const auto current = m_currentConsole.constFind(operatorId);
    if (current != m_currentConsole.cend() && *current == consoleId)
        return;
    m_currentConsole.insert(operatorId, consoleId);
    Q_EMIT consoleReplaced(operatorId);
}

bool Exchange::isReplaced(qint64 operatorId, const QString &consoleId) const
{
    const auto current = m_currentConsole.constFind(operatorId);
    return !consoleId.isEmpty() && current != m_currentConsole.cend() && *current != consoleId;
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
