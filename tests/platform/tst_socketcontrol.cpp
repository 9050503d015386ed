/*
 * Tests SocketControl, a TCP socket wrapper with numbered states and text sent as GBK, and
 * SocketGroup, an indexed set of such controls whose signals carry the element index. A Pair joins
 * a control to a loopback QTcpServer so a test can drive the other end directly. The tests cover
 * state names, text and raw bytes both ways, a GBK character split across two arrivals, a close
 * from either side, a refused connection and a port already taken. The group tests cover listening
 * on element 0, accepting each request onto a newly loaded element, and unloading an element
 * inside its own close event.
 */
#include "platform/gbk.h"
#include "platform/socketcontrol.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

class TestSocketControl final : public QObject
{
    Q_OBJECT

private:
    // A control connected to a plain loopback server; `peer` is the server's side.
    struct Pair
    {
        // Members are destroyed in reverse order, so the control goes before the server. The peer
        // is a child of the server, as sockets from nextPendingConnection are, and goes with it.
        std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>();
        std::unique_ptr<SocketControl> control = std::make_unique<SocketControl>();
        QTcpSocket *peer = nullptr;
    };

    // Connect only starts the attempt; success is seen through ConnectEvent, after which the state
    // must read connected. The server's side of the connection may be queued a little later, hence
    // the polling for a pending connection.
    static void connectPair(Pair &pair)
    {
        QVERIFY(pair.server->listen(QHostAddress::LocalHost));
        pair.control->setRemoteHost(QStringLiteral("127.0.0.1"));
        pair.control->setRemotePort(pair.server->serverPort());
        QSignalSpy connected(pair.control.get(), &SocketControl::ConnectEvent);
        QVERIFY(pair.control->Connect());
        QVERIFY(connected.wait());
        QCOMPARE(pair.control->State(), qint16(SocketControl::StateConnected));
        QTRY_VERIFY(pair.server->hasPendingConnections());
        pair.peer = pair.server->nextPendingConnection();
    }

    // Polls for up to 5000 ms, gathering whatever the peer has received, until at least size bytes
    // are there. On timeout it returns what it has and leaves the mismatch to the caller's
    // comparison.
    static QByteArray readPeer(QTcpSocket *peer, qsizetype size)
    {
        QByteArray bytes;
        (void) QTest::qWaitFor(
            [&] {
                bytes += peer->readAll();
                return bytes.size() >= size;
            },
            5000);
        return bytes;
    }

    // Takes any free loopback port and releases it on return, giving a port that had no listener a
    // moment ago; 0 if listening failed.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

private slots:
    void stateNames()
    {
        // Names are looked up by state number; numbers outside 0 to 9 give an empty string.
        QCOMPARE(SocketControl::stateName(0), QStringLiteral("关闭"));
        QCOMPARE(SocketControl::stateName(7), QStringLiteral("已连接"));
        QCOMPARE(SocketControl::stateName(8), QStringLiteral("同级人员正在关闭连接"));
        QCOMPARE(SocketControl::stateName(9), QStringLiteral("错误"));
        QVERIFY(SocketControl::stateName(10).isEmpty());
        QVERIFY(SocketControl::stateName(-1).isEmpty());
    }

    void connectAndProperties()
    {
        Pair pair;
        connectPair(pair);
        QCOMPARE(pair.control->RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QCOMPARE(pair.control->LocalIP(), QStringLiteral("127.0.0.1"));
        // The control's local port is the port the server-side socket sees as its peer.
        QCOMPARE(pair.control->LocalPort(), qint32(pair.peer->peerPort()));
        QVERIFY(!pair.control->Connect()); // only from state 0
    }

    void textBothWays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("03\t-1\thello");
        QTest::newRow("chinese") << QStringLiteral("03\t-1\t你好，访客");
        // The two adjacent literals join into one string with an embedded NUL, which must cross
        // the connection and be decoded whole.
        QTest::newRow("nul separated") << QStringLiteral("01\t中\0"
                                                         "02\t文");
    }

