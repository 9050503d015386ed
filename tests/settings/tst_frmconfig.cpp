/*
 * Drives frmConfig through its four tabs: options, account, skins and embed code. Each test builds
 * a fresh SettingsDesk and a Window over it. The scripted dialogs hand out queued answers and
 * files and record every message and file request. The desk's PanelServer serves skin downloads
 * and, in the last test, real panel pages. Save and Cancel make the window delete itself, so those
 * tests wait until the Window's pointer goes null. Tests that apply a skin switch the engine's
 * auto-apply off again before they end.
 */
#include "platform/flashpanel.h"
#include "platform/messageboxhand.h"
#include "platform/skinengine.h"
#include "platform/testfiles.h"
#include "platform/widgetdialogs.h"
#include "settings/embedcode.h"
#include "settings/frmconfig.h"
#include "settingsdesk.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
// The real panel pages need a web view to load and connect, so they get a longer wait than a skin
// download from the loopback host.
constexpr int PanelDeadlineMs = 30000;
constexpr int DownloadDeadlineMs = 10000;

// The window under test; deleted at the end unless it closed itself and is gone already.
struct Window
{
    explicit Window(SettingsDesk &desk, QLabel *mainFace = nullptr)
        : window(new frmConfig(desk.context(), desk.dialogs, desk.opener, desk.skinEngine, mainFace))
    {}
    // QPointer turns null once the window has deleted itself, and deleting null does nothing, so
    // there is no double delete.
    ~Window() { delete window; }
    // Lets tests write window->member as if Window were the frmConfig itself.
    frmConfig *operator->() const { return window; }

    QPointer<frmConfig> window;
};

// Looks only at direct children and returns the first whose first column matches; nullptr if there
// is none.
QTreeWidgetItem *child(QTreeWidgetItem *group, const QString &text)
{
    for (int i = 0; i < group->childCount(); ++i) {
        if (group->child(i)->text(0) == text)
            return group->child(i);
    }
    return nullptr;
}

QStringList texts(QTreeWidgetItem *group)
{
    QStringList out;
    for (int i = 0; i < group->childCount(); ++i)
        out.append(group->child(i)->text(0));
    return out;
}

// Each name becomes themes/<name>.skn holding a small style sheet; the themes folder is created
// first.
void putSkins(SettingsDesk &desk, const QStringList &names)
{
    QDir().mkpath(desk.path(u"themes"_s));
    for (const QString &name : names)
        TestFiles::put(desk.path(u"themes/"_s + name + u".skn"_s),
                       "QWidget { background-color: #123456; }\n");
}

// The token-20 body Save must queue for the desk's current name and profile, fields joined by TAB.
QString expectedBody(const SettingsDesk &desk)
{
    return u"utype=user&token=20\t"_s + desk.session.OperatorName + u'\t'
           + desk.session.AccountProfile.join(u'\t');
}
} // namespace

class TestFrmConfig final : public QObject
{
    Q_OBJECT

private slots:
    void tabsAndSaveButtons()
    {
        SettingsDesk desk;
        Window window(desk);
        QCOMPARE(window->windowTitle(), u"系统设置"_s);
        // The window has four tabs. LoadTab and tabClicked count from 1, so LoadTab(4) selects
        // index 3.
        QCOMPARE(window->TabStrip1->count(), 4);
        QCOMPARE(window->TabStrip1->tabText(3), u"获取代码"_s);

        window->LoadTab(4);
        QVERIFY(window->isVisible());
        QCOMPARE(window->TabStrip1->currentIndex(), 3);
        QCOMPARE(window->windowTitle(), u"获取代码"_s);
        // Command1[0] and Command1[1] show only on the first two tabs. The skins and code tabs
        // hide them both, as later tests also check.
        QVERIFY(window->Command1[0]->isHidden());
        QVERIFY(window->Command1[1]->isHidden());

        window->tabClicked(1);
        QCOMPARE(window->windowTitle(), u"系统设置"_s);
        QVERIFY(!window->Command1[0]->isHidden());
        QVERIFY(!window->Command1[1]->isHidden());

        window->tabClicked(3);
        QVERIFY(window->Command1[0]->isHidden());
        window->tabClicked(2);
        QVERIFY(!window->Command1[1]->isHidden());
    }

