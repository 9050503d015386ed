/*
 * Drives the screen-capture overlay frmScreen over a painted, frozen picture. The tests check its
 * pixel read-out, the dragging out and moving of the selection, the jumping help panel, and the
 * cut that is saved as a JPEG and uploaded. Each test opens an overlay through start(), which
 * hands a FakeChatDialog and the picture to showCapture, and then feeds mouse events straight to
 * the widgets with send, drag and doubleClick. init points the fake host's webHost at a local
 * UploadServer, so every upload lands there and can be inspected. The overlay is destroyed once it
 * closes, which the tests see as its QPointer turning null.
 */
#include "dialog/frmscreen.h"
#include "toolbardesk.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace {
// Colour of the marked block. The saved cut is compared with it within a tolerance because JPEG
// compression shifts the channel values slightly.
const QColor Marked(10, 200, 30);

// A screen of our own: grey, with a marked block at 100,50 of 200 × 100 pixels.
QPixmap syntheticScreen(const QSize &size)
{
    QPixmap picture(size);
    picture.fill(QColor(90, 90, 90));
    QPainter painter(&picture);
    painter.fillRect(QRect(100, 50, 200, 100), Marked);
    // A 5 × 5 corner patch with a colour of its own, so the read-out at 2,3 differs from both the
    // grey and the block.
    painter.fillRect(QRect(0, 0, 5, 5), QColor(255, 0, 128));
    return picture;
}

