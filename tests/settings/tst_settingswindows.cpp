/*
 * Tests SettingsWindows, which keeps at most one config, history and report window at a time. Each
 * window is created on first use and is made afresh after the previous one is closed and deleted.
 * LoadTab and open(Settings, n) number tabs from 1, canOpen accepts only the Settings, History and
 * Statistics commands, and LoadFace puts face.gif on the main window's label even when no config
 * window exists. Each test builds the object from a SettingsDesk's context, dialogs, opener and
 * skin engine.
 */
#include "platform/testfiles.h"
#include "settings/frmconfig.h"
#include "settings/frmhistory.h"
#include "settings/frmreport.h"
#include "settings/settingswindows.h"
#include "settingsdesk.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettingsWindows final : public QObject
{
    Q_OBJECT

private slots:
    // One window of each kind at a time, created on first use and afresh after closing.
    void openAndReopen()
    {
        SettingsDesk desk;
        QWidget mainWindow;
        // The main window gets an icon here, and the config window is later expected to have a
        // non-null icon.
        mainWindow.setWindowIcon(QIcon(u":/skins/skintree5.png"_s));
        auto *face = new QLabel(&mainWindow);
        SettingsWindows windows(desk.context(), desk.dialogs, desk.opener, desk.skinEngine);
        windows.setMainWindow(&mainWindow, face);

        // Tabs count from 1: tab 2 selects index 1, and tab 4 later selects index 3 in the same
        // window.
        windows.LoadTab(2);
        QPointer<frmConfig> first = windows.config();
        QVERIFY(first);
        QCOMPARE(first->TabStrip1->currentIndex(), 1);
        QVERIFY(!first->windowIcon().isNull());
        windows.LoadTab(4);
        QCOMPARE(windows.config(), first.data());
        QCOMPARE(first->TabStrip1->currentIndex(), 3);

        // Closing deletes the window; QTRY waits for the QPointer to clear. After that, config()
        // is null and the next LoadTab builds a new window.
        first->close();
        QTRY_VERIFY(!first);
        QVERIFY(!windows.config());
        windows.LoadTab(1);
        QVERIFY(windows.config());

        // An empty visitor number still shows the history window, and a second call reuses that
        // window.
        windows.LoadHistory(QString());
        QPointer<frmHistory> history = windows.history();
        QVERIFY(history && history->isVisible());
        windows.LoadHistory(QString());
        QCOMPARE(windows.history(), history.data());

        windows.showReport();
        QVERIFY(windows.report() && windows.report()->isVisible());
    }

    // The main window's commands reach the three windows; the others are not ours.
    void mainWindowCommands()
    {
        using Window = FrmMainWindows::Window;
        QVERIFY(SettingsWindows::canOpen(Window::Settings));
        QVERIFY(SettingsWindows::canOpen(Window::History));
        QVERIFY(SettingsWindows::canOpen(Window::Statistics));
        QVERIFY(!SettingsWindows::canOpen(Window::Updater));
        QVERIFY(!SettingsWindows::canOpen(Window::RunState));

        SettingsDesk desk;
        SettingsWindows windows(desk.context(), desk.dialogs, desk.opener, desk.skinEngine);
        // RunState is not one of the three commands, so no window is created.
        windows.open(Window::RunState, 0);
        QVERIFY(!windows.config() && !windows.history() && !windows.report());
        // The number follows LoadTab's counting, so 3 selects index 2, the skin tab.
        windows.open(Window::Settings, 3);
        QVERIFY(windows.config());
        QCOMPARE(windows.config()->TabStrip1->currentIndex(), 2);
        QCOMPARE(windows.config()->windowTitle(), u"皮肤界面"_s);
        windows.open(Window::History, 0);
        QVERIFY(windows.history() && windows.history()->isVisible());
        windows.open(Window::Statistics, 0);
        QVERIFY(windows.report() && windows.report()->isVisible());
    }

    // Code "22" without a settings window still brings the new picture to the main window.
    void faceWithoutWindow()
    {
        SettingsDesk desk;
        QWidget mainWindow;
        auto *face = new QLabel(&mainWindow);
        SettingsWindows windows(desk.context(), desk.dialogs, desk.opener, desk.skinEngine);
        windows.setMainWindow(&mainWindow, face);
        // With no face.gif in the desk folder, the label is left without a pixmap.
        windows.LoadFace();
        QVERIFY(face->pixmap().isNull());
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The file holds PNG data under a .gif name and still loads at 30x20.
        QVERIFY(picture.save(desk.path(u"face.gif"_s), "PNG"));
        windows.LoadFace();
        QCOMPARE(face->pixmap().size(), QSize(30, 20));
        // LoadIcon does not create a config window.
        windows.LoadIcon();
        QVERIFY(!windows.config());
    }
};

QTEST_MAIN(TestSettingsWindows)
#include "tst_settingswindows.moc"
