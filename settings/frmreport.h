#pragma once

#include <QWidget>

class FlashPanel;

// The statistics window "访客统计分析": the service's statistics panel for the operator,
// always filling the window.
class frmReport final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmReport)

public:
    // Window size at first, twips.
    static constexpr int DesignWidth = 7770;
    static constexpr int DesignHeight = 5025;
    // How long the window waits for the panel before it calls it anyway.
    static constexpr int ReadyLimitMs = 5000;

    // sessionSecret reaches the panel as the FlashVar "session", which the service's figures
    // need; "" with a service that issues none.
    frmReport(const QString &webHost,
              const QString &operatorId,
              const QString &sessionSecret,
              const QIcon &icon,
              QWidget *parent = nullptr);
    ~frmReport() override;

    FlashPanel *Flash1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
};
