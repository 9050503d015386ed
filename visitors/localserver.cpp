/*
 * Accepts visitor connections on element 0 of the socket group, places each on a free or newly
 * loaded element whose number is also its visitor slot, and keeps a Connection record per element
 * in m_connections, with the element listed under its peer address in m_byPeer. Incoming bytes go
 * to the record's P2pFraming; takePieces answers policy requests, serves share files and hands
 * messages to the dispatcher, looking the record up again after every piece. Limits are applied at
 * admission (per address and in total), after every read (the pending-bytes budget) and by the
 * idle timer for connections that never identify. Records are removed only through forget, which
 * keeps m_pendingTotal and m_byPeer in step with m_connections.
 */
#include "visitors/localserver.h"

#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/openfilelimit.h"
#include "startup/appsettings.h"
#include "visitors/dispatcher.h"
#include "visitors/sharefiles.h"
#include "visitors/urldecode.h"
#include "visitors/visitorroster.h"
#include "visitors/visitors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// Files the console keeps for itself beside its connections: settings, history, logs, pipes,
// the browser engine.
constexpr qint64 ReservedFiles = 256;
// Refused takeovers kept for the run-state window.
constexpr qsizetype RefusalsKept = 50;

// The tags Win_Server_SendComplete acts on: "-6" closes the element after the send, "-5" turns
// into "-6".
bool closesAfterSend(const QString &tag)
{
    return tag == QLatin1String("-5") || tag == QLatin1String("-6");
}
} // namespace

LocalServer::LocalServer(SocketGroup &Win_Server,
                         QTimer &Timer_Check,
                         const AppSettings &settings,
                         const Clock &clock,
                         const QString &programFolder,
                         Visitors &visitors,
                         VisitorRoster &roster,
                         Dispatcher &dispatcher,
                         const LocalServerLimits &limits,
                         QObject *parent)
    : QObject(parent)
    , m_Win_Server(Win_Server)
    , m_settings(settings)
    , m_clock(clock)
    , m_programFolder(programFolder)
    , m_visitors(visitors)
    , m_roster(roster)
    , m_dispatcher(dispatcher)
    , m_limits(limits)
    , m_dialogRate(limits.dialogBurst, limits.dialogIntervalMs)
{
    // The total is held to the open-file limit minus the reserve, at least 1 and never above the
    // configured value; a limit of 1024 gives min(768, 10000) = 768.
    m_limits.total = int(
        std::clamp<qint64>(OpenFileLimit::current() - ReservedFiles, 1, m_limits.total));
    m_uptime.start();
    // A quarter of idleMs, clamped to 10..1000 ms: the default 30000 gives 7500, clamped to 1000.
    m_idleCheck.setInterval(int(std::clamp<qint64>(m_limits.idleMs / 4, 10, 1000)));
    connect(&m_idleCheck, &QTimer::timeout, this, &LocalServer::closeIdle);
    // The destructor clears this registration again.
    m_dispatcher.setPeerRules(this);
    connect(&Timer_Check, &QTimer::timeout, this, &LocalServer::Timer_Check_Timer);
    connect(&m_Win_Server,
            &SocketGroup::ConnectionRequest,
            this,
            &LocalServer::Win_Server_ConnectionRequest);
    connect(&m_Win_Server, &SocketGroup::DataArrival, this, [this](int Index, qint32) {
        Win_Server_DataArrival(Index);
    });
    connect(&m_Win_Server, &SocketGroup::CloseEvent, this, &LocalServer::Win_Server_Close);
    connect(&m_Win_Server, &SocketGroup::Error, this, [this](int Index, int, const QString &) {
        Win_Server_Error(Index);
    });
    connect(&m_Win_Server, &SocketGroup::SendComplete, this, &LocalServer::Win_Server_SendComplete);
}

LocalServer::~LocalServer()
{
    m_dispatcher.setPeerRules(nullptr);
}

