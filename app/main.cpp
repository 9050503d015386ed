#include "app/consoleprogram.h"
#include "connection/frmmain.h"
#include "platform/clock.h"
#include "platform/components.h"
#include "platform/desktopurlopener.h"
#include "platform/openfilelimit.h"
#include "platform/processlauncher.h"
#include "platform/qtsoundplayer.h"
#include "platform/qttexts.h"
#include "platform/resources.h"
#include "platform/terminationsignals.h"
#include "platform/widgetdialogs.h"
#include "startup/programversion.h"
#include "startup/startset.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPointer>
#include <QThread>
#include <QTranslator>

namespace {
const QCommandLineOption HomeOption(QStringLiteral("home"),
                                    QStringLiteral("Program folder (default: the executable's)."),
                                    QStringLiteral("DIR"));
const QCommandLineOption WebHostOption(QStringLiteral("web-host"),
                                       QStringLiteral("Base address of the service's web host."),
                                       QStringLiteral("URL"));

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("悦语台: the operator console."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(HomeOption);
    parser.addOption(WebHostOption);
}

// --help and --version answer without a display.
bool onlyAsksForInformation(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--help" || argument == "--help-all" || argument == "-h" || argument == "-?"
            || argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

// The end of the program: every top-level window is asked to close, also after one refused
// (each dialog writes its history as it closes), then the event loop ends whatever stayed
// open. QCoreApplication::quit would not do: Qt cancels it when a visible window refuses to
// close, as the main window does without a system tray.
QuitActions applicationQuitActions()
{
    return {[] {
                QList<QPointer<QWidget>> windows;
                for (QWidget *window : QApplication::topLevelWidgets())
                    windows.append(window);
                for (const QPointer<QWidget> &window : std::as_const(windows)) {
                    if (window && window->isVisible())
                        window->close();
                }
            },
            [] { QCoreApplication::exit(0); }};
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("pelora"));
    QCoreApplication::setApplicationVersion(programVersion());
    QCommandLineParser parser;
    describe(parser);
    if (onlyAsksForInformation(argc, argv)) {
        QCoreApplication information(argc, argv);
        parser.process(information);
        return 0;
    }

    // Every visitor on the P2P port holds a connection: take all the files the system allows.
    OpenFileLimit::raise();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the program ends through SaveAndQuit
    QTranslator qtTexts;
    installChineseQtTexts(qtTexts);
    parser.process(app);
    const ProgramInfo program = ProgramInfo::make(QCoreApplication::applicationFilePath(),
                                                  parser.value(HomeOption),
                                                  parser.value(WebHostOption));

    WidgetDialogs dialogs;
    DetachedProcessLauncher launcher;
    BuiltInComponents components;
    const EmbeddedResources resources;
    const Clock clock;
    StartupServices services{dialogs, launcher, components, resources, clock, [] {
                                 QCoreApplication::processEvents();
                                 // Not to spin a core while the updater ends.
                                 QThread::msleep(10);
                             }};
    std::optional<StartedProgram> started = StartSet(program, services);
    if (!started)
        return 0;

    DesktopUrlOpener urlOpener;
    QtSoundPlayer player;
    ConsoleSetup setup;
    setup.program = program;
    setup.currentFolder = QDir::currentPath();
    ConsoleProgram console(setup,
                           started->settings,
                           ProgramServices{dialogs, urlOpener, launcher, resources, player},
                           applicationQuitActions());
    if (!console.load())
        return 0;
    // The session ending logs out and writes the open conversations, as quitting does.
    TerminationSignals termination;
    QObject::connect(
        &termination,
        &TerminationSignals::received,
        &app,
        [&console] { console.windows().mainWindow()->Quit(); },
        Qt::SingleShotConnection);
    return app.exec();
}
