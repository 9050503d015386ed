/*
 * Drives the whole ConsoleProgram against ConsoleFixture's loopback web server and real TCP
 * visitors, checking windows, skin, dialogs and the quit. Each test gets a fresh fixture in init
 * and calls make, which installs the web responder before the program is built; cleanup destroys
 * the program before the fixture it points into. Visitor traffic is GBK-encoded, tab-separated
 * records each ended by a NUL, and most checks poll with QTRY because answers arrive through the
 * event loop.
 */
#include "app/consoleprogram.h"
#include "connection/consolefixture.h"
#include "connection/frmmain.h"
#include "dialog/frmdialog.h"
#include "dialog/transcriptview.h"
#include "platform/gbk.h"
#include "platform/recordinglauncher.h"
#include "platform/resources.h"
#include "platform/urlopener.h"
#include "settings/frmconfig.h"
#include "settings/frmhistory.h"
#include "startup/inis.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTest>
#include <QToolBar>
#include <QWebEngineScript>

using namespace Qt::StringLiterals;

namespace {

class NoBrowser final : public UrlOpener
{
public:
    bool openUrl(const QUrl &) override { return false; }
};

// A login answer giving the mode in field 5 and, when given, an upgrade note in field 13.
QByteArray loginAnswer(const QString &mode, const QString &note = {})
{
    // Six fields, index 0 to 5; resize(13) pads with empty strings, so an appended note lands at
    // index 13.
    QStringList fields{u"01"_s, u"10086"_s, u"小王"_s, u"203.0.113.9"_s, u"2817"_s, mode};
    fields.resize(13);
    if (!note.isEmpty())
        fields.append(note);
    return fields.join(u'\t').toUtf8();
}

// The information lines of the dialog's transcript, joined by "|".
QString infoLines(frmDialog *dialog)
{
    QString lines;
    bool done = false;
    // The script runs in the isolated application world, and its answer arrives later through the
    // callback, which is why the function waits for done.
    dialog->Web1->page()->runJavaScript(
        u"Array.from(document.querySelectorAll('.im_info')).map(d => d.textContent).join('|')"_s,
        QWebEngineScript::ApplicationWorld,
        [&](const QVariant &value) {
            lines = value.toString();
            done = true;
        });
    // A page that never answers gives "<no answer>" after ten seconds, so it cannot pass a
    // comparison with an empty transcript.
    return QTest::qWaitFor([&] { return done; }, 10000) ? lines : u"<no answer>"_s;
}

} // namespace

// The console put together as the program does it, against a web API on loopback that logs
// the operator in for P2P.
class tst_ConsoleProgram final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mainWindowShowsSkinned();
    void menuOpensItsWindows_data();
    void menuOpensItsWindows();
    void upgradeOfferOpensTheUpdateWindow();
    void visitorMessageOpensDialogWithToolbar();
    void dialogOpeningByItselfLeavesTheKeyboard();
    void departedVisitorsDialogSaysSo();
    void quitWritesTheSettings();

private:
    void make(const QString &upgradeNote = {});

    NoBrowser m_browser;
    RecordingLauncher m_launcher;
    const EmbeddedResources m_resources;
    std::unique_ptr<ConsoleFixture> m_f;
    std::unique_ptr<ConsoleProgram> m_program;
};

void tst_ConsoleProgram::init()
{
    m_f = std::make_unique<ConsoleFixture>();
}

void tst_ConsoleProgram::cleanup()
{
    // The program goes first because its quit actions capture the fixture by reference.
    m_program.reset();
    m_f.reset();
}

void tst_ConsoleProgram::make(const QString &upgradeNote)
{
    // Logins whose body starts with token=01 get mode "01", the exact token=88 request gets "88",
    // and every other request an empty 200.
    m_f->web.setResponder(
        [upgradeNote](const QByteArray &body) -> std::optional<HttpTestServer::Reply> {
            if (body.startsWith("utype=user&token=01"))
                return HttpTestServer::Reply{200, loginAnswer(u"01"_s, upgradeNote)};
            if (body == "utype=user&token=88")
                return HttpTestServer::Reply{200, "88"};
            return HttpTestServer::Reply{200, {}};
        });
    ConsoleFixture &f = *m_f;
    // The quit actions only record "close" and "end" in quitSteps, so a quit never closes the
    // test's windows or leaves its event loop.
    m_program = std::make_unique<ConsoleProgram>(
        f.setup(),
        f.settings,
        ProgramServices{f.dialogs, m_browser, m_launcher, m_resources, f.player},
        QuitActions{[&f] { f.quitSteps.append(u"close"_s); },
                    [&f] { f.quitSteps.append(u"end"_s); }});
}

