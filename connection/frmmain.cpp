/*
 * Builds the console's main panel and keeps it alive in the tray. The constructor creates the
 * picture, the two labels, the visitor list, the menu, the tool bar and the tray icon, in that
 * order. It then lays them out, filters every application event and starts Timer1. Each timer tick
 * hands the cursor and frame, relative to the screen, to EdgeHiding::tick and applies the returned
 * move. Menu and tool bar commands either go to the console or pass through openWindow to the
 * FrmMainWindows given at construction. The menu's enabled states are read from that object only
 * once, while the window is being built.
 */
#include "connection/frmmain.h"

#include "connection/console.h"
#include "connection/edgehiding.h"
#include "connection/openinexplorer.h"
#include "platform/userdialogs.h"
#include "visitors/userlist.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// Window geometry is kept in twips, 15 to the pixel.
constexpr int px(int twips)
{
    // Rounds twips to the nearest pixel. For example, 40 twips give (80+15)/30 = 3 pixels, 3660
    // give 244 and 600 give 40.
    return (twips * 2 + EdgeHiding::TwipsPerPixel) / (2 * EdgeHiding::TwipsPerPixel);
}

// The picture's side, twips.
constexpr int FaceSize = 600;

// Dynamic property holding each tool bar action's key, which toolbarButton searches for.
const auto KeyProperty = "key";

} // namespace

