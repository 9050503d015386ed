/*
 * Exercises frmMain, the main console window, against RecordingHost, a FrmMainHost that records
 * each request instead of acting on it, and also checks OpenInExplorer. init gives every test a
 * temporary folder and a fresh host; makeWindow then sets which windows the host can open and
 * builds the window, so host fields such as shareList and AutoHide are set before makeWindow when
 * a test needs them in effect from the start. Tests reach the window through its public widgets,
 * timers and slots, and Opener intercepts QDesktopServices URLs so no browser or file manager
 * starts. The data-driven tests pair menu items, toolbar keys and tray clicks with the window and
 * tab the host should be asked for.
 */
#include "connection/frmmain.h"
#include "connection/openinexplorer.h"
#include "startup/appsettings.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>

using Window = FrmMainHost::Window;

Q_DECLARE_METATYPE(Window)

namespace {

// Records what the window asks of the console.
class RecordingHost final : public FrmMainHost
{
public:
    // Keeps the folder reported as programFolder; SaveAndQuit writes Setting.ini there and the
    // share folder is created under it.
    explicit RecordingHost(const QString &folder)
        : folder(folder)
    {}

    const AppSettings &settings() const override { return appSettings; }
    QString programFolder() const override { return folder; }
    QString webHost() const override { return QStringLiteral("http://127.0.0.1:8080/"); }
    QString connectMode() const override { return mode; }
    // Only windows in the windows set count as openable; makeWindow fills it before frmMain is
    // built.
    bool canOpen(Window window) const override { return windows.contains(window); }
    // Records each request as a window and tab pair so tests can check both.
    void open(Window window, int tab) override { opened.append({window, tab}); }
    bool canUpdateShare() const override { return shareList; }
    void UpdateShare() override { calls.append(QStringLiteral("UpdateShare")); }
    void OpenKeyFile() override { calls.append(QStringLiteral("OpenKeyFile")); }
    void SaveKeyFile() override { calls.append(QStringLiteral("SaveKeyFile")); }
    void ManualRetry() override { calls.append(QStringLiteral("ManualRetry")); }
    void EnqueueRequest(const QString &body) override { queue.append(body); }
    // Writes the settings as they are at the call, so values changed after the window was built
    // are still saved.
    void SaveAndQuit() override
    {
        appSettings.save(QDir(folder).filePath(QStringLiteral("Setting.ini")));
        calls.append(QStringLiteral("SaveAndQuit"));
    }
    // Flashing is a plain flag: stopFlashing clears it and tests set it directly.
    bool isFlashing() const override { return flashing; }
    QString firstWaitingVisitorKey() const override { return waitingKey; }
    void stopFlashing() override { flashing = false; }
    void OpenDialog(const QString &key) override { dialogs.append(key); }
    // Message boxes are kept as title|text strings.
    void information(const QString &title, const QString &text) override
    {
        boxes.append(title + u'|' + text);
    }

    QString folder;
    AppSettings appSettings;
    // P2P by default; shareFolder changes it to check the warning given in other modes.
    QString mode = QStringLiteral("P2P");
    QSet<Window> windows;
    bool shareList = false;
    bool flashing = false;
    QString waitingKey;
    // One entry per open request, in call order.
    QList<std::pair<Window, int>> opened;
    QStringList calls;
    QStringList queue;
    QStringList dialogs;
    QStringList boxes;
};

// Catches what would go to the desktop's opener.
class Opener final : public QObject
{
    Q_OBJECT

public:
    // Registers this object for http, https and file URLs, so QDesktopServices::openUrl calls for
    // them land in urls through the open slot instead of the desktop.
    Opener()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1StringView(scheme), this, "open");
    }
    // Unregisters the schemes so a later openUrl does not reach a destroyed handler.
    ~Opener() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1StringView(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Every window the host can be asked for; makeWindow uses it unless a test narrows the set.
const QSet<Window> AllWindows{Window::Settings,
                              Window::History,
                              Window::Updater,
                              Window::RunState,
                              Window::Statistics};

} // namespace

class tst_FrmMain final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAtLoad();
    void resizeKeepsMinimumAndLayout();
    void closeAndMinimiseOnlyHide();
    void menuItemsInOrder();
    void menuItemsOfMissingWindowsDisabled();
    void menuCommands_data();
    void menuCommands();
    void toolbarButtons();
    void toolbarKeys_data();
    void toolbarKeys();
    void shareFolder_data();
    void shareFolder();
    void menuButtonPopsUpAtList();
    void trayDoubleClick_data();
    void trayDoubleClick();
    void faceAndStatusLine();
    void edgeHidingOnTimer1();
    void autoHideOffKeepsWindow();
    void showingPausesEdgeHiding();
    void quitSavesAndEndsWithoutService();
    void openInExplorer_data();
    void openInExplorer();

