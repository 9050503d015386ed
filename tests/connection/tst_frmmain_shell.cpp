/*
 * Tests the main console window with Qt Test. Before every test function and data row, init builds
 * a new Fixture, whose make creates the console, sets which other windows can open and then
 * constructs frmMain with the dialogs, URL opener and window set it records into. Tests act on the
 * window's labels, menu, toolbar, tray icon and Timer1 directly, then compare what
 * RecordingWindows, RecordingOpener, FolderOpener and the fixture captured. Edge hiding is stepped
 * by hand through tickTimer1 with Timer1 stopped, and OpenInExplorer is checked on its own without
 * a window.
 */
#include "connection/frmmain.h"
#include "connection/openinexplorer.h"
#include "consolefixture.h"
#include "platform/urlopener.h"

#include <QAction>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

using Window = FrmMainWindows::Window;
using Opened = QList<std::pair<Window, int>>;

namespace {

// The other windows, as far as a test builds them: records what is opened.
class RecordingWindows final : public FrmMainWindows
{
public:
    // Answers from the set a test fills, so which menu items, buttons and face clicks frmMain
    // enables can be chosen per test.
    bool canOpen(Window window) const override { return available.contains(window); }
    // Keeps every request in call order with its tab, so a test can compare the whole sequence
    // with one Opened list.
    void open(Window window, int tab) override { opened.append({window, tab}); }
    // False unless a test sets shareList before make, which decides whether UpdateShare is
    // enabled.
    bool canUpdateShare() const override { return shareList; }
    void UpdateShare() override { ++shareUpdates; }

    // Plain public fields: tests fill available and shareList before make and read shareUpdates
    // and opened afterwards.
    QSet<Window> available;
    bool shareList = false;
    int shareUpdates = 0;
    Opened opened;
};

// Records every URL and always reports success, so web targets are checked without leaving the
// test process.
class RecordingOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        urls.append(url);
        return true;
    }
    QList<QUrl> urls;
};

// Catches the folders that go to the desktop's opener.
class FolderOpener final : public QObject
{
    Q_OBJECT

public:
    // Registers this object for the file scheme, so QDesktopServices::openUrl on any file URL
    // calls the open slot instead of the desktop.
    FolderOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Unsetting on destruction keeps later tests from sending file URLs to an object that no
    // longer exists.
    ~FolderOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    // Must stay a slot taking a const QUrl reference, because setUrlHandler calls it by the name
    // "open".
    void open(const QUrl &url) { urls.append(url); }
};

// The five windows the tests know of; make uses them by default, so every menu route is enabled
// unless a test passes a smaller set.
const QSet<Window> AllWindows{Window::Settings,
                              Window::History,
                              Window::Updater,
                              Window::RunState,
                              Window::Statistics};

// The console with its main window.
struct Fixture : ConsoleFixture
{
    // makeConsole runs first because the window is built on the console. available is set before
    // construction, since menuItemsOfMissingWindowsDisabled checks the enabled state right after
    // make.
    void make(const QSet<Window> &available = AllWindows)
    {
        makeConsole();
        windows.available = available;
        window = std::make_unique<frmMain>(*console, dialogs, opener, windows);
    }

    // Declared before window, so window is destroyed first and the references it holds to windows
    // and opener stay valid while it is torn down.
    RecordingWindows windows;
    RecordingOpener opener;
    std::unique_ptr<frmMain> window;
};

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
    void withoutTrayCloseOnlyMinimises();
    void menuItemsInOrder();
    void menuItemsOfMissingWindowsDisabled();
    void menuWindows_data();
    void menuWindows();
    void helpAndShareList();
    void keyImportAndExport();
    void toolbarButtons();
    void toolbarKeys_data();
    void toolbarKeys();
    void shareFolder_data();
    void shareFolder();
    void menuButtonPopsUpAtList();
    void trayDoubleClick_data();
    void trayDoubleClick();
    void trayIcons();
    void statusLineDoubleClick_data();
    void statusLineDoubleClick();
    void faceClick();
    void facePicture_data();
    void facePicture();
    void edgeHidingOnTimer1();
    void autoHideOffKeepsWindow();
    void showingPausesEdgeHiding();
    void quitSavesAndEndsWithoutService();
    void openInExplorer_data();
    void openInExplorer();

