// Uploads as a client sends them over a raw connection: judged by their headers, streamed to
// disk, named on download by the file name the console offered.
#include "../e2e/serviceprocess.h"
#include "servicefixture.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

namespace {
// Every login in this file uses this key, and the adapter field of each login body comes from
// ServiceFixture::machineOf of it, so all consoles here present one key from one machine.
const QString accountKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Peak resident memory of a process, in bytes.
qint64 peakResident(qint64 pid)
{
    // Reads the Linux per-process status file; where it cannot be opened the result is -1, which
    // the caller's peak > 0 check rejects.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   20480 kB" loses its six-character tag, is trimmed and split on
        // spaces, leaving 20480, which times 1024 gives 20971520 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    // A status file without a VmHWM line also gives -1.
    return -1;
}

// Logs a console in over a raw socket, for tests whose service is a separate process; the answer
// body is split on tabs, and an empty list means no connection within ten seconds.
QStringList loginAt(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    // The same six tab-separated fields as the fixture's login: code 01, port 2817, the adapter, a
    // fixed second identifier, the key and the console version.
    const QByteArray body = "utype=user&token=01\t2817\t"
                            + ServiceFixture::machineOf(accountKey).toLatin1() + "\t1234-ABCD\t"
                            + accountKey.toLatin1() + "\t1.0.0";
    // Content-Length is computed from the body itself, so the announced and the sent length always
    // agree.
    socket.write("POST //api/getdata.php HTTP/1.1\r\nHost: x\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (socket.waitForReadyRead(10000)) {
        answer += socket.readAll();
        // Stops once the body has begun with 01 and fifteen tabs have arrived, that is all sixteen
        // login fields, instead of waiting for the connection to close; otherwise the loop ends
        // after ten silent seconds with whatever it has.
        if (answer.contains("\r\n\r\n01\t") && answer.count('\t') >= 15)
            break;
    }
    // When nothing came back, indexOf gives -1, mid(3) of an empty array is empty and the split
    // yields one empty field, so the caller's check on field 0 fails instead of reading past the
    // list.
    return QString::fromUtf8(answer.mid(answer.indexOf("\r\n\r\n") + 4)).split(u'\t');
}

// Only the request headers: the caller appends the body, and the announced length may be far more
// than is ever sent, which tooLongIsRefusedBeforeTheBody relies on.
QByteArray uploadHead(const QString &session, qint64 length)
{
    return "POST //api/getfile.php?token=file&filetype=bin HTTP/1.1\r\nHost: x\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nPelora_Session: "
           + session.toLatin1() + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// The body of an answer that ends with the connection.
QString answerOf(QTcpSocket &socket)
{
    QByteArray answer;
    // Reads until the service closes the connection or stays silent for twenty seconds.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        answer += socket.readAll();
    // Bytes that arrived together with the close are still buffered after the loop ends and are
    // taken here.
    answer += socket.readAll();
    // Everything after the first blank line is the body; without one, indexOf gives -1 and the
    // text from the fourth byte on is returned.
    return QString::fromUtf8(answer.mid(answer.indexOf("\r\n\r\n") + 4));
}
} // namespace

class tst_UploadGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginTellsTheUploadLimit();
    void tooLongIsRefusedBeforeTheBody();
    void largeUploadIsStreamedNotHeld();
    void otherRequestsStillReachTheServer();
    void manyWebSocketsPassTheGate();
    void downloadCarriesTheOfferedName();
    void dispositionForNames_data();
    void dispositionForNames();
};

void tst_UploadGate::loginTellsTheUploadLimit()
{
    ServiceConfig config;
    // 3 * 1024 * 1024 = 3145728, the figure expected back as field 15.
    config.maxUploadBytes = 3 * 1024 * 1024;
    ServiceFixture fixture(config);
    const QStringList answer = fixture
                                   .api(QStringLiteral("utype=user&token=01\t2817\t")
                                        + ServiceFixture::machineOf(accountKey)
                                        + QStringLiteral("\t1234-ABCD\t") + accountKey
                                        + QStringLiteral("\t1.0.0"))
                                   .split(u'\t');
    // The limit follows the 64-character session as the last of sixteen fields.
    QCOMPARE(answer.size(), 16);
    QCOMPARE(answer.at(14).size(), 64); // the session stays field 14
    QCOMPARE(answer.at(15), QStringLiteral("3145728"));
}

