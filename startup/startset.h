#pragma once

#include "platform/instancelock.h"
#include "platform/regedit.h"
#include "startup/appsettings.h"
#include "startup/programinfo.h"

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ComponentProvider;
class EmbeddedResources;
class ProcessLauncher;
class UserDialogs;

// The platform services start-up uses; the program passes the real ones, tests their own.
struct StartupServices
{
    UserDialogs &dialogs;
    ProcessLauncher &launcher;
    ComponentProvider &components;
    const EmbeddedResources &resources;
    const Clock &clock;
    std::function<void()> letEventsRun;
    QString autostartFolder = QString::fromLatin1(Regedit::DefaultFolder);
};

// What start-up leaves when the program goes on to its main window.
struct StartedProgram
{
    std::unique_ptr<InstanceLock> instance; // held for the whole run
    AppSettings settings;
};

namespace Startup {
// The updater program's file in the program folder.
inline constexpr const char *UpdaterFile = "update";
inline constexpr qint16 UpdaterResourceId = 101;
inline constexpr const char *UpdaterResourceType = "CUSTOM";
// How long a leftover updater that cannot be deleted is retried before start-up goes on.
inline constexpr qint64 LeftoverRetryMs = 10'000;

struct Component
{
    const char *identifier;
    qint16 resourceId;
    const char *file; // in the program folder
    qint32 byteCount;
};
// The components the windows use, in the order they are checked.
extern const Component ComponentTable[5];

// Writes the embedded updater program to path, ready to run; false when it is not all there.
bool extractUpdater(const QString &path, const EmbeddedResources &resources);
// The updater's command line for this run: the program's name, the process it waits for
// (this one), the program file that runs, and the arguments the new version starts with.
QStringList updaterArguments(const ProgramInfo &program);
} // namespace Startup

// Runs start-up up to the main window: nothing when the program is to end (another copy runs,
// or a pending update was handed to the updater); otherwise the loaded settings, auto-start
// applied, ready for frmMain.
std::optional<StartedProgram> StartSet(const ProgramInfo &program, StartupServices &services);