void LocalServer::Timer_Check_Timer()
{
    // Top down from ubound to 1, skipping the listener; any state past Connected is closed.
    for (int i = m_Win_Server.ubound(); i >= 1; --i) {
        SocketControl *element = m_Win_Server.at(i);
        if (!element)
            continue;
        if (element->State() > SocketControl::StateConnected) {
            element->Close();
            continue;
        }
        if (element->State() != SocketControl::StateConnected)
            continue;
        // A NUL would end up inside a file or change the send that a closing tag waits for.
        const auto connection = m_connections.constFind(i);
        const bool file = connection != m_connections.cend() && connection->askedForFile;
        if (!file && !(m_visitors.isSlot(i) && closesAfterSend(m_visitors.at(qint16(i)).LinkTag)))
            element->SendData(QByteArray(1, '\0'));
    }
}

void LocalServer::Win_Server_ConnectionRequest(int Index, qint32 requestID)
{
    // Only element 0 takes offers for new connections; others accept on themselves.
    if (Index != 0) {
        m_Win_Server.at(Index)->Accept(requestID);
        return;
    }
    // Without a free element within the 16-bit visitor index the offer is refused.
    const std::optional<int> chosen = chooseElement();
    if (!chosen)
        return;
    SocketControl *element = m_Win_Server.at(*chosen);
    if (!element->Accept(requestID))
        return;
    // Forgetting and clearing before admit keeps the element's previous record and visitor data
    // from being counted against, or carried into, the new connection.
    forget(*chosen);
    m_visitors.clear(qint16(*chosen));
    const QString peer = element->RemoteHostIP();
    if (!admit(*chosen, peer)) {
        element->Close();
        return;
    }
    Connection connection;
    // A fresh generation tells handlers that kept the old value that the element now carries
    // another connection.
    connection.generation = ++m_generations;
    connection.peer = peer;
    connection.acceptedMs = m_uptime.elapsed();
    m_connections.insert(*chosen, connection);
    m_byPeer[peer].append(*chosen);
    // Started by the first acceptance; closeIdle stops it once nothing is waiting.
    if (!m_idleCheck.isActive())
        m_idleCheck.start();

    emit connectionAccepted(peer);
}

bool LocalServer::admit(int Index, const QString &peer)
{
    // The new connection is not listed yet, so this counts the others: with perAddress 64, the
    // 65th connection from one address is refused.
    if (openFrom(peer) >= m_limits.perAddress)
        return false;
    // Records of elements closed meanwhile go first; then, when still full, the oldest
    // connection that never said who it is makes room.
    if (m_connections.size() < m_limits.total)
        return true;
    // Iterates a copy of the keys, since forget erases from m_connections inside the loop.
    for (const int i : m_connections.keys()) {
        if (!isOpen(i))
            forget(i);
    }
    if (m_connections.size() < m_limits.total)
        return true;
    // 0 serves as "none found": the listener never gets a record. The lowest generation is the
    // earliest accepted.
    int oldest = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it.key() != Index && isUnidentified(it.key())
            && (oldest == 0 || it->generation < m_connections.value(oldest).generation))
            oldest = it.key();
    }
    if (oldest == 0)
        return false;
    dropConnection(oldest);
    return true;
}

int LocalServer::openFrom(const QString &peer)
{
    const auto found = m_byPeer.find(peer);
    if (found == m_byPeer.end())
        return 0;
    // Prunes elements no longer open, or reused by another address; an address left with none is
    // erased, so the count is always current.
    found->removeIf(
        [this, &peer](int i) { return !isOpen(i) || m_connections.value(i).peer != peer; });
    const auto open = int(found->size());
    if (open == 0)
        m_byPeer.erase(found);
    return open;
}

int LocalServer::openConnections() const
{
    int open = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        open += isOpen(it.key());
    return open;
}

