#include "platform/flashpanel.h"
#include "platform/panelpage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int PageDeadlineMs = 30000;

// A panel page of our own that keeps the contract: it reports its FlashVars once the channel
// is up, answers CallFunction and SetFlashVars by calling out, and says when it is ready.
const char PanelScript[] = R"(send('vars', location.hash.replace(/^#/, ''));
window.CallFunction = function (request) { send('called', request); return '<null/>'; };
window.SetFlashVars = function (text) { send('setvars', text); };
window.ReadyState = %1;
)";

// The commands the page sent, as "command|args".
QStringList commands(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &call : spy)
        out.append(call.at(0).toString() + QLatin1Char('|') + call.at(1).toString());
    return out;
}
} // namespace

class TestFlashPanel final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString writePage(const QString &name, int readyState)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(panelPage(QString::fromUtf8(PanelScript).arg(readyState).toUtf8()));
        return QUrl::fromLocalFile(file.fileName()).toString();
    }

private slots:
    void invokeRequest_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LoadData") << QStringLiteral("LoadData") << QStringLiteral("resize")
                                  << QStringLiteral("<invoke name=\"LoadData\"  returntype=\"xml\">"
                                                    "<arguments><string>resize</string></arguments>"
                                                    "</invoke>");
        QTest::newRow("LoadPic, argument unescaped")
            << QStringLiteral("LoadPic") << QStringLiteral("a&b<c>\"")
            << QStringLiteral("<invoke name=\"LoadPic\"  returntype=\"xml\"><arguments><string>"
                              "a&b<c>\"</string></arguments></invoke>");
    }

    void invokeRequest()
    {
        QFETCH(QString, function);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QCOMPARE(FlashPanel::invokeRequest(function, argument), expected);
    }

    // FlashVars reach the page, a call before the page is ready is lost, the wait loop ends
    // once the page is ready, and calls and FSCommand make the round trip unchanged.
    void callFunctionAndFSCommandRoundTrip()
    {
        FlashPanel panel;
        panel.resize(300, 200);
        panel.show();
        QSignalSpy spy(&panel, &FlashPanel::FSCommand);
        panel.setFlashVars(QStringLiteral("id=7&mode=a"));
        panel.setMovie(writePage(QStringLiteral("ready.html"), 4));
        panel.LoadData(QStringLiteral("too early"));
        QCOMPARE(panel.Movie(),
                 QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("ready.html"))).toString());

        bool called = false;
        panel.waitForReady(PageDeadlineMs, [&] {
            called = true;
            QCOMPARE(panel.ReadyState(), 4);
            panel.LoadData(QStringLiteral("resize"));
            panel.LoadPic(QStringLiteral("x&y<z>\"中文"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, PageDeadlineMs);
        QVERIFY(!panel.readyWait.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, PageDeadlineMs);
        QCOMPARE(commands(spy),
                 (QStringList{QStringLiteral("vars|id=7&mode=a"),
                              QStringLiteral("called|")
                                  + FlashPanel::invokeRequest(QStringLiteral("LoadData"),
                                                              QStringLiteral("resize")),
                              QStringLiteral("called|")
                                  + FlashPanel::invokeRequest(QStringLiteral("LoadPic"),
                                                              QStringLiteral("x&y<z>\"中文"))}));

        panel.setFlashVars(QStringLiteral("Online=1"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, PageDeadlineMs);
        QCOMPARE(commands(spy).last(), QStringLiteral("setvars|Online=1"));
    }

    // A page that never gets ready, or no page at all: the calls are made at the limit.
    void waitEndsAtTheLimit_data()
    {
        QTest::addColumn<bool>("pageExists");
        QTest::newRow("never ready") << true;
        QTest::newRow("missing page") << false;
    }

    void waitEndsAtTheLimit()
    {
        QFETCH(bool, pageExists);
        FlashPanel panel;
        panel.show();
        QSignalSpy spy(&panel, &FlashPanel::FSCommand);
        const QString movie = pageExists
                                  ? writePage(QStringLiteral("slow.html"), 2)
                                  : QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.html")))
                                        .toString();
        panel.setMovie(movie);
        if (pageExists)
            QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, PageDeadlineMs);
        QElapsedTimer clock;
        clock.start();
        bool called = false;
        panel.waitForReady(300, [&] {
            called = true;
            panel.LoadData(QStringLiteral("lost"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, PageDeadlineMs);
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(panel.ReadyState() < 4);
        if (!pageExists)
            return;
        // The call was not taken: a later message to the page comes back alone, after the
        // page's first one (the page runs what it is given in order).
        panel.setFlashVars(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, PageDeadlineMs);
        QCOMPARE(commands(spy),
                 (QStringList{QStringLiteral("vars|"), QStringLiteral("setvars|after")}));
    }
};

QTEST_MAIN(TestFlashPanel)
#include "tst_flashpanel.moc"