void tst_UploadGate::tooLongIsRefusedBeforeTheBody()
{
    // A separate process, configured on its command line with 1 for --max-upload-mb.
    ServiceProcess service({QStringLiteral("--max-upload-mb"), QStringLiteral("1")});
    QVERIFY(service.start());
    const QStringList login = loginAt(service.httpPort());
    QCOMPARE(login.value(0), QStringLiteral("01"));
    // A gigabyte announced, not a byte of it sent: the answer comes all the same.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.httpPort());
    QVERIFY(socket.waitForConnected(10000));
    // Announces 1 << 30 = 1073741824 bytes and sends none, so the refusal can only come from the
    // Content-Length header; answerOf then waits until the service closes the connection.
    socket.write(uploadHead(login.value(14), qint64(1) << 30));
    QCOMPARE(answerOf(socket), QStringLiteral("上传失败：文件太大"));
}

void tst_UploadGate::largeUploadIsStreamedNotHeld()
{
    // 63 MiB of file data, 84 MiB of Base64, just within the limit: the service must never
    // hold it.
    ServiceProcess service({QStringLiteral("--max-upload-mb"), QStringLiteral("64")});
    QVERIFY(service.start());
    const QStringList login = loginAt(service.httpPort());
    QCOMPARE(login.value(0), QStringLiteral("01"));
    // 3145728 bytes is a multiple of three, so each piece encodes to exactly 4194304 Base64
    // characters without padding, and the 21 pieces join into one valid Base64 stream.
    const QByteArray piece = QByteArray(3 * 1024 * 1024, 'x').toBase64();
    const qint64 pieces = 21;
    // Ten bytes for "&filedata=" plus 21 × 4194304: an announced Content-Length of 88080394.
    const qint64 length = 10 + pieces * piece.size();

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.httpPort());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(uploadHead(login.value(14), length) + "&filedata=");
    // A few pieces at a time, so that this test does not hold the body either.
    for (qint64 i = 0; i < pieces; ++i) {
        socket.write(piece);
        // Blocks while more than four pieces, 16777216 bytes, are still queued in the socket.
        while (socket.bytesToWrite() > 4 * piece.size())
            QVERIFY(socket.waitForBytesWritten(20000));
    }
    const QString answer = answerOf(socket);
    QVERIFY2(answer.startsWith(QStringLiteral("OK")), qPrintable(answer));
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer keeps freed pieces resident in its quarantine: the plain build
    // measures the memory.
    return;
#endif
    // Held whole, the body alone would be more than the whole peak allowed here.
    const qint64 peak = peakResident(service.processId());
    // length / 2 is 44040197 bytes; peak > 0 also rejects the -1 of an unreadable status file.
    QVERIFY2(peak > 0 && peak < length / 2,
             qPrintable(QStringLiteral("peak %1 bytes for a body of %2").arg(peak).arg(length)));
}

void tst_UploadGate::otherRequestsStillReachTheServer()
{
    ServiceConfig config;
    config.maxUploadBytes = 1024 * 1024;
    ServiceFixture fixture(config);
    // An ordinary page is still served while the limit is in place.
    QCOMPARE(fixture.request("GET", QStringLiteral("help.htm")).status, 200);
    // Beyond what any request may carry: answered from the headers too.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, QUrl(fixture.base()).port());
    // QTRY spins the event loop, which the in-process service needs in order to accept;
    // waitForConnected would block it.
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, 10000);
    // A gigabyte announced on the data endpoint, which takes no uploads, with nothing sent after
    // the headers.
    socket.write(
        "POST //api/getdata.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n");
    // The service runs in this thread: wait with its event loop, not in the socket.
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, 10000);
    // The status line alone carries the refusal: 413, the HTTP code for a body that is too large.
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 413"));
}