// Open means any state but Closed, connecting and closing included; isConnected below needs
// exactly Connected. Both need a record.
bool LocalServer::isOpen(int Index) const
{
    const SocketControl *element = m_Win_Server.at(Index);
    return element && element->State() != SocketControl::StateClosed
           && m_connections.contains(Index);
}

bool LocalServer::isConnected(int Index) const
{
    const SocketControl *element = m_Win_Server.at(Index);
    return element && element->State() == SocketControl::StateConnected
           && m_connections.contains(Index);
}

bool LocalServer::isUnidentified(int Index) const
{
    const auto connection = m_connections.constFind(Index);
    // The visitor number is read from the visitor slot with the element's own index.
    return connection != m_connections.cend() && !connection->askedForFile
           && m_visitors.isSlot(Index) && m_visitors.at(qint16(Index)).VisitorNo.isEmpty();
}

void LocalServer::recount(Connection &connection)
{
    // Adding only the change keeps the total exact without summing every buffer: counted 100 and
    // now 40 lowers the total by 60.
    const qsizetype now = connection.framing.pendingSize();
    m_pendingTotal += now - connection.counted;
    connection.counted = now;
}

void LocalServer::forget(int Index)
{
    const auto connection = m_connections.find(Index);
    if (connection == m_connections.end())
        return;
    // The record's share leaves the total before the record goes.
    m_pendingTotal -= connection->counted;
    if (const auto same = m_byPeer.find(connection->peer); same != m_byPeer.end()) {
        same->removeOne(Index);
        if (same->isEmpty())
            m_byPeer.erase(same);
    }
    m_connections.erase(connection);
}

void LocalServer::keepPendingWithinBudget()
{
    // Each pass drops the connection buffering the most, which lowers the total through forget;
    // this can be the connection just read, which Win_Server_DataArrival checks for afterwards.
    while (m_pendingTotal > m_limits.pendingBytes) {
        auto largest = m_connections.end();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (largest == m_connections.end() || it->counted > largest->counted)
                largest = it;
        }
        if (largest == m_connections.end())
            return;
        dropConnection(largest.key());
    }
}

void LocalServer::closeIdle()
{
    const qint64 now = m_uptime.elapsed();
    bool waiting = false;
    // A copy of the keys, as dropConnection erases records during the loop.
    for (const int i : m_connections.keys()) {
        if (!isOpen(i) || !isUnidentified(i))
            continue;
        if (now - m_connections.value(i).acceptedMs >= m_limits.idleMs)
            dropConnection(i);
        else
            waiting = true;
    }
    // Stops once no unidentified connection is still within its time; the next acceptance starts
    // it again.
    if (!waiting)
        m_idleCheck.stop();
}

bool LocalServer::maySupersede(qint16 older, qint16 newer) const
{
    // A slot whose connection is gone, or that no connection of ours carries, is no one's.
    if (!isConnected(older))
        return true;
    // A connected slot may only be taken by a connected element from the same peer address.
    return isConnected(newer) && m_connections.value(older).peer == m_connections.value(newer).peer;
}

void LocalServer::noteRefusedTakeover(qint16 refused, qint16 holder)
{
    // Empty when holder is not a visitor slot.
    const QString number = m_visitors.isSlot(holder) ? m_visitors.at(holder).VisitorNo : QString();
    m_refusedTakeovers.append(
        m_clock.now().toString(QStringLiteral("yyyy-M-d H:mm:ss"))
        + QStringLiteral(" 来自%1的连接冒用访客%2(其连接来自%3)，已拒绝")
              .arg(m_connections.value(refused).peer, number, m_connections.value(holder).peer));
    // Keeps the latest RefusalsKept lines, dropping the oldest.
    if (m_refusedTakeovers.size() > RefusalsKept)
        m_refusedTakeovers.removeFirst();
}