private:
    std::unique_ptr<Fixture> m_f;
};

void tst_FrmMain::init()
{
    // Qt Test calls init before each test function and before each data row, so every case starts
    // with a new console and nothing recorded.
    m_f = std::make_unique<Fixture>();
}

void tst_FrmMain::cleanup()
{
    // Destroying the fixture here removes the window, its tray icon and its timers before the next
    // case starts.
    m_f.reset();
}

void tst_FrmMain::layoutAtLoad()
{
    m_f->make();
    frmMain &w = *m_f->window;
    QCOMPARE(w.windowTitle(), u"悦语台"_s);
    QCOMPARE(w.size(), QSize(244, 512)); // 3660 × 7680 twips
    QVERIFY(w.windowFlags() & Qt::Tool); // no task-bar entry
    const QRect screen = w.screen()->geometry();
    // The left edge sits at the middle of the screen rather than centring the window, while y is
    // centred: on a 1080-pixel screen y = (1080 - 512) / 2 = 284.
    QCOMPARE(w.x(), screen.width() / 2);
    QCOMPARE(w.y(), (screen.height() - w.height()) / 2);

    QCOMPARE(w.Face->geometry(), QRect(3, 3, 40, 40));
    QVERIFY(!w.Face->pixmap().isNull()); // the built-in picture: no face.gif here
    QCOMPARE(w.La[0]->text(), u"在线客服"_s);
    QCOMPARE(w.La[0]->pos(), QPoint(46, 3));
    QCOMPARE(w.La[1]->x(), 46);
    // La[1] starts 5 pixels below La[0]; QRect::bottom is inclusive, hence the + 1.
    QCOMPARE(w.La[1]->y(), w.La[0]->geometry().bottom() + 1 + 5);
    QCOMPARE(w.La[1]->text(), QString());
    QVERIFY(w.La[1]->height() > 0); // room for the status texts to come
    QCOMPARE(w.UserList->parentWidget(), &w);
    QCOMPARE(w.UserList->pos(), QPoint(3, 46));

    // The tray shows the window's own icon, compared by cacheKey rather than by pixels.
    QCOMPARE(w.cSysTray1->icon().cacheKey(), w.windowIcon().cacheKey());
    QCOMPARE(w.cSysTray1->toolTip(), u"悦语台"_s);
    QVERIFY(w.cSysTray1->isVisible());
    QCOMPARE(w.cSysTray1->contextMenu(), w.MainMenu); // the right button pops up the menu
    // Timer1 runs from construction at 20 ms and drives the edge hiding tested further down.
    QVERIFY(w.Timer1.isActive());
    QCOMPARE(w.Timer1.interval(), 20);
}

void tst_FrmMain::resizeKeepsMinimumAndLayout()
{
    m_f->make();
    frmMain &w = *m_f->window;
    w.show();
    // A size below the minimum is raised to the minimum rather than refused.
    w.resize(100, 150);
    QCOMPARE(w.size(), QSize(200, 400)); // 3000 × 6000 twips

    w.resize(300, 600);
    QCOMPARE(w.size(), QSize(300, 600));
    // At 300 × 600 the bottom bar sits 3 pixels in from the left and bottom and is 5 narrower than
    // the window: left 3, width 295, top 600 - height - 3.
    const QRect bar = w.BottomBar->geometry();
    QCOMPARE(bar.left(), 3);
    QCOMPARE(bar.width(), 300 - 5);
    QCOMPARE(bar.top(), 600 - bar.height() - 3);
    QCOMPARE(bar.height(), w.Toolbar1->height());
    QCOMPARE(w.Toolbar1->width(), bar.width());
    QCOMPARE(w.UserList->width(), 300 - 5);
    // The list ends 3 pixels above the bar; bottom() is inclusive, so bottom() + 1 is the first
    // row below the list.
    QCOMPARE(w.UserList->geometry().bottom() + 1, bar.top() - 3);
}

