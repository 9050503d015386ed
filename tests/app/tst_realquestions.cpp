/*
 * Puts the upgrade question on a real QMessageBox through WidgetDialogs and answers it from
 * outside with MessageBoxHand, checking that the console's web polling goes on while the box is
 * open. Each data row answers with a different button; only Ok is expected to open the update
 * window.
 */
#include "app/consoleprogram.h"
#include "connection/consolefixture.h"
#include "connection/frmmain.h"
#include "platform/messageboxhand.h"
#include "platform/recordinglauncher.h"
#include "platform/resources.h"
#include "platform/urlopener.h"
#include "platform/widgetdialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class NoBrowser final : public UrlOpener
{
public:
    bool openUrl(const QUrl &) override { return false; }
};

} // namespace

// The console's questions on real message boxes, left open while the web API answers, the
// poll timer ticks and new requests go out underneath.
class tst_RealQuestions final : public QObject
{
    Q_OBJECT

private slots:
    void upgradeOfferStaysOpenWhileRequestsGoOn_data();
    void upgradeOfferStaysOpenWhileRequestsGoOn();
};

void tst_RealQuestions::upgradeOfferStaysOpenWhileRequestsGoOn_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("updateWindow");
    QTest::newRow("OK") << int(QMessageBox::Ok) << true;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
}

void tst_RealQuestions::upgradeOfferStaysOpenWhileRequestsGoOn()
{
    QFETCH(int, button);
    QFETCH(bool, updateWindow);
    ConsoleFixture f;
    f.settings.AutoUpdate = 1;
    // Not P2P and no relay: web mode, a poll every second.
    f.web.setResponder([](const QByteArray &body) -> std::optional<HttpTestServer::Reply> {
        if (body.startsWith("utype=user&token=01")) {
            QStringList fields{u"01"_s, u"10086"_s, u"小王"_s, u"127.0.0.1"_s, u"2817"_s, u"00"_s};
            fields.resize(13);
            fields.append(u"1.2.0 已发布"_s);
            return HttpTestServer::Reply{200, fields.join(u'\t').toUtf8()};
        }
        return HttpTestServer::Reply{200, {}};
    });
    WidgetDialogs dialogs;
    NoBrowser browser;
    RecordingLauncher launcher;
    const EmbeddedResources resources;
    ConsoleProgram program(f.setup(),
                           f.settings,
                           ProgramServices{dialogs, browser, launcher, resources, f.player},
                           QuitActions{[] {}, [] {}});
    QVERIFY(program.load());

    // The operator answers once three more requests went out and were answered under the
    // open box.
    qsizetype requestsWhenShown = -1;
    bool updateWindowBeforeAnswer = false;
    // The first callback records the request count when the box appears; the second is asked
    // before answering and allows the answer only once three more requests went out, noting
    // meanwhile whether the update window already existed.
    MessageBoxHand::Operator hand(
        u"发现最新版本"_s,
        QMessageBox::StandardButton(button),
        [&] { requestsWhenShown = f.web.requests().size(); },
        [&] {
            updateWindowBeforeAnswer = program.updateWindow() != nullptr;
            return f.web.requests().size() >= requestsWhenShown + 3;
        });
    QTRY_VERIFY_WITH_TIMEOUT(hand.answered(), 30000);
    QVERIFY(hand.text().startsWith(u"1.2.0 已发布\r\n\r\n是否立即升级？"));
    QTRY_VERIFY(!MessageBoxHand::open(u"发现最新版本"_s));
    // The session is still in web mode after the question.
    QCOMPARE(program.console().session().ConnectMode, u"WEB"_s);
    QCOMPARE(hand.loopsUnderTheBox(), 0);
    // No update window before the answer means the answer itself is what opens it.
    QVERIFY(!updateWindowBeforeAnswer);
    QCOMPARE(bool(program.updateWindow()), updateWindow);
    // The console keeps polling after the answer.
    const qsizetype answered = f.web.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(f.web.requests().size() > answered, 10000);
}

QTEST_MAIN(tst_RealQuestions)
#include "tst_realquestions.moc"
