/*
 * Data-driven QTest checks for the chat window's helpers: emote paging and cell geometry, emote
 * codes and folder listing, the screen-capture overlay's selection states, and the toolbar's
 * entries, popup placement, style string, file filters and shake command. EmotePages,
 * ScreenSelection and ToolbarActions are exercised through static functions or fresh instances, so
 * tests share no state apart from the temporary folder that one test makes. The quake test drives
 * ToolbarActions through FakeToolbarHost and FakeChatDialog, which record what was printed, added
 * and sent so the result can be compared afterwards.
 */
#include "dialog/emotepages.h"
#include "dialog/screenselection.h"
#include "dialog/toolbaractions.h"
#include "toolbardesk.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// Builds the names e001.gif, e002.gif and so on up to count, zero-padded to three digits so they
// sort in number order up to 999; a count of 0 gives an empty list.
QStringList numberedFiles(int count)
{
    QStringList files;
    for (int i = 1; i <= count; ++i)
        files.append(QStringLiteral("e%1.gif").arg(i, 3, 10, QLatin1Char('0')));
    return files;
}
} // namespace

class TestDialogTools final : public QObject
{
    Q_OBJECT

private slots:
    // Pages hold 128 files: 129 files need two pages with one file on the last, and 300 need three
    // pages with 300 - 2 * 128 = 44 on the last.
    void paging_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastPageCount");
        QTest::newRow("empty folder") << 0 << 0 << 0;
        QTest::newRow("one page exactly") << 128 << 1 << 128;
        QTest::newRow("one over") << 129 << 2 << 1;
        QTest::newRow("three pages") << 300 << 3 << 44;
    }

    // Before any page is shown, the label is the bare caption, and showPage(1) succeeds only when
    // there is a page. With no files, cell lookups return an empty string. Otherwise the test
    // jumps to the last page and checks that page's range of files and cells against the tail of
    // the list.
    void paging()
    {
        QFETCH(int, files);
        QFETCH(int, pages);
        QFETCH(int, lastPageCount);
        EmotePages p;
        p.setFiles(numberedFiles(files));
        QCOMPARE(p.pageCount(), pages);
        QCOMPARE(p.pageText(), QStringLiteral("页码"));
        QCOMPARE(p.showPage(1), pages > 0);
        if (pages == 0) {
            QCOMPARE(p.currentPage(), 0);
            QCOMPARE(p.pageText(), QStringLiteral("页码"));
            QCOMPARE(p.fileAt(1), QString());
            return;
        }
        QCOMPARE(p.pageText(), QStringLiteral("1/") + QString::number(pages));
        // Previous on the first page and next on the last one leave the page as it is.
        QVERIFY(!p.showPage(0));
        // A request past the end lands on the last page, and it reports true only when that moves
        // off page 1, which means there is more than one page.
        QVERIFY(p.showPage(pages + 5) == (pages > 1));
        QCOMPARE(p.currentPage(), pages);
        QVERIFY(!p.showPage(p.currentPage() + 1));
        // last() - first() + 1 is the number of files on the shown page, here the last one.
        QCOMPARE(p.last() - p.first() + 1, lastPageCount);
        QCOMPARE(p.fileAt(lastPageCount), p.files().last());
        QCOMPARE(p.fileAt(lastPageCount + 1), QString());
        QCOMPARE(p.pageText(), QString::number(pages) + QLatin1Char('/') + QString::number(pages));
    }

    // Cell numbers are 1-based within a page: page 2 starts after 128 files, so cell 5 is file 128
    // + 5 = 133, and its code wraps the name without its extension.
    void cellFiveOfPageTwoIsFile133()
    {
        EmotePages p;
        p.setFiles(numberedFiles(140));
        p.showPage(2);
        QCOMPARE(p.fileAt(5), QStringLiteral("e133.gif"));
        QCOMPARE(EmotePages::code(p.fileAt(5)), QStringLiteral("[:e133]"));
    }

    // Cells are 25 px apart, sixteen to a row: cell 16 sits at 15 * 25 = 375, cell 17 wraps to row
    // two at y = 25, and cell 128 is column 15, row 7, at (375, 175).
    void cellGeometry_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QPoint>("frame");
        QTest::newRow("first") << 1 << QPoint(0, 0);
        QTest::newRow("end of the first row") << 16 << QPoint(375, 0);
        QTest::newRow("start of the second row") << 17 << QPoint(0, 25);
        QTest::newRow("last") << 128 << QPoint(375, 175);
    }

    // Each thumbnail is a 20 x 20 square inset 3 px from its frame's corner, and the picker's
    // overall size is fixed at 401 x 225.
    void cellGeometry()
    {
        QFETCH(int, cell);
        QFETCH(QPoint, frame);
        QCOMPARE(EmotePages::framePosition(cell), frame);
        QCOMPARE(EmotePages::thumbRect(cell), QRect(frame + QPoint(3, 3), QSize(20, 20)));
        QCOMPARE(QSize(EmotePages::Width, EmotePages::Height), QSize(401, 225));
    }

    // The code keeps everything before the first dot, so a second extension is cut off too, and a
    // name with no dot is used whole.
    void code_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::newRow("plain") << "smile.gif"
                               << "[:smile]";
        QTest::newRow("cut at the first dot") << "wave.big.gif"
                                              << "[:wave]";
        QTest::newRow("underscore kept") << "smile_1.gif"
                                         << "[:smile_1]";
        QTest::newRow("no dot") << "grin"
                                << "[:grin]";
    }

    void code()
    {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QCOMPARE(EmotePages::code(file), code);
    }

    // Ordinary files by name; folders and hidden files do not count. A missing folder gets
    // the program's own pictures, an existing one is left as it is.
    void folder()
    {
        // QTemporaryDir deletes the folder and its contents when the test ends, so the copied
        // pictures and added files do not outlive the test.
        QTemporaryDir dir;
        const QString smiley = dir.filePath(QStringLiteral("Smiley"));
        // The first call is on a folder that does not exist yet, so the pictures from the
        // ":/smiley/" resources are copied in; the size comparison below checks that one copy
        // matches its resource's size.
        EmotePages::ensureFolder(smiley);
        const QStringList shipped = EmotePages::fileList(smiley);
        QVERIFY(shipped.size() >= 8);
        QVERIFY(shipped.contains(QStringLiteral("smile.gif")));
        QCOMPARE(QFile(QDir(smiley).filePath(shipped.first())).size(),
                 QFile(QStringLiteral(":/smiley/") + shipped.first()).size());

        for (const QString &name :
             {QStringLiteral("b.gif"), QStringLiteral("a.gif"), QStringLiteral(".hidden.gif")}) {
            QFile file(QDir(smiley).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QDir(smiley).mkdir(QStringLiteral("sub.gif"));
        // Deleting a shipped file before the second ensureFolder shows that an existing folder is
        // not refilled.
        QFile::remove(QDir(smiley).filePath(QStringLiteral("smile.gif")));
        EmotePages::ensureFolder(smiley);
        const QStringList listed = EmotePages::fileList(smiley);
        QStringList sorted = listed;
        sorted.sort();
        QCOMPARE(listed, sorted);
        QCOMPARE(listed.first(), QStringLiteral("a.gif"));
        QVERIFY(listed.contains(QStringLiteral("b.gif")));
        // a.gif and b.gif add two and the deleted smile.gif takes one away, so the count is one
        // more than shipped; the hidden file and the folder named sub.gif are not counted.
        QCOMPARE(listed.size(), shipped.size() + 1);
        QVERIFY(!listed.contains(QStringLiteral("smile.gif")));
        QVERIFY(!listed.contains(QStringLiteral("sub.gif")));
        QVERIFY(!listed.contains(QStringLiteral(".hidden.gif")));
    }

    // Dragging out, fixing, removing and closing, as the overlay's mouse gives them.
    void selection()
    {
        // state() reads 0 with no rectangle, 1 while the left button drags one out, and 2 once it
        // is released and fixed; reset() starts from 0 with the overlay's first hint.
        ScreenSelection s;
        s.reset();
        QCOMPARE(s.hint(), QStringLiteral("·按下鼠标左键不放截取范围"));
        QVERIFY(!s.areaShown());

        // pressOnSurface returns true only when the overlay should close; a left press starts a
        // drag with a zero-size rectangle at the press point.
        QVERIFY(!s.pressOnSurface(QPoint(100, 50), false));
        QCOMPARE(s.state(), qint16(1));
        QVERIFY(s.areaShown());
        QCOMPARE(s.area().size(), QSize(0, 0));
        // A right press while dragging changes nothing.
        QVERIFY(!s.pressOnSurface(QPoint(5, 5), true));
        QCOMPARE(s.state(), qint16(1));
        s.moveOnSurface(QPoint(300, 150));
        QCOMPARE(s.hint(), QStringLiteral("·松开鼠标左键确定截取范围"));
        // Dragging from (100, 50) to (300, 150) gives a width of 300 - 100 = 200 and a height of
        // 150 - 50 = 100.
        QCOMPARE(s.area(), QRect(100, 50, 200, 100));
        // Up and left of the start: the last valid size stays, each side on its own.
        s.moveOnSurface(QPoint(90, 160));
        // x = 90 is left of the start, so the width stays 200, while y = 160 is below it, so the
        // height becomes 110.
        QCOMPARE(s.area(), QRect(100, 50, 200, 110));
        s.moveOnSurface(QPoint(40, 20));
        QCOMPARE(s.area(), QRect(100, 50, 200, 110));
        s.releaseOnSurface();
        QCOMPARE(s.state(), qint16(2));
        s.moveOnSurface(QPoint(500, 500));
        QCOMPARE(s.hint(), QStringLiteral("·截取范围内双击鼠标左键发\r\n送选定截图"));
        // A left press while fixed changes nothing; a release neither.
        QVERIFY(!s.pressOnSurface(QPoint(600, 600), false));
        s.releaseOnSurface();
        QCOMPARE(s.state(), qint16(2));
        QCOMPARE(s.area(), QRect(100, 50, 200, 110));

        // Moving the fixed rectangle by where it was grabbed.
        s.grabArea(QPoint(20, 10));
        // The new corner is the drop point minus the grab point, (420, 310) - (20, 10) = (400,
        // 300), and the size is kept.
        s.dropArea(QPoint(420, 310));
        QCOMPARE(s.area(), QRect(400, 300, 200, 110));

        // A right press removes the rectangle and keeps the overlay; the next one closes it.
        QVERIFY(!s.pressOnSurface(QPoint(5, 5), true));
        QCOMPARE(s.state(), qint16(0));
        QVERIFY(!s.areaShown());
        QVERIFY(s.pressOnSurface(QPoint(5, 5), true));
    }

    // A drag that only went up and left never had a valid size, so it stays 0 x 0 at the press
    // point. rightPressOnArea clears a fixed rectangle the way a right press on the surface does,
    // and takeArea hands the fixed rectangle over and returns to state 0.
    void selectionNeverGrowsUpOrLeft()
    {
        ScreenSelection s;
        s.reset();
        s.pressOnSurface(QPoint(100, 100), false);
        s.moveOnSurface(QPoint(50, 40));
        s.releaseOnSurface();
        QCOMPARE(s.area(), QRect(100, 100, 0, 0));
        s.rightPressOnArea();
        QCOMPARE(s.state(), qint16(0));
        QVERIFY(!s.areaShown());
        s.pressOnSurface(QPoint(10, 10), false);
        s.moveOnSurface(QPoint(30, 40));
        s.releaseOnSurface();
        QCOMPARE(s.takeArea(), QRect(10, 10, 20, 30));
        QCOMPARE(s.state(), qint16(0));
        QVERIFY(!s.areaShown());
    }

    // The help panel sits a margin in from one edge, and each jumpPanel call swaps sides: with a
    // 1024 px surface and a 240 px panel it goes to 1024 - 240 - 7 = 777 and then back to 7.
    void helpPanelJumps()
    {
        ScreenSelection s;
        s.reset();
        const int margin = ScreenSelection::panelMargin();
        QCOMPARE(margin, 7);
        QCOMPARE(s.panelLeft(), margin);
        QCOMPARE(s.jumpPanel(1024, 240), 1024 - 240 - margin);
        QVERIFY(s.panelOnRight());
        QCOMPARE(s.jumpPanel(1024, 240), margin);
        QVERIFY(!s.panelOnRight());
    }

    void pixelText()
    {
        QCOMPARE(ScreenSelection::pixelText(255, 0, 128), QStringLiteral("·当前像素RGB(255,0,128)"));
    }

    // There are nine entries, two of them with empty keys. Only the exact mode "P2P" adds "Share"
    // at index 6, ahead of the second empty key, so an empty or lower-case mode gets the shorter
    // list.
    void entries_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("keys");
        const QStringList withoutShare{QStringLiteral("Font"),
                                       QStringLiteral("Smiley"),
                                       QString(),
                                       QStringLiteral("Catch"),
                                       QStringLiteral("Image"),
                                       QStringLiteral("File"),
                                       QString(),
                                       QStringLiteral("Word"),
                                       QStringLiteral("Quake")};
        QStringList withShare = withoutShare;
        withShare.insert(6, QStringLiteral("Share"));
        QTest::newRow("P2P") << "P2P" << withShare;
        QTest::newRow("SERVER") << "SERVER" << withoutShare;
        QTest::newRow("WEB") << "WEB" << withoutShare;
        QTest::newRow("not yet decided") << "" << withoutShare;
        QTest::newRow("case matters") << "p2p" << withoutShare;
    }

    // "Catch" is at index 3 in both lists because the insertion comes after it, and the last entry
    // is "Quake" in both.
    void entries()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, keys);
        const QList<ToolbarActions::Entry> entries = ToolbarActions::entries(mode);
        QStringList got;
        for (const ToolbarActions::Entry &e : entries)
            got.append(e.key);
        QCOMPARE(got, keys);
        const ToolbarActions::Entry catchEntry = entries.at(3);
        QCOMPARE(catchEntry.image, 8);
        QCOMPARE(catchEntry.toolTip, QStringLiteral("截取屏幕图像"));
        QCOMPARE(entries.last().toolTip, QStringLiteral("发送闪屏振动"));
        if (keys.contains(QStringLiteral("Share"))) {
            QCOMPARE(entries.at(6).image, 7);
            QCOMPARE(entries.at(6).toolTip, QStringLiteral("发送共享资源"));
        }
    }

    // A dialog left of 2000 or less gives a popup left of 1000; beyond that the popup sits 2000 to
    // the left of the dialog, so 2500 gives 500.
    void popupPosition_data()
    {
        QTest::addColumn<int>("dialogLeft");
        QTest::addColumn<int>("left");
        QTest::newRow("near the left edge") << 1500 << 1000;
        QTest::newRow("room on the left") << 2500 << 500;
        QTest::newRow("exactly 2000") << 2000 << 1000;
    }

    // The top adds the window frame (outerHeight - innerHeight = 6500 - 6030 = 470) and the main
    // frame and tool bar offsets, then subtracts the popup height so the popup opens above the
    // bar: 3000 + 470 + 430 + 3300 - 3375 = 3825.
    void popupPosition()
    {
        QFETCH(int, dialogLeft);
        QFETCH(int, left);
        ToolbarActions::Placement p;
        p.dialogLeft = dialogLeft;
        p.dialogTop = 3000;
        p.outerHeight = 6500;
        p.innerHeight = 6030;
        p.mainFrameTop = 430;
        p.toolBarTop = 3300;
        p.popupHeight = 3375;
        QCOMPARE(ToolbarActions::popupPosition(p), QPoint(left, 3000 + 470 + 430 + 3300 - 3375));
    }

    // The string is tab-separated: font name, size, bold, italic, underline, strike-through and
    // colour. Flags are written as 1 or 0, and a whole size has no decimal part, so 12.0 becomes
    // "12".
    void dialogCss_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("strike");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<QString>("css");
        QTest::newRow("10.5 bold italic blue Arial")
            << "Arial" << 10.5 << true << true << false << false << 16711680u
            << "Arial\t10.5\t1\t1\t0\t0\t16711680";
        QTest::newRow("whole size, lines, black")
            << "宋体" << 12.0 << false << false << true << true << 0u << "宋体\t12\t0\t0\t1\t1\t0";
    }

    // The setting reads back as the same style.
    void dialogCss()
    {
        QFETCH(QString, name);
        QFETCH(double, size);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QFETCH(bool, strike);
        QFETCH(uint, colour);
        QFETCH(QString, css);
        MessageStyle style;
        style.fontName = name;
        style.pointSize = size;
        style.bold = bold;
        style.italic = italic;
        style.underline = underline;
        style.strikethrough = strike;
        style.color = colour;
        QCOMPARE(ToolbarActions::dialogCss(style), css);
        QCOMPARE(MessageStyle::fromDialogCss(css), style);
    }

    // Each filter is a run of description|pattern pairs joined by "|"; the file filter begins with
    // the same image pair as the image filter.
    void filters()
    {
        QCOMPARE(ToolbarActions::imageFilter(),
                 QStringLiteral("图像文件(*.gif;*.jpg;*.bmp;*.png)|*.gif;*.jpg;*.bmp;*.png"));
        QCOMPARE(ToolbarActions::fileFilter(),
                 QStringLiteral("图像文件(*.gif;*.jpg;*.bmp;*.png)|*.gif;*.jpg;*.bmp;*.png|"
                                "其他格式(*.zip;*.rar;*.txt;*.doc)|*.zip;*.rar;*.txt;*.doc|"
                                "所有文件(*.*)|*.*"));
    }

    // The dialog key "V42" reaches the host as the id "42"; the dialog prints one info line, adds
    // no nodes, and exactly one message is sent.
    void quake()
    {
        FakeToolbarHost host;
        FakeChatDialog dialog(QStringLiteral("V42"));
        ToolbarActions::Quake(host, dialog);
        QCOMPARE(dialog.printed, QStringList{QStringLiteral("im_info|您发送了一个闪屏振动！")});
        QVERIFY(dialog.nodes.isEmpty());
        QCOMPARE(host.sent,
                 (QList<QPair<QString, QString>>{{QStringLiteral("42"), QStringLiteral("07")}}));
    }
};

// QTEST_MAIN supplies main() and the application object that the tests run under.
QTEST_MAIN(TestDialogTools)
#include "tst_dialogtools.moc"
