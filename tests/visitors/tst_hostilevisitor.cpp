// A hostile visitor on the console's P2P port, against the whole console with the real
// service: what it sends is shown as text, or as sanitized HTML that loads nothing from a
// host other than the service's.
#include "connection/httptestserver.h"
#include "dialog/frmdialog.h"
#include "dialog/transcriptview.h"
#include "e2e/desk.h"
#include "e2e/serviceprocess.h"
#include "pagescript.h"
#include "platform/gbk.h"
#include "visitors/frmtip.h"
#include "visitors/userlist.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>

namespace {
constexpr int Deadline = 60000;

QVariant evaluate(QWebEngineView *view, const QString &script)
{
    return evaluateInPage(view->page(), script, Deadline);
}

frmTip *tipWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *tip = qobject_cast<frmTip *>(window))
            return tip;
    }
    return nullptr;
}

// What a plain label shows of the text, in the tip's place and look.
QImage plainLook(const QLabel &like, const QString &text)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setAlignment(like.alignment());
    plain.setStyleSheet(like.styleSheet());
    plain.setFont(like.font());
    plain.resize(like.size());
    plain.setText(text);
    return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

class tst_HostileVisitor : public QObject
{
    Q_OBJECT

private slots:
    void markupFromAVisitorHarmsNothing();
};

void tst_HostileVisitor::markupFromAVisitorHarmsNothing()
{
    ServiceProcess service({QStringLiteral("--allow-p2p")});
    QVERIFY(service.start());
    HttpTestServer other;
    QVERIFY(other.listen());
    other.setResponder([](const QByteArray &) {
        return HttpTestServer::Reply{200, QByteArray("GIF89a")};
    });
    const QString away = other.baseUrl();
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("red.png"));
    QImage red(200, 120, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));

    Desk desk(service.webHost(), service.relayPort());
    QVERIFY(desk.load());
    Console &console = desk.console();
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, QStringLiteral("P2P"), Deadline);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, desk.port());
    QVERIFY(client.waitForConnected(Deadline));
    const auto send = [&client](const QString &message) {
        client.write(Gbk::encode(message) + '\0');
        client.flush();
    };
    const QString number = QStringLiteral("800001");
    const QString location = QStringLiteral("<img src=\"%1location.png\">北京").arg(away);
    QStringList visit(20);
    visit[0] = QStringLiteral("02");
    visit[1] = QStringLiteral("1");
    visit[2] = number;
    visit[3] = QStringLiteral("127.0.0.1");
    visit[4] = location;
    visit[18] = QStringLiteral("<b>首页</b>");
    send(visit.join(u'\t'));
    QTRY_VERIFY_WITH_TIMEOUT(console.visitorList().contains(QStringLiteral("V") + number), Deadline);
    QCOMPARE(desk.windows().userList().node(QStringLiteral("V") + number)->text(0),
             location + QStringLiteral("访客"));

    // A notice drawn by the visitor: a picture read from disk and a link in the old note.
    const QString notice = QStringLiteral("<img src=\"%1\"><a href=\"http://127.0.0.1:9/\">"
                                          "账号已被冻结，请立即点击验证</a>")
                               .arg(picture);
    send(QStringLiteral("00\t") + notice + QStringLiteral("\t"));
    QTRY_VERIFY_WITH_TIMEOUT(desk.windows().tips().size() == 2, Deadline);
    frmTip *tip = tipWindow();
    QVERIFY(tip);
    QCOMPARE(tip->Msg.text(), notice);
    QCOMPARE(tip->Msg.grab().toImage().convertToFormat(QImage::Format_RGB32),
             plainLook(tip->Msg, notice));

    QPointer<frmDialog> dialog = desk.openFromList(number);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->session().Timer1.isActive(), Deadline);
    send(QStringLiteral("03\t0\t<style>.im_to{display:none}</style><base href=\"%1\">"
                        "<img src=\"%1chat.png\"><div style=\"background:url(%1bg.png)\">"
                        "你好</div><img src=\"images/smiley/1.gif\" id=\"smiley\">")
             .arg(away));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(QStringLiteral("你好")), Deadline);
    Desk::type(*dialog, QStringLiteral("在的"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(QStringLiteral("在的")), Deadline);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(dialog->Web1,
                                      QStringLiteral("var p = document.getElementById('smiley');"
                                                     " !!p && p.complete && p.naturalWidth > 0"))
                                 .toBool(),
                             Deadline);
    // Time for the page to ask for whatever the visitor named.
    QTest::qWait(700);
    QCOMPARE(other.requests().size(), 0);
    QCOMPARE(evaluate(dialog->Web1,
                      QStringLiteral("getComputedStyle(document.querySelector('.im_to')).display")),
             QVariant(QStringLiteral("block")));
    QVERIFY(evaluate(dialog->Web1, QStringLiteral("document.querySelector('.im_from').textContent"))
                .toString()
                .startsWith(location + QStringLiteral("访客  ")));
    QCOMPARE(dialog->RightInfo->topLevelItem(3)->text(2), QStringLiteral("<b>首页</b>"));
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_HostileVisitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilevisitor.moc"