void tst_ConsoleProgram::mainWindowShowsSkinned()
{
    make();
    QVERIFY(m_program->load());
    frmMain *main = m_program->windows().mainWindow();
    QVERIFY(main->isVisible());
    // The default skin was installed and applied, metrics included; new windows follow it.
    QVERIFY(QFileInfo(m_f->home.filePath(u"themes/Office2007.skn"_s)).isFile());
    // The main window took the colours before the metrics were switched on.
    QVERIFY(!main->styleSheet().isEmpty());
    // A prefix that is strictly shorter shows the full skin sheet extends the main window's, the
    // extra part being the metrics the window did not take.
    QVERIFY(m_program->skin().styleSheet().startsWith(main->styleSheet()));
    QVERIFY(m_program->skin().styleSheet().size() > main->styleSheet().size());
    QVERIFY(m_program->skin().ApplyOptions() & SkinEngine::xtpSkinApplyMetrics);
    QVERIFY(m_program->skin().AutoApplyNewWindows());
    // Default files of the program folder.
    QVERIFY(QFileInfo(m_f->home.filePath(u"Plugins/search.xml"_s)).isFile());
}

void tst_ConsoleProgram::menuOpensItsWindows_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("tab");
    // Each row names the menu item, the window class expected to open and, for frmConfig, the tab
    // it must show; -1 skips the tab check.
    QTest::newRow("基本信息设置") << "ConfigSet"
                                  << "frmConfig" << 0;
    QTest::newRow("皮肤管理器") << "SkinSel"
                                << "frmConfig" << 2;
    QTest::newRow("获取网页嵌入代码") << "GetCode"
                                      << "frmConfig" << 3;
    QTest::newRow("查看聊天记录") << "ViewHistory"
                                  << "frmHistory" << -1;
    QTest::newRow("检查最新版本") << "CheckNewVer"
                                  << "frmUpdate" << -1;
}

void tst_ConsoleProgram::menuOpensItsWindows()
{
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(int, tab);
    make();
    QVERIFY(m_program->load());
    QAction *command = m_program->windows().mainWindow()->menuItem(item);
    QVERIFY(command->isEnabled());
    command->trigger();

    QWidget *opened = nullptr;
    // Where to look for the opened window depends on its expected class; frmUpdate is reached
    // through updateWindow.
    if (window == u"frmConfig")
        opened = m_program->settingsWindows().config();
    else if (window == u"frmHistory")
        opened = m_program->settingsWindows().history();
    else
        opened = m_program->updateWindow();
    QVERIFY(opened);
    QCOMPARE(QString::fromLatin1(opened->metaObject()->className()), window);
    QVERIFY(opened->isVisible());
    if (tab >= 0)
        QCOMPARE(m_program->settingsWindows().config()->TabStrip1->currentIndex(), tab);

    // A second time brings the same window forward.
    command->trigger();
    const QWidget *again = window == u"frmUpdate"
                               ? static_cast<QWidget *>(m_program->updateWindow())
                               : opened;
    QCOMPARE(again, opened);
}

void tst_ConsoleProgram::upgradeOfferOpensTheUpdateWindow()
{
    // AutoUpdate on and an Ok queued for the upgrade question let the console open the update
    // window by itself after login.
    m_f->settings.AutoUpdate = 1;
    m_f->dialogs.answers.enqueue(Dialog::Answer::Ok);
    make(u"1.2.0 已发布"_s);
    QVERIFY(m_program->load());
    // The update window exists only after the login answer arrives and the queued answer is taken,
    // hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_program->updateWindow(), 10000);
    QVERIFY(m_program->updateWindow()->isVisible());
    QCOMPARE(m_f->dialogs.messages.first().title, u"发现最新版本"_s);
}

