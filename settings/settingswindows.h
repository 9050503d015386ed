#pragma once

#include "connection/frmmainwindows.h"
#include "settings/configrequests.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;
class SkinEngine;
class UrlOpener;
class UserDialogs;
class frmConfig;
class frmHistory;
class frmReport;

// Opens the settings, history and statistics windows for the main window: each is created on
// first use, shown not modal and focused, and discarded when closed.
class SettingsWindows final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindows)

public:
    SettingsWindows(const ConfigContext &context,
                    UserDialogs &dialogs,
                    UrlOpener &urlOpener,
                    SkinEngine &skinEngine,
                    QObject *parent = nullptr);
    ~SettingsWindows() override;

    // The main window and its picture Face: the windows take its icon, the avatar follows it.
    void setMainWindow(QWidget *mainWindow, QLabel *face);

    // The settings window at tab 1 to 4 ("Config", "Account", "Skins", "Code").
    void LoadTab(int index);
    // The history viewer, for one visitor or (empty) the first listed; focused.
    void LoadHistory(const QString &visitorNo);
    // The statistics window, shown and focused.
    void showReport();

    // The main window's commands: true for the settings, history and statistics windows.
    static bool canOpen(FrmMainWindows::Window window);
    // Opens one of them as the menu, tool bar or picture asks (`tab` for the settings window;
    // the history viewer for no particular visitor).
    void open(FrmMainWindows::Window window, int tab);

    // Message codes "21" and "22" from the service: reload the icon panel and the avatar.
    // Without a settings window the main window's picture still follows face.gif.
    void LoadIcon();
    void LoadFace();

    frmConfig *config() const;
    frmHistory *history() const;
    frmReport *report() const;

private:
    QIcon mainIcon() const;

    ConfigContext m_context;
    UserDialogs &m_dialogs;
    UrlOpener &m_urlOpener;
    SkinEngine &m_skinEngine;
    QPointer<QWidget> m_mainWindow;
    QPointer<QLabel> m_mainFace;
    QPointer<frmConfig> m_config;
    QPointer<frmHistory> m_history;
    QPointer<frmReport> m_report;
};