private:
    void makeWindow(const QSet<Window> &windows = AllWindows);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingHost> m_host;
    std::unique_ptr<frmMain> m_window;
};

void tst_FrmMain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_host = std::make_unique<RecordingHost>(m_dir->path());
}

// Reverse of construction: the window is built over the host, and the host's folder is the
// temporary directory's path, so the directory goes last.
void tst_FrmMain::cleanup()
{
    m_window.reset();
    m_host.reset();
    m_dir.reset();
}

void tst_FrmMain::makeWindow(const QSet<Window> &windows)
{
    m_host->windows = windows;
    // A new QTreeWidget is handed over as the user list; layoutAtLoad checks it ends up parented
    // to the window.
    m_window = std::make_unique<frmMain>(*m_host, new QTreeWidget);
}

void tst_FrmMain::layoutAtLoad()
{
    makeWindow();
    frmMain &w = *m_window;
    QCOMPARE(w.windowTitle(), QStringLiteral("悦语台"));
    QCOMPARE(w.size(), QSize(244, 512)); // 3660 × 7680 twips
    QVERIFY(w.windowFlags() & Qt::Tool); // no task-bar entry
    const QRect screen = w.screen()->geometry();
    // Expected start: x at half the screen width, y centred; on a 1920 × 1080 screen with height
    // 512 that is x = 960, y = 284.
    QCOMPARE(w.x(), screen.width() / 2);
    QCOMPARE(w.y(), (screen.height() - w.height()) / 2);

    QCOMPARE(w.Face->geometry(), QRect(3, 3, 40, 40));
    QVERIFY(!w.Face->pixmap().isNull()); // the built-in picture: no face.gif here
    QCOMPARE(w.La[0]->text(), QStringLiteral("在线客服"));
    QCOMPARE(w.La[0]->x(), 46);
    QCOMPARE(w.La[0]->y(), 3);
    QCOMPARE(w.La[1]->x(), 46);
    QCOMPARE(w.La[1]->y(), w.La[0]->geometry().bottom() + 1 + 5);
    QCOMPARE(w.La[1]->text(), QString());
    QCOMPARE(w.UserList->parentWidget(), &w);
    QCOMPARE(w.UserList->pos(), QPoint(3, 46));
    QVERIFY(w.UserList->isSortingEnabled());

    QCOMPARE(w.cSysTray1->icon().cacheKey(), w.windowIcon().cacheKey());
    QCOMPARE(w.cSysTray1->toolTip(), QStringLiteral("悦语台"));
    QVERIFY(w.cSysTray1->isVisible());
    QCOMPARE(w.cSysTray1->contextMenu(), w.MainMenu); // right button pops up the menu
    // Timer1 drives edge hiding every 20 ms from load; Timer3 only starts on Quit.
    QVERIFY(w.Timer1.isActive());
    QCOMPARE(w.Timer1.interval(), 20);
    QVERIFY(!w.Timer3.isActive());
}

void tst_FrmMain::resizeKeepsMinimumAndLayout()
{
    makeWindow();
    frmMain &w = *m_window;
    w.show();
    w.resize(100, 150);
    QCOMPARE(w.size(), QSize(200, 400)); // 3000 × 6000 twips

    w.resize(300, 600);
    QCOMPARE(w.size(), QSize(300, 600));
    // At 300 × 600 the bottom bar spans width 295 from x = 3 with a 3-pixel gap below, and the
    // list stops 3 pixels above the bar.
    const QRect bar = w.BottomBar->geometry();
    QCOMPARE(bar.left(), 3);
    QCOMPARE(bar.width(), 300 - 5);
    QCOMPARE(bar.top(), 600 - bar.height() - 3);
    QCOMPARE(w.Toolbar1->width(), bar.width());
    QCOMPARE(w.UserList->width(), 300 - 5);
    QCOMPARE(w.UserList->geometry().bottom() + 1, bar.top() - 3);
}

