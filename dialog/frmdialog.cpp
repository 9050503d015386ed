/*
 * Builds the chat window around a DialogSession and keeps its widgets in step with it. The
 * constructor creates every widget and wires the session's signals to the private slots that
 * redraw the title, transcript, side panel, send-key menu and panel toggle. Geometry is worked out
 * in twips by layOut, then converted to pixels and applied by layOutWindow whenever the size,
 * window state or panel state changes. The Enter key in the input box is taken by an event filter
 * and routed to Send, and a 10 ms timer plays the shake offsets from ShakeMotion around a saved
 * position.
 */
#include "dialog/frmdialog.h"

#include "dialog/transcriptview.h"
#include "dialog/windowfocus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace DialogGeometry;

namespace {
constexpr int TopBandHeight = 390;

// Converts each of the four twip values separately, so the rectangle's right and bottom edges
// follow from the rounded width and height rather than from converted corners.
QRect toPixels(const QRect &twips)
{
    return QRect(DialogGeometry::toPixels(twips.x()),
                 DialogGeometry::toPixels(twips.y()),
                 DialogGeometry::toPixels(twips.width()),
                 DialogGeometry::toPixels(twips.height()));
}

// Thin enough to leave the last line of the transcript readable.
constexpr int UploadBarHeight = 6;

QSize toTwips(const QSize &pixels)
{
    return QSize(DialogGeometry::toTwips(pixels.width()), DialogGeometry::toTwips(pixels.height()));
}

// What a bar really takes: its size hint within its own limits.
QSize naturalSize(const QWidget *widget)
{
    return widget->sizeHint().expandedTo(widget->minimumSize());
}

// At least the given twips, in whole pixels.
int pixelsAtLeast(int twips)
{
    // Ceiling division, so the window's minimum never comes out a pixel short: for example 2 *
    // TwipsPerPixel + 1 twips give 3 pixels, not 2.
    return (twips + TwipsPerPixel - 1) / TwipsPerPixel;
}

QColor fromColorNumber(quint32 c)
{
    // Reads the number as red in the low byte, then green, then blue, so 0x00FF8040 gives red
    // 0x40, green 0x80, blue 0xFF.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

quint32 toColorNumber(const QColor &color)
{
    // The exact inverse of fromColorNumber, so a colour read back from the input box gives the
    // same number it was set from.
    return quint32(color.red()) | quint32(color.green()) << 8 | quint32(color.blue()) << 16;
}
} // namespace

frmDialog::frmDialog(DialogHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_host(host)
    , m_session(host)
{
    // The window deletes itself once closed, which is why the closed signal warns that it goes
    // away soon after.
    setAttribute(Qt::WA_DeleteOnClose);
    const MessageStyle base = MessageStyle::base();
    QFont windowFont(base.fontName);
    windowFont.setPointSizeF(base.pointSize);
    setFont(windowFont);
    // Rounds the minimum up so the pixel minimum is never below MinimumSize in twips.
    setMinimumSize(pixelsAtLeast(MinimumSize.width()), pixelsAtLeast(MinimumSize.height()));
    resize(DialogGeometry::toPixels(StartSize.width()),
           DialogGeometry::toPixels(StartSize.height()));

    Toolbar1 = new QToolBar(this);
    Toolbar1->setFixedHeight(DialogGeometry::toPixels(TopBandHeight));
    m_mainFrame = new QFrame(this);
    m_sideFrame = new QFrame(this);

    Web1 = new TranscriptView(m_mainFrame);
    Toolbar2 = new QToolBar(m_mainFrame);
    Toolbar2->setMinimumHeight(DialogGeometry::toPixels(TopBandHeight));

    Toolbar4 = new QToolBar(m_mainFrame);
    // The toggle's icon is set later by showPanelState.
    ToggleBtn = Toolbar4->addAction(QString());
    ToggleBtn->setToolTip(QStringLiteral("显示/隐藏右侧窗口内容"));

    InputBox = new QPlainTextEdit(m_mainFrame);
    InputBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets eventFilter see the box's key presses before the box does.
    InputBox->installEventFilter(this);

    Toolbar3 = new QToolBar(m_mainFrame);
    Toolbar3->setToolButtonStyle(Qt::ToolButtonTextOnly);
    CloseBtn = Toolbar3->addAction(QStringLiteral("关闭"));
    SendBtn = new QAction(QStringLiteral("发送"), this);
    auto *sendKeyMenu = new QMenu(this);
    // Both entries start without text; showSendKeyMode fills them once the session reports its
    // mode.
    KeyA = sendKeyMenu->addAction(QString());
    KeyB = sendKeyMenu->addAction(QString());
    m_sendButton = new QToolButton(Toolbar3);
    m_sendButton->setDefaultAction(SendBtn);
    m_sendButton->setMenu(sendKeyMenu);
    m_sendButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_sendButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Toolbar3->addWidget(m_sendButton);

    tmpInput = new QLabel(m_mainFrame);

    UploadBar = new QProgressBar(m_mainFrame);
    UploadBar->setRange(0, 100);
    UploadBar->setTextVisible(false);
    UploadBar->setToolTip(QStringLiteral("正在上传"));
    // Stays hidden until showUploadProgress gets a percentage of zero or more.
    UploadBar->hide();

    RightInfo = new QTreeWidget(m_sideFrame);
    RightInfo->setHeaderHidden(true);
    RightInfo->setRootIsDecorated(false);
    RightInfo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    RightInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);

    Timer2.setInterval(10);
    connect(&Timer2, &QTimer::timeout, this, &frmDialog::Timer2Tick);

    // The session says when to initialise, so styling, layout and template loading wait for it and
    // do not run in the constructor.
    connect(&m_session, &DialogSession::initialising, this, &frmDialog::initialise);
    connect(&m_session, &DialogSession::printChat, this, &frmDialog::PrintChat);
    connect(&m_session, &DialogSession::titleChanged, this, &QWidget::setWindowTitle);
    connect(&m_session, &DialogSession::infoCleared, this, &frmDialog::clearInfo);
    connect(&m_session, &DialogSession::infoRefreshed, this, &frmDialog::showInfo);
    connect(&m_session, &DialogSession::balloonTip, this, &frmDialog::showBalloon);
    connect(&m_session, &DialogSession::shakeRequested, this, &frmDialog::startShake);
    connect(&m_session, &DialogSession::sendKeyModeChanged, this, &frmDialog::showSendKeyMode);
    connect(&m_session, &DialogSession::panelStateChanged, this, &frmDialog::showPanelState);
    connect(Web1, &TranscriptView::pageReady, &m_session, &DialogSession::pageReady);
    connect(Web1, &TranscriptView::externalLinkClicked, this, [this](const QUrl &url) {
        m_host.OpenInExplorer(url.toString(QUrl::FullyEncoded));
    });
    connect(CloseBtn, &QAction::triggered, this, &QWidget::close);
    connect(SendBtn, &QAction::triggered, this, &frmDialog::Send);
    connect(KeyA, &QAction::triggered, this, [this] { m_session.applySendKeyMode(1); });
    connect(KeyB, &QAction::triggered, this, [this] { m_session.applySendKeyMode(2); });
    connect(ToggleBtn, &QAction::triggered, &m_session, &DialogSession::togglePanel);
    connect(RightInfo, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // Rows are passed numbered from 1, the same numbering showInfo uses for its rows.
        m_session.openInfoLink(RightInfo->indexOfTopLevelItem(item) + 1);
    });
}

