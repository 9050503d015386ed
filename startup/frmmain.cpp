/*
 * The main window: closing it saves the settings and quits through the QuitActions it was given.
 * applicationQuitActions supplies the real ones, which close every window and then quit the event
 * loop.
 */
#include "startup/frmmain.h"

#include <QApplication>
#include <QCloseEvent>

QuitActions applicationQuitActions()
{
    return {&QApplication::closeAllWindows, &QCoreApplication::quit};
}

frmMain::frmMain(const AppSettings &settings, const QString &iniPath, QuitActions actions)
    : m_settings(settings)
    , m_iniPath(iniPath)
    , m_actions(std::move(actions))
{
    setWindowTitle(QStringLiteral("悦语台"));
    // Pixels, not twips.
    resize(260, 560);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing every window closes this one again; quit once.
    if (m_quitting)
        return;
    m_quitting = true;
    SaveAndQuit(nullptr, m_settings, m_iniPath, m_actions);
}
