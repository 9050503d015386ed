/*
 * Checks that frmHistory shows stored message HTML under the same guard as the dialogs. A stored
 * history holds hostile markup that names a second server, and scripts run in the transcript page
 * then check four things. No request reaches that server, stored style and link elements are gone
 * and don't restyle the page, an escaped name stays text, and a picture under the upload path on
 * the program's own web host still loads. The test waits for historyShown and for that picture
 * before making any negative check.
 */
#include "dialog/transcriptview.h"
#include "historysamples.h"
#include "pagescript.h"
#include "platform/testfiles.h"
#include "settings/frmhistory.h"
#include "settingsdesk.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>

using namespace Qt::StringLiterals;
using HistorySamples::day;
using HistorySamples::message;

namespace {
// This bounds the historyShown wait, each script evaluation and the polling for the picture.
constexpr int PageDeadlineMs = 30000;

QVariant evaluate(frmHistory &window, const QString &script)
{
    // Runs the script in the transcript page and returns its value, waiting at most the page
    // deadline.
    return evaluateInPage(window.Web1->transcriptPage(), script, PageDeadlineMs);
}
} // namespace

// The history viewer shows stored HTML under the same guard as the dialogs.
class TestHistoryGuard final : public QObject
{
    Q_OBJECT

private slots:
    // A stored message cannot reach another host, restyle the page or pass its name off as
    // markup; a picture uploaded to the service still shows.
    void storedMarkupIsGuarded()
    {
        SettingsDesk desk;
        desk.web.put(u"/peloradata/upload/pic/a.png"_s, "image/png", pngBytes());
        // A second server whose request log must stay empty. Each hostile form (img, @import,
        // link, inline background and svg image) names a different file on it, so any fetch would
        // show up in other.requested.
        PanelServer other;
        const QString away = other.baseUrl();
        const QString hostile
            = u"<img src=\"%1img.png\"><style>.im_to{display:none}"
              "@import url(%1import.css);</style><link rel=\"stylesheet\" href=\"%1link.css\">"
              "<div style=\"background:url(%1div.png);height:20px\">x</div>"
              "<svg width=\"9\" height=\"9\"><image href=\"%1svg.png\" width=\"9\" height=\"9\"/>"
              "</svg>"_s.arg(away);
        QDir().mkpath(desk.path(u"History"_s));
        QVERIFY(TestFiles::put(
            desk.path(u"History/7.xml"_s),
            HistorySamples::file(
                day(u"2009年3月5日"_s,
                    message(u"im_from"_s, u"&lt;b&gt;北京访客"_s, u"9:00:00"_s, hostile)
                        + message(u"im_to"_s,
                                  u"您"_s,
                                  u"9:00:01"_s,
                                  u"<img id=\"uploaded\" src=\"%1peloradata/upload/pic/a.png\">"_s
                                      .arg(desk.program.WebHost))))));

        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        window.LoadHistory(u"7"_s);
        QVERIFY(spy.wait(PageDeadlineMs));
        // A load of the allowed picture shows the page has started fetching what it references, so
        // the checks for absent requests that follow mean something.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return evaluate(window,
                                u"var p = document.getElementById('uploaded');"
                                " !!p && p.complete && p.naturalWidth === 24"_s)
                    .toBool();
            },
            PageDeadlineMs));
        // Time for the page to ask for whatever the stored markup names.
        QTest::qWait(700);
        QCOMPARE(other.requested, QStringList());
        QCOMPARE(evaluate(window, u"getComputedStyle(document.querySelector('.im_to')).display"_s),
                 QVariant(u"block"_s));
        // Counts style and link elements left in the body; the stored style block and stylesheet
        // link must both be removed.
        QCOMPARE(evaluate(window, u"document.body.querySelectorAll('style, link').length"_s),
                 QVariant(0));
        QCOMPARE(evaluate(window, u"document.querySelector('.im_from').textContent"_s),
                 QVariant(u"<b>北京访客 9:00:00"_s));
    }
};

QTEST_MAIN(TestHistoryGuard)
#include "tst_historyguard.moc"
