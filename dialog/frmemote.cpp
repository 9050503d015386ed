/*
 * Shows the pictures of a folder as a grid of clickable thumbnails, one page at a time, and sends
 * the hovered picture's code to a chat dialog. Pic holds the hover frame at index 0 and the
 * current page's thumbnails after it, with the thumbnail at index g sitting in page cell g. The
 * event filter on every label turns moves into hover, clicks on pictures into pick and clicks on
 * the page links into showPage. The dialog is reached through a raw pointer guarded by a QPointer
 * to its lifetime object, and the picker closes itself after a pick or when it stops being the
 * active window.
 */
#include "dialog/frmemote.h"

#include "dialog/chatdialog.h"

#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Far left of the picker, where the hover frame waits while no cell is hovered.
const QPoint OutOfSight(-2000, 0);
} // namespace

frmEmote::frmEmote(const QString &programFolder, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_folder(QDir(programFolder).filePath(QStringLiteral("Smiley")))
{
    setAttribute(Qt::WA_DeleteOnClose);
    EmotePages::ensureFolder(m_folder);
    // The list is read once, so files added to the folder later appear only in a new picker.
    m_pages.setFiles(EmotePages::fileList(m_folder));

    auto *frame = new QLabel(this);
    frame->setFixedSize(26, 26);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    frame->move(OutOfSight);
    frame->installEventFilter(this);
    // The frame is created first so that it always stays Pic[0]; showPage deletes only what comes
    // after it.
    Pic.append(frame);

    setFixedSize(EmotePages::Width, EmotePages::Height);
    setMouseTracking(true);

    const QColor linkColour(0, 74, 148);
    for (const QString &text :
         {QStringLiteral("上页"), QStringLiteral("下页"), QStringLiteral("页码")}) {
        auto *label = new QLabel(text, this);
        label->adjustSize();
        label->installEventFilter(this);
        La.append(label);
    }
    for (int i = 0; i < 2; ++i) {
        La[i]->setStyleSheet(QStringLiteral("color: ") + linkColour.name());
        La[i]->setCursor(Qt::PointingHandCursor);
    }
    La[2]->setStyleSheet(QStringLiteral("color: blue"));
    const auto top = [this](QLabel *label) {
        // Centres a label vertically within the bar along the picker's bottom edge.
        return height() - EmotePages::BarHeight + (EmotePages::BarHeight - label->height()) / 2;
    };
    // Placed from the right edge leftwards: next page 5 pixels from the edge, previous page 10
    // pixels left of it, the page text 40 pixels left of that.
    La[1]->move(width() - La[1]->width() - 5, top(La[1]));
    La[0]->move(La[1]->x() - La[0]->width() - 10, top(La[0]));
    La[2]->move(La[0]->x() - La[2]->width() - 40, top(La[2]));

    showPage(1);
}

void frmEmote::setOwnerDialog(ChatDialog *dialog)
{
    m_dialog = dialog;
    m_dialogAlive = dialog ? dialog->lifetime() : nullptr;
}

void frmEmote::showPage(int p)
{
    // A page that m_pages refuses leaves the current thumbnails untouched.
    if (!m_pages.showPage(p))
        return;
    while (Pic.size() > 1)
        delete Pic.takeLast();
    for (int i = m_pages.first(); i <= m_pages.last(); ++i) {
        // g counts cells from 1 within the page, matching the Pic index the thumbnail gets when it
        // is appended.
        const int g = i - m_pages.first() + 1;
        QPixmap picture(QDir(m_folder).filePath(m_pages.fileAt(g)));
        // A file that is not a picture ends the page at its cell.
        if (picture.isNull())
            break;
        auto *thumb = new QLabel(this);
        thumb->setGeometry(EmotePages::thumbRect(g));
        thumb->setScaledContents(true);
        thumb->setPixmap(picture);
        thumb->setMouseTracking(true);
        thumb->installEventFilter(this);
        thumb->show();
        Pic.append(thumb);
    }
    La[2]->setText(m_pages.pageText());
    La[2]->adjustSize();
    // Clears the hover only if one was set; hover ignores a repeat of the current cell.
    hover(0);
}

void frmEmote::hover(int g)
{
    if (g == m_hovered)
        return;
    m_hovered = g;
    Pic[0]->move(g > 0 ? EmotePages::framePosition(g) : OutOfSight);
    Pic[0]->setVisible(g > 0);
}

void frmEmote::pick()
{
    // The file under the hovered cell; an empty name sends nothing and leaves the picker open.
    const QString file = m_pages.fileAt(m_hovered);
    if (file.isEmpty())
        return;
    // The raw dialog pointer is used only while its lifetime object still exists; the picker
    // closes in both cases.
    if (m_dialogAlive)
        m_dialog->appendToInput(EmotePages::code(file));
    close();
}

bool frmEmote::eventFilter(QObject *watched, QEvent *event)
{
    // -1 for anything that is not in Pic, 0 for the hover frame, g for thumbnail g.
    const qsizetype cell = Pic.indexOf(qobject_cast<QLabel *>(watched));
    // A move over a picture is the picture's own: the background would take the frame away.
    if (cell >= 0 && event->type() == QEvent::MouseMove) {
        if (cell > 0)
            hover(int(cell));
        return true;
    }
    if (cell > 0 && event->type() == QEvent::Enter)
        hover(int(cell));
    if (event->type() == QEvent::MouseButtonPress) {
        if (cell >= 0) {
            // A press on the frame or on a thumbnail picks whatever cell is hovered at that
            // moment.
            pick();
            return true;
        }
        if (watched == La[0])
            showPage(m_pages.currentPage() - 1);
        else if (watched == La[1])
            showPage(m_pages.currentPage() + 1);
    }
    return QWidget::eventFilter(watched, event);
}

void frmEmote::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Painted rather than set as the window's colour, which a skin would replace.
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(153, 153, 153));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    const int gridBottom = EmotePages::Rows * EmotePages::CellSize;
    // Vertical lines run at each multiple of CellSize short of the right border and stop at the
    // grid's bottom, so the bar below stays open.
    for (int x = EmotePages::CellSize; x < width() - 1; x += EmotePages::CellSize)
        painter.drawLine(x, 0, x, gridBottom);
    for (int y = EmotePages::CellSize; y <= gridBottom; y += EmotePages::CellSize)
        painter.drawLine(0, y, width(), y);
}

void frmEmote::mouseMoveEvent(QMouseEvent *event)
{
    // Moves reach the picker itself only over the background, so they clear the hover.
    hover(0);
    QWidget::mouseMoveEvent(event);
}

void frmEmote::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        close();
}
