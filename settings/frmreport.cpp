/*
 * Shows the service's statistics panel in a top-level window that deletes itself when closed. The
 * panel always covers the whole client area. It is told "resize" once it is ready and again after
 * each change of size.
 */
#include "settings/frmreport.h"

#include "platform/flashpanel.h"
#include "settings/twips.h"

#include <QResizeEvent>

frmReport::frmReport(const QString &webHost,
                     const QString &operatorId,
                     const QString &sessionSecret,
                     const QIcon &icon,
                     QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("访客统计分析"));
    setWindowIcon(icon);
    // Twips::px rounds to the nearest pixel: 7770 twips gives (15540 + 15) / 30 = 518 px, and 5025
    // gives 335 px.
    resize(Twips::px(DesignWidth), Twips::px(DesignHeight));
    Flash1 = new FlashPanel(this);
    Flash1->setGeometry(rect());
    if (!sessionSecret.isEmpty())
        Flash1->setFlashVars(QStringLiteral("session=") + sessionSecret);
    Flash1->setMovie(webHost + QStringLiteral("api/report.swf"));
    // Once the panel reports ready, or once ReadyLimitMs has passed, it gets "resize" first and
    // then the operator id.
    Flash1->waitForReady(ReadyLimitMs, [this, operatorId] {
        Flash1->LoadData(QStringLiteral("resize"));
        Flash1->LoadData(operatorId);
    });
}

frmReport::~frmReport() = default;

void frmReport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize event with an unchanged size neither moves the panel nor calls it.
    if (event->size() == event->oldSize())
        return;
    Flash1->setGeometry(rect());
    Flash1->LoadData(QStringLiteral("resize"));
}