frmDialog::~frmDialog()
{
    // Runs even when the window goes away without a close event.
    m_session.close();
}

void frmDialog::initialise()
{
    setWindowIcon(QApplication::windowIcon());
    // Records a base position, so a shake that starts before any other move still has one to
    // return to.
    m_savedPosition = pos();
    applyInputStyle(MessageStyle::fromDialogCss(m_host.settings().DialogCss));
    // Lays out before loading the template, so the transcript already has its final size when the
    // page arrives.
    layOutWindow();
    Web1->loadTemplate(m_host.WebHost());
}

void frmDialog::applyInputStyle(const MessageStyle &style)
{
    QFont font(style.fontName);
    font.setPointSizeF(style.pointSize);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setStrikeOut(style.strikethrough);
    InputBox->setFont(font);
    QPalette palette = InputBox->palette();
    palette.setColor(QPalette::Text, fromColorNumber(style.color));
    InputBox->setPalette(palette);
}

MessageStyle frmDialog::inputStyle() const
{
    const QFont font = InputBox->font();
    MessageStyle style;
    style.fontName = font.family();
    style.pointSize = font.pointSizeF();
    style.bold = font.bold();
    style.italic = font.italic();
    style.underline = font.underline();
    style.strikethrough = font.strikeOut();
    // Only the Text colour is read back, the same role applyInputStyle sets.
    style.color = toColorNumber(InputBox->palette().color(QPalette::Text));
    return style;
}