void tst_FrmMain::closeAndMinimiseOnlyHide()
{
    m_f->make();
    frmMain &w = *m_f->window;
    w.showMainWindow();
    QVERIFY(w.isVisible());
    // close returns false because the close is refused; the window is only hidden so the tray can
    // bring it back.
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());

    w.showMainWindow();
    w.setWindowState(Qt::WindowMinimized);
    // Hiding follows the state change asynchronously, so the test polls with QTRY_VERIFY.
    QTRY_VERIFY(!w.isVisible());

    // The tray double-click brings it back restored.
    emit w.cSysTray1->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
}

// With no tray to bring it back, the window keeps a task-bar entry and is never hidden.
void tst_FrmMain::withoutTrayCloseOnlyMinimises()
{
    m_f->make();
    frmMain &w = *m_f->window;
    QCOMPARE(w.windowType(), Qt::Tool);
    // Without a tray the window becomes an ordinary Window instead of a Tool, which gives it a
    // task-bar entry.
    w.setTrayAvailable(false);
    QCOMPARE(w.windowType(), Qt::Window);
    w.showMainWindow();
    QVERIFY(!w.close());
    // The refused close minimises instead of hiding, and only after the event loop runs.
    QTRY_VERIFY(w.isMinimized());
    QVERIFY(w.isVisible());

    w.showMainWindow();
    w.setWindowState(Qt::WindowMinimized);
    // Waits long enough to show that minimising is not followed by hiding.
    QTest::qWait(50);
    QVERIFY(w.isVisible());
    w.showMainWindow();
    QVERIFY(!w.isMinimized());
}

void tst_FrmMain::menuItemsInOrder()
{
    m_f->make();
    QCOMPARE(m_f->window->MainMenu->title(), u"主菜单"_s);
    QStringList items;
    const auto actions = m_f->window->MainMenu->actions();
    // Separators become "-" and other items objectName=text, so order, names and labels are all
    // checked by one comparison.
    for (const QAction *action : actions)
        items.append(action->isSeparator() ? u"-"_s : action->objectName() + u'=' + action->text());
    const QStringList expected{
        u"ShowMain=显示主窗口"_s,
        u"-"_s,
        u"GetCode=获取网页嵌入代码"_s,
        u"UpdateShare=更新共享资源列表"_s,
        u"-"_s,
        u"ConfigSet=基本信息设置"_s,
        u"SkinSel=皮肤管理器"_s,
        u"ViewHistory=查看聊天记录"_s,
        u"-"_s,
        u"TheHelp=使用帮助"_s,
        u"CheckNewVer=检查最新版本"_s,
        u"MyDebug=运行状态分析"_s,
        u"-"_s,
        u"OpenKeyFile=导入特征文件"_s,
        u"SaveKeyFile=保存特征文件"_s,
        u"-"_s,
        u"Quit=注销退出"_s,
    };
    QCOMPARE(items, expected);
}

void tst_FrmMain::menuItemsOfMissingWindowsDisabled()
{
    // With only RunState available, ShowMain, TheHelp, MyDebug, OpenKeyFile, SaveKeyFile and Quit
    // stay enabled; UpdateShare is disabled because shareList is still false.
    m_f->make({Window::RunState});
    frmMain &w = *m_f->window;
    QStringList disabled;
    const auto actions = w.MainMenu->actions();
    for (const QAction *action : actions) {
        if (!action->isSeparator() && !action->isEnabled())
            disabled.append(action->objectName());
    }
    QCOMPARE(disabled,
             QStringList({u"GetCode"_s,
                          u"UpdateShare"_s,
                          u"ConfigSet"_s,
                          u"SkinSel"_s,
                          u"ViewHistory"_s,
                          u"CheckNewVer"_s}));
    QVERIFY(!w.toolbarButton(u"Code"_s)->isEnabled());

    // A missing window is never asked to open, whatever the route.
    w.toolbarButtonClicked(u"Code"_s);
    w.toolbarButtonClicked(u"Report"_s);
    w.faceClicked();
    QVERIFY(m_f->windows.opened.isEmpty());
    // The face loses its pointing-hand cursor when Settings cannot open.
    QCOMPARE(w.Face->cursor().shape(), Qt::ArrowCursor);
}

