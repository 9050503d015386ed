// nginx in front of two pelora-service instances, as README.md shows it: pages, the visitors'
// WebSocket and the relay reach an instance through the proxy's two addresses, also after one
// instance died; the pages name the proxy, not the instance.
#include "e2e/frontproxy.h"
#include "e2e/serviceprocess.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {
// Waits up to 10 s for the reply; on timeout it returns an empty array and leaves *status as it
// was, so a caller that presets it to 0 sees the 200 comparison fail. The unique_ptr deletes the
// reply on either return.
QByteArray get(QNetworkAccessManager &network, const QString &url, int *status)
{
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return {};
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

bool webSocketOpens(const QString &webHost)
{
    QWebSocket socket;
    bool connected = false;
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] { connected = true; });
    socket.open(QUrl(QString(webHost).replace(QStringLiteral("http://"), QStringLiteral("ws://"))
                     + QStringLiteral("ws")));
    // qWaitFor keeps the event loop running, which is what lets the connected signal arrive and
    // set the flag.
    return QTest::qWaitFor([&] { return connected; }, 10000);
}

// A confirming console's first words; the relay answers "97" TAB "0" NUL.
QByteArray relayGreeting(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    // The greeting is "97", TAB, "0", TAB, a name, then a NUL terminator.
    socket.write(QByteArray("97\t0\tproxytest") + '\0');
    QByteArray answer;
    (void) QTest::qWaitFor(
        [&] {
            // Short reads keep each poll brief so qWaitFor can check its 5 s deadline; bytes
            // accumulate until a NUL arrives, and on timeout the partial answer is returned and
            // fails the caller's comparison.
            socket.waitForReadyRead(50);
            answer += socket.readAll();
            return answer.contains('\0');
        },
        5000);
    return answer;
}
} // namespace

class TestFrontProxy : public QObject
{
    Q_OBJECT

private slots:
    void readmeShowsTheProxysConfiguration();
    void reachesLiveInstancesAndSkipsADeadOne();
};

void TestFrontProxy::readmeShowsTheProxysConfiguration()
{
    QFile readme(QStringLiteral(PELORA_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // Non-greedy with dot matching newlines, so the capture stops at the first closing fence after
    // the nginx block, and it must equal the generated configuration exactly.
    const QRegularExpressionMatch block
        = QRegularExpression(QStringLiteral("```nginx\n(.*?)```"),
                             QRegularExpression::DotMatchesEverythingOption)
              .match(text);
    QVERIFY2(block.hasMatch(), "README.md has no nginx configuration");
    // The README's instances: HTTP 8081 and 8082, relay 1729 and 1730, behind 8080 and 1728.
    QCOMPARE(block.captured(1),
             FrontProxy::configuration(QStringLiteral("8080"),
                                       QStringLiteral("1728"),
                                       {{8081, 1729}, {8082, 1730}}));
}

void TestFrontProxy::reachesLiveInstancesAndSkipsADeadOne()
{
    if (NginxProcess::program().isEmpty())
        QSKIP("nginx is not installed");
    FrontProxy proxy;
    const QStringList behindProxy{QStringLiteral("--public-url"),
                                  proxy.webHost(),
                                  QStringLiteral("--trusted-proxy"),
                                  QStringLiteral("127.0.0.1")};
    ServiceProcess first(behindProxy);
    ServiceProcess second(behindProxy);
    QVERIFY(first.start());
    QVERIFY(second.start());
    // The proxy starts only once both instances have their ports; on failure nginx's error log is
    // shown.
    QVERIFY2(proxy.start(
                 {{first.httpPort(), first.relayPort()}, {second.httpPort(), second.relayPort()}}),
             proxy.errorLog().constData());
    QVERIFY(first.demoPage().startsWith(proxy.webHost()));

    QNetworkAccessManager network;
    // Failed checks inside the lambda return only from the lambda, not from the test, hence the
    // currentTestFailed check after the first call.
    const auto reachable = [&] {
        // Each instance in turn serves the sample page, which loads the snippet from the proxy.
        for (int request = 0; request < 4; ++request) {
            int status = 0;
            const QByteArray page = get(network, proxy.webHost(), &status);
            QCOMPARE(status, 200);
            QVERIFY2(page.contains(proxy.webHost().toUtf8()), page.constData());
        }
        QVERIFY(webSocketOpens(proxy.webHost()));
        QCOMPARE(relayGreeting(proxy.relayPort()), QByteArray("97\t0") + '\0');
    };
    reachable();
    if (QTest::currentTestFailed())
        return;
    // With the first instance dead, the second pass shows that the proxy routes every page, socket
    // and relay greeting to the survivor.
    first.kill();
    reachable();
}

QTEST_MAIN(TestFrontProxy)
#include "tst_frontproxy.moc"