void frmDialog::PrintChat(const QString &str, const QString &classname)
{
    Web1->PrintChat(str, classname);
}

void frmDialog::AddNode(const QString &classname,
                        const QString &usr,
                        const QString &t,
                        const QString &co)
{
    m_session.history().AddNode(classname, usr, t, co);
}

void frmDialog::Send()
{
    QString text = InputBox->toPlainText();
    // The box's plain text breaks lines with LF alone; the session receives CR LF.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // The box is cleared before the session sends. Focus returns to it only when the session's
    // Send returns false.
    InputBox->clear();
    if (!m_session.Send(text, inputStyle()))
        InputBox->setFocus();
}

void frmDialog::showSendKeyMode(qint16 mode)
{
    const SendKey::Marks marks = SendKey::marks(mode);
    KeyA->setText(marks.enterEntry);
    KeyB->setText(marks.ctrlEnterEntry);
    tmpInput->setText(marks.hint);
}

void frmDialog::showPanelState(qint16 state)
{
    // Panel state 1 is the same value layOutWindow treats as the side panel being shown.
    ToggleBtn->setIcon(
        style()->standardIcon(state == 1 ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft));
    // Showing or hiding the panel changes the frames' rectangles, so the window is laid out again.
    layOutWindow();
}

void frmDialog::clearInfo()
{
    RightInfo->clear();
    // Column 0 is given zero width and so stays out of sight. Column 1 holds the labels,
    // right-aligned against column 2, which showInfo fills with the values.
    RightInfo->setColumnCount(3);
    RightInfo->setColumnWidth(0, 0);
    RightInfo->setColumnWidth(1, DialogGeometry::toPixels(1000));
    RightInfo->setColumnWidth(2, DialogGeometry::toPixels(1900));
    const QStringList labels = DialogSession::infoLabels();
    for (const QString &label : labels) {
        auto *item = new QTreeWidgetItem(RightInfo);
        item->setText(1, label);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void frmDialog::showInfo()
{
    // Values are written only once the list has more than 16 rows, which clearInfo makes one per
    // label.
    if (RightInfo->topLevelItemCount() <= 16)
        return;
    const QStringList values = m_session.infoValues();
    for (int row = 0; row < values.size(); ++row) {
        QTreeWidgetItem *item = RightInfo->topLevelItem(row);
        item->setText(2, values.at(row));
        const int number = row + 1;
        // Rows are numbered from 1 here: row 1 is drawn red and bold, rows 5 and 13 blue, and rows
        // 4, 5 and 13 also show their whole value as a tooltip.
        if (number == 1) {
            item->setForeground(2, Qt::red);
            QFont bold = item->font(2);
            bold.setBold(true);
            item->setFont(2, bold);
        }
        if (number == 5 || number == 13)
            item->setForeground(2, Qt::blue);
        if (number == 4 || number == 5 || number == 13)
            item->setToolTip(2, Qt::convertFromPlainText(values.at(row)));
    }
}

void frmDialog::showBalloon(const QString &title, const QString &text)
{
    // Escaping comes before the CR LF replacement, so the inserted line breaks stay markup while
    // any markup in the title or text is shown literally.
    RightInfo->viewport()->setToolTip(
        QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br/>")
        + text.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br/>")));
}

void frmDialog::startShake()
{
    m_shake.start();
    // Takes the current position as the centre, so moves made since the last shake are kept.
    m_savedPosition = pos();
    // A shake asks for attention; it never takes the keyboard from another window.
    bringForward(*this, DialogOpening::ByItself);
    // A minimised or maximised window cannot move: it only comes to the front.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // Each tick moves the window; Timer2Tick stops the timer when ShakeMotion has no offset left.
    Timer2.start();
}

void frmDialog::Timer2Tick()
{
    const std::optional<QPoint> offset = m_shake.tick();
    if (!offset) {
        // When the motion ends, the window returns exactly to where the shake started.
        move(m_savedPosition);
        Timer2.stop();
        return;
    }
    // Offsets come in twips and are converted to pixels before being added to the saved position.
    move(m_savedPosition
         + QPoint(DialogGeometry::toPixels(offset->x()), DialogGeometry::toPixels(offset->y())));
}

void frmDialog::layOutWindow()
{
    // A minimised window is not laid out; the WindowStateChange handled in changeEvent lays it out
    // again when it is restored.
    if (isMinimized())
        return;
    Input in;
    in.inner = toTwips(size());
    in.panelShown = m_session.panelState() == 1;
    in.topBandHeight = DialogGeometry::toTwips(Toolbar1->height());
    const QSize barHint = naturalSize(Toolbar3);
    // The bar is sized for two buttons of the wider one's width plus 190 twips, so the two buttons
    // take the same width.
    const int buttonWidth = std::max(Toolbar3->widgetForAction(CloseBtn)->sizeHint().width(),
                                     m_sendButton->sizeHint().width());
    in.bar = QSize(DialogGeometry::toTwips(2 * buttonWidth) + 190,
                   DialogGeometry::toTwips(barHint.height()));
    in.toolBarHeight = DialogGeometry::toTwips(naturalSize(Toolbar2).height());
    in.toggle = toTwips(naturalSize(Toolbar4));
    in.hintHeight = DialogGeometry::toTwips(tmpInput->sizeHint().height());
    // The layout works wholly in twips, so every measured pixel size above is converted before the
    // call and each result is converted back below.
    const Layout l = layOut(in);

    Toolbar1->setGeometry(0, 0, width(), Toolbar1->height());
    m_mainFrame->setGeometry(toPixels(l.mainFrame));
    // The side panel's rectangles are applied only while it is shown; otherwise it is hidden and
    // keeps its old geometry.
    m_sideFrame->setVisible(in.panelShown);
    if (in.panelShown) {
        m_sideFrame->setGeometry(toPixels(l.sideFrame));
        RightInfo->setGeometry(toPixels(l.rightInfo));
    }
    Toolbar3->setGeometry(toPixels(l.bar));
    tmpInput->setGeometry(toPixels(l.hint));
    InputBox->setGeometry(toPixels(l.input));
    Toolbar2->setGeometry(toPixels(l.toolBar));
    Toolbar4->setGeometry(toPixels(l.toggle));
    // Keeps the toggle above the widgets it may overlap in the same frame.
    Toolbar4->raise();
    Web1->setGeometry(toPixels(l.transcript));
    const QRect transcript = Web1->geometry();
    // QRect::bottom is top plus height minus one, so the +1 puts the bar's last row on the
    // transcript's last row: a transcript at y 0 of height 300 has bottom 299, and the bar covers
    // rows 294 to 299.
    UploadBar->setGeometry(transcript.left(),
                           transcript.bottom() - UploadBarHeight + 1,
                           transcript.width(),
                           UploadBarHeight);
    UploadBar->raise();
}

void frmDialog::showUploadProgress(int percent)
{
    // Any negative value hides the bar; values above 100 show it full.
    UploadBar->setVisible(percent >= 0);
    if (percent >= 0)
        UploadBar->setValue(std::min(percent, 100));
}

bool frmDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == InputBox && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            // Ctrl with Enter is passed to the session as 10 and Enter alone as 13; the send-key
            // mode decides which of them sends.
            if (SendKey::sends(m_session.sendKeyMode(), ctrl ? 10 : 13)) {
                Send();
                return true;
            }
            // When Enter does not send, it inserts a bare line break. Either way the event is
            // consumed, so the box never handles Return itself.
            InputBox->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutWindow();
}

void frmDialog::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Gaining activation always puts the keyboard focus in the input box.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        InputBox->setFocus();
    else if (event->type() == QEvent::WindowStateChange)
        layOutWindow();
}

void frmDialog::closeEvent(QCloseEvent *event)
{
    m_session.close();
    event->accept();
    emit closed();
}

void frmDialog::mousePressEvent(QMouseEvent *event)
{
    // Any click on the window ends a running shake at once.
    Timer2.stop();
    QWidget::mousePressEvent(event);
}
