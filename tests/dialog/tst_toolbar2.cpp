/*
 * Tests the second tool bar of a chat dialog. DialogToolbar fills frmDialog's Toolbar2 according
 * to the host's mode, and each button's action is checked: font, picture and file, quake, emoticon
 * picker, phrases and share. The fake host supplies scripted answers, and a local UploadServer
 * receives the uploads. openDialog builds a frmDialog for visitor 1001, attaches a toolbar from
 * the shared DialogTools, places the dialog at 0,0 and shows it. The popups are looked up as
 * direct children of the dialog.
 */
#include "dialog/dialoglayout.h"
#include "dialog/frmdialog.h"
#include "dialog/frmemote.h"
#include "dialog/toolbar2.h"
#include "fakedialoghost.h"
#include "platform/flashpanel.h"
#include "toolbardesk.h"
#include "visitors/frmshare.h"
#include "visitors/frmword.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

namespace {
// Separators come out as "|", so each expected bar can be written as one string split on spaces.
QStringList buttonKeys(const QToolBar *bar)
{
    QStringList keys;
    const QList<QAction *> actions = bar->actions();
    for (const QAction *action : actions)
        keys.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return keys;
}

// A move with no button held, delivered synchronously.
void move(QWidget *widget, const QPoint &pos)
{
    QMouseEvent event(QEvent::MouseMove,
                      QPointF(pos),
                      QPointF(widget->mapToGlobal(pos)),
                      Qt::NoButton,
                      Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The move goes first so that hover state is set before the press. No release is sent.
void click(QWidget *widget, const QPoint &pos)
{
    move(widget, pos);
    QMouseEvent press(QEvent::MouseButtonPress,
                      QPointF(pos),
                      QPointF(widget->mapToGlobal(pos)),
                      Qt::LeftButton,
                      Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Returns the last direct child of that type in the dialog's child order, or nullptr when there is
// none.
template<typename Window>
Window *popupOf(QWidget *dialog)
{
    const QList<Window *> windows = dialog->findChildren<Window *>(Qt::FindDirectChildrenOnly);
    return windows.isEmpty() ? nullptr : windows.last();
}
} // namespace

class TestToolbar2 final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogHost> m_dialogHost;
    std::unique_ptr<FakeToolbarHost> m_host;
    std::unique_ptr<UploadServer> m_server;
    std::unique_ptr<DialogTools> m_tools;
    // A QPointer, so cleanup's delete does nothing when the dialog is already gone.
    QPointer<frmDialog> m_dialog;

    DialogToolbar *openDialog()
    {
        m_dialog = new frmDialog(*m_dialogHost);
        m_dialog->SetClient(m_dialogHost->addVisitor(QStringLiteral("1001")));
        auto *toolbar = new DialogToolbar(*m_tools, *m_dialog);
        m_dialog->move(0, 0);
        m_dialog->show();
        return toolbar;
    }

private slots:
    void init()
    {
        m_dialogHost = std::make_unique<FakeDialogHost>();
        m_host = std::make_unique<FakeToolbarHost>();
        m_server = std::make_unique<UploadServer>();
        m_host->webHost = m_server->address();
        m_tools = std::make_unique<DialogTools>(*m_host);
    }

    void cleanup()
    {
        // The dialog goes first because it and its toolbar use the tools and hosts that are torn
        // down after it.
        delete m_dialog;
        m_tools.reset();
        m_server.reset();
        m_host.reset();
        m_dialogHost.reset();
    }

    void buttonsPerMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("keys");
        const QStringList withoutShare
            = QStringLiteral("Font Smiley | Catch Image File | Word Quake").split(u' ');
        // Only P2P adds the Share button after File.
        QTest::newRow("P2P") << "P2P"
                             << QStringLiteral("Font Smiley | Catch Image File Share | Word Quake")
                                    .split(u' ');
        QTest::newRow("SERVER") << "SERVER" << withoutShare;
        QTest::newRow("WEB") << "WEB" << withoutShare;
    }

    // The bar is filled once, with the mode of that moment.
    void buttonsPerMode()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, keys);
        m_host->mode = mode;
        DialogToolbar *toolbar = openDialog();
        QCOMPARE(buttonKeys(m_dialog->Toolbar2), keys);
        QCOMPARE(toolbar->button(QStringLiteral("Font"))->toolTip(), QStringLiteral("更换字体样式"));
        QCOMPARE(toolbar->button(QStringLiteral("Word"))->toolTip(), QStringLiteral("聊天常用语"));
        QVERIFY(!toolbar->button(QStringLiteral("Font"))->icon().isNull());
        // Changing the mode after the bar is built leaves its buttons as they were.
        m_host->mode = QStringLiteral("P2P");
        QCOMPARE(buttonKeys(m_dialog->Toolbar2), keys);
    }