// Delivers the event synchronously through sendEvent, so the widget's reaction can be checked on
// the very next line. button is the one that changed; buttons is the set held after the event. A
// plain move passes NoButton for both.
void send(QWidget *widget,
          QEvent::Type type,
          const QPoint &pos,
          Qt::MouseButton button = Qt::NoButton,
          Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type,
                      QPointF(pos),
                      QPointF(widget->mapToGlobal(pos)),
                      button,
                      buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void doubleClick(QWidget *widget)
{
    send(widget, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
}

void drag(QWidget *overlay, const QPoint &from, const QPoint &to)
{
    // A full left drag: the move reports LeftButton as held, and the release reports nothing held,
    // as a real release would.
    send(overlay, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(overlay, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(overlay, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}
} // namespace

class TestFrmScreen final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeToolbarHost> m_host;
    std::unique_ptr<UploadServer> m_server;

    // The overlay gets no parent and is not deleted here; it goes away by itself when it closes.
    // The picture has the primary screen's size, so the overlay can cover exactly that screen.
    frmScreen *start(FakeChatDialog &dialog)
    {
        auto *overlay = new frmScreen(*m_host);
        overlay->showCapture(&dialog, syntheticScreen(QGuiApplication::primaryScreen()->size()));
        return overlay;
    }

private slots:
    void init()
    {
        m_host = std::make_unique<FakeToolbarHost>();
        m_server = std::make_unique<UploadServer>();
        m_host->webHost = m_server->address();
    }

    void cleanup()
    {
        m_server.reset();
        m_host.reset();
    }

    // The whole capture on a frozen picture: read-out, drag out, move, jump of the help
    // panel, and the double-click that saves the cut and uploads it as a screenshot.
    void captureAndUpload()
    {
        FakeChatDialog dialog;
        QPointer<frmScreen> overlay = start(dialog);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(m_host->sounds, QStringList{QStringLiteral("snapshot")});
        QVERIFY(!overlay->Area->isVisible());
        QCOMPARE(overlay->Msg[1]->text(), QStringLiteral("·按下鼠标左键不放截取范围"));
        QCOMPARE(overlay->Msg[2]->text(), QStringLiteral("·按鼠标右键退出"));

        // 2,3 lies in the corner patch, so the read-out shows that patch's colour.
        send(overlay, QEvent::MouseMove, QPoint(2, 3));
        QCOMPARE(overlay->Msg[0]->text(), QStringLiteral("·当前像素RGB(255,0,128)"));

        send(overlay, QEvent::MouseButtonPress, QPoint(60, 30), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(overlay->Area->isVisible());
        // 260,130 lies inside the marked block, which spans x 100–299 and y 50–149, so the
        // read-out now shows the block's colour.
        send(overlay, QEvent::MouseMove, QPoint(260, 130), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(overlay->Msg[1]->text(), QStringLiteral("·松开鼠标左键确定截取范围"));
        QCOMPARE(overlay->Msg[0]->text(), QStringLiteral("·当前像素RGB(10,200,30)"));
        send(overlay, QEvent::MouseButtonRelease, QPoint(260, 130), Qt::LeftButton, Qt::NoButton);
        // After the release the selection is in state 2; a right press brings it back to 0, as
        // rightPresses shows.
        QCOMPARE(overlay->selection().state(), qint16(2));
        // Pressed at 60,30 and released at 260,130, the area is 260−60 by 130−30, that is 200 ×
        // 100 at 60,30.
        QCOMPARE(overlay->Area->geometry(), QRect(60, 30, 200, 100));
        send(overlay, QEvent::MouseMove, QPoint(500, 400));
        QCOMPARE(overlay->Msg[1]->text(), QStringLiteral("·截取范围内双击鼠标左键发\n送选定截图"));

        // Moved by where it was grabbed, onto the marked block.
        send(overlay->Area, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
        // Grabbed at 10,10 and moved to 50,30, the area shifts by 40,20, from 60,30 to 100,50,
        // which puts it exactly over the marked block. The release point does not move it back.
        send(overlay->Area, QEvent::MouseMove, QPoint(50, 30), Qt::NoButton, Qt::LeftButton);
        send(overlay->Area, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(overlay->Area->geometry(), QRect(100, 50, 200, 100));

        const int margin = ScreenSelection::panelMargin();
        QCOMPARE(overlay->Picture2->pos(), QPoint(margin, margin));
        // A mouse over the panel sends it to the right edge with the same margin; a second hover
        // sends it back to the left.
        send(overlay->Picture2, QEvent::MouseMove, QPoint(5, 5));
        QCOMPARE(overlay->Picture2->x(), overlay->width() - overlay->Picture2->width() - margin);
        send(overlay->Picture2, QEvent::MouseMove, QPoint(5, 5));
        QCOMPARE(overlay->Picture2->x(), margin);

        m_server->answers.append({200, "OKhttp://127.0.0.1/peloradata/upload/pic/c.jpg"});
        doubleClick(overlay->Area);
        QTRY_VERIFY(!overlay);

        const QString path = m_host->folder.filePath(QStringLiteral("Catch_Temp.jpg"));
        QImage saved(path);
        // The cut keeps the area's 200 × 100 size. Its centre, 100,50, is screen point 200,100,
        // which is inside the marked block.
        QCOMPARE(saved.size(), QSize(200, 100));
        const QColor centre = saved.pixelColor(100, 50);
        QVERIFY(qAbs(centre.red() - Marked.red()) < 8 && qAbs(centre.green() - Marked.green()) < 8
                && qAbs(centre.blue() - Marked.blue()) < 8);

        QTRY_COMPARE(m_server->requests.size(), 1);
        QCOMPARE(m_server->requests.first().requestLine,
                 QByteArray("POST //api/getfile.php?token=pic&filetype=jpg HTTP/1.1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The body is the filedata form field holding the saved file's bytes in Base64, so the
        // upload carries exactly the bytes that were saved.
        QCOMPARE(m_server->requests.first().body, "&filedata=" + file.readAll().toBase64());
        QTRY_COMPARE(dialog.printed.size(), 2);
        // The question comes after the answer's handler has returned.
        QTRY_COMPARE(m_host->scripted.messages.size(), 1);
        QCOMPARE(m_host->scripted.messages.first().text,
                 QStringLiteral("已生成截屏预览，是否发送给对方？"));
    }

    // A right press removes a fixed rectangle and keeps the overlay; the next one closes it.
    void rightPresses()
    {
        FakeChatDialog dialog;
        QPointer<frmScreen> overlay = start(dialog);
        drag(overlay, QPoint(10, 10), QPoint(50, 50));
        QVERIFY(overlay->Area->isVisible());
        // The first right press only removes the rectangle: the overlay stays, and the selection
        // is back at state 0.
        send(overlay, QEvent::MouseButtonPress, QPoint(400, 400), Qt::RightButton, Qt::RightButton);
        QVERIFY(overlay);
        QVERIFY(!overlay->Area->isVisible());
        QCOMPARE(overlay->selection().state(), qint16(0));

        drag(overlay, QPoint(10, 10), QPoint(50, 50));
        send(overlay->Area, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton, Qt::RightButton);
        QVERIFY(!overlay->Area->isVisible());
        QVERIFY(overlay->isVisible());

        // With no rectangle left, a right press closes the overlay and uploads nothing.
        send(overlay, QEvent::MouseButtonPress, QPoint(400, 400), Qt::RightButton, Qt::RightButton);
        QTRY_VERIFY(!overlay);
        QVERIFY(m_server->requests.isEmpty());
    }

    void closesOnFocusLoss()
    {
        FakeChatDialog dialog;
        QPointer<frmScreen> overlay = start(dialog);
        drag(overlay, QPoint(10, 10), QPoint(50, 50));
        // The overlay has to be active first, because only losing that activation closes it.
        QTRY_VERIFY(overlay->isActiveWindow());
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!overlay);
        QVERIFY(m_server->requests.isEmpty());
    }

    // Without a dialog (closed meanwhile) the cut is still saved, and nothing is uploaded.
    void dialogGoneBeforeTheCut()
    {
        auto dialog = std::make_unique<FakeChatDialog>();
        QPointer<frmScreen> overlay = start(*dialog);
        drag(overlay, QPoint(100, 50), QPoint(140, 70));
        // The dialog is deleted between the drag and the double-click.
        dialog.reset();
        doubleClick(overlay->Area);
        QTRY_VERIFY(!overlay);
        QCOMPARE(QImage(m_host->folder.filePath(QStringLiteral("Catch_Temp.jpg"))).size(),
                 QSize(40, 20));
        QVERIFY(m_server->requests.isEmpty());
    }

    // The real start: the screen is grabbed and the clipboard keeps the full-screen picture.
    void catchPutsTheScreenOnTheClipboard()
    {
        FakeChatDialog dialog;
        QPointer<frmScreen> overlay = new frmScreen(*m_host);
        overlay->Catch(&dialog);
        QVERIFY(overlay->isVisible());
        const QImage clip = QGuiApplication::clipboard()->image();
        QCOMPARE(clip.size(), QGuiApplication::primaryScreen()->size());
        overlay->close();
        QTRY_VERIFY(!overlay);
        // ScrnCap is static and needs no overlay. It grabs a 30 × 20 region at 0,0, and that
        // region replaces the full screen on the clipboard.
        QCOMPARE(frmScreen::ScrnCap(0, 0, 30, 20).size(), QSize(30, 20));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(30, 20));
    }

    void saveJpgImage()
    {
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString path = m_host->folder.filePath(QStringLiteral("x.jpg"));
        QCOMPARE(frmScreen::SaveJpgImage(picture, path, 100), QString());
        QCOMPARE(QImage(path).size(), QSize(16, 8));
        const QString error = frmScreen::SaveJpgImage(picture,
                                                      m_host->folder.filePath(
                                                          QStringLiteral("missing/x.jpg")),
                                                      100);
        QVERIFY(error.startsWith(QStringLiteral("不能保存这个图像：")));
        // The error text is a fixed nine-character prefix followed by a positive number.
        QVERIFY(error.mid(9).toInt() > 0);
    }
};

QTEST_MAIN(TestFrmScreen)
#include "tst_frmscreen.moc"
