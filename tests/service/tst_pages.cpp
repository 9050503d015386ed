/*
 * Tests the service's HTTP pages through ServiceFixture, which runs a service, sends requests
 * against its base address and can sign in as an operator with login. The cases cover the GBK
 * percent encoding of the demo page, which snippets the demo page will render, the embed script's
 * options, the generated pictures, the static pages and panels, uploads and their limits, paths to
 * stored files, the version answer, visit statistics, skins, and relaying shared files from a
 * console's local port. Most tests are data-driven: each _data method adds rows that the test of
 * the same name reads with QFETCH.
 */
#include "servicefixture.h"

#include "service/gifimage.h"
#include "service/pages.h"

#include "platform/gbk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// A 255-character account key used by every test that signs in; statisticsFromStoredVisits builds
// a second key of the same length from o for another operator.
const QString accountKey = QString(255, u'p');

QImage decoded(const QByteArray &bytes)
{
    // Reads the bytes only as GIF, so a body in any other format gives a null image and fails the
    // size check.
    return QImage::fromData(bytes, "GIF");
}
} // namespace

class tst_Pages : public QObject
{
    Q_OBJECT

private slots:
    void demoEncoding_data();
    void demoEncoding();
    void demoPageRecognisesOnlySnippets_data();
    void demoPageRecognisesOnlySnippets();
    void snippetScriptOptions();
    void picturesAreRealGifs_data();
    void picturesAreRealGifs();
    void statusPictureFollowsPresence();
    void pagesAndPanelsAreServed_data();
    void pagesAndPanelsAreServed();
    void uploadStoresAndServes_data();
    void uploadStoresAndServes();
    void uploadRefusals_data();
    void uploadRefusals();
    void uploadsAreLimitedPerAddress();
    void storedFilesNeverLeaveTheirFolder_data();
    void storedFilesNeverLeaveTheirFolder();
    void versionAnswerAndProgramFile();
    void statisticsFromStoredVisits();
    void skinsDownload();
    void sharedThroughTheService_data();
    void sharedThroughTheService();
    void onlyLocalConsolesAreAsked_data();
    void onlyLocalConsolesAreAsked();
};

void tst_Pages::demoEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // Non-ASCII text becomes one %XX per GBK byte, with uppercase hex.
    QTest::newRow("chinese") << QStringLiteral("在线客服") << "%D4%DA%CF%DF%BF%CD%B7%FE";
    QTest::newRow("blank and star") << " *"
                                    << "%20%2A";
    // Punctuation such as *, . and ? is escaped too, while letters and digits pass through
    // unchanged.
    QTest::newRow("path") << "*dialog.htm?"
                          << "%2Adialog%2Ehtm%3F";
    QTest::newRow("control byte") << "\n"
                                  << "%0A";
    QTest::newRow("letters and digits") << "Ab09"
                                        << "Ab09";
}

void tst_Pages::demoEncoding()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(Pages::percentGbk(text), encoded);
    // Each row is checked both ways, so decodePercentGbk must give back exactly what percentGbk
    // took.
    QCOMPARE(Pages::decodePercentGbk(encoded), text);
}

void tst_Pages::demoPageRecognisesOnlySnippets_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("shown"); // what the page must contain, empty: "无法识别的代码"
    // A leading * in a snippet stands for the service's address, and BASE in the expected text is
    // replaced by the fixture's base, so the page must show absolute links; the script link also
    // gains charset=utf-8.
    QTest::newRow("js with options")
        << "<script type=\"text/javascript\" "
           "src=\"*im.php?mod=im&id=10001&hideicon=1&fix=1\"></script>"
        << "im.php?mod=im&id=10001&hideicon=1&fix=1&charset=utf-8\"></script>";
    QTest::newRow("html link and picture")
        << "<a href=\"*dialog.htm?10001\" target=\"Pelora_Dialog\"><img "
           "src=\"*im.php?mod=pic&id=10001\" border=\"0\" /></a>"
        << "dialog.htm?10001\" target=\"Pelora_Dialog\"><img src=\"BASEim.php?mod=pic&id=10001\"";
    QTest::newRow("html plain") << QStringLiteral("在线客服") << QStringLiteral("<p>在线客服</p>");
    QTest::newRow("ubb link") << QStringLiteral("[URL=*dialog.htm?10001]在线客服[/URL]")
                              << "<a href=\"BASEdialog.htm?10001\"";
    QTest::newRow("ubb picture") << "[IMG]*im.php?mod=pic&id=10001[/IMG]"
                                 << "<img src=\"BASEim.php?mod=pic&id=10001\" />";
    // An empty expected value marks a snippet the page must refuse: a script of someone else, or a
    // link left unclosed.
    QTest::newRow("script of someone else") << "<script>alert(1)</script>" << QString();
    QTest::newRow("half a link") << "<a href=\"*dialog.htm?1\" target=\"Pelora_Dialog\">在线客服"
                                 << QString();
}