void tst_ConsoleProgram::visitorMessageOpensDialogWithToolbar()
{
    make();
    QVERIFY(m_program->load());
    Console &console = m_program->console();
    // Visitors connect only after the login has switched the session to P2P, the mode in which
    // they reach settings.Port.
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, u"P2P"_s, 10000);

    QTcpSocket visitor;
    visitor.connectToHost(QHostAddress::LocalHost, quint16(m_f->settings.Port));
    QTRY_COMPARE(console.visitors().upperBound(), 1);
    const QString hello = u"03\t0\t你好，在吗？\t77"_s;
    // One write carries two NUL-ended records, a "02" record for visitor 77 with its address and
    // then the "03" message, so both must be split out of one packet.
    visitor.write(Gbk::encode(u"02\t-1\t77\t198.51.100.7" + QChar(0) + hello + QChar(0)));

    // Dialogs are keyed "V" plus the visitor id, so visitor 77's is "V77".
    QTRY_VERIFY_WITH_TIMEOUT(m_program->dialogRegistry().find(u"V77"_s), 10000);
    frmDialog *dialog = m_program->dialogRegistry().find(u"V77"_s);
    QVERIFY(dialog->isVisible());
    const auto bars = dialog->findChildren<DialogToolbar *>();
    QCOMPARE(bars.size(), 1);
    QVERIFY(bars.first()->button(u"Font"_s));
    QVERIFY(!dialog->Toolbar2->actions().isEmpty());
    // The dialog has the skin without its metrics, and new windows still follow the skin.
    QVERIFY(!dialog->styleSheet().isEmpty());
    QVERIFY(m_program->skin().AutoApplyNewWindows());
    QCOMPARE(m_program->dialogTitles(), QStringList{dialog->windowTitle()});

    // The next message goes to the open dialog: no second window, no second tool bar.
    visitor.write(Gbk::encode(u"03\t0\t还在吗？\t77" + QChar(0)));
    // Waiting for the text in the visitor's Inbox makes sure the second message was handled before
    // the operator's opening is tried.
    QTRY_VERIFY(console.visitors().at(console.visitors().find(u"77"_s)).Inbox.contains(u"还在吗？"));
    m_program->openDialogWindow(u"V77"_s,
                                console.visitors().find(u"77"_s),
                                DialogOpening::ByOperator);
    // The operator's opening of an already open dialog reuses it: still one registered dialog and
    // one tool bar.
    QCOMPARE(m_program->dialogRegistry().dialogs().size(), 1);
    QCOMPARE(dialog->findChildren<DialogToolbar *>().size(), 1);
}

// The operator types to one visitor while another writes and shakes: the other dialog opens
// behind and never takes the keyboard; opened by the operator it comes forward with it.
void tst_ConsoleProgram::dialogOpeningByItselfLeavesTheKeyboard()
{
    make();
    QVERIFY(m_program->load());
    Console &console = m_program->console();
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, u"P2P"_s, 10000);
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, quint16(m_f->settings.Port));
    QTRY_COMPARE(console.visitors().upperBound(), 1);
    // Only the "02" record: visitor 77 becomes known but sends no message, so no dialog opens by
    // itself.
    first.write(Gbk::encode(u"02\t-1\t77\t198.51.100.7" + QChar(0)));
    // find gives the visitor's slot, 0 meaning not found, so > 0 waits until visitor 77 is
    // registered.
    QTRY_VERIFY(console.visitors().find(u"77"_s) > 0);

    console.roster().OpenDialog(u"V77"_s); // the operator's double-click
    frmDialog *typing = m_program->dialogRegistry().find(u"V77"_s);
    QVERIFY(typing);
    QTRY_COMPARE(QApplication::activeWindow(), typing);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(typing->InputBox));
    QTest::keyClicks(typing->InputBox, u"hello"_s);

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, quint16(m_f->settings.Port));
    QTRY_COMPARE(console.visitors().upperBound(), 2);
    second.write(
        Gbk::encode(u"02\t-1\t88\t198.51.100.8" + QChar(0) + u"03\t0\t在吗\t88" + QChar(0)));
    QTRY_VERIFY_WITH_TIMEOUT(m_program->dialogRegistry().find(u"V88"_s), 10000);
    frmDialog *other = m_program->dialogRegistry().find(u"V88"_s);
    QTRY_VERIFY(other->isVisible());
    QTest::qWait(200);
    QCOMPARE(QApplication::activeWindow(), typing);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(typing->InputBox));

    // A shake of the other dialog asks for attention only.
    second.write(Gbk::encode(u"07\t88" + QChar(0)));
    // The keyboard is checked only once ShakePending has cleared, that is after the shake was
    // handled.
    QTRY_VERIFY_WITH_TIMEOUT(!console.visitors().at(console.visitors().find(u"88"_s)).ShakePending,
                             15000);
    QTest::qWait(200);
    QCOMPARE(QApplication::activeWindow(), typing);
    // Typing into whatever has focus shows the keys still go to the first dialog: its input must
    // read "hello, go on" and the other's stay empty.
    QTest::keyClicks(QApplication::focusWidget(), u", go on"_s);
    QCOMPARE(typing->InputBox->toPlainText(), u"hello, go on"_s);
    QVERIFY(other->InputBox->toPlainText().isEmpty());

    console.roster().OpenDialog(u"V88"_s); // the operator's own opening
    QTRY_COMPARE(QApplication::activeWindow(), other);
}