    // Every way of changing the tab runs the tab switch: the keyboard, the mouse, a call.
    void everyTabChangeRunsTheSwitch()
    {
        SettingsDesk desk;
        Window window(desk);
        window->LoadTab(4);
        QVERIFY(window->Command1[0]->isHidden());

        // Ctrl+Tab from the last tab wraps around to the first.
        QTest::keyClick(window->TabStrip1, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(window->TabStrip1->currentIndex(), 0);
        QCOMPARE(window->windowTitle(), u"系统设置"_s);
        QVERIFY(!window->Command1[0]->isHidden());

        QTabBar *bar = window->TabStrip1->tabBar();
        // A click at the centre of the third tab, so the change comes from the mouse.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(window->TabStrip1->currentIndex(), 2);
        QCOMPARE(window->windowTitle(), u"皮肤界面"_s);
        QVERIFY(window->Command1[1]->isHidden());

        // The account pane is filled afresh on entry, edits are dropped.
        window->setText(0, u"改过的昵称"_s);
        window->TabStrip1->setCurrentIndex(1);
        QCOMPARE(window->windowTitle(), u"账号信息"_s);
        QVERIFY(!window->Command1[0]->isHidden());
        QCOMPARE(window->text(0), desk.session.OperatorName);
    }

    void opensCentredOnTheScreen()
    {
        SettingsDesk desk;
        Window window(desk);
        window->LoadTab(1);
        const QPoint centre = window->screen()->availableGeometry().center();
        // Up to 4 pixels of distance is allowed, to absorb frame rounding. On failure the actual
        // centre is printed.
        QVERIFY2((window->frameGeometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(u"%1,%2"_s.arg(window->frameGeometry().center().x())
                                .arg(window->frameGeometry().center().y())));
    }

    // The operator number is read-only and grey whatever skin is applied, also one
    // downloaded that paints every box white.
    void numberBoxStaysGrey_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("no skin") << QString();
        QTest::newRow("Office2007") << u"Office2007"_s;
        QTest::newRow("Obsidian") << u"Obsidian"_s;
        // The downloaded skin is written below; its style sheet makes every line edit white.
        QTest::newRow("downloaded") << u"White"_s;
    }

    void numberBoxStaysGrey()
    {
        QFETCH(QString, skin);
        SettingsDesk desk;
        const QString themes = desk.path(u"themes"_s);
        SkinEngine::installBuiltInSkins(themes);
        TestFiles::put(themes + u"/White.skn"_s,
                       "QWidget { background-color: #ffffff; }\n"
                       "QLineEdit { background-color: #ffffff; color: #000000; }\n");
        Window window(desk);
        if (!skin.isEmpty()) {
            // The skin is applied before the account tab is filled, so the box is grabbed already
            // skinned.
            desk.skinEngine.LoadSkin(themes + u'/' + skin + u".skn"_s, {});
            desk.skinEngine.ApplyWindow(window.window);
        }
        window->LoadTab(2);
        auto *number = qobject_cast<QLineEdit *>(window->Txt[1]);
        QVERIFY(number && number->isReadOnly());
        const QImage image = number->grab().toImage();
        // One pixel near the right edge, halfway down, is taken as the box's inside colour.
        const QColor inside = image.pixelColor(image.width() - 8, image.height() / 2);
        // Grey: no white, no tint.
        QVERIFY2(inside.red() <= 240 && qAbs(inside.red() - inside.green()) < 16
                     && qAbs(inside.red() - inside.blue()) < 16,
                 qPrintable(inside.name()));
    }

    // The options pane shows the nine fields; Save copies the boxes back and queues the
    // profile unchanged although it was never touched.
    void optionsSave()
    {
        SettingsDesk desk;
        desk.settings.AutoRun = 1;
        desk.settings.AutoUpdate = 0;
        Window window(desk);
        window->LoadTab(1);
        // AutoRun 1 ticks Check1[0] and AutoUpdate 0 leaves Check1[1] clear; Check1[2] is ticked
        // by the desk's default settings.
        QVERIFY(window->Check1[0]->isChecked());
        QVERIFY(!window->Check1[1]->isChecked());
        QVERIFY(window->Check1[2]->isChecked());
        QCOMPARE(window->Check1[5]->text(), u"访客点击客服图标时自动弹出对话框"_s);
        // Box 9 is the port, 2817 by default.
        QCOMPARE(window->text(9), u"2817"_s);

        window->Check1[0]->setChecked(false);
        window->Check1[5]->setChecked(true);
        // Check1[8] is copied back as AutoTip, Check1[5] as AutoDialogHit.
        window->Check1[8]->setChecked(false);
        window->Save();
        QCOMPARE(desk.settings.AutoRun, 0);
        QCOMPARE(desk.settings.AutoDialogHit, 1);
        QCOMPARE(desk.settings.AutoTip, 0);
        QCOMPARE(desk.settings.AutoUpdate, 0);
        QCOMPARE(desk.queued, QStringList{expectedBody(desk)});
        // Save deletes the window later, so the wait is needed for the pointer to turn null.
        QTRY_VERIFY(!window.window);
    }

    // Texts are cut to 255 characters on Save, in the box and in the body; TABs and line
    // breaks go out unchanged; the number is never read back.
    void saveCutsAndSendsProfile()
    {
        SettingsDesk desk;
        Window window(desk);
        window->LoadTab(2);
        QCOMPARE(window->text(0), u"小王"_s);
        QCOMPARE(window->text(1), u"10001"_s);
        QCOMPARE(window->text(7), u"欢迎咨询"_s);
        QVERIFY(qobject_cast<QLineEdit *>(window->Txt[1])->isReadOnly());

        // A line break and a TAB sit inside the first 255 characters, so the cut keeps them and
        // drops only part of the 300 trailing characters.
        const QString signature = u"第一行\n\t第二行"_s + QString(300, u'签');
        window->setText(0, u"老王"_s);
        // The read-only number box is changed directly, yet OperatorId stays 10001.
        window->setText(1, u"99999"_s);
        window->setText(3, QString(256, u'a'));
        window->setText(7, signature);
        window->Save();

        QCOMPARE(window->text(7), signature.left(255));
        QCOMPARE(window->text(3), QString(255, u'a'));
        QCOMPARE(desk.session.OperatorName, u"老王"_s);
        QCOMPARE(desk.session.OperatorId, u"10001"_s);
        QCOMPARE(desk.session.AccountProfile[1], QString(255, u'a'));
        QCOMPARE(desk.session.AccountProfile[5], signature.left(255));
        // Box 3 holds profile field 1, which is the second field after the name in the body.
        QCOMPARE(desk.queued,
                 QStringList{u"utype=user&token=20\t老王\t男\t"_s + QString(255, u'a')
                             + u"\t010-1234\twang@example.com\tqq888\t"_s + signature.left(255)});
        QTRY_VERIFY(!window.window);
    }

    void port_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << u"3000"_s << 3000;
        // Text that is not a port leaves the old 2817, and the profile is still queued exactly
        // once.
        QTest::newRow("letters keep the old port") << u"abc"_s << 2817;
        QTest::newRow("empty keeps the old port") << QString() << 2817;
    }