bool LocalServer::mayOpenUnasked(qint16 Index, const QString &key)
{
    // Visitors of the relay and the web API come through the service, which vouches for them.
    if (!isConnected(Index))
        return true;
    // Limited per peer address and key by DialogRate: by default three at once, then one more per
    // 20 s.
    return m_dialogRate.allow(m_connections.value(Index).peer, key, m_uptime.elapsed());
}

std::optional<int> LocalServer::chooseElement()
{
    for (;;) {
        int free = 0;
        // Takes the lowest element not connected; a Closed one is used as is, any other is closed
        // and the search runs again after events are processed.
        for (int i = 1; i <= m_Win_Server.ubound() && free == 0; ++i) {
            const SocketControl *element = m_Win_Server.at(i);
            if (element && element->State() != SocketControl::StateConnected)
                free = i;
        }
        if (free == 0) {
            // Slots that other transports appended above the highest element stay theirs.
            const int next = std::max(m_Win_Server.ubound(), int(m_visitors.upperBound())) + 1;
            if (!m_visitors.resize(next))
                return std::nullopt;
            m_Win_Server.load(next);
            return next;
        }
        SocketControl *element = m_Win_Server.at(free);
        if (element->State() == SocketControl::StateClosed)
            return free;
        element->Close();
        // Other elements' events may run here and take this element: choose again after.
        QCoreApplication::processEvents();
    }
}

void LocalServer::Win_Server_DataArrival(int Index)
{
    SocketControl *element = m_Win_Server.at(Index);
    const auto connection = m_connections.find(Index);
    QByteArray bytes;
    // Bytes on elements without a record are read and discarded.
    if (!element || connection == m_connections.end() || !element->GetData(bytes))
        return;
    connection->framing.append(bytes);
    recount(*connection);
    // The budget can drop this very connection; the saved generation shows whether the record
    // found afterwards is still this one.
    const quint64 generation = connection->generation;
    keepPendingWithinBudget();
    const auto kept = m_connections.find(Index);
    // A handler further out on the stack is taking pieces of this connection already.
    if (kept == m_connections.end() || kept->generation != generation || kept->reading
        || !isConnected(Index))
        return;
    // While set, a nested arrival only appends bytes, which this outer loop then takes.
    kept->reading = true;
    takePieces(Index);
}

void LocalServer::takePieces(int Index)
{
    const quint64 generation = m_connections.value(Index).generation;
    // The dispatcher may let events run: look the connection up again for every piece.
    for (;;) {
        const auto connection = m_connections.find(Index);
        // A changed generation means a new connection owns the record, so its reading flag is left
        // alone.
        if (connection == m_connections.end() || connection->generation != generation)
            return;
        SocketControl *element = m_Win_Server.at(Index);
        if (!element || element->State() != SocketControl::StateConnected) {
            connection->reading = false;
            return;
        }
        // next() takes the piece out of the buffer, hence the recount right after.
        const P2pFraming::Piece piece = connection->framing.next();
        recount(*connection);
        switch (piece.kind) {
        case P2pFraming::Kind::Incomplete:
            connection->reading = false;
            return;
        case P2pFraming::Kind::Overflow:
            dropConnection(Index);
            return;
        case P2pFraming::Kind::Policy:
            // The policy answer is NUL-ended and uses the configured port.
            element->SendData(ShareFiles::policyAnswer(m_settings.Port) + '\0');
            break;
        case P2pFraming::Kind::FileRequest:
            answerFileRequest(Index, Gbk::decode(piece.bytes));
            break;
        case P2pFraming::Kind::Message:
            if (!piece.bytes.isEmpty())
                m_dispatcher.CheckData(qint16(Index), Gbk::decode(piece.bytes));
            break;
        }
    }
}