void tst_FrmMain::menuWindows_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<Window>("window");
    QTest::addColumn<int>("tab");

    // Settings is opened on different tabs per item, 4 for the code, 1 for configuration and 3 for
    // skins; the other windows open at tab 0.
    QTest::newRow("GetCode") << "GetCode" << Window::Settings << 4;
    QTest::newRow("ConfigSet") << "ConfigSet" << Window::Settings << 1;
    QTest::newRow("SkinSel") << "SkinSel" << Window::Settings << 3;
    QTest::newRow("ViewHistory") << "ViewHistory" << Window::History << 0;
    QTest::newRow("CheckNewVer") << "CheckNewVer" << Window::Updater << 0;
    QTest::newRow("MyDebug") << "MyDebug" << Window::RunState << 0;
}

void tst_FrmMain::menuWindows()
{
    QFETCH(QString, item);
    QFETCH(Window, window);
    QFETCH(int, tab);

    m_f->make();
    // menuItem finds the action by the object name compared in menuItemsInOrder.
    QAction *action = m_f->window->menuItem(item);
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(m_f->windows.opened, (Opened{{window, tab}}));
}

void tst_FrmMain::helpAndShareList()
{
    // Must be set before make so UpdateShare is enabled when the menu is built.
    m_f->windows.shareList = true;
    m_f->make();
    frmMain &w = *m_f->window;
    w.menuItem(u"TheHelp"_s)->trigger();
    // Help opens help.htm under the local web service's base URL, through the URL opener and not
    // the desktop.
    QCOMPARE(m_f->opener.urls, QList<QUrl>{QUrl(m_f->web.baseUrl() + u"help.htm")});
    w.menuItem(u"UpdateShare"_s)->trigger();
    QCOMPARE(m_f->windows.shareUpdates, 1);
    w.menuItem(u"ShowMain"_s)->trigger();
    QVERIFY(w.isVisible());
}

void tst_FrmMain::keyImportAndExport()
{
    m_f->make();
    frmMain &w = *m_f->window;
    const QString keyFile = m_f->cwd.filePath(u"10086.plr"_s);

    // Export: the key reaches the chosen file and the operator is told.
    m_f->console->identity().AccountKey = u"abc#key"_s;
    // The dialogs object answers each file dialog with the next queued path, so one path is
    // enqueued per dialog.
    m_f->dialogs.chosenFiles.enqueue(keyFile);
    w.menuItem(u"SaveKeyFile"_s)->trigger();
    QCOMPARE(m_f->dialogs.saveRequests.size(), 1);
    // The filter keeps the "description|pattern" form, with a bar between the label and the
    // pattern.
    QCOMPARE(m_f->dialogs.saveRequests.first().filter, u"悦语台特征文件(*.plr)|*.plr"_s);
    QCOMPARE(m_f->dialogs.messages.size(), 1);
    QCOMPARE(m_f->dialogs.messages.first().title, u"保存特征文件成功"_s);

    // Import: the key comes back and the login starts again.
    m_f->console->identity().AccountKey = u"other"_s;
    m_f->dialogs.chosenFiles.enqueue(keyFile);
    w.menuItem(u"OpenKeyFile"_s)->trigger();
    QCOMPARE(m_f->console->identity().AccountKey, u"abc#key"_s);
    QCOMPARE(m_f->ui.status(), u"正在解析特征文件..."_s);
    // Importing restarts the login: the status shows that the key file is being parsed and
    // Timer_PostRepeat starts.
    QVERIFY(m_f->console->connection().Timer_PostRepeat.isActive());
}

void tst_FrmMain::toolbarButtons()
{
    m_f->make();
    frmMain &w = *m_f->window;
    QStringList buttons;
    const auto actions = w.Toolbar1->actions();
    for (const QAction *action : actions)
        buttons.append(action->property("key").toString() + u'=' + action->text());
    QCOMPARE(buttons, QStringList({u"Menu=菜单"_s, u"Code=代码"_s, u"Share=共享"_s}));
    QCOMPARE(w.BottomBar->parentWidget(), &w);
    // The toolbar sits inside BottomBar at (1, 1), so resizing the bar positions the buttons.
    QCOMPARE(w.Toolbar1->parentWidget(), w.BottomBar);
    QCOMPARE(w.Toolbar1->pos(), QPoint(1, 1));
}