void tst_UploadGate::manyWebSocketsPassTheGate()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    std::vector<std::unique_ptr<ServiceFixture::Browser>> browsers;
    // Fifty visitors of one operator, all kept open in the vector; each must have been given a
    // visitor number.
    for (int i = 0; i < 50; ++i)
        browsers.push_back(fixture.visitor(id));
    for (const auto &browser : browsers)
        QVERIFY(!browser->number.isEmpty());
}

void tst_UploadGate::downloadCarriesTheOfferedName()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    // Uploads the eight bytes "%PDF-1.4" as Base64 after "&filedata=" with filetype pdf; a success
    // answer is OK followed directly by the file's download address.
    const QString answer = QString::fromUtf8(
        fixture
            .request("POST",
                     QStringLiteral("/api/getfile.php?token=file&filetype=pdf"),
                     QByteArrayLiteral("&filedata=") + QByteArray("%PDF-1.4").toBase64(),
                     id)
            .body);
    QVERIFY2(answer.startsWith(QStringLiteral("OK")), qPrintable(answer));
    const QString address = answer.mid(2);
    // The stored file name is the last path segment of that address, and the offers below refer to
    // it.
    const QString stored = address.section(u'/', -1);
    const std::unique_ptr<ServiceFixture::Browser> visitor = fixture.visitor(id);
    QVERIFY(!visitor->number.isEmpty());
    const QString title = QStringLiteral("报价单 2026.pdf");
    // A message with code 14 from this operator to its own visitor, naming the stored file and the
    // title it is offered under; this offer is what names the download.
    fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(id) + u'.'
                    + visitor->number + QStringLiteral("\t14\t") + stored + u'\t' + title,
                id);

    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(address)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->readAll(), QByteArray("%PDF-1.4"));
    // The plain filename has each of the three non-ASCII characters replaced by an underscore,
    // while filename* carries the whole title as percent-encoded UTF-8, its space as %20.
    QCOMPARE(reply->rawHeader("Content-Disposition"),
             QByteArray("attachment; filename=\"___ 2026.pdf\"; "
                        "filename*=UTF-8''%E6%8A%A5%E4%BB%B7%E5%8D%95%202026.pdf"));
    reply->deleteLater();

    // Another operator's offer names nothing of this one's.
    const QByteArray other = fixture.login(QStringLiteral("fedcba9876543210fedcba9876543210"));
    const std::unique_ptr<ServiceFixture::Browser> theirs = fixture.visitor(other);
    // The other operator offers the same stored file, as evil.exe, to its own visitor.
    fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(other) + u'.'
                    + theirs->number + QStringLiteral("\t14\t") + stored
                    + QStringLiteral("\tevil.exe"),
                other);
    QNetworkReply *check = network.get(QNetworkRequest(QUrl(address)));
    QSignalSpy checked(check, &QNetworkReply::finished);
    QVERIFY(checked.wait(10000));
    // %E6%8A%A5 begins the first title's encoding, so the name still comes from the first offer.
    QVERIFY(check->rawHeader("Content-Disposition").contains("%E6%8A%A5"));
    check->deleteLater();
}

void tst_UploadGate::dispositionForNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("header");
    // An empty name gives a bare attachment without any filename parameter.
    QTest::newRow("unknown") << QString() << QByteArray("attachment");
    QTest::newRow("ascii") << "report.xlsx"
                           << QByteArray("attachment; filename=\"report.xlsx\"; "
                                         "filename*=UTF-8''report.xlsx");
    // The quote and the backslash become underscores in the quoted filename and %22 and %5C in
    // filename*, so neither can end or escape the quoted string.
    QTest::newRow("quotes and backslash")
        << "a\"b\\c.txt"
        << QByteArray("attachment; filename=\"a_b_c.txt\"; filename*=UTF-8''a%22b%5Cc.txt");
}

void tst_UploadGate::dispositionForNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, header);
    QCOMPARE(HttpFrontend::contentDisposition(name), header);
}

QTEST_GUILESS_MAIN(tst_UploadGate)
#include "tst_uploadgate.moc"