// Two visitors close their pages: the one the operator talks to leaves a line in the open
// dialog, once; the other leaves no dialog and nothing waiting that would flash the tray.
void tst_ConsoleProgram::departedVisitorsDialogSaysSo()
{
    make();
    QVERIFY(m_program->load());
    Console &console = m_program->console();
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, u"P2P"_s, 10000);
    QTcpSocket talking;
    talking.connectToHost(QHostAddress::LocalHost, quint16(m_f->settings.Port));
    QTRY_COMPARE(console.visitors().upperBound(), 1);
    talking.write(Gbk::encode(u"02\t-1\t77\t198.51.100.7" + QChar(0)));
    QTcpSocket browsing;
    browsing.connectToHost(QHostAddress::LocalHost, quint16(m_f->settings.Port));
    QTRY_COMPARE(console.visitors().upperBound(), 2);
    browsing.write(Gbk::encode(u"02\t-1\t88\t198.51.100.8" + QChar(0)));
    QTRY_VERIFY(console.visitors().find(u"77"_s) > 0 && console.visitors().find(u"88"_s) > 0);

    console.roster().OpenDialog(u"V77"_s);
    frmDialog *dialog = m_program->dialogRegistry().find(u"V77"_s);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->session().Timer1.isActive(), 20000);
    QCOMPARE(infoLines(dialog), QString());

    // The slot is taken before the disconnect, since find may no longer return it once the visitor
    // is removed.
    const qint16 browsingSlot = console.visitors().find(u"88"_s);
    browsing.disconnectFromHost();
    talking.disconnectFromHost();
    // Both visitors leave, but only 77 has a dialog, so exactly one info line is expected there.
    QTRY_COMPARE_WITH_TIMEOUT(infoLines(dialog), u"访客已离开"_s, 10000);
    // Later checks of the silent slots are no second departure.
    console.roster().ExpireVisitors();
    QTest::qWait(1000);
    QCOMPARE(infoLines(dialog), u"访客已离开"_s);
    QCOMPARE(m_program->dialogRegistry().dialogs().size(), 1);
    QVERIFY(!m_program->dialogRegistry().find(u"V88"_s));
    // Visitor 88 is either gone, with find giving 0, or its slot holds no queued message.
    QVERIFY(console.visitors().find(u"88"_s) == 0
            || console.visitors().at(browsingSlot).Inbox.isEmpty());
}

void tst_ConsoleProgram::quitWritesTheSettings()
{
    make();
    QVERIFY(m_program->load());
    frmMain *main = m_program->windows().mainWindow();
    // AutoTip is changed in memory only; the INI read at the end shows the quit wrote it.
    m_program->console().settings().AutoTip = 0; // a change the quit must save
    main->menuItem(u"Quit"_s)->trigger();
    QVERIFY(!main->isVisible());
    // close comes before end, the order SaveAndQuit calls them in.
    QTRY_COMPARE_WITH_TIMEOUT(m_f->quitSteps, (QStringList{u"close"_s, u"end"_s}), 10000);
    QCOMPARE(ReadIniValue(u"Config"_s, u"AutoTip"_s, m_f->iniPath()), u"0"_s);
}

QTEST_MAIN(tst_ConsoleProgram)
#include "tst_consoleprogram.moc"