    // The chosen font styles this dialog's input box and becomes DialogCss.
    void fontChoice()
    {
        DialogToolbar *toolbar = openDialog();
        // nullopt stands for a cancelled font dialog. DialogCss stays empty, yet the preset
        // offered is still recorded, taken from the input box's current style at 9 points.
        m_host->scripted.chosenFonts.enqueue(std::nullopt);
        toolbar->button(QStringLiteral("Font"))->trigger();
        QCOMPARE(m_host->appSettings.DialogCss, QString());
        QCOMPARE(m_host->scripted.fontPresets.size(), 1);
        QCOMPARE(m_host->scripted.fontPresets.first().name, m_dialog->inputStyle().fontName);
        QCOMPARE(m_host->scripted.fontPresets.first().pointSize, 9.0);

        // The fields are name, size, bold, italic, underline, strikethrough and colour, in the
        // order the checks below read them back.
        Dialog::FontChoice choice{QStringLiteral("Arial"), 10.5, true, true, false, false, 16711680};
        m_host->scripted.chosenFonts.enqueue(choice);
        toolbar->run(QStringLiteral("Font"));
        // DialogCss joins the fields with tabs, writing the flags as 1 or 0 and the colour as a
        // decimal number.
        QCOMPARE(m_host->appSettings.DialogCss, QStringLiteral("Arial\t10.5\t1\t1\t0\t0\t16711680"));
        const MessageStyle style = m_dialog->inputStyle();
        QCOMPARE(style.fontName, QStringLiteral("Arial"));
        QCOMPARE(style.pointSize, 10.5);
        QVERIFY(style.bold && style.italic && !style.underline && !style.strikethrough);
        QCOMPARE(style.color, 16711680u);

        // The next choice starts from what the box has now.
        toolbar->run(QStringLiteral("Font"));
        // The third run is offered the previous choice as its preset.
        QCOMPARE(m_host->scripted.fontPresets.last(), choice);
    }

