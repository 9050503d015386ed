/*
 * Tests UploadFile against a local UploadServer. It checks the HTTP request that is built and the
 * handling of the service's answer for each kind: image, catch or file. It also covers the
 * confirmation boxes, refusals over the size limit, progress reports and several uploads at once.
 * UploadFile returns an UploadContext, or nullptr when nothing is sent. The tests hold it in a
 * QPointer and take its destruction as the end of that upload. The fake host records the questions
 * asked, the lines sent to visitors and the scripted answers. FakeChatDialog records the printed
 * transcript lines, the history nodes and the progress values.
 */
#include "dialog/uploadfile.h"
#include "platform/messageboxhand.h"
#include "platform/widgetdialogs.h"
#include "toolbardesk.h"

#include <QAbstractButton>
#include <QTimer>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {
// A fixed clock reading, so the printed timestamps are predictable; it appears as 9:04:07.
const QDateTime Now(QDate(2009, 3, 5), QTime(9, 4, 7));
// 22 bytes that include a NUL, so the length is passed explicitly. Their Base64 form contains '+'
// or '/', which the body must carry as it is.
const QByteArray FileBytes("\x00\xff\xfe picture bytes \x01\x02>?", 22);
} // namespace

class TestUploadFile final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeToolbarHost> m_host;
    std::unique_ptr<UploadServer> m_server;

    // Writes into the host's folder and returns the full path, or an empty string when the file
    // can't be opened.
    QString writeFile(const QString &name, const QByteArray &bytes = FileBytes)
    {
        QFile file(m_host->folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void init()
    {
        m_host = std::make_unique<FakeToolbarHost>();
        m_host->clock.set(Now);
        m_server = std::make_unique<UploadServer>();
        m_host->webHost = m_server->address();
    }

    void cleanup()
    {
        m_server.reset();
        m_host.reset();
    }

    void request_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("requestLine");
        // image and catch both use token pic; file uses token file even for a picture. filetype is
        // the last three characters of the name, so "photo.jpeg" gives peg.
        QTest::newRow("image") << "a.gif"
                               << "image"
                               << QByteArray(
                                      "POST //api/getfile.php?token=pic&filetype=gif HTTP/1.1");
        QTest::newRow("screenshot")
            << "Catch_Temp.jpg"
            << "catch" << QByteArray("POST //api/getfile.php?token=pic&filetype=jpg HTTP/1.1");
        QTest::newRow("file, even a picture")
            << "b.png"
            << "file" << QByteArray("POST //api/getfile.php?token=file&filetype=png HTTP/1.1");
        QTest::newRow("jpeg is peg")
            << "photo.jpeg"
            << "image" << QByteArray("POST //api/getfile.php?token=pic&filetype=peg HTTP/1.1");
        // The last three characters "a&b" are percent-encoded to a%26b, so they cannot add a query
        // parameter.
        QTest::newRow("name end cannot change the query")
            << "x.a&b"
            << "file" << QByteArray("POST //api/getfile.php?token=file&filetype=a%26b HTTP/1.1");
    }

    // The request line with the double slash, the one header we set, and the Base64 body.
    void request()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        QFETCH(QByteArray, requestLine);
        FakeChatDialog dialog;
        QVERIFY(UploadFile(*m_host, writeFile(fileName), kind, dialog));
        QTRY_COMPARE(m_server->requests.size(), 1);
        const UploadServer::Request &request = m_server->requests.first();
        QCOMPARE(request.requestLine, requestLine);
        // The body is sent as a URL-encoded form.
        QVERIFY(request.headers.contains("Content-Type: application/x-www-form-urlencoded"));
        QCOMPARE(request.body, "&filedata=" + FileBytes.toBase64());
        QVERIFY(request.body.contains('+') || request.body.contains('/'));
        // No session from the service, no session header.
        QVERIFY(std::none_of(request.headers.cbegin(),
                             request.headers.cend(),
                             [](const QByteArray &header) {
                                 return header.startsWith("Pelora_Session");
                             }));
    }

    void sessionHeaderWhenTheServiceGaveOne()
    {
        // When the host holds a session value, it goes out in a header of its own.
        m_host->sessionSecret = QStringLiteral("c0ffee42");
        FakeChatDialog dialog;
        QVERIFY(UploadFile(*m_host,
                           writeFile(QStringLiteral("a.gif")),
                           QStringLiteral("image"),
                           dialog));
        QTRY_COMPARE(m_server->requests.size(), 1);
        QVERIFY(m_server->requests.first().headers.contains("Pelora_Session: c0ffee42"));
    }

    void nothingToSend_data()
    {
        // A missing file and an empty file both return nullptr and print, ask and send nothing.
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << false;
        QTest::newRow("empty file") << true;
    }

    void nothingToSend()
    {
        QFETCH(bool, exists);
        FakeChatDialog dialog;
        const QString path = exists ? writeFile(QStringLiteral("empty.gif"), QByteArray())
                                    : m_host->folder.filePath(QStringLiteral("none.gif"));
        QCOMPARE(UploadFile(*m_host, path, QStringLiteral("image"), dialog), nullptr);
        QVERIFY(dialog.printed.isEmpty());
        QVERIFY(m_host->scripted.messages.isEmpty());
    }

    void pictureAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("cancelLine");
        // Each kind has its own question; a refusal adds a line of its own to the transcript.
        QTest::newRow("image sent") << "image" << true << "已生成图像预览，是否发送给对方？"
                                    << "";
        QTest::newRow("image refused") << "image" << false << "已生成图像预览，是否发送给对方？"
                                       << "im_info|您取消了所发送的图像";
        QTest::newRow("screenshot sent") << "catch" << true << "已生成截屏预览，是否发送给对方？"
                                         << "";
        QTest::newRow("screenshot refused")
            << "catch" << false << "已生成截屏预览，是否发送给对方？"
            << "im_info|您取消了所发送的截屏";
    }

    // The preview is shown first; only a confirmed picture is recorded and sent.
    void pictureAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(bool, confirmed);
        QFETCH(QString, question);
        QFETCH(QString, cancelLine);
        FakeChatDialog dialog;
        // The answer to the question is queued before the upload starts.
        m_host->scripted.answers.enqueue(confirmed ? Dialog::Answer::Ok : Dialog::Answer::Cancel);
        m_server->answers.append({200, "OKhttp://127.0.0.1/peloradata/upload/pic/ab.gif"});
        QPointer<UploadContext> context = UploadFile(*m_host,
                                                     writeFile(QStringLiteral("a.gif")),
                                                     kind,
                                                     dialog);
        QVERIFY(context);
        QTRY_VERIFY(!context);

        const QString tag = QStringLiteral(
            "<img src=\"http://127.0.0.1/peloradata/upload/pic/ab.gif\">");
        // The preview lines are printed whatever the answer; only a refusal appends the cancel
        // line.
        QStringList printed{QStringLiteral("im_to|您  9:04:07"),
                            QStringLiteral("im_content|") + tag};
        if (!confirmed)
            printed.append(cancelLine);
        // The question, and so its answer, comes once the answer's handler has returned.
        QTRY_COMPARE(m_host->scripted.messages.size(), 1);
        QTRY_COMPARE(dialog.printed, printed);
        QCOMPARE(m_host->scripted.messages.first().text, question);
        QCOMPARE(m_host->scripted.messages.first().title, QStringLiteral("确认"));
        QCOMPARE(m_host->scripted.messages.first().buttons, Dialog::Buttons::OkCancel);
        if (confirmed) {
            // Only a confirmed picture adds a history node with the full timestamp and reaches
            // visitor 1001 as "03\t-1\t" followed by the tag.
            QCOMPARE(dialog.nodes, QStringList{QStringLiteral("im_to|您|2009-3-5 9:04:07|") + tag});
            QCOMPARE(m_host->sent,
                     (QList<QPair<QString, QString>>{
                         {QStringLiteral("1001"), QStringLiteral("03\t-1\t") + tag}}));
        } else {
            QVERIFY(dialog.nodes.isEmpty());
            QVERIFY(m_host->sent.isEmpty());
        }
    }

    void realBoxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("effect");
        // An answer starting with OK carries the picture's address. Any other body is an error
        // text, which is shown in a box with the other title and no preview.
        const QByteArray picture("OKhttp://127.0.0.1/peloradata/upload/pic/ab.gif");
        QTest::newRow("image preview, OK")
            << "image" << picture << "确认"
            << "已生成图像预览，是否发送给对方？" << int(QMessageBox::Ok) << "sent";
        QTest::newRow("screenshot preview, Cancel")
            << "catch" << picture << "确认"
            << "已生成截屏预览，是否发送给对方？" << int(QMessageBox::Cancel)
            << "im_info|您取消了所发送的截屏";
        QTest::newRow("the service's error")
            << "image" << QByteArray("上传失败：文件太大") << "提示"
            << "上传失败：文件太大" << int(QMessageBox::Ok) << "";
    }

    // The real box opens once the answer's handler has returned, in no loop of its own; a
    // whole file upload (request, answer, its handler) goes through while it is open, and the
    // answer given afterwards has its effect.
    void realBoxes()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(int, button);
        QFETCH(QString, effect);
        // Real message boxes are used here instead of scripted answers.
        WidgetDialogs widgets;
        m_host->dialogsInUse = &widgets;
        FakeChatDialog dialog;
        // The answers are served in order: the first to a.gif, the second to the b.zip upload
        // started while the box is open.
        m_server->answers.append({200, answer});
        m_server->answers.append({200, "OKhttp://x/y/stored.zip"});
        QVERIFY(UploadFile(*m_host, writeFile(QStringLiteral("a.gif")), kind, dialog));

        const QPair<QString, QString> fileSent{QStringLiteral("1001"),
                                               QStringLiteral("14\tstored.zip\tb.zip")};
        // The operator finds the box with this title and starts the b.zip upload from inside it.
        // It presses the given button only once fileSent is among the sent lines.
        MessageBoxHand::Operator hand(
            title,
            QMessageBox::StandardButton(button),
            [&] {
                QVERIFY(UploadFile(*m_host,
                                   writeFile(QStringLiteral("b.zip")),
                                   QStringLiteral("file"),
                                   dialog));
            },
            [&] { return m_host->sent.contains(fileSent); });
        QTRY_VERIFY(hand.answered());
        QCOMPARE(hand.text(), question);
        // No event loop ran under the box.
        QCOMPARE(hand.loopsUnderTheBox(), 0);
        QTRY_VERIFY(!MessageBoxHand::open(title));

        const QString tag = QStringLiteral(
            "<img src=\"http://127.0.0.1/peloradata/upload/pic/ab.gif\">");
        QStringList printed;
        // Only an OK answer prints the picture lines. The file's success line follows, since that
        // upload finished while the box was open, and a cancel line, if any, comes last.
        if (answer.startsWith("OK"))
            printed << QStringLiteral("im_to|您  9:04:07") << QStringLiteral("im_content|") + tag;
        printed << QStringLiteral("im_info|文件 “b.zip” 发送成功");
        if (effect.startsWith(QStringLiteral("im_info")))
            printed << effect;
        QTRY_COMPARE(dialog.printed, printed);
        // The file reaches the visitor first, and the picture only after it is confirmed.
        QList<QPair<QString, QString>> sent{fileSent};
        if (effect == QStringLiteral("sent"))
            sent.append({QStringLiteral("1001"), QStringLiteral("03\t-1\t") + tag});
        QTRY_COMPARE(m_host->sent, sent);
    }

    void fileAnswer_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("shownName");
        QTest::newRow("plain name") << "报告.zip"
                                    << "报告.zip";
        // The transcript shows the name as it is; the visitor gets it unchanged.
        QTest::newRow("name with markup") << "<img src=x onerror=1>报告&amp;.zip"
                                          << "&lt;img src=x onerror=1&gt;报告&amp;amp;.zip";
    }

    void fileAnswer()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, shownName);
        // The visitor id is the dialog's id without its V, so V77 sends to 77.
        FakeChatDialog dialog(QStringLiteral("V77"));
        m_server->answers.append({200, "OKhttp://x/y/stored.zip"});
        QPointer<UploadContext> context = UploadFile(*m_host,
                                                     writeFile(fileName),
                                                     QStringLiteral("file"),
                                                     dialog);
        QTRY_VERIFY(!context);
        const QString line = QStringLiteral("文件 “") + shownName + QStringLiteral("” 发送成功");
        QCOMPARE(dialog.printed, QStringList{QStringLiteral("im_info|") + line});
        // The history keeps the line the transcript shows.
        QCOMPARE(dialog.nodes,
                 QStringList{QStringLiteral("im_info|系统提示:|2009-3-5 9:04:07|") + line});
        // A file upload asks no question.
        QVERIFY(m_host->scripted.messages.isEmpty());
        QCOMPARE(m_host->sent,
                 (QList<QPair<QString, QString>>{
                     {QStringLiteral("77"), QStringLiteral("14\tstored.zip\t") + fileName}}));
    }

    void failedAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("error text")
            << 200 << QByteArray("上传失败：文件太大") << "上传失败：文件太大";
        // Only an upper-case OK prefix counts as success.
        QTest::newRow("lower-case ok is an error")
            << 200 << QByteArray("okhttp://x/a.gif") << "okhttp://x/a.gif";
        // A 500 status fails even with an OK body, and the operator is shown nothing.
        QTest::newRow("server error") << 500 << QByteArray("OKhttp://x/a.gif") << "";
    }

    // An error text goes to the operator; nothing reaches the visitor.
    void failedAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        FakeChatDialog dialog;
        m_server->answers.append({status, body});
        QPointer<UploadContext> context = UploadFile(*m_host,
                                                     writeFile(QStringLiteral("a.gif")),
                                                     QStringLiteral("image"),
                                                     dialog);
        QTRY_VERIFY(!context);
        QVERIFY(dialog.printed.isEmpty());
        QVERIFY(m_host->sent.isEmpty());
        if (shown.isEmpty()) {
            QVERIFY(m_host->scripted.messages.isEmpty());
        } else {
            QTRY_COMPARE(m_host->scripted.messages.size(), 1);
            QCOMPARE(m_host->scripted.messages.first().text, shown);
            QCOMPARE(m_host->scripted.messages.first().buttons, Dialog::Buttons::Ok);
        }
    }

    void overTheServiceLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal");
        // 20 MB is 20 × 1024 × 1024 = 20971520 bytes, so one byte more is refused.
        const qint64 megabytes20 = 20 * 1024 * 1024;
        QTest::newRow("a byte over 20 MB") << megabytes20 << megabytes20 + 1
                                           << "文件“报告.pdf”超过了 20 MB 的大小限制，无法发送。";
        // A limit of 1536 bytes is shown as 1.5 KB, since 1536 / 1024 = 1.5. A size equal to the
        // limit passes, and a limit of 0 sets no limit.
        QTest::newRow("limit in KB")
            << qint64(1536) << qint64(2000) << "文件“报告.pdf”超过了 1.5 KB 的大小限制，无法发送。";
        QTest::newRow("exactly the limit") << qint64(2000) << qint64(2000) << QString();
        QTest::newRow("no limit named") << qint64(0) << megabytes20 + 1 << QString();
    }

    // A file over the limit the service named never starts: the operator learns which file
    // and which limit, asked once the caller has returned; the rest upload as before.
    void overTheServiceLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        m_host->uploadLimit = limit;
        m_server->answers.append({200, "OKhttp://x/y/stored.pdf"});
        FakeChatDialog dialog;
        QPointer<UploadContext> context = UploadFile(*m_host,
                                                     writeFile(QStringLiteral("报告.pdf"),
                                                               QByteArray(size, 'x')),
                                                     QStringLiteral("file"),
                                                     dialog);
        if (refusal.isEmpty()) {
            QVERIFY(context);
            // An accepted file uploads as usual; a body of over 20 MB needs a longer wait.
            QTRY_VERIFY_WITH_TIMEOUT(!context, 20000);
            QCOMPARE(m_server->requests.size(), 1);
            QVERIFY(m_host->scripted.messages.isEmpty());
            return;
        }
        // A refused file returns nullptr straight away. The question has not been asked when
        // UploadFile returns, and comes from the event loop afterwards.
        QVERIFY(!context);
        QVERIFY(m_host->scripted.messages.isEmpty());
        QTRY_COMPARE(m_host->scripted.messages.size(), 1);
        QCOMPARE(m_host->scripted.messages.first().text, refusal);
        QCOMPARE(m_host->scripted.messages.first().title, QStringLiteral("提示"));
        // After a short wait still no request has reached the server, so the refused file was
        // never started.
        QTest::qWait(200);
        QVERIFY(m_server->requests.isEmpty());
        QVERIFY(dialog.printed.isEmpty());
    }

    // A quick upload shows no bar; one still going after a second shows its progress until
    // its answer, then hides it.
    void progressOfLongUploads()
    {
        m_server->answers.append({200, "OKhttp://x/y/quick.zip"});
        FakeChatDialog quick;
        QPointer<UploadContext> first = UploadFile(*m_host,
                                                   writeFile(QStringLiteral("quick.zip")),
                                                   QStringLiteral("file"),
                                                   quick);
        QTRY_VERIFY(!first);
        // Waiting 1.2 seconds, past the one-second mark, shows that the quick upload reported no
        // progress at all.
        QTest::qWait(1200);
        QVERIFY(quick.progress.isEmpty());

        // holdReading is set before the 24 MB upload and release() is called only once progress
        // has appeared, so the upload is still running when the first value is reported.
        m_server->holdReading = true;
        m_server->answers.append({200, "OKhttp://x/y/big.zip"});
        FakeChatDialog slow;
        QPointer<UploadContext> second = UploadFile(*m_host,
                                                    writeFile(QStringLiteral("big.zip"),
                                                              QByteArray(24 * 1024 * 1024, 'b')),
                                                    QStringLiteral("file"),
                                                    slow);
        QVERIFY(second);
        QTRY_VERIFY_WITH_TIMEOUT(!slow.progress.isEmpty(), 5000);
        QVERIFY(slow.progress.first() >= 0 && slow.progress.first() < 100);
        m_server->release();
        QTRY_VERIFY_WITH_TIMEOUT(!second, 30000);
        QCOMPARE(m_server->requests.size(), 2);
        // The last value, −1, hides the bar. The values before it never decrease and end at 100.
        QCOMPARE(slow.progress.last(), -1);
        QVERIFY(std::is_sorted(slow.progress.cbegin(), slow.progress.cend() - 1));
        QVERIFY(slow.progress.at(slow.progress.size() - 2) == 100);
    }

    // Uploads run side by side and are answered in any order; the answer of a dialog that
    // has closed is dropped.
    void severalAtOnce()
    {
        FakeChatDialog first(QStringLiteral("V1"));
        auto second = std::make_unique<FakeChatDialog>(QStringLiteral("V2"));
        FakeChatDialog third(QStringLiteral("V3"));
        QPointer<UploadContext> a = UploadFile(*m_host,
                                               writeFile(QStringLiteral("a.zip"), "AAAA"),
                                               QStringLiteral("file"),
                                               first);
        QPointer<UploadContext> b = UploadFile(*m_host,
                                               writeFile(QStringLiteral("b.zip"), "BBBB"),
                                               QStringLiteral("file"),
                                               *second);
        QPointer<UploadContext> c = UploadFile(*m_host,
                                               writeFile(QStringLiteral("c.zip"), "CCCC"),
                                               QStringLiteral("file"),
                                               third);
        QTRY_COMPARE(m_server->requests.size(), 3);
        // Finds a request by its body, since the three may arrive in any order; returns −1 when
        // none matches.
        const auto requestOf = [this](const QByteArray &bytes) {
            for (int i = 0; i < m_server->requests.size(); ++i) {
                if (m_server->requests[i].body == "&filedata=" + bytes.toBase64())
                    return i;
            }
            return -1;
        };
        // Deleting the second dialog destroys its upload context at once.
        second.reset();
        QVERIFY(!b);

        // c is answered first, and only its own dialog prints.
        m_server->answer(requestOf("CCCC"), 200, "OKhttp://x/c1.zip");
        QTRY_VERIFY(!c);
        QCOMPARE(third.printed, QStringList{QStringLiteral("im_info|文件 “c.zip” 发送成功")});
        QVERIFY(first.printed.isEmpty());
        // b's answer still arrives, but with its dialog gone nothing is printed or sent. So the
        // sent list holds c and then a, in the order of their answers.
        m_server->answer(requestOf("BBBB"), 200, "OKhttp://x/b1.zip");
        m_server->answer(requestOf("AAAA"), 200, "OKhttp://x/a1.zip");
        QTRY_VERIFY(!a);
        QCOMPARE(first.printed, QStringList{QStringLiteral("im_info|文件 “a.zip” 发送成功")});
        QCOMPARE(m_host->sent,
                 (QList<QPair<QString, QString>>{{QStringLiteral("3"),
                                                  QStringLiteral("14\tc1.zip\tc.zip")},
                                                 {QStringLiteral("1"),
                                                  QStringLiteral("14\ta1.zip\ta.zip")}}));
    }
};

QTEST_MAIN(TestUploadFile)
#include "tst_uploadfile.moc"