void tst_FrmMain::closeAndMinimiseOnlyHide()
{
    makeWindow();
    frmMain &w = *m_window;
    w.showMainWindow();
    QVERIFY(w.isVisible());
    // close() returns false because the close is not accepted, yet the window is hidden.
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());

    w.showMainWindow();
    w.setWindowState(Qt::WindowMinimized);
    // QTRY_VERIFY keeps polling, as the hide is not required to happen inside setWindowState
    // itself.
    QTRY_VERIFY(!w.isVisible());

    // The tray double-click brings it back restored.
    emit w.cSysTray1->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
}

void tst_FrmMain::menuItemsInOrder()
{
    makeWindow();
    QCOMPARE(m_window->MainMenu->title(), QStringLiteral("主菜单"));
    QStringList items;
    const auto actions = m_window->MainMenu->actions();
    // Separators show as "-", other actions as objectName=text, so order, names and captions are
    // checked together.
    for (const QAction *action : actions)
        items.append(action->isSeparator() ? QStringLiteral("-")
                                           : action->objectName() + u'=' + action->text());
    const QStringList expected{
        QStringLiteral("ShowMain=显示主窗口"),
        QStringLiteral("-"),
        QStringLiteral("GetCode=获取网页嵌入代码"),
        QStringLiteral("UpdateShare=更新共享资源列表"),
        QStringLiteral("-"),
        QStringLiteral("ConfigSet=基本信息设置"),
        QStringLiteral("SkinSel=皮肤管理器"),
        QStringLiteral("ViewHistory=查看聊天记录"),
        QStringLiteral("-"),
        QStringLiteral("TheHelp=使用帮助"),
        QStringLiteral("CheckNewVer=检查最新版本"),
        QStringLiteral("MyDebug=运行状态分析"),
        QStringLiteral("-"),
        QStringLiteral("OpenKeyFile=导入特征文件"),
        QStringLiteral("SaveKeyFile=保存特征文件"),
        QStringLiteral("-"),
        QStringLiteral("Quit=注销退出"),
    };
    QCOMPARE(items, expected);
}

void tst_FrmMain::menuItemsOfMissingWindowsDisabled()
{
    // Only the run-state window is openable and shareList stays false, so every item needing
    // another window, and UpdateShare, are expected disabled.
    makeWindow({Window::RunState});
    QStringList disabled;
    const auto actions = m_window->MainMenu->actions();
    for (const QAction *action : actions) {
        if (!action->isSeparator() && !action->isEnabled())
            disabled.append(action->objectName());
    }
    QCOMPARE(disabled,
             QStringList({QStringLiteral("GetCode"),
                          QStringLiteral("UpdateShare"),
                          QStringLiteral("ConfigSet"),
                          QStringLiteral("SkinSel"),
                          QStringLiteral("ViewHistory"),
                          QStringLiteral("CheckNewVer")}));
    QVERIFY(!m_window->toolbarButton(QStringLiteral("Code"))->isEnabled());

    // A missing window is never asked to open, whatever the route.
    m_window->toolbarButtonClicked(QStringLiteral("Code"));
    m_window->toolbarButtonClicked(QStringLiteral("Report"));
    m_window->faceClicked();
    QVERIFY(m_host->opened.isEmpty());
    // The face shows an arrow instead of the pointing hand when its window cannot open.
    QCOMPARE(m_window->Face->cursor().shape(), Qt::ArrowCursor);
}

void tst_FrmMain::menuCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("window"); // -1: none opened
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("call");

    QTest::newRow("GetCode") << "GetCode" << int(Window::Settings) << 4 << "";
    QTest::newRow("UpdateShare") << "UpdateShare" << -1 << 0 << "UpdateShare";
    QTest::newRow("ConfigSet") << "ConfigSet" << int(Window::Settings) << 1 << "";
    QTest::newRow("SkinSel") << "SkinSel" << int(Window::Settings) << 3 << "";
    QTest::newRow("ViewHistory") << "ViewHistory" << int(Window::History) << 0 << "";
    QTest::newRow("CheckNewVer") << "CheckNewVer" << int(Window::Updater) << 0 << "";
    QTest::newRow("MyDebug") << "MyDebug" << int(Window::RunState) << 0 << "";
    QTest::newRow("OpenKeyFile") << "OpenKeyFile" << -1 << 0 << "OpenKeyFile";
    QTest::newRow("SaveKeyFile") << "SaveKeyFile" << -1 << 0 << "SaveKeyFile";
}

