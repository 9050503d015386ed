/*
 * Exchange queues messages between visitors and operators' consoles in m_changes and writes them
 * to Storage as one batch. A zero-delay single-shot timer runs that write once per event-loop
 * round, and only stored messages are announced. Every reader (consoleMessages, visitorPending,
 * consoleAnswer, consoleConfirmed) calls commit first, so it sees everything taken before it.
 * Presence lives in local maps: relay links held here, relay leases held elsewhere, and the last
 * web API call. These maps are shared with other instances through Storage notifications and a
 * five-second timer that renews leases and rereads active operators. After joinOthers, other
 * instances' notifications reach heard() and emit the same signals that local actions emit.
 */
#include "service/exchange.h"

#include <algorithm>
#include <utility>

namespace {
// An operator counts as online for 30 s after its last web API call, and sharePresence reads
// stored operators back over the same window.
constexpr qint64 presenceSeconds = 30;
// A relay link counts for other instances as long as its instance renews it, so a killed
// instance's consoles go offline there too.
constexpr qint64 relayLeaseSeconds = 20;
// Leases are renewed at this interval, so a 20 s lease survives several missed rounds before other
// instances see the link lapse.
constexpr int sharePresenceMs = 5000;
// Web API calls are stored this often at most; the first after being offline at once.
constexpr qint64 storeSeenSeconds = 5;
// A failed write is retried after one second, with m_changes kept intact.
constexpr int retryMs = 1000;
// TAB separates the fields of a console message, and NUL joins messages in batches and numbered
// output, which is why a visitor's text may not contain NUL.
constexpr QChar tab = u'\t';
constexpr QChar nul = QChar(0);
} // namespace