    void pictureAndFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("requestLine");
        // Image offers only picture types, while File adds archive and document types and then all
        // files. Both rows upload p.png, so filetype is png; the token is pic for Image and file
        // for File.
        QTest::newRow("Image") << "Image"
                               << "图像文件(*.gif;*.jpg;*.bmp;*.png)|*.gif;*.jpg;*.bmp;*.png"
                               << QByteArray(
                                      "POST //api/getfile.php?token=pic&filetype=png HTTP/1.1");
        QTest::newRow("File") << "File"
                              << "图像文件(*.gif;*.jpg;*.bmp;*.png)|*.gif;*.jpg;*.bmp;*.png|"
                                 "其他格式(*.zip;*.rar;*.txt;*.doc)|*.zip;*.rar;*.txt;*.doc|"
                                 "所有文件(*.*)|*.*"
                              << QByteArray(
                                     "POST //api/getfile.php?token=file&filetype=png HTTP/1.1");
    }

    // The open dialog's filter and options; a cancelled dialog uploads nothing.
    void pictureAndFile()
    {
        QFETCH(QString, key);
        QFETCH(QString, filter);
        QFETCH(QByteArray, requestLine);
        DialogToolbar *toolbar = openDialog();
        // With no chosen file queued, the first run ends at the open dialog and uploads nothing.
        // Only its request, with the filter and options, is recorded.
        toolbar->run(key);
        QCOMPARE(m_host->scripted.openRequests.size(), 1);
        const Dialog::FileRequest request = m_host->scripted.openRequests.first();
        QCOMPARE(request.filter, filter);
        QCOMPARE(request.fileName, QString());
        QVERIFY(request.options.testFlag(Dialog::FileOption::FileMustExist));
        QVERIFY(request.options.testFlag(Dialog::FileOption::HideReadOnly));
        QVERIFY(request.options.testFlag(Dialog::FileOption::NoChangeDir));

        const QString path = m_host->folder.filePath(QStringLiteral("p.png"));
        writeTestFile(path, "png bytes");
        m_host->scripted.chosenFiles.enqueue(path);
        // The second run finds p.png queued and uploads it.
        toolbar->run(key);
        QTRY_COMPARE(m_server->requests.size(), 1);
        QCOMPARE(m_server->requests.first().requestLine, requestLine);
    }

    void quake()
    {
        DialogToolbar *toolbar = openDialog();
        toolbar->button(QStringLiteral("Quake"))->trigger();
        // The code 07 goes to visitor 1001 through the host, with no upload.
        QCOMPARE(m_host->sent,
                 (QList<QPair<QString, QString>>{{QStringLiteral("1001"), QStringLiteral("07")}}));
    }

    // The picker goes left of the dialog, its bottom on the tool bar; pages turn, and a click
    // appends the picture's code to the input box and closes the picker.
    void emoticonPicker()
    {
        const QString smiley = QDir(m_host->folder.path()).filePath(QStringLiteral("Smiley"));
        QDir().mkpath(smiley);
        // Every picture is a copy of the smile GIF shipped in the resources; the test stops if
        // that file can't be read.
        const QByteArray gif = [] {
            QFile shipped(QStringLiteral(":/smiley/smile.gif"));
            return shipped.open(QIODevice::ReadOnly) ? shipped.readAll() : QByteArray();
        }();
        QVERIFY(!gif.isEmpty());
        // 129 files, e001.gif to e129.gif with the number zero-padded to three digits, are enough
        // to fill two pages.
        for (int i = 1; i <= 129; ++i) {
            QFile file(
                QDir(smiley).filePath(QStringLiteral("e%1.gif").arg(i, 3, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(gif);
        }
        DialogToolbar *toolbar = openDialog();
        m_dialog->InputBox->setPlainText(QStringLiteral("hi "));
        toolbar->run(QStringLiteral("Smiley"));
        QPointer<frmEmote> picker = popupOf<frmEmote>(m_dialog);
        QVERIFY(picker && picker->isVisible());
        QCOMPARE(picker->size(), QSize(401, 225));
        QCOMPARE(picker->x(), DialogGeometry::toPixels(1000));
        const int barTop = m_dialog->Toolbar2->mapToGlobal(QPoint(0, 0)).y();
        // The placement counts the whole frame as title bar; a pixel more for rounding.
        const int frame = m_dialog->frameGeometry().height() - m_dialog->height();
        // frameGeometry().bottom() + 1 is the first row below the picker's frame, and it should
        // meet the top of the tool bar. The error allowed is the dialog's frame height plus one
        // pixel.
        QVERIFY(qAbs(picker->frameGeometry().bottom() + 1 - barTop) <= frame + 1);

        QCOMPARE(picker->Pic.size(), 129);
        // La[2] shows the current page over the page count, and La[1] turns to the next page.
        // Clicking La[1] on the last page leaves the display at 2/2.
        QCOMPARE(picker->La[2]->text(), QStringLiteral("1/2"));
        click(picker->La[1], QPoint(2, 2));
        QCOMPARE(picker->La[2]->text(), QStringLiteral("2/2"));
        // On the second page Pic has two entries.
        QCOMPARE(picker->Pic.size(), 2);
        click(picker->La[1], QPoint(2, 2));
        QCOMPARE(picker->La[2]->text(), QStringLiteral("2/2"));

        QCOMPARE(picker->Pic[1]->geometry(), QRect(3, 3, 20, 20));
        // Hovering Pic[1] makes it the hovered cell and places Pic[0] at 0,0. With the mouse
        // elsewhere on the picker no cell is hovered, and Pic[0] is parked at x −2000, out of
        // view.
        move(picker->Pic[1], QPoint(4, 4));
        QCOMPARE(picker->hoveredCell(), 1);
        QCOMPARE(picker->Pic[0]->pos(), QPoint(0, 0));
        move(picker, QPoint(300, 100));
        QCOMPARE(picker->hoveredCell(), 0);
        QCOMPARE(picker->Pic[0]->x(), -2000);
        click(picker->Pic[1], QPoint(5, 5));
        // The cell clicked on the second page appends [:e129], the code of the last file. "hi "
        // plus those 7 characters makes 10, so the cursor ends after the code with nothing
        // selected.
        QCOMPARE(m_dialog->InputBox->toPlainText(), QStringLiteral("hi [:e129]"));
        QCOMPARE(m_dialog->InputBox->textCursor().position(), 10);
        QVERIFY(!m_dialog->InputBox->textCursor().hasSelection());
        // Choosing a picture also closes the picker.
        QTRY_VERIFY(!picker);
    }

    // The pickers stay white when the skin gives every window a dark background.
    void popupsStayWhiteUnderASkin()
    {
        QFile skin(QStringLiteral(":/skins/Obsidian.skn"));
        QVERIFY(skin.open(QIODevice::ReadOnly));
        const QString dark = QString::fromUtf8(skin.readAll());
        DialogToolbar *toolbar = openDialog();

        // The dark skin is applied to the popup itself after it opens.
        toolbar->run(QStringLiteral("Smiley"));
        QPointer<frmEmote> picker = popupOf<frmEmote>(m_dialog);
        QVERIFY(picker);
        picker->setStyleSheet(dark);
        // The last cell of the first page holds no picture.
        QCOMPARE(picker->grab().toImage().pixelColor(390, 190), QColor(Qt::white));
        picker->close();
        QTRY_VERIFY(!picker);

        toolbar->run(QStringLiteral("Word"));
        QPointer<frmWord> words = popupOf<frmWord>(m_dialog);
        QVERIFY(words);
        words->setStyleSheet(dark);
        // The margin right of the phrase tree.
        const QImage image = words->grab().toImage();
        QCOMPARE(image.pixelColor(image.width() - 2, image.height() / 2), QColor(Qt::white));
        words->close();
        QTRY_VERIFY(!words);
    }

    // The picker closes as soon as another window is active.
    void emoticonPickerClosesOnFocusLoss()
    {
        DialogToolbar *toolbar = openDialog();
        toolbar->run(QStringLiteral("Smiley"));
        QPointer<frmEmote> picker = popupOf<frmEmote>(m_dialog);
        QVERIFY(picker);
        // The picker must be active first, because only losing that activation closes it.
        QTRY_VERIFY(picker->isActiveWindow());
        m_dialog->activateWindow();
        QTRY_VERIFY(!picker);
        // Closing by focus loss inserts nothing into the input box.
        QCOMPARE(m_dialog->InputBox->toPlainText(), QString());
    }

    void phrasesAndShareWindows()
    {
        // Share appears only in P2P mode, so this test sets that mode before the bar is built.
        m_host->mode = QStringLiteral("P2P");
        DialogToolbar *toolbar = openDialog();
        toolbar->run(QStringLiteral("Word"));
        QPointer<frmWord> words = popupOf<frmWord>(m_dialog);
        QVERIFY(words && words->isVisible());
        QCOMPARE(words->x(), DialogGeometry::toPixels(1000));
        // The dialog stands at the top of the screen: the window stays in sight below it.
        QVERIFY(words->frameGeometry().top() >= words->screen()->availableGeometry().top());
        words->close();
        QTRY_VERIFY(!words);

        toolbar->run(QStringLiteral("Share"));
        QPointer<frmShare> share = popupOf<frmShare>(m_dialog);
        QVERIFY(share && share->isVisible());
        QCOMPARE(share->windowTitle(), QStringLiteral("共享资源选择"));
        // The movie address is built from the server address the host was given.
        QCOMPARE(share->Flash1->Movie(), m_server->address() + QStringLiteral("api/share.swf"));
        share->close();
        QTRY_VERIFY(!share);
    }
};

QTEST_MAIN(TestToolbar2)
#include "tst_toolbar2.moc"
