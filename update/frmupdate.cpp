/*
 * Builds the update window's widgets, lays them out and connects the buttons and the link to
 * UpdateController. The window keeps no state of its own. Each changed signal runs refresh, which
 * pulls every text, value and visibility from the controller. Closing the window first lets the
 * controller stop its timers and transfers. The connections are made before load, so the first
 * changed that load emits already reaches refresh.
 */
#include "update/frmupdate.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

frmUpdate::frmUpdate(const QString &programFolder,
                     const QString &programName,
                     const QString &webHost,
                     UpdateMessages &messages,
                     UpdateHost &host,
                     QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , m_controller(programFolder, programName, webHost, messages, host)
{
    // Closing deletes the window, and with it the controller it owns by value, including both
    // downloads.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("软件升级"));

    // La[0] is the status line. La[1..6] are the captions paired with Txt[0..5], so caption
    // indices run one above field indices.
    La[0] = new QLabel(this);
    La[0]->setStyleSheet(QStringLiteral("color: red;"));
    const QStringList captions{QStringLiteral("文件名称:"),
                               QStringLiteral("文件大小:"),
                               QStringLiteral("进度:"),
                               QStringLiteral("速度:"),
                               QStringLiteral("剩余时间:"),
                               QStringLiteral("用时:")};
    auto *details = new QGridLayout;
    // Row i holds caption La[i+1] in column 0 and read-only field Txt[i] in column 1.
    for (int i = 0; i < 6; ++i) {
        La[size_t(i) + 1] = new QLabel(captions.at(i), this);
        Txt[size_t(i)] = new QLineEdit(this);
        Txt[size_t(i)]->setReadOnly(true);
        details->addWidget(La[size_t(i) + 1], i, 0);
        details->addWidget(Txt[size_t(i)], i, 1);
    }
    VerInfo = new QPlainTextEdit(this);
    VerInfo->setReadOnly(true);
    VerInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    VerInfo->setFixedHeight(160);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar2 = new QProgressBar(this);
    Command1 = new QPushButton(QStringLiteral("升级"), this);
    Command2 = new QPushButton(QStringLiteral("关闭"), this);
    // The href only makes the label a link; any activation goes to openFullPackage whatever the
    // link says.
    myDown = new QLabel(QStringLiteral(
                            "<a href=\"#\" style=\"color: blue;\">点击这里下载最新完整版</a>"),
                        this);
    myDown->setTextFormat(Qt::RichText);
    myDown->setCursor(Qt::PointingHandCursor);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(myDown);
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto *layout = new QVBoxLayout(this);
    // With a fixed-size constraint the window follows the layout's size hint, so widgets hidden in
    // refresh make the window shrink.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(La[0]);
    layout->addWidget(VerInfo);
    layout->addLayout(details);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ProgressBar2);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(Command1, &QPushButton::clicked, &m_controller, &UpdateController::upgrade);
    connect(Command2, &QPushButton::clicked, this, &QWidget::close);
    connect(myDown, &QLabel::linkActivated, &m_controller, &UpdateController::openFullPackage);
    connect(&m_controller, &UpdateController::changed, this, &frmUpdate::refresh);
    connect(&m_controller, &UpdateController::closeRequested, this, &QWidget::close);
    // load emits changed at once, which fills the widgets, and starts the timer for the version
    // check.
    m_controller.load();
}

frmUpdate::~frmUpdate() = default;

void frmUpdate::refresh()
{
    La[0]->setText(m_controller.status());
    QString notes = m_controller.verInfo();
    // Line ends are unified before comparing, so the text is rewritten only when the notes really
    // differ.
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (VerInfo->toPlainText() != notes)
        VerInfo->setPlainText(notes);
    VerInfo->setVisible(m_controller.verInfoVisible());
    // Txt has six entries, and each is paired with the caption one index higher in La.
    for (size_t i = 0; i < Txt.size(); ++i) {
        Txt[i]->setText(m_controller.txt(int(i)));
        Txt[i]->setVisible(m_controller.detailsVisible());
        La[i + 1]->setVisible(m_controller.detailsVisible());
    }
    // Values are clamped to 0..100; a body longer than announced gives a percentage above 100,
    // which is shown as 100.
    ProgressBar1->setValue(qBound(0, m_controller.progress1(), 100));
    ProgressBar1->setVisible(m_controller.versionBarVisible());
    ProgressBar2->setValue(qBound(0, m_controller.progress2(), 100));
    ProgressBar2->setVisible(m_controller.detailsVisible());
    Command1->setVisible(m_controller.upgradeVisible());
}

void frmUpdate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // screen() can be null, and then the window stays where it is. Otherwise the fixed-size window
    // is centred in the available area.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmUpdate::closeEvent(QCloseEvent *event)
{
    // The close event is always accepted; closing() stops the transfers and removes a download
    // that was not handed over.
    m_controller.closing();
    event->accept();
}
