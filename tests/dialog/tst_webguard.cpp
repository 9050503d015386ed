#include "connection/httptestserver.h"
#include "connection/webrequest.h"
#include "dialog/compose.h"
#include "dialog/dialogregistry.h"
#include "dialog/frmdialog.h"
#include "dialog/transcriptview.h"
#include "dialog/uploadfile.h"
#include "dialog/webguard.h"
#include "e2e/serviceprocess.h"
#include "fakedialoghost.h"
#include "pagescript.h"
#include "toolbardesk.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>

namespace {
const QDateTime Now(QDate(2009, 3, 5), QTime(9, 4, 7));
const QString Nul(QChar(0));

QVariant evaluate(QWebEngineView *view, const QString &script)
{
    return evaluateInPage(view->page(), script, 10000);
}

QString jsonString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// True once the picture with the id has loaded with a size.
bool pictureShows(QWebEngineView *view, const QString &id)
{
    return QTest::qWaitFor(
        [&] {
            return evaluate(view,
                            QStringLiteral("var p = document.getElementById('%1');"
                                           " !!p && p.complete && p.naturalWidth > 0")
                                .arg(id))
                .toBool();
        },
        20000);
}

// Logs an operator in to the service and returns the session's secret, which uploads need.
QString loginSecret(const QString &webHost)
{
    WebRequest login;
    if (!login.open(QStringLiteral("POST"), webHost + QStringLiteral("api/getdata.php"))
        || !login.send("utype=user&token=01\t2817\t00-11-22-33-44-55\t1234\t"
                       "0123456789abcdef0123456789abcdef\t1.0.0"))
        return {};
    if (!QTest::qWaitFor([&] { return login.readyState() == WebRequest::Complete; }, 10000))
        return {};
    return login.responseText().section(QLatin1Char('\t'), 14, 14);
}

} // namespace

// The transcript page against a hostile visitor: the real service is the web host, a second
// HTTP server on loopback is the "other host" that must never hear from the page.
class TestWebGuard final : public QObject
{
    Q_OBJECT

private:
    ServiceProcess m_service;
    HttpTestServer m_other;
    QString m_webHost;
    QString m_secret;

    QString otherHost() const { return m_other.baseUrl(); }

    std::unique_ptr<TranscriptView> readyView()
    {
        auto view = std::make_unique<TranscriptView>();
        view->resize(500, 400);
        view->show();
        view->loadTemplate(m_webHost);
        if (!QTest::qWaitFor([&] { return view->isReady(); }, 20000))
            return nullptr;
        if (evaluate(view.get(), QStringLiteral("typeof peloraClean")) != QStringLiteral("function"))
            return nullptr;
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_webHost = m_service.webHost();
        m_secret = loginSecret(m_webHost);
        QVERIFY(!m_secret.isEmpty());
        QVERIFY(m_other.listen());
        m_other.setResponder([](const QByteArray &) {
            return HttpTestServer::Reply{200, pngBytes()};
        });
    }

    void allowsOnlyTheWebHost_data()
    {
        QTest::addColumn<QString>("webHost");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        const QString host = QStringLiteral("http://127.0.0.1:8080/");
        QTest::newRow("picture of the host")
            << host << "http://127.0.0.1:8080/images/a.gif" << true;
        QTest::newRow("host in capitals") << "http://Chat.Example.com/"
                                          << "http://chat.example.com/x.gif" << true;
        QTest::newRow("default port written") << "http://chat.example.com/"
                                              << "http://chat.example.com:80/x.gif" << true;
        QTest::newRow("https host, default port") << "https://chat.example.com/"
                                                  << "https://chat.example.com:443/x" << true;
        QTest::newRow("own resource") << host << "qrc:/icons/tray.png" << true;
        QTest::newRow("data picture") << host << "data:image/gif;base64,R0lGOD" << true;
        QTest::newRow("other port") << host << "http://127.0.0.1:8081/a.gif" << false;
        QTest::newRow("other host") << host << "http://127.0.0.2:8080/a.gif" << false;
        QTest::newRow("other scheme") << host << "https://127.0.0.1:8080/a.gif" << false;
        QTest::newRow("host as user name")
            << host << "http://127.0.0.1:8080@evil.example/a" << false;
        QTest::newRow("local file") << host << "file:///dev/zero" << false;
        QTest::newRow("ftp") << host << "ftp://127.0.0.1:8080/a" << false;
        QTest::newRow("websocket") << host << "ws://127.0.0.1:8080/ws" << false;
        QTest::newRow("no web host yet") << QString() << "http://127.0.0.1:8080/a" << false;
    }

