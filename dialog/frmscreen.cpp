/*
 * Shows a frozen picture of the primary screen over the whole screen so that a rectangle can be
 * dragged out, read off and cut. ScreenSelection holds the drag state; the mouse handlers and the
 * event filter on the red Area feed it presses, moves and releases, and showSelection copies its
 * rectangle and hint back onto the widgets. A double-click on the Area saves the cut as a JPEG in
 * the program folder, uploads it for the dialog when that dialog still exists, and closes the
 * overlay, which also closes when it loses activation or ScreenSelection reports a press that ends
 * the capture.
 */
#include "dialog/frmscreen.h"

#include "dialog/chatdialog.h"
#include "dialog/dialoglayout.h"
#include "dialog/toolbarhost.h"
#include "dialog/uploadfile.h"

#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

using DialogGeometry::toPixels;

namespace {
constexpr int PanelWidth = 240;
constexpr int PanelHeight = 112;
// Our help panel has no picture above its texts, so they sit this much higher.
constexpr int TextLift = 20;

// The hint as the label shows it: CR LF is one line break.
QString shown(const QString &text)
{
    return QString(text).remove(QLatin1Char('\r'));
}
} // namespace

frmScreen::frmScreen(ToolbarHost &host, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , Area(new QLabel(this))
    , Picture2(new QFrame(this))
    , m_host(host)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);

    Area->setStyleSheet(QStringLiteral("border: 1px solid red; background: transparent"));
    Area->installEventFilter(this);
    Area->hide();

    Picture2->setFixedSize(PanelWidth, PanelHeight);
    Picture2->setStyleSheet(
        QStringLiteral("background: rgba(20, 40, 80, 210); border-radius: 4px"));
    Picture2->setMouseTracking(true);
    Picture2->installEventFilter(this);
    // Positions in twips inside the help panel, for the pixel readout, the selection hint and the
    // exit hint.
    const QList<QPoint> places{{120, 480}, {120, 920}, {120, 1350}};
    for (const QPoint &twips : places) {
        auto *label = new QLabel(Picture2);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent"));
        // Lets moves over the texts reach the panel, whose filter moves it out of the pointer's
        // way.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->move(toPixels(twips.x()), toPixels(twips.y()) - TextLift);
        Msg.append(label);
    }
}

QString frmScreen::catchPath() const
{
    return QDir(m_host.programFolder()).filePath(QStringLiteral("Catch_Temp.jpg"));
}

QPixmap frmScreen::ScrnCap(int LT, int Top, int Rt, int Bot)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Window id 0 grabs the screen itself; the rectangle is given as corners and turned into a
    // width and height here.
    const QPixmap picture = screen->grabWindow(0, LT, Top, Rt - LT, Bot - Top);
    // Copies the grabbed picture onto the clipboard before returning it.
    QGuiApplication::clipboard()->setPixmap(picture);
    return picture;
}

QString frmScreen::SaveJpgImage(const QImage &picture, const QString &file, int quality)
{
    QImageWriter writer(file, "jpeg");
    writer.setQuality(quality);
    if (writer.write(picture))
        return {};
    // Numbered from 1, so that no failure reads as the status of a success.
    return QStringLiteral("不能保存这个图像：") + QString::number(int(writer.error()) + 1);
}

void frmScreen::Catch(ChatDialog *f)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no screen the size stays empty and ScrnCap returns an empty picture.
    const QSize size = screen ? screen->size() : QSize();
    showCapture(f, ScrnCap(0, 0, size.width(), size.height()));
}

void frmScreen::showCapture(ChatDialog *f, const QPixmap &screenshot)
{
    m_selection.reset();
    Picture2->move(m_selection.panelLeft(), ScreenSelection::panelMargin());
    Msg[1]->setText(shown(m_selection.hint()));
    Msg[2]->setText(QStringLiteral("·按鼠标右键退出"));
    for (QLabel *label : std::as_const(Msg))
        label->adjustSize();
    // The widgets show the reset selection before the new screenshot is taken in.
    showSelection();

    m_screenshot = screenshot;
    // Kept as an image as well, for reading pixels and cutting without converting on every move.
    m_image = screenshot.toImage();
    m_dialog = f;
    m_dialogAlive = f ? f->lifetime() : nullptr;
    const QScreen *screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry()
                       : QRect(QPoint(0, 0), screenshot.deviceIndependentSize().toSize()));
    show();
    raise();
    activateWindow();
    m_host.PlaySoundByName(QStringLiteral("snapshot"));
}