frmMain::frmMain(Console &console,
                 UserDialogs &dialogs,
                 UrlOpener &urlOpener,
                 FrmMainWindows &windows,
                 QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_console(console)
    , m_dialogs(dialogs)
    , m_urlOpener(urlOpener)
    , m_windows(windows)
    , m_normalIcon(QStringLiteral(":/icons/tray.png"))
    , m_messageIcon(QStringLiteral(":/icons/tray_message.png"))
{
    setWindowTitle(QStringLiteral("悦语台"));
    setWindowIcon(m_normalIcon);
    setMinimumSize(px(MinWidth), px(MinHeight));
    resize(px(DesignWidth), px(DesignHeight));
    const QRect screen = screenRect();
    // The window's left edge goes to the screen's horizontal middle, and the window is centred
    // vertically. On a 1920-pixel screen starting at 0, x is 960.
    move(screen.left() + screen.width() / 2, screen.top() + (screen.height() - height()) / 2);

    Face = new QLabel(this);
    Face->setGeometry(px(LayoutMargin), px(LayoutMargin), px(FaceSize), px(FaceSize));
    Face->setScaledContents(true);
    // loadFace touches only Face and m_windows, so it can run before the other controls exist.
    loadFace();

    // The operator's name comes from the service: plain text, like the status line.
    for (QLabel *&label : La) {
        label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
    }
    QFont nameFont = La[0]->font();
    nameFont.setBold(true);
    La[0]->setFont(nameFont);
    La[0]->setText(QStringLiteral("在线客服"));

    UserList = new ::UserList(console.visitorList(), console.roster(), this);

    buildMenu();

    BottomBar = new QFrame(this);
    BottomBar->setFrameShape(QFrame::NoFrame);
    buildToolbar();

    // The tray's context menu is MainMenu, so buildMenu must already have run.
    cSysTray1 = new QSystemTrayIcon(m_normalIcon, this);
    cSysTray1->setToolTip(windowTitle());
    cSysTray1->setContextMenu(MainMenu);
    connect(cSysTray1, &QSystemTrayIcon::activated, this, [this](auto reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            trayDoubleClicked();
    });
    cSysTray1->show();

    // The layout relies on BottomBar's fixed height, which buildToolbar set, and on UserList
    // existing.
    layoutControls();

    // Sees the mouse over every control: a move resumes the edge hiding that showing the
    // window paused, and the picture and status line take their clicks.
    qApp->installEventFilter(this);
    // The timer runs from here on. showMainWindow stops it, and a mouse move or enter over this
    // window restarts it.
    Timer1.setInterval(20);
    connect(&Timer1, &QTimer::timeout, this, &frmMain::tickTimer1);
    Timer1.start();
}

frmMain::~frmMain()
{
    // The filter was installed on the application, which outlives this window.
    qApp->removeEventFilter(this);
}

QAction *frmMain::menuItem(const QString &name) const
{
    // The actions created by addAction are direct children of the menu, and the name searched for
    // is the objectName that buildMenu gave them.
    return MainMenu->findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

QAction *frmMain::toolbarButton(const QString &key) const
{
    // This is a linear search over the bar's actions; it returns nullptr for a key no button
    // carries.
    const auto buttons = Toolbar1->actions();
    for (QAction *button : buttons) {
        if (button->property(KeyProperty).toString() == key)
            return button;
    }
    return nullptr;
}

void frmMain::setStatusText(const QString &text)
{
    La[1]->setText(text);
}

void frmMain::setOperatorName(const QString &name)
{
    La[0]->setText(name);
    layoutControls();
}

void frmMain::setTrayIcon(VisitorUi::TrayIcon icon)
{
    // Every icon value other than Message shows the normal icon.
    cSysTray1->setIcon(icon == VisitorUi::TrayIcon::Message ? m_messageIcon : m_normalIcon);
}

void frmMain::buildMenu()
{
    using Window = FrmMainWindows::Window;
    MainMenu = new QMenu(QStringLiteral("主菜单"), this);
    // The enabled flag is fixed here; a later change in canOpen does not update these items.
    const auto item = [this](const char *name, const QString &caption, bool enabled, auto handler) {
        QAction *action = MainMenu->addAction(caption);
        action->setObjectName(QLatin1StringView(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, handler);
    };
    // Read once and shared by the three items that open the settings window.
    const bool settings = m_windows.canOpen(Window::Settings);

    item("ShowMain", QStringLiteral("显示主窗口"), true, [this] { showMainWindow(); });
    MainMenu->addSeparator();
    item("GetCode", QStringLiteral("获取网页嵌入代码"), settings, [this] {
        openWindow(Window::Settings, 4);
    });
    item("UpdateShare", QStringLiteral("更新共享资源列表"), m_windows.canUpdateShare(), [this] {
        m_windows.UpdateShare();
    });
    MainMenu->addSeparator();
    item("ConfigSet", QStringLiteral("基本信息设置"), settings, [this] {
        openWindow(Window::Settings, 1);
    });
    item("SkinSel", QStringLiteral("皮肤管理器"), settings, [this] {
        openWindow(Window::Settings, 3);
    });
    item("ViewHistory", QStringLiteral("查看聊天记录"), m_windows.canOpen(Window::History), [this] {
        openWindow(Window::History);
    });
    MainMenu->addSeparator();
    item("TheHelp", QStringLiteral("使用帮助"), true, [this] {
        // The link is WebHost with "help.htm" appended directly, so WebHost has to end in a
        // separator.
        OpenInExplorer(m_console.program().WebHost + u"help.htm", m_urlOpener);
    });
    item("CheckNewVer", QStringLiteral("检查最新版本"), m_windows.canOpen(Window::Updater), [this] {
        openWindow(Window::Updater);
    });
    item("MyDebug", QStringLiteral("运行状态分析"), m_windows.canOpen(Window::RunState), [this] {
        openWindow(Window::RunState);
    });
    MainMenu->addSeparator();
    item("OpenKeyFile", QStringLiteral("导入特征文件"), true, [this] { m_console.OpenKeyFile(); });
    item("SaveKeyFile", QStringLiteral("保存特征文件"), true, [this] { m_console.SaveKeyFile(); });
    MainMenu->addSeparator();
    item("Quit", QStringLiteral("注销退出"), true, [this] { Quit(); });
}

void frmMain::buildToolbar()
{
    // ImageList1, counted from 1: settings, code, statistics, share, menu.
    const auto image = [](int index) {
        // Index n loads toolbarn.png; the buttons use 5, 2 and 4.
        return QIcon(QStringLiteral(":/icons/toolbar%1.png").arg(index));
    };
    Toolbar1 = new QToolBar(BottomBar);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Toolbar1->setIconSize(QSize(16, 16));
    Toolbar1->move(1, 1);
    const auto button = [this](const QString &key, const QString &caption, const QIcon &icon) {
        QAction *action = Toolbar1->addAction(icon, caption);
        action->setProperty(KeyProperty, key);
        connect(action, &QAction::triggered, this, [this, key] { toolbarButtonClicked(key); });
        return action;
    };
    button(QStringLiteral("Menu"), QStringLiteral("菜单"), image(5));
    // Only Code depends on a window being available; Menu and Share are always enabled.
    button(QStringLiteral("Code"), QStringLiteral("代码"), image(2))
        ->setEnabled(m_windows.canOpen(FrmMainWindows::Window::Settings));
    button(QStringLiteral("Share"), QStringLiteral("共享"), image(4));
    Toolbar1->adjustSize();
    // BottomBar takes the tool bar's natural height, which layoutControls then reads.
    BottomBar->setFixedHeight(Toolbar1->height());
}

void frmMain::loadFace()
{
    QPixmap picture(m_console.program().filePath(QStringLiteral("face.gif")));
    // A missing or unreadable face.gif gives a null pixmap, and the built-in picture is used
    // instead.
    if (picture.isNull())
        picture.load(QStringLiteral(":/icons/face.png"));
    Face->setPixmap(picture);
    // The hand cursor appears only when the picture's click can open the settings window.
    if (m_windows.canOpen(FrmMainWindows::Window::Settings))
        Face->setCursor(Qt::PointingHandCursor);
}

void frmMain::layoutControls()
{
    const int margin = px(LayoutMargin);
    // right() is inclusive, hence the +1. A picture 40 pixels wide at x = m has its right() at
    // m+39, so the text starts at m+40+margin.
    const int textLeft = Face->geometry().right() + 1 + margin;
    const int textWidth = width() - textLeft - margin;
    // One line each, whatever they show at the moment.
    La[0]->setGeometry(textLeft, Face->y(), textWidth, La[0]->fontMetrics().height());
    // The status line sits px(80) = 5 pixels below the name line.
    La[1]->setGeometry(textLeft,
                       La[0]->geometry().bottom() + 1 + px(80),
                       textWidth,
                       La[1]->fontMetrics().height());

    // The bar is pinned to the bottom edge, and the visitor list fills the space between the
    // picture and the bar.
    BottomBar->setGeometry(margin,
                           height() - BottomBar->height() - margin,
                           width() - px(2 * LayoutMargin),
                           BottomBar->height());
    Toolbar1->resize(BottomBar->width(), Toolbar1->height());
    const int listTop = Face->geometry().bottom() + 1 + margin;
    UserList->setGeometry(margin,
                          listTop,
                          width() - px(2 * LayoutMargin),
                          BottomBar->y() - margin - listTop);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout happens while minimised. The window hides only if a tray icon can bring it back.
    if (isMinimized()) {
        if (m_trayAvailable)
            hide();
        return;
    }
    const QSize least(px(MinWidth), px(MinHeight));
    // The enlarging resize triggers another resizeEvent, which does the layout; that is why this
    // one returns.
    if (width() < least.width() || height() < least.height()) {
        resize(size().expandedTo(least));
        return;
    }
    layoutControls();
}

void frmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Catches minimising that produces no resize event.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_trayAvailable)
        hide();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window alive; closing only hides or minimises it.
    event->ignore();
    if (m_trayAvailable)
        hide();
    else
        showMinimized();
}

void frmMain::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    const Qt::WindowType type = available ? Qt::Tool : Qt::Window;
    // Only the type bits change, so the minimise and close hints stay. Qt::Tool gives no task-bar
    // entry. In Qt, setWindowFlags hides the window, so it has to be shown again afterwards.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | type);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        // The filter sees events for every object, so only widgets inside this window restart the
        // timer.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && widget->window() == this && !Timer1.isActive())
            Timer1.start();
        break;
    case QEvent::MouseButtonDblClick:
        // A left double-click on the status line asks the connection to retry.
        if (watched == La[1] && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            statusDoubleClicked();
        break;
    case QEvent::MouseButtonRelease:
        // A release counts as a click only inside the picture, so dragging off the picture before
        // releasing cancels it.
        if (const auto *mouse = static_cast<QMouseEvent *>(event);
            watched == Face && mouse->button() == Qt::LeftButton
            && Face->rect().contains(mouse->position().toPoint()))
            faceClicked();
        break;
    default:
        break;
    }
    // Returns the base result, so the filtered events still reach their targets.
    return QWidget::eventFilter(watched, event);
}