void tst_FrmMain::toolbarKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Opened>("opened");

    QTest::newRow("Code") << "Code" << Opened{{Window::Settings, 4}};
    // Keys the handler answers although no button carries them.
    QTest::newRow("Config") << "Config" << Opened{{Window::Settings, 1}};
    QTest::newRow("Report") << "Report" << Opened{{Window::Statistics, 0}};
    // An unknown key opens nothing and is otherwise ignored.
    QTest::newRow("unknown key") << "Nothing" << Opened{};
}

void tst_FrmMain::toolbarKeys()
{
    QFETCH(QString, key);
    QFETCH(Opened, opened);

    m_f->make();
    m_f->window->toolbarButtonClicked(key);
    QCOMPARE(m_f->windows.opened, opened);
}

void tst_FrmMain::shareFolder_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("warned");

    // Only P2P skips the notice; an empty, undecided mode is treated like any mode other than P2P.
    QTest::newRow("P2P") << "P2P" << false;
    QTest::newRow("SERVER") << "SERVER" << true;
    QTest::newRow("WEB") << "WEB" << true;
    QTest::newRow("undecided") << "" << true;
}

void tst_FrmMain::shareFolder()
{
    QFETCH(QString, mode);
    QFETCH(bool, warned);

    // Created before make and kept for the whole test so every folder the window opens is
    // captured.
    FolderOpener folders;
    m_f->make();
    m_f->console->session().ConnectMode = mode;
    const QString folder = m_f->home.filePath(u"share"_s);
    // The folder must not exist yet, so the first click is seen creating it.
    QVERIFY(!QFileInfo::exists(folder));

    m_f->window->toolbarButton(u"Share"_s)->trigger();
    QCOMPARE(m_f->dialogs.messages.size(), warned ? 1 : 0);
    if (warned) {
        const Dialog::Message &box = m_f->dialogs.messages.first();
        QCOMPARE(box.text, u"只有使用P2P方式连接时,远程用户才可以访问您的共享资源"_s);
        QCOMPARE(box.title, u"提示"_s);
        QCOMPARE(box.icon, Dialog::Icon::Information);
    }
    // The folder is created and opened even when the notice is shown; the notice does not stop the
    // action.
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(folders.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // The second time the folder is there already and opens again.
    m_f->window->toolbarButtonClicked(u"Share"_s);
    QCOMPARE(folders.urls.size(), 2);
}

void tst_FrmMain::menuButtonPopsUpAtList()
{
    m_f->make();
    frmMain &w = *m_f->window;
    w.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The Menu button pops up MainMenu so that its bottom-left corner meets the list's bottom-left
    // corner, opening upward over the list.
    w.toolbarButton(u"Menu"_s)->trigger();
    QTRY_VERIFY(w.MainMenu->isVisible());
    const QPoint listCorner = w.UserList->mapToGlobal(QPoint(0, w.UserList->height()));
    const QRect menu = w.MainMenu->geometry();
    QCOMPARE(menu.left(), listCorner.x());
    QCOMPARE(menu.bottom() + 1, listCorner.y());
    // Hidden so the popup does not outlive the window into the next case.
    w.MainMenu->hide();
}

void tst_FrmMain::trayDoubleClick_data()
{
    QTest::addColumn<bool>("flashing");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("dialogs");

    QTest::newRow("quiet: shows the window") << false << true << true << QStringList();
    QTest::newRow("flashing: opens the first waiting")
        << true << true << false << QStringList{u"V77@2"_s};
    QTest::newRow("flashing, nobody waits any more") << true << false << false << QStringList();
}

void tst_FrmMain::trayDoubleClick()
{
    QFETCH(bool, flashing);
    QFETCH(bool, waiting);
    QFETCH(bool, shown);
    QFETCH(QStringList, dialogs);

    m_f->make();
    frmMain &w = *m_f->window;
    Visitors &visitors = m_f->console->visitors();
    visitors.append(u"66"_s);
    // append returns something that dereferences to the new visitor's slot, used to edit the
    // second visitor.
    const qint16 slot = *visitors.append(u"77"_s);
    if (waiting)
        visitors.edit(slot).Inbox = u"\0"_s + u"03\t0\t你好\t"_s;
    QTimer &flash = m_f->console->flasher().Timer_Flash;
    if (flashing)
        flash.start();

    // While flashing, a double-click opens the first waiting visitor's dialog instead of showing
    // the window; if nobody waits, nothing opens and the window stays hidden. Flashing stops in
    // every row.
    emit w.cSysTray1->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(w.isVisible(), shown);
    QCOMPARE(m_f->ui.dialogs, dialogs);
    QVERIFY(!flash.isActive());

    // A single click does neither.
    w.hide();
    if (flashing)
        flash.start();
    // Trigger is a single click: no window, no dialog.
    emit w.cSysTray1->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!w.isVisible());
    QCOMPARE(m_f->ui.dialogs, dialogs);
}