void tst_FrmMain::menuCommands()
{
    QFETCH(QString, item);
    QFETCH(int, window);
    QFETCH(int, tab);
    QFETCH(QString, call);

    // Enabled so UpdateShare is available; set before makeWindow so the window sees it.
    m_host->shareList = true;
    makeWindow();
    QAction *action = m_window->menuItem(item);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    action->trigger();
    // A command item calls the host and opens nothing; a window item opens exactly one window with
    // the given tab and makes no other call.
    if (window < 0) {
        QVERIFY(m_host->opened.isEmpty());
    } else {
        QCOMPARE(m_host->opened.size(), 1);
        QCOMPARE(int(m_host->opened.first().first), window);
        QCOMPARE(m_host->opened.first().second, tab);
    }
    QCOMPARE(m_host->calls, call.isEmpty() ? QStringList() : QStringList{call});
}

void tst_FrmMain::toolbarButtons()
{
    makeWindow();
    QStringList buttons;
    const auto actions = m_window->Toolbar1->actions();
    for (const QAction *action : actions)
        buttons.append(action->property("key").toString() + u'=' + action->text());
    QCOMPARE(buttons,
             QStringList({QStringLiteral("Menu=菜单"),
                          QStringLiteral("Code=代码"),
                          QStringLiteral("Share=共享")}));
    QCOMPARE(m_window->BottomBar->parentWidget(), m_window.get());
    QCOMPARE(m_window->Toolbar1->parentWidget(), m_window->BottomBar);
    QCOMPARE(m_window->Toolbar1->pos(), QPoint(1, 1));
}

void tst_FrmMain::toolbarKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("tab");

    QTest::newRow("Code") << "Code" << int(Window::Settings) << 4;
    QTest::newRow("Config") << "Config" << int(Window::Settings) << 1;
    QTest::newRow("Report") << "Report" << int(Window::Statistics) << 0;
    // An unrecognised key is ignored: no window is requested.
    QTest::newRow("unknown key") << "Nothing" << -1 << 0;
}

void tst_FrmMain::toolbarKeys()
{
    QFETCH(QString, key);
    QFETCH(int, window);
    QFETCH(int, tab);

    makeWindow();
    m_window->toolbarButtonClicked(key);
    if (window < 0) {
        QVERIFY(m_host->opened.isEmpty());
        return;
    }
    QCOMPARE(m_host->opened.size(), 1);
    QCOMPARE(int(m_host->opened.first().first), window);
    QCOMPARE(m_host->opened.first().second, tab);
}

void tst_FrmMain::shareFolder_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("warned");

    QTest::newRow("P2P") << "P2P" << false;
    QTest::newRow("SERVER") << "SERVER" << true;
    QTest::newRow("WEB") << "WEB" << true;
    // An empty mode counts as not P2P and warns too.
    QTest::newRow("undecided") << "" << true;
}