    void textBothWays()
    {
        QFETCH(QString, text);
        Pair pair;
        connectPair(pair);
        // The peer's bytes are compared with Gbk::encode, so SendData must send the text as GBK.
        const QByteArray gbk = Gbk::encode(text);

        QSignalSpy sent(pair.control.get(), &SocketControl::SendComplete);
        QVERIFY(pair.control->SendData(text));
        QCOMPARE(readPeer(pair.peer, gbk.size()), gbk); // no terminator added
        // SendComplete may be raised after the peer already has the bytes, so it is polled for.
        QTRY_VERIFY(!sent.isEmpty());

        QSignalSpy arrival(pair.control.get(), &SocketControl::DataArrival);
        pair.peer->write(gbk);
        QVERIFY(arrival.wait());
        QString received;
        QVERIFY(pair.control->GetData(received));
        // One arrival may carry only part of the text, so GetData is repeated on later arrivals
        // until the decoded text is as long as the original.
        while (received.size() < text.size() && arrival.wait()) {
            QString more;
            QVERIFY(pair.control->GetData(more));
            received += more;
        }
        QCOMPARE(received, text);
    }

    // A two-byte character cut between two arrivals must not come out garbled.
    void splitCharacter()
    {
        Pair pair;
        connectPair(pair);
        const QByteArray gbk = Gbk::encode(QStringLiteral("a汉字"));
        QSignalSpy arrival(pair.control.get(), &SocketControl::DataArrival);

        pair.peer->write(gbk.left(2)); // "a" and the first byte of 汉
        pair.peer->flush();
        QVERIFY(arrival.wait());
        // The signal's first argument is the byte count that arrived, 2 here, though only one
        // character can be decoded so far.
        QCOMPARE(arrival.first().first().toInt(), 2);
        QString first;
        QVERIFY(pair.control->GetData(first));
        // The lone lead byte is held back rather than decoded, so the first read gives only a.
        QCOMPARE(first, QStringLiteral("a"));

        pair.peer->write(gbk.mid(2));
        QVERIFY(arrival.wait());
        QString second;
        QVERIFY(pair.control->GetData(second));
        // The held byte joins the next arrival, so both characters come out whole.
        QCOMPARE(second, QStringLiteral("汉字"));
    }

    void rawBytes()
    {
        Pair pair;
        connectPair(pair);
        // These bytes include a NUL, high bytes and line endings; the QByteArray forms of GetData
        // and SendData must pass them through unchanged.
        const QByteArray bytes("\x00\xff\r\n\r\n\x80", 7);
        QSignalSpy arrival(pair.control.get(), &SocketControl::DataArrival);
        pair.peer->write(bytes);
        QVERIFY(arrival.wait());
        QByteArray received;
        QVERIFY(pair.control->GetData(received));
        QCOMPARE(received, bytes);

        QVERIFY(pair.control->SendData(bytes));
        QCOMPARE(readPeer(pair.peer, bytes.size()), bytes);
    }

    // The peer closes: data sent before the close arrives first, the state is 8 until Close.
    void peerCloses()
    {
        Pair pair;
        connectPair(pair);
        QSignalSpy closed(pair.control.get(), &SocketControl::CloseEvent);
        QSignalSpy errors(pair.control.get(), &SocketControl::Error);
        QByteArray received;
        // Draining the data in the arrival handler lets the test see that the last data was
        // delivered before CloseEvent.
        connect(pair.control.get(), &SocketControl::DataArrival, this, [&] {
            QByteArray more;
            pair.control->GetData(more);
            received += more;
        });
        pair.peer->write("last words");
        pair.peer->disconnectFromHost();
        QVERIFY(closed.wait());
        QCOMPARE(received, QByteArray("last words"));
        // The control stays in peer-closing state rather than closed, and it can neither send nor
        // reconnect until Close is called.
        QCOMPARE(pair.control->State(), qint16(SocketControl::StatePeerClosing));
        QVERIFY(errors.isEmpty());
        QVERIFY(!pair.control->SendData(QStringLiteral("x")));
        QVERIFY(!pair.control->Connect());

        pair.control->Close();
        QCOMPARE(pair.control->State(), qint16(SocketControl::StateClosed));
        QVERIFY(pair.control->Connect()); // reusable once closed
    }