void tst_Pages::demoPageRecognisesOnlySnippets()
{
    QFETCH(QString, snippet);
    QFETCH(QString, shown);
    ServiceFixture fixture;
    const QByteArray page = fixture
                                .request("GET",
                                         QStringLiteral("im.php?mod=demo&html=")
                                             + Pages::percentGbk(snippet))
                                .body;
    const QString text = QString::fromUtf8(page);
    // The snippet itself only ever appears escaped.
    QVERIFY(text.contains(snippet.toHtmlEscaped()));
    if (shown.isEmpty()) {
        QVERIFY(text.contains(QStringLiteral("无法识别的代码")));
        QVERIFY(!text.contains(QStringLiteral("<script>alert")));
    } else {
        // replace changes shown in place, which is why the fetched value is not const.
        QVERIFY2(text.contains(shown.replace(QStringLiteral("BASE"), fixture.base())),
                 page.constData());
    }
}

void tst_Pages::snippetScriptOptions()
{
    ServiceFixture fixture;
    // login returns the operator's number as bytes, used both in the script path and in the
    // expected id: field.
    const QByteArray id = fixture.login(accountKey);
    const QString path = QStringLiteral("im.php?mod=im&id=") + QString::fromUtf8(id);

    const ServiceFixture::Answer plain = fixture.request("GET", path);
    // Without charset the script comes as GBK, and with charset=utf-8 it comes as UTF-8; the same
    // Chinese text is checked after decoding each way.
    QVERIFY(plain.contentType.contains("gbk"));
    const QString gbkScript = Gbk::decode(plain.body);
    QVERIFY(gbkScript.contains(QStringLiteral("id:") + QString::fromUtf8(id) + u','));
    QVERIFY(gbkScript.contains(QStringLiteral("hideIcon:false,fix:false")));
    QVERIFY(gbkScript.contains(QStringLiteral("在线客服")));

    const ServiceFixture::Answer all
        = fixture.request("GET", path + QStringLiteral("&hideicon=1&fix=1&charset=utf-8"));
    QVERIFY(all.contentType.contains("utf-8"));
    const QString utf8Script = QString::fromUtf8(all.body);
    QVERIFY(utf8Script.contains(QStringLiteral("hideIcon:true,fix:true")));
    QVERIFY(utf8Script.contains(QStringLiteral("ws:'ws://127.0.0.1:")));
    QVERIFY(utf8Script.contains(QStringLiteral("在线客服")));

    // An id with no account gives 404.
    QCOMPARE(fixture.request("GET", QStringLiteral("im.php?mod=im&id=99999")).status, 404);
}

void tst_Pages::picturesAreRealGifs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("online icon") << "themes/hosk/icon/default/online.gif" << QSize(96, 32);
    QTest::newRow("offline icon") << "themes/hosk/icon/default/offline.gif" << QSize(96, 32);
    QTest::newRow("dot") << "images/dialog_dot.gif" << QSize(6, 6);
    QTest::newRow("info") << "images/dialog_info.gif" << QSize(16, 16);
    QTest::newRow("smiley by number") << "images/smiley/12.gif" << QSize(24, 24);
    QTest::newRow("smiley by name") << "images/smiley/Happy.gif" << QSize(24, 24);
    // The skin preview has a .jpg name but must still be served as a GIF.
    QTest::newRow("skin preview") << "peloradata/themes/Blue.jpg" << QSize(200, 140);
}

