/*
 * Saves the settings before any window closes and before end is called, so the file is written
 * even when end stops everything at once.
 */
#include "startup/saveandquit.h"

#include "startup/appsettings.h"

#include <QTimer>

void SaveAndQuit(QTimer *Timer3,
                 const AppSettings &settings,
                 const QString &iniPath,
                 const QuitActions &actions)
{
    if (Timer3)
        Timer3->stop();
    settings.save(iniPath);
    actions.closeAllWindows();
    actions.end();
}
