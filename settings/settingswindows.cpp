/*
 * Creates the settings, history and statistics windows on demand and keeps each behind a QPointer.
 * The pointer turns null when its window is destroyed, so the next request builds a new window;
 * the statistics window deletes itself when closed. Windows created before setMainWindow get an
 * empty icon, and a settings window created then gets a null face label.
 */
#include "settings/settingswindows.h"

#include "connection/session.h"
#include "settings/frmconfig.h"
#include "settings/frmhistory.h"
#include "settings/frmreport.h"
#include "startup/programinfo.h"

#include <QLabel>

SettingsWindows::SettingsWindows(const ConfigContext &context,
                                 UserDialogs &dialogs,
                                 UrlOpener &urlOpener,
                                 SkinEngine &skinEngine,
                                 QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_dialogs(dialogs)
    , m_urlOpener(urlOpener)
    , m_skinEngine(skinEngine)
{}

SettingsWindows::~SettingsWindows()
{
    // Only windows still alive are deleted: the QPointer of a destroyed window is null, and
    // deleting null does nothing.
    delete m_config;
    delete m_history;
    delete m_report;
}

frmConfig *SettingsWindows::config() const
{
    return m_config;
}

frmHistory *SettingsWindows::history() const
{
    return m_history;
}

frmReport *SettingsWindows::report() const
{
    return m_report;
}

void SettingsWindows::setMainWindow(QWidget *mainWindow, QLabel *face)
{
    m_mainWindow = mainWindow;
    m_mainFace = face;
}

QIcon SettingsWindows::mainIcon() const
{
    // With no main window set, or one already destroyed, the windows get an empty icon.
    return m_mainWindow ? m_mainWindow->windowIcon() : QIcon();
}

void SettingsWindows::LoadTab(int index)
{
    if (!m_config) {
        m_config = new frmConfig(m_context, m_dialogs, m_urlOpener, m_skinEngine, m_mainFace);
        m_config->setWindowIcon(mainIcon());
    }
    m_config->LoadTab(index);
}

void SettingsWindows::LoadHistory(const QString &visitorNo)
{
    // The viewer is created without a parent, so it is a top-level window and only this object's
    // destructor deletes it.
    if (!m_history)
        m_history = new frmHistory(m_context.program, mainIcon());
    m_history->LoadHistory(visitorNo);
    m_history->raise();
    m_history->activateWindow();
}

void SettingsWindows::showReport()
{
    // Web host, operator id and session secret are read only when the window is created; a window
    // still open keeps the values it was built with.
    if (!m_report)
        m_report = new frmReport(m_context.program.WebHost,
                                 m_context.session.OperatorId,
                                 m_context.session.SessionSecret,
                                 mainIcon());
    // A minimized window is restored first, since show and raise alone leave it minimized.
    if (m_report->isMinimized())
        m_report->showNormal();
    m_report->show();
    m_report->raise();
    m_report->activateWindow();
}

bool SettingsWindows::canOpen(FrmMainWindows::Window window)
{
    using Window = FrmMainWindows::Window;
    return window == Window::Settings || window == Window::History || window == Window::Statistics;
}

void SettingsWindows::open(FrmMainWindows::Window window, int tab)
{
    switch (window) {
    case FrmMainWindows::Window::Settings:
        LoadTab(tab);
        return;
    case FrmMainWindows::Window::History:
        LoadHistory(QString());
        return;
    case FrmMainWindows::Window::Statistics:
        showReport();
        return;
    // canOpen returns false for these two, and here they do nothing.
    case FrmMainWindows::Window::Updater:
    case FrmMainWindows::Window::RunState:
        return;
    }
}

void SettingsWindows::LoadIcon()
{
    if (m_config)
        m_config->LoadIcon();
}

void SettingsWindows::LoadFace()
{
    if (m_config) {
        m_config->LoadFace();
        return;
    }
    // Without a settings window the face is loaded here. A missing or unreadable face.gif gives a
    // null pixmap and leaves the label as it was.
    const QPixmap face(m_context.program.filePath(QStringLiteral("face.gif")));
    if (m_mainFace && !face.isNull())
        m_mainFace->setPixmap(face);
}
