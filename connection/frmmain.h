#pragma once

#include "connection/frmmainwindows.h"
#include "visitors/visitorui.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <array>

class Console;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolBar;
class QTreeWidget;
class UrlOpener;
class UserDialogs;

// The main window: a narrow panel that lives in the tray, with the operator's picture and
// name, the status line, the visitor list and a small tool bar. Closing or minimising only
// hides it; docked at the top, left or right screen edge it slides out of view until the
// mouse touches the strip left on screen.
//
// The controls keep the console's names; they are public like the window's commands, so that
// the console's window side and the tests can reach them.
class frmMain final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMain)

public:
    // Window sizes, twips.
    static constexpr int DesignWidth = 3660;
    static constexpr int DesignHeight = 7680;
    static constexpr int MinWidth = 3000;
    static constexpr int MinHeight = 6000;

    frmMain(Console &console,
            UserDialogs &dialogs,
            UrlOpener &urlOpener,
            FrmMainWindows &windows,
            QWidget *parent = nullptr);
    ~frmMain() override;

    QLabel *Face = nullptr;
    std::array<QLabel *, 2> La{};
    QTreeWidget *UserList = nullptr;
    QFrame *BottomBar = nullptr;
    QToolBar *Toolbar1 = nullptr;
    QSystemTrayIcon *cSysTray1 = nullptr;
    QMenu *MainMenu = nullptr;
    QTimer Timer1; // edge hiding, every 20 ms from load on

    // The menu item or tool bar button of that name ("ShowMain", "Quit"; "Menu", "Share" …).
    QAction *menuItem(const QString &name) const;
    QAction *toolbarButton(const QString &key) const;

    // What the console shows on this window.
    void setStatusText(const QString &text);
    void setOperatorName(const QString &name);
    void setTrayIcon(VisitorUi::TrayIcon icon);
    // The picture "\face.gif" of the program folder, else the built-in one.
    void loadFace();

    // Without a system tray a hidden window could never come back: the window then keeps a
    // task-bar entry and closing or minimising only minimises it.
    void setTrayAvailable(bool available);

    void showMainWindow();
    void tickTimer1();
    void trayDoubleClicked();
    void toolbarButtonClicked(const QString &key);
    void faceClicked();
    void statusDoubleClicked();
    void Quit();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void buildToolbar();
    void layoutControls();
    void openWindow(FrmMainWindows::Window window, int tab = 0);
    QRect screenRect() const;

    Console &m_console;
    UserDialogs &m_dialogs;
    UrlOpener &m_urlOpener;
    FrmMainWindows &m_windows;
    QIcon m_normalIcon;
    QIcon m_messageIcon;
    bool m_trayAvailable = true;
};