void tst_FrmMain::trayIcons()
{
    m_f->make();
    frmMain &w = *m_f->window;
    const qint64 normal = w.windowIcon().cacheKey();
    // The message icon differs from the window icon; switching back to Normal gives exactly the
    // window icon again, with the same cacheKey.
    w.setTrayIcon(VisitorUi::TrayIcon::Message);
    QVERIFY(w.cSysTray1->icon().cacheKey() != normal);
    QVERIFY(!w.cSysTray1->icon().isNull());
    w.setTrayIcon(VisitorUi::TrayIcon::Normal);
    QCOMPARE(w.cSysTray1->icon().cacheKey(), normal);
}

void tst_FrmMain::statusLineDoubleClick_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("loginQueued");

    QTest::newRow("WEB: try P2P again") << "WEB"
                                        << "正在尝试P2P连接方式..." << true;
    QTest::newRow("SERVER: reconnect the relay") << "SERVER"
                                                 << "正在连接服务器..." << false;
    QTest::newRow("P2P: nothing") << "P2P"
                                  << "" << false;
}

void tst_FrmMain::statusLineDoubleClick()
{
    QFETCH(QString, mode);
    QFETCH(QString, status);
    QFETCH(bool, loginQueued);

    m_f->make();
    frmMain &w = *m_f->window;
    w.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    m_f->console->session().ConnectMode = mode;
    // setStatusText writes into La[1], the line that reacts to double-clicks.
    w.setStatusText(u"连接方式:Web定时更新"_s);
    QCOMPARE(w.La[1]->text(), u"连接方式:Web定时更新"_s);

    QTest::mouseDClick(w.La[0], Qt::LeftButton); // the name does nothing
    QVERIFY(m_f->ui.statusTexts.isEmpty());
    // Double-clicking La[1] acts on ConnectMode: WEB shows that P2P is being tried and queues a
    // login request, SERVER only shows that it is reconnecting, and P2P does nothing.
    QTest::mouseDClick(w.La[1], Qt::LeftButton);
    QCOMPARE(m_f->ui.status(), status);
    const auto &queue = m_f->console->webApi().RequestQueue();
    QCOMPARE(queue.size(), loginQueued ? 1 : 0);
    if (loginQueued)
        QVERIFY(queue.first().body.startsWith(u"utype=user&token=01"_s));
}

void tst_FrmMain::faceClick()
{
    m_f->make();
    frmMain &w = *m_f->window;
    w.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The pointing hand is shown while Settings can open.
    QCOMPARE(w.Face->cursor().shape(), Qt::PointingHandCursor);
    // Only the left button opens Settings, at tab 2.
    QTest::mouseClick(w.Face, Qt::RightButton);
    QVERIFY(m_f->windows.opened.isEmpty());
    QTest::mouseClick(w.Face, Qt::LeftButton);
    QCOMPARE(m_f->windows.opened, (Opened{{Window::Settings, 2}}));
}

void tst_FrmMain::facePicture_data()
{
    QTest::addColumn<QByteArray>("file"); // face.gif of the program folder; null: none
    QTest::addColumn<bool>("own");

    // Builds a small red PNG in memory; the test expects it shown even though it is saved under
    // the name face.gif.
    QByteArray red;
    QBuffer buffer(&red);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(&buffer, "PNG");

    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("operator's picture") << red << true;
    // A GIF header followed by no image: loading fails and the built-in picture is kept.
    QTest::newRow("broken file") << QByteArray("GIF89a not really") << false;
}

