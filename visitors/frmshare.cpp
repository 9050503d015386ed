/*
 * Hosts the share panel in a fixed-size tool window. The constructor loads the panel's movie and
 * starts a 100 ms timer; the first tick waits for the panel and hands it the local server's
 * address. A command from the panel asks SharedResources to send the chosen file to the dialog.
 * m_asking ties the question to the window: while it is open, further commands are ignored and
 * losing focus does not close the picker.
 */
#include "visitors/frmshare.h"

#include "dialog/chatdialog.h"
#include "dialog/dialoglayout.h"
#include "dialog/toolbarhost.h"
#include "platform/flashpanel.h"
#include "startup/appsettings.h"
#include "visitors/sharedresources.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace {
constexpr int ReadyLimitMs = 2000;
} // namespace

frmShare::frmShare(ToolbarHost &host, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , Flash1(new FlashPanel(this))
    , m_host(host)
{
    // Deleted on close, so every path through close() also frees the picker.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("共享资源选择"));
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(DialogGeometry::toPixels(6735), DialogGeometry::toPixels(4590));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Flash1);
    connect(Flash1, &FlashPanel::FSCommand, this, &frmShare::Flash1FSCommand);
    Flash1->setMovie(m_host.WebHost() + QStringLiteral("api/share.swf"));

    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &frmShare::Timer1Tick);
    Timer1.start();
}

void frmShare::setMyDlg(ChatDialog *dialog)
{
    m_dialog = dialog;
    // The lifetime object is watched through a QPointer, so a dialog destroyed while the picker is
    // open is passed on as nullptr, not as a dangling pointer.
    m_dialogAlive = dialog ? dialog->lifetime() : nullptr;
}

void frmShare::Timer1Tick()
{
    // Stopped at once, so the panel's calls are made only once however long the wait takes.
    Timer1.stop();
    Flash1->waitForReady(ReadyLimitMs, [this] {
        Flash1->LoadData(QStringLiteral("resize"));
        Flash1->LoadData(QStringLiteral("http://") + m_host.ConsoleIp() + QLatin1Char(':')
                         + QString::number(m_host.settings().Port) + QLatin1Char('/'));
    });
}

void frmShare::Flash1FSCommand(const QString &command, const QString &args)
{
    if (m_asking)
        return;
    // The question opens once this page event has returned; the picker stays while it is open.
    m_asking = SharedResources::selectFile(m_host,
                                           m_dialogAlive ? m_dialog : nullptr,
                                           command,
                                           args,
                                           this,
                                           [this](bool sent) {
                                               m_asking = false;
                                               if (sent)
                                                   close();
                                           });
}

void frmShare::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The confirmation takes the focus for a moment; only a real switch away closes.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !m_asking)
        close();
}
