#pragma once

#include "startup/appsettings.h"
#include "startup/saveandquit.h"

#include <QWidget>

// The ending the application object gives: close every top-level window, leave the event loop.
QuitActions applicationQuitActions();

// The main window until the console's own one takes its place: a plain window titled "悦语台"
// whose closing quits the program through SaveAndQuit.
class frmMain final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMain)

public:
    frmMain(const AppSettings &settings, const QString &iniPath, QuitActions actions);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    const AppSettings &m_settings;
    QString m_iniPath;
    QuitActions m_actions;
    bool m_quitting = false;
};