    void port()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        SettingsDesk desk;
        Window window(desk);
        window->LoadTab(1);
        window->setText(9, text);
        window->Save();
        QCOMPARE(desk.settings.Port, port);
        QCOMPARE(desk.queued.size(), 1);
        QTRY_VERIFY(!window.window);
    }

    // Entering a tab refills it: unsaved edits are gone; Cancel copies nothing.
    void refillAndCancel()
    {
        SettingsDesk desk;
        Window window(desk);
        window->LoadTab(2);
        window->setText(0, u"改过的名字"_s);
        // Leaving the account tab and coming back refills it from the session.
        window->tabClicked(3);
        window->tabClicked(2);
        QCOMPARE(window->text(0), u"小王"_s);

        window->setText(0, u"改过的名字"_s);
        // Check1[6] stands for PlaySound, which stays 1 because Cancel copies nothing.
        window->Check1[6]->setChecked(false);
        window->Cancel();
        QTRY_VERIFY(!window.window);
        QCOMPARE(desk.session.OperatorName, u"小王"_s);
        QCOMPARE(desk.settings.PlaySound, 1);
        QVERIFY(desk.queued.isEmpty());
    }

    void embedCodePane()
    {
        SettingsDesk desk;
        const QString h = desk.program.WebHost;
        Window window(desk);
        // Defaults: the JavaScript form with Check2[2] (link) and Check2[3] (picture) ticked, and
        // Check2[0] (hide) clear.
        QVERIFY(window->Option1[0]->isChecked());
        QVERIFY(window->Check2[2]->isChecked());
        QVERIFY(window->Check2[3]->isChecked());
        QVERIFY(!window->Check2[0]->isChecked());
        QCOMPARE(window->Check2[4]->text(), u"UTF8编码"_s);

        // Builds the expected snippet from the same EmbedCode function the window uses.
        const auto snippet = [&](int form, bool hide, bool fix, bool link, bool pic, bool utf8) {
            return EmbedCode::snippet(form, {hide, fix, link, pic, utf8}, h, u"10001"_s);
        };
        window->LoadTab(4);
        QCOMPARE(window->text(8), snippet(0, false, false, false, false, false));

        // Link and picture do not change the JavaScript form.
        window->Check2[0]->click();
        const QString js = window->text(8);
        QCOMPARE(js, snippet(0, true, false, false, false, false));
        window->Check2[2]->click();
        QCOMPARE(window->text(8), js);

        // With hide still ticked and the link unticked, the UBB form shows only the picture; hide
        // has no effect on it.
        window->Option1[1]->click();
        QCOMPARE(window->text(8), snippet(1, true, false, false, true, false));
        QCOMPARE(window->text(8), u"[IMG]"_s + h + u"im.php?mod=pic&id=10001[/IMG]"_s);

        // Back on the tab: the plain JavaScript snippet while UBB stays selected, until a box
        // is clicked.
        window->tabClicked(1);
        window->tabClicked(4);
        QCOMPARE(window->text(8), snippet(0, false, false, false, false, false));
        QVERIFY(window->Option1[1]->isChecked());
        // The boxes kept their state through the tab change. Unticking the picture leaves UBB with
        // neither link nor picture, so only the text is shown.
        window->Check2[3]->click();
        QCOMPARE(window->text(8), u"在线客服"_s);

        window->Option1[2]->click();
        // Ticking the link again under HTML, with the picture off, gives a text link.
        window->Check2[2]->click();
        QCOMPARE(window->text(8),
                 u"<a href=\""_s + h
                     + u"dialog.htm?10001\" target=\"Pelora_Dialog\">在线客服</a>"_s);

        // A click in the code box selects all of it.
        auto *code = static_cast<QPlainTextEdit *>(window->Txt[8]);
        QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(code->textCursor().selectedText(), window->text(8));

        // copyCode puts the whole code box on the clipboard.
        window->copyCode();
        QCOMPARE(QApplication::clipboard()->text(), window->text(8));

        window->previewCode();
        // previewCode opens exactly one address through the opener.
        QCOMPARE(desk.opener.opened.size(), 1);
        // The address as the demo page gets it; URL rules let "." and "_" go unescaped.
        const QString encoded = EmbedCode::demoEncode(
            u"<a href=\"*dialog.htm?10001\" target=\"Pelora_Dialog\">在线客服</a>"_s);
        QVERIFY(encoded.contains(u"%2Adialog%2Ehtm%3F10001"_s));
        QCOMPARE(desk.opener.opened.first(), QUrl(h + u"im.php?mod=demo&html="_s + encoded));
    }

    void iconPanel()
    {
        SettingsDesk desk;
        const QString h = desk.program.WebHost;
        Window window(desk);
        window->LoadTab(4);
        // The icon panel's variables carry the desk clock's stamp as t.
        QCOMPARE(window->Flash1->FlashVars(),
                 ConfigRequests::iconFlashVars(h, u"10001"_s, u"2009-3-5 9:04:07"_s));
        QCOMPARE(window->Flash1->Movie(), h + u"api/showpic.swf?2009-3-5 9:04:07"_s);
        // The icon panel has a fixed size of 500 by 240.
        QCOMPARE(window->Flash1->size(), QSize(500, 240));

        const QString gif = desk.path(u"online.gif"_s);
        QVERIFY(TestFiles::put(gif, "GIF89a-online"));
        // The scripted dialog returns the queued file for the next open request, so the file is
        // queued before the command.
        desk.dialogs.chosenFiles.enqueue(gif);
        window->Flash1FSCommand(u"SetIcon"_s, u"Online"_s);
        QCOMPARE(desk.dialogs.openRequests.size(), 1);
        // The filter is given as "label|pattern".
        QCOMPARE(desk.dialogs.openRequests[0].filter, u"客服图标(*.gif)|*.gif"_s);
        QCOMPARE(desk.queued,
                 QStringList{u"utype=user&token=21\tOnline\t"_s
                             + QString::fromLatin1(QByteArray("GIF89a-online").toBase64())});

        // Other states and commands, and a cancelled dialog, do nothing.
        window->Flash1FSCommand(u"SetIcon"_s, u"Busy"_s);
        window->Flash1FSCommand(u"SetFace"_s, u"Online"_s);
        QCOMPARE(desk.dialogs.openRequests.size(), 1);
        window->Flash1FSCommand(u"SetIcon"_s, u"Offline"_s);
        QCOMPARE(desk.dialogs.openRequests.size(), 2);
        QCOMPARE(desk.queued.size(), 1);

        // Command1[7] restores the default icons: the panel switches to the default variables, the
        // movie stays the same and token 23 is queued.
        window->Command1[7]->click();
        QCOMPARE(window->Flash1->FlashVars(), ConfigRequests::defaultIconFlashVars(h));
        QCOMPARE(window->Flash1->Movie(), h + u"api/showpic.swf?2009-3-5 9:04:07"_s);
        QCOMPARE(desk.queued.last(), u"utype=user&token=23"_s);
    }

    // The chosen picture becomes face.gif and goes out as token 22; a cancelled or unreadable
    // choice does nothing.
    void avatar()
    {
        SettingsDesk desk;
        QLabel mainFace;
        // The window copies the main face picture into FacePic when it is built.
        mainFace.setPixmap(QPixmap(20, 10));
        Window window(desk, &mainFace);
        QCOMPARE(window->FacePic->pixmap().size(), QSize(20, 10));

        QVERIFY(TestFiles::put(desk.path(u"face.gif"_s), "old picture"));
        // No file is queued, so the dialog counts as cancelled; face.gif keeps its old content.
        window->facePicClicked();
        QCOMPARE(desk.dialogs.openRequests.size(), 1);
        QCOMPARE(desk.dialogs.openRequests[0].filter, u"个性头像(*.gif)|*.gif"_s);
        QVERIFY(desk.queued.isEmpty());

        // A chosen file that does not exist leaves both face.gif and the queue as they were.
        desk.dialogs.chosenFiles.enqueue(desk.path(u"missing.gif"_s));
        window->facePicClicked();
        QVERIFY(desk.queued.isEmpty());
        QCOMPARE(TestFiles::content(desk.path(u"face.gif"_s)), QByteArray("old picture"));

        QImage picture(300, 150, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString chosen = desk.path(u"mine.gif"_s);
        // The picture is saved as PNG under a .gif name. face.gif must then hold the very same
        // bytes, so the file is copied, not converted.
        QVERIFY(picture.save(chosen, "PNG"));
        const QByteArray bytes = TestFiles::content(chosen);
        desk.dialogs.chosenFiles.enqueue(chosen);
        window->facePicClicked();
        QCOMPARE(TestFiles::content(desk.path(u"face.gif"_s)), bytes);
        QCOMPARE(desk.queued,
                 QStringList{u"utype=user&token=22\t"_s + QString::fromLatin1(bytes.toBase64())});

        // Choosing face.gif itself keeps it.
        desk.dialogs.chosenFiles.enqueue(desk.path(u"face.gif"_s));
        window->facePicClicked();
        QCOMPARE(TestFiles::content(desk.path(u"face.gif"_s)), bytes);

        // Shown when the service confirms: longest side 2000 twips, the main picture follows.
        window->LoadFace();
        QCOMPARE(window->FacePic->pixmap().width(), 133);
        QVERIFY(qAbs(window->FacePic->pixmap().height() - 67) <= 1);
        // The main face gets the picture at full size.
        QCOMPARE(mainFace.pixmap().size(), QSize(300, 150));
    }

    void skinTree()
    {
        SettingsDesk desk;
        // The setting is lower case; the Office2007 file still matches as current.
        desk.settings.Skin = u"office2007"_s;
        putSkins(desk, {u"Office2007"_s, u"Blueprint"_s, u"Obsidian"_s});
        // A file without the .skn suffix does not appear in the tree.
        TestFiles::put(desk.path(u"themes/notes.txt"_s), "x");
        Window window(desk);
        window->LoadTab(3);
        QVERIFY(window->Command1[0]->isHidden());

        QTreeWidgetItem *local = window->localGroup();
        QCOMPARE(local->text(0), u"本地皮肤"_s);
        QCOMPARE(window->webGroup()->text(0), u"网上皮肤"_s);
        QCOMPARE(texts(local), (QStringList{u"Blueprint"_s, u"Obsidian"_s, u"Office2007"_s}));
        // Each local file name, suffix included, is preceded by '|', in the same sorted order as
        // the tree.
        QCOMPARE(window->LocalSkinList, u"|Blueprint.skn|Obsidian.skn|Office2007.skn"_s);

        // The current skin, matched without regard to case, is marked and chosen at load;
        // its buttons are disabled.
        QTreeWidgetItem *office = child(local, u"Office2007"_s);
        // Image 5 marks the current skin; 3 marks any other local skin.
        QCOMPARE(frmConfig::nodeImage(office), 5);
        QCOMPARE(frmConfig::nodeImage(child(local, u"Obsidian"_s)), 3);
        QCOMPARE(window->SkinList->currentItem(), office);
        // Command1[4] applies and Command1[5] deletes; both are disabled for the current skin.
        // Command1[6] downloads and is hidden for local skins.
        QVERIFY(!window->Command1[4]->isHidden());
        QVERIFY(!window->Command1[4]->isEnabled());
        QVERIFY(!window->Command1[5]->isEnabled());
        QVERIFY(window->Command1[6]->isHidden());
        QVERIFY(!window->SkinView->isHidden());
        QVERIFY(window->Flash2->isHidden());

        window->skinNodeClicked(child(local, u"Obsidian"_s));
        QCOMPARE(window->SelectedSkin, u"Obsidian"_s);
        QVERIFY(window->Command1[4]->isEnabled());
        QVERIFY(window->Command1[5]->isEnabled());

        // Online names: Blue is not installed although Blueprint.skn is; Blueprint is.
        window->Flash2FSCommand(u"addskins"_s, u"|Blue|Blueprint|Office2007"_s);
        QCOMPARE(texts(window->webGroup()),
                 (QStringList{u"Blue"_s, u"Blueprint"_s, u"Office2007"_s}));
        window->skinNodeClicked(child(window->webGroup(), u"Blue"_s));
        QCOMPARE(window->SelectedSkin, u"Blue"_s);
        QVERIFY(!window->Command1[6]->isHidden());
        QVERIFY(window->Command1[4]->isHidden());
        // An online skin is previewed in the Flash2 panel instead of SkinView.
        QVERIFY(window->SkinView->isHidden());
        QVERIFY(!window->Flash2->isHidden());
        window->skinNodeClicked(child(window->webGroup(), u"Blueprint"_s));
        QVERIFY(window->Command1[6]->isHidden());
        window->skinNodeClicked(child(window->webGroup(), u"Office2007"_s));
        QVERIFY(window->Command1[6]->isHidden());

        // Clicking the group node itself sets SelectedSkin back to the current setting, with its
        // case as stored, and returns to SkinView.
        window->skinNodeClicked(window->webGroup());
        QCOMPARE(window->SelectedSkin, u"office2007"_s);
        QVERIFY(window->Command1[6]->isHidden());
        QVERIFY(!window->SkinView->isHidden());
        QVERIFY(window->Flash2->isHidden());

        window->skinNodeClicked(child(window->webGroup(), u"Blue"_s));
        // "noview" from the panel switches back to SkinView even with an online skin selected.
        window->Flash2FSCommand(u"noview"_s, QString());
        QVERIFY(!window->SkinView->isHidden());
        QVERIFY(window->Flash2->isHidden());
    }

    void addskins_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QStringList>("nodes");
        // The text before the first '|' is never a name, so a string without '|' adds nothing.
        QTest::newRow("one element adds nothing") << u"a"_s << QStringList();
        QTest::newRow("bar a bar b") << u"|a|b"_s << QStringList{u"a"_s, u"b"_s};
        // Of these, only "ok" passes SkinFiles::isPlainName.
        QTest::newRow("names that are no plain file names are ignored")
            << u"|../evil|ok|a/b|..|c\\d"_s << QStringList{u"ok"_s};
    }

    void addskins()
    {
        QFETCH(QString, args);
        QFETCH(QStringList, nodes);
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s});
        Window window(desk);
        window->Flash2FSCommand(u"addskins"_s, args);
        QCOMPARE(texts(window->webGroup()), nodes);
        // A rebuilt tree lists them again.
        window->LoadSkin();
        QCOMPARE(texts(window->webGroup()), nodes);
    }

    // Without skin files both groups stay empty, even after online names were reported, and
    // a skin whose file is gone can be downloaded again.
    void noSkinFiles()
    {
        SettingsDesk desk;
        putSkins(desk, {u"a"_s});
        Window window(desk);
        window->Flash2FSCommand(u"addskins"_s, u"|a|b"_s);
        QCOMPARE(window->webGroup()->childCount(), 2);
        QVERIFY(QFile::remove(desk.path(u"themes/a.skn"_s)));
        // With the last skin file removed, the rebuild leaves both groups and LocalSkinList empty,
        // even though online names had been reported.
        window->LoadSkin();
        QCOMPARE(window->localGroup()->childCount(), 0);
        QCOMPARE(window->webGroup()->childCount(), 0);
        QCOMPARE(window->LocalSkinList, QString());
    }

    // "更换" skins every window with the chosen skin, also hidden ones, and marks it current.
    void applySkin()
    {
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s});
        // A style sheet different from the others, so it can be recognised on other windows.
        TestFiles::put(desk.path(u"themes/Obsidian.skn"_s), "QWidget { color: #00ff00; }\n");
        // A separate widget that is never shown; it must still receive the chosen style sheet.
        QWidget other;
        Window window(desk);
        window->LoadTab(3);
        window->skinNodeClicked(child(window->localGroup(), u"Obsidian"_s));
        // Command1[4] is the apply button.
        window->Command1[4]->click();

        QCOMPARE(desk.settings.Skin, u"Obsidian"_s);
        QCOMPARE(desk.skinEngine.skinPath(), desk.path(u"themes/Obsidian.skn"_s));
        QVERIFY(desk.skinEngine.AutoApplyNewWindows());
        QCOMPARE(other.styleSheet(), u"QWidget { color: #00ff00; }\n"_s);
        QCOMPARE(window->styleSheet(), other.styleSheet());
        QCOMPARE(frmConfig::nodeImage(child(window->localGroup(), u"Obsidian"_s)), 5);
        QCOMPARE(frmConfig::nodeImage(child(window->localGroup(), u"Office2007"_s)), 3);

        // Choosing the current skin again changes nothing.
        other.setStyleSheet(QString());
        window->applySkin();
        QCOMPARE(other.styleSheet(), QString());
        // Auto-apply is switched off before the test ends.
        desk.skinEngine.setAutoApplyNewWindows(false);
    }

    void deleteSkin()
    {
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s, u"Obsidian"_s});
        // A preview picture next to the skin file; it must go together with the .skn.
        TestFiles::put(desk.path(u"themes/Obsidian.jpg"_s), "jpg");
        Window window(desk);
        window->skinNodeClicked(child(window->localGroup(), u"Obsidian"_s));

        // The first question is answered with Cancel, so the file stays.
        desk.dialogs.answers.enqueue(Dialog::Answer::Cancel);
        window->Command1[5]->click();
        QCOMPARE(desk.dialogs.messages.size(), 1);
        QCOMPARE(desk.dialogs.messages[0].text, u"您确定要删除皮肤“Obsidian”吗"_s);
        QCOMPARE(desk.dialogs.messages[0].title, u"提示"_s);
        QCOMPARE(desk.dialogs.messages[0].buttons, Dialog::Buttons::OkCancel);
        QVERIFY(QFileInfo::exists(desk.path(u"themes/Obsidian.skn"_s)));

        // No answer is queued for the second question, and the file goes, so the scripted dialogs
        // take the missing answer as OK.
        window->Command1[5]->click();
        QVERIFY(!QFileInfo::exists(desk.path(u"themes/Obsidian.skn"_s)));
        QVERIFY(!QFileInfo::exists(desk.path(u"themes/Obsidian.jpg"_s)));
        QCOMPARE(texts(window->localGroup()), QStringList{u"Office2007"_s});

        // An online name is no file of the folder: nothing is asked or deleted.
        window->Flash2FSCommand(u"addskins"_s, u"|Office2007x"_s);
        window->skinNodeClicked(child(window->webGroup(), u"Office2007x"_s));
        window->deleteSkin();
        // The count stays at two: deleting an online name asks nothing.
        QCOMPARE(desk.dialogs.messages.size(), 2);
    }

    // Both files come from the web host into "themes"; OK to the question makes the skin current.
    void downloadSkin()
    {
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s});
        // The sheet and the preview are padded with thousands of bytes, so each download is more
        // than a handful of bytes.
        const QByteArray sheet = "QWidget { background-color: #0000cc; }\n" + QByteArray(3000, ' ');
        const QByteArray preview = QByteArray("GIF89a") + QByteArray(2000, 'p');
        // The host offers Blue.zip; it is stored unchanged as Blue.skn, as the content check below
        // shows.
        desk.web.put(u"/peloradata/themes/Blue.zip"_s, "application/zip", sheet);
        desk.web.put(u"/peloradata/themes/Blue.jpg"_s, "image/gif", preview);
        Window window(desk);
        window->LoadTab(3);
        window->Flash2FSCommand(u"addskins"_s, u"|Blue"_s);
        window->skinNodeClicked(child(window->webGroup(), u"Blue"_s));
        QVERIFY(!window->Command1[6]->isHidden());

        QSignalSpy progress(&window->DownLoad1, &DownLoad::Progress);
        window->Command1[6]->click();
        // Straight after the click, before any reply, the label shows the first of two files.
        QCOMPARE(window->BarLabel->text(), u"1/2"_s);
        QVERIFY(!window->BarLabel->isHidden());
        QVERIFY(!window->ProgressBar1->isHidden());
        // No answer is queued, so the question is answered OK and the skin becomes current.
        QTRY_COMPARE_WITH_TIMEOUT(desk.dialogs.messages.size(), 1, DownloadDeadlineMs);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(desk.dialogs.messages[0].text, u"皮肤下载安成,是否立即更换"_s);
        QVERIFY(window->BarLabel->isHidden());
        QVERIFY(window->ProgressBar1->isHidden());
        // The bar is hidden but left at 100.
        QCOMPARE(window->ProgressBar1->value(), 100);
        QCOMPARE(TestFiles::content(desk.path(u"themes/Blue.skn"_s)), sheet);
        QCOMPARE(TestFiles::content(desk.path(u"themes/Blue.jpg"_s)), preview);
        // Only download requests are compared: the zip first, then the jpg, each once.
        QCOMPARE(desk.web.requested.filter(u"/peloradata/"_s),
                 (QStringList{u"/peloradata/themes/Blue.zip"_s, u"/peloradata/themes/Blue.jpg"_s}));

        QCOMPARE(desk.settings.Skin, u"Blue"_s);
        QCOMPARE(frmConfig::nodeImage(child(window->localGroup(), u"Blue"_s)), 5);
        QVERIFY(window->styleSheet().contains(u"#0000cc"_s));
        desk.skinEngine.setAutoApplyNewWindows(false);
    }

    void downloadFailures()
    {
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s});
        desk.web.put(u"/peloradata/themes/Green.zip"_s, "application/zip", "QWidget {}");
        Window window(desk);
        window->Flash2FSCommand(u"addskins"_s, u"|Red|Green"_s);

        // No skin file on the host: the message, nothing stored.
        window->skinNodeClicked(child(window->webGroup(), u"Red"_s));
        window->downloadSkin();
        QTRY_COMPARE_WITH_TIMEOUT(desk.dialogs.messages.size(), 1, DownloadDeadlineMs);
        QCOMPARE(desk.dialogs.messages[0].text, u"下载皮肤文件失败,请重新下载"_s);
        QVERIFY(window->BarLabel->isHidden());
        QVERIFY(!QFileInfo::exists(desk.path(u"themes/Red.skn"_s)));

        // No preview: still the question; Cancel only rebuilds the tree.
        desk.dialogs.answers.enqueue(Dialog::Answer::Cancel);
        window->skinNodeClicked(child(window->webGroup(), u"Green"_s));
        window->downloadSkin();
        QTRY_COMPARE_WITH_TIMEOUT(desk.dialogs.messages.size(), 2, DownloadDeadlineMs);
        QCOMPARE(desk.dialogs.messages[1].text, u"皮肤下载安成,是否立即更换"_s);
        QCOMPARE(desk.settings.Skin, u"Office2007"_s);
        // Even after Cancel, the downloaded Green is listed as local.
        QCOMPARE(texts(window->localGroup()), (QStringList{u"Green"_s, u"Office2007"_s}));
        QVERIFY(window->webGroup()->childCount() == 2);
    }

    void skinQuestionsOnRealBoxes_data()
    {
        QTest::addColumn<bool>("onTheHost");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("skinAfter");
        QTest::newRow("downloaded, OK")
            << true << u"皮肤下载安成,是否立即更换"_s << int(QMessageBox::Ok) << u"Blue"_s;
        QTest::newRow("downloaded, Cancel") << true << u"皮肤下载安成,是否立即更换"_s
                                            << int(QMessageBox::Cancel) << u"Office2007"_s;
        QTest::newRow("not on the host")
            << false << u"下载皮肤文件失败,请重新下载"_s << int(QMessageBox::Ok) << u"Office2007"_s;
    }

    // The real box opens once the download's last handler has returned, in no loop of its
    // own; a request to the web host is answered while it is open, and the answer given
    // afterwards has its effect.
    void skinQuestionsOnRealBoxes()
    {
        QFETCH(bool, onTheHost);
        QFETCH(QString, question);
        QFETCH(int, button);
        QFETCH(QString, skinAfter);
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s});
        if (onTheHost) {
            desk.web.put(u"/peloradata/themes/Blue.zip"_s, "application/zip", "QWidget { }");
            desk.web.put(u"/peloradata/themes/Blue.jpg"_s, "image/gif", "GIF89a");
        }
        // Real widget dialogs, so a real QMessageBox opens. The window is held by QPointer and
        // deleted at the end, not by the Window wrapper.
        WidgetDialogs widgets;
        QPointer<frmConfig> window(
            new frmConfig(desk.context(), widgets, desk.opener, desk.skinEngine, nullptr));
        window->LoadTab(3);
        window->Flash2FSCommand(u"addskins"_s, u"|Blue"_s);
        window->skinNodeClicked(child(window->webGroup(), u"Blue"_s));
        window->downloadSkin();

        QNetworkAccessManager network;
        QPointer<QNetworkReply> underTheBox;
        // Waits for the box titled 提示. The first callable starts a request to the web host while
        // the box is up, the second reports whether that reply has finished, and the button passed
        // in is the answer given.
        MessageBoxHand::Operator hand(
            u"提示"_s,
            QMessageBox::StandardButton(button),
            [&] {
                underTheBox = network.get(QNetworkRequest(QUrl(desk.web.baseUrl() + u"api/x"_s)));
            },
            [&] { return underTheBox && underTheBox->isFinished(); });
        QTRY_VERIFY_WITH_TIMEOUT(hand.answered(), DownloadDeadlineMs);
        QCOMPARE(hand.text(), question);
        QCOMPARE(hand.loopsUnderTheBox(), 0);
        // The effects are checked only after the box has closed.
        QTRY_VERIFY(!MessageBoxHand::open(u"提示"_s));

        // The skin change follows the answer, so it is waited for rather than checked at once.
        QTRY_COMPARE(desk.settings.Skin, skinAfter);
        QCOMPARE(QFileInfo::exists(desk.path(u"themes/Blue.skn"_s)), onTheHost);
        QCOMPARE(bool(child(window->localGroup(), u"Blue"_s)), onTheHost);
        desk.skinEngine.setAutoApplyNewWindows(false);
        delete window;
    }

    // The real panels: the skins panel reports its names, the icon panel asks for an icon.
    void panelsOnTheWebHost()
    {
        SettingsDesk desk;
        putSkins(desk, {u"Office2007"_s});
        // HTML pages are served under the .swf paths the window asks for. Each page sends its
        // command once its channel is up.
        desk.web.put(u"/api/skins.swf"_s,
                     "text/html",
                     PanelServer::panelPage("send('addskins', '|Blue|Green');"));
        desk.web.put(u"/api/showpic.swf"_s,
                     "text/html",
                     PanelServer::panelPage("send('SetIcon', 'Offline');"));
        Window window(desk);
        // The skins panel loads when the window is built, with no tab chosen, and its "addskins"
        // command adds Blue and Green.
        QTRY_COMPARE_WITH_TIMEOUT(window->webGroup()->childCount(), 2, PanelDeadlineMs);
        window->LoadTab(4);
        // The icon panel loads on the code tab and sends SetIcon Offline, which opens the file
        // dialog; with no file queued, nothing is sent.
        QTRY_COMPARE_WITH_TIMEOUT(desk.dialogs.openRequests.size(), 1, PanelDeadlineMs);
        QCOMPARE(desk.dialogs.openRequests[0].filter, u"客服图标(*.gif)|*.gif"_s);

        // LoadPic reaches the skins panel with the name.
        QSignalSpy calls(window->Flash2, &FlashPanel::FSCommand);
        window->skinNodeClicked(child(window->webGroup(), u"Green"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!calls.isEmpty(), PanelDeadlineMs);
        QCOMPARE(calls[0][1].toString(), FlashPanel::invokeRequest(u"LoadPic"_s, u"Green"_s));
    }
};

// QTEST_MAIN, not the guiless form, because these tests need widgets and a display.
QTEST_MAIN(TestFrmConfig)
#include "tst_frmconfig.moc"
