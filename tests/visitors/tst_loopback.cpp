/*
 * Runs the Dispatcher over real loopback TCP sockets in place of a transport double.
 * LoopbackTransport maps slot indexes to sockets accepted by a QTcpServer. Element 0 is held back,
 * so the first accepted socket is slot 1, and connectClient fills the slots in order. One test
 * sends two "02" messages with the same visitor id and checks that the older socket gets "88" plus
 * a NUL and is closed while the newer slot stays. The other splits a GBK character across two TCP
 * reads to show that GbkStreamDecoder joins it before CheckData sees the text.
 */
#include "visitordesk.h"

#include "platform/gbk.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The transport contract on real sockets: slot i talks over the accepted socket i, and the
// visitor's client is the peer socket i.
class LoopbackTransport final : public VisitorTransport
{
public:
    // Does nothing; these tests look only at the raw bytes on the slot sockets.
    void SendToVisitor(const QString &, const QString &) override {}
    // Index 0 counts as present here while socket() gives null for it, so slot 0 has a socket but
    // is never connected.
    bool hasSlotSocket(qint16 index) const override
    {
        return index >= 0 && size_t(index) < accepted.size();
    }
    bool isSlotSocketConnected(qint16 index) const override
    {
        return socket(index) && socket(index)->state() == QAbstractSocket::ConnectedState;
    }
    // Text goes out GBK-encoded and is dropped silently when the slot has no connected socket.
    void sendOnSlotSocket(qint16 index, const QString &text) override
    {
        if (isSlotSocketConnected(index))
            socket(index)->write(Gbk::encode(text));
    }
    void closeSlotSocket(qint16 index) override
    {
        if (socket(index))
            socket(index)->disconnectFromHost();
    }
    // Lets queued socket writes and disconnects go out while the dispatcher is still running.
    void processPendingEvents() override { QCoreApplication::processEvents(); }

    QTcpSocket *socket(qint16 index) const
    {
        return index > 0 && index < qsizetype(accepted.size()) ? accepted.at(index) : nullptr;
    }

    // Element 0 stands for the listener.
    std::vector<QTcpSocket *> accepted{nullptr};
};

} // namespace

class tst_Loopback final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void supersededClientGets88AndIsClosed();
    void splitCharacterAcrossReads();

private:
    // Opens a client and returns it with its accepted end added to the transport.
    QTcpSocket *connectClient();

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<LoopbackTransport> m_transport;
    std::vector<std::unique_ptr<QTcpSocket>> m_clients;
};

void tst_Loopback::init()
{
    m_clients.clear();
    m_transport = std::make_unique<LoopbackTransport>();
    m_server = std::make_unique<QTcpServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

// The accepted end is parented to the server and added to the transport before the client finishes
// connecting, so the slot numbering follows the order of accepts.
QTcpSocket *tst_Loopback::connectClient()
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    if (!m_server->waitForNewConnection(5000))
        return nullptr;
    QTcpSocket *accepted = m_server->nextPendingConnection();
    accepted->setParent(m_server.get());
    m_transport->accepted.push_back(accepted);
    if (client->state() != QAbstractSocket::ConnectedState && !client->waitForConnected(5000))
        return nullptr;
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

void tst_Loopback::supersededClientGets88AndIsClosed()
{
    QTcpSocket *older = connectClient();
    QTcpSocket *newer = connectClient();
    QVERIFY(older && newer);
    VisitorDesk desk;
    // Two empty records, so that slots 1 and 2 exist for the two accepted sockets.
    desk.visitors.resize(2);
    // The desk's own transport double is replaced by real sockets for this one.
    Dispatcher dispatcher(desk.settings,
                          desk.clock,
                          desk.visitors,
                          desk.roster,
                          desk.sounds,
                          desk.keywords,
                          desk.flasher,
                          *m_transport,
                          desk.ui,
                          u"http://127.0.0.1/"_s);
    dispatcher.CheckData(1, u"02\t1\t42\t127.0.0.1"_s);
    // The same visitor id 42 arrives on slot 2, which supersedes slot 1.
    dispatcher.CheckData(2, u"02\t1\t42\t127.0.0.1"_s);

    QByteArray received;
    // Bytes are added up across polls because they may arrive in parts. The expected three bytes
    // are "88" and a NUL, followed by the socket closing.
    QTRY_VERIFY_WITH_TIMEOUT((received += older->readAll()) == QByteArray("88\0", 3)
                                 && older->state() == QAbstractSocket::UnconnectedState,
                             5000);
    // The superseded slot is reset to an empty record and the visitor is found only in slot 2.
    QCOMPARE(desk.visitors.at(1), VisitorRecord{});
    QCOMPARE(desk.visitors.find(u"42"_s), 2);
    QVERIFY(m_transport->isSlotSocketConnected(2));
    // The newer client must receive nothing from the handover.
    QCOMPARE(newer->bytesAvailable(), 0);
}

void tst_Loopback::splitCharacterAcrossReads()
{
    QTcpSocket *client = connectClient();
    QVERIFY(client);
    VisitorDesk desk;
    desk.settings.AutoDialogMsg = 0;
    const qint16 index = *desk.visitors.append(u"42"_s);
    // The server side of the only client, the socket that the client's writes reach.
    QTcpSocket *server = m_transport->socket(1);

    const QByteArray bytes = Gbk::encode(u"03\t0\t北京欢迎你"_s);
    // The cut falls one byte into this two-byte character, so the first write ends with its lead
    // byte alone.
    const qsizetype cut = bytes.indexOf(Gbk::encode(u"京"_s)) + 1;
    GbkStreamDecoder decoder;
    QString text;
    client->write(bytes.left(cut));
    // Waiting for exactly cut bytes makes sure the two reads really split the character.
    QTRY_VERIFY_WITH_TIMEOUT(server->bytesAvailable() == cut, 5000);
    text += decoder.decode(server->readAll());
    // The decoder must keep the dangling lead byte for the next call instead of emitting a
    // replacement character.
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    client->write(bytes.mid(cut));
    QTRY_VERIFY_WITH_TIMEOUT(server->bytesAvailable() == bytes.size() - cut, 5000);
    text += decoder.decode(server->readAll());
    desk.dispatcher.CheckData(index, text);
    // The inbox keeps the text with a leading NUL and a trailing tab added around it.
    QCOMPARE(desk.visitors.at(index).Inbox, QChar(0) + u"03\t0\t北京欢迎你\t"_s);
}

QTEST_GUILESS_MAIN(tst_Loopback)
#include "tst_loopback.moc"
