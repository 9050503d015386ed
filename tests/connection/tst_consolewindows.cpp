/*
 * Drives ConsoleWindows through a ConsoleFixture console to check when its windows appear and what
 * they show. init builds a fresh fixture, a ConsoleWindows over the fixture's dialogs and a
 * browser that opens nothing, then makes the console. Each test attaches the windows to that
 * console before acting, except the first, which checks that calls made before attach create no
 * windows. Visibility is judged by scanning the application's top-level widgets, so a window left
 * over from another test would skew the counts; cleanup drops both objects after every test.
 */
#include "connection/consolewindows.h"
#include "connection/frmmain.h"
#include "consolefixture.h"
#include "diagnostics/frmdebug.h"
#include "platform/urlopener.h"
#include "visitors/frmtip.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Refuses every URL by returning false, so nothing the windows try to open reaches a real browser.
class NoBrowser final : public UrlOpener
{
public:
    bool openUrl(const QUrl &) override { return false; }
};

// Collects the visible top-level widgets that qobject_cast to Window; hidden or unrelated widgets
// are skipped, and the list is empty when none match.
template<typename Window>
QList<Window *> shown()
{
    QList<Window *> found;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            found.append(window);
    }
    return found;
}

} // namespace

class tst_ConsoleWindows final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void beforeAttachNothingIsShown();
    void statusAndName();
    void trayFlashing();
    void newVisitorTip();
    void runStateWindowFromTheMenu();
    void shareListFromTheMenu();

private:
    // Declared before the fixture and the windows so it is destroyed after them, since the windows
    // object is given it at construction.
    NoBrowser m_browser;
    std::unique_ptr<ConsoleFixture> m_f;
    std::unique_ptr<ConsoleWindows> m_windows;
};

void tst_ConsoleWindows::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    m_windows = std::make_unique<ConsoleWindows>(m_f->dialogs, m_browser);
    m_f->makeConsole(*m_windows);
}

void tst_ConsoleWindows::cleanup()
{
    // Reverse of construction order: the windows object goes before the fixture whose dialogs it
    // was given.
    m_windows.reset();
    m_f.reset();
}

void tst_ConsoleWindows::beforeAttachNothingIsShown()
{
    m_windows->setStatusText(u"正在获取账号信息..."_s);
    m_windows->OpenTip(u"来自(127.0.0.1)的访客上线了，点击这里开始交谈\tV1"_s);
    m_windows->setTrayIcon(VisitorUi::TrayIcon::Message);
    m_windows->open(FrmMainWindows::Window::RunState, 0);
    // None of the calls above may create the main window or pop up a tip or run-state window while
    // no console is attached.
    QVERIFY(!m_windows->mainWindow());
    QVERIFY(shown<frmTip>().isEmpty());
    QVERIFY(shown<frmDebug>().isEmpty());
}

void tst_ConsoleWindows::statusAndName()
{
    m_windows->attach(*m_f->console, m_f->listenAddress());
    frmMain &main = *m_windows->mainWindow();
    // With the session in WEB mode, double-clicking the status line is expected to switch the
    // status text to the P2P attempt message.
    m_f->console->session().ConnectMode = u"WEB"_s;
    main.statusDoubleClicked();
    QCOMPARE(main.La[1]->text(), u"正在尝试P2P连接方式..."_s);
    m_windows->setOperatorName(u"小王"_s);
    QCOMPARE(main.La[0]->text(), u"小王"_s);
}

void tst_ConsoleWindows::trayFlashing()
{
    m_windows->attach(*m_f->console, m_f->listenAddress());
    frmMain &main = *m_windows->mainWindow();
    Console &console = *m_f->console;
    const qint16 slot = *console.visitors().append(u"77"_s);
    // A non-empty Inbox gives the flasher a waiting message to count, so tickMsgCount starts
    // Timer_Flash.
    console.visitors().edit(slot).Inbox = u"\0"_s + u"03\t0\t你好\t"_s;
    TrayFlasher &flasher = console.flasher();
    const qint64 normal = main.windowIcon().cacheKey();

    flasher.tickMsgCount();
    QVERIFY(flasher.Timer_Flash.isActive());
    // Flash ticks alternate the tray icon: the first swaps it away from the window icon, the
    // second puts the normal one back.
    flasher.tickFlash();
    QVERIFY(main.cSysTray1->icon().cacheKey() != normal);
    flasher.tickFlash();
    QCOMPARE(main.cSysTray1->icon().cacheKey(), normal);

    // The double-click while flashing puts the normal icon back.
    flasher.tickFlash();
    emit main.cSysTray1->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(main.cSysTray1->icon().cacheKey(), normal);
    QVERIFY(!flasher.Timer_Flash.isActive());
}

void tst_ConsoleWindows::newVisitorTip()
{
    m_windows->attach(*m_f->console, m_f->listenAddress());
    Console &console = *m_f->console;
    const qint16 slot = *console.visitors().append(u"88"_s);
    console.visitors().edit(slot).IP = u"127.0.0.1"_s;
    console.visitors().edit(slot).Location = u"北京市"_s;
    console.visitors().edit(slot).DisplayName = u"北京市访客"_s;
    // Bringing the visitor online should pop exactly one tip, starting with the location and IP,
    // and add one row to the user list.
    console.roster().VisitorOnline(slot);

    const QList<frmTip *> tips = shown<frmTip>();
    QCOMPARE(tips.size(), 1);
    QVERIFY(tips.first()->Msg.text().startsWith(u"来自北京市(127.0.0.1)"_s));
    QCOMPARE(m_windows->mainWindow()->UserList->topLevelItemCount(), 1);
}

void tst_ConsoleWindows::runStateWindowFromTheMenu()
{
    m_windows->attach(*m_f->console, m_f->listenAddress());
    // Only after load does the run-state item count as available, while ConfigSet stays disabled.
    QVERIFY(m_f->console->load());
    frmMain &main = *m_windows->mainWindow();
    QAction *item = main.menuItem(u"MyDebug"_s);
    QVERIFY(item->isEnabled());
    QVERIFY(!main.menuItem(u"ConfigSet"_s)->isEnabled());

    item->trigger();
    // Triggering twice must reuse the one run-state window instead of opening a second.
    item->trigger();
    const QList<frmDebug *> windows = shown<frmDebug>();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->TreeView1->topLevelItem(0)->text(0), u"主侦听控件:[2]侦听"_s);
}

void tst_ConsoleWindows::shareListFromTheMenu()
{
    m_windows->attach(*m_f->console, m_f->listenAddress());
    QAction *item = m_windows->mainWindow()->menuItem(u"UpdateShare"_s);
    QVERIFY(item->isEnabled());
    // The share list is written under the fixture's home folder, and one message box reports the
    // outcome.
    item->trigger();
    QVERIFY(QFileInfo(m_f->home.filePath(u"Plugins/share.xml"_s)).isFile());
    QCOMPARE(m_f->dialogs.messages.size(), 1); // how it went
}

QTEST_MAIN(tst_ConsoleWindows)
#include "tst_consolewindows.moc"