void LocalServer::answerFileRequest(int Index, const QString &request)
{
    SocketControl *element = m_Win_Server.at(Index);
    // Set before answering, so the keep-alive skips this connection and Win_Server_SendComplete
    // closes it after the answer.
    m_connections[Index].askedForFile = true;
    m_visitors.edit(qint16(Index)).LinkTag = QStringLiteral("-6");
    const QString path = UrlDecode(ShareFiles::requestPath(request));
    const ShareFiles::Target target = ShareFiles::resolve(m_programFolder, path);
    if (target.kind == ShareFiles::Target::Kind::CrossDomain) {
        element->SendData(ShareFiles::crossDomainAnswer());
        return;
    }
    const QFileInfo file(target.filePath);
    // An existing empty file gets its own answer rather than not-found.
    if (target.kind == ShareFiles::Target::Kind::File && file.size() == 0) {
        element->SendData(ShareFiles::emptyFileAnswer());
        return;
    }
    // A file that cannot be read is not there for the visitor either.
    const QByteArray bytes = target.kind == ShareFiles::Target::Kind::File ? fileBytes(file)
                                                                           : QByteArray();
    if (bytes.isEmpty()) {
        element->SendData(ShareFiles::notFoundAnswer());
        return;
    }
    // Kept in the record so downloads of the same unchanged file in the meantime reuse these bytes
    // through fileBytes; cleared on send completion.
    Connection &connection = m_connections[Index];
    connection.filePath = file.filePath();
    connection.fileModified = file.lastModified();
    connection.fileBytes = bytes;
    element->SendData(bytes);
    if (!target.isShareList)
        ShareFiles::appendAccessLog(m_programFolder,
                                    ShareFiles::accessLogLine(element->RemoteHostIP(),
                                                              m_clock.now(),
                                                              target.filePath));
    // The request, with its NULs removed, also reaches CheckData.
    QString text = request;
    m_dispatcher.CheckData(qint16(Index), text.remove(QChar(0)));
}

QByteArray LocalServer::fileBytes(const QFileInfo &file) const
{
    // Reused only when path, modification time and size all match, so a file changed since is read
    // again.
    for (const Connection &connection : m_connections) {
        if (connection.filePath == file.filePath() && connection.fileModified == file.lastModified()
            && connection.fileBytes.size() == file.size())
            return connection.fileBytes;
    }
    QFile reader(file.filePath());
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
}

void LocalServer::Win_Server_SendComplete(int Index)
{
    bool answeredFile = false;
    if (const auto connection = m_connections.find(Index); connection != m_connections.end()) {
        // The file copy is released once its send completes.
        connection->fileBytes.clear();
        answeredFile = connection->askedForFile;
    }
    if (!m_visitors.isSlot(Index))
        return;
    QString &tag = m_visitors.edit(qint16(Index)).LinkTag;
    // A later message on the connection may have changed the tag; the answer still ends it.
    if (tag == QLatin1String("-6") || answeredFile)
        m_Win_Server.at(Index)->Close();
    else if (tag == QLatin1String("-5"))
        tag = QStringLiteral("-6");
}

void LocalServer::Win_Server_Close(int Index)
{
    // The listener never reports a close of its own; only connections do.
    if (Index == 0)
        return;
    m_roster.VisitorOffline(qint16(Index));
    m_visitors.clear(qint16(Index));
    forget(Index);
    // Only the top element is unloaded, and the visitor slots shrink with it when this was their
    // top slot; lower elements stay loaded for reuse.
    if (Index == m_Win_Server.ubound()) {
        m_Win_Server.unload(Index);
        if (m_visitors.upperBound() == Index)
            m_visitors.resize(Index - 1);
    }
}

void LocalServer::Win_Server_Error(int Index)
{
    dropConnection(Index);
}

void LocalServer::dropConnection(int Index)
{
    // Unlike Win_Server_Close, the visitor slot is not cleared and the element stays loaded;
    // Win_Server_ConnectionRequest clears the slot when it reuses the element.
    m_roster.VisitorOffline(qint16(Index));
    forget(Index);
    SocketControl *element = m_Win_Server.at(Index);
    if (element && element->State() != SocketControl::StateClosed)
        element->Close();
}