QRect frmMain::screenRect() const
{
    return screen()->geometry();
}

void frmMain::showMainWindow()
{
    // Clears only the minimised bit, leaving a maximised state as it was.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();

    const QRect screen = screenRect();
    QRect frame = frameGeometry();
    // A frame slid past the top, left or right edge is pulled fully back on screen; the bottom is
    // not checked. right() is inclusive, hence screen.right()+1 minus the width.
    if (frame.top() < screen.top())
        frame.moveTop(screen.top());
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    else if (frame.right() > screen.right())
        frame.moveLeft(screen.right() + 1 - frame.width());
    move(frame.topLeft());
    // Stopping the timer keeps the window from sliding away again right after being shown, until
    // the mouse reaches it.
    Timer1.stop();
}

void frmMain::tickTimer1()
{
    // AutoHide 0 keeps the window where the operator put it.
    if (m_console.settings().AutoHide == 0)
        return;
    const QRect screen = screenRect();
    const bool shown = isVisible() && !isMinimized() && !isMaximized();
    // EdgeHiding works from the screen's top-left corner as (0,0), so the cursor and frame are
    // shifted here and the screen offset is added back when moving. Both frameGeometry and move
    // use the frame's position.
    const EdgeHiding::Move step = EdgeHiding::tick({QCursor::pos() - screen.topLeft(),
                                                    frameGeometry().translated(-screen.topLeft()),
                                                    screen.width(),
                                                    shown});
    // Axis::None leaves the window where it is; each other axis changes only its own coordinate.
    if (step.axis == EdgeHiding::Move::Axis::Top)
        move(x(), screen.top() + step.pixels);
    else if (step.axis == EdgeHiding::Move::Axis::Left)
        move(screen.left() + step.pixels, y());
    if (step.raise)
        raise();
}