void frmScreen::showSelection()
{
    Area->setGeometry(m_selection.area());
    Area->setVisible(m_selection.areaShown());
    Msg[1]->setText(shown(m_selection.hint()));
    Msg[1]->adjustSize();
}

// The screenshot's own pixels under a rectangle of the overlay.
QRect frmScreen::imageRect(const QRect &rect) const
{
    const qreal ratio = m_screenshot.devicePixelRatio();
    // Scales by the screenshot's device pixel ratio: at ratio 2, the overlay rectangle (10, 20, 30
    // × 40) covers image pixels (20, 40, 60 × 80).
    return QRect((QPointF(rect.topLeft()) * ratio).toPoint(),
                 (QSizeF(rect.size()) * ratio).toSize());
}

void frmScreen::readOut(const QPoint &pos)
{
    const QPoint pixel = imageRect(QRect(pos, QSize(1, 1))).topLeft();
    // Points outside the image leave the previous readout in place.
    if (!m_image.valid(pixel))
        return;
    const QColor colour = m_image.pixelColor(pixel);
    Msg[0]->setText(ScreenSelection::pixelText(colour.red(), colour.green(), colour.blue()));
    Msg[0]->adjustSize();
}

void frmScreen::cutArea()
{
    const QRect rect = m_selection.takeArea();
    showSelection();
    // Hidden at once, before the slower save and upload.
    hide();
    const QString path = catchPath();
    // A failed save leaves whatever file is there; the preview decides what is sent.
    SaveJpgImage(m_image.copy(imageRect(rect)), path, 100);
    if (m_dialogAlive)
        UploadFile(m_host, path, QStringLiteral("catch"), *m_dialog);
    close();
}

bool frmScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Picture2 && event->type() == QEvent::MouseMove) {
        Picture2->move(m_selection.jumpPanel(width(), Picture2->width()),
                       ScreenSelection::panelMargin());
        return true;
    }
    if (watched != Area)
        return QWidget::eventFilter(watched, event);
    const auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (!mouse)
        return QWidget::eventFilter(watched, event);
    // ScreenSelection receives drags in overlay coordinates, while a grab receives the point
    // inside the Area.
    const QPoint onOverlay = Area->mapToParent(mouse->position().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::RightButton)
            m_selection.rightPressOnArea();
        else
            m_selection.grabArea(mouse->position().toPoint());
        break;
    case QEvent::MouseMove:
        if (mouse->buttons() & Qt::LeftButton)
            m_selection.dropArea(onOverlay);
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton && m_selection.areaShown())
            m_selection.dropArea(onOverlay);
        break;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() == Qt::LeftButton)
            cutArea();
        // Consumed without showSelection, since cutArea has already closed the overlay.
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
    // Every handled press, move and release updates the shown rectangle and hint.
    showSelection();
    return true;
}

void frmScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A pixmap with a device pixel ratio is drawn at its logical size, so it covers the overlay
    // one to one.
    painter.drawPixmap(0, 0, m_screenshot);
}

void frmScreen::mousePressEvent(QMouseEvent *event)
{
    // ScreenSelection decides whether the press ends the capture; when it does, the overlay closes
    // at once.
    if (m_selection.pressOnSurface(event->position().toPoint(),
                                   event->button() == Qt::RightButton)) {
        close();
        return;
    }
    showSelection();
}

void frmScreen::mouseReleaseEvent(QMouseEvent *)
{
    m_selection.releaseOnSurface();
    showSelection();
}

void frmScreen::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    readOut(pos);
    m_selection.moveOnSurface(pos);
    showSelection();
}

void frmScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isVisible())
        return;
    // While visible, gaining activation takes the keyboard focus and losing it ends the capture.
    if (isActiveWindow())
        setFocus();
    else
        close();
}
