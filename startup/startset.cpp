/*
 * Runs start-up checks in a fixed order: the single-instance lock, a pending update handed to the
 * updater, removal of a leftover updater, registration of missing components, then settings and
 * auto-start. Every platform action goes through StartupServices, so dialogs, launches, clock and
 * event pumping can be replaced as a whole.
 */
#include "startup/startset.h"

#include "platform/clock.h"
#include "platform/components.h"
#include "platform/processlauncher.h"
#include "platform/resources.h"
#include "platform/userdialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Each row gives the identifier tested for availability, the embedded resource id, the target file
// relative to the program folder and the byte count to extract.
const Startup::Component Startup::ComponentTable[5] = {
    {"MSWinsock.Winsock.1", 101, "bin/MSWINSCK.OCX", 108336},
    {"SysTrayCtl.cSysTray", 102, "bin/Systray.ocx", 41041},
    {"Codejock.SkinFramework.12.0.1", 103, "bin/skin.ocx", 518064},
    {"MSComctlLib.TabStrip.2", 104, "bin/MSCOMCTL.OCX", 1077344},
    {"MSComDlg.CommonDialog.1", 105, "bin/Comdlg32.ocx", 140096},
};

bool Startup::extractUpdater(const QString &path, const EmbeddedResources &resources)
{
    const QString type = QString::fromLatin1(Startup::UpdaterResourceType);
    // The size comes from the resource itself; an empty resource gives 0, and the result is then
    // false.
    const qint32 size = static_cast<qint32>(
        resources.LoadResData(Startup::UpdaterResourceId, type).size());
    resources.ExtractResourceFile(path, size, Startup::UpdaterResourceId, type);
    // A program file needs the right to run here.
    QFile::setPermissions(path,
                          QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                              | QFileDevice::ExeOther);
    return size > 0 && QFileInfo(path).size() == size;
}

QStringList Startup::updaterArguments(const ProgramInfo &program)
{
    // For name "pelora" at "/h/pelora" started with --home /h, this gives pelora --wait 4321
    // --program /h/pelora -- --home /h; what follows "--" is what the new version starts with.
    return QStringList{program.executableName,
                       QStringLiteral("--wait"),
                       QString::number(QCoreApplication::applicationPid()),
                       QStringLiteral("--program"),
                       program.executablePath,
                       QStringLiteral("--")}
           + program.startArguments;
}

namespace {

void handOverUpdate(const ProgramInfo &program, StartupServices &services)
{
    const QString updater = program.filePath(QString::fromLatin1(Startup::UpdaterFile));
    // An updater already in the folder is used as it is rather than extracted again; the launch is
    // made in either case.
    if (!QFileInfo::exists(updater))
        Startup::extractUpdater(updater, services.resources);
    services.launcher.start(updater,
                            Startup::updaterArguments(program),
                            program.folder,
                            WindowStyle::Hidden);
}

// The updater of a finished update may still be ending; a file that can never be deleted is
// given up on after a while.
void deleteLeftoverUpdater(const ProgramInfo &program, StartupServices &services)
{
    const QString updater = program.filePath(QString::fromLatin1(Startup::UpdaterFile));
    const QDateTime start = services.clock.now();
    // Each pass retries the removal and lets events run, so an updater still shutting down can let
    // go of the file; a clock that goes backwards also stops the loop.
    while (QFileInfo::exists(updater)) {
        QFile::remove(updater);
        services.letEventsRun();
        const qint64 elapsed = start.msecsTo(services.clock.now());
        if (elapsed < 0 || elapsed >= Startup::LeftoverRetryMs)
            break;
    }
}

void checkComponents(const ProgramInfo &program, StartupServices &services)
{
    for (const Startup::Component &row : Startup::ComponentTable) {
        if (services.components.isAvailable(QString::fromLatin1(row.identifier)))
            continue;
        const QString file = QString::fromLatin1(row.file);
        QDir(program.folder).mkpath(QStringLiteral("bin"));
        services.resources.ExtractResourceFile(program.filePath(file),
                                               row.byteCount,
                                               row.resourceId,
                                               QStringLiteral("OCX"));
        // regsvr32 gets the path relative to the program folder it runs in, and /s keeps it
        // silent.
        services.launcher.start(QStringLiteral("regsvr32"),
                                {QStringLiteral("/s"), file},
                                program.folder,
                                WindowStyle::Hidden);
    }
}

} // namespace

std::optional<StartedProgram> StartSet(const ProgramInfo &program, StartupServices &services)
{
    // The lock is held through a unique_ptr so StartedProgram can keep it for the run; on either
    // early return it is destroyed.
    auto instance = std::make_unique<InstanceLock>(program.folder);
    if (!instance->tryAcquire()) {
        services.dialogs.message({QStringLiteral("本软件已经在运行中了,请勿重复打开！"),
                                  QStringLiteral("提示"),
                                  Dialog::Icon::Information,
                                  Dialog::Buttons::Ok});
        return std::nullopt;
    }

    // A file named after the executable plus ".newver" marks a pending update; start-up stops here
    // and leaves the restart to the updater.
    if (QFileInfo::exists(program.filePath(program.executableName + QStringLiteral(".newver")))) {
        handOverUpdate(program, services);
        return std::nullopt;
    }

    deleteLeftoverUpdater(program, services);
    checkComponents(program, services);

    StartedProgram started{std::move(instance),
                           AppSettings::load(program.filePath(QStringLiteral("Setting.ini")))};
    Regedit(services.autostartFolder)
        .AutoRun(started.settings.AutoRun, program.executablePath, program.startArguments);
    return started;
}
