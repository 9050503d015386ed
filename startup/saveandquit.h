#pragma once

#include <functional>

struct AppSettings;
class QString;
class QTimer;

// What ending the program needs from the windows side. `end` ends the program whatever
// windows stay open or refused to close.
struct QuitActions
{
    std::function<void()> closeAllWindows;
    std::function<void()> end;
};

// The exit step: stops Timer3 (when there is one), writes the settings (failures ignored),
// closes every window and ends the program.
void SaveAndQuit(QTimer *Timer3,
                 const AppSettings &settings,
                 const QString &iniPath,
                 const QuitActions &actions);