void tst_Pages::picturesAreRealGifs()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    ServiceFixture fixture;
    const ServiceFixture::Answer answer = fixture.request("GET", path);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("image/gif"));
    const QImage image = decoded(answer.body);
    QCOMPARE(image.size(), size);
    // Drawn, not blank: more than one colour.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY(colours.size() > 1);
}

void tst_Pages::statusPictureFollowsPresence()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const QString path = QStringLiteral("im.php?mod=pic&id=") + QString::fromUtf8(id);
    // Just after login the operator's picture is the online icon; the api call with token=88 must
    // switch it to the offline one.
    QCOMPARE(fixture.request("GET", path).body, GifImage::statusIcon(true));
    fixture.api(QStringLiteral("utype=user&token=88"), id);
    QCOMPARE(fixture.request("GET", path).body, GifImage::statusIcon(false));
}

void tst_Pages::pagesAndPanelsAreServed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("marker");
    QTest::newRow("help") << "help.htm" << QStringLiteral("悦语台使用帮助");
    QTest::newRow("dialog") << "dialog.htm?10001"
                            << "im.php?mod=im&page=1&id=";
    // The icon panel is asked for with a query string after its name and must still be served.
    QTest::newRow("icon panel") << "api/showpic.swf?2026-1-1 10:00:00"
                                << "SetIcon";
    QTest::newRow("skins panel") << "api/skins.swf"
                                 << "addskins";
    QTest::newRow("share panel") << "api/share.swf"
                                 << "selfile";
    QTest::newRow("report panel") << "api/report.swf"
                                  << "LoadData";
    QTest::newRow("panel script") << "api/panel.js"
                                  << "FSCommand";
    QTest::newRow("demo page") << "demo.htm?id=10001"
                               << "im.php?mod=im&id=10001";
}

void tst_Pages::pagesAndPanelsAreServed()
{
    QFETCH(QString, path);
    QFETCH(QString, marker);
    ServiceFixture fixture;
    const ServiceFixture::Answer answer = fixture.request("GET", path);
    QCOMPARE(answer.status, 200);
    QVERIFY2(QString::fromUtf8(answer.body).contains(marker), qPrintable(path));
}

void tst_Pages::uploadStoresAndServes_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("filetype");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("servedAs");
    // servedAs is the content type the stored file must come back with: taken from the suffix,
    // with peg served as JPEG, and application/octet-stream for a suffix that is not a picture
    // even under the pic token.
    QTest::newRow("picture") << "pic"
                             << "gif" << GifImage::dialogDot() << QByteArray("image/gif");
    QTest::newRow("jpeg suffix") << "pic"
                                 << "peg" << QByteArray("\xff\xd8\xff\xe0jpeg")
                                 << QByteArray("image/jpeg");
    QTest::newRow("file") << "file"
                          << "zip" << QByteArray("PK\x03\x04 zip bytes")
                          << QByteArray("application/octet-stream");
    QTest::newRow("html as picture") << "pic"
                                     << "htm" << QByteArray("<script>alert(1)</script>")
                                     << QByteArray("application/octet-stream");
}

void tst_Pages::uploadStoresAndServes()
{
    QFETCH(QString, token);
    QFETCH(QString, filetype);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, servedAs);
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    // As the console sends it: "//api/getfile.php", body "&filedata=" and standard Base64.
    const ServiceFixture::Answer answer = fixture.request("POST",
                                                          QStringLiteral("/api/getfile.php?token=")
                                                              + token + QStringLiteral("&filetype=")
                                                              + filetype,
                                                          QByteArrayLiteral("&filedata=")
                                                              + bytes.toBase64(),
                                                          id);
    const QString text = QString::fromUtf8(answer.body);
    // A success answer is OK followed at once by the full address of the stored file; mid(2)
    // strips the OK.
    QVERIFY2(text.startsWith(QStringLiteral("OK") + fixture.base()), qPrintable(text));
    const QString address = text.mid(2);
    QVERIFY(address.contains(QStringLiteral("/peloradata/upload/") + token + u'/'));
    // The file is stored under peloradata/upload/<token>/ and keeps the suffix it was given.
    QVERIFY(address.endsWith(u'.' + filetype));

    // The part of the address after the base is requested again to read the stored bytes back.
    const ServiceFixture::Answer served = fixture.request("GET", address.mid(fixture.base().size()));
    QCOMPARE(served.status, 200);
    QCOMPARE(served.body, bytes);
    QCOMPARE(served.contentType, servedAs);
}

