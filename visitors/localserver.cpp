#include "visitors/localserver.h"

#include "platform/clock.h"
#include "platform/gbk.h"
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

LocalServer::LocalServer(SocketGroup &Win_Server,
                         QTimer &Timer_Check,
                         const AppSettings &settings,
                         const Clock &clock,
                         const QString &programFolder,
                         Visitors &visitors,
                         VisitorRoster &roster,
                         Dispatcher &dispatcher,
                         QObject *parent)
    : QObject(parent)
    , m_Win_Server(Win_Server)
    , m_settings(settings)
    , m_clock(clock)
    , m_programFolder(programFolder)
    , m_visitors(visitors)
    , m_roster(roster)
    , m_dispatcher(dispatcher)
{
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

void LocalServer::Timer_Check_Timer()
{
    for (int i = m_Win_Server.ubound(); i >= 1; --i) {
        SocketControl *element = m_Win_Server.at(i);
        if (!element)
            continue;
        if (element->State() > SocketControl::StateConnected)
            element->Close();
        else if (element->State() == SocketControl::StateConnected)
            element->SendData(QByteArray(1, '\0'));
    }
}

void LocalServer::Win_Server_ConnectionRequest(int Index, qint32 requestID)
{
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
    Connection connection;
    connection.generation = ++m_generations;
    m_connections.insert(*chosen, connection);

    emit connectionAccepted(element->RemoteHostIP());
    m_visitors.clear(qint16(*chosen));
}

std::optional<int> LocalServer::chooseElement()
{
    for (;;) {
        int free = 0;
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
    if (!element || connection == m_connections.end() || !element->GetData(bytes))
        return;
    connection->framing.append(bytes);
    // A handler further out on the stack is taking pieces of this connection already.
    if (connection->reading)
        return;
    connection->reading = true;
    takePieces(Index);
}

void LocalServer::takePieces(int Index)
{
    const quint64 generation = m_connections.value(Index).generation;
    // The dispatcher may let events run: look the connection up again for every piece.
    for (;;) {
        const auto connection = m_connections.find(Index);
        if (connection == m_connections.end() || connection->generation != generation)
            return;
        SocketControl *element = m_Win_Server.at(Index);
        if (!element || element->State() != SocketControl::StateConnected) {
            connection->reading = false;
            return;
        }
        const P2pFraming::Piece piece = connection->framing.next();
        switch (piece.kind) {
        case P2pFraming::Kind::Incomplete:
            connection->reading = false;
            return;
        case P2pFraming::Kind::Overflow:
            dropConnection(Index);
            return;
        case P2pFraming::Kind::Policy:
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
    m_visitors.edit(qint16(Index)).LinkTag = QStringLiteral("-6");
    const QString path = UrlDecode(ShareFiles::requestPath(request));
    const ShareFiles::Target target = ShareFiles::resolve(m_programFolder, path);
    if (target.kind == ShareFiles::Target::Kind::CrossDomain) {
        element->SendData(ShareFiles::crossDomainAnswer());
        return;
    }
    const QFileInfo file(target.filePath);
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
    QString text = request;
    m_dispatcher.CheckData(qint16(Index), text.remove(QChar(0)));
}

QByteArray LocalServer::fileBytes(const QFileInfo &file) const
{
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
    if (const auto connection = m_connections.find(Index); connection != m_connections.end())
        connection->fileBytes.clear();
    if (!m_visitors.isSlot(Index))
        return;
    QString &tag = m_visitors.edit(qint16(Index)).LinkTag;
    if (tag == QLatin1String("-5"))
        tag = QStringLiteral("-6");
    else if (tag == QLatin1String("-6"))
        m_Win_Server.at(Index)->Close();
}

void LocalServer::Win_Server_Close(int Index)
{
    // The listener never reports a close of its own; only connections do.
    if (Index == 0)
        return;
    m_roster.VisitorOffline(qint16(Index));
    m_visitors.clear(qint16(Index));
    m_connections.remove(Index);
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
    m_roster.VisitorOffline(qint16(Index));
    m_connections.remove(Index);
    SocketControl *element = m_Win_Server.at(Index);
    if (element->State() != SocketControl::StateClosed)
        element->Close();
}