void tst_FrmMain::shareFolder()
{
    QFETCH(QString, mode);
    QFETCH(bool, warned);

    Opener opener;
    m_host->mode = mode;
    makeWindow();
    const QString folder = QDir(m_dir->path()).filePath(QStringLiteral("share"));
    // The share folder does not exist yet, so the first click must create it.
    QVERIFY(!QFileInfo::exists(folder));

    m_window->toolbarButton(QStringLiteral("Share"))->trigger();
    // Outside P2P an information box says remote users can reach shared resources only over P2P,
    // and the folder is still created and opened.
    QCOMPARE(m_host->boxes,
             warned ? QStringList{QStringLiteral(
                 "提示|只有使用P2P方式连接时,远程用户才可以访问您的共享资源")}
                    : QStringList());
    QVERIFY(QFileInfo(folder).isDir());
    // The folder is opened as a local file URL through QDesktopServices, caught by Opener.
    QCOMPARE(opener.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // A second time the folder is there already and opens again.
    m_window->toolbarButtonClicked(QStringLiteral("Share"));
    QCOMPARE(opener.urls.size(), 2);
}

void tst_FrmMain::menuButtonPopsUpAtList()
{
    makeWindow();
    frmMain &w = *m_window;
    w.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.toolbarButton(QStringLiteral("Menu"))->trigger();
    QTRY_VERIFY(w.MainMenu->isVisible());
    const QPoint listCorner = w.UserList->mapToGlobal(QPoint(0, w.UserList->height()));
    const QRect menu = w.MainMenu->geometry();
    // The menu pops up above the list: its left edge at the list's bottom-left corner and its
    // bottom edge ending just above that corner.
    QCOMPARE(menu.left(), listCorner.x());
    QCOMPARE(menu.bottom() + 1, listCorner.y());
    // Hidden again so the popup does not outlive the test.
    w.MainMenu->hide();
}

void tst_FrmMain::trayDoubleClick_data()
{
    QTest::addColumn<bool>("flashing");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("dialogs");

    // Not flashing, a double-click shows the window even with someone waiting; flashing, it opens
    // the first waiting key's dialog instead of showing the window, and with no waiting key it
    // opens nothing.
    QTest::newRow("quiet: shows the window") << false << "V7" << true << QStringList();
    QTest::newRow("flashing: opens the first waiting")
        << true << "V7" << false << QStringList{QStringLiteral("V7")};
    QTest::newRow("flashing, nobody waiting any more") << true << "" << false << QStringList();
}

void tst_FrmMain::trayDoubleClick()
{
    QFETCH(bool, flashing);
    QFETCH(QString, waiting);
    QFETCH(bool, shown);
    QFETCH(QStringList, dialogs);

    makeWindow();
    frmMain &w = *m_window;
    m_host->flashing = flashing;
    m_host->waitingKey = waiting;
    if (flashing)
        w.setTrayIcon(true);
    const qint64 normalIcon = w.windowIcon().cacheKey();

    emit w.cSysTray1->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(w.isVisible(), shown);
    QCOMPARE(m_host->dialogs, dialogs);
    // In every row the double-click clears flashing and leaves the normal icon.
    QVERIFY(!m_host->flashing);
    QCOMPARE(w.cSysTray1->icon().cacheKey(), normalIcon);
    // A single click or the context reason does neither.
    m_host->flashing = flashing;
    emit w.cSysTray1->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(m_host->dialogs, dialogs);
}

void tst_FrmMain::faceAndStatusLine()
{
    makeWindow();
    frmMain &w = *m_window;
    w.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setStatus(QStringLiteral("连接方式:Web定时更新"));
    QCOMPARE(w.La[1]->text(), QStringLiteral("连接方式:Web定时更新"));

    // Only the status line, La[1], reacts to double-clicks, asking the host for a manual retry.
    QTest::mouseDClick(w.La[0], Qt::LeftButton);
    QVERIFY(m_host->calls.isEmpty());
    QTest::mouseDClick(w.La[1], Qt::LeftButton);
    QCOMPARE(m_host->calls, QStringList{QStringLiteral("ManualRetry")});

    QCOMPARE(w.Face->cursor().shape(), Qt::PointingHandCursor);
    // Clicking the face opens Settings at tab 2.
    QTest::mouseClick(w.Face, Qt::LeftButton);
    QCOMPARE(m_host->opened.size(), 1);
    QCOMPARE(m_host->opened.first().first, Window::Settings);
    QCOMPARE(m_host->opened.first().second, 2);
}

void tst_FrmMain::edgeHidingOnTimer1()
{
    makeWindow();
    frmMain &w = *m_window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Timer1.stop(); // the test drives the ticks
    const QRect screen = w.screen()->geometry();
    // The cursor is parked far from the window so no tick counts as a touch.
    QCursor::setPos(screen.bottomRight() - QPoint(10, 10));
    w.move(100, 0);

    // Up by an eighth of the remaining way, then only the strip of 40 twips shows.
    const int height = w.frameGeometry().height() * 15;
    w.timer1Tick();
    // For a frame 512 pixels high, height is 7680 twips and the first tick lands at floor(-7640 /
    // 8 / 15) = floor(-63.67) = -64.
    QCOMPARE(w.frameGeometry().top(), qFloor(-(height - 40) / 8.0 / 15));
    QCOMPARE(w.x(), 100);
    // 60 ticks are enough for the eighth-by-eighth approach to settle at the strip.
    for (int i = 0; i < 60; ++i)
        w.timer1Tick();
    QCOMPARE(w.frameGeometry().top(), qFloor((40 - height) / 15.0));

    // Touching the strip brings it back at once.
    QCursor::setPos(QPoint(150, 0));
    w.timer1Tick();
    QCOMPARE(w.frameGeometry().top(), -1); // -10 twips

    // Docked right it ends at screen width - 40 twips.
    QCursor::setPos(screen.bottomLeft() + QPoint(10, -10));
    w.move(screen.width() - w.width(), 50);
    for (int i = 0; i < 60; ++i)
        w.timer1Tick();
    // The left ends at width × 15 - 40 twips, which is width - 2.67 pixels, rounded up to width -
    // 2.
    QCOMPARE(w.frameGeometry().left(), screen.width() - 2);
    QCOMPARE(w.y(), 50);
}

void tst_FrmMain::autoHideOffKeepsWindow()
{
    // Set before the window is built; with AutoHide 0 the ticks leave a docked window where it is.
    m_host->appSettings.AutoHide = 0;
    makeWindow();
    frmMain &w = *m_window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCursor::setPos(w.screen()->geometry().bottomRight() - QPoint(10, 10));
    w.move(100, 0);
    for (int i = 0; i < 10; ++i)
        w.timer1Tick();
    QCOMPARE(w.pos(), QPoint(100, 0));
}

void tst_FrmMain::showingPausesEdgeHiding()
{
    makeWindow();
    frmMain &w = *m_window;
    const QRect screen = w.screen()->geometry();
    w.show();
    // Moved off the top-left corner so showMainWindow has to bring it back.
    w.move(-100, -100);
    // Showing stops Timer1, so the window does not slide away right after being shown.
    w.showMainWindow();
    QCOMPARE(w.pos(), screen.topLeft()); // back on screen
    QVERIFY(!w.Timer1.isActive());

    w.move(screen.width() - 50, 20);
    w.showMainWindow();
    // A window overlapping the right edge is pulled in until its frame ends at the screen's right.
    QCOMPARE(w.frameGeometry().right(), screen.right());
    QVERIFY(!w.Timer1.isActive());

    // The next mouse move over the window lets it hide again.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Moving the mouse over the list viewport restarts Timer1; QTRY_VERIFY waits for that event to
    // be processed.
    QTest::mouseMove(w.UserList->viewport());
    QTRY_VERIFY(w.Timer1.isActive());
}

void tst_FrmMain::quitSavesAndEndsWithoutService()
{
    makeWindow();
    frmMain &w = *m_window;
    w.showMainWindow();
    // Changed after the window exists, so the saved file shows the values held at save time.
    m_host->appSettings.AutoHide = 0;
    m_host->appSettings.Port = 3000;
    const QString ini = QDir(m_dir->path()).filePath(QStringLiteral("Setting.ini"));

    w.menuItem(QStringLiteral("Quit"))->trigger();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.cSysTray1->isVisible());
    // Quit queues the logout request body and waits on Timer3 instead of quitting at once; nothing
    // is saved yet.
    QCOMPARE(m_host->queue, QStringList{QStringLiteral("utype=user&token=88")});
    QVERIFY(w.Timer3.isActive());
    QCOMPARE(w.Timer3.interval(), 5000);
    QVERIFY(w.Timer3.remainingTime() <= 5000);
    QVERIFY(!QFileInfo::exists(ini));

    // Nobody answers "88": the timer's tick ends the program.
    w.timer3Tick();
    QVERIFY(!w.Timer3.isActive());
    QCOMPARE(m_host->calls, QStringList{QStringLiteral("SaveAndQuit")});
    // The file written by SaveAndQuit reloads with the values set above.
    const AppSettings saved = AppSettings::load(ini);
    QCOMPARE(saved.AutoHide, qint16(0));
    QCOMPARE(saved.Port, 3000);
}