Exchange::Exchange(Storage &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{
    // Single-shot, so repeated scheduleCommit calls in one round lead to one commit; commit
    // restarts the timer itself only for a retry.
    m_commitTimer.setSingleShot(true);
    connect(&m_commitTimer, &QTimer::timeout, this, &Exchange::commit);
    connect(&m_presenceTimer, &QTimer::timeout, this, &Exchange::sharePresence);
}

bool Exchange::joinOthers(QString *error)
{
    // If the listener cannot be set up, the presence timer never starts and this instance goes on
    // knowing only its own state.
    if (!m_storage.listenToOthers([this](const QStringList &events) { heard(events); }, error))
        return false;
    // The first share runs at once rather than five seconds later.
    sharePresence();
    m_presenceTimer.start(sharePresenceMs);
    return true;
}

void Exchange::heard(const QStringList &events)
{
    // What another instance did, told as if it had happened here.
    for (const QString &event : events) {
        bool ok = false;
        // Each event is one letter followed by a number, e.g. "p42" runs refreshPresence(42). An
        // empty event, or one without a number, fails this parse and is skipped, so front() is
        // never reached on an empty string.
        const qint64 number = QStringView(event).mid(1).toLongLong(&ok);
        if (!ok)
            continue;
        // The letters match what this class sends through notifyOthers ('r' for a new console, 'p'
        // for presence, 'l' for a moved relay link); unknown letters are ignored.
        switch (event.front().unicode()) {
        case u'c':
            Q_EMIT consoleMessagesWaiting(number);
            break;
        case u'v':
            Q_EMIT visitorMessagesWaiting(number);
            break;
        case u'p':
            refreshPresence(number);
            break;
        case u'r':
            Q_EMIT consoleReplaced(number);
            break;
        case u'l':
            Q_EMIT relayMoved(number);
            break;
        default:
            break;
        }
    }
}

Exchange::~Exchange()
{
    // Pending arrivals, removals and page numbers are written on destruction, so the last round's
    // messages are not lost; no signals are emitted here.
    m_storage.apply(m_changes);
}

std::optional<qint64> Exchange::operatorOf(qint64 visitorNo)
{
    // Only visitors with a known operator are cached, since they never change operator; an unknown
    // visitor is looked up in storage on every call.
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
    // The message is refused for an unknown visitor, empty text, text containing NUL, or a full
    // queue. hasRoom is checked last, so storage is counted only for messages that would otherwise
    // be accepted.
    if (!operatorId || message.isEmpty() || message.contains(nul) || !hasRoom(visitorNo))
        return false;
    // An "02" message already carries the visitor number as field 2; any other message gets it
    // appended, e.g. "01\thello" from visitor 7 becomes "01\thello\t7".
    const QString text = message.startsWith(QStringLiteral("02\t"))
                             ? message
                             : message + tab + QString::number(visitorNo);
    // Id 0 until storage assigns one when the batch is applied.
    m_changes.added.append({QueuedMessage::ToConsole, {0, *operatorId, visitorNo, text}});
    // Raises the upper bound by one, so later calls need no database count until the cap is
    // reached.
    ++m_waitingAtMost[visitorNo];
    scheduleCommit();
    return true;
}

bool Exchange::hasRoom(qint64 visitorNo)
{
    // Messages only ever leave behind our back, so the count last read plus what came since
    // is an upper bound; the database is asked again only when that bound reaches the cap.
    auto bound = m_waitingAtMost.find(visitorNo);
    // The bound is recounted when none is known or when it has reached the cap, because consoles
    // may have taken messages since the last count. Example: storage holds 998 and one more is
    // queued, so the bound is 999 and the message is accepted; the next call sees 1000 and
    // recounts.
    if (bound == m_waitingAtMost.end() || *bound >= MaxWaitingFromVisitor) {
        qint64 notStored = 0;
        // Queued but not yet stored messages are added to the count, because storage cannot see
        // them yet.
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
    // With fromOperator 0 the ownership check is skipped; otherwise a console may write only to
    // its own visitors.
    if (!operatorId || (fromOperator != 0 && fromOperator != *operatorId) || message.isEmpty())
        return false;
    m_changes.added.append({QueuedMessage::ToVisitor, {0, *operatorId, visitorNo, message}});
    scheduleCommit();
    // Emitted at once, before the message is stored, so listeners can act on the offer in the same
    // round.
    Q_EMIT consoleSent(*operatorId, message);
    return true;
}

void Exchange::scheduleCommit()
{
    // A timer that is already running, including a one-second retry, is left alone and is not
    // pulled forward.
    if (!m_commitTimer.isActive())
        m_commitTimer.start(0);
}

void Exchange::commit()
{
    // Stopped first, so a direct call from a reader cancels the timer's pending run.
    m_commitTimer.stop();
    if (m_changes.isEmpty())
        return;
    // On failure every queued addition, removal and page number stays in m_changes for the retry.
    if (!m_storage.apply(m_changes)) {
        // Kept for the next try; nothing was announced, so nothing is missed.
        m_commitTimer.start(retryMs);
        return;
    }
    // m_changes is emptied before any signal goes out, so messages that slots queue in response go
    // into a fresh batch.
    const QueueChanges done = std::exchange(m_changes, {});
    QSet<qint64> operators;
    QSet<qint64> visitors;
    // One signal per operator or visitor, however many of their messages were stored; removals and
    // page numbers are announced only through committed().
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

QList<QueuedMessage> Exchange::consoleMessages(qint64 operatorId, const QSet<qint64> &skip)
{
    return waitingExcept(QueuedMessage::ToConsole, operatorId, 0, skip);
}

QList<QueuedMessage> Exchange::waitingExcept(QueuedMessage::Direction direction,
                                             qint64 operatorId,
                                             qint64 visitorNo,
                                             const QSet<qint64> &skip)
{
    // Commits first so messages taken this round are in storage before it is read.
    commit();
    // Asks for skip.size() more than MaxBatch, so that after skipped ids are dropped up to
    // MaxBatch can remain. Example: 3 skipped ids give a request for 503 rows, leaving 500 if all
    // three come back.
    QList<QueuedMessage> waiting = m_storage.pending(direction,
                                                     operatorId,
                                                     visitorNo,
                                                     int(skip.size()) + MaxBatch);
    waiting.removeIf([&skip](const QueuedMessage &m) { return skip.contains(m.id); });
    return waiting.mid(0, MaxBatch);
}

QList<QueuedMessage> Exchange::consoleAnswer(qint64 operatorId, const QString &consoleId)
{
    // Commits first, so the answer includes messages taken earlier this round.
    commit();
    return m_storage.answerConsole(operatorId, consoleId, MaxBatch);
}

void Exchange::consoleConfirmed(qint64 operatorId, const QString &consoleId, qint64 upTo)
{
    commit();
    m_storage.confirmConsole(operatorId, consoleId, upTo);
}

Exchange::Batch Exchange::consoleBatch(qint64 operatorId)
{
    // Only the visitor of the oldest waiting message is batched, and other visitors' messages wait
    // for later calls. The ids are not removed here; the caller passes them to delivered().
    QList<QueuedMessage> waiting = consoleMessages(operatorId);
    if (waiting.isEmpty())
        return {};
    const qint64 visitorNo = waiting.first().visitorNo;
    waiting.removeIf([visitorNo](const QueuedMessage &m) { return m.visitorNo != visitorNo; });
    // stable_partition moves "02" messages to the front while keeping arrival order within each
    // group.
    std::stable_partition(waiting.begin(), waiting.end(), [](const QueuedMessage &m) {
        return m.text.startsWith(QStringLiteral("02\t"));
    });
    Batch batch;
    QStringList texts;
    for (const QueuedMessage &m : std::as_const(waiting)) {
        texts.append(m.text);
        batch.ids.append(m.id);
    }
    // e.g. "02\t…\t7" and "01\thi\t7" are joined with a single NUL between them.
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

QList<QueuedMessage> Exchange::visitorPending(qint64 visitorNo, const QSet<qint64> &skip)
{
    return waitingExcept(QueuedMessage::ToVisitor, 0, visitorNo, skip);
}

void Exchange::delivered(const QList<qint64> &ids)
{
    // An empty list schedules no commit.
    if (ids.isEmpty())
        return;
    m_changes.removed += ids;
    scheduleCommit();
}

void Exchange::setCurrentConsole(qint64 operatorId, const QString &consoleId)
{
    // A stored id equal to consoleId means nothing changed, so nothing is written or sent; with no
    // stored id the new one is written.
    if (m_storage.currentConsole(operatorId) == consoleId)
        return;
    m_storage.setCurrentConsole(operatorId, consoleId);
    // Other instances are told before the local signal, so older consoles on any instance can be
    // ended.
    m_storage.notifyOthers({u'r' + QString::number(operatorId)});
    Q_EMIT consoleReplaced(operatorId);
}

bool Exchange::isReplaced(qint64 operatorId, const QString &consoleId)
{
    // A console without an id is never treated as replaced.
    if (consoleId.isEmpty())
        return false;
    const std::optional<QString> current = m_storage.currentConsole(operatorId);
    // With no console stored for the operator, nothing counts as replaced.
    return current && *current != consoleId;
}

bool Exchange::relayElsewhere(qint64 operatorId)
{
    const std::optional<OperatorState> state = m_storage.operatorState(operatorId);
    // Only a lease held by another instance that is still in the future counts; a link on this
    // instance never does.
    return state && !state->relayInstance.isEmpty()
           && state->relayInstance != m_storage.instanceId()
           && state->relayUntil > QDateTime::currentSecsSinceEpoch();
}

void Exchange::setRelayOnline(qint64 operatorId, bool online)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Presence is read before the change, so announceIfChanged can compare the old state with the
    // new.
    const bool wasOnline = isOnline(operatorId, now);
    const QString id = QString::number(operatorId);
    if (online) {
        m_relayOnline.insert(operatorId);
        // The lease starts now, and sharePresence extends it every round while the link stays
        // here.
        m_storage.setRelay(operatorId, now.toSecsSinceEpoch() + relayLeaseSeconds);
        // An instance holding an earlier link of this console lets it go.
        m_storage.notifyOthers({u'p' + id, u'l' + id});
    } else {
        // Clearing sets the stored lease to 0, and others are told only to refresh presence.
        m_relayOnline.remove(operatorId);
        m_storage.setRelay(operatorId, 0);
        m_storage.notifyOthers({u'p' + id});
    }
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::markSeen(qint64 operatorId, const QDateTime &now)
{
    const bool wasOnline = isOnline(operatorId, now);
    m_lastSeen.insert(operatorId, now);
    const qint64 seconds = now.toSecsSinceEpoch();
    // The stored time is written at most every 5 s, but at once when the operator comes online.
    // Example: stored at 100, calls at 103 are skipped and a call at 105 is written. An absent
    // entry reads as 0, so the first call always writes.
    if (!wasOnline || m_seenStored.value(operatorId) + storeSeenSeconds <= seconds) {
        m_storage.setSeen(operatorId, seconds);
        m_seenStored.insert(operatorId, seconds);
        // Others are notified only on coming online; after that they see the stored time in their
        // periodic read.
        if (!wasOnline)
            m_storage.notifyOthers({u'p' + QString::number(operatorId)});
    }
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::markGone(qint64 operatorId)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool wasOnline = isOnline(operatorId, now);
    // A logout clears every local trace and stores seen 0, the mark takePresence reads as logged
    // out elsewhere.
    m_lastSeen.remove(operatorId);
    m_seenStored.remove(operatorId);
    m_relayOnline.remove(operatorId);
    m_relayElsewhere.remove(operatorId);
    m_storage.setSeen(operatorId, 0);
    m_storage.setRelay(operatorId, 0);
    m_storage.notifyOthers({u'p' + QString::number(operatorId)});
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::takePresence(const OperatorState &state)
{
    // Only links on other instances are recorded here; this instance's own links live in
    // m_relayOnline.
    if (!state.relayInstance.isEmpty() && state.relayInstance != m_storage.instanceId())
        m_relayElsewhere.insert(state.operatorId, state.relayUntil);
    else
        m_relayElsewhere.remove(state.operatorId);
    // A stored seen value of 0 means logged out on some instance.
    if (state.seen == 0) {
        // Logged out on some instance.
        m_lastSeen.remove(state.operatorId);
        m_seenStored.remove(state.operatorId);
        return;
    }
    const QDateTime seen = QDateTime::fromSecsSinceEpoch(state.seen);
    const auto known = m_lastSeen.constFind(state.operatorId);
    // The later of the local and stored times is kept, so an older stored time never moves
    // presence back.
    if (known == m_lastSeen.cend() || *known < seen)
        m_lastSeen.insert(state.operatorId, seen);
}

void Exchange::refreshPresence(qint64 operatorId)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool wasOnline = isOnline(operatorId, now);
    // An operator with nothing stored is treated as logged out with no relay link.
    takePresence(m_storage.operatorState(operatorId).value_or(OperatorState{operatorId, 0, {}, 0}));
    announceIfChanged(operatorId, wasOnline, now);
}

void Exchange::sharePresence()
{
    // Once the database is lost, the timer stops for good and only databaseLost reports it.
    if (!m_storage.stillConnected()) {
        m_presenceTimer.stop();
        Q_EMIT databaseLost();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 seconds = now.toSecsSinceEpoch();
    // Extends the leases of every link held here to 20 s from now.
    m_storage.renewRelays(seconds + relayLeaseSeconds);
    // Links elsewhere that were not renewed lapse; the gateway's own look finds who went.
    m_relayElsewhere.clear();
    // The links elsewhere, cleared just before, are refilled from storage; no presence signals are
    // sent from here.
    for (const OperatorState &state : m_storage.activeOperators(seconds - presenceSeconds, seconds))
        takePresence(state);
}

void Exchange::announceIfChanged(qint64 operatorId, bool wasOnline, const QDateTime &now)
{
    if (isOnline(operatorId, now) != wasOnline)
        Q_EMIT presenceChanged(operatorId);
}

bool Exchange::isOnline(qint64 operatorId, const QDateTime &now) const
{
    // Online means a link here, a lease elsewhere still in the future (an absent entry reads 0),
    // or a call seen at most 30 s before now. Example: seen at 12:00:00 is online at 12:00:30 and
    // offline at 12:00:31.
    if (m_relayOnline.contains(operatorId)
        || m_relayElsewhere.value(operatorId) > QDateTime::currentSecsSinceEpoch())
        return true;
    const auto seen = m_lastSeen.constFind(operatorId);
    return seen != m_lastSeen.cend() && seen->secsTo(now) <= presenceSeconds;
}