    void ownClose()
    {
        Pair pair;
        connectPair(pair);
        QSignalSpy closed(pair.control.get(), &SocketControl::CloseEvent);
        QVERIFY(pair.control->SendData(QStringLiteral("bye")));
        // The state is closed at once, yet the bytes already queued by SendData still reach the
        // peer.
        pair.control->Close();
        QCOMPARE(pair.control->State(), qint16(SocketControl::StateClosed));
        // Once closed, both sending and reading fail.
        QVERIFY(!pair.control->SendData(QStringLiteral("x")));
        QByteArray none;
        QVERIFY(!pair.control->GetData(none));
        // Queued bytes still go out, then the peer sees the end.
        QCOMPARE(readPeer(pair.peer, 3), QByteArray("bye"));
        QTRY_COMPARE(pair.peer->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(closed.isEmpty()); // our own close raises no event
    }

    void refusedIsAnError()
    {
        SocketControl control;
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        // No one listens on this port, so the connection is refused.
        control.setRemotePort(freePort());
        QSignalSpy errors(&control, &SocketControl::Error);
        QSignalSpy connected(&control, &SocketControl::ConnectEvent);
        QVERIFY(control.Connect());
        QVERIFY(errors.wait());
        // A refused connection reports error number 10061, with a description as the second
        // argument.
        QCOMPARE(errors.first().at(0).toInt(), 10061);
        QVERIFY(!errors.first().at(1).toString().isEmpty());
        QCOMPARE(control.State(), qint16(SocketControl::StateError));
        // A refused attempt raises only Error, never ConnectEvent, and leaves the control in the
        // error state.
        QVERIFY(connected.isEmpty());
        QVERIFY(!control.Connect()); // must be closed before reuse
        control.Close();
        QCOMPARE(control.State(), qint16(SocketControl::StateClosed));
    }

    void sendOutsideConnectedFails()
    {
        SocketControl control;
        QVERIFY(!control.SendData(QStringLiteral("x")));
        // Port 0 lets the system choose a free port when listening.
        control.setLocalPort(0);
        QVERIFY(control.Listen(QHostAddress::LocalHost));
        // A listening control is not connected either, so sending still fails.
        QVERIFY(!control.SendData(QStringLiteral("x")));
    }

    void takenPortFailsAtOnce()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        SocketControl control;
        control.setLocalPort(holder.serverPort());
        // A taken port fails inside Listen itself, with the state left closed.
        QVERIFY(!control.Listen(QHostAddress::LocalHost));
        QCOMPARE(control.State(), qint16(SocketControl::StateClosed));
        // -1 is not a valid port number, so Listen refuses it as well.
        control.setLocalPort(-1);
        QVERIFY(!control.Listen(QHostAddress::LocalHost));
    }