void frmMain::trayDoubleClicked()
{
    // The window is shown only when the flasher's trayClicked returns false.
    if (!m_console.flasher().trayClicked())
        showMainWindow();
}

void frmMain::openWindow(FrmMainWindows::Window window, int tab)
{
    // Checked again, so a command for a window that cannot open does nothing.
    if (m_windows.canOpen(window))
        m_windows.open(window, tab);
}

void frmMain::toolbarButtonClicked(const QString &key)
{
    using Window = FrmMainWindows::Window;
    if (key == u"Menu") {
        // The menu opens upwards, with its bottom edge at the visitor list's bottom-left corner,
        // just above the tool bar.
        const QPoint corner = UserList->mapToGlobal(QPoint(0, UserList->height()));
        MainMenu->popup(corner - QPoint(0, MainMenu->sizeHint().height()));
    } else if (key == u"Code") {
        openWindow(Window::Settings, 4);
    } else if (key == u"Share") {
        // Outside P2P mode the notice is shown, but the folder is still created and opened. mkpath
        // also creates missing parent folders and succeeds if the folder already exists.
        if (m_console.session().ConnectMode != u"P2P")
            m_dialogs.message(
                {QStringLiteral("只有使用P2P方式连接时,远程用户才可以访问您的共享资源"),
                 QStringLiteral("提示"),
                 Dialog::Icon::Information,
                 Dialog::Buttons::Ok});
        const QString folder = m_console.program().filePath(QStringLiteral("share"));
        QDir().mkpath(folder);
        OpenInExplorer(folder, m_urlOpener);
    } else if (key == u"Config") {
        openWindow(Window::Settings, 1);
    } else if (key == u"Report") {
        openWindow(Window::Statistics);
    }
}

void frmMain::faceClicked()
{
    // A click on the picture opens the settings window at page 2.
    openWindow(FrmMainWindows::Window::Settings, 2);
}

void frmMain::statusDoubleClicked()
{
    m_console.connection().manualRetry();
}

void frmMain::Quit()
{
    // The window and the tray icon disappear before the console's quit begins.
    hide();
    cSysTray1->hide();
    // Logout and the 5 s deadline of Timer3.
    m_console.Quit();
}
