// A look at the settings windows on a real display; not a test.
//   settings_look config1|config2|config3|config4|history|report [skin [web host]]
// opens one window over a temporary program folder with sample history files, skinned with
// the skin given (Office2007 by default).
#include "connection/session.h"
#include "historysamples.h"
#include "platform/clock.h"
#include "platform/skinengine.h"
#include "platform/testfiles.h"
#include "platform/urlopener.h"
#include "platform/widgetdialogs.h"
#include "settings/settingswindows.h"
#include "startup/appsettings.h"
#include "startup/programinfo.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// Prints each address it is asked to open and reports success, so links from the window show on
// the console.
class PrintingOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        std::printf("open %s\n", url.toEncoded().constData());
        return true;
    }
};

// Writes the file History/<visitor>.xml under folder, wrapping body in the XML prolog and root
// element that HistorySamples::file adds.
void putHistory(const QString &folder, const QString &visitor, const QString &body)
{
    TestFiles::put(folder + u"/History/"_s + visitor + u".xml"_s, HistorySamples::file(body));
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Argument 1 picks the window, argument 2 the skin name and argument 3 the web host. Each has
    // a default when left out.
    const QString which = app.arguments().value(1, u"config1"_s);
    const QString skin = app.arguments().value(2, u"Office2007"_s);

    QTemporaryDir home;
    // Folder, executable name, executable path and WebHost, all set inside the temporary directory
    // except the host; the last member is left empty.
    ProgramInfo program{home.path(),
                        u"pelora"_s,
                        home.filePath(u"pelora"_s),
                        app.arguments().value(3, u"http://127.0.0.1:9/"_s),
                        {}};
    // Built-in skins go into themes first, because LoadSkin below reads themes/<skin>.skn from
    // there.
    SkinEngine::installBuiltInSkins(program.filePath(u"themes"_s));
    QDir().mkpath(program.filePath(u"History"_s));
    // Visitor 900001 gets two days of messages and visitor 900002 gets one, so the history window
    // has more than one file and more than one date to show.
    putHistory(program.folder,
               u"900001"_s,
               u"<date label=\"2026年12月12日\">"
               "<message class=\"im_from\" usr=\"访客900001\" "
               "thetime=\"9:04:07\"><![CDATA[你好,请问订单什么时候发货?]]></message>"
               "<message class=\"im_to\" usr=\"您\" "
               "thetime=\"9:04:30\"><![CDATA[<b>您好</b>,今天下午就发货。]]></message>"
               "</date><date label=\"2026年12月13日\">"
               "<message class=\"im_info\" usr=\"系统提示:\" "
               "thetime=\"10:00:00\"><![CDATA[访客已离开]]></message>"
               "</date>"_s);
    putHistory(program.folder,
               u"900002"_s,
               u"<date label=\"2026年12月13日\"><message class=\"im_from\" usr=\"访客900002\" "
               "thetime=\"8:00:00\"><![CDATA[在吗?]]></message></date>"_s);

    AppSettings settings;
    settings.Skin = skin;
    Session session;
    session.OperatorId = u"10001"_s;
    session.OperatorName = u"小王"_s;
    session.AccountProfile = {u"男"_s,
                              u"北京"_s,
                              u"010-12345678"_s,
                              u"wang@example.com"_s,
                              u"qq888"_s,
                              u"欢迎咨询,工作日 9:00-18:00 在线。"_s};
    Clock clock;
    WidgetDialogs dialogs;
    PrintingOpener opener;
    SkinEngine engine;
    // The skin named on the command line is loaded before any window exists.
    engine.LoadSkin(program.filePath(u"themes/"_s + skin + u".skn"_s), QString());
    // Metrics are added to whatever apply options the engine already has. Auto-apply skins windows
    // created later, which includes the one opened below.
    engine.setApplyOptions(engine.ApplyOptions() | SkinEngine::xtpSkinApplyMetrics);
    engine.setAutoApplyNewWindows(true);

    QWidget mainWindow;
    mainWindow.setWindowIcon(QIcon(u":/icons/tray.png"_s));
    auto *face = new QLabel(&mainWindow);
    face->setPixmap(QPixmap(u":/icons/face.png"_s));
    // The callback that would queue a request body for the web API only prints it here.
    const ConfigContext context{settings, session, program, clock, [](const QString &body) {
                                    std::printf("queued %s\n", body.toUtf8().constData());
                                }};
    SettingsWindows windows(context, dialogs, opener, engine);
    windows.setMainWindow(&mainWindow, face);

    // "config3" gives mid(6) == "3" and so LoadTab(3). Text after "config" that is not a number
    // gives 0. "history" opens the history with an empty name, and any other word opens the
    // report.
    if (which.startsWith(u"config"_s))
        windows.LoadTab(which.mid(6).toInt());
    else if (which == u"history"_s)
        windows.LoadHistory(QString());
    else
        windows.showReport();
    // The event loop keeps the chosen window up until the application quits.
    return app.exec();
}
