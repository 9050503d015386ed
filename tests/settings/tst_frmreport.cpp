/*
 * Checks that the report window loads the panel movie from the program's web host and passes the
 * session in its flash vars. It also checks that the panel's FSCommand calls come in order: a
 * "resize" request and then the operator number once the page is ready, then one more "resize" for
 * each real change of size. After each resize the panel must cover the whole window.
 */
#include "platform/flashpanel.h"
#include "settings/frmreport.h"
#include "settingsdesk.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Each wait on the panel page ends as soon as the expected count is reached, so this is only an
// upper bound.
constexpr int PanelDeadlineMs = 30000;

// Builds the same request text the panel sends for a LoadData call, so that recorded FSCommand
// arguments can be compared as strings.
QString loadData(const QString &argument)
{
    return FlashPanel::invokeRequest(u"LoadData"_s, argument);
}
} // namespace

class TestFrmReport final : public QObject
{
    Q_OBJECT

private slots:
    // The panel gets "resize" and the operator once it is ready, then one "resize" per size
    // change, and always fills the window.
    void callsAndResize()
    {
        SettingsDesk desk;
        desk.web.put(u"/api/report.swf"_s, "text/html", PanelServer::panelPage());
        frmReport window(desk.program.WebHost, u"10001"_s, u"c0ffee42"_s, QIcon());
        QSignalSpy calls(window.Flash1, &FlashPanel::FSCommand);
        window.show();
        QCOMPARE(window.windowTitle(), u"访客统计分析"_s);
        QCOMPARE(window.Flash1->Movie(), desk.program.WebHost + u"api/report.swf"_s);
        QCOMPARE(window.Flash1->FlashVars(), u"session=c0ffee42"_s);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 2, PanelDeadlineMs);
        // Column 1 of each recorded FSCommand call holds the request text.
        QCOMPARE(calls[0][1].toString(), loadData(u"resize"_s));
        QCOMPARE(calls[1][1].toString(), loadData(u"10001"_s));

        window.resize(640, 420);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 3, PanelDeadlineMs);
        QCOMPARE(calls[2][1].toString(), loadData(u"resize"_s));
        QCOMPARE(window.Flash1->geometry(), window.rect());

        // This is the same size as before, so it raises no command; only the change to 700x500
        // adds the fourth call.
        window.resize(640, 420);
        window.resize(700, 500);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 4, PanelDeadlineMs);
        QCOMPARE(window.Flash1->geometry(), QRect(0, 0, 700, 500));
        // Nothing further arrives for the unchanged size.
        QVERIFY(!calls.wait(300));
        QCOMPARE(calls.size(), 4);
    }
};

QTEST_MAIN(TestFrmReport)
#include "tst_frmreport.moc"