void tst_Pages::uploadRefusals_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("signedIn");
    // Every row must be refused: an unknown token, a body without filedata, empty data, data over
    // the limit, and a request with no session.
    QTest::newRow("unknown token")
        << "token=exe&filetype=gif" << QByteArray("&filedata=R0lG") << true;
    QTest::newRow("no data") << "token=pic&filetype=gif" << QByteArray("&other=1") << true;
    QTest::newRow("empty data") << "token=pic&filetype=gif" << QByteArray("&filedata=") << true;
    // 2 MiB of raw data, twice the 1 MiB maxUploadBytes set in the test.
    QTest::newRow("too big") << "token=file&filetype=bin"
                             << QByteArray("&filedata=")
                                    + QByteArray(2 * 1024 * 1024, 'A').toBase64()
                             << true;
    QTest::newRow("no session") << "token=file&filetype=bin"
                                << QByteArray("&filedata=") + QByteArray("abc").toBase64() << false;
}

void tst_Pages::uploadRefusals()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(bool, signedIn);
    ServiceConfig config;
    config.maxUploadBytes = 1024 * 1024;
    ServiceFixture fixture(config);
    // The operator's number alone is not a session.
    const QByteArray id = fixture.login(accountKey);
    QNetworkRequest request(QUrl(fixture.base() + QStringLiteral("/api/getfile.php?") + query));
    // The headers are set by hand so the session can be left out while the operator's number is
    // still sent.
    request.setRawHeader(QByteArrayLiteral("Pelora_UserID"), id);
    if (signedIn)
        request.setRawHeader(QByteArrayLiteral("Pelora_Session"), fixture.session(id).toLatin1());
    QNetworkAccessManager network;
    QNetworkReply *reply = network.post(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    const QString text = QString::fromUtf8(reply->readAll());
    // An error text for the operator, never "OK".
    QVERIFY(!text.startsWith(QStringLiteral("OK")));
    QVERIFY(text.startsWith(QStringLiteral("上传失败")));
    // The upload folder must be absent or have no files at its top level after a refused request.
    QVERIFY(!QDir(fixture.dataDir() + QStringLiteral("/upload")).exists()
            || QDir(fixture.dataDir() + QStringLiteral("/upload")).entryList(QDir::Files).isEmpty());
}

void tst_Pages::uploadsAreLimitedPerAddress()
{
    ServiceConfig config;
    // With two uploads allowed per hour, the first two answers are OK and the third is refused.
    config.uploadsPerHour = 2;
    ServiceFixture fixture(config);
    const QByteArray id = fixture.login(accountKey);
    QStringList answers;
    for (int i = 0; i < 3; ++i) {
        answers.append(QString::fromUtf8(
            fixture
                .request("POST",
                         QStringLiteral("/api/getfile.php?token=file&filetype=txt"),
                         QByteArrayLiteral("&filedata=") + QByteArray("abc").toBase64(),
                         id)
                .body));
    }
    QVERIFY(answers.at(0).startsWith(QStringLiteral("OK")));
    QVERIFY(answers.at(1).startsWith(QStringLiteral("OK")));
    QVERIFY2(answers.at(2).startsWith(QStringLiteral("上传失败")), qPrintable(answers.at(2)));
}

void tst_Pages::storedFilesNeverLeaveTheirFolder_data()
{
    QTest::addColumn<QString>("filetype");
    // Each of these suffixes must be replaced: the upload still succeeds, but the stored file ends
    // in .bin inside upload/file.
    QTest::newRow("climbing suffix") << "/../../../secret";
    QTest::newRow("encoded climb") << "%2F..%2F..%2Fsecret";
    QTest::newRow("backslashes") << "\\..\\secret";
    // A plain suffix of eleven letters is replaced by .bin as well.
    QTest::newRow("too long") << "abcdefghijk";
}