    void allowsOnlyTheWebHost()
    {
        QFETCH(QString, webHost);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(WebHostOnly::allows(QUrl(webHost), QUrl(url)), allowed);
    }

    void eachKindOfOutsideAddressIsBlocked_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("sanitized");
        // %1 is the other host's base address.
        const QList<QPair<const char *, QString>> kinds{
            {"img", QStringLiteral("<img src=\"%1img.png\">")},
            {"srcset", QStringLiteral("<img srcset=\"%1srcset.png 1x\" alt=\"s\">")},
            {"picture",
             QStringLiteral("<picture><source srcset=\"%1picture.png\"><img alt=\"p\"></picture>")},
            {"input image", QStringLiteral("<input type=\"image\" src=\"%1input.png\">")},
            {"inline url()",
             QStringLiteral("<div style=\"background:url(%1inline.png);width:20px;height:20px\">"
                            "x</div>")},
            {"style url()",
             QStringLiteral("<style>body{background-image:url(%1style.png)}</style>x")},
            {"@import", QStringLiteral("<style>@import url(%1import.css);</style>x")},
            {"link stylesheet", QStringLiteral("<link rel=\"stylesheet\" href=\"%1link.css\">x")},
            {"link preload",
             QStringLiteral("<link rel=\"preload\" as=\"image\" href=\"%1preload.png\">x")},
            {"video",
             QStringLiteral("<video src=\"%1video.mp4\" poster=\"%1poster.png\" preload=\"auto\" "
                            "width=\"20\" height=\"20\"></video>")},
            {"audio",
             QStringLiteral("<audio src=\"%1audio.mp3\" preload=\"auto\" controls></audio>")},
            {"svg image",
             QStringLiteral("<svg width=\"20\" height=\"20\"><image href=\"%1svg.png\" "
                            "width=\"20\" height=\"20\"/></svg>")},
            {"table background",
             QStringLiteral("<table background=\"%1table.png\"><tr><td>x</td></tr></table>")},
            // Frames were refused before the guard; they stay so.
            {"iframe", QStringLiteral("<iframe src=\"%1frame.html\"></iframe>")},
        };
        for (const auto &[name, html] : kinds) {
            QTest::addRow("%s, sanitized", name) << html << true;
            QTest::addRow("%s, guard alone", name) << html << false;
        }
    }

    // Sanitized or put in raw (as if the sanitizer missed it), no kind of address reaches the
    // other host; a picture of the web host in the same line still loads.
    void eachKindOfOutsideAddressIsBlocked()
    {
        QFETCH(QString, html);
        QFETCH(bool, sanitized);
        const std::unique_ptr<TranscriptView> view = readyView();
        QVERIFY(view);
        const qsizetype before = m_other.requests().size();
        const QString line = html.arg(otherHost())
                             + QStringLiteral("<img id=\"control\" src=\"%1images/smiley/1.gif\">")
                                   .arg(m_webHost);
        if (sanitized)
            view->PrintChat(line, QStringLiteral("im_content"));
        else
            evaluate(view.get(),
                     QStringLiteral("document.body.insertAdjacentHTML('beforeend', %1)")
                         .arg(jsonString(line)));
        QVERIFY(pictureShows(view.get(), QStringLiteral("control")));
        // Time for the page to lay the line out and ask for whatever it names.
        QTest::qWait(700);
        QCOMPARE(m_other.requests().size(), before);
    }

    // What a visitor's markup does to the page itself: no style sheet, base, refresh or
    // covering box of the visitor's; the operator's headings stay visible.
    void visitorMarkupCannotReshapeThePage()
    {
        const std::unique_ptr<TranscriptView> view = readyView();
        QVERIFY(view);
        view->PrintChat(QStringLiteral("<style>.im_to{display:none}</style>"
                                       "<base href=\"%1\">"
                                       "<meta http-equiv=\"refresh\" content=\"0;url=%1\">"
                                       "<div id=\"cover\" style=\"position:fixed;top:0;left:0;"
                                       "width:100%;height:100%;background:white;color:red;"
                                       "font-weight:bold\">账号已被冻结</div>"
                                       "<img id=\"clicker\" src=\"data:,\" onclick=\"x()\">")
                            .arg(otherHost()),
                        QStringLiteral("im_content"));
        view->PrintChat(QStringLiteral("您  9:04:07"), QStringLiteral("im_to"));
        view->PrintChat(QStringLiteral("<img id=\"relative\" src=\"images/smiley/2.gif\">"),
                        QStringLiteral("im_content"));
        QVERIFY(pictureShows(view.get(), QStringLiteral("relative")));
        QCOMPARE(evaluate(view.get(),
                          QStringLiteral("getComputedStyle(document.querySelector('.im_to'))"
                                         ".display")),
                 QVariant(QStringLiteral("block")));
        QCOMPARE(evaluate(view.get(),
                          QStringLiteral("document.querySelectorAll('style').length + ','"
                                         " + document.querySelectorAll('base, meta').length")),
                 // The template's own style sheet, base and charset.
                 QVariant(QStringLiteral("1,2")));
        QCOMPARE(evaluate(view.get(), QStringLiteral("document.baseURI")), QVariant(m_webHost));
        QCOMPARE(evaluate(view.get(), QStringLiteral("document.getElementById('relative').src")),
                 QVariant(m_webHost + QStringLiteral("images/smiley/2.gif")));
        const QVariantList cover = evaluate(view.get(),
                                            QStringLiteral("var c = getComputedStyle("
                                                           "document.getElementById('cover'));"
                                                           "[c.position, c.color, c.fontWeight]"))
                                       .toList();
        QCOMPARE(cover,
                 (QVariantList{QStringLiteral("static"),
                               QStringLiteral("rgb(255, 0, 0)"),
                               QStringLiteral("700")}));
        QCOMPARE(evaluate(view.get(),
                          QStringLiteral(
                              "document.getElementById('clicker').hasAttribute('onclick')")),
                 QVariant(false));
    }

    // Nothing that worked before stops: the operator's own styled message with an emoticon,
    // a picture uploaded to the service, a visitor's link and the offered file's link.
    void servicePicturesEmoticonsAndLinksStillWork()
    {
        // An upload through the real service.
        FakeToolbarHost toolbarHost;
        toolbarHost.webHost = m_webHost;
        toolbarHost.sessionSecret = m_secret;
        toolbarHost.clock.set(Now);
        toolbarHost.scripted.answers.enqueue(Dialog::Answer::Ok);
        const QString picture = toolbarHost.folder.filePath(QStringLiteral("photo.png"));
        writeTestFile(picture, pngBytes());
        FakeChatDialog uploader;
        QPointer<UploadContext> upload = UploadFile(toolbarHost,
                                                    picture,
                                                    QStringLiteral("image"),
                                                    uploader);
        QVERIFY(upload);
        QTRY_VERIFY_WITH_TIMEOUT(!upload, 20000);
        QCOMPARE(toolbarHost.sent.size(), 1);
        const QString uploadedTag = toolbarHost.sent.first().second.section(QLatin1Char('\t'), 2);
        QVERIFY(uploadedTag.startsWith(QStringLiteral("<img src=\"") + m_webHost));

        FakeDialogHost host;
        host.webHost = m_webHost;
        host.clock.set(Now);
        const int index = host.addVisitor(QStringLiteral("1001"));
        DialogRegistry registry(host);
        frmDialog *dialog = registry.open(QStringLiteral("V1001"), index);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->session().Timer1.isActive(), 20000);

        MessageStyle style = MessageStyle::base();
        style.bold = true;
        style.color = 0x0000FF;
        QVERIFY(dialog->session().Send(QStringLiteral("你好[:1]"), style));
        dialog->PrintChat(QString(uploadedTag)
                              .replace(QStringLiteral("<img "),
                                       QStringLiteral("<img id=\"uploaded\" ")),
                          QStringLiteral("im_content"));
        const QString player
            = QStringLiteral("<object type='application/x-shockwave-flash' width='220' "
                             "height='30'><param value='")
              + m_webHost
              + QStringLiteral("api/download.swf' name='movie'><param name='wmode' "
                               "value='transparent' /><param name='FlashVars' value='&fileurl=")
              + QStringLiteral("peloradata/upload/file/ab.zip&filetitle=报告'></object>");
        host.visitors.edit(qint16(index)).Inbox
            = Nul + QStringLiteral("03\t-2\t对方给您发送了文件“报告”<br />") + player
              + QLatin1Char('\t') + Nul
              + QStringLiteral("03\t0\t<a id=\"visitorLink\" href=\"http://127.0.0.1:9/p\">"
                               "页面</a>\t");
        dialog->session().Timer1Tick();

        QVERIFY(pictureShows(dialog->Web1, QStringLiteral("uploaded")));
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(dialog->Web1,
                     QStringLiteral("Array.from(document.querySelectorAll('.im_content img'))"
                                    ".filter(i => i.src.endsWith('images/smiley/1.gif'))"
                                    ".map(i => i.complete && i.naturalWidth > 0).join()")),
            QVariant(QStringLiteral("true")),
            20000);
        const QVariantList look = evaluate(dialog->Web1,
                                           QStringLiteral(
                                               "var s = getComputedStyle(document.querySelector("
                                               "'.im_content span'));"
                                               "[s.fontWeight, s.color]"))
                                      .toList();
        QCOMPARE(look, (QVariantList{QStringLiteral("700"), QStringLiteral("rgb(255, 0, 0)")}));

        evaluate(dialog->Web1,
                 QStringLiteral("document.querySelector('a[href$=\"ab.zip\"]').click();"
                                "document.getElementById('visitorLink').click();"));
        QTRY_COMPARE(host.opened,
                     (QStringList{m_webHost + QStringLiteral("peloradata/upload/file/ab.zip"),
                                  QStringLiteral("http://127.0.0.1:9/p")}));
    }

    // A picture scaled down to the transcript's width opens whole in the browser on a click;
    // one shown at its own size, and a picture inside a link, do what they did before.
    void scaledDownPictureOpensWhole()
    {
        FakeToolbarHost toolbarHost;
        toolbarHost.webHost = m_webHost;
        toolbarHost.sessionSecret = m_secret;
        toolbarHost.clock.set(Now);
        FakeChatDialog uploader;
        QStringList addresses;
        for (const QSize size : {QSize(1600, 1000), QSize(24, 16)}) {
            toolbarHost.scripted.answers.enqueue(Dialog::Answer::Ok);
            const QString picture = toolbarHost.folder.filePath(
                QStringLiteral("p%1.png").arg(size.width()));
            writeTestFile(picture, pngBytes(size));
            QPointer<UploadContext> upload = UploadFile(toolbarHost,
                                                        picture,
                                                        QStringLiteral("image"),
                                                        uploader);
            QVERIFY(upload);
            QTRY_VERIFY_WITH_TIMEOUT(!upload, 20000);
            QTRY_COMPARE(toolbarHost.sent.size(), addresses.size() + 1);
            const QString tag = toolbarHost.sent.last().second.section(QLatin1Char('\t'), 2);
            addresses << tag.section(QLatin1Char('"'), 1, 1);
        }
        QVERIFY(addresses.first().startsWith(m_webHost));

        FakeDialogHost host;
        host.webHost = m_webHost;
        host.clock.set(Now);
        const int index = host.addVisitor(QStringLiteral("1001"));
        DialogRegistry registry(host);
        frmDialog *dialog = registry.open(QStringLiteral("V1001"), index);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->session().Timer1.isActive(), 20000);
        dialog->PrintChat(QStringLiteral("<img id=\"big\" src=\"%1\">").arg(addresses.at(0)),
                          QStringLiteral("im_content"));
        dialog->PrintChat(QStringLiteral("<a href=\"%2\"><img id=\"linked\" src=\"%1\"></a>")
                              .arg(addresses.at(0), m_webHost + QStringLiteral("page")),
                          QStringLiteral("im_content"));
        for (const QString &id : {QStringLiteral("big"), QStringLiteral("linked")})
            QVERIFY(pictureShows(dialog->Web1, id));
        dialog->PrintChat(QStringLiteral("<img id=\"tiny\" src=\"%1\">").arg(addresses.at(1)),
                          QStringLiteral("im_content"));
        QVERIFY(pictureShows(dialog->Web1, QStringLiteral("tiny")));
        QVERIFY(evaluate(dialog->Web1,
                         QStringLiteral("document.getElementById('big').clientWidth < 1600"))
                    .toBool());

        // Real clicks of the mouse on each picture, in view.
        const auto click = [&](const QString &id) {
            const QVariantList box = evaluate(dialog->Web1,
                                              QStringLiteral(
                                                  "var p = document.getElementById('%1');"
                                                  " p.scrollIntoView({block: 'center'});"
                                                  " var r = p.getBoundingClientRect();"
                                                  " [r.left + Math.min(r.width, 20) / 2,"
                                                  "  r.top + Math.min(r.height, 20) / 2]")
                                                  .arg(id))
                                         .toList();
            QTest::qWait(100);
            QTest::mouseClick(dialog->Web1->focusProxy(),
                              Qt::LeftButton,
                              {},
                              QPoint(qRound(box.value(0).toDouble()),
                                     qRound(box.value(1).toDouble())));
        };
        click(QStringLiteral("tiny"));
        QTest::qWait(500);
        QVERIFY(host.opened.isEmpty());
        click(QStringLiteral("big"));
        QTRY_COMPARE(host.opened, QStringList{addresses.at(0)});
        click(QStringLiteral("linked"));
        QTRY_COMPARE(host.opened,
                     (QStringList{addresses.at(0), m_webHost + QStringLiteral("page")}));
    }

    // The visitor's name is a text in the transcript.
    void visitorNameIsText()
    {
        FakeDialogHost host;
        host.webHost = m_webHost;
        host.clock.set(Now);
        const int index
            = host.addVisitor(QStringLiteral("1001"),
                              QStringLiteral("<img src=\"%1name.png\">北京&amp;").arg(otherHost()));
        DialogRegistry registry(host);
        frmDialog *dialog = registry.open(QStringLiteral("V1001"), index);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->session().Timer1.isActive(), 20000);
        host.visitors.edit(qint16(index)).Inbox = Nul + QStringLiteral("03\t0\thi\t");
        dialog->session().Timer1Tick();
        QTRY_COMPARE(evaluate(dialog->Web1,
                              QStringLiteral("document.querySelector('.im_from').textContent")),
                     QVariant(QStringLiteral("<img src=\"%1name.png\">北京&amp;访客  9:04:07")
                                  .arg(otherHost())));
    }
};

QTEST_MAIN(TestWebGuard)
#include "tst_webguard.moc"