void tst_FrmMain::facePicture()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, own);

    // The null row writes no file, so the window finds no picture to load.
    if (!file.isNull()) {
        QFile face(m_f->home.filePath(u"face.gif"_s));
        QVERIFY(face.open(QIODevice::WriteOnly));
        face.write(file);
    }
    m_f->make();
    const QImage shown = m_f->window->Face->pixmap().toImage();
    QVERIFY(!shown.isNull()); // the built-in picture when there is no usable file
    // The centre pixel (4, 4) is red only when the file's picture is used.
    QCOMPARE(shown.pixelColor(4, 4) == QColor(Qt::red), own);
    QCOMPARE(m_f->window->Face->geometry().size(), QSize(40, 40)); // stretched
}

void tst_FrmMain::edgeHidingOnTimer1()
{
    m_f->make();
    frmMain &w = *m_f->window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Stopped so ticks come only from tickTimer1 and the steps can be counted.
    w.Timer1.stop(); // the test drives the ticks
    const QRect screen = w.screen()->geometry();
    // The cursor is parked far from the window so it does not count as touching the strip.
    QCursor::setPos(screen.bottomRight() - QPoint(10, 10));
    // A top at y 0 docks the window to the top edge, which starts hiding upward.
    w.move(100, 0);

    // Up by an eighth of the remaining way, until only the strip of 40 twips shows.
    const int height = w.frameGeometry().height() * 15;
    w.tickTimer1();
    QCOMPARE(w.frameGeometry().top(), qFloor(-(height - 40) / 8.0 / 15));
    QCOMPARE(w.x(), 100);
    // Sixty more ticks let it settle at floor((40 - 7800) / 15) = floor(-517.3) = -518, leaving 40
    // twips showing.
    for (int i = 0; i < 60; ++i)
        w.tickTimer1();
    QCOMPARE(w.frameGeometry().top(), qFloor((40 - height) / 15.0));

    // Touching the strip brings it back at once.
    QCursor::setPos(QPoint(150, 0));
    w.tickTimer1();
    QCOMPARE(w.frameGeometry().top(), -1); // -10 twips

    // Docked right it ends at screen width - 40 twips.
    QCursor::setPos(screen.bottomLeft() + QPoint(10, -10));
    // The right edge touches the screen's right side, so hiding goes sideways and y is left alone.
    w.move(screen.width() - w.width(), 50);
    for (int i = 0; i < 60; ++i)
        w.tickTimer1();
    // 40 twips are about 2.7 pixels; the test expects the left edge at screen width - 2.
    QCOMPARE(w.frameGeometry().left(), screen.width() - 2);
    QCOMPARE(w.y(), 50);
}

void tst_FrmMain::autoHideOffKeepsWindow()
{
    // Set in the fixture's settings before make, so the window starts with hiding switched off.
    m_f->settings.AutoHide = 0;
    m_f->make();
    frmMain &w = *m_f->window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCursor::setPos(w.screen()->geometry().bottomRight() - QPoint(10, 10));
    w.move(100, 0);
    for (int i = 0; i < 10; ++i)
        w.tickTimer1();
    // Ten ticks at the top edge leave the window where it is.
    QCOMPARE(w.pos(), QPoint(100, 0));

    // Switched on in the settings, it takes effect at the next tick.
    m_f->console->settings().AutoHide = 1;
    w.tickTimer1();
    QVERIFY(w.y() < 0);
}

void tst_FrmMain::showingPausesEdgeHiding()
{
    m_f->make();
    frmMain &w = *m_f->window;
    const QRect screen = w.screen()->geometry();
    w.show();
    w.move(-100, -100);
    // showMainWindow pulls an off-screen window back to the screen's top-left and stops Timer1, so
    // it does not hide while being shown.
    w.showMainWindow();
    QCOMPARE(w.pos(), screen.topLeft()); // back on screen
    QVERIFY(!w.Timer1.isActive());

    // A window running past the right side is pulled back until its frame's right edge equals the
    // screen's.
    w.move(screen.width() - 50, 20);
    w.showMainWindow();
    QCOMPARE(w.frameGeometry().right(), screen.right());
    QVERIFY(!w.Timer1.isActive());

    // The next mouse move over the window lets it hide again.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A mouse move over the list's viewport restarts Timer1.
    QTest::mouseMove(w.UserList->viewport());
    QTRY_VERIFY(w.Timer1.isActive());
}