void tst_Pages::storedFilesNeverLeaveTheirFolder()
{
    QFETCH(QString, filetype);
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    // A file named secret in the data folder is the target the climbing suffixes point at; it must
    // keep its content.
    QFile secret(QDir(fixture.dataDir()).filePath(QStringLiteral("secret")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("do not serve");
    secret.close();

    const QString text = QString::fromUtf8(
        fixture
            .request("POST",
                     QStringLiteral("/api/getfile.php?token=file&filetype=") + filetype,
                     QByteArrayLiteral("&filedata=") + QByteArray("new").toBase64(),
                     id)
            .body);
    QVERIFY(text.startsWith(QStringLiteral("OK")));
    QVERIFY2(text.endsWith(QStringLiteral(".bin")), qPrintable(text));
    QCOMPARE(QDir(fixture.dataDir() + QStringLiteral("/upload/file")).entryList(QDir::Files).size(),
             1);
    QFile check(secret.fileName());
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("do not serve"));

    // Read paths that climb out of the served folders, plain or percent-encoded, must give 404 or
    // 400 and never the secret's content.
    for (const QString &path : {QStringLiteral("peloradata/upload/file/..%2F..%2Fsecret"),
                                QStringLiteral("peloradata/upload/file/%2E%2E/%2E%2E/secret"),
                                QStringLiteral("peloradata/upload/../secret"),
                                QStringLiteral("peloradata/userdata/1/../../secret")}) {
        const ServiceFixture::Answer answer = fixture.request("GET", path);
        QVERIFY2(answer.status == 404 || answer.status == 400, qPrintable(path));
        QVERIFY(!answer.body.contains("do not serve"));
    }
}

void tst_Pages::versionAnswerAndProgramFile()
{
    QTemporaryDir dir;
    QFile program(dir.filePath(QStringLiteral("pelora.exe")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // 5000 bytes of x make the program file; its SHA-256 in hex is what the version answer must
    // end with.
    program.write(QByteArray(5000, 'x'));
    program.close();
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write(QStringLiteral("修正了若干问题\n\n改进了速度").toUtf8());
    notes.close();

    ServiceConfig config;
    config.latestVersion = QStringLiteral("1.2.3");
    config.programFile = program.fileName();
    config.releaseNotesFile = notes.fileName();
    ServiceFixture fixture(config);

    const ServiceFixture::Answer answer = fixture.request("GET",
                                                          QStringLiteral(
                                                              "api/patch.php?ver=1.0.0"));
    // The answer is GBK text in three blocks separated by an empty CRLF line: the version, the
    // notes, then the digest.
    const QStringList blocks = Gbk::decode(answer.body).split(QStringLiteral("\r\n\r\n"));
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(blocks.at(0), QStringLiteral("1.2.3"));
    // An empty line inside the notes would start a new block: it is dropped.
    QCOMPARE(blocks.at(1), QStringLiteral("修正了若干问题\r\n改进了速度"));
    QCOMPARE(blocks.at(2).trimmed(),
             QString::fromLatin1(
                 QCryptographicHash::hash(QByteArray(5000, 'x'), QCryptographicHash::Sha256)
                     .toHex()));

    // The program file is also served under peloradata/patch by its own file name.
    const ServiceFixture::Answer file = fixture.request("GET",
                                                        QStringLiteral(
                                                            "peloradata/patch/pelora.exe"));
    QCOMPARE(file.status, 200);
    QCOMPARE(file.body, QByteArray(5000, 'x'));
}

void tst_Pages::statisticsFromStoredVisits()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    Storage &storage = fixture.service().storage();
    // Two calls give two visitor numbers, a and b, for the same operator.
    const qint64 a = storage.visitorFor(id.toLongLong(), 0, {}).visitorNo;
    const qint64 b = storage.visitorFor(id.toLongLong(), 0, {}).visitorNo;
    const QDateTime now = QDateTime::currentDateTime();
    // Visits: a on /1 now with a referrer and keyword x, a on /2 now, b on /1 a day ago, b on
    // another page 40 days ago; only the first three fall within the 30 days, giving 3 visits by 2
    // visitors.
    QVERIFY(storage.addVisit({id.toLongLong(),
                              a,
                              now,
                              {},
                              QStringLiteral("http://s/1"),
                              {},
                              QStringLiteral("http://www.baidu.com/s?wd=x"),
                              QStringLiteral("x"),
                              QStringLiteral("百度")}));
    QVERIFY(storage.addVisit(
        {id.toLongLong(), a, now, {}, QStringLiteral("http://s/2"), {}, {}, {}, {}}));
    QVERIFY(storage.addVisit(
        {id.toLongLong(), b, now.addDays(-1), {}, QStringLiteral("http://s/1"), {}, {}, {}, {}}));
    QVERIFY(storage.addVisit(
        {id.toLongLong(), b, now.addDays(-40), {}, QStringLiteral("http://old"), {}, {}, {}, {}}));

    const QJsonObject stats = QJsonDocument::fromJson(
                                  fixture
                                      .request("GET",
                                               QStringLiteral("api/report.php?id=")
                                                   + QString::fromUtf8(id),
                                               {},
                                               id)
                                      .body)
                                  .object();
    QCOMPARE(stats.value(QStringLiteral("visits")).toInt(), 3);
    QCOMPARE(stats.value(QStringLiteral("visitors")).toInt(), 2);
    const QJsonArray perDay = stats.value(QStringLiteral("perDay")).toArray();
    // perDay has 30 entries of [day, value] ending with today; today's value is 1 although a made
    // two visits, and index 28, the day before, is 1 for b.
    QCOMPARE(perDay.size(), 30);
    QCOMPARE(perDay.last().toArray().at(1).toInt(), 1);
    QCOMPARE(perDay.at(28).toArray().at(1).toInt(), 1);
    QCOMPARE(stats.value(QStringLiteral("pages")).toArray().first().toArray(),
             (QJsonArray{QStringLiteral("http://s/1"), 2}));
    QCOMPARE(stats.value(QStringLiteral("keywords")).toArray(),
             (QJsonArray{QJsonArray{QStringLiteral("x"), 1}}));
    // Only with the operator's own session: not without one, not with another operator's.
    QCOMPARE(fixture.request("GET", QStringLiteral("api/report.php?id=") + QString::fromUtf8(id))
                 .status,
             403);
    // A second operator's session, sent without the first operator's number, must also get 403.
    const QByteArray other = fixture.login(QString(255, u'o'));
    QNetworkRequest request(
        QUrl(fixture.base() + QStringLiteral("api/report.php?id=") + QString::fromUtf8(id)));
    request.setRawHeader(QByteArrayLiteral("Pelora_Session"), fixture.session(other).toLatin1());
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
}

void tst_Pages::skinsDownload()
{
    ServiceFixture fixture;
    const QString names = QString::fromUtf8(
        fixture.request("GET", QStringLiteral("api/skinlist.php")).body);
    // The list starts with | and separates names by |; SkipEmptyParts drops the empty piece before
    // the first name.
    QVERIFY(names.startsWith(u'|'));
    const QStringList list = names.split(u'|', Qt::SkipEmptyParts);
    QVERIFY(!list.isEmpty());
    for (const QString &name : list) {
        const ServiceFixture::Answer skin = fixture.request("GET",
                                                            QStringLiteral("peloradata/themes/")
                                                                + name + QStringLiteral(".zip"));
        QCOMPARE(skin.status, 200);
        // Each skin download is checked only for the bytes QWidget in its body; an unknown name
        // gives 404.
        QVERIFY(skin.body.contains("QWidget"));
    }
    QCOMPARE(fixture.request("GET", QStringLiteral("peloradata/themes/Nope.zip")).status, 404);
}

void tst_Pages::sharedThroughTheService_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("consoleAnswer");
    QTest::addColumn<bool>("consolePort"); // the port was announced at login
    QTest::addColumn<QByteArray>("expectedRequest");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The console's list is GBK XML declaring gb2312; the service must pass it on as UTF-8 with
    // the declaration changed to utf-8.
    const QByteArray list = Gbk::encode(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><node label=\"共享文件列表\"><node "
        "label=\"说明.txt\" dir=\"0\"/></node>"));
    QTest::newRow("share list") << "sharelist.php" << list << true << QByteArray("GET / ") << 200
                                << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><node "
                                                  "label=\"共享文件列表\"><node label=\"说明.txt\" "
                                                  "dir=\"0\"/></node>")
                                       .toUtf8();
    // An answer that is not such a list, here a server banner, must give 404 with none of its
    // bytes.
    QTest::newRow("not a share list") << "sharelist.php" << QByteArray("SSH-2.0-banner\r\n") << true
                                      << QByteArray("GET / ") << 404 << QByteArray();
    QTest::newRow("shared file") << "sharefile.php" << QByteArray("file bytes") << true
                                 << QByteArray("GET /docs/a%20b.txt ") << 200
                                 << QByteArray("file bytes");
    // An answer with an HTTP status line and headers is unwrapped, so only the content after the
    // empty line is relayed.
    QTest::newRow("empty shared file")
        << "sharefile.php"
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n")
               + Gbk::encode(QStringLiteral("这是个空文件"))
        << true << QByteArray("GET /docs/a%20b.txt ") << 200
        << Gbk::encode(QStringLiteral("这是个空文件"));
    // A 404 status line from the console becomes a 404 from the service.
    QTest::newRow("missing shared file")
        << "sharefile.php" << QByteArray("HTTP/1.1 404 Not Exists\r\nContent-Length: 0\r\n\r\n")
        << true << QByteArray("GET /docs/a%20b.txt ") << 404 << QByteArray();
    // Without the port announced at login the service must answer 400 and relay none of the
    // console's bytes.
    QTest::newRow("port of no console")
        << "sharefile.php" << QByteArray("secret") << false << QByteArray() << 400 << QByteArray();
}