void tst_FrmMain::openInExplorer_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("opened"); // "" = refused

    // The temporary directory exists on every run, so it serves as the existing absolute folder.
    const QString folder = QDir::tempPath();
    QTest::newRow("http") << "http://127.0.0.1:8080/help.htm"
                          << "http://127.0.0.1:8080/help.htm";
    QTest::newRow("https") << "https://127.0.0.1/a?b=c"
                           << "https://127.0.0.1/a?b=c";
    QTest::newRow("folder") << folder << QUrl::fromLocalFile(folder).toString();
    // Refused rows: a folder that does not exist, a relative path, a file URL given as text,
    // schemes other than http and https, an http URL without a host, text that is neither URL nor
    // folder, and an empty string.
    QTest::newRow("missing folder") << folder + u"/no-such-folder-here" << "";
    QTest::newRow("relative folder") << "."
                                     << "";
    QTest::newRow("file url") << QUrl::fromLocalFile(folder).toString() << "";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/"
                                  << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << "";
    QTest::newRow("no host") << "http:///help.htm"
                             << "";
    QTest::newRow("command line") << "\" & calc.exe & \""
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_FrmMain::openInExplorer()
{
    QFETCH(QString, target);
    QFETCH(QString, opened);

    Opener opener;
    // The return value says whether anything was handed to QDesktopServices, and Opener's list
    // shows exactly which URL.
    QCOMPARE(OpenInExplorer(target), !opened.isEmpty());
    QCOMPARE(opener.urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

QTEST_MAIN(tst_FrmMain)
#include "tst_frmmain.moc"