void tst_FrmMain::quitSavesAndEndsWithoutService()
{
    m_f->make();
    QVERIFY(m_f->console->load());
    frmMain &w = *m_f->window;
    w.showMainWindow();
    // Changed in memory only; the final check shows this value is what gets written.
    m_f->console->settings().AutoHide = 0;
    QTimer &Timer3 = m_f->console->Timer3();

    // Quit hides the window and tray icon, queues a logout request and starts Timer3 at 5 s,
    // instead of ending at once.
    w.menuItem(u"Quit"_s)->trigger();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.cSysTray1->isVisible());
    QCOMPARE(m_f->console->webApi().RequestQueue().last().body, u"utype=user&token=88"_s);
    QVERIFY(Timer3.isActive());
    QCOMPARE(Timer3.interval(), 5000);
    QVERIFY(Timer3.remainingTime() <= 5000);

    // The service takes the requests and never answers.
    QTRY_VERIFY(!m_f->web.requests().isEmpty());
    QVERIFY(m_f->quitSteps.isEmpty());
    QVERIFY(!QFileInfo::exists(m_f->iniPath()));

    // Timer3's tick ends the program, settings written.
    m_f->console->SaveAndQuit();
    // SaveAndQuit stops Timer3, records closing before ending and writes the settings file.
    QVERIFY(!Timer3.isActive());
    QCOMPARE(m_f->quitSteps, QStringList({u"close"_s, u"end"_s}));
    QCOMPARE(AppSettings::load(m_f->iniPath()).AutoHide, qint16(0));
    // Values not changed in memory, such as Port, are written as the fixture set them.
    QCOMPARE(AppSettings::load(m_f->iniPath()).Port, m_f->settings.Port);
}

void tst_FrmMain::openInExplorer_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("web");    // handed to the URL opener
    QTest::addColumn<QString>("folder"); // handed to the desktop as a folder

    // The temporary folder exists, which the "folder" row needs.
    const QString temp = QDir::tempPath();
    QTest::newRow("http") << "http://127.0.0.1:8080/help.htm"
                          << "http://127.0.0.1:8080/help.htm"
                          << "";
    QTest::newRow("https") << "https://127.0.0.1/a?b=c"
                           << "https://127.0.0.1/a?b=c"
                           << "";
    // An existing absolute folder goes to the desktop as a file URL, not to the URL opener.
    QTest::newRow("folder") << temp << "" << QUrl::fromLocalFile(temp).toString();
    // The remaining rows are refused: a missing or relative folder, a file URL given as text,
    // schemes other than http and https, an http URL with no host, text that is neither URL nor
    // path, and an empty string.
    QTest::newRow("missing folder") << temp + u"/no-such-folder-here" << ""
                                    << "";
    QTest::newRow("relative folder") << "."
                                     << ""
                                     << "";
    QTest::newRow("file url") << QUrl::fromLocalFile(temp).toString() << ""
                              << "";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/"
                                  << ""
                                  << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << ""
                            << "";
    QTest::newRow("no host") << "http:///help.htm"
                             << ""
                             << "";
    QTest::newRow("command line") << "\" & calc.exe & \""
                                  << ""
                                  << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void tst_FrmMain::openInExplorer()
{
    QFETCH(QString, target);
    QFETCH(QString, web);
    QFETCH(QString, folder);

    RecordingOpener opener;
    FolderOpener folders;
    // OpenInExplorer returns true only when it handed the target to one of the two openers.
    QCOMPARE(OpenInExplorer(target, opener), !web.isEmpty() || !folder.isEmpty());
    QCOMPARE(opener.urls, web.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(web)});
    QCOMPARE(folders.urls, folder.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(folder)});
}

// QTEST_MAIN creates the application object the widgets, timers and tray icon need before running
// every test function.
QTEST_MAIN(tst_FrmMain)
#include "tst_frmmain_shell.moc"