void tst_Pages::sharedThroughTheService()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, consoleAnswer);
    QFETCH(bool, consolePort);
    QFETCH(QByteArray, expectedRequest);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ServiceFixture fixture;
    // The console's local port: bare answers, then the connection closes.
    QTcpServer console;
    QVERIFY(console.listen(QHostAddress::LocalHost));
    QByteArray request;
    // Each readyRead adds what arrived to request, writes back the row's bytes and closes the
    // connection.
    connect(&console, &QTcpServer::newConnection, &console, [&] {
        QTcpSocket *socket = console.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            request += socket->readAll();
            socket->write(consoleAnswer);
            socket->disconnectFromHost();
        });
    });
    if (consolePort) {
        // Logs in through the api with a tab-separated token of 01, the console's port, AA, BB,
        // the account key and a version; this is how the service learns the console's port.
        fixture.api(QStringLiteral("utype=user&token=01\t") + QString::number(console.serverPort())
                    + QStringLiteral("\tAA\tBB\t") + accountKey + QStringLiteral("\t1.0.0"));
    }
    // The address points at the test listener; the percent-encoded space in its path must reach
    // the listener's request line as %20.
    const QString address = QStringLiteral("http://127.0.0.1:")
                            + QString::number(console.serverPort())
                            + QStringLiteral("/docs/a%20b.txt");
    const ServiceFixture::Answer answer
        = fixture.request("GET",
                          QStringLiteral("api/") + script + QStringLiteral("?addr=")
                              + QString::fromLatin1(QUrl::toPercentEncoding(address)));
    QCOMPARE(answer.status, status);
    QVERIFY(request.startsWith(expectedRequest));
    // On failure the body must carry none of the console's bytes, neither secret nor the banner.
    if (status == 200)
        QCOMPARE(answer.body, body);
    else
        QVERIFY(!answer.body.contains("secret") && !answer.body.contains("SSH"));
}

void tst_Pages::onlyLocalConsolesAreAsked_data()
{
    QTest::addColumn<QString>("address");
    // An address on another host, with a scheme other than http, or without a port must be refused
    // with 400 by both scripts.
    QTest::newRow("other machine") << "http://192.0.2.1:2817/";
    QTest::newRow("other scheme") << "file:///etc/passwd";
    QTest::newRow("no port") << "http://127.0.0.1/";
}

void tst_Pages::onlyLocalConsolesAreAsked()
{
    QFETCH(QString, address);
    ServiceFixture fixture;
    fixture.login(accountKey);
    for (const QString &script :
         {QStringLiteral("sharelist.php"), QStringLiteral("sharefile.php")}) {
        QCOMPARE(fixture
                     .request("GET",
                              QStringLiteral("api/") + script + QStringLiteral("?addr=")
                                  + QString::fromLatin1(QUrl::toPercentEncoding(address)))
                     .status,
                 400);
    }
}

QTEST_GUILESS_MAIN(tst_Pages)
#include "tst_pages.moc"