    // Element 0 listens; every request is accepted onto a new element of the group.
    void groupListensAndAccepts()
    {
        SocketGroup group;
        // Loading an index that is already loaded fails; ubound is the highest loaded index.
        QVERIFY(group.load(0));
        QVERIFY(!group.load(0));
        QCOMPARE(group.ubound(), 0);
        QVERIFY(group[0]->Listen(QHostAddress::LocalHost));
        QCOMPARE(group[0]->State(), qint16(SocketControl::StateListening));
        QCOMPARE(SocketControl::stateName(group[0]->State()), QStringLiteral("侦听"));
        const quint16 port = quint16(group[0]->LocalPort());
        QVERIFY(port != 0);

        QList<int> requestIndexes;
        // The request is handled inside the signal: a new element is loaded one past the highest
        // index and accepts the request by its id. An id can be accepted only once.
        connect(&group, &SocketGroup::ConnectionRequest, this, [&](int index, qint32 requestID) {
            requestIndexes << index;
            const int element = group.ubound() + 1;
            QVERIFY(group.load(element));
            QVERIFY(group[element]->Accept(requestID));
            QVERIFY(!group[0]->Accept(requestID)); // taken already, and 0 is not closed
        });
        QList<QPair<int, QString>> arrivals;
        // The index in the signal tells which element holds the data.
        connect(&group, &SocketGroup::DataArrival, this, [&](int index, qint32) {
            QString text;
            QVERIFY(group[index]->GetData(text));
            arrivals.append({index, text});
        });

        QTcpSocket first;
        QTcpSocket second;
        first.connectToHost(QHostAddress::LocalHost, port);
        // The clients connect one at a time, so the first lands on element 1 and the second on
        // element 2.
        QTRY_COMPARE(group.ubound(), 1);
        second.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(group.ubound(), 2);
        // Both requests are reported by the listening element 0, not by the elements that take
        // them.
        QCOMPARE(requestIndexes, QList<int>({0, 0}));
        QCOMPARE(group[1]->State(), qint16(SocketControl::StateConnected));
        QCOMPARE(group[1]->RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QCOMPARE(group[1]->RemotePort(), qint32(first.localPort()));

        // The second client writes first, so arrivals are matched by index and content, not by
        // order.
        second.write(Gbk::encode(QStringLiteral("第二")));
        first.write(Gbk::encode(QStringLiteral("第一")));
        QTRY_COMPARE(arrivals.size(), 2);
        QVERIFY(arrivals.contains(qMakePair(1, QStringLiteral("第一"))));
        QVERIFY(arrivals.contains(qMakePair(2, QStringLiteral("第二"))));

        QVERIFY(group[2]->SendData(QStringLiteral("回复")));
        // The reply is two characters, four bytes in GBK.
        QCOMPARE(readPeer(&second, 4), Gbk::encode(QStringLiteral("回复")));

        // The highest element's peer closes: it is discarded inside its own event.
        QList<int> closes;
        connect(&group, &SocketGroup::CloseEvent, this, [&](int index) {
            closes << index;
            // Unloading an element from inside its own close handler must succeed.
            QVERIFY(group.unload(index));
        });
        second.disconnectFromHost();
        QTRY_COMPARE(closes, QList<int>({2}));
        // After the top element is unloaded, ubound falls to 1, slot 2 reads as null and a second
        // unload fails.
        QCOMPARE(group.ubound(), 1);
        QVERIFY(!group[2]);
        QVERIFY(!group.unload(2));
    }

    void unacceptedRequestIsRefused()
    {
        SocketControl listener;
        QVERIFY(listener.Listen(QHostAddress::LocalHost));
        // With no one accepting inside the signal, the request is refused: the client ends up
        // disconnected, and its id cannot be accepted later by another control.
        QSignalSpy requests(&listener, &SocketControl::ConnectionRequest);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(listener.LocalPort()));
        QVERIFY(requests.wait());
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        SocketControl late;
        QVERIFY(!late.Accept(requests.first().first().toInt()));
    }

    // Bytes that came before the take-over, and a close meanwhile, are still reported.
    void earlyDataReachesTheAcceptor()
    {
        SocketControl listener;
        QVERIFY(listener.Listen(QHostAddress::LocalHost));
        SocketControl element;
        QTcpSocket client;
        connect(&listener, &SocketControl::ConnectionRequest, this, [&](qint32 requestID) {
            // Spinning the event loop here until the client has written and disconnected makes
            // Accept run only after both have happened.
            QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
            QVERIFY(element.Accept(requestID));
        });
        QSignalSpy arrival(&element, &SocketControl::DataArrival);
        QSignalSpy closed(&element, &SocketControl::CloseEvent);
        client.connectToHost(QHostAddress::LocalHost, quint16(listener.LocalPort()));
        QVERIFY(client.waitForConnected(5000));
        client.write("early");
        client.disconnectFromHost();
        QTRY_COMPARE(closed.size(), 1);
        // Exactly one close event and one arrival, the arrival carrying all the early bytes.
        QCOMPARE(arrival.size(), 1);
        QByteArray bytes;
        QVERIFY(element.GetData(bytes));
        QCOMPARE(bytes, QByteArray("early"));
        QCOMPARE(element.State(), qint16(SocketControl::StatePeerClosing));
    }

    void groupHoles()
    {
        SocketGroup group;
        // A negative index is rejected; with nothing loaded, ubound is -1.
        QVERIFY(!group.load(-1));
        QCOMPARE(group.ubound(), -1);
        // Loading 3 first leaves 0 to 2 empty; an empty slot reads as null and can be loaded
        // later.
        QVERIFY(group.load(3));
        QCOMPARE(group.ubound(), 3);
        QVERIFY(!group[1]);
        QVERIFY(group.load(1));
        // Unloading 3 drops ubound to 1, the highest index still loaded, skipping the empty slot
        // 2.
        QVERIFY(group.unload(3));
        QCOMPARE(group.ubound(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSocketControl)
#include "tst_socketcontrol.moc"
